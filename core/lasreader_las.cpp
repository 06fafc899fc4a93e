#include "core/lasreader_las.hpp"

#include "core/chunkedpointreader.hpp"
#include "core/tarnex.hpp"
#include "platform/platform.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
// Reads `n` bytes of a field; the end of the stream prints the field's message.
BOOL get_field(ByteStreamIn* stream, void* value, U32 n, const char* format, ...) __attribute__((format(printf, 4, 5)));
BOOL get_field(ByteStreamIn* stream, void* value, U32 n, const char* format, ...)
{
  try
  {
    stream->get_bytes((U8*)value, n);
    return TRUE;
  }
  catch (int)
  {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    return FALSE;
  }
}

// Whether the integers of the points can reach the bounding box: every bound
// within one unit of the 32-bit range once offset and scaled.
BOOL box_fits_quantization(const LASheader& h)
{
  const F64 bounds[6] = {h.min_x, h.max_x, h.min_y, h.max_y, h.min_z, h.max_z};
  const F64 scales[3] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor};
  const F64 offsets[3] = {h.x_offset, h.y_offset, h.z_offset};
  for (int i = 0; i < 6; i++)
  {
    const F64 units = (bounds[i] - offsets[i / 2]) / scales[i / 2];
    if (!(units >= -2147483649.0 && units <= 2147483648.0)) return FALSE;
  }
  return TRUE;
}

// Six zeros: the box of a writer that never filled it in.
BOOL box_all_zero(const LASheader& h)
{
  return h.min_x == 0.0 && h.max_x == 0.0 && h.min_y == 0.0 && h.max_y == 0.0 && h.min_z == 0.0 && h.max_z == 0.0;
}

// Both bounds of an axis finite and ordered.
BOOL axis_sound(F64 min, F64 max)
{
  return std::isfinite(min) && std::isfinite(max) && max >= min;
}

// Inverted on some axis, or with a bound that is not a finite number.
BOOL box_invalid(const LASheader& h)
{
  return !axis_sound(h.min_x, h.max_x) || !axis_sound(h.min_y, h.max_y) || !axis_sound(h.min_z, h.max_z);
}

char* copy_string(const char* text)
{
  size_t n = strlen(text);
  char* copy = (char*)malloc(n + 1);
  memcpy(copy, text, n + 1);
  return copy;
}

// Decodes a compression record payload into a new descriptor, field by field
// with the field's message when the payload is too short, and rejects a
// payload whose length is not that of its item count.
Tarnex* decode_tarnex(const U8* payload, U32 available, U32 length, const char* record, const CHAR* user_id, U16 record_id)
{
  ByteStreamInArrayLE in(payload, available);
  Tarnex* t = new Tarnex();
  BOOL ok = get_field(&in, &t->compressor, 2, "ERROR: reading compressor %d\n", (I32)t->compressor) &&
            get_field(&in, &t->coder, 2, "ERROR: reading coder %d\n", (I32)t->coder) &&
            get_field(&in, &t->version_major, 1, "ERROR: reading version_major %d\n", (I32)t->version_major) &&
            get_field(&in, &t->version_minor, 1, "ERROR: reading version_minor %d\n", (I32)t->version_minor) &&
            get_field(&in, &t->version_revision, 2, "ERROR: reading version_revision %d\n", (I32)t->version_revision) &&
            get_field(&in, &t->options, 4, "ERROR: reading options %d\n", (I32)t->options) &&
            get_field(&in, &t->chunk_size, 4, "ERROR: reading chunk_size %d\n", (I32)t->chunk_size) &&
            get_field(&in, &t->number_of_special_evlrs, 8, "ERROR: reading number_of_special_evlrs %d\n", (I32)t->number_of_special_evlrs) &&
            get_field(&in, &t->offset_to_special_evlrs, 8, "ERROR: reading offset_to_special_evlrs %d\n", (I32)t->offset_to_special_evlrs) &&
            get_field(&in, &t->num_items, 2, "ERROR: reading num_items %d\n", (I32)t->num_items);
  if (ok)
  {
    U16 n = t->num_items;
    t->num_items = 0;
    t->items = new LASitem[n ? n : 1];
    for (U32 i = 0; ok && i < n; i++)
    {
      U16 type = 0, size = 0, version = 0;
      ok = get_field(&in, &type, 2, "ERROR: reading type %d of item %d\n", (I32)type, (I32)i) &&
           get_field(&in, &size, 2, "ERROR: reading size %d of item %d\n", (I32)size, (I32)i) &&
           get_field(&in, &version, 2, "ERROR: reading version %d of item %d\n", (I32)version, (I32)i);
      if (ok)
      {
        t->items[i] = LASitem((LASitem::Type)type, size, version);
        t->num_items = (U16)(i + 1);
      }
    }
    if (ok && length != TARNEX_PAYLOAD_BASE_SIZE + 6u * n)
    {
      // the bytes after the items would otherwise be taken for the next record
      fprintf(stderr, "ERROR: record_length_after_header of %s %.16s (%d) is %u instead of %u\n", record, user_id,
              (I32)record_id, length, TARNEX_PAYLOAD_BASE_SIZE + 6u * n);
      ok = FALSE;
    }
  }
  if (!ok)
  {
    delete t;
    return nullptr;
  }
  return t;
}

// Reads a compression record of `length` bytes from the stream and decodes
// it. A stream that ends inside the record gives the message of the field
// that the missing bytes would have held.
Tarnex* read_tarnex(ByteStreamIn* stream, I64 length, const char* record, const CHAR* user_id, U16 record_id)
{
  // no descriptor needs more bytes than 65535 items take; a longer record is
  // refused by its length alone
  const U32 most = TARNEX_PAYLOAD_BASE_SIZE + 6u * U16_MAX + 1u;
  const U32 wanted = (length < (I64)most) ? (U32)length : most;
  U8* payload = LASheader::alloc_payload(wanted);
  U32 available = 0;
  try
  {
    while (available < wanted)
    {
      payload[available] = (U8)stream->get_byte();
      available++;
    }
  }
  catch (int)
  {
  }
  Tarnex* t = decode_tarnex(payload, available, (U32)((length < (I64)U32_MAX) ? length : U32_MAX), record, user_id, record_id);
  LASheader::free_payload(payload);
  return t;
}

// Decodes the 28-byte tiling payload from the stream, field by field.
LASvlr_lastiling* read_lastiling(ByteStreamIn* stream)
{
  LASvlr_lastiling* t = new LASvlr_lastiling();
  U32 word = 0;
  BOOL ok = get_field(stream, &t->level, 4, "ERROR: reading vlr_lastiling->level %u\n", t->level) &&
            get_field(stream, &t->level_index, 4, "ERROR: reading vlr_lastiling->level_index %u\n", t->level_index) &&
            get_field(stream, &word, 4, "ERROR: reading vlr_lastiling->implicit_levels %u\n", (U32)t->implicit_levels);
  if (ok) t->set_word(word);
  ok = ok && get_field(stream, &t->min_x, 4, "ERROR: reading vlr_lastiling->min_x %g\n", (F64)t->min_x) &&
       get_field(stream, &t->max_x, 4, "ERROR: reading vlr_lastiling->max_x %g\n", (F64)t->max_x) &&
       get_field(stream, &t->min_y, 4, "ERROR: reading vlr_lastiling->min_y %g\n", (F64)t->min_y) &&
       get_field(stream, &t->max_y, 4, "ERROR: reading vlr_lastiling->max_y %g\n", (F64)t->max_y);
  if (!ok)
  {
    delete t;
    return nullptr;
  }
  return t;
}

// Decodes the 176-byte original-counts payload from the stream (min before max in the file).
LASvlr_lasoriginal* read_lasoriginal(ByteStreamIn* stream)
{
  LASvlr_lasoriginal* o = new LASvlr_lasoriginal();
  BOOL ok = get_field(stream, &o->number_of_point_records, 8, "ERROR: reading vlr_lasoriginal->number_of_point_records %u\n",
                      (U32)o->number_of_point_records);
  for (int i = 0; ok && i < 15; i++)
    ok = get_field(stream, &o->number_of_points_by_return[i], 8, "ERROR: reading vlr_lasoriginal->number_of_points_by_return[%d] %u\n", i,
                   (U32)o->number_of_points_by_return[i]);
  ok = ok && get_field(stream, &o->min_x, 8, "ERROR: reading vlr_lasoriginal->min_x %g\n", o->min_x) &&
       get_field(stream, &o->max_x, 8, "ERROR: reading vlr_lasoriginal->max_x %g\n", o->max_x) &&
       get_field(stream, &o->min_y, 8, "ERROR: reading vlr_lasoriginal->min_y %g\n", o->min_y) &&
       get_field(stream, &o->max_y, 8, "ERROR: reading vlr_lasoriginal->max_y %g\n", o->max_y) &&
       get_field(stream, &o->min_z, 8, "ERROR: reading vlr_lasoriginal->min_z %g\n", o->min_z) &&
       get_field(stream, &o->max_z, 8, "ERROR: reading vlr_lasoriginal->max_z %g\n", o->max_z);
  if (!ok)
  {
    delete o;
    return nullptr;
  }
  return o;
}

