/*
 * Writes point clouds in the LAS layout to a named file, a caller's FILE*, a stream that stores
 * nothing, or any ByteStreamOut. An open checks the header, builds the point items and an optional
 * Tarnex compressor, then writes the fixed header block, the header's user data and VLRs, the
 * compressor VLR, the suite's own records and the user data after the header. Only then does it
 * hand the stream to a ChunkedPointWriter for write_point and chunk. update_header and close later
 * rewrite counts, bounds and the EVLR start in place. Every such seek is relative to
 * header_start_position, and the calls must run open, then points, then close.
 */
#include "core/laswriter_las.hpp"

#include "core/chunkedpointwriter.hpp"
#include "core/tarnex.hpp"
#include "platform/platform.hpp"
#include "platform/outputguard.hpp"
#include "platform/unfinishedoutputs.hpp"

#include <cstdarg>
#include <cstring>

namespace
{
// Writes `n` bytes; a failure prints the message.
BOOL put_field(ByteStreamOut* stream, const void* value, U32 n, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Returns TRUE as soon as all n bytes are taken, so the format arguments are only read when the
// write fails. The printf attribute lets the compiler check each message against its arguments.
BOOL put_field(ByteStreamOut* stream, const void* value, U32 n, const char* format, ...)
{
  if (stream->put_bytes((const U8*)value, n)) return TRUE;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  return FALSE;
}

// Relies on the item types from POINT10 to BYTE14 being contiguous in the enumeration. BYTE is the
// only type outside that range that is accepted.
BOOL is_known_item_type(I32 type)
{
  return type == LASitem::BYTE || (type >= LASitem::POINT10 && type <= LASitem::BYTE14);
}

// A nil stream stores nothing: patches would only add to its byte count.
BOOL stores_nothing(const ByteStreamOut* stream)
{
  // A null stream also gives FALSE, since dynamic_cast of a null pointer yields null.
  return dynamic_cast<const ByteStreamOutNil*>(stream) != nullptr;
}

// The 54-byte header of one of the suite's own records (reserved 0xAABB).
BOOL put_system_vlr_header(ByteStreamOut* stream, const char* user_id, U16 record_id, U16 length, const CHAR* description)
{
  // The fields go out in the order reserved, user id, record id, length, description. The
  // 16+2+2+32 bytes after the reserved word give the 54 bytes named above. The caller must pass a
  // description of at least 32 bytes, because it is copied whole. The U16 length limits the
  // payload to 65535 bytes.
  U16 reserved = LAS_SYSTEM_RESERVED;
  CHAR uid[16];
  las_copy_text_field(uid, 16, user_id);
  CHAR desc[32];
  memcpy(desc, description, 32);
  return put_field(stream, &reserved, 2, "ERROR: writing reserved %d\n", (I32)reserved) &&
         put_field(stream, uid, 16, "ERROR: writing user_id %.16s\n", uid) &&
         put_field(stream, &record_id, 2, "ERROR: writing record_id %d\n", (I32)record_id) &&
         put_field(stream, &length, 2, "ERROR: writing record_length_after_header %d\n", (I32)length) &&
         put_field(stream, desc, 32, "ERROR: writing description %.32s\n", desc);
}
} // namespace

// Starts with no file, no stream, no writer and opened FALSE, so the destructor does nothing until
// an open has allocated something. delete_stream is TRUE by default, so close deletes any stream
// it was given.
LASwriterLAS::LASwriterLAS()
  : file(nullptr), stream(nullptr), delete_stream(TRUE), writer(nullptr), opened(FALSE), header_start_position(0), header_size(0), version_minor(0),
    point_data_format(0), compressor(0), writing_las_1_4(FALSE), writing_new_point_type(FALSE),
    start_of_first_extended_variable_length_record(0), number_of_extended_variable_length_records(0), evlrs(nullptr), count_unknown(FALSE), count_estimated(FALSE),
    announce_no_points(FALSE)
{
}

// An output abandoned without close is still finished here, with update_npoints TRUE. That ends
// the point data and patches the count if it differs.
LASwriterLAS::~LASwriterLAS()
{
  if (writer || stream) close(TRUE);
}

BOOL LASwriterLAS::open(const char* file_name, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size,
                        I32 io_buffer_size)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  // never a file that the run reads nor one it has already written; the file
  // is noted before the open creates or truncates it: a signal from here on
  // until close removes it
  noted_name = file_name;
  platform::guard_output(file_name);
  file = fopen(file_name, "wb");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s' for write\n", file_name);
    // Drops the noted name so a later signal does not remove a file this writer never created.
    forget_noted_file();
    return FALSE;
  }
  // Only a positive size changes the buffering. A failing setvbuf only warns and the open
  // continues with the default buffer.
  if (io_buffer_size > 0 && setvbuf(file, nullptr, _IOFBF, (size_t)io_buffer_size) != 0)
  {
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", io_buffer_size);
  }
  // The FILE* stays in the member file, so close deletes the stream wrapper first and then fcloses
  // the file itself.
  return open(new ByteStreamOutFileLE(file), header, compressor, requested_version, chunk_size);
}

void LASwriterLAS::forget_noted_file()
{
  // An empty name means nothing is noted, so repeated calls and calls after a failed open do
  // nothing.
  if (noted_name.empty()) return;
  platform::forget_output(noted_name.c_str());
  noted_name.clear();
}

