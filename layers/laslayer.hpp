// The layer base class of LAY files: the common 44-byte record that opens
// every layer (with its header modifications, ignore words, description and
// the class's specialised header), writing straight into the LAY file or
// into a buffer of its own, loading a layer by its (type, fields,
// compression) triple, the return context and the bit packing and palette
// coding of the raw layers.
#ifndef QUORVANE_LASLAYER_HPP
#define QUORVANE_LASLAYER_HPP

#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "filter/lasignore.hpp"

#include <cstdio>

// type codes
#define LASLAYER_TYPE_REPLACE   1
#define LASLAYER_TYPE_DIFF      2
#define LASLAYER_TYPE_ADD       4
#define LASLAYER_TYPE_HEADER    8
#define LASLAYER_TYPE_DELETE    16
#define LASLAYER_TYPE_APPEND    32
#define LASLAYER_TYPE_FILTER    64
#define LASLAYER_TYPE_TRANSFORM 128
#define LASLAYER_TYPE_ADD_VLR   256

// fields codes
#define LASLAYER_FIELDS_ALL            0
#define LASLAYER_FIELDS_XY             3
#define LASLAYER_FIELDS_Z              4
#define LASLAYER_FIELDS_XYZ            7
#define LASLAYER_FIELDS_INTENSITY      8
#define LASLAYER_FIELDS_CLASSIFICATION 0x100
#define LASLAYER_FIELDS_WITHHELD       0x200
#define LASLAYER_FIELDS_SYNTHETIC      0x400
#define LASLAYER_FIELDS_KEYPOINT       0x800
#define LASLAYER_FIELDS_OVERLAP        0x1000
#define LASLAYER_FIELDS_USER_DATA      0x4000
#define LASLAYER_FIELDS_RGB            0x20000
#define LASLAYER_FIELDS_EXTRA_BYTES    0x100000
#define LASLAYER_FIELDS_EXTENDED       0x1000000
#define LASLAYER_FIELDS_NIR            0x2000000

// compression codes
#define LASLAYER_COMPRESSION_NONE      1
#define LASLAYER_COMPRESSION_POINTWISE 2

// header modification bits (one per group of header fields)
#define LASLAYER_MOD_FILE_SOURCE_ID   0x1
#define LASLAYER_MOD_GLOBAL_ENCODING  0x2
#define LASLAYER_MOD_VERSION          0x8
#define LASLAYER_MOD_SYSTEM_ID        0x10
#define LASLAYER_MOD_GENERATING_SW    0x20
#define LASLAYER_MOD_POINT_FORMAT     0x400
#define LASLAYER_MOD_RECORD_LENGTH    0x800
#define LASLAYER_MOD_COUNT            0x1000
#define LASLAYER_MOD_COUNT_BY_RETURN  0x2000
#define LASLAYER_MOD_BOUNDS_X         0x100000
#define LASLAYER_MOD_BOUNDS_Y         0x200000
#define LASLAYER_MOD_BOUNDS_Z         0x400000
#define LASLAYER_MOD_EXTENDED_COUNT   0x4000000
#define LASLAYER_MOD_EXTENDED_COUNT_BY_RETURN 0x8000000

class LASlayer
{
public:
  LASignore ignore;
  I64 start_position;
  I64 size;
  U32 fields;
  U32 type;
  U32 compression;
  U32 modification_mask;
  U32 description_size;
  U32 header_size;
  LASheader* header;   // borrowed
  char* description;   // owned, zero-terminated, or NULL

  LASlayer(LASheader* header, U32 modification_mask, const char* description);
  virtual ~LASlayer();
  LASlayer(const LASlayer&) = delete;
  LASlayer& operator=(const LASlayer&) = delete;

