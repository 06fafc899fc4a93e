/*
 * Gives item sizes and names and lays a LASpoint out for a file. Each init first calls clean, so a
 * failed init leaves an empty point. The format-based init turns a point data format and record
 * length into an item list with a Tarnex set to no compressor. The list-based init then points
 * each item at the member of the point that holds its values. Extra-bytes items share one owned
 * buffer, sliced in list order. zero clears values but keeps the layout, while clean also drops
 * it. copy_values_from and copy_wrapped_point move values between points whose layouts may differ,
 * and the destination keeps its own point type bits.
 */
#include "core/laspoint.hpp"
#include "core/tarnex.hpp"
#include <cstdio>
#include <new>

// is_type compares sizes against these values; BYTE and BYTE14 fall to 0 here and are checked by
// is_type for a size of at least 1 instead.
U16 LASitem::standard_size(I32 type)
{
  switch (type)
  {
  case POINT10: return 20;
  case GPSTIME11: return 8;
  case RGB12: return 6;
  case WAVEPACKET13: return 29;
  case POINT14: return 30;
  case RGB14: return 6;
  case RGBNIR14: return 8;
  case WAVEPACKET14: return 29;
  default: return 0;
  }
}

const char* LASitem::type_name(I32 type)
{
  switch (type)
  {
  case BYTE: return "BYTE";
  case POINT10: return "POINT10";
  case GPSTIME11: return "GPSTIME11";
  case RGB12: return "RGB12";
  case WAVEPACKET13: return "WAVEPACKET13";
  case POINT14: return "POINT14";
  case RGB14: return "RGB14";
  case RGBNIR14: return "RGBNIR14";
  case WAVEPACKET14: return "WAVEPACKET14";
  case BYTE14: return "BYTE14";
  default: return "unknown";
  }
}

BOOL LASitem::is_type(LASitem::Type t) const
{
  if (t != type) return FALSE;
  switch (t)
  {
  case BYTE:
  case BYTE14:
    return size >= 1;
  case POINT10:
  case GPSTIME11:
  case RGB12:
  case WAVEPACKET13:
  case POINT14:
  case RGB14:
  case RGBNIR14:
  case WAVEPACKET14:
    return size == standard_size(t);
  // Types 1 to 5 and above 14 end here and fail even when the item's type equals t.
  default:
    return FALSE;
  }
}

LASpoint::LASpoint()
{
  X = Y = Z = 0;
  intensity = 0;
  return_byte = 0;
  classification_byte = 0;
  scan_angle_rank = 0;
  user_data = 0;
  point_source_ID = 0;
  extended_scan_angle = 0;
  extended_flags_byte = 0;
  extended_classification = 0;
  extended_returns_byte = 0;
  deleted_flag = 0;
  gps_time = 0.0;
  rgb[0] = rgb[1] = rgb[2] = rgb[3] = 0;
  memset(wave_packet, 0, sizeof(wave_packet));
  extra_bytes = nullptr;
  reference_point = nullptr;
  quantizer = nullptr;
  coordinates[0] = coordinates[1] = coordinates[2] = 0.0;
  attributer = nullptr;
  point = nullptr;
  have_gps_time = have_rgb = have_nir = have_wavepacket = FALSE;
  extra_bytes_number = 0;
  total_point_size = 0;
  num_items = 0;
  items = nullptr;
  // Both the legacy and the extended return fields start at 1, not 0; zero() restores the same
  // values.
  set_return_number(1);
  set_number_of_returns(1);
  set_extended_return_number(1);
  set_extended_number_of_returns(1);
}

LASpoint::~LASpoint()
{
  clean();
}

void LASpoint::zero()
{
  X = Y = Z = 0;
  intensity = 0;
  return_byte = 0;
  classification_byte = 0;
  scan_angle_rank = 0;
  user_data = 0;
  point_source_ID = 0;
  extended_scan_angle = 0;
  extended_classification = 0;
  deleted_flag = 0;
  gps_time = 0.0;
  rgb[0] = rgb[1] = rgb[2] = rgb[3] = 0;
  memset(wave_packet, 0, sizeof(wave_packet));
  set_return_number(1);
  set_number_of_returns(1);
  // The extended byte is cleared before the setters, which only touch their own nibble; the legacy
  // return_byte was already cleared above.
  extended_returns_byte = 0;
  set_extended_return_number(1);
  set_extended_number_of_returns(1);
  extended_flags_byte &= 0x03;  // only extended_point_type survives
}