// Leaves the member file null. close therefore only flushes the caller's FILE* and never closes
// it.
BOOL LASwriterLAS::open(FILE* out, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  if (out == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  // A failure to switch standard output to binary mode is reported but not fatal; the open goes
  // on.
  if (platform::is_stdout(out) && !platform::set_binary_mode(out))
  {
    fprintf(stderr, "ERROR: cannot set stdout to binary (untranslated) mode\n");
  }
  // the caller's stream may hold bytes before and after this output (standard
  // output after a prefix, a longer file, two runs on one descriptor): the
  // writer completes only its own header and goes on at its own end
  return open(ByteStreamOutFileLE::from_here(out), header, compressor, requested_version, chunk_size);
}

// announce_no_points holds only while this open runs. write_header then writes zero counts and no
// EVLRs, while the header itself stays unchanged. The points are written uncompressed, with
// version 0 and a chunk size of 50000. That chunk size only reaches a Tarnex when the point layout
// is not a standard type.
BOOL LASwriterLAS::open_count_unknown(FILE* out, const LASheader* header)
{
  if (header && header->number_of_extended_variable_length_records)
    fprintf(stderr, "WARNING: the point count is not known in advance. the %u extended variable length records are not passed on to the pipe\n",
            header->number_of_extended_variable_length_records);
  announce_no_points = TRUE;
  const BOOL ok = open(out, header, 0, 0, 50000);
  announce_no_points = FALSE;
  // set_count_unknown is called only after a successful open. close checks count_unknown and then
  // neither warns about nor patches the point count.
  if (ok) set_count_unknown(TRUE);
  return ok;
}

// Everything takes the same path as a real output, but no bytes are stored. The patch steps in
// update_header and close skip this stream.
BOOL LASwriterLAS::open(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size)
{
  return open(new ByteStreamOutNil(), header, compressor, requested_version, chunk_size);
}

BOOL LASwriterLAS::open(ByteStreamOut* out, const LASheader* header, U32 compressor_requested, I32 requested_version, I32 chunk_size)
{
  if (out == nullptr)
  {
    fprintf(stderr, "ERROR: ByteStreamOut pointer is zero\n");
    return FALSE;
  }
  // The stream is kept before the header is checked, so even a null header leaves it owned and
  // deleted by close or the destructor.
  stream = out;   // deleted on close
  if (header == nullptr)
  {
    fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return FALSE;
  }
  return write_header(header, compressor_requested, requested_version, chunk_size);
}

// Refuses headers that cannot be written and warns of doubtful values.
static BOOL check_header(const LASheader* header, BOOL announces_points)
{
  if (strncmp(header->file_signature, "LASF", 4) != 0)
  {
    fprintf(stderr, "ERROR: wrong file signature '%.4s'\n", header->file_signature);
    return FALSE;
  }
  if (header->version_major != 1 || header->version_minor > 4)
  {
    fprintf(stderr, "WARNING: unknown version %d.%d (should be 1.0 or 1.1 or 1.2 or 1.3 or 1.4)\n", (I32)header->version_major,
            (I32)header->version_minor);
  }
  if (header->header_size < 227)
  {
    fprintf(stderr, "ERROR: header size is %d but should be at least 227\n", (I32)header->header_size);
    return FALSE;
  }
  if (header->offset_to_point_data < header->header_size)
  {
    fprintf(stderr, "ERROR: offset to point data %d is smaller than header size %d\n", (I32)header->offset_to_point_data,
            (I32)header->header_size);
    return FALSE;
  }
  if (header->x_scale_factor == 0) fprintf(stderr, "WARNING: x scale factor is zero.\n");
  if (header->y_scale_factor == 0) fprintf(stderr, "WARNING: y scale factor is zero.\n");
  if (header->z_scale_factor == 0) fprintf(stderr, "WARNING: z scale factor is zero.\n");
  // The box is tested as !(max >= min) so that a NaN bound also triggers the warning. It warns
  // only when points are announced and at least one count is nonzero.
  if ((!(header->max_x >= header->min_x) || !(header->max_y >= header->min_y) || !(header->max_z >= header->min_z)) &&
      announces_points && (header->number_of_point_records || header->extended_number_of_point_records))
  {
    fprintf(stderr, "WARNING: invalid bounding box [ %g %g %g / %g %g %g ]\n", header->min_x, header->min_y, header->min_z, header->max_x,
            header->max_y, header->max_z);
  }
  return TRUE;
}

// The point items of the header, the compressor that codes them (or none)
// and the writer of the points. On success tarnex_out holds the compressor
// description to write as a VLR (or nullptr) and format_out the point type.
BOOL LASwriterLAS::setup_point_layout(const LASheader* header, U32 compressor_requested, I32 requested_version, I32 chunk_size, U8* format_out,
                                      Tarnex** tarnex_out)
{
  // When the header carries a Tarnex, its items are used as they stand. Otherwise the items are
  // built from the point type and record length into built_items, which this method owns and frees
  // with delete[].
  U16 num_items = 0;
  const LASitem* items = nullptr;
  LASitem* built_items = nullptr;
  U8 format = header->point_data_format;
  *tarnex_out = nullptr;
  BOOL standard = TRUE;
  if (header->tarnex)
  {
    num_items = header->tarnex->num_items;
    items = header->tarnex->items;
    // An empty item list or an unknown item type is refused without a message.
    if (num_items == 0 || items == nullptr) return FALSE;
    for (U32 i = 0; i < num_items; i++)
      if (!is_known_item_type(items[i].type)) return FALSE;
    U16 record_length;
    // standard becomes FALSE when the items match no standard point type. A Tarnex is then created
    // below even without compression, so its VLR can describe the layout.
    standard = header->tarnex->get_standard_point_type(&format, &record_length);
  }
  else
  {
    // A zero base size leaves the decision to the builder. For example, with a base of 28 and a
    // record length of 20, the points would be 8 bytes short and the open fails.
    const U16 base = las_point_base_size(format);
    if (base && header->point_data_record_length < base)
    {
      // the points would not have the length the header announces
      fprintf(stderr, "ERROR: point size %d too small for point type %d\n", (I32)header->point_data_record_length, (I32)format);
      return FALSE;
    }
    Tarnex builder;
    if (!builder.setup(&num_items, &built_items, format, header->point_data_record_length, 0))
    {
      fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)format, (I32)header->point_data_record_length);
      return FALSE;
    }
    items = built_items;
  }
  // Point types above 5 can only be compressed with compressor 3. For example, type 6 with
  // compressor 2 is refused.
  if (compressor_requested && format > 5 && compressor_requested != 3)
  {
    fprintf(stderr, "ERROR: point type %d requires using \"native LAS 1.4 extension\" of Tarnex\n", (I32)format);
    delete[] built_items;
    return FALSE;
  }
  Tarnex* tarnex = nullptr;
  if (compressor_requested || !standard)
  {
    tarnex = new Tarnex();
    if (!tarnex->setup(num_items, items, (U16)compressor_requested))
    {
      fprintf(stderr, "ERROR: point type %d of size %d not supported (with Tarnex)\n", (I32)header->point_data_format,
              (I32)header->point_data_record_length);
      delete tarnex;
      delete[] built_items;
      return FALSE;
    }
    // A negative chunk size keeps the Tarnex default. A size of 0 asks for adaptive chunking,
    // which is refused below for compressed types up to 5.
    if (chunk_size >= 0) tarnex->set_chunk_size((U32)chunk_size);
    if (compressor_requested)
    {
      if (chunk_size == 0 && format <= 5)
      {
        fprintf(stderr, "ERROR: adaptive chunking is depricated for point type %d.\n       only available for new LAS 1.4 point types 6 or higher.\n",
                (I32)format);
        delete tarnex;
        delete[] built_items;
        return FALSE;
      }
      // Compressed output defaults to version 2 when none is requested. Uncompressed output, where
      // a Tarnex exists only because the layout is not standard, always asks for version 0.
      if (requested_version == 0) requested_version = 2;
    }
    else
    {
      requested_version = 0;
    }
    if (!tarnex->request_version((U16)requested_version))
    {
      fprintf(stderr, "ERROR: %s\n", tarnex->get_error());
      delete tarnex;
      delete[] built_items;
      return FALSE;
    }
  }
  // The member compressor is nonzero only when a Tarnex with a nonzero compressor exists. It sets
  // the flag bit on the written point type and decides where the EVLRs go.
  compressor = tarnex ? tarnex->compressor : 0;

  writer = new ChunkedPointWriter();
  // With a Tarnex, the writer takes the Tarnex's own item list. Otherwise it takes the header's
  // items or the ones just built.
  BOOL set = tarnex ? writer->setup(tarnex->num_items, tarnex->items, tarnex) : writer->setup(num_items, items, nullptr);
  delete[] built_items;
  built_items = nullptr;
  if (!set)
  {
    if (tarnex) fprintf(stderr, "ERROR: point type %d of size %d not supported (with Tarnex)\n", (I32)header->point_data_format, (I32)header->point_data_record_length);
    else fprintf(stderr, "ERROR: point type %d of size %d not supported\n", (I32)header->point_data_format, (I32)header->point_data_record_length);
    // On this path the writer stays in the member and opened stays FALSE. close then deletes it
    // without finishing any point data.
    delete tarnex;
    return FALSE;
  }
  *format_out = format;
  *tarnex_out = tarnex;
  return TRUE;
}