// The parts of a record that the header points into (GeoTIFF keys, WKT,
// classification, extra bytes, wave packets). `evlr` selects the EVLR texts.
void decode_payload_pointers(LASheader& header, const CHAR* user_id, U16 record_id, U8* data, I64 length, BOOL evlr)
{
  const char* records = evlr ? "extended variable length records" : "variable length records";
  if (las_user_id_equals(user_id, LASF_PROJECTION_USER_ID))
  {
    if (data == nullptr)
    {
      if (!evlr) fprintf(stderr, "WARNING: no payload for LASF_Projection VLR with record_id %d.\n", (I32)record_id);
      return;
    }
    switch (record_id)
    {
    case GEO_KEY_DIRECTORY_RECORD_ID:
    {
      const char* keys = evlr ? "evlr_geo_keys" : "vlr_geo_keys";
      if (header.vlr_geo_keys) fprintf(stderr, "WARNING: %s contain more than one GeoKeyDirectoryTag\n", records);
      if (length < 8)
      {
        fprintf(stderr, "WARNING: GeoKeyDirectoryTag of %d bytes is too short. ignoring it.\n", (I32)length);
        return;
      }
      LASvlr_geo_keys* directory = (LASvlr_geo_keys*)data;
      if (directory->key_directory_version != 1)
        fprintf(stderr, "WARNING: wrong %s->key_directory_version: %d != 1\n", keys, (I32)directory->key_directory_version);
      if (directory->key_revision != 1)
        fprintf(stderr, "WARNING: wrong %s->key_revision: %d != 1\n", keys, (I32)directory->key_revision);
      if (directory->minor_revision != 0)
        fprintf(stderr, "WARNING: wrong %s->minor_revision: %d != 0\n", keys, (I32)directory->minor_revision);
      if (8 + 8 * (I64)directory->number_of_keys > length)
      {
        fprintf(stderr, "WARNING: GeoKeyDirectoryTag of %d bytes is too short for %d keys. ignoring it.\n", (I32)length,
                (I32)directory->number_of_keys);
        return;
      }
      header.vlr_geo_keys = directory;
      header.vlr_geo_keys_length = length;
      header.vlr_geo_key_entries = (LASvlr_key_entry*)(data + 8);
      header.vlr_geo_key_entries_length = length - 8;
      return;
    }
    case GEO_DOUBLE_PARAMS_RECORD_ID:
      if (header.vlr_geo_double_params)
        fprintf(stderr, "WARNING: %s contain more than one %s\n", records, evlr ? "GeoF64ParamsTag" : "GeoDoubleParamsTag");
      header.vlr_geo_double_params = (F64*)data;
      header.vlr_geo_double_params_length = length;
      return;
    case GEO_ASCII_PARAMS_RECORD_ID:
      if (header.vlr_geo_ascii_params) fprintf(stderr, "WARNING: %s contain more than one GeoAsciiParamsTag\n", records);
      header.vlr_geo_ascii_params = (CHAR*)data;
      header.vlr_geo_ascii_params_length = length;
      return;
    case OGC_MATH_TRANSFORM_WKT_RECORD_ID:
      if (header.vlr_geo_ogc_wkt_math) fprintf(stderr, "WARNING: %s contain more than one WKT OGC MATH TRANSFORM\n", records);
      header.vlr_geo_ogc_wkt_math = (CHAR*)data;
      header.vlr_geo_ogc_wkt_math_length = length;
      return;
    case OGC_COORDINATE_SYSTEM_WKT_RECORD_ID:
      if (header.vlr_geo_ogc_wkt) fprintf(stderr, "WARNING: %s contain more than one WKT OGC COORDINATE SYSTEM\n", records);
      header.vlr_geo_ogc_wkt = (CHAR*)data;
      header.vlr_geo_ogc_wkt_length = length;
      return;
    default:
      fprintf(stderr, "WARNING: unknown LASF_Projection %s with record_id %d.\n", evlr ? "EVLR" : "VLR", (I32)record_id);
      return;
    }
  }
  if (las_user_id_equals(user_id, LASF_SPEC_USER_ID))
  {
    if (data == nullptr)
    {
      if (!evlr) fprintf(stderr, "WARNING: no payload for LASF_Spec (not specification-conform).\n");
      return;
    }
    if (record_id == LAS_CLASSIFICATION_RECORD_ID)
    {
      if (header.vlr_classification) fprintf(stderr, "WARNING: %s contain more than one ClassificationLookup\n", records);
      header.vlr_classification = (LASvlr_classification*)data;
      header.vlr_classification_length = length;
    }
    else if (record_id == LAS_EXTRA_BYTES_RECORD_ID)
    {
      const I64 n = length / 192;
      if (n == 0)
      {
        fprintf(stderr, "WARNING: extra bytes record of %d bytes holds no attribute descriptor. ignoring it.\n", (I32)length);
        return;
      }
      header.init_attributes((U32)n, (const LASattribute*)data);
      if (!evlr)
      {
        for (I32 i = 0; i < header.number_attributes; i++)
        {
          if (header.attributes[i].data_type > 10)
            fprintf(stderr, "WARNING: data type %d of attribute %d ('%.32s') is deprecated\n", (I32)header.attributes[i].data_type, i,
                    header.attributes[i].name);
        }
      }
    }
    else if (record_id >= LAS_WAVE_PACKET_FIRST_RECORD_ID && record_id <= LAS_WAVE_PACKET_LAST_RECORD_ID)
    {
      const I32 d = record_id - 99;
      if (header.vlr_wave_packet_descr == nullptr) header.vlr_wave_packet_descr = new LASvlr_wave_packet_descr*[256]();
      if (header.vlr_wave_packet_descr[d])
        fprintf(stderr, "WARNING: %s define%s wave packet descr %d more than once\n", records, evlr ? "s" : "s", d);
      if (length < 26)
      {
        // shorter than a descriptor: nothing of it can be used
        fprintf(stderr, "WARNING: variable length record payload for wave packet descr %d is %d instead of 26 bytes\n", d, (I32)length);
        return;
      }
      LASvlr_wave_packet_descr* w = (LASvlr_wave_packet_descr*)data;
      header.vlr_wave_packet_descr[d] = w;
      if (evlr) return;
      if (length != 26)
        fprintf(stderr, "WARNING: variable length record payload for wave packet descr %d is %d instead of 26 bytes\n", d, (I32)length);
      if (w->get_bits_per_sample() != 8 && w->get_bits_per_sample() != 16)
        fprintf(stderr, "WARNING: bits per sample for wave packet descr %d is %d instead of 8 or 16\n", d, (I32)w->get_bits_per_sample());
      if (w->get_number_of_samples() == 0)
        fprintf(stderr, "WARNING: number of samples for wave packet descr %d is zero\n", d);
      else if (w->get_number_of_samples() > 8096)
        fprintf(stderr, "WARNING: number of samples of %u for wave packet descr %d is with unusually large\n", w->get_number_of_samples(), d);
      if (w->get_temporal_spacing() == 0)
        fprintf(stderr, "WARNING: temporal spacing for wave packet descr %d is zero\n", d);
    }
  }
}
} // namespace

// ---------------------------------------------------------------- LASreaderLAS

LASreaderLAS::LASreaderLAS()
  : file(nullptr), file_name(nullptr), stream(nullptr), delete_stream(TRUE), point_reader(nullptr), end_checked(FALSE), count_unknown(FALSE),
    index_record_reader(nullptr), box_unknown(FALSE), counting_overflows(FALSE), growing_box(FALSE), grown_count(0), zero_box_of_uncounted(FALSE),
    keep_footprint(FALSE), footprint{0, 0, 0, 0}, evlrs_after_points(0), evlrs_after_points_start(0),
    from_stdin(FALSE), file_end(0), header_followed(FALSE), next_file_follows(FALSE)
{
  for (int i = 0; i < 3; i++)
  {
    grown_min[i] = grown_max[i] = 0;
    overflow_count[i] = 0;
  }
}

LASreaderLAS::~LASreaderLAS()
{
  if (point_reader || stream || file || file_name) close(TRUE);
}

const char* LASreaderLAS::name_for_messages() const
{
  return file_name ? file_name : "stream";
}

I32 LASreaderLAS::get_format() const
{
  return (header.tarnex && header.tarnex->compressor != 0) ? 2 : 1;
}

BOOL LASreaderLAS::open(const char* name, I32 io_buffer_size, BOOL peek_only, U32 decompress_selective)
{
  if (name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  if (point_reader || stream || file || file_name) close(TRUE);
  file = fopen(name, "rb");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s' for read\n", name);
    return FALSE;
  }
  file_name = copy_string(name);
  if (io_buffer_size > 0 && setvbuf(file, nullptr, _IOFBF, (size_t)io_buffer_size) != 0)
  {
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", io_buffer_size);
  }
  // a file of its own is read through blocks in memory: decoders take its
  // bytes without a call per byte
  ByteStreamIn* in = platform::file_is_seekable(file) ? new ByteStreamInFileBlocks(file) : new ByteStreamInFileLE(file);
  return open(in, peek_only, decompress_selective);
}

