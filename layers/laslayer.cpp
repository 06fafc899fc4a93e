#include "layers/laslayer.hpp"
#include "layers/laslayer_compressed.hpp"
#include "layers/laslayer_raw.hpp"

#include <cinttypes>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- small helpers

namespace
{

// Writes value little-endian with the put call that matches sizeof(T), so one template serves 1,
// 2, 4 and 8 byte fields; any other size falls through to the 64-bit write.
template <typename T> BOOL put_le(ByteStreamOut* s, const T value)
{
  if (sizeof(T) == 1) return s->put_byte((U8)value);
  if (sizeof(T) == 2) return s->put_16bits_le((const U8*)&value);
  if (sizeof(T) == 4) return s->put_32bits_le((const U8*)&value);
  return s->put_64bits_le((const U8*)&value);
}

// Reading counterpart of put_le, dispatched on sizeof(T) the same way; failures surface as
// exceptions from the stream, which callers catch.
template <typename T> void get_le(ByteStreamIn* s, T* value)
{
  if (sizeof(T) == 1) *(U8*)value = (U8)s->get_byte();
  else if (sizeof(T) == 2) s->get_16bits_le((U8*)value);
  else if (sizeof(T) == 4) s->get_32bits_le((U8*)value);
  else s->get_64bits_le((U8*)value);
}

// One header modification: its bit, its field names and how to move it.
enum ModKind { MOD_U8_PAIR, MOD_U16, MOD_U16_PAIR, MOD_U32, MOD_U8, MOD_TEXT32, MOD_F64, MOD_F64_PAIR, MOD_U32_ARRAY5, MOD_U64, MOD_U64_ARRAY15, MOD_U32_DISCARD };

// One row of the modification table: the mask bit that selects it, the kind that fixes its byte
// layout, and the field names used in error messages.
struct Modification
{
  U32 bit;
  ModKind kind;
  const char* name;
  const char* name2;
};

// Order matters: write_modifications and read_modifications both walk this table top to bottom, so
// the modification bytes of a layer are the selected rows in this order. Bits 2, 23 and 24 have no
// row and are never written or read.
const Modification modifications[] = {
  {0, MOD_U16, "file_source_ID", nullptr},
  {1, MOD_U16, "global_encoding", nullptr},
  {3, MOD_U8_PAIR, "version_major", "version_minor"},
  {4, MOD_TEXT32, "system_identifier", nullptr},
  {5, MOD_TEXT32, "generating_software", nullptr},
  {6, MOD_U16_PAIR, "file_creation_day", "file_creation_year"},
  {7, MOD_U16, "header_size", nullptr},
  {8, MOD_U32, "offset_to_point_data", nullptr},
  {9, MOD_U32_DISCARD, "number_of_variable_length_records", nullptr},
  {10, MOD_U8, "point_data_format", nullptr},
  {11, MOD_U16, "point_data_record_length", nullptr},
  {12, MOD_U32, "number_of_point_records", nullptr},
  {13, MOD_U32_ARRAY5, "number_of_points_by_return", nullptr},
  {14, MOD_F64, "x_scale_factor", nullptr},
  {15, MOD_F64, "y_scale_factor", nullptr},
  {16, MOD_F64, "z_scale_factor", nullptr},
  {17, MOD_F64, "x_offset", nullptr},
  {18, MOD_F64, "y_offset", nullptr},
  {19, MOD_F64, "z_offset", nullptr},
  {20, MOD_F64_PAIR, "max_x", "min_x"},
  {21, MOD_F64_PAIR, "max_y", "min_y"},
  {22, MOD_F64_PAIR, "max_z", "min_z"},
  {25, MOD_U32_DISCARD, "number_of_extended_variable_length_records", nullptr},
  {26, MOD_U64, "extended_number_of_point_records", nullptr},
  {27, MOD_U64_ARRAY15, "extended_number_of_points_by_return", nullptr},
};

// The header fields a modification stands for (first and second value).
void* mod_field(LASheader* h, U32 bit, int which)
{
  // Maps a modification bit to the header field it stands for; which picks the second field of a
  // pair kind (1) or the first (0). For the 32-byte text fields and the count arrays it returns
  // the array itself. Bits without a case give nullptr.
  switch (bit)
  {
  case 0: return &h->file_source_ID;
  case 1: return &h->global_encoding;
  case 3: return which ? (void*)&h->version_minor : (void*)&h->version_major;
  case 4: return h->system_identifier;
  case 5: return h->generating_software;
  case 6: return which ? (void*)&h->file_creation_year : (void*)&h->file_creation_day;
  case 7: return &h->header_size;
  case 8: return &h->offset_to_point_data;
  case 9: return &h->number_of_variable_length_records;
  case 10: return &h->point_data_format;
  case 11: return &h->point_data_record_length;
  case 12: return &h->number_of_point_records;
  case 13: return h->number_of_points_by_return;
  case 14: return &h->x_scale_factor;
  case 15: return &h->y_scale_factor;
  case 16: return &h->z_scale_factor;
  case 17: return &h->x_offset;
  case 18: return &h->y_offset;
  case 19: return &h->z_offset;
  case 20: return which ? (void*)&h->min_x : (void*)&h->max_x;
  case 21: return which ? (void*)&h->min_y : (void*)&h->max_y;
  case 22: return which ? (void*)&h->min_z : (void*)&h->max_z;
  case 25: return &h->number_of_extended_variable_length_records;
  case 26: return &h->extended_number_of_point_records;
  case 27: return h->extended_number_of_points_by_return;
  }
  return nullptr;
}

} // namespace