// The fixed fields of the header block (and those of LAS 1.3 and 1.4).
// announced_out receives the number of points the header announces.
BOOL LASwriterLAS::write_header_block(const LASheader* header, Tarnex* tarnex, U8 format, I64* announced_out)
{
  // Recorded so every later patch seeks relative to where this header starts. That is needed when
  // the stream already held bytes before it.
  header_start_position = stream->tell();
  version_minor = (header->version_minor > 4) ? 4 : header->version_minor;
  U8 version_major = header->version_major;
  if (version_major != 1)
  {
    fprintf(stderr, "WARNING: header->version_major is %d. writing 1 instead.\n", (I32)version_major);
    version_major = 1;
  }
  if (header->version_minor > 4) fprintf(stderr, "WARNING: header->version_minor is %d. writing 4 instead.\n", (I32)header->version_minor);

  // the declared header size must cover exactly the fields of the version
  // written and the user data in the header, or everything after it shifts
  header_size = header->header_size;
  // Worked example: if the header declares 10 bytes more than the version and user data need,
  // shift is -10. The point offset then drops by 10, so the VLRs and points still start where the
  // offset says.
  const U32 needed = las_standard_header_size(version_minor) + header->user_data_in_header_size;
  I64 shift = 0;
  if (header_size != needed)
  {
    fprintf(stderr, "WARNING: header_size %d does not fit LAS 1.%d with %u bytes of user data. writing %u instead.\n", (I32)header->header_size,
            (I32)version_minor, header->user_data_in_header_size, needed);
    shift = (I64)needed - (I64)header->header_size;
    header_size = (U16)needed;
  }

  U32 offset_to_point_data = (U32)((I64)header->offset_to_point_data + shift);
  U32 number_of_vlrs = header->number_of_variable_length_records;
  if (tarnex)
  {
    // Each VLR the writer adds beyond the header's own raises the point offset by a VLR header
    // plus its payload and raises the VLR count by one. The same records are written by
    // write_tarnex_vlr and write_own_vlrs_and_user_data.
    offset_to_point_data += LAS_VLR_HEADER_SIZE + tarnex->get_payload_size();
    number_of_vlrs++;
  }
  if (header->vlr_lastiling)
  {
    offset_to_point_data += LAS_VLR_HEADER_SIZE + LASTILING_PAYLOAD_SIZE;
    number_of_vlrs++;
  }
  if (header->vlr_lasoriginal)
  {
    offset_to_point_data += LAS_VLR_HEADER_SIZE + LASORIGINAL_PAYLOAD_SIZE;
    number_of_vlrs++;
  }
  point_data_format = format;
  // The written type carries the high bit when compressed, so type 3 becomes 0x83 (131). The
  // member point_data_format keeps the plain type for the patches.
  U8 point_data_format_written = (U8)(format | (compressor ? 0x80 : 0));

  // a header that announces no points holds no counts and no EVLRs
  const U32 zero_count = 0;
  ByteStreamOut* s = stream;
  BOOL ok = put_field(s, header->file_signature, 4, "ERROR: writing header->file_signature\n") &&
            put_field(s, &header->file_source_ID, 2, "ERROR: writing header->file_source_ID\n") &&
            put_field(s, &header->global_encoding, 2, "ERROR: writing header->global_encoding\n") &&
            put_field(s, &header->project_ID_GUID_data_1, 4, "ERROR: writing header->project_ID_GUID_data_1\n") &&
            put_field(s, &header->project_ID_GUID_data_2, 2, "ERROR: writing header->project_ID_GUID_data_2\n") &&
            put_field(s, &header->project_ID_GUID_data_3, 2, "ERROR: writing header->project_ID_GUID_data_3\n") &&
            put_field(s, header->project_ID_GUID_data_4, 8, "ERROR: writing header->project_ID_GUID_data_4\n") &&
            put_field(s, &version_major, 1, "ERROR: writing header->version_major\n") &&
            put_field(s, &version_minor, 1, "ERROR: writing header->version_minor\n") &&
            put_field(s, header->system_identifier, 32, "ERROR: writing header->system_identifier\n") &&
            put_field(s, header->generating_software, 32, "ERROR: writing header->generating_software\n") &&
            put_field(s, &header->file_creation_day, 2, "ERROR: writing header->file_creation_day\n") &&
            put_field(s, &header->file_creation_year, 2, "ERROR: writing header->file_creation_year\n") &&
            put_field(s, &header_size, 2, "ERROR: writing header->header_size\n") &&
            put_field(s, &offset_to_point_data, 4, "ERROR: writing header->offset_to_point_data\n") &&
            put_field(s, &number_of_vlrs, 4, "ERROR: writing header->number_of_variable_length_records\n") &&
            put_field(s, &point_data_format_written, 1, "ERROR: writing header->point_data_format\n") &&
            put_field(s, &header->point_data_record_length, 2, "ERROR: writing header->point_data_record_length\n") &&
            put_field(s, announce_no_points ? &zero_count : &header->number_of_point_records, 4, "ERROR: writing header->number_of_point_records\n");
  // The loop stops at the first failing field, so ok never turns back to TRUE.
  for (int i = 0; ok && i < 5; i++)
    ok = put_field(s, announce_no_points ? &zero_count : &header->number_of_points_by_return[i], 4,
                   "ERROR: writing header->number_of_points_by_return[%d]\n", i);
  ok = ok && put_field(s, &header->x_scale_factor, 8, "ERROR: writing header->x_scale_factor\n") &&
       put_field(s, &header->y_scale_factor, 8, "ERROR: writing header->y_scale_factor\n") &&
       put_field(s, &header->z_scale_factor, 8, "ERROR: writing header->z_scale_factor\n") &&
       put_field(s, &header->x_offset, 8, "ERROR: writing header->x_offset\n") &&
       put_field(s, &header->y_offset, 8, "ERROR: writing header->y_offset\n") &&
       put_field(s, &header->z_offset, 8, "ERROR: writing header->z_offset\n") &&
       put_field(s, &header->max_x, 8, "ERROR: writing header->max_x\n") &&
       put_field(s, &header->min_x, 8, "ERROR: writing header->min_x\n") &&
       put_field(s, &header->max_y, 8, "ERROR: writing header->max_y\n") &&
       put_field(s, &header->min_y, 8, "ERROR: writing header->min_y\n") &&
       put_field(s, &header->max_z, 8, "ERROR: writing header->max_z\n") &&
       put_field(s, &header->min_z, 8, "ERROR: writing header->min_z\n");
  // From version 1.3 on, the waveform start is always written as 0, with a warning if the header
  // held another value.
  if (ok && version_minor >= 3)
  {
    U64 start = header->start_of_waveform_data_packet_record;
    if (start != 0)
    {
      fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRIu64 ". writing 0 instead.\n", start);
      start = 0;
    }
    ok = put_field(s, &start, 8, "ERROR: writing start_of_waveform_data_packet_record\n");
  }
  // Reset on every open so a reused writer carries no EVLRs or 1.4 state from its last output.
  // Below 1.4 these stay off.
  writing_las_1_4 = FALSE;
  writing_new_point_type = FALSE;
  evlrs = nullptr;
  number_of_extended_variable_length_records = 0;
  start_of_first_extended_variable_length_record = 0;
  I64 announced = header->get_number_of_point_records();
  if (announce_no_points) announced = 0;
  if (ok && version_minor >= 4)
  {
    writing_las_1_4 = TRUE;
    writing_new_point_type = (format >= 6);
    // only the EVLRs the header actually holds are announced and written
    evlrs = header->evlrs;
    number_of_extended_variable_length_records = (evlrs && !announce_no_points) ? header->number_of_extended_variable_length_records : 0;
    start_of_first_extended_variable_length_record = announce_no_points ? 0 : header->start_of_first_extended_variable_length_record;
    if (number_of_extended_variable_length_records && compressor == 0)
    {
      // raw points: the EVLRs follow the announced points
      start_of_first_extended_variable_length_record = (U64)offset_to_point_data + (U64)announced * header->point_data_record_length;
    }
    else if (number_of_extended_variable_length_records && !patch_possible() && !stores_nothing(stream))
    {
      // compressed points end where their coding ends: a header that cannot
      // be patched cannot tell where the EVLRs would follow, so it announces
      // none and none follow
      fprintf(stderr, "WARNING: the size of the compressed points is not known in advance. the %u extended variable length records are not passed on to the pipe\n",
              number_of_extended_variable_length_records);
      evlrs = nullptr;
      number_of_extended_variable_length_records = 0;
      start_of_first_extended_variable_length_record = 0;
    }
    // The 32-bit count is preferred whenever it is nonzero. Only a zero count falls back to the
    // extended value, and the first five by-return counts follow the same rule.
    U64 extended_number_of_point_records =
      header->number_of_point_records ? (U64)header->number_of_point_records : header->extended_number_of_point_records;
    if (announce_no_points) extended_number_of_point_records = 0;
    ok = put_field(s, &start_of_first_extended_variable_length_record, 8, "ERROR: writing header->start_of_first_extended_variable_length_record\n") &&
         put_field(s, &number_of_extended_variable_length_records, 4, "ERROR: writing header->number_of_extended_variable_length_records\n") &&
         put_field(s, &extended_number_of_point_records, 8, "ERROR: writing header->extended_number_of_point_records\n");
    for (int i = 0; ok && i < 15; i++)
    {
      U64 n = (i < 5 && header->number_of_points_by_return[i]) ? (U64)header->number_of_points_by_return[i]
                                                                : header->extended_number_of_points_by_return[i];
      if (announce_no_points) n = 0;
      ok = put_field(s, &n, 8, "ERROR: writing header->extended_number_of_points_by_return[%d]\n", i);
    }
  }
  *announced_out = announced;
  return ok;
}