BOOL LASreaderLAS::open(FILE* in, BOOL peek_only, U32 decompress_selective)
{
  if (in == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  if (platform::is_stdin(in) && !platform::set_binary_mode(in))
  {
    fprintf(stderr, "ERROR: cannot set stdin to binary (untranslated) mode\n");
    return FALSE;
  }
  if (point_reader || stream || file || file_name) close(TRUE);
  // the file may begin after bytes read before (standard input after a
  // prefix): its positions count from where the stream stands
  const BOOL opened = open(ByteStreamInFileLE::from_here(in), peek_only, decompress_selective);
  from_stdin = opened && platform::is_stdin(in);
  return opened;
}

BOOL LASreaderLAS::open(ByteStreamIn* in, BOOL peek_only, U32 decompress_selective)
{
  if (in == nullptr)
  {
    fprintf(stderr, "ERROR: ByteStreamIn* pointer is zero\n");
    return FALSE;
  }
  if (point_reader)
  {
    point_reader->done();
    delete point_reader;
    point_reader = nullptr;
  }
  if (stream && stream != in && delete_stream) delete stream;
  stream = in;
  report_overflows();
  counting_overflows = FALSE;

  // empty the header, so that the reader can be opened again
  header.clean();
  point.clean();
  npoints = 0;
  p_count = 0;
  end_checked = FALSE;
  count_unknown = FALSE;
  box_unknown = FALSE;
  growing_box = FALSE;
  grown_count = 0;
  zero_box_of_uncounted = FALSE;
  keep_footprint = FALSE;
  evlrs_after_points = 0;
  evlrs_after_points_start = 0;
  from_stdin = FALSE;
  file_end = 0;
  header_followed = FALSE;
  next_file_follows = FALSE;

  if (!read_header_block()) return FALSE;
  if (peek_only)
  {
    header.point_data_format &= 0x7F;
    return TRUE;
  }
  if (!read_vlrs()) return FALSE;

  // user data after the header: the bytes between the last VLR and the points
  I64 vlr_bytes = 0;
  for (U32 i = 0; i < header.number_of_variable_length_records; i++) vlr_bytes += 54 + header.vlrs[i].record_length_after_header;
  const I64 after = (I64)header.offset_to_point_data - header.header_size - vlr_bytes;
  if (after > 0)
  {
    // a damaged offset to the point data must not make us allocate gigabytes
    // for bytes that the file does not hold
    if (stream->is_seekable())
    {
      const I64 here = stream->tell();
      I64 end = -1;
      if (stream->seek_end(0)) end = stream->tell();
      if (!stream->seek(here)) end = -1;
      if (end < 0 || after > end - here)
      {
        fprintf(stderr, "ERROR: reading %u bytes of data into header.user_data_after_header\n", (U32)after);
        return FALSE;
      }
    }
    header.user_data_after_header_size = (U32)after;
    header.user_data_after_header = new U8[(size_t)after];
    if (!get_field(stream, header.user_data_after_header, (U32)after, "ERROR: reading %u bytes of data into header.user_data_after_header\n",
                   (U32)after))
      return FALSE;
  }

  if (header.version_major == 1 && header.version_minor >= 4 && header.number_of_extended_variable_length_records)
  {
    if (!read_evlrs()) return FALSE;
  }

  if (header.tarnex && !header.tarnex->check(header.point_data_record_length))
  {
    fprintf(stderr, "ERROR: %s\n", header.tarnex->get_error());
    fprintf(stderr, "       please upgrade to the latest release of Quorvane and its compression\n");
    fprintf(stderr, "       or contact the Quorvane developers for assistance.\n");
    return FALSE;
  }

  if (header.point_data_format & 0xC0)
  {
    if (header.tarnex == nullptr)
    {
      fprintf(stderr, "ERROR: this file was compressed with an experimental version of tarnex\n");
      fprintf(stderr, "       please contact the Quorvane developers for assistance.\n");
      return FALSE;
    }
    // the descriptor describes the compression; the format is the plain point data format
    header.point_data_format &= 0x3F;
  }

  if (!setup_point(decompress_selective)) return FALSE;

  if (header.tarnex && header.tarnex->number_of_special_evlrs > 0 &&
      header.tarnex->offset_to_special_evlrs >= (I64)header.offset_to_point_data && stream->is_seekable())
  {
    read_internal_index();
  }

  // where the file ends: after its points or its EVLRs
  // (a damaged count may announce more bytes than any file holds: the end
  // then lies beyond every stream instead of overflowing)
  const I64 points_start = stream->tell();
  const I64 record = (I64)header.point_data_record_length;
  const I64 points_end = (record > 0 && npoints > (INT64_MAX - points_start) / record) ? INT64_MAX : points_start + npoints * record;
  if (points_end > file_end) file_end = points_end;
  if (!point_reader->init(stream)) return FALSE;
  point_reader->set_point_count((U64)npoints);
  end_checked = FALSE;
  // Points passed on to a pipe while they were read: their writer could not
  // know their number and announced none. Uncompressed points with nothing
  // after them are read until the stream ends.
  count_unknown = (npoints == 0 && header.extended_number_of_point_records == 0 && !stream->is_seekable() && header.tarnex == nullptr &&
                   header.number_of_extended_variable_length_records == 0 && evlrs_after_points == 0);
  judge_box_of_uncounted_points();
  // the extent of the points is gathered in the integers and quantizer of the
  // file (a variant changes the header's quantizer after this open)
  growing_box = box_unknown;
  grown_quantizer = header;
  return TRUE;
}

BOOL LASreaderLAS::read_header_block()
{
  LASheader& h = header;
  if (!read_header_fields() || !check_header_fields()) return FALSE;
  // The bounding box is checked here, after the scale factors, when the legacy
  // count announces points. A LAS 1.4 file may announce them in its extended
  // count only, which follows later in the header: it is checked after that.
  const BOOL invalid_box = box_invalid(h);
  if (invalid_box && h.number_of_point_records) warn_invalid_box();
  U16 standard_size = 227;
  if (!read_later_version_fields(standard_size)) return FALSE;
  if (invalid_box && h.number_of_point_records == 0 && h.extended_number_of_point_records) warn_invalid_box();
  judge_box(invalid_box);

  if (h.header_size > standard_size)
  {
    h.user_data_in_header_size = h.header_size - standard_size;
    h.user_data_in_header = new U8[h.user_data_in_header_size];
    if (!get_field(stream, h.user_data_in_header, h.user_data_in_header_size, "ERROR: reading %d bytes of data into header.user_data_in_header\n",
                   (I32)h.user_data_in_header_size))
      return FALSE;
  }

  npoints = h.get_number_of_point_records();
  p_count = 0;
  return TRUE;
}

// The fields of the header block that every version has, from the file
// signature to min_z, each read in its own guarded step.
BOOL LASreaderLAS::read_header_fields()
{
  LASheader& h = header;
  if (!get_field(stream, h.file_signature, 4, "ERROR: reading header.file_signature\n") ||
      !get_field(stream, &h.file_source_ID, 2, "ERROR: reading header.file_source_ID\n") ||
      !get_field(stream, &h.global_encoding, 2, "ERROR: reading header.global_encoding\n") ||
      !get_field(stream, &h.project_ID_GUID_data_1, 4, "ERROR: reading header.project_ID_GUID_data_1\n") ||
      !get_field(stream, &h.project_ID_GUID_data_2, 2, "ERROR: reading header.project_ID_GUID_data_2\n") ||
      !get_field(stream, &h.project_ID_GUID_data_3, 2, "ERROR: reading header.project_ID_GUID_data_3\n") ||
      !get_field(stream, h.project_ID_GUID_data_4, 8, "ERROR: reading header.project_ID_GUID_data_4\n") ||
      !get_field(stream, &h.version_major, 1, "ERROR: reading header.version_major\n") ||
      !get_field(stream, &h.version_minor, 1, "ERROR: reading header.version_minor\n") ||
      !get_field(stream, h.system_identifier, 32, "ERROR: reading header.system_identifier\n") ||
      !get_field(stream, h.generating_software, 32, "ERROR: reading header.generating_software\n") ||
      !get_field(stream, &h.file_creation_day, 2, "ERROR: reading header.file_creation_day\n") ||
      !get_field(stream, &h.file_creation_year, 2, "ERROR: reading header.file_creation_year\n") ||
      !get_field(stream, &h.header_size, 2, "ERROR: reading header.header_size\n") ||
      !get_field(stream, &h.offset_to_point_data, 4, "ERROR: reading header.offset_to_point_data\n") ||
      !get_field(stream, &h.number_of_variable_length_records, 4, "ERROR: reading header.number_of_variable_length_records\n") ||
      !get_field(stream, &h.point_data_format, 1, "ERROR: reading header.point_data_format\n") ||
      !get_field(stream, &h.point_data_record_length, 2, "ERROR: reading header.point_data_record_length\n") ||
      !get_field(stream, &h.number_of_point_records, 4, "ERROR: reading header.number_of_point_records\n"))
    return FALSE;
  for (int i = 0; i < 5; i++)
    if (!get_field(stream, &h.number_of_points_by_return[i], 4, "ERROR: reading header.number_of_points_by_return %d\n", i)) return FALSE;
  return get_field(stream, &h.x_scale_factor, 8, "ERROR: reading header.x_scale_factor\n") &&
         get_field(stream, &h.y_scale_factor, 8, "ERROR: reading header.y_scale_factor\n") &&
         get_field(stream, &h.z_scale_factor, 8, "ERROR: reading header.z_scale_factor\n") &&
         get_field(stream, &h.x_offset, 8, "ERROR: reading header.x_offset\n") &&
         get_field(stream, &h.y_offset, 8, "ERROR: reading header.y_offset\n") &&
         get_field(stream, &h.z_offset, 8, "ERROR: reading header.z_offset\n") &&
         get_field(stream, &h.max_x, 8, "ERROR: reading header.max_x\n") &&
         get_field(stream, &h.min_x, 8, "ERROR: reading header.min_x\n") &&
         get_field(stream, &h.max_y, 8, "ERROR: reading header.max_y\n") &&
         get_field(stream, &h.min_y, 8, "ERROR: reading header.min_y\n") &&
         get_field(stream, &h.max_z, 8, "ERROR: reading header.max_z\n") &&
         get_field(stream, &h.min_z, 8, "ERROR: reading header.min_z\n");
}

// The signature, version, sizes and scale factors of the fields just read.
BOOL LASreaderLAS::check_header_fields()
{
  const LASheader& h = header;
  if (strncmp(h.file_signature, "LASF", 4) != 0)
  {
    fprintf(stderr, "ERROR: wrong file signature '%.4s'\n", h.file_signature);
    return FALSE;
  }
  if (h.version_major != 1 || h.version_minor > 4)
  {
    fprintf(stderr, "WARNING: unknown version %d.%d (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n", (I32)h.version_major, (I32)h.version_minor);
  }
  if (h.header_size < 227)
  {
    fprintf(stderr, "ERROR: header size is %d but should be at least 227\n", (I32)h.header_size);
    return FALSE;
  }
  if (h.offset_to_point_data < h.header_size)
  {
    fprintf(stderr, "ERROR: offset to point data %d is smaller than header size %d\n", (I32)h.offset_to_point_data, (I32)h.header_size);
    return FALSE;
  }
  // a scale factor of zero or one that is not finite turns every integer
  // coordinate into the same or into no number: no tool can use such points
  const F64 scales[3] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor};
  for (int i = 0; i < 3; i++)
  {
    if (scales[i] == 0 || !std::isfinite(scales[i]))
    {
      fprintf(stderr, "ERROR: %c scale factor is %g\n", "xyz"[i], scales[i]);
      return FALSE;
    }
  }
  return TRUE;
}

