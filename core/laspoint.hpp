// One point in memory (LASpoint) and the items that make up its layout on
// disk (LASitem).
//
// The point holds the union of the fields of the LAS point data formats 0 to
// 10. Its first 20 bytes are exactly the POINT10 record of a file (X, Y, Z,
// intensity, return byte, classification byte, scan angle rank, user data,
// point source ID, little-endian), so the raw POINT10 codec copies one block.
// The bit fields of the LAS records are kept as plain bytes with accessors,
// so that their layout is defined:
//   return_byte           return_number (bits 0-2), number_of_returns (3-5),
//                         scan_direction_flag (6), edge_of_flight_line (7)
//   classification_byte   classification (bits 0-4), synthetic_flag (5),
//                         keypoint_flag (6), withheld_flag (7)
//   extended_flags_byte   extended_point_type (bits 0-1), extended_scanner_channel
//                         (2-3), extended_classification_flags (4-7: synthetic,
//                         keypoint, withheld, overlap)
//   extended_returns_byte extended_return_number (bits 0-3),
//                         extended_number_of_returns (4-7)
#ifndef QUORVANE_LASPOINT_HPP
#define QUORVANE_LASPOINT_HPP

#include "base/mydefs.hpp"
#include "core/lasquantizer.hpp"
#include <cstddef>
#include <cstring>

class LASattributer;

class LASitem
{
public:
  // Values 1 to 5 are not used; a list that holds them is rejected everywhere.
  enum Type : I32
  {
    BYTE = 0,
    POINT10 = 6,
    GPSTIME11 = 7,
    RGB12 = 8,
    WAVEPACKET13 = 9,
    POINT14 = 10,
    RGB14 = 11,
    RGBNIR14 = 12,
    WAVEPACKET14 = 13,
    BYTE14 = 14
  };

  Type type = BYTE;
  U16 size = 0;
  U16 version = 0;

  LASitem() {}
  LASitem(Type type, U16 size, U16 version = 0) : type(type), size(size), version(version) {}

  // TRUE when the item is of the given type and has that type's standard size
  // (BYTE and BYTE14: any size of at least 1). FALSE for types 1 to 5 and above 14.
  BOOL is_type(LASitem::Type t) const;

  // The standard size of a type (0 for BYTE, BYTE14 and unknown types).
  static U16 standard_size(I32 type);
  // The type's name ("POINT10", ...) or "unknown".
  static const char* type_name(I32 type);
  const char* get_name() const { return type_name(type); }

  bool operator==(const LASitem& o) const { return type == o.type && size == o.size && version == o.version; }
  bool operator!=(const LASitem& o) const { return !(*this == o); }
};

class LASpoint
{
public:
  // ---- the 20 bytes of the POINT10 record (keep first, keep in this order) ----
  I32 X;
  I32 Y;
  I32 Z;
  U16 intensity;
  U8 return_byte;          // return_number, number_of_returns, scan_direction_flag, edge_of_flight_line
  U8 classification_byte;  // classification, synthetic_flag, keypoint_flag, withheld_flag
  I8 scan_angle_rank;
  U8 user_data;
  U16 point_source_ID;

  // ---- the extended fields of the LAS 1.4 points ----
  I16 extended_scan_angle;    // units of 0.006 degrees
  U8 extended_flags_byte;     // extended_point_type, extended_scanner_channel, extended_classification_flags
  U8 extended_classification;
  U8 extended_returns_byte;   // extended_return_number, extended_number_of_returns
  U8 deleted_flag;            // set by the delete layers; layered readers skip such points

  F64 gps_time;
  U16 rgb[4];                 // red, green, blue, near infrared
  U8 wave_packet[29];         // the wave packet record exactly as stored in the file

  U8* extra_bytes;            // owned, extra_bytes_number bytes

  // Borrowed link to the point as the input reader delivered it, set on the
  // point a tool hands to a layer-file writer (layers store differences from
  // it and test their ignore rules on it); NULL elsewhere.
  const LASpoint* reference_point;

  const LASquantizer* quantizer;   // borrowed
  F64 coordinates[3];              // cache of x, y, z filled by some readers
  const LASattributer* attributer; // borrowed

  U8** point;                 // owned, num_items pointers into this record

  BOOL have_gps_time;
  BOOL have_rgb;
  BOOL have_nir;
  BOOL have_wavepacket;
  I32 extra_bytes_number;
  U32 total_point_size;
  U16 num_items;
  LASitem* items;             // owned copy of the item list

  LASpoint();
  ~LASpoint();
  LASpoint(const LASpoint&) = delete;
  LASpoint& operator=(const LASpoint&) = delete;

  // Lays the point out for a LAS point data format and record length.
  BOOL init(const LASquantizer* quantizer, const U8 point_type, const U16 point_size, const LASattributer* attributer = nullptr);
  // Lays the point out for a given item list.
  BOOL init(const LASquantizer* quantizer, const U32 num_items, const LASitem* items, const LASattributer* attributer = nullptr);