// ---------------------------------------------------------------- return context, bits, palette

U32 laslayer_return_context(const LASpoint* point)
{
  // Maps the pair (number of returns, return number) to a context from 0 to 3. Both values must be
  // below 8 because the table is 8 by 8. For example, 3 returns with return number 2 gives
  // table[3][2] = 3.
  static const U8 table[8][8] = {
    {0, 1, 2, 3, 3, 3, 3, 3},
    {1, 0, 1, 1, 1, 1, 1, 1},
    {2, 1, 2, 3, 3, 3, 3, 3},
    {3, 1, 3, 2, 3, 3, 3, 3},
    {3, 1, 3, 3, 2, 3, 3, 3},
    {3, 1, 3, 3, 3, 2, 3, 3},
    {3, 1, 3, 3, 3, 3, 2, 3},
    {3, 1, 3, 3, 3, 3, 3, 2}};
  return table[point->get_number_of_returns()][point->get_return_number()];
}

// Packs the low k bits of value into the stream's 64-bit buffer, lowest bits first, and writes a
// full 32-bit word as soon as one is ready. For example, with 30 bits buffered and k = 5, the new
// bits sit at positions 30 to 34. The low 32 bits are then written and 3 bits stay buffered.
BOOL laslayer_put_bits(ByteStreamOut* s, U32 value, U32 k)
{
  const U64 mask = (k >= 32) ? 0xFFFFFFFFull : ((1ull << k) - 1);
  s->bit_buffer |= ((U64)value & mask) << s->num_buffer;
  s->num_buffer += k;
  if (s->num_buffer >= 32)
  {
    const U32 word = (U32)(s->bit_buffer & 0xFFFFFFFFull);
    if (!s->put_32bits_le((const U8*)&word)) return FALSE;
    s->bit_buffer >>= 32;
    s->num_buffer -= 32;
  }
  return TRUE;
}

// Writes the remaining partial word padded with zero bits as a whole 32-bit word, so the reader,
// which always refills in 32-bit words, stays aligned. It must follow the last put_bits of a
// block, or up to 31 bits are lost.
BOOL laslayer_flush_bits(ByteStreamOut* s)
{
  if (s->num_buffer == 0) return TRUE;
  const U32 word = (U32)(s->bit_buffer & 0xFFFFFFFFull);
  s->bit_buffer = 0;
  s->num_buffer = 0;
  return s->put_32bits_le((const U8*)&word);
}

// Refills one 32-bit word when fewer than k bits are buffered, then takes the low k bits,
// mirroring the lowest-first order of laslayer_put_bits.
U32 laslayer_get_bits(ByteStreamIn* s, U32 k)
{
  if (s->num_buffer < k)
  {
    U32 word;
    s->get_32bits_le((U8*)&word);
    s->bit_buffer |= ((U64)word) << s->num_buffer;
    s->num_buffer += 32;
  }
  const U64 mask = (k >= 32) ? 0xFFFFFFFFull : ((1ull << k) - 1);
  const U32 value = (U32)(s->bit_buffer & mask);
  s->bit_buffer >>= k;
  s->num_buffer -= k;
  return value;
}

// Codes a byte as an index into the values seen so far. An index equal to n is an escape, followed
// by the raw value in max_value_bits bits. When n is 0 no index is written, because the escape is
// the only possibility.
BOOL LASlayerPalette::write(ByteStreamOut* s, U8 value, U32 max_value_bits)
{
  for (U32 i = 0; i < n; i++)
  {
    if (values[i] == value) return laslayer_put_bits(s, i, index_bits);
  }
  if (n > 0 && !laslayer_put_bits(s, n, index_bits)) return FALSE;
  if (!laslayer_put_bits(s, value, max_value_bits)) return FALSE;
  // A new value joins the table, and index_bits grows once n reaches 1 << index_bits so the next
  // escape code still fits. For example, with index_bits 2, adding the fourth value makes n = 4
  // and index_bits 3.
  if (n < 256)
  {
    values[n++] = value;
    if (n == (1u << index_bits)) index_bits++;
  }
  return TRUE;
}

// Decoder for LASlayerPalette::write; it must see the same sequence of values to keep n and
// index_bits in step with the writer.
BOOL LASlayerPalette::read(ByteStreamIn* s, U8* value, U32 max_value_bits)
{
  U32 i = n;
  if (n > 0) i = laslayer_get_bits(s, index_bits);
  if (i < n)
  {
    *value = values[i];
    return TRUE;
  }
  if (i > n || n >= 256) return FALSE;   // corrupt: no such entry, or a full table
  *value = (U8)laslayer_get_bits(s, max_value_bits);
  values[n++] = *value;
  if (n == (1u << index_bits)) index_bits++;
  return TRUE;
}

// ---------------------------------------------------------------- LASlayer