// The fields of LAS 1.3 and 1.4; standard_size becomes the size of the
// header block of the file's version.
BOOL LASreaderLAS::read_later_version_fields(U16& standard_size)
{
  LASheader& h = header;
  if (h.version_major != 1 || h.version_minor < 3) return TRUE;
  if (h.header_size < 235)
  {
    fprintf(stderr, "WARNING: for LAS 1.%d header_size should at least be 235 but it is only %d\n", (I32)h.version_minor, (I32)h.header_size);
  }
  else
  {
    standard_size = 235;
    if (!get_field(stream, &h.start_of_waveform_data_packet_record, 8, "ERROR: reading header.start_of_waveform_data_packet_record\n"))
      return FALSE;
  }
  if (h.version_minor < 4) return TRUE;
  if (h.header_size < 375)
  {
    fprintf(stderr, "ERROR: for LAS 1.%d header_size should at least be 375 but it is only %d\n", (I32)h.version_minor, (I32)h.header_size);
    return FALSE;
  }
  standard_size = 375;
  if (!get_field(stream, &h.start_of_first_extended_variable_length_record, 8,
                 "ERROR: reading header.start_of_first_extended_variable_length_record\n") ||
      !get_field(stream, &h.number_of_extended_variable_length_records, 4, "ERROR: reading header.number_of_extended_variable_length_records\n") ||
      !get_field(stream, &h.extended_number_of_point_records, 8, "ERROR: reading header.extended_number_of_point_records\n"))
    return FALSE;
  for (int i = 0; i < 15; i++)
    if (!get_field(stream, &h.extended_number_of_points_by_return[i], 8, "ERROR: reading header.extended_number_of_points_by_return[%d]\n", i))
      return FALSE;
  return TRUE;
}

void LASreaderLAS::warn_invalid_box()
{
  const LASheader& h = header;
  report_once(file_name, "WARNING: invalid bounding box [ %g %g %g / %g %g %g ]\n", h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z);
}

// A box that no point can have (inverted or not finite on some axis, never
// filled in, or beyond the reach of the points' integers: a writer that
// stored it in other units, or a stale one) says nothing about the points,
// which are sound: they are read as they are, and the box counts as unknown
// until a reading of every point has found their extent
// (has_exact_bounding_box). A file without points has no extent: an inverted
// or not finite box (what a writer that starts its bounds at the largest
// doubles leaves for no point) counts as unknown too, and reading the file
// gives it the zero box of a file without points. A tile without points
// whose x and y bounds are sound (a tiler that set them to the tile and grows
// only z from the points) keeps them as its footprint: reading it gives z
// alone 0 and 0. Any other box of a file without points is kept as it is.
void LASreaderLAS::judge_box(BOOL invalid_box)
{
  const LASheader& h = header;
  if (invalid_box)
  {
    box_unknown = TRUE;
    if (h.number_of_point_records == 0 && h.extended_number_of_point_records == 0 && axis_sound(h.min_x, h.max_x) &&
        axis_sound(h.min_y, h.max_y))
    {
      keep_footprint = TRUE;
      footprint[0] = h.min_x; footprint[1] = h.min_y;
      footprint[2] = h.max_x; footprint[3] = h.max_y;
    }
  }
  else if (h.number_of_point_records == 0 && h.extended_number_of_point_records == 0)
  {
    return;
  }
  else if (box_all_zero(h))
  {
    report_once(file_name, "WARNING: bounding box [ 0 0 0 / 0 0 0 ] of %" PRId64 " points is all zeros: the extent of the points is used\n",
                h.get_number_of_point_records());
    box_unknown = TRUE;
  }
  else if (!box_fits_quantization(h))
  {
    report_once(file_name, "WARNING: bounding box [ %g %g %g / %g %g %g ] cannot be expressed with scale factors %g %g %g and offsets %g %g %g\n",
                h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z, h.x_scale_factor, h.y_scale_factor, h.z_scale_factor, h.x_offset,
                h.y_offset, h.z_offset);
    box_unknown = TRUE;
  }
}

// A header that announces no points on a stream read to its end (see
// count_unknown) and whose box is six zeros heads either a file without
// points, whose box that is, or points that its writer could not count and
// whose box it never filled in. The bytes after the header tell them apart
// before any tool plans with the box: another LAS file there (see
// next_file_follows_header, which the first read looks at once more, as for
// any header without a count) or less than a point's bytes is a file without
// points, and keeps the box; a point there makes the box unknown, as six
// zeros over counted points are, and the extent of the points replaces it
// once they are read. The bytes looked at stay in the stream.
void LASreaderLAS::judge_box_of_uncounted_points()
{
  if (!count_unknown || box_unknown || !box_all_zero(header)) return;
  if (next_file_follows_header()) return;
  const U32 record = header.point_data_record_length;
  const U32 first = (record < ByteStreamIn::LOOK_AHEAD_MAX) ? record : ByteStreamIn::LOOK_AHEAD_MAX;
  if (first == 0 || stream->look_ahead(first) < (I64)first) return;
  box_unknown = TRUE;
  zero_box_of_uncounted = TRUE;
}

BOOL LASreaderLAS::read_vlrs()
{
  LASheader& h = header;
  if (h.number_of_variable_length_records == 0) return TRUE;
  // never more records than the space before the point data can hold, and
  // the array grows with the records actually read, so that a damaged count
  // or offset allocates nothing the file does not hold
  const I64 space = (I64)h.offset_to_point_data - h.header_size;
  const I64 fit = space / LAS_VLR_HEADER_SIZE;
  const U32 most = (U32)(((I64)h.number_of_variable_length_records < fit) ? h.number_of_variable_length_records : fit);
  U32 slots = 0;

  I64 vlrs_size = 0;
  U32 i = 0;
  // on an error the header keeps the records read completely, and its count says so
  auto fail = [&h, &i, &slots]() {
    if (i < slots)
    {
      if (h.vlrs[i].data) LASheader::free_payload(h.vlrs[i].data);
      h.vlrs[i] = LASvlr();
    }
    h.number_of_variable_length_records = i;
    if (i == 0)
    {
      free(h.vlrs);
      h.vlrs = nullptr;
    }
    return FALSE;
  };
  while (i < h.number_of_variable_length_records)
  {
    I64 left = (I64)h.offset_to_point_data - h.header_size - vlrs_size;
    if (left < LAS_VLR_HEADER_SIZE)
    {
      fprintf(stderr, "WARNING: only %d bytes until point block after reading %u of %u vlrs. skipping remaining vlrs ...\n", (I32)left, i,
              h.number_of_variable_length_records);
      h.number_of_variable_length_records = i;
      break;
    }
    if (i == slots)
    {
      const U32 more = (slots < most / 2) ? ((slots < 8) ? 8 : 2 * slots) : most;
      const U32 grown_slots = (more < most) ? more : most;
      LASvlr* grown = (LASvlr*)realloc(h.vlrs, sizeof(LASvlr) * grown_slots);
      if (grown == nullptr)
      {
        fprintf(stderr, "ERROR: cannot allocate %u vlrs\n", grown_slots);
        return fail();
      }
      memset((void*)(grown + slots), 0, sizeof(LASvlr) * (grown_slots - slots));
      h.vlrs = grown;
      slots = grown_slots;
    }
    LASvlr& v = h.vlrs[i];
    if (!get_field(stream, &v.reserved, 2, "ERROR: reading header.vlrs[%d].reserved\n", (I32)i) ||
        !get_field(stream, v.user_id, 16, "ERROR: reading header.vlrs[%d].user_id\n", (I32)i) ||
        !get_field(stream, &v.record_id, 2, "ERROR: reading header.vlrs[%d].record_id\n", (I32)i) ||
        !get_field(stream, &v.record_length_after_header, 2, "ERROR: reading header.vlrs[%d].record_length_after_header\n", (I32)i) ||
        !get_field(stream, v.description, 32, "ERROR: reading header.vlrs[%d].description\n", (I32)i))
      return fail();
    vlrs_size += LAS_VLR_HEADER_SIZE;

    left = (I64)h.offset_to_point_data - h.header_size - vlrs_size;
    if ((I64)v.record_length_after_header > left)
    {
      fprintf(stderr, "WARNING: only %d bytes until point block when trying to read %d bytes into header.vlrs[%d].data\n", (I32)left,
              (I32)v.record_length_after_header, (I32)i);
      v.record_length_after_header = (U16)left;
    }

    const U16 length = v.record_length_after_header;
    const BOOL is_tarnex = las_user_id_equals(v.user_id, TARNEX_VLR_USER_ID);
    const BOOL is_own = las_user_id_equals(v.user_id, QUORVANE_USER_ID);
    const BOOL is_tile = las_user_id_equals(v.user_id, QUORVANE_TILE_USER_ID);
    if (length)
    {
      if (is_tarnex)
      {
        Tarnex* t = read_tarnex(stream, length, "VLR", v.user_id, v.record_id);
        if (t == nullptr) return fail();
        delete h.tarnex;
        h.tarnex = t;
      }
      else if ((is_own && v.record_id == LASTILING_RECORD_ID) || is_tile)
      {
        if (length != LASTILING_PAYLOAD_SIZE)
        {
          fprintf(stderr, "ERROR: record_length_after_header of VLR %.16s (%d) is %d instead of 28\n", v.user_id, (I32)v.record_id, (I32)length);
          return fail();
        }
        LASvlr_lastiling* t = read_lastiling(stream);
        if (t == nullptr) return fail();
        delete h.vlr_lastiling;
        h.vlr_lastiling = t;
      }
      else if (is_own && v.record_id == LASORIGINAL_RECORD_ID)
      {
        if (length != LASORIGINAL_PAYLOAD_SIZE)
        {
          fprintf(stderr, "ERROR: record_length_after_header of VLR %.16s (%d) is %d instead of 176\n", v.user_id, (I32)v.record_id, (I32)length);
          return fail();
        }
        LASvlr_lasoriginal* o = read_lasoriginal(stream);
        if (o == nullptr) return fail();
        delete h.vlr_lasoriginal;
        h.vlr_lasoriginal = o;
      }
      else
      {
        v.data = LASheader::alloc_payload(length);
        if (!get_field(stream, v.data, length, "ERROR: reading %d bytes of data into header.vlrs[%d].data\n", (I32)length, (I32)i)) return fail();
      }
    }
    vlrs_size += length;

    if (is_tarnex || is_tile || (is_own && v.record_id < 2000))
    {
      // the storage records live on in the decoded fields; the writer makes its own
      h.offset_to_point_data -= LAS_VLR_HEADER_SIZE + length;
      vlrs_size -= LAS_VLR_HEADER_SIZE + length;
      h.number_of_variable_length_records--;
      if (v.data) LASheader::free_payload(v.data);
      v = LASvlr();
      continue;
    }
    decode_payload_pointers(h, v.user_id, v.record_id, v.data, length, FALSE);
    i++;
  }
  if (h.number_of_variable_length_records == 0)
  {
    free(h.vlrs);
    h.vlrs = nullptr;
  }
  return TRUE;
}

