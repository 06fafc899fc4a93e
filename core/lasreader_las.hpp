// The reader of LAS 1.0 to 1.4 and compressed LAS files, and its three
// variants that impose new scale factors, new offsets, or both.
#ifndef QUORVANE_LASREADER_LAS_HPP
#define QUORVANE_LASREADER_LAS_HPP

#include "core/lasreader.hpp"

#include <cstdio>
#include <string>

class ChunkedPointReader;

class LASreaderLAS : public LASreader
{
public:
  LASreaderLAS();
  ~LASreaderLAS() override;

  // Opens the named file and reads it through the stream open (the virtual
  // one, so that a variant's conversion applies).
  BOOL open(const char* file_name, I32 io_buffer_size = 262144, BOOL peek_only = FALSE, U32 decompress_selective = U32_MAX);
  // Reads from a C stream the caller owns (standard input); it is never closed here.
  BOOL open(FILE* file, BOOL peek_only = FALSE, U32 decompress_selective = U32_MAX);
  // Reads from a stream, which the reader keeps (from here on, even when the
  // open fails) and deletes on close while delete_stream is TRUE.
  // peek_only reads the header block only. decompress_selective names the
  // parts of LAS 1.4 points that compressed reading must decode.
  virtual BOOL open(ByteStreamIn* stream, BOOL peek_only = FALSE, U32 decompress_selective = U32_MAX);

  I32 get_format() const override;
  BOOL seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream; }
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;
  // FALSE while the header's box is one that no point can have (inverted,
  // not a number, six zeros for counted points or for points read to the end
  // of a stream, or beyond the reach of the points' integers): it becomes the
  // extent of the points once all of them have been read in order to the end
  // (six zeros for a file without points).
  BOOL has_exact_box_as_read() const override { return !box_unknown; }

  void set_delete_stream(BOOL delete_stream) { this->delete_stream = delete_stream; }
  // Who turns a spatial index stored inside a compressed file into the
  // reader's index during open (borrowed); without one that record is passed by.
  void set_index_record_reader(const LASindexRecordReader* reader) { index_record_reader = reader; }
  const char* get_file_name() const { return file_name; }
  // Whether a new integer coordinate, rounded, lies outside the 32-bit range.
  static BOOL leaves_i32(F64 integer)
  {
    const F64 rounded = round_half_away(integer);
    return !(rounded >= -2147483648.0 && rounded <= 2147483647.0);
  }

protected:
  FILE* file;          // opened here from a name; NULL otherwise
  char* file_name;     // owned copy of the name given to the named open
  ByteStreamIn* stream;
  BOOL delete_stream;
  ChunkedPointReader* point_reader;
  BOOL end_checked;
  // The header announces no points on a stream that cannot seek and has
  // nothing after its points: they are read until the stream ends (unless
  // the header's own waveform data packets or another LAS file follow it,
  // see waveform_record_follows_header and next_file_follows_header).
  BOOL count_unknown;
  const LASindexRecordReader* index_record_reader;
  // The header's box is one that no point can have: it tells nothing about
  // the points until they have been read.
  BOOL box_unknown;

  // A variant's open cannot test the new integers of a box that counts as
  // unknown: the points whose new integer leaves the 32-bit range are counted
  // per axis instead, and warned about when the pass over the points ends.
  void count_overflows_of(int axis, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void count_overflow(int axis, F64 integer)
  {
    if (leaves_i32(integer)) overflow_count[axis]++;
  }
  void report_overflows();
  BOOL counting_overflows;
  I64 overflow_count[3];
  std::string overflow_change[3];   // what moves the axis ("rescaling from 0.01 to 0.001")

private:
  BOOL read_next_point();
  void grow_box();
  void finish_box();
  // The extent of the points read so far (in the file's integers), while
  // every point since the open has been read in order.
  BOOL growing_box;
  I64 grown_count;
  I32 grown_min[3], grown_max[3];
  LASquantizer grown_quantizer;
  // The box is six zeros over points whose number the header does not
  // announce: it is warned about once their number is known.
  BOOL zero_box_of_uncounted;
  // A file without points whose box is invalid in z alone: the x and y
  // bounds of its header (min_x, min_y, max_x, max_y) are its footprint,
  // which reading it keeps.
  BOOL keep_footprint;
  F64 footprint[4];
  // The EVLRs that a stream that cannot seek holds after the points (none
  // of them read into the header) and where they start: read past once the
  // last point is read, so that the stream is taken to its end.
  U32 evlrs_after_points;
  I64 evlrs_after_points_start;
  void read_past_evlrs();
  // Read from standard input (a stream of several LAS files, one per input
  // of the program that passes its points on, holds more after this one):
  // bytes known to follow the file once it is read are warned about.
  BOOL from_stdin;
  I64 file_end;        // where the points end, or the EVLRs read from a seekable stream
  void warn_bytes_after_file();
  // The bytes after a header of unknown count are looked at once, before
  // the first point: the record of waveform data packets that the header
  // announces there, or another LAS file, makes this one a file without
  // points (which bytes are known to follow, in the second case).
  BOOL header_followed;
  BOOL next_file_follows;
  BOOL waveform_record_follows_header();
  BOOL next_file_follows_header();
  // The internal waveform data packets of a LAS 1.3 or 1.4 file that follow
  // its points (or EVLRs) belong to the file: where their record starts and
  // ends (see the definitions).
  U64 waveform_record_start(I64 from) const;
  I64 waveform_record_end(I64 from, I64 length);
  static I64 waveform_record_end_of(const U8* record, U64 start);

  BOOL read_header_block();
  BOOL read_header_fields();
  BOOL check_header_fields();
  BOOL read_later_version_fields(U16& standard_size);
  void warn_invalid_box();
  void judge_box(BOOL invalid_box);
  void judge_box_of_uncounted_points();
  BOOL read_vlrs();
  BOOL read_evlrs();
  BOOL read_internal_index();
  BOOL setup_point(U32 decompress_selective);
  void drop_unfitting_attributes();
  const char* name_for_messages() const;
};

