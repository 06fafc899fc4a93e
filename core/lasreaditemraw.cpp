#include "core/lasreaditemraw.hpp"

#include <cstring>

void LASreadItemRaw_POINT14::convert(const U8* r, LASpoint* p)
{
  memcpy(&p->X, r + 0, 4);
  memcpy(&p->Y, r + 4, 4);
  memcpy(&p->Z, r + 8, 4);
  memcpy(&p->intensity, r + 12, 2);
  const U8 returns = r[14];
  const U8 flags = r[15];
  const U8 classification = r[16];
  p->user_data = r[17];
  I16 scan_angle;
  memcpy(&scan_angle, r + 18, 2);
  memcpy(&p->point_source_ID, r + 20, 2);
  memcpy(&p->gps_time, r + 22, 8);

  // the legacy return fields can count only up to 7 returns
  const U8 rn = returns & 0x0F;
  const U8 nr = (returns >> 4) & 0x0F;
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
  p->return_byte = (U8)(return_number | (number_of_returns << 3) | (flags & 0xC0));
  p->classification_byte = (U8)(((classification < 32) ? classification : 0) | ((flags & 0x07) << 5));

  // whole degrees from units of 0.006 degrees, in single precision
  const F32 degrees = (F32)scan_angle * 0.006f;
  p->scan_angle_rank = (I8)I8_CLAMP(I32_QUANTIZE((F64)degrees));

  p->extended_flags_byte = (U8)((p->extended_flags_byte & 0x03) | (((flags >> 4) & 0x03) << 2) | ((flags & 0x0F) << 4));
  p->extended_classification = classification;
  p->extended_returns_byte = returns;
  p->extended_scan_angle = scan_angle;
}