BOOL LASreaderLAS::read_evlrs()
{
  LASheader& h = header;
  if (!stream->is_seekable())
  {
    fprintf(stderr, "WARNING: LAS %d.%d file has %d EVLRs but stream is not seekable ...\n", (I32)h.version_major, (I32)h.version_minor,
            (I32)h.number_of_extended_variable_length_records);
    // the header holds none of them, so it must not announce them; they
    // are read past after the points
    evlrs_after_points = h.number_of_extended_variable_length_records;
    evlrs_after_points_start = (I64)h.start_of_first_extended_variable_length_record;
    h.number_of_extended_variable_length_records = 0;
    h.start_of_first_extended_variable_length_record = 0;
    return TRUE;
  }
  const I64 here = stream->tell();
  const U32 count = h.number_of_extended_variable_length_records;
  const I64 start = (I64)h.start_of_first_extended_variable_length_record;

  // walk the record headers first: every record must lie inside the file
  I64 length = -1;
  if (stream->seek_end(0)) length = stream->tell();
  BOOL fits = (length >= 0 && start >= 0 && start <= length && (U64)count <= (U64)((length - start) / LAS_EVLR_HEADER_SIZE));
  I64 position = start;
  for (U32 i = 0; fits && i < count; i++)
  {
    I64 record_length = 0;
    fits = FALSE;
    if (position + LAS_EVLR_HEADER_SIZE > length || !stream->seek(position + 20)) break;
    try
    {
      stream->get_64bits_le((U8*)&record_length);
    }
    catch (int)
    {
      break;
    }
    if (record_length < 0 || record_length > (I64)U32_MAX || record_length > length - position - LAS_EVLR_HEADER_SIZE) break;
    position += LAS_EVLR_HEADER_SIZE + record_length;
    fits = TRUE;
  }
  if (!fits)
  {
    fprintf(stderr, "WARNING: the %u EVLRs at %" PRIu64 " do not fit into the %" PRId64 " bytes of the file. ignoring them ...\n", count,
            h.start_of_first_extended_variable_length_record, length);
    h.number_of_extended_variable_length_records = 0;
    h.start_of_first_extended_variable_length_record = 0;
    return stream->seek(here);
  }
  file_end = position;

  if (!stream->seek(start)) return FALSE;
  h.evlrs = (LASevlr*)calloc(count, sizeof(LASevlr));
  U32 i = 0;
  while (i < h.number_of_extended_variable_length_records)
  {
    LASevlr& e = h.evlrs[i];
    if (!get_field(stream, &e.reserved, 2, "ERROR: reading header.evlrs[%d].reserved\n", (I32)i) ||
        !get_field(stream, e.user_id, 16, "ERROR: reading header.evlrs[%d].user_id\n", (I32)i) ||
        !get_field(stream, &e.record_id, 2, "ERROR: reading header.evlrs[%d].record_id\n", (I32)i) ||
        !get_field(stream, &e.record_length_after_header, 8, "ERROR: reading header.evlrs[%d].record_length_after_header\n", (I32)i) ||
        !get_field(stream, e.description, 32, "ERROR: reading header.evlrs[%d].description\n", (I32)i))
      return FALSE;
    const I64 len = e.record_length_after_header;
    const BOOL is_tarnex = las_user_id_equals(e.user_id, TARNEX_VLR_USER_ID);
    const BOOL is_own = las_user_id_equals(e.user_id, QUORVANE_USER_ID);
    if (len)
    {
      if (is_tarnex)
      {
        Tarnex* t = read_tarnex(stream, len, "EVLR", e.user_id, e.record_id);
        if (t == nullptr) return FALSE;
        delete h.tarnex;
        h.tarnex = t;
      }
      else if (is_own && e.record_id == LASTILING_RECORD_ID)
      {
        if (len != LASTILING_PAYLOAD_SIZE)
        {
          fprintf(stderr, "ERROR: record_length_after_header of EVLR %.16s (%d) is %" PRId64 " instead of 28\n", e.user_id, (I32)e.record_id, len);
          return FALSE;
        }
        LASvlr_lastiling* t = read_lastiling(stream);
        if (t == nullptr) return FALSE;
        delete h.vlr_lastiling;
        h.vlr_lastiling = t;
      }
      else if (is_own)
      {
        // dropped below; its payload is of no use here
        if (!stream->skip_bytes((U32)len)) return FALSE;
      }
      else
      {
        e.data = LASheader::alloc_payload(len);
        if (e.data == nullptr)
        {
          fprintf(stderr, "ERROR: cannot allocate %" PRId64 " bytes for header.evlrs[%d].data\n", len, (I32)i);
          return FALSE;
        }
        if (!get_field(stream, e.data, (U32)len, "ERROR: reading %d bytes of data into header.evlrs[%d].data\n", (I32)len, (I32)i)) return FALSE;
      }
    }
    if (is_tarnex || is_own)
    {
      h.number_of_extended_variable_length_records--;
      if (e.data) LASheader::free_payload(e.data);
      e = LASevlr();
      continue;
    }
    decode_payload_pointers(h, e.user_id, e.record_id, e.data, len, TRUE);
    i++;
  }
  if (h.number_of_extended_variable_length_records == 0)
  {
    free(h.evlrs);
    h.evlrs = nullptr;
  }
  return stream->seek(here);
}

BOOL LASreaderLAS::read_internal_index()
{
  const I64 here = stream->tell();
  I64 position = header.tarnex->offset_to_special_evlrs;
  const I64 count = header.tarnex->number_of_special_evlrs;
  try
  {
    for (I64 i = 0; i < count; i++)
    {
      // a record header that would reach past the largest position is in no file
      if (position > I64_MAX - LAS_EVLR_HEADER_SIZE || !stream->seek(position + 2)) throw -1;
      CHAR user_id[16];
      U16 record_id;
      stream->get_bytes((U8*)user_id, 16);
      stream->get_16bits_le((U8*)&record_id);
      if (las_user_id_equals(user_id, QUORVANE_USER_ID) && record_id == LASINDEX_EVLR_RECORD_ID)
      {
        if (!stream->seek(position + LAS_EVLR_HEADER_SIZE)) throw -1;
        if (index_record_reader) index_record_reader->read_index(stream, this);
        break;
      }
      I64 record_length;
      stream->get_64bits_le((U8*)&record_length);
      // a damaged length cannot lead anywhere inside the file
      if (record_length < 0 || record_length > I64_MAX - LAS_EVLR_HEADER_SIZE - position) throw -1;
      position += LAS_EVLR_HEADER_SIZE + record_length;
    }
  }
  catch (int)
  {
    fprintf(stderr, "ERROR: trying to read %u internal EVLRs. ignoring ...\n", (U32)count);
  }
  return stream->seek(here);
}

BOOL LASreaderLAS::setup_point(U32 decompress_selective)
{
  point_reader = new ChunkedPointReader(decompress_selective);
  if (header.tarnex)
  {
    const Tarnex* t = header.tarnex;
    if (!point.init(&header, t->num_items, t->items, &header)) return FALSE;
    if (!point_reader->setup(t->num_items, t->items, t))
    {
      fprintf(stderr, "ERROR: point type %d of size %d not supported (with Tarnex)\n", (I32)header.point_data_format,
              (I32)header.point_data_record_length);
      return FALSE;
    }
  }
  else
  {
    const U8 format = header.point_data_format;
    const U16 base = las_point_base_size(format);
    if (base && header.point_data_record_length < base)
    {
      // records closer together than the format's fields would be misread from the second point on
      fprintf(stderr, "ERROR: point size %d too small for point type %d\n", (I32)header.point_data_record_length, (I32)format);
      return FALSE;
    }
    Tarnex builder;
    U16 num_items = 0;
    LASitem* items = nullptr;
    if (!builder.setup(&num_items, &items, format, header.point_data_record_length, 0))
    {
      fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)format, (I32)header.point_data_record_length);
      return FALSE;
    }
    BOOL ok = point.init(&header, num_items, items, &header) && point_reader->setup(num_items, items, nullptr);
    delete[] items;
    if (!ok)
    {
      fprintf(stderr, "ERROR: point type %d of size %d not supported\n", (I32)format, (I32)header.point_data_record_length);
      return FALSE;
    }
  }
  if (header.number_attributes) drop_unfitting_attributes();
  return TRUE;
}