// New scale factors (0 leaves an axis alone); X' = round(X * file scale / new scale).
class LASreaderLASrescale : public virtual LASreaderLAS
{
public:
  LASreaderLASrescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, BOOL warn_on_overflow = TRUE);
  ~LASreaderLASrescale() override {}
  using LASreaderLAS::open;
  BOOL open(ByteStreamIn* stream, BOOL peek_only = FALSE, U32 decompress_selective = U32_MAX) override;
  BOOL read_point_default() override;
  BOOL delivered_coordinate(U32 axis, F64 stored, F64* delivered) const override;

protected:
  // Replaces the header's scale factors and marks the axes; with warnings
  // when the new integers of the bounding box leave the 32-bit range.
  void rescale_header(BOOL warn);
  F64 target_scale[3];
  BOOL warn_on_overflow;
  BOOL rescale_axis[3];
  F64 file_scale[3];
};

// New offsets, given or chosen from the bounding box at each open;
// X' = round((X * scale + file offset - new offset) / scale).
class LASreaderLASreoffset : public virtual LASreaderLAS
{
public:
  LASreaderLASreoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  LASreaderLASreoffset();
  ~LASreaderLASreoffset() override {}
  using LASreaderLAS::open;
  BOOL open(ByteStreamIn* stream, BOOL peek_only = FALSE, U32 decompress_selective = U32_MAX) override;
  BOOL read_point_default() override;
  BOOL delivered_coordinate(U32 axis, F64 stored, F64* delivered) const override;

protected:
  // Chooses the offsets (auto_offset) from the header's box and scale
  // factors, replaces the header's offsets and marks the axes.
  void reoffset_header(BOOL warn);
  F64 target_offset[3];
  BOOL auto_offset;
  BOOL reoffset_axis[3];
  F64 file_offset[3];
};

class LASreaderLASrescalereoffset : public LASreaderLASrescale, public LASreaderLASreoffset
{
public:
  LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset, F64 y_offset, F64 z_offset);
  // with offsets chosen from the bounding box at each open
  LASreaderLASrescalereoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  ~LASreaderLASrescalereoffset() override {}
  using LASreaderLAS::open;
  BOOL open(ByteStreamIn* stream, BOOL peek_only = FALSE, U32 decompress_selective = U32_MAX) override;
  BOOL read_point_default() override;
  BOOL delivered_coordinate(U32 axis, F64 stored, F64* delivered) const override;
};

#endif