// User data in the header and the VLRs of the header.
BOOL LASwriterLAS::write_header_vlrs(const LASheader* header)
{
  // The user data inside the header comes first, right after the fixed fields, which is why
  // header_size includes its size.
  ByteStreamOut* s = stream;
  BOOL ok = TRUE;
  if (header->user_data_in_header_size)
  {
    if (header->user_data_in_header == nullptr)
    {
      fprintf(stderr, "ERROR: there should be %d bytes of data in header->user_data_in_header\n", (I32)header->user_data_in_header_size);
      return FALSE;
    }
    if (!put_field(s, header->user_data_in_header, header->user_data_in_header_size,
                   "ERROR: writing %d bytes of data from header->user_data_in_header\n", (I32)header->user_data_in_header_size))
    {
      return FALSE;
    }
  }
  // The VLRs are written unchanged and in the header's order. update_header depends on that order
  // when it looks for the extra bytes record. A nonzero length with no data stops the write.
  for (U32 i = 0; i < header->number_of_variable_length_records; i++)
  {
    const LASvlr& v = header->vlrs[i];
    ok = put_field(s, &v.reserved, 2, "ERROR: writing header->vlrs[%d].reserved\n", (I32)i) &&
         put_field(s, v.user_id, 16, "ERROR: writing header->vlrs[%d].user_id\n", (I32)i) &&
         put_field(s, &v.record_id, 2, "ERROR: writing header->vlrs[%d].record_id\n", (I32)i) &&
         put_field(s, &v.record_length_after_header, 2, "ERROR: writing header->vlrs[%d].record_length_after_header\n", (I32)i) &&
         put_field(s, v.description, 32, "ERROR: writing header->vlrs[%d].description\n", (I32)i);
    if (ok && v.record_length_after_header)
    {
      if (v.data == nullptr)
      {
        fprintf(stderr, "ERROR: there should be %d bytes of data in header->vlrs[%d].data\n", (I32)v.record_length_after_header, (I32)i);
        ok = FALSE;
      }
      else
      {
        ok = put_field(s, v.data, v.record_length_after_header, "ERROR: writing %d bytes of data from header->vlrs[%d].data\n",
                       (I32)v.record_length_after_header, (I32)i);
      }
    }
    if (!ok) return FALSE;
  }
  return TRUE;
}