  // Clears the values (not the layout, the extra bytes or the coordinate cache).
  void zero();
  // Clears the values and the layout.
  void clean();

  // Copies the values of the fixed fields (the 20 POINT10 bytes, the extended
  // fields, deleted flag, GPS time, rgb, wave packet) and min(extra_bytes_number)
  // extra bytes from another point; the layouts stay as they are.
  void copy_values_from(const LASpoint& other);

  // ---- coordinates ----
  inline I32 get_X() const { return X; }
  inline I32 get_Y() const { return Y; }
  inline I32 get_Z() const { return Z; }
  inline void set_X(const I32 v) { X = v; }
  inline void set_Y(const I32 v) { Y = v; }
  inline void set_Z(const I32 v) { Z = v; }
  inline F64 get_x() const { return quantizer->get_x(X); }
  inline F64 get_y() const { return quantizer->get_y(Y); }
  inline F64 get_z() const { return quantizer->get_z(Z); }
  inline void set_x(const F64 x) { X = quantizer->get_X(x); }
  inline void set_y(const F64 y) { Y = quantizer->get_Y(y); }
  inline void set_z(const F64 z) { Z = quantizer->get_Z(z); }
  inline void compute_coordinates() { coordinates[0] = get_x(); coordinates[1] = get_y(); coordinates[2] = get_z(); }
  inline void compute_XYZ() { set_x(coordinates[0]); set_y(coordinates[1]); set_z(coordinates[2]); }

  inline U16 get_intensity() const { return intensity; }
  inline void set_intensity(const U16 v) { intensity = v; }

  // ---- the return byte ----
  inline U8 get_return_number() const { return return_byte & 0x07; }
  inline U8 get_number_of_returns() const { return (return_byte >> 3) & 0x07; }
  inline U8 get_scan_direction_flag() const { return (return_byte >> 6) & 0x01; }
  inline U8 get_edge_of_flight_line() const { return (return_byte >> 7) & 0x01; }
  inline void set_return_number(const U8 v) { return_byte = (U8)((return_byte & 0xF8) | (v & 0x07)); }
  inline void set_number_of_returns(const U8 v) { return_byte = (U8)((return_byte & 0xC7) | ((v & 0x07) << 3)); }
  inline void set_scan_direction_flag(const U8 v) { return_byte = (U8)((return_byte & 0xBF) | ((v & 0x01) << 6)); }
  inline void set_edge_of_flight_line(const U8 v) { return_byte = (U8)((return_byte & 0x7F) | ((v & 0x01) << 7)); }

  // ---- the classification byte ----
  inline U8 get_classification() const { return classification_byte & 0x1F; }
  inline U8 get_synthetic_flag() const { return (classification_byte >> 5) & 0x01; }
  inline U8 get_keypoint_flag() const { return (classification_byte >> 6) & 0x01; }
  inline U8 get_withheld_flag() const { return (classification_byte >> 7) & 0x01; }
  inline void set_classification(const U8 v) { classification_byte = (U8)((classification_byte & 0xE0) | (v & 0x1F)); }
  inline void set_synthetic_flag(const U8 v) { classification_byte = (U8)((classification_byte & 0xDF) | ((v & 0x01) << 5)); }
  inline void set_keypoint_flag(const U8 v) { classification_byte = (U8)((classification_byte & 0xBF) | ((v & 0x01) << 6)); }
  inline void set_withheld_flag(const U8 v) { classification_byte = (U8)((classification_byte & 0x7F) | ((v & 0x01) << 7)); }

  inline I8 get_scan_angle_rank() const { return scan_angle_rank; }
  inline void set_scan_angle_rank(const I8 v) { scan_angle_rank = v; }
  inline U8 get_user_data() const { return user_data; }
  inline void set_user_data(const U8 v) { user_data = v; }
  inline U16 get_point_source_ID() const { return point_source_ID; }
  inline void set_point_source_ID(const U16 v) { point_source_ID = v; }

  // ---- the extended fields ----
  inline U8 get_extended_point_type() const { return extended_flags_byte & 0x03; }
  inline U8 get_extended_scanner_channel() const { return (extended_flags_byte >> 2) & 0x03; }
  inline U8 get_extended_classification_flags() const { return (extended_flags_byte >> 4) & 0x0F; }
  inline U8 get_extended_overlap_flag() const { return (extended_flags_byte >> 7) & 0x01; }
  inline void set_extended_point_type(const U8 v) { extended_flags_byte = (U8)((extended_flags_byte & 0xFC) | (v & 0x03)); }
  inline void set_extended_scanner_channel(const U8 v) { extended_flags_byte = (U8)((extended_flags_byte & 0xF3) | ((v & 0x03) << 2)); }
  inline void set_extended_classification_flags(const U8 v) { extended_flags_byte = (U8)((extended_flags_byte & 0x0F) | ((v & 0x0F) << 4)); }
  inline void set_extended_overlap_flag(const U8 v) { extended_flags_byte = (U8)((extended_flags_byte & 0x7F) | ((v & 0x01) << 7)); }
  inline U8 get_extended_classification() const { return extended_classification; }
  inline void set_extended_classification(const U8 v) { extended_classification = v; }
  inline I16 get_extended_scan_angle() const { return extended_scan_angle; }
  inline void set_extended_scan_angle(const I16 v) { extended_scan_angle = v; }
  inline U8 get_extended_return_number() const { return extended_returns_byte & 0x0F; }
  inline U8 get_extended_number_of_returns() const { return (extended_returns_byte >> 4) & 0x0F; }
  inline void set_extended_return_number(const U8 v) { extended_returns_byte = (U8)((extended_returns_byte & 0xF0) | (v & 0x0F)); }
  inline void set_extended_number_of_returns(const U8 v) { extended_returns_byte = (U8)((extended_returns_byte & 0x0F) | ((v & 0x0F) << 4)); }
  inline BOOL is_extended_point_type() const { return get_extended_point_type() != 0; }

