#include "core/lasreaditemraw.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The legacy return number (bits 0-2) and number of returns (bits 3-5) of
// every extended return byte: the legacy fields count only up to 7 returns.
struct LegacyReturns
{
  U8 table[256];
  LegacyReturns()
  {
    for (U32 b = 0; b < 256; b++)
    {
      const U8 rn = b & 0x0F;
      const U8 nr = (b >> 4) & 0x0F;
      U8 return_number, number_of_returns;
      if (nr <= 7)
      {
        return_number = rn & 0x07;
        number_of_returns = nr;
      }
      else
      {
        number_of_returns = 7;
        if (rn <= 6) return_number = rn;
        else if (rn < nr) return_number = 6;
        else return_number = 7;
      }
      table[b] = (U8)(return_number | (number_of_returns << 3));
    }
  }
};
const LegacyReturns legacy_returns;
} // namespace

void LASreadItemRaw_POINT14::convert(const U8* r, LASpoint* p)
{
  memcpy((U8*)p, r, 14);   // X, Y, Z and intensity lie alike in both records (and first in the point)
  const U8 returns = r[14];
  const U8 flags = r[15];
  const U8 classification = r[16];
  p->user_data = r[17];
  I16 scan_angle;
  memcpy(&scan_angle, r + 18, 2);
  memcpy(&p->point_source_ID, r + 20, 2);
  memcpy(&p->gps_time, r + 22, 8);

  p->return_byte = (U8)(legacy_returns.table[returns] | (flags & 0xC0));
  p->classification_byte = (U8)(((classification < 32) ? classification : 0) | ((flags & 0x07) << 5));

  // whole degrees from units of 0.006 degrees, in single precision, rounded
  // half away from zero (|degrees| < 197, so adding 0.5 is exact in F32)
  const F32 degrees = (F32)scan_angle * 0.006f;
  const I32 rounded = (I32)(degrees + std::copysign(0.5f, degrees));
  p->scan_angle_rank = (I8)std::min(std::max(rounded, -128), 127);

  p->extended_flags_byte = (U8)((p->extended_flags_byte & 0x03) | (((flags >> 4) & 0x03) << 2) | ((flags & 0x0F) << 4));
  p->extended_classification = classification;
  p->extended_returns_byte = returns;
  p->extended_scan_angle = scan_angle;
}