// The VLR describing the compressor.
BOOL LASwriterLAS::write_tarnex_vlr(Tarnex* tarnex)
{
  ByteStreamOut* s = stream;
  BOOL ok;
  CHAR description[32];
  las_copy_text_field(description, 32, TARNEX_VLR_DESCRIPTION);
  // The payload size is the same value write_header_block added to the point offset, so the offset
  // matches the bytes written. The record length field holds it as a U16.
  const U32 size = tarnex->get_payload_size();
  U8* payload = new U8[size];
  tarnex->pack(payload);
  ok = put_system_vlr_header(s, TARNEX_VLR_USER_ID, TARNEX_VLR_RECORD_ID, (U16)size, description) &&
       put_field(s, payload, size, "ERROR: writing compressor %d\n", (I32)tarnex->compressor);
  delete[] payload;
  return ok;
}

// The suite's own records and the user data after the header.
BOOL LASwriterLAS::write_own_vlrs_and_user_data(const LASheader* header)
{
  ByteStreamOut* s = stream;
  // The records go out in the order tiling, then original, then the user data after the header.
  // The first two match the sizes added to the point offset in write_header_block.
  if (header->vlr_lastiling)
  {
    CHAR description[32];
    header->vlr_lastiling->get_description(description);
    U8 payload[LASTILING_PAYLOAD_SIZE];
    header->vlr_lastiling->pack(payload);
    if (!put_system_vlr_header(s, QUORVANE_USER_ID, LASTILING_RECORD_ID, LASTILING_PAYLOAD_SIZE, description) ||
        !put_field(s, payload, LASTILING_PAYLOAD_SIZE, "ERROR: writing header->vlr_lastiling->level %u\n", header->vlr_lastiling->level))
      return FALSE;
  }
  if (header->vlr_lasoriginal)
  {
    CHAR description[32];
    las_copy_text_field(description, 32, LASORIGINAL_DESCRIPTION);
    if (!put_system_vlr_header(s, QUORVANE_USER_ID, LASORIGINAL_RECORD_ID, LASORIGINAL_PAYLOAD_SIZE, description)) return FALSE;
    // Stores in the header's record the stream position where its payload starts. The value is
    // absolute, not relative to header_start_position.
    header->vlr_lasoriginal->position = s->tell();
    U8 payload[LASORIGINAL_PAYLOAD_SIZE];
    header->vlr_lasoriginal->pack(payload);
    if (!put_field(s, payload, LASORIGINAL_PAYLOAD_SIZE, "ERROR: writing header->vlr_lasoriginal->number_of_point_records %u\n",
                   (U32)header->vlr_lasoriginal->number_of_point_records))
      return FALSE;
  }
  if (header->user_data_after_header_size)
  {
    if (header->user_data_after_header == nullptr)
    {
      fprintf(stderr, "ERROR: there should be %d bytes of data in header->user_data_after_header\n", (I32)header->user_data_after_header_size);
      return FALSE;
    }
    if (!put_field(s, header->user_data_after_header, header->user_data_after_header_size,
                   "ERROR: writing %d bytes of data from header->user_data_after_header\n", (I32)header->user_data_after_header_size))
      return FALSE;
  }

  return TRUE;
}