  inline U8 get_deleted_flag() const { return deleted_flag; }
  inline void set_deleted_flag(const U8 v) { deleted_flag = v; }

  // ---- GPS time, colour, wave packet ----
  inline F64 get_gps_time() const { return gps_time; }
  inline void set_gps_time(const F64 v) { gps_time = v; }
  inline const U16* get_RGB() const { return rgb; }
  inline U16 get_R() const { return rgb[0]; }
  inline U16 get_G() const { return rgb[1]; }
  inline U16 get_B() const { return rgb[2]; }
  inline U16 get_NIR() const { return rgb[3]; }
  inline void set_R(const U16 v) { rgb[0] = v; }
  inline void set_G(const U16 v) { rgb[1] = v; }
  inline void set_B(const U16 v) { rgb[2] = v; }
  inline void set_NIR(const U16 v) { rgb[3] = v; }
  inline void set_RGB(const U16* v) { rgb[0] = v[0]; rgb[1] = v[1]; rgb[2] = v[2]; }
  inline void set_RGBNIR(const U16* v) { rgb[0] = v[0]; rgb[1] = v[1]; rgb[2] = v[2]; rgb[3] = v[3]; }
  inline U8 get_wavepacket_index() const { return wave_packet[0]; }
  inline U64 get_wavepacket_offset() const { U64 v; memcpy(&v, wave_packet + 1, 8); return v; }
  inline U32 get_wavepacket_size() const { U32 v; memcpy(&v, wave_packet + 9, 4); return v; }
  inline F32 get_wavepacket_location() const { F32 v; memcpy(&v, wave_packet + 13, 4); return v; }
  inline F32 get_wavepacket_xt() const { F32 v; memcpy(&v, wave_packet + 17, 4); return v; }
  inline F32 get_wavepacket_yt() const { F32 v; memcpy(&v, wave_packet + 21, 4); return v; }
  inline F32 get_wavepacket_zt() const { F32 v; memcpy(&v, wave_packet + 25, 4); return v; }

  // ---- return classification of the legacy return fields ----
  inline BOOL is_first() const { return get_return_number() <= 1; }
  inline BOOL is_last() const { return get_return_number() >= get_number_of_returns(); }
  inline BOOL is_single() const { return get_number_of_returns() <= 1; }
  inline BOOL is_intermediate() const { return !is_first() && !is_last(); }
  inline BOOL is_first_of_many() const { return !is_single() && is_first(); }
  inline BOOL is_last_of_many() const { return !is_single() && is_last(); }
};

// Copies a point delivered by an inner reader into a wrapper's point. The
// twenty bytes of the legacy record and the deleted flag always; GPS time,
// colour, near infrared and wave packet when the source has them; the extra
// bytes both have; the extended fields from an extended source, or derived
// from the legacy ones for an extended destination (whose point type stays).
void copy_wrapped_point(LASpoint& destination, const LASpoint& source);

static_assert(offsetof(LASpoint, X) == 0, "POINT10 layout");
static_assert(offsetof(LASpoint, Y) == 4, "POINT10 layout");
static_assert(offsetof(LASpoint, Z) == 8, "POINT10 layout");
static_assert(offsetof(LASpoint, intensity) == 12, "POINT10 layout");
static_assert(offsetof(LASpoint, return_byte) == 14, "POINT10 layout");
static_assert(offsetof(LASpoint, classification_byte) == 15, "POINT10 layout");
static_assert(offsetof(LASpoint, scan_angle_rank) == 16, "POINT10 layout");
static_assert(offsetof(LASpoint, user_data) == 17, "POINT10 layout");
static_assert(offsetof(LASpoint, point_source_ID) == 18, "POINT10 layout");
static_assert(offsetof(LASpoint, extended_scan_angle) == 20, "the POINT10 block is exactly 20 bytes");
static_assert(sizeof(LASpoint::wave_packet) == 29, "wave packet record");
static_assert(sizeof(LASpoint::rgb) == 8, "RGBNIR record");

#endif