void LASpoint::clean()
{
  zero();
  delete[] extra_bytes;
  extra_bytes = nullptr;
  delete[] point;
  point = nullptr;
  delete[] items;
  items = nullptr;
  have_gps_time = have_rgb = have_nir = have_wavepacket = FALSE;
  extra_bytes_number = 0;
  total_point_size = 0;
  num_items = 0;
  // zero() keeps the point type bits, so they are cleared here and a point without a layout reads
  // as legacy.
  set_extended_point_type(0);
}

BOOL LASpoint::init(const LASquantizer* quantizer, const U8 point_type, const U16 point_size, const LASattributer* attributer)
{
  clean();
  Tarnex tarnex;
  U16 n = 0;
  LASitem* list = nullptr;
  // setup only expands the format and record length into items here; when it rejects the pair,
  // nothing is laid out.
  if (!tarnex.setup(&n, &list, point_type, point_size, TARNEX_COMPRESSOR_NONE))
  {
    fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", point_type, point_size);
    return FALSE;
  }
  BOOL ok = init(quantizer, n, list, attributer);
  // The list-based init copies the items, so the list from setup is freed on success and on
  // failure alike.
  delete[] list;
  return ok;
}

BOOL LASpoint::init(const LASquantizer* quantizer, const U32 num_items, const LASitem* items, const LASattributer* attributer)
{
  clean();
  // The count is stored in the U16 num_items, hence the upper bound.
  if (num_items == 0 || num_items > U16_MAX || items == nullptr) return FALSE;

  this->items = new (std::nothrow) LASitem[num_items];
  point = new (std::nothrow) U8*[num_items];
  if (this->items == nullptr || point == nullptr)
  {
    clean();
    return FALSE;
  }
  this->num_items = (U16)num_items;
  for (U32 i = 0; i < num_items; i++)
  {
    this->items[i] = items[i];
    point[i] = nullptr;
  }

  // every extra-bytes item of the list gets its part of one buffer, in list order
  I32 extra_total = 0;
  BOOL extra_items = FALSE;
  for (U32 i = 0; i < num_items; i++)
  {
    if (items[i].type == LASitem::BYTE || items[i].type == LASitem::BYTE14)
    {
      extra_total += items[i].size;
      extra_items = TRUE;
    }
  }
  if (extra_items)
  {
    // The buffer is zeroed and gets at least one byte, so a list whose byte items all have size 0
    // still has a buffer.
    extra_bytes = new (std::nothrow) U8[extra_total > 0 ? extra_total : 1]();
    if (extra_bytes == nullptr)
    {
      clean();
      return FALSE;
    }
    extra_bytes_number = extra_total;
  }
  I32 extra_offset = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    total_point_size += items[i].size;
    switch (items[i].type)
    {
    case LASitem::POINT10:
      // POINT10 and POINT14 both start at X; POINT14 also sets point type 1 and GPS time, which
      // zero and the copy routines rely on.
      point[i] = (U8*)&X;
      break;
    case LASitem::POINT14:
      have_gps_time = TRUE;
      set_extended_point_type(1);
      point[i] = (U8*)&X;
      break;
    case LASitem::GPSTIME11:
      have_gps_time = TRUE;
      point[i] = (U8*)&gps_time;
      break;
    case LASitem::RGB12:
    case LASitem::RGB14:
      have_rgb = TRUE;
      // RGB12 and RGB14 share rgb; only RGBNIR14 below sets have_nir for rgb[3].
      point[i] = (U8*)rgb;
      break;
    case LASitem::RGBNIR14:
      have_rgb = TRUE;
      have_nir = TRUE;
      point[i] = (U8*)rgb;
      break;
    case LASitem::WAVEPACKET13:
    case LASitem::WAVEPACKET14:
      have_wavepacket = TRUE;
      point[i] = wave_packet;
      break;
    case LASitem::BYTE:
    case LASitem::BYTE14:
      // Example: a BYTE item of size 3 followed by a BYTE14 item of size 5 gives an 8-byte buffer
      // with slices at offsets 0 and 3.
      point[i] = extra_bytes + extra_offset;
      extra_offset += items[i].size;
      break;
    default:
      // An unknown type discards the partial layout, and total_point_size is reset along with it.
      clean();
      return FALSE;
    }
  }
  // Both are borrowed and are set only once the whole list has been mapped.
  this->quantizer = quantizer;
  this->attributer = attributer;
  return TRUE;
}