BOOL LASwriterLAS::write_header(const LASheader* header, U32 compressor_requested, I32 requested_version, I32 chunk_size)
{
  // The order is fixed: check, copy the quantizer that update_header needs for its bounds, set up
  // the layout, then write all header bytes. writer->init runs only after those bytes, so the
  // points start right after the header data.
  if (!check_header(header, !announce_no_points)) return FALSE;
  quantizer = *static_cast<const LASquantizer*>(header);
  U8 format = 0;
  Tarnex* tarnex = nullptr;
  if (!setup_point_layout(header, compressor_requested, requested_version, chunk_size, &format, &tarnex)) return FALSE;
  I64 announced = 0;
  BOOL ok = write_header_block(header, tarnex, format, &announced) && write_header_vlrs(header) && (tarnex == nullptr || write_tarnex_vlr(tarnex));
  // The Tarnex is deleted whether or not its VLR was written.
  delete tarnex;
  if (!ok || !write_own_vlrs_and_user_data(header)) return FALSE;
  if (!writer->init(stream)) return FALSE;
  npoints = announced;
  p_count = 0;
  // opened becomes TRUE only when every step has succeeded. After a failure write_point refuses
  // points, and close drops the writer without finishing it.
  opened = TRUE;
  return TRUE;
}

BOOL LASwriterLAS::write_point(const LASpoint* point)
{
  if (!opened) return FALSE;
  // The count rises before the write, so a point whose write fails is still counted in p_count.
  p_count++;
  return writer->write(point->point);
}

BOOL LASwriterLAS::chunk()
{
  // Returns FALSE when no open has created a writer.
  return writer ? writer->chunk() : FALSE;
}

BOOL LASwriterLAS::patch_possible() const
{
  // Patching needs a stream that exists, can seek and actually stores bytes.
  return stream && stream->is_seekable() && !stores_nothing(stream);
}

BOOL LASwriterLAS::seek_to(I64 offset)
{
  // Example: with the header starting at stream position 100, field offset X lands at 100 + X.
  return stream->seek(header_start_position + offset);
}