  virtual BOOL print(FILE* file, BOOL description_only = FALSE) const;
  virtual BOOL init_reading(ByteStreamIn* stream);
  virtual BOOL init_writing(ByteStreamOut* stream);
  virtual BOOL write_point(const LASpoint* point);
  virtual BOOL deletes_point() const { return FALSE; }
  virtual BOOL done_reading(ByteStreamIn* stream);
  virtual BOOL done_writing(ByteStreamOut* stream);
  virtual BOOL update_point(LASheader* header, LASpoint* point);
  virtual BOOL read_point(LASpoint* point);
  virtual BOOL update_header() { return TRUE; }
  virtual BOOL write_specialized_header(ByteStreamOut* stream);
  virtual BOOL read_specialized_header(ByteStreamIn* stream);

  // The common record; see the file comment.
  BOOL write_header(ByteStreamOut* stream);
  BOOL read_header(ByteStreamIn* stream);
  // Patches size and the header modifications of a finished layer.
  BOOL update_size(ByteStreamOut* stream);

  // Reads a layer record and creates its class (NULL after a message). The
  // layer takes over the file handle and the stream when a file is given.
  static LASlayer* load(ByteStreamIn* stream, FILE* file, LASheader* header);

  BOOL write_modifications(ByteStreamOut* stream) const;
  // Reads the header modifications into the header; the counts of a LAS 1.4
  // header then follow the legacy counts the layer stored (extend_counts).
  BOOL read_modifications(ByteStreamIn* stream);
  void extend_counts();
  BOOL write_ignore(ByteStreamOut* stream) const;
  BOOL read_ignore(ByteStreamIn* stream);
  BOOL write_description(ByteStreamOut* stream) const;
  BOOL read_description(ByteStreamIn* stream);

  // The words that print uses for the codes.
  static const char* type_word(U32 type);
  static const char* fields_word(U32 fields);
  static const char* compression_word(U32 compression);

  BOOL is_buffered() const { return buffered; }
  ByteStreamOut* get_out_stream() const { return out_stream; }
  ByteStreamIn* get_in_stream() const { return in_stream; }

protected:
  // The point whose values the ignore rules, return contexts and differences
  // are taken from when writing.
  static const LASpoint* reference_of(const LASpoint* point)
  {
    return point->reference_point ? point->reference_point : point;
  }
  // The base form of the specialised header: offset_to_data and the skip of
  // further bytes. `minimum` is the class's minimum and `consumed` the bytes
  // of the fields that follow offset_to_data (read by the class itself).
  static BOOL read_offset_to_data(ByteStreamIn* stream, U16* offset_to_data, const char* read_message, const char* small_message, U16 minimum);
  static BOOL skip_extra(ByteStreamIn* stream, U32 count, const char* message);
  static BOOL put_u8(ByteStreamOut* stream, U8 value, const char* message);
  static BOOL put_u16(ByteStreamOut* stream, U16 value, const char* message);
  static BOOL get_u8(ByteStreamIn* stream, U8* value, const char* message);

  BOOL buffered;
  ByteStreamOut* out_stream;   // the LAY file's, or the own array when buffered (owned then)
  FILE* file;                  // owned when the layer opened a handle of its own
  ByteStreamIn* in_stream;     // borrowed, or owned together with file
  ByteStreamIn* owned_in_stream;
};

// Return context 0 single, 1 first of several, 2 last of several, 3 in
// between, from the legacy return number and number of returns.
U32 laslayer_return_context(const LASpoint* point);

// Bit packing, least significant bit first, through the bit buffer of the
// byte streams: k bits (1 to 32) go out as U32 words; flush writes the
// pending bits as one more word (only when some are pending).
BOOL laslayer_put_bits(ByteStreamOut* stream, U32 value, U32 k);
BOOL laslayer_flush_bits(ByteStreamOut* stream);
// Throws like the stream when the data ends.
U32 laslayer_get_bits(ByteStreamIn* stream, U32 k);

// The palette of the raw classification and user data layers: a value seen
// before is stored by its index, a new one as the escape index followed by
// the value itself.
class LASlayerPalette
{
public:
  U8 values[256];
  U32 n = 0;
  U32 index_bits = 1;
  BOOL write(ByteStreamOut* stream, U8 value, U32 max_value_bits);
  // FALSE for an index beyond the escape or a table that cannot grow.
  BOOL read(ByteStreamIn* stream, U8* value, U32 max_value_bits);
};

#endif