void LASreaderLAS::drop_unfitting_attributes()
{
  // the attributes must lie inside the point's extra bytes; an attribute of
  // an unknown data type leaves the starts of all later ones unknown
  I32 keep = 0;
  I32 end = 0;
  for (; keep < header.number_attributes; keep++)
  {
    const LASattribute& a = header.attributes[keep];
    const I32 size = a.get_size();
    if (a.data_type > 30 || size <= 0 || end + size > point.extra_bytes_number) break;
    end += size;
  }
  if (keep == header.number_attributes) return;
  const LASattribute& bad = header.attributes[keep];
  fprintf(stderr, "WARNING: attribute %d ('%.32s') of data type %d does not fit into the %d extra bytes. ignoring it and later attributes.\n", keep,
          bad.name, (I32)bad.data_type, point.extra_bytes_number);
  if (keep == 0) header.clean_attributes();
  else header.init_attributes((U32)keep, header.attributes);
}

BOOL LASreaderLAS::seek(const I64 p_index)
{
  if (point_reader == nullptr || p_index < 0 || p_index >= npoints) return FALSE;
  if (point_reader->seek((U64)p_count, (U64)p_index))
  {
    // points passed over are missing from the extent gathered while reading
    if (p_index != p_count) growing_box = FALSE;
    p_count = p_index;
    end_checked = FALSE;
    return TRUE;
  }
  return FALSE;
}

BOOL LASreaderLAS::read_point_default()
{
  if (read_next_point())
  {
    if (growing_box) grow_box();
    return TRUE;
  }
  if (growing_box) finish_box();
  if (counting_overflows) report_overflows();
  return FALSE;
}

void LASreaderLAS::count_overflows_of(int axis, const char* format, ...)
{
  char change[256];
  va_list args;
  va_start(args, format);
  vsnprintf(change, sizeof(change), format, args);
  va_end(args);
  overflow_change[axis] = change;
  overflow_count[axis] = 0;
  counting_overflows = TRUE;
}

// The points counted so far whose new integers wrapped, once per file and
// text (every pass of a tool over the same points counts the same).
void LASreaderLAS::report_overflows()
{
  for (int axis = 0; axis < 3; axis++)
  {
    if (overflow_count[axis] == 0) continue;
    report_once(file_name, "WARNING: %s causes LAS integer overflow for %c of %" PRId64 " point%s\n", overflow_change[axis].c_str(), "xyz"[axis],
                overflow_count[axis], (overflow_count[axis] == 1) ? "" : "s");
    overflow_count[axis] = 0;
  }
}

void LASreaderLAS::grow_box()
{
  const I32 c[3] = {point.X, point.Y, point.Z};
  for (int i = 0; i < 3; i++)
  {
    if (grown_count == 0 || c[i] < grown_min[i]) grown_min[i] = c[i];
    if (grown_count == 0 || c[i] > grown_max[i]) grown_max[i] = c[i];
  }
  grown_count++;
}

// Every point of the file has been read in order: their extent replaces the
// box that none of them could have (the file's own box while an area query
// holds the header's). Without any point that is the zero box of a file
// without points, or the footprint of a tile that kept it.
void LASreaderLAS::finish_box()
{
  growing_box = FALSE;
  box_unknown = FALSE;
  // the number of the points under a zero box is known now (see
  // judge_box_of_uncounted_points)
  if (zero_box_of_uncounted && grown_count > 0)
    report_once(file_name, "WARNING: bounding box [ 0 0 0 / 0 0 0 ] of %" PRId64 " points is all zeros: the extent of the points is used\n",
                grown_count);
  zero_box_of_uncounted = FALSE;
  if (grown_count == 0)
  {
    for (int i = 0; i < 3; i++) grown_min[i] = grown_max[i] = 0;
    grown_quantizer = LASquantizer();   // no offsets: every bound 0
  }
  const LASquantizer& q = grown_quantizer;
  const BOOL footprint_kept = keep_footprint && grown_count == 0;
  const F64 min_x = footprint_kept ? footprint[0] : q.get_x(grown_min[0]), min_y = footprint_kept ? footprint[1] : q.get_y(grown_min[1]);
  const F64 max_x = footprint_kept ? footprint[2] : q.get_x(grown_max[0]), max_y = footprint_kept ? footprint[3] : q.get_y(grown_max[1]);
  if (area_kind)
  {
    saved_min_x = min_x; saved_min_y = min_y;
    saved_max_x = max_x; saved_max_y = max_y;
  }
  else
  {
    header.min_x = min_x; header.min_y = min_y;
    header.max_x = max_x; header.max_y = max_y;
  }
  header.min_z = q.get_z(grown_min[2]);
  header.max_z = q.get_z(grown_max[2]);
}

BOOL LASreaderLAS::read_next_point()
{
  if (point_reader == nullptr) return FALSE;
  if (count_unknown && !header_followed)
  {
    header_followed = TRUE;
    // a file without points, as the same bytes in a regular file are, that
    // its own waveform data packets follow, or the next LAS file
    if (waveform_record_follows_header())
    {
      count_unknown = FALSE;
    }
    else if (next_file_follows_header())
    {
      count_unknown = FALSE;
      next_file_follows = TRUE;
    }
  }
  I64 resumed_at = -1;
  while (p_count < npoints || count_unknown)
  {
    if (point_reader->read(point.point))
    {
      p_count++;
      return TRUE;
    }
    if (count_unknown && (point_reader->get_error() == nullptr || strcmp(point_reader->get_error(), "end-of-file") == 0))
    {
      // the end of the stream ends the points: now their number is known
      count_unknown = FALSE;
      npoints = p_count;
      end_checked = TRUE;
      return FALSE;
    }
    if (point_reader->get_warning()) fprintf(stderr, "WARNING: '%s' for '%s'\n", point_reader->get_warning(), name_for_messages());
    if (point_reader->get_error())
      report_read_error(file_name, "ERROR: '%s' after %" PRId64 " of %" PRId64 " points for '%s'\n", point_reader->get_error(), p_count, npoints,
                        name_for_messages());
    else
      fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points for '%s'\n", p_count, npoints, name_for_messages());
    // a damaged chunk loses only its own points: reading goes on with the
    // next chunk, whose first point the point reader names (the index of the
    // failed read itself when the damage showed only where the chunk ended)
    U64 next;
    if (!point_reader->get_resume_index(&next) || next < (U64)p_count || next >= (U64)npoints) return FALSE;
    if ((I64)next == resumed_at) return FALSE;   // no progress
    p_count = resumed_at = (I64)next;
  }
  if (!end_checked)
  {
    if (!point_reader->check_end())
    {
      report_read_error(file_name, "ERROR: '%s' when reaching end of encoding\n", point_reader->get_error());
      p_count--;
    }
    if (point_reader->get_warning()) fprintf(stderr, "WARNING: '%s'\n", point_reader->get_warning());
    end_checked = TRUE;
    read_past_evlrs();
  }
  return FALSE;
}

// A header that announces no points on a stream that cannot seek, and the
// record of internal waveform data packets where its points would start (or
// a few bytes after that, within the stream's look-ahead): the header of
// that record there, sound apart from its user ID, means a file without
// points whose waveform data packets follow, as the same bytes are read in a
// regular file. Anything else (a start that points at other bytes, beyond
// the end of the stream or too far on) leaves the bytes in the stream for
// the points and the next look.
BOOL LASreaderLAS::waveform_record_follows_header()
{
  const I64 here = stream->tell();
  const U64 start = waveform_record_start(here);
  if (start == 0 || start - (U64)here > (U64)(ByteStreamIn::LOOK_AHEAD_MAX - LAS_EVLR_HEADER_SIZE)) return FALSE;
  const U32 n = (U32)(start - (U64)here) + LAS_EVLR_HEADER_SIZE;
  if (stream->look_ahead(n) < (I64)n) return FALSE;
  return waveform_record_end_of(stream->window_bytes() + n - LAS_EVLR_HEADER_SIZE, start) >= 0;
}

// A header that announces no points on a stream that cannot seek heads
// either points whose writer could not know their number, or a file without
// points that the next LAS file follows (a stream of one file per input,
// where an input whose points were never read ends as a file of no points).
// The bytes after the header tell them apart: the start of a LAS header
// (signature, version 1.x, sizes that a LAS header can have) means the next
// file; anything else, or the end of the stream, is the start of the points,
// and stays in the stream to be read as such. No more bytes are waited for
// than the first point needs anyway, except after the 4 bytes "LASF".
BOOL LASreaderLAS::next_file_follows_header()
{
  static const U32 looks[3] = {4, 26, 100};
  for (const U32 n : looks)
  {
    if (stream->look_ahead(n) < (I64)n) return FALSE;
    const U8* bytes = stream->window_bytes();
    if (n == 4 && memcmp(bytes, "LASF", 4) != 0) return FALSE;
    if (n == 26 && (bytes[24] != 1 || bytes[25] > 4)) return FALSE;
    if (n == 100)
    {
      U16 header_size;
      U32 offset_to_point_data;
      memcpy(&header_size, bytes + 94, 2);
      memcpy(&offset_to_point_data, bytes + 96, 4);
      return header_size >= las_standard_header_size(bytes[25] >= 4 ? 4 : 0) && offset_to_point_data >= header_size;
    }
  }
  return FALSE;
}