// Rewrites counts and bounds in place, and optionally the extra bytes attributes, then returns to
// the stream end so later points append. A stream that cannot seek gives FALSE with a warning. A
// stream that stores nothing gives TRUE without writing.
BOOL LASwriterLAS::update_header(const LASheader* header, BOOL use_inventory, BOOL update_extra_bytes)
{
  if (header == nullptr)
  {
    fprintf(stderr, "ERROR: header pointer is zero\n");
    return FALSE;
  }
  if (stream == nullptr)
  {
    fprintf(stderr, "ERROR: stream pointer is zero\n");
    return FALSE;
  }
  if (!stream->is_seekable())
  {
    fprintf(stderr, "WARNING: stream not seekable. cannot update header.\n");
    return FALSE;
  }
  if (stores_nothing(stream)) return TRUE;
  ByteStreamOut* s = stream;
  if (use_inventory)
  {
    U32 number;
    // For point types 6 and up the 32-bit counts are always 0. A count above U32_MAX is written as
    // 0 in 1.4, where the extended field holds it, and as U32_MAX otherwise. For example,
    // 5000000000 points give 0 and an extended value of 5000000000.
    if (point_data_format >= 6) number = 0;
    else if (inventory.number_of_point_records <= (I64)U32_MAX) number = (U32)inventory.number_of_point_records;
    else
    {
      fprintf(stderr, "WARNING: too many points in LAS %d.%d file. limit is %u.\n", 1, (I32)version_minor, U32_MAX);
      number = writing_las_1_4 ? 0 : U32_MAX;
    }
    if (!seek_to(LAS_HEADER_OFFSET_NUMBER_OF_POINT_RECORDS) ||
        !put_field(s, &number, 4, "ERROR: updating inventory.number_of_point_records\n"))
      return FALSE;
    // npoints follows the new count, so close compares the written points against it and not
    // against the count announced at open.
    npoints = inventory.number_of_point_records;
    for (int i = 0; i < 5; i++)
    {
      // The inventory counts returns from index 1, so entry i+1 fills by-return slot i.
      const I64 n = inventory.number_of_points_by_return[i + 1];
      U32 by_return;
      if (point_data_format >= 6) by_return = 0;
      else if (n <= (I64)U32_MAX) by_return = (U32)n;
      else by_return = writing_las_1_4 ? 0 : U32_MAX;
      if (!put_field(s, &by_return, 4, "ERROR: updating inventory.number_of_points_by_return[%d]\n", i)) return FALSE;
    }
    // The inventory keeps integer bounds, turned into coordinates with the quantizer copied at
    // open. Max comes before min for each axis, matching the order of the header block, so one
    // seek covers all six writes.
    F64 box[6] = {quantizer.get_x(inventory.max_X), quantizer.get_x(inventory.min_X), quantizer.get_y(inventory.max_Y),
                  quantizer.get_y(inventory.min_Y), quantizer.get_z(inventory.max_Z), quantizer.get_z(inventory.min_Z)};
    const char* names[6] = {"max_X", "min_X", "max_Y", "min_Y", "max_Z", "min_Z"};
    if (!seek_to(LAS_HEADER_OFFSET_MAX_X)) return FALSE;
    for (int i = 0; i < 6; i++)
      if (!put_field(s, &box[i], 8, "ERROR: updating inventory.%s\n", names[i])) return FALSE;
    if (writing_las_1_4)
    {
      I64 n = inventory.number_of_point_records;
      if (!seek_to(LAS_HEADER_OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS) ||
          !put_field(s, &n, 8, "ERROR: updating header->extended_number_of_point_records\n"))
        return FALSE;
      for (int i = 0; i < 15; i++)
      {
        I64 r = inventory.number_of_points_by_return[i + 1];
        if (!put_field(s, &r, 8, "ERROR: updating header->extended_number_of_points_by_return[%d]\n", i)) return FALSE;
      }
    }
  }
  else
  {
    U32 number = (point_data_format >= 6) ? 0 : header->number_of_point_records;
    if (!seek_to(LAS_HEADER_OFFSET_NUMBER_OF_POINT_RECORDS) ||
        !put_field(s, &number, 4, "ERROR: updating header->number_of_point_records\n"))
      return FALSE;
    npoints = header->number_of_point_records;
    for (int i = 0; i < 5; i++)
    {
      U32 by_return = (point_data_format >= 6) ? 0 : header->number_of_points_by_return[i];
      if (!put_field(s, &by_return, 4, "ERROR: updating header->number_of_points_by_return[%d]\n", i)) return FALSE;
    }
    // After a single seek the bounds and the waveform start are written back to back. This works
    // because the header block lays these fields out consecutively in the same order.
    if (!seek_to(LAS_HEADER_OFFSET_MAX_X) || !put_field(s, &header->max_x, 8, "ERROR: updating header->max_x\n") ||
        !put_field(s, &header->min_x, 8, "ERROR: updating header->min_x\n") || !put_field(s, &header->max_y, 8, "ERROR: updating header->max_y\n") ||
        !put_field(s, &header->min_y, 8, "ERROR: updating header->min_y\n") || !put_field(s, &header->max_z, 8, "ERROR: updating header->max_z\n") ||
        !put_field(s, &header->min_z, 8, "ERROR: updating header->min_z\n"))
      return FALSE;
    if (version_minor >= 3)
    {
      U64 start = header->start_of_waveform_data_packet_record;
      if (start != 0)
      {
        fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRIu64 ". writing 0 instead.\n", start);
        start = 0;
      }
      if (!put_field(s, &start, 8, "ERROR: updating start_of_waveform_data_packet_record\n")) return FALSE;
    }
    if (writing_las_1_4)
    {
      // Uses the same rule as the header block: the 32-bit count is preferred when nonzero, both
      // for the total and for the first five by-return counts.
      U64 extended = header->number_of_point_records ? (U64)header->number_of_point_records : header->extended_number_of_point_records;
      if (!seek_to(LAS_HEADER_OFFSET_START_OF_FIRST_EVLR) ||
          !put_field(s, &header->start_of_first_extended_variable_length_record, 8,
                     "ERROR: updating header->start_of_first_extended_variable_length_record\n") ||
          !put_field(s, &header->number_of_extended_variable_length_records, 4,
                     "ERROR: updating header->number_of_extended_variable_length_records\n") ||
          !put_field(s, &extended, 8, "ERROR: updating header->extended_number_of_point_records\n"))
        return FALSE;
      for (int i = 0; i < 15; i++)
      {
        U64 n = (i < 5 && header->number_of_points_by_return[i]) ? (U64)header->number_of_points_by_return[i]
                                                                  : header->extended_number_of_points_by_return[i];
        if (!put_field(s, &n, 8, "ERROR: updating header->extended_number_of_points_by_return[%d]\n", i)) return FALSE;
      }
    }
  }
  if (update_extra_bytes && header->number_attributes > 0)
  {
    // the VLRs were written right after the header block, in the header's order
    I64 position = header_size;
    I32 found = -1;
    for (U32 i = 0; i < header->number_of_variable_length_records; i++)
    {
      const LASvlr& v = header->vlrs[i];
      if (las_user_id_equals(v.user_id, LASF_SPEC_USER_ID) && v.record_id == LAS_EXTRA_BYTES_RECORD_ID)
      {
        found = (I32)i;
        break;
      }
      position += LAS_VLR_HEADER_SIZE + v.record_length_after_header;
    }
    // Only a record whose length equals number_attributes times sizeof(LASattribute) is rewritten.
    // Any other length is only warned about.
    const U32 bytes = (U32)header->number_attributes * (U32)sizeof(LASattribute);
    if (found < 0 || header->vlrs[found].record_length_after_header != bytes)
    {
      // a record of another length would overwrite what follows it
      fprintf(stderr, "WARNING: could not find extra bytes VLR for update\n");
    }
    else if (!seek_to(position + LAS_VLR_HEADER_SIZE) ||
             !put_field(s, header->attributes, bytes, "ERROR: writing %d bytes of data from header->vlrs[%d].data\n", (I32)bytes, found))
    {
      return FALSE;
    }
  }
  // Returning to the end is part of the result, since later points must follow the existing ones.
  return stream->seek_end();
}