LASlayer::LASlayer(LASheader* header, U32 modification_mask, const char* description)
  : start_position(0), size(0), fields(0), type(0), compression(0), modification_mask(modification_mask),
    description_size(0), header_size(44), header(header), description(nullptr), buffered(FALSE),
    out_stream(nullptr), file(nullptr), in_stream(nullptr), owned_in_stream(nullptr)
{
  // The constructor clears only ignore_mask; read_ignore clears the class mask words it does not
  // read.
  ignore.ignore_mask = 0;
  if (description)
  {
    // The layer keeps its own NUL-terminated copy, so the caller's string need not outlive the
    // layer.
    description_size = (U32)strlen(description);
    this->description = new char[description_size + 1];
    memcpy(this->description, description, description_size + 1);
  }
}

LASlayer::~LASlayer()
{
  delete[] description;
  // out_stream is owned only in buffered mode, where init_writing allocated it; owned_in_stream
  // and file are set only by load.
  if (buffered) delete out_stream;
  delete owned_in_stream;
  if (file) fclose(file);
}

// Only stores the stream; load has already consumed the header from it, so subclasses read point
// data from here on.
BOOL LASlayer::init_reading(ByteStreamIn* stream)
{
  if (stream == nullptr)
  {
    fprintf(stderr, "ERROR: pointer to ByteStreamIn is zero\n");
    return FALSE;
  }
  in_stream = stream;
  return TRUE;
}

// With a stream, the header goes out now with the size still unknown. Without one, the layer is
// collected in a growable memory array that starts at 4096 bytes, and header and data are written
// by done_writing.
BOOL LASlayer::init_writing(ByteStreamOut* stream)
{
  if (stream)
  {
    buffered = FALSE;
    out_stream = stream;
    return write_header(stream);
  }
  buffered = TRUE;
  out_stream = new (std::nothrow) ByteStreamOutArrayLE(4096);
  if (out_stream == nullptr)
  {
    fprintf(stderr, "ERROR: allocating ByteStreamOutArray\n");
    return FALSE;
  }
  return TRUE;
}

// Base defaults: a plain layer carries no point data, so reading and writing points fail, while
// update_point leaves the point as it is and succeeds.
BOOL LASlayer::write_point(const LASpoint*) { return FALSE; }
BOOL LASlayer::read_point(LASpoint*) { return FALSE; }
BOOL LASlayer::update_point(LASheader*, LASpoint*) { return TRUE; }

// Releases the stream and file only when load took ownership of them, that is, when a file was
// given.
BOOL LASlayer::done_reading(ByteStreamIn*)
{
  if (file)
  {
    delete owned_in_stream;
    owned_in_stream = nullptr;
    fclose(file);
    file = nullptr;
  }
  in_stream = nullptr;
  return TRUE;
}

// In buffered mode the header is written first, then the memory array is copied in pieces of at
// most 0x40000000 bytes because put_bytes takes a U32 count. For example, 2.5 GiB goes out as 1
// GiB, 1 GiB and 0.5 GiB. Without a target stream the buffered bytes are dropped.
BOOL LASlayer::done_writing(ByteStreamOut* stream)
{
  if (buffered)
  {
    ByteStreamOutArray* array = (ByteStreamOutArray*)out_stream;
    BOOL ok = TRUE;
    if (stream)
    {
      if (!write_header(stream)) ok = FALSE;
      else
      {
        const I64 n = array->get_size();
        I64 done = 0;
        while (ok && done < n)
        {
          const U32 piece = (U32)(((n - done) > (I64)0x40000000) ? 0x40000000 : (n - done));
          if (!stream->put_bytes(array->get_data() + done, piece))
          {
            fprintf(stderr, "ERROR: writing %u bytes from ByteStreamOutArray to stream\n", (U32)n);
            ok = FALSE;
          }
          done += piece;
        }
      }
    }
    // From here out_stream is the caller's stream, so update_size writes into the final output.
    delete out_stream;
    buffered = FALSE;
    out_stream = stream;
    if (!ok) return FALSE;
  }
  return update_size(stream);
}