// A stream that cannot seek (a pipe) holds the EVLRs after the points: they
// are read and dropped, up to the end of the last one, so that the writer of
// the stream sees it taken to its end (a program that passes points on stops
// at a closed pipe). Where the records would begin before the current
// position, or the stream ends early, nothing more is read.
void LASreaderLAS::read_past_evlrs()
{
  U32 count = evlrs_after_points;
  evlrs_after_points = 0;
  if (count == 0 || stream == nullptr || stream->is_seekable()) return;
  // how far ahead the records begin, in 64 bits without a sign so that no
  // start overflows: more than the largest position ahead (as a start before
  // the current position also comes out) reads nothing more
  const U64 ahead = (U64)evlrs_after_points_start - (U64)stream->tell();
  if (ahead > (U64)I64_MAX) return;
  I64 left = (I64)ahead;
  U8 bytes[4096];
  try
  {
    for (;;)
    {
      while (left > 0)
      {
        const U32 n = (left > (I64)sizeof(bytes)) ? (U32)sizeof(bytes) : (U32)left;
        stream->get_bytes(bytes, n);
        left -= n;
      }
      if (count == 0) break;
      count--;
      // the record header; its payload length is the 64-bit value at byte 20
      stream->get_bytes(bytes, LAS_EVLR_HEADER_SIZE);
      I64 length;
      memcpy(&length, bytes + 20, 8);
      if (length < 0) break;
      left = length;
    }
  }
  catch (int)
  {
  }
}

// Standard input read to the end of its LAS file may hold more: the next
// LAS file of a stream that passes on one per input. Only this file is read;
// bytes known to follow it are warned about, found without reading on (a
// pipe holds them already, or the file on standard input is longer). A
// writer that keeps its pipe open and has written nothing more yet is not
// waited for. Compressed files, whose end is not the end of their points
// here, are left alone.
void LASreaderLAS::warn_bytes_after_file()
{
  from_stdin = FALSE;   // once
  if (stream == nullptr || header.tarnex || count_unknown) return;
  I64 following = 0;
  if (next_file_follows)
  {
    following = 1;
  }
  else if (stream->is_seekable())
  {
    const I64 here = stream->tell();
    if (!stream->seek_end(0)) return;
    const I64 length = stream->tell();
    const I64 waveform_end = waveform_record_end(file_end, length);
    if (!stream->seek(here)) return;
    following = length - (waveform_end > file_end ? waveform_end : file_end);
  }
  else
  {
    // the stream stands where the file ends (its EVLRs were read past); the
    // bytes that it looked ahead at are held by the stream, not the pipe
    const I64 here = stream->tell();
    if (here < file_end) return;
    following = platform::bytes_known_to_follow(stdin) + stream->window_left();
    const U64 start = waveform_record_start(here);
    if (start)
    {
      // the waveform data packets still to come are the file's own bytes:
      // their record's header tells their number once it is in the stream,
      // and until then what follows may be theirs
      if ((U64)following < start - (U64)here + LAS_EVLR_HEADER_SIZE)
      {
        following = 0;
      }
      else
      {
        const I64 waveform_end = waveform_record_end(here, -1);
        if (waveform_end >= 0) following = platform::bytes_known_to_follow(stdin) + stream->window_left() - (waveform_end - stream->tell());
      }
    }
  }
  if (following > 0) fprintf(stderr, "WARNING: more bytes follow the LAS file read from stdin. only this first LAS file was read\n");
}

// Where the record of internal waveform data packets of a LAS 1.3 or 1.4
// file starts, when its header announces one at or after `from` (the end of
// the points or EVLRs already counted: a start inside them is damaged, or
// the first EVLR of a LAS 1.4 file); 0 for none.
U64 LASreaderLAS::waveform_record_start(I64 from) const
{
  const LASheader& h = header;
  if (h.version_major != 1 || h.version_minor < 3 || (h.global_encoding & 2) == 0) return 0;
  const U64 start = h.start_of_waveform_data_packet_record;
  if (from < 0 || start < (U64)from || start > (U64)(I64_MAX - LAS_EVLR_HEADER_SIZE)) return 0;
  return start;
}

// Where the record of internal waveform data packets ends: it has a header
// of 60 bytes, as an EVLR has (record 65535, whose user ID is "LASF_Spec" or,
// from some writers of LAS 1.3, another name), followed by its length after
// that header. The stream is moved to the record's header (a
// stream that cannot seek reads up to it, which the caller knows to be
// there) and reads it. -1 where the file announces no record at or after
// `from`, the bytes there are none, or it ends beyond a known `length`.
I64 LASreaderLAS::waveform_record_end(I64 from, I64 length)
{
  const U64 start = waveform_record_start(from);
  if (start == 0) return -1;
  if (length >= 0 && (I64)start > length - LAS_EVLR_HEADER_SIZE) return -1;
  U8 record[LAS_EVLR_HEADER_SIZE];
  try
  {
    if (stream->is_seekable())
    {
      if (!stream->seek((I64)start)) return -1;
    }
    else
    {
      I64 gap = (I64)start - stream->tell();
      if (gap < 0) return -1;
      while (gap > 0)
      {
        const U32 n = (gap > LAS_EVLR_HEADER_SIZE) ? LAS_EVLR_HEADER_SIZE : (U32)gap;
        stream->get_bytes(record, n);
        gap -= n;
      }
    }
    stream->get_bytes(record, LAS_EVLR_HEADER_SIZE);
  }
  catch (int)
  {
    return -1;
  }
  const I64 end = waveform_record_end_of(record, start);
  if (length >= 0 && end > length) return -1;
  return end;
}

// Where the record of internal waveform data packets whose 60-byte header
// `record` starts at `start` ends, or -1 where that header is not one: the
// record ID of waveform data, and a length that ends the record at a
// position. Its user ID and reserved bytes are the writer's to choose.
I64 LASreaderLAS::waveform_record_end_of(const U8* record, U64 start)
{
  U16 record_id;
  I64 record_length;
  memcpy(&record_id, record + 18, 2);
  memcpy(&record_length, record + 20, 8);
  if (record_id != LAS_WAVEFORM_DATA_RECORD_ID || start > (U64)I64_MAX) return -1;
  if (record_length < 0 || record_length > I64_MAX - LAS_EVLR_HEADER_SIZE - (I64)start) return -1;
  return (I64)start + LAS_EVLR_HEADER_SIZE + record_length;
}

void LASreaderLAS::close(BOOL close_stream)
{
  growing_box = FALSE;
  report_overflows();
  // every point was taken, without the call that finds their end
  if (point_reader && p_count >= npoints) read_past_evlrs();
  if (point_reader && p_count >= npoints && from_stdin) warn_bytes_after_file();
  if (point_reader)
  {
    point_reader->done();
    delete point_reader;
    point_reader = nullptr;
  }
  if (close_stream)
  {
    if (stream)
    {
      if (delete_stream) delete stream;
      stream = nullptr;
    }
    if (file)
    {
      fclose(file);
      file = nullptr;
    }
    free(file_name);
    file_name = nullptr;
  }
}

// ---------------------------------------------------------------- variants

namespace
{
const char* const bound_names[3][2] = {{"min_x", "max_x"}, {"min_y", "max_y"}, {"min_z", "max_z"}};

F64 header_bound(const LASheader& h, int axis, int max)
{
  if (axis == 0) return max ? h.max_x : h.min_x;
  if (axis == 1) return max ? h.max_y : h.min_y;
  return max ? h.max_z : h.min_z;
}

F64& header_scale(LASheader& h, int axis)
{
  return (axis == 0) ? h.x_scale_factor : ((axis == 1) ? h.y_scale_factor : h.z_scale_factor);
}

F64& header_offset(LASheader& h, int axis)
{
  return (axis == 0) ? h.x_offset : ((axis == 1) ? h.y_offset : h.z_offset);
}

F64 header_scale(const LASheader& h, int axis)
{
  return (axis == 0) ? h.x_scale_factor : ((axis == 1) ? h.y_scale_factor : h.z_scale_factor);
}

F64 header_offset(const LASheader& h, int axis)
{
  return (axis == 0) ? h.x_offset : ((axis == 1) ? h.y_offset : h.z_offset);
}

// Whether a coordinate stored with the given scale and offset leaves the
// 32-bit integer range (computed with the new quantizer, not the old one).
BOOL overflows(F64 coordinate, F64 scale, F64 offset)
{
  return LASreaderLAS::leaves_i32((coordinate - offset) / scale);
}

I32* coordinate(LASpoint& point, int axis)
{
  return (axis == 0) ? &point.X : ((axis == 1) ? &point.Y : &point.Z);
}
} // namespace

LASreaderLASrescale::LASreaderLASrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, BOOL warn_on_overflow)
  : warn_on_overflow(warn_on_overflow)
{
  target_scale[0] = x_scale_factor;
  target_scale[1] = y_scale_factor;
  target_scale[2] = z_scale_factor;
  for (int i = 0; i < 3; i++)
  {
    rescale_axis[i] = FALSE;
    file_scale[i] = 0.01;
  }
}

