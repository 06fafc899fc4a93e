// The writer of LAS and compressed LAS files: writes the header block, the
// header's VLRs and the suite's own records (compression, tiling, original
// counts), hands the points to the point writer frame, and on close writes
// the chunk table and the EVLRs and patches the counts into the header.
#ifndef QUORVANE_LASWRITER_LAS_HPP
#define QUORVANE_LASWRITER_LAS_HPP

#include "base/bytestreamout.hpp"
#include "core/laswriter.hpp"

class Tarnex;

#include <cstdio>
#include <string>

class ChunkedPointWriter;

class LASwriterLAS : public LASwriter
{
public:
  LASwriterLAS();
  ~LASwriterLAS() override;

  // compressor: 0 raw points, 2 chunked, 3 layered (native); requested_version
  // 0 chooses the default codec version; chunk_size below 0 keeps 50000.
  // The header must stay alive until close.
  BOOL open(const char* file_name, const LASheader* header, U32 compressor = 0, I32 requested_version = 0, I32 chunk_size = 50000,
            I32 io_buffer_size = 262144);
  // On a C stream the caller owns (standard output).
  BOOL open(FILE* file, const LASheader* header, U32 compressor = 0, I32 requested_version = 0, I32 chunk_size = 50000);
  // On a stream, which the writer deletes on close.
  BOOL open(ByteStreamOut* stream, const LASheader* header, U32 compressor = 0, I32 requested_version = 0, I32 chunk_size = 50000);
  // Points whose number is not known in advance, on a stream that cannot
  // seek back to their header (a pipe): the header written announces no
  // points and no EVLRs (those are left out, with a warning), the points are
  // written uncompressed and nothing follows them, so that our reader takes
  // every point up to the end of the stream and nothing else. close neither
  // warns about the count nor patches it (see set_count_unknown).
  BOOL open_count_unknown(FILE* file, const LASheader* header);
  // On a new stream that stores nothing and counts the bytes (output to nothing).
  BOOL open(const LASheader* header, U32 compressor = 0, I32 requested_version = 0, I32 chunk_size = 50000);

  BOOL write_point(const LASpoint* point) override;
  BOOL chunk() override;
  BOOL update_header(const LASheader* header, BOOL use_inventory = FALSE, BOOL update_extra_bytes = FALSE) override;
  I64 close(BOOL update_npoints = TRUE) override;
  BOOL header_updatable() const override { return patch_possible(); }

  ByteStreamOut* get_stream() const { return stream; }

  // The header written announces no points because their number is not known
  // in advance (points passed on to a pipe while they are read): close then
  // neither warns about the difference nor tries to patch the counts.
  void set_count_unknown(BOOL count_unknown) { this->count_unknown = count_unknown; }
  // The header written announces the points of the input, but the number
  // written is known only at the end (a filter drops points while they are
  // read): close patches the counts to the points written, and a difference
  // is no short write to warn about.
  void set_count_estimated(BOOL count_estimated) { this->count_estimated = count_estimated; }

private:
  BOOL write_header(const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size);
  BOOL setup_point_layout(const LASheader* header, U32 compressor_requested, I32 requested_version, I32 chunk_size, U8* format_out,
                          Tarnex** tarnex_out);
  BOOL write_header_block(const LASheader* header, Tarnex* tarnex, U8 format, I64* announced_out);
  BOOL write_header_vlrs(const LASheader* header);
  BOOL write_tarnex_vlr(Tarnex* tarnex);
  BOOL write_own_vlrs_and_user_data(const LASheader* header);
  BOOL seek_to(I64 offset);
  BOOL patch_possible() const;
  // The file that open noted is finished or given up: no longer removed
  // when the program is ended by a signal.
  void forget_noted_file();

  FILE* file;                     // opened here from a name; NULL otherwise
  std::string noted_name;         // the file that open created or truncated, unfinished until close
  ByteStreamOut* stream;
  BOOL delete_stream;
  ChunkedPointWriter* writer;
  BOOL opened;                    // the header was written and the point writer is ready
  I64 header_start_position;
  U16 header_size;                // as written
  U8 version_minor;               // as written
  U8 point_data_format;           // as written, without the compression bit
  U32 compressor;
  BOOL writing_las_1_4;
  BOOL writing_new_point_type;
  U64 start_of_first_extended_variable_length_record;   // as written at open
  U32 number_of_extended_variable_length_records;
  const LASevlr* evlrs;           // the header's, borrowed until close
  BOOL count_unknown;
  BOOL count_estimated;
  BOOL announce_no_points;        // while open_count_unknown writes the header
};

#endif