// offset_to_data counts its own 2 bytes, so a reader can skip any extra bytes a subclass adds
// after it.
BOOL LASlayer::write_specialized_header(ByteStreamOut* stream)
{
  const U16 offset_to_data = 2;
  if (!stream->put_16bits_le((const U8*)&offset_to_data))
  {
    fprintf(stderr, "ERROR: writing layer specialized header offset_to_data\n");
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayer::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data;
  // Bytes beyond the 2 that the base class knows are skipped, which lets this reader accept
  // specialized headers with more fields.
  if (!read_offset_to_data(stream, &offset_to_data, "ERROR: reading layer specialized offset_to_data\n", "ERROR: offset_to_data %d < 2\n", 2)) return FALSE;
  return skip_extra(stream, offset_to_data - 2u, "ERROR: reading extra bytes\n");
}

// Shared by specialized headers: reads the 16-bit offset and rejects values below minimum.
// small_message gets the offending value as its single integer argument.
BOOL LASlayer::read_offset_to_data(ByteStreamIn* stream, U16* offset_to_data, const char* read_message, const char* small_message, U16 minimum)
{
  try { stream->get_16bits_le((U8*)offset_to_data); }
  catch (...)
  {
    fputs(read_message, stderr);
    return FALSE;
  }
  if (*offset_to_data < minimum)
  {
    fprintf(stderr, small_message, (I32)*offset_to_data);
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayer::skip_extra(ByteStreamIn* stream, U32 count, const char* message)
{
  if (count == 0) return TRUE;
  try
  {
    // A skip that reports failure is turned into the same path as one that throws, so both print
    // message.
    if (!stream->skip_bytes(count)) throw -1;
  }
  catch (...)
  {
    fputs(message, stderr);
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayer::put_u8(ByteStreamOut* stream, U8 value, const char* message)
{
  if (stream->put_byte(value)) return TRUE;
  fputs(message, stderr);
  return FALSE;
}

BOOL LASlayer::put_u16(ByteStreamOut* stream, U16 value, const char* message)
{
  if (stream->put_16bits_le((const U8*)&value)) return TRUE;
  fputs(message, stderr);
  return FALSE;
}

BOOL LASlayer::get_u8(ByteStreamIn* stream, U8* value, const char* message)
{
  try { *value = (U8)stream->get_byte(); }
  catch (...)
  {
    fputs(message, stderr);
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayer::write_header(ByteStreamOut* s)
{
  // Remembered so update_size can later seek back and overwrite the size written next.
  start_position = s->tell();
  // Copied into locals because put_le takes its argument by value and needs a typed variable; zero
  // fills both reserved words.
  const U32 ignore_mask = ignore.ignore_mask;
  const U32 zero = 0;
  if (!put_le(s, size)) { fprintf(stderr, "ERROR: writing layer size\n"); return FALSE; }
  if (!put_le(s, type)) { fprintf(stderr, "ERROR: writing layer type\n"); return FALSE; }
  if (!put_le(s, fields)) { fprintf(stderr, "ERROR: writing layer fields\n"); return FALSE; }
  if (!put_le(s, compression)) { fprintf(stderr, "ERROR: writing layer compression\n"); return FALSE; }
  if (!put_le(s, modification_mask)) { fprintf(stderr, "ERROR: writing layer modification_mask\n"); return FALSE; }
  if (!put_le(s, ignore_mask)) { fprintf(stderr, "ERROR: writing layer ignore_mask\n"); return FALSE; }
  if (!put_le(s, description_size)) { fprintf(stderr, "ERROR: writing layer description_size\n"); return FALSE; }
  if (!put_le(s, zero)) { fprintf(stderr, "ERROR: writing layer reserved1\n"); return FALSE; }
  if (!put_le(s, zero)) { fprintf(stderr, "ERROR: writing layer reserved2\n"); return FALSE; }
  // update_size seeks to start_position + header_size to rewrite the modifications, so this value
  // must equal the byte count written before write_modifications.
  if (!put_le(s, header_size)) { fprintf(stderr, "ERROR: writing layer header_size\n"); return FALSE; }
  if (!write_modifications(s)) { fprintf(stderr, "ERROR: writing LAS header modifications\n"); return FALSE; }
  if (!write_ignore(s)) return FALSE;
  if (!write_description(s)) return FALSE;
  if (!write_specialized_header(s)) { fprintf(stderr, "ERROR: writing specialized header\n"); return FALSE; }
  return TRUE;
}

BOOL LASlayer::read_header(ByteStreamIn* s)
{
  start_position = s->tell();
  // field names the value being read, so the one catch can report which read failed.
  const char* field = "size";
  try
  {
    get_le(s, &size);
    field = "type"; get_le(s, &type);
    field = "fields"; get_le(s, &fields);
    field = "compression"; get_le(s, &compression);
    field = "modification_mask"; get_le(s, &modification_mask);
    field = "ignore_mask"; get_le(s, &ignore.ignore_mask);
    field = "description_size"; get_le(s, &description_size);
    U32 reserved;
    field = "reserved1"; get_le(s, &reserved);
    field = "reserved2"; get_le(s, &reserved);
    field = "header_size"; get_le(s, &header_size);
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading layer %s\n", field);
    return FALSE;
  }
  // The order of blocks after the fixed fields (modifications, ignores, description) must match
  // write_header exactly.
  if (!read_modifications(s)) { fprintf(stderr, "ERROR: reading LAS header modifications\n"); return FALSE; }
  if (!read_ignore(s)) return FALSE;
  if (!read_description(s)) return FALSE;
  return TRUE;
}

// Writes the header values of every bit set in modification_mask, in table order. The byte count
// depends only on the mask, so update_size can later rewrite the block in place.
BOOL LASlayer::write_modifications(ByteStreamOut* s) const
{
  char name[80];
  for (const Modification& m : modifications)
  {
    // A set mask bit without a table row, such as bit 2, writes nothing.
    if (!(modification_mask & (1u << m.bit))) continue;
    void* a = mod_field(header, m.bit, 0);
    void* b = mod_field(header, m.bit, 1);
    BOOL ok = TRUE;
    // failed tracks the exact field or array element that failed, for the error message.
    const char* failed = m.name;
    switch (m.kind)
    {
    case MOD_U8: ok = put_le(s, *(U8*)a); break;
    case MOD_U8_PAIR: ok = put_le(s, *(U8*)a); if (ok) { failed = m.name2; ok = put_le(s, *(U8*)b); } break;
    case MOD_U16: ok = put_le(s, *(U16*)a); break;
    case MOD_U16_PAIR: ok = put_le(s, *(U16*)a); if (ok) { failed = m.name2; ok = put_le(s, *(U16*)b); } break;
    case MOD_U32: case MOD_U32_DISCARD: ok = put_le(s, *(U32*)a); break;
    case MOD_TEXT32: ok = s->put_bytes((const U8*)a, 32); break;
    case MOD_F64: ok = put_le(s, *(F64*)a); break;
    case MOD_F64_PAIR: ok = put_le(s, *(F64*)a); if (ok) { failed = m.name2; ok = put_le(s, *(F64*)b); } break;
    case MOD_U64: ok = put_le(s, *(U64*)a); break;
    case MOD_U32_ARRAY5:
      for (int i = 0; ok && i < 5; i++)
      {
        ok = put_le(s, ((U32*)a)[i]);
        if (!ok) { snprintf(name, sizeof(name), "%s[%d]", m.name, i); failed = name; }
      }
      break;
    case MOD_U64_ARRAY15:
      for (int i = 0; ok && i < 15; i++)
      {
        ok = put_le(s, ((U64*)a)[i]);
        if (!ok) { snprintf(name, sizeof(name), "%s[%d]", m.name, i); failed = name; }
      }
      break;
    }
    if (!ok)
    {
      fprintf(stderr, "ERROR: writing modified %s\n", failed);
      return FALSE;
    }
  }
  return TRUE;
}

// Reads the selected values straight into the shared LASheader, so loading a layer changes the
// header the caller passed to load.
BOOL LASlayer::read_modifications(ByteStreamIn* s)
{
  char name[80];
  for (const Modification& m : modifications)
  {
    if (!(modification_mask & (1u << m.bit))) continue;
    void* a = mod_field(header, m.bit, 0);
    void* b = mod_field(header, m.bit, 1);
    const char* failed = m.name;
    try
    {
      switch (m.kind)
      {
      case MOD_U8: get_le(s, (U8*)a); break;
      case MOD_U8_PAIR: get_le(s, (U8*)a); failed = m.name2; get_le(s, (U8*)b); break;
      case MOD_U16: get_le(s, (U16*)a); break;
      case MOD_U16_PAIR: get_le(s, (U16*)a); failed = m.name2; get_le(s, (U16*)b); break;
      case MOD_U32: get_le(s, (U32*)a); break;
      case MOD_U32_DISCARD:
      {
        // the record counts follow the records the header holds
        U32 count;
        get_le(s, &count);
        break;
      }
      case MOD_TEXT32: s->get_bytes((U8*)a, 32); break;
      case MOD_F64: get_le(s, (F64*)a); break;
      case MOD_F64_PAIR: get_le(s, (F64*)a); failed = m.name2; get_le(s, (F64*)b); break;
      case MOD_U64: get_le(s, (U64*)a); break;
      case MOD_U32_ARRAY5:
        for (int i = 0; i < 5; i++)
        {
          snprintf(name, sizeof(name), "%s[%d]", m.name, i);
          failed = name;
          get_le(s, &((U32*)a)[i]);
        }
        break;
      case MOD_U64_ARRAY15:
        for (int i = 0; i < 15; i++)
        {
          snprintf(name, sizeof(name), "%s[%d]", m.name, i);
          failed = name;
          get_le(s, &((U64*)a)[i]);
        }
        break;
      }
    }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading modified %s\n", failed);
      return FALSE;
    }
  }
  // Runs after all modifications are read because it needs the final version, point format and
  // counts together.
  extend_counts();
  return TRUE;
}

void LASlayer::extend_counts()
{
  // Layers that count the points they pass (delete, append, filter and
  // transform layers) store the legacy counts, and for a LAS 1.4 header
  // the extended counts too. Where a layer stored only the legacy ones, the
  // extended counts of a LAS 1.4 header take them over (the counts of
  // returns 6 to 15 are then not known and stay; a legacy count of 0 with
  // points means more than fit into the legacy fields). The LAS 1.4 point
  // formats have legacy counts 0.
  const U32 legacy = LASLAYER_MOD_COUNT | LASLAYER_MOD_COUNT_BY_RETURN;
  // For example, a layer with LASLAYER_MOD_COUNT only, over a header of minor version 4 and point
  // format 6 with 1000 legacy records: the extended count becomes 1000 and the legacy count is
  // then set to 0.
  if (!(modification_mask & legacy) || header->version_minor < 4) return;
  if (header->number_of_point_records != 0)
  {
    if ((modification_mask & LASLAYER_MOD_COUNT) && !(modification_mask & LASLAYER_MOD_EXTENDED_COUNT))
      header->extended_number_of_point_records = header->number_of_point_records;
    if ((modification_mask & LASLAYER_MOD_COUNT_BY_RETURN) && !(modification_mask & LASLAYER_MOD_EXTENDED_COUNT_BY_RETURN))
    {
      for (int i = 0; i < 5; i++) header->extended_number_of_points_by_return[i] = header->number_of_points_by_return[i];
    }
  }
  if (header->point_data_format >= 6)
  {
    header->number_of_point_records = 0;
    for (int i = 0; i < 5; i++) header->number_of_points_by_return[i] = 0;
  }
}

// Each of the low 8 bits of ignore_mask selects one 32-bit word of the 256-bit class mask; only
// the selected words are written.
BOOL LASlayer::write_ignore(ByteStreamOut* s) const
{
  for (int i = 0; i < 8; i++)
  {
    if (!(ignore.ignore_mask & (1u << i))) continue;
    if (!put_le(s, ignore.classification_mask[i]))
    {
      fprintf(stderr, "ERROR: writing ignore_classification_mask[%d]\n", i);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL LASlayer::read_ignore(ByteStreamIn* s)
{
  for (int i = 0; i < 8; i++)
  {
    // Words not selected by the mask are zeroed so print and any class test see no stale bits.
    ignore.classification_mask[i] = 0;
    if (!(ignore.ignore_mask & (1u << i))) continue;
    try { get_le(s, &ignore.classification_mask[i]); }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading ignore_classification_mask[%d]\n", i);
      fprintf(stderr, "ERROR: reading LAS point ignores\n");
      return FALSE;
    }
  }
  return TRUE;
}

BOOL LASlayer::write_description(ByteStreamOut* s) const
{
  if (description_size == 0) return TRUE;
  if (!s->put_bytes((const U8*)description, description_size))
  {
    fprintf(stderr, "ERROR: writing description of size %u\n", description_size);
    fprintf(stderr, "ERROR: writing layer description\n");
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayer::read_description(ByteStreamIn* s)
{
  // Any existing description is dropped first; on failure the layer is left with none.
  delete[] description;
  description = nullptr;
  if (description_size == 0) return TRUE;
  // the text is read in pieces, so a huge size from a damaged file ends at
  // the end of the data instead of in one huge allocation
  std::string text;
  U8 piece[4096];
  U32 left = description_size;
  try
  {
    while (left)
    {
      const U32 n = left < sizeof(piece) ? left : (U32)sizeof(piece);
      s->get_bytes(piece, n);
      text.append((const char*)piece, n);
      left -= n;
    }
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading description of size %u\n", description_size);
    fprintf(stderr, "ERROR: reading layer description\n");
    return FALSE;
  }
  // The copy is terminated so the description can be printed as a C string.
  description = new char[description_size + 1];
  memcpy(description, text.data(), description_size);
  description[description_size] = '\0';
  return TRUE;
}

// A null stream means the buffered layer was dropped, so there is nothing to patch.
BOOL LASlayer::update_size(ByteStreamOut* s)
{
  if (s == nullptr) return TRUE;
  const I64 end = s->tell();
  // The layer's size runs from the start of its header to the current end, covering header and
  // data.
  size = end - start_position;
  if (!s->seek(start_position) || !put_le(s, size))
  {
    fprintf(stderr, "ERROR: updating layer size\n");
    return FALSE;
  }
  if (!s->seek(start_position + header_size))
  {
    fprintf(stderr, "ERROR: updating layer size\n");
    return FALSE;
  }
  // The header is brought up to date before its modified values are written again over the same
  // bytes, then the stream returns to the end so further writes append.
  if (!update_header())
  {
    fprintf(stderr, "ERROR: updating LAS header\n");
    return FALSE;
  }
  if (!write_modifications(s))
  {
    fprintf(stderr, "ERROR: writing LAS header modifications\n");
    return FALSE;
  }
  if (!s->seek(end))
  {
    fprintf(stderr, "ERROR: updating layer size\n");
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- print

const char* LASlayer::type_word(U32 type)
{
  // Codes are single bits; combined or other codes print as "unknown".
  switch (type)
  {
  case 1: return "replace";
  case 2: return "diff";
  case 4: return "add";
  case 8: return "header";
  case 16: return "delete";
  case 32: return "append";
  case 64: return "filter";
  case 128: return "transform";
  case 256: return "add VRL";
  }
  return "unknown";
}

const char* LASlayer::fields_word(U32 fields)
{
  // Only the listed exact values get a word; 3 is the two bits of X and Y together.
  switch (fields)
  {
  case 0: return "all";
  case 3: return "XY";
  case 4: return "Z";
  case 8: return "intensity";
  case 0x100: return "classification";
  case 0x200: return "withheld_flag";
  case 0x400: return "synthetic_flag";
  case 0x800: return "keypoint_flag";
  case 0x1000: return "overlap_flag";
  case 0x4000: return "user_data";
  case 0x20000: return "RGB";
  case 0x1000000: return "extended LAS 1.4 attributes";
  }
  return "unknown";
}

const char* LASlayer::compression_word(U32 compression)
{
  if (compression == 1) return "none";
  if (compression == 2) return "pointwise";
  return "unknown";
}

BOOL LASlayer::print(FILE* f, BOOL description_only) const
{
  if (description_only)
  {
    fprintf(f, "%s\n", description ? description : "");
    return TRUE;
  }
  // Full mode prints every header value with readable words for the codes.
  fprintf(f, "  start_position     %9" PRId64 "\n", start_position);
  fprintf(f, "  size               %9" PRId64 "\n", size);
  fprintf(f, "  type               %9d (%s)\n", (I32)type, type_word(type));
  fprintf(f, "  fields             %9d (%s)\n", (I32)fields, fields_word(fields));
  fprintf(f, "  compression        %9d (%s)\n", (I32)compression, compression_word(compression));
  fprintf(f, "  modification_mask  %9d", (I32)modification_mask);
  if (modification_mask)
  {
    // Covers bits 0 to 22 only; bit 2 has no word, and higher bits set in the mask print no word.
    static const char* const words[23] = {
      "file_source_ID ", "global_encoding ", nullptr, "version ", "system_identifier ", "generating_software ",
      "file_creation_date ", "header_size ", "offset_to_point_data ", "number_of_vlrs ", "point_data_format ",
      "point_data_record_length ", "number_of_point_records ", "number_of_points_by_return ", "x_scale_factor ",
      "y_scale_factor ", "z_scale_factor ", "x_offset ", "y_offset ", "z_offset ", "max_x min_x ", "max_y min_y ",
      "max_z min_z "};
    fprintf(f, " (");
    for (U32 bit = 0; bit < 23; bit++)
    {
      if ((modification_mask & (1u << bit)) && words[bit]) fputs(words[bit], f);
    }
    // The backspace steps back over the trailing space of the last word before the closing
    // parenthesis.
    fprintf(f, "\b)");
  }
  fprintf(f, "\n");
  const U32 m = ignore.ignore_mask;
  fprintf(f, "  ignore_mask        %9d ", (I32)m);
  if (m & 0xFF)
  {
    fprintf(f, "-ignore_class ");
    for (U32 c = 0; c < 256; c++)
    {
      // Class c sits in mask word c >> 5 at bit c & 31 and is printed only when that word is
      // selected; for example class 40 is word 1, bit 8.
      if ((m & (1u << (c >> 5))) && ((ignore.classification_mask[c >> 5] >> (c & 31)) & 1)) fprintf(f, "%d ", (I32)c);
    }
  }
  // Bit 0x800 changes how bits 0x100 and 0x200 read; with it set and neither of them, the layer
  // ignores single returns.
  if (m & 0x800)
  {
    if (m & 0x100) fprintf(f, "-ignore_first ");
    if (m & 0x200) fprintf(f, "-ignore_last ");
    if (!(m & 0x300)) fprintf(f, "-ignore_single ");
  }
  else
  {
    if (m & 0x100) fprintf(f, "-ignore_first_of_many ");
    if (m & 0x200) fprintf(f, "-ignore_last_of_many ");
  }
  if (m & 0x400) fprintf(f, "-ignore_intermediate ");
  if (m & 0x1000) fprintf(f, "-ignore_synthetic ");
  if (m & 0x2000) fprintf(f, "-ignore_keypoint ");
  if (m & 0x4000) fprintf(f, "-ignore_withheld ");
  if (m & 0x8000) fprintf(f, "-ignore_overlap ");
  fprintf(f, "\n");
  fprintf(f, "  header_size        %9d\n", (I32)header_size);
  // The nil streams discard the bytes and only count them, so tell() gives the size the
  // modifications and ignores take in the file.
  ByteStreamOutNil mods, ignores;
  write_modifications(&mods);
  write_ignore(&ignores);
  fprintf(f, "  modification size  %9u\n", (U32)mods.tell());
  fprintf(f, "  ignore size        %9u\n", (U32)ignores.tell());
  fprintf(f, "  description size   %9u\n", description_size);
  fprintf(f, "  description           %s\n", description ? description : "");
  return TRUE;
}

// ---------------------------------------------------------------- load

namespace
{

// Chooses the concrete layer for a type, fields and compression triple. Every layer is built with
// a zero mask and no description because load copies the real values in afterwards. Unsupported
// combinations give nullptr.
LASlayer* create_layer(U32 type, U32 fields, U32 compression, LASheader* h)
{
  const U32 none = LASLAYER_COMPRESSION_NONE, pw = LASLAYER_COMPRESSION_POINTWISE;
  switch (type)
  {
  case LASLAYER_TYPE_REPLACE:
    switch (fields)
    {
    case LASLAYER_FIELDS_CLASSIFICATION:
      if (compression == none) return new LASlayerReplaceClassificationRaw(h, 0, nullptr);
      if (compression == pw) return new LASlayerReplaceClassificationCompressed(h, 0, nullptr);
      break;
    case LASLAYER_FIELDS_USER_DATA:
      if (compression == none) return new LASlayerReplaceUserDataRaw(h, 0, nullptr);
      if (compression == pw) return new LASlayerReplaceUserDataCompressed(h, 0, nullptr);
      break;
    case LASLAYER_FIELDS_Z:
      if (compression == none) return new LASlayerReplaceZRaw(h, 0, nullptr);
      if (compression == pw) return new LASlayerReplaceZCompressed(h, 0, nullptr);
      break;
    case LASLAYER_FIELDS_WITHHELD: if (compression == pw) return new LASlayerReplaceWithheldFlagCompressed(h, 0, nullptr); break;
    case LASLAYER_FIELDS_SYNTHETIC: if (compression == pw) return new LASlayerReplaceSyntheticFlagCompressed(h, 0, nullptr); break;
    case LASLAYER_FIELDS_KEYPOINT: if (compression == pw) return new LASlayerReplaceKeypointFlagCompressed(h, 0, nullptr); break;
    case LASLAYER_FIELDS_OVERLAP: if (compression == pw) return new LASlayerReplaceOverlapFlagCompressed(h, 0, nullptr); break;
    case LASLAYER_FIELDS_INTENSITY: if (compression == pw) return new LASlayerReplaceIntensityCompressed(h, 0, nullptr); break;
    case LASLAYER_FIELDS_EXTENDED: if (compression == pw) return new LASlayerReplaceExtendedCompressed(h, 0, nullptr); break;
    }
    break;
  case LASLAYER_TYPE_DIFF:
    if (compression != pw) break;
    if (fields == LASLAYER_FIELDS_XY) return new LASlayerDiffXYCompressed(h, 0, nullptr);
    if (fields == LASLAYER_FIELDS_Z) return new LASlayerDiffZCompressed(h, 0, nullptr);
    if (fields == LASLAYER_FIELDS_XYZ) return new LASlayerDiffXYZCompressed(h, 0, nullptr);
    break;
  case LASLAYER_TYPE_ADD:
    if (fields == LASLAYER_FIELDS_RGB && compression == none) return new LASlayerAddRGBRaw(h, 0, nullptr);
    if (fields == LASLAYER_FIELDS_RGB && compression == pw) return new LASlayerAddRGBCompressed(h, 0, nullptr);
    if (fields == LASLAYER_FIELDS_NIR && compression == pw) return new LASlayerAddNIRCompressed(h, 0, nullptr);
    break;
  case LASLAYER_TYPE_HEADER: if (fields == 0 && compression == none) return new LASlayerHeader(h, 0, nullptr); break;
  case LASLAYER_TYPE_DELETE: if (fields == 0 && compression == pw) return new LASlayerDelete(h, 0, nullptr); break;
  case LASLAYER_TYPE_APPEND: if (fields == 0 && compression == none) return new LASlayerAppend(h, 0, nullptr); break;
  case LASLAYER_TYPE_FILTER: if (fields == 0 && compression == none) return new LASlayerFilter(h, nullptr, 0, nullptr); break;
  case LASLAYER_TYPE_TRANSFORM: if (fields == 0 && compression == none) return new LASlayerTransform(h, nullptr, 0, nullptr); break;
  case LASLAYER_TYPE_ADD_VLR:
    if (fields == 0 && compression == none) return new LASlayerAddVLR(h, nullptr, 0, 0, nullptr, FALSE, 0, nullptr);
    break;
  }
  return nullptr;
}

} // namespace

LASlayer* LASlayer::load(ByteStreamIn* stream, FILE* file, LASheader* header)
{
  // A base-class prototype reads the generic header first, since the type, fields and compression
  // it holds decide which subclass to build.
  LASlayer prototype(header, 0, nullptr);
  if (!prototype.read_header(stream))
  {
    // When a file is given, load owns it and the stream, so they are freed here on failure.
    if (file) { delete stream; fclose(file); }
    return nullptr;
  }
  LASlayer* layer = create_layer(prototype.type, prototype.fields, prototype.compression, header);
  if (layer == nullptr)
  {
    fprintf(stderr, "ERROR: unknown layer of type %u fields %u compression %u\n", prototype.type, prototype.fields, prototype.compression);
    if (file) { delete stream; fclose(file); }
    return nullptr;
  }
  layer->start_position = prototype.start_position;
  layer->size = prototype.size;
  layer->type = prototype.type;
  layer->fields = prototype.fields;
  layer->compression = prototype.compression;
  layer->modification_mask = prototype.modification_mask;
  layer->ignore = prototype.ignore;
  layer->header_size = prototype.header_size;
  layer->header = header;
  // Ownership of the description moves to the layer; clearing the prototype's pointer keeps its
  // destructor from freeing it.
  delete[] layer->description;
  layer->description = prototype.description;
  layer->description_size = prototype.description_size;
  prototype.description = nullptr;
  layer->file = file;
  // With a file, the layer takes over stream and file, and deleting the layer on a later failure
  // frees them.
  if (file) layer->owned_in_stream = stream;
  // Runs on the subclass so its own specialized header fields are read after the generic ones.
  if (!layer->read_specialized_header(stream))
  {
    fprintf(stderr, "ERROR: loading specialized header for LASlayer\n");
    delete layer;
    return nullptr;
  }
  // the bytes read of the layer against its size, which a damaged file may
  // give as any 64-bit value: compared and subtracted without overflow
  const I64 read = stream->tell() - layer->start_position;
  if (read > layer->size)
  {
    fprintf(stderr, "ERROR: specialized header of LASlayer ends %" PRIu64 " bytes beyond the layer's size of %" PRId64 "\n",
            (U64)read - (U64)layer->size, layer->size);
    delete layer;
    return nullptr;
  }
  return layer;
}