void LASreaderLASrescale::rescale_header(BOOL warn)
{
  for (int axis = 0; axis < 3; axis++)
  {
    rescale_axis[axis] = FALSE;
    file_scale[axis] = header_scale(header, axis);
  }
  for (int axis = 0; axis < 3; axis++)
  {
    if (target_scale[axis] != 0 && target_scale[axis] != header_scale(header, axis))
    {
      header_scale(header, axis) = target_scale[axis];
      rescale_axis[axis] = TRUE;
    }
  }
  if (!warn) return;
  for (int axis = 0; axis < 3; axis++)
  {
    if (!rescale_axis[axis]) continue;
    // a box that no point can have tells nothing about their new integers:
    // the points themselves are looked at
    if (box_unknown)
    {
      count_overflows_of(axis, "rescaling from %g to %g", file_scale[axis], target_scale[axis]);
      continue;
    }
    for (int max = 0; max < 2; max++)
    {
      if (overflows(header_bound(header, axis, max), target_scale[axis], header_offset(header, axis)))
        fprintf(stderr, "WARNING: rescaling from %g to %g causes LAS integer overflow for %s\n", file_scale[axis], target_scale[axis],
                bound_names[axis][max]);
    }
  }
}

BOOL LASreaderLASrescale::open(ByteStreamIn* in, BOOL peek_only, U32 decompress_selective)
{
  if (!LASreaderLAS::open(in, peek_only, decompress_selective)) return FALSE;
  rescale_header(warn_on_overflow);
  return TRUE;
}

BOOL LASreaderLASrescale::read_point_default()
{
  if (!LASreaderLAS::read_point_default()) return FALSE;
  for (int axis = 0; axis < 3; axis++)
  {
    if (rescale_axis[axis])
    {
      I32* c = coordinate(point, axis);
      const F64 integer = ((F64)*c * file_scale[axis]) / target_scale[axis];
      if (counting_overflows) count_overflow(axis, integer);
      *c = I32_QUANTIZE_WRAP(integer);
    }
  }
  return TRUE;
}

// The integer of a stored coordinate in the file's quantizer (the points at
// the header's box), NaN when it lies outside the integers.
static F64 stored_integer(F64 stored, F64 scale, F64 offset)
{
  const F64 q = (stored - offset) / scale;
  if (!(q > -2147483648.5 && q < 2147483647.5)) return std::nan("");
  return (F64)I32_QUANTIZE(q);
}

BOOL LASreaderLASrescale::delivered_coordinate(U32 axis, F64 stored, F64* delivered) const
{
  if (axis > 2 || !rescale_axis[axis]) return FALSE;
  const F64 X = stored_integer(stored, file_scale[axis], header_offset(header, axis));
  if (std::isnan(X)) return FALSE;
  // as read_point_default rescales it
  const I32 c = I32_QUANTIZE_WRAP((X * file_scale[axis]) / target_scale[axis]);
  *delivered = header_scale(header, axis) * c + header_offset(header, axis);
  return TRUE;
}

LASreaderLASreoffset::LASreaderLASreoffset(F64 x_offset, F64 y_offset, F64 z_offset) : auto_offset(FALSE)
{
  target_offset[0] = x_offset;
  target_offset[1] = y_offset;
  target_offset[2] = z_offset;
  for (int i = 0; i < 3; i++)
  {
    reoffset_axis[i] = FALSE;
    file_offset[i] = 0.0;
  }
}

LASreaderLASreoffset::LASreaderLASreoffset() : auto_offset(TRUE)
{
  for (int i = 0; i < 3; i++)
  {
    target_offset[i] = 0.0;
    reoffset_axis[i] = FALSE;
    file_offset[i] = 0.0;
  }
}

void LASreaderLASreoffset::reoffset_header(BOOL warn)
{
  if (auto_offset)
  {
    for (int axis = 0; axis < 3; axis++)
    {
      // a box that no point can have tells nothing about where they lie:
      // the file's own offsets keep every point within the integers (a file
      // without points has none to keep, and its box gives the offsets)
      if (box_unknown && (npoints || count_unknown))
      {
        target_offset[axis] = header_offset(header, axis);
        continue;
      }
      const F64 min = header_bound(header, axis, 0);
      const F64 max = header_bound(header, axis, 1);
      const F64 scale = header_scale(header, axis);
      if (min > -2e307 && min < 2e307 && max > -2e307 && max < 2e307)
      {
        // the centre of the box in integer units, cut to a multiple of 10000000 units
        target_offset[axis] = std::trunc((min + max) / scale * 5e-08) * 10000000 * scale;
      }
      else
      {
        target_offset[axis] = 0.0;
      }
    }
  }
  for (int axis = 0; axis < 3; axis++)
  {
    reoffset_axis[axis] = FALSE;
    file_offset[axis] = header_offset(header, axis);
  }
  for (int axis = 0; axis < 3; axis++)
  {
    if (header_offset(header, axis) != target_offset[axis])
    {
      header_offset(header, axis) = target_offset[axis];
      reoffset_axis[axis] = TRUE;
    }
  }
  if (!warn) return;
  for (int axis = 0; axis < 3; axis++)
  {
    if (!reoffset_axis[axis]) continue;
    if (box_unknown)
    {
      count_overflows_of(axis, "reoffsetting from %g to %g", file_offset[axis], target_offset[axis]);
      continue;
    }
    for (int max = 0; max < 2; max++)
    {
      if (overflows(header_bound(header, axis, max), header_scale(header, axis), target_offset[axis]))
        fprintf(stderr, "WARNING: reoffsetting from %g to %g causes LAS integer overflow for %s\n", file_offset[axis], target_offset[axis],
                bound_names[axis][max]);
    }
  }
}

BOOL LASreaderLASreoffset::open(ByteStreamIn* in, BOOL peek_only, U32 decompress_selective)
{
  if (!LASreaderLAS::open(in, peek_only, decompress_selective)) return FALSE;
  reoffset_header(TRUE);
  return TRUE;
}

BOOL LASreaderLASreoffset::read_point_default()
{
  if (!LASreaderLAS::read_point_default()) return FALSE;
  for (int axis = 0; axis < 3; axis++)
  {
    if (reoffset_axis[axis])
    {
      const F64 scale = header_scale(header, axis);
      I32* c = coordinate(point, axis);
      const F64 integer = ((F64)*c * scale + file_offset[axis] - target_offset[axis]) / scale;
      if (counting_overflows) count_overflow(axis, integer);
      *c = I32_QUANTIZE_WRAP(integer);
    }
  }
  return TRUE;
}

BOOL LASreaderLASreoffset::delivered_coordinate(U32 axis, F64 stored, F64* delivered) const
{
  if (axis > 2 || !reoffset_axis[axis]) return FALSE;
  const F64 scale = header_scale(header, axis);
  const F64 X = stored_integer(stored, scale, file_offset[axis]);
  if (std::isnan(X)) return FALSE;
  // as read_point_default reoffsets it
  const I32 c = I32_QUANTIZE_WRAP((X * scale + file_offset[axis] - target_offset[axis]) / scale);
  *delivered = scale * c + header_offset(header, axis);
  return TRUE;
}

LASreaderLASrescalereoffset::LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset, F64 y_offset,
                                                         F64 z_offset)
  : LASreaderLASrescale(x_scale_factor, y_scale_factor, z_scale_factor, FALSE), LASreaderLASreoffset(x_offset, y_offset, z_offset)
{
}

LASreaderLASrescalereoffset::LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor)
  : LASreaderLASrescale(x_scale_factor, y_scale_factor, z_scale_factor, FALSE), LASreaderLASreoffset()
{
}

BOOL LASreaderLASrescalereoffset::open(ByteStreamIn* in, BOOL peek_only, U32 decompress_selective)
{
  if (!LASreaderLASrescale::open(in, peek_only, decompress_selective)) return FALSE;
  reoffset_header(FALSE);
  for (int axis = 0; axis < 3; axis++)
  {
    if (!rescale_axis[axis] && !reoffset_axis[axis]) continue;
    const F64 new_scale = header_scale(header, axis);
    const F64 new_offset = header_offset(header, axis);
    if (box_unknown)
    {
      count_overflows_of(axis, "rescaling from %g to %g and reoffsetting from %g to %g", file_scale[axis], new_scale, file_offset[axis], new_offset);
      continue;
    }
    for (int max = 0; max < 2; max++)
    {
      if (overflows(header_bound(header, axis, max), new_scale, new_offset))
        fprintf(stderr, "WARNING: rescaling from %g to %g and reoffsetting from %g to %g causes LAS integer overflow for %s\n", file_scale[axis],
                new_scale, file_offset[axis], new_offset, bound_names[axis][max]);
    }
  }
  return TRUE;
}

BOOL LASreaderLASrescalereoffset::delivered_coordinate(U32 axis, F64 stored, F64* delivered) const
{
  if (axis > 2 || (!reoffset_axis[axis] && !rescale_axis[axis])) return FALSE;
  const F64 X = stored_integer(stored, file_scale[axis], file_offset[axis]);
  if (std::isnan(X)) return FALSE;
  // as read_point_default rescales and reoffsets it
  const F64 integer = reoffset_axis[axis] ? (X * file_scale[axis] + file_offset[axis] - target_offset[axis]) / header_scale(header, axis)
                                          : (X * file_scale[axis]) / target_scale[axis];
  *delivered = header_scale(header, axis) * I32_QUANTIZE_WRAP(integer) + header_offset(header, axis);
  return TRUE;
}

BOOL LASreaderLASrescalereoffset::read_point_default()
{
  if (!LASreaderLAS::read_point_default()) return FALSE;
  for (int axis = 0; axis < 3; axis++)
  {
    if (!reoffset_axis[axis] && !rescale_axis[axis]) continue;
    I32* c = coordinate(point, axis);
    const F64 integer = reoffset_axis[axis] ? ((F64)*c * file_scale[axis] + file_offset[axis] - target_offset[axis]) / header_scale(header, axis)
                                            : ((F64)*c * file_scale[axis]) / target_scale[axis];
    if (counting_overflows) count_overflow(axis, integer);
    *c = I32_QUANTIZE_WRAP(integer);
  }
  return TRUE;
}
