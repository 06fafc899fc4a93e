#include "core/laswriteitemraw.hpp"

#include <cstring>

void LASwriteItemRaw_POINT14::convert(const LASpoint* p, U8* r)
{
  memcpy(r + 0, &p->X, 4);
  memcpy(r + 4, &p->Y, 4);
  memcpy(r + 8, &p->Z, 4);
  memcpy(r + 12, &p->intensity, 2);
  const U8 legacy_flags = (U8)((p->classification_byte >> 5) & 0x07);   // synthetic, keypoint, withheld
  U8 flags = (U8)(p->return_byte & 0xC0);                              // scan direction, edge of flight line
  U8 classification = p->get_classification();
  U8 returns;
  I16 scan_angle;
  if (p->get_extended_point_type())
  {
    flags |= legacy_flags;
    flags |= (U8)(p->get_extended_overlap_flag() << 3);
    flags |= (U8)(p->get_extended_scanner_channel() << 4);
    if (classification == 0) classification = p->extended_classification;
    returns = p->extended_returns_byte;
    scan_angle = p->extended_scan_angle;
  }
  else
  {
    flags |= legacy_flags;
    returns = (U8)(p->get_return_number() | (p->get_number_of_returns() << 4));
    // units of 0.006 degrees from whole degrees, in single precision, rounded
    // half away from zero (|units| < 21334, so adding 0.5 is exact in F32)
    const F32 units = (F32)p->scan_angle_rank * 166.66667f;
    scan_angle = (I16)((units >= 0.0f) ? (I32)(units + 0.5f) : (I32)(units - 0.5f));
  }
  r[14] = returns;
  r[15] = flags;
  r[16] = classification;
  r[17] = p->user_data;
  memcpy(r + 18, &scan_angle, 2);
  memcpy(r + 20, &p->point_source_ID, 2);
  memcpy(r + 22, &p->gps_time, 8);
}