I64 LASwriterLAS::close(BOOL update_npoints)
{
  I64 bytes = 0;
  BOOL ok = TRUE;
  // A writer left over from a failed open is deleted without done, because it never received the
  // stream.
  if (writer && !opened)
  {
    delete writer;
    writer = nullptr;
  }
  if (writer)
  {
    // The count mismatch is not reported when the output was opened with an unknown count, when
    // the count was only estimated, or when nothing was announced and the count is about to be
    // patched.
    if (count_unknown) update_npoints = FALSE;
    else if (p_count != npoints && !count_estimated && (npoints != 0 || !update_npoints))
    {
      fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", p_count, npoints);
    }
    // A failing done marks the output as incomplete. The writer is still deleted and the stream
    // still closed.
    if (!writer->done())
    {
      fprintf(stderr, "ERROR: writing the end of the point data failed\n");
      ok = FALSE;
    }
    delete writer;
    writer = nullptr;

    // EVLRs follow the last point byte. Their start is measured from the header start, the same
    // way the header's offsets are.
    if (ok && writing_las_1_4 && number_of_extended_variable_length_records && evlrs)
    {
      const I64 start = stream->tell() - header_start_position;
      for (U32 i = 0; ok && i < number_of_extended_variable_length_records; i++)
      {
        const LASevlr& e = evlrs[i];
        ok = put_field(stream, &e.reserved, 2, "ERROR: writing evlrs[%d].reserved\n", (I32)i) &&
             put_field(stream, e.user_id, 16, "ERROR: writing evlrs[%d].user_id\n", (I32)i) &&
             put_field(stream, &e.record_id, 2, "ERROR: writing evlrs[%d].record_id\n", (I32)i) &&
             put_field(stream, &e.record_length_after_header, 8, "ERROR: writing evlrs[%d].record_length_after_header\n", (I32)i) &&
             put_field(stream, e.description, 32, "ERROR: writing evlrs[%d].description\n", (I32)i);
        if (ok && e.record_length_after_header)
        {
          if (e.data == nullptr)
          {
            fprintf(stderr, "ERROR: there should be %u bytes of data in evlrs[%d].data\n", (U32)e.record_length_after_header, (I32)i);
            ok = FALSE;
          }
          else
          {
            // payloads of more than 4 GiB are written in pieces
            I64 left = e.record_length_after_header;
            const U8* p = e.data;
            while (ok && left > 0)
            {
              // Each put is at most 0x40000000 bytes so the size fits a U32. For example, 2.5 ×
              // 2^30 bytes go out as 2^30, 2^30 and 2^29.
              U32 n = (left > (I64)0x40000000) ? 0x40000000u : (U32)left;
              ok = put_field(stream, p, n, "ERROR: writing %u bytes of data from evlrs[%d].data\n", (U32)e.record_length_after_header, (I32)i);
              p += n;
              left -= n;
            }
          }
        }
      }
      // The start is patched only when it differs from the announced one. For example, with
      // compressed points the header may have announced 0, and the patch writes the real end of
      // the points, say 52000.
      if (ok && (U64)start != start_of_first_extended_variable_length_record)
      {
        if (patch_possible())
        {
          const I64 end = stream->tell();
          U64 value = (U64)start;
          ok = seek_to(LAS_HEADER_OFFSET_START_OF_FIRST_EVLR) &&
               put_field(stream, &value, 8, "ERROR: updating header->start_of_first_extended_variable_length_record\n") && stream->seek(end);
        }
        else if (!stores_nothing(stream))
        {
          fprintf(stderr, "WARNING: stream not seekable. cannot update start of EVLRs from %" PRIu64 " to %" PRId64 ".\n",
                  start_of_first_extended_variable_length_record, start);
        }
      }
    }

    // The count is patched only when update_npoints is set and the written number differs from
    // npoints. The 32-bit field follows the same rules as update_header, and for 1.4 the extended
    // field receives the full p_count.
    if (ok && update_npoints && p_count != npoints)
    {
      if (patch_possible())
      {
        const I64 end = stream->tell();
        U32 number;
        if (writing_new_point_type) number = 0;
        else if (p_count <= (I64)U32_MAX) number = (U32)p_count;
        else number = writing_las_1_4 ? 0 : U32_MAX;
        ok = seek_to(LAS_HEADER_OFFSET_NUMBER_OF_POINT_RECORDS) && put_field(stream, &number, 4, "ERROR: updating header->number_of_point_records\n");
        if (ok && writing_las_1_4)
        {
          I64 n = p_count;
          ok = seek_to(LAS_HEADER_OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS) &&
               put_field(stream, &n, 8, "ERROR: updating header->extended_number_of_point_records\n");
        }
        // Returning to the saved end keeps the reported byte count and any later bytes on the
        // stream correct.
        ok = ok && stream->seek(end);
      }
      else if (!stores_nothing(stream))
      {
        fprintf(stderr, "WARNING: stream not seekable. cannot update header from %" PRId64 " to %" PRId64 " points.\n", npoints, p_count);
      }
    }
  }
  if (stream)
  {
    // The byte count is taken before the stream is deleted and is relative to the header start. A
    // prefix already on the stream is not counted.
    bytes = stream->tell() - header_start_position;
    // buffered bytes that cannot be written are a failure, not a success
    ByteStreamOutFileLE* file_stream = dynamic_cast<ByteStreamOutFileLE*>(stream);
    // Only a caller's FILE* is flushed here. For a file this writer opened, the member file is
    // non-null and fclose below reports the failure instead.
    if (file_stream && file == nullptr && fflush(file_stream->get_file()) != 0) ok = FALSE;
    if (delete_stream) delete stream;
    stream = nullptr;
  }
  if (file)
  {
    if (fclose(file) != 0) ok = FALSE;
    file = nullptr;
  }
  // Done after the stream and file are closed, so a signal during closing still removes the
  // unfinished file.
  forget_noted_file();
  if (!ok)
  {
    fprintf(stderr, "ERROR: the output is incomplete\n");
    // A failed close reports 0 bytes. npoints keeps the number of points written, and opened
    // returns to FALSE so the writer can be opened again.
    bytes = 0;
  }
  npoints = p_count;
  p_count = 0;
  opened = FALSE;
  return bytes;
}