void LASpoint::copy_values_from(const LASpoint& other)
{
  if (this == &other) return;
  // The 20 bytes are the POINT10 block, whose offsets the header's static_asserts pin down.
  memcpy(&X, &other.X, 20);
  extended_scan_angle = other.extended_scan_angle;
  // Bits 0-1, the point type, stay this point's own; the channel and classification flags come
  // from the other point.
  extended_flags_byte = (U8)((other.extended_flags_byte & 0xFC) | (extended_flags_byte & 0x03));
  extended_classification = other.extended_classification;
  extended_returns_byte = other.extended_returns_byte;
  deleted_flag = other.deleted_flag;
  gps_time = other.gps_time;
  memcpy(rgb, other.rgb, sizeof(rgb));
  memcpy(wave_packet, other.wave_packet, sizeof(wave_packet));
  if (extra_bytes && other.extra_bytes)
  {
    // Example: 4 own extra bytes and 6 in other means 4 are copied; any longer tail is left
    // untouched.
    I32 n = extra_bytes_number < other.extra_bytes_number ? extra_bytes_number : other.extra_bytes_number;
    if (n > 0) memcpy(extra_bytes, other.extra_bytes, (size_t)n);
  }
}

void copy_wrapped_point(LASpoint& d, const LASpoint& s)
{
  memcpy(&d.X, &s.X, 20);
  d.deleted_flag = s.deleted_flag;
  // Only what the source's layout carries is copied; the destination's other fields keep their
  // previous values.
  if (s.have_gps_time) d.gps_time = s.gps_time;
  if (s.have_rgb)
  {
    d.rgb[0] = s.rgb[0];
    d.rgb[1] = s.rgb[1];
    d.rgb[2] = s.rgb[2];
    if (s.have_nir) d.rgb[3] = s.rgb[3];
  }
  if (s.have_wavepacket) memcpy(d.wave_packet, s.wave_packet, sizeof(d.wave_packet));
  if (d.extra_bytes && s.extra_bytes)
  {
    const I32 n = (s.extra_bytes_number < d.extra_bytes_number) ? s.extra_bytes_number : d.extra_bytes_number;
    if (n > 0) memcpy(d.extra_bytes, s.extra_bytes, (size_t)n);
  }
  if (s.get_extended_point_type())
  {
    d.extended_classification = s.extended_classification;
    d.extended_scan_angle = s.extended_scan_angle;
    d.extended_returns_byte = s.extended_returns_byte;
    // channel and classification flags; the destination's point type stays
    d.extended_flags_byte = (U8)((s.extended_flags_byte & 0xFC) | (d.extended_flags_byte & 0x03));
  }
  else if (d.get_extended_point_type())
  {
    // The legacy 5-bit classification (0 to 31) becomes the extended classification unchanged.
    d.extended_classification = s.get_classification();
    d.set_extended_classification_flags((U8)((s.classification_byte >> 5) & 0x07));   // synthetic, keypoint, withheld; overlap 0
    d.set_extended_return_number(s.get_return_number());
    d.set_extended_number_of_returns(s.get_number_of_returns());
    // Converts whole degrees to units of 0.006 degrees, for example a rank of 15 gives 2500 and
    // -90 gives -15000.
    d.extended_scan_angle = I16_QUANTIZE((F64)s.scan_angle_rank * 166.66666666666666);
    // The channel is read from bits 2-3 of the legacy source's extended_flags_byte.
    d.set_extended_scanner_channel(s.get_extended_scanner_channel());
  }
}
