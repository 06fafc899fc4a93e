// The buffered reader: one file (usually a tile) read together with the
// points of its neighbour files that lie within a distance of the file's
// bounding box. Reading delivers the file's own points first, then the
// buffer points; the header's original-counts record keeps the file's own
// counts and extent, which drop_buffer_points restores.
//
// The file's own points go through the caller's filter and transform, as
// any input does, so they are the points the file gives without the buffer.
// The buffer holds the neighbour points as read; each pass takes them
// through the same steps as the file's points (area query, filter,
// transform), with a filter and transform of their own that start afresh in
// every pass, so that every pass delivers the same points in the same order
// and the state of a rule never passes between the file and its buffer.
#ifndef QUORVANE_LASREADER_BUFFERED_HPP
#define QUORVANE_LASREADER_BUFFERED_HPP

#include "input/lasreader_merged.hpp"
#include "input/lasreadopener.hpp"

#include <memory>
#include <vector>

class LASreaderBuffered : public LASreaderHeaderArea
{
public:
  // buffer points per block of the buffer
  static constexpr U32 BLOCK_POINTS = 10000;

  LASreaderBuffered();
  ~LASreaderBuffered() override;

  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  void set_translate_intensity(const F32 value);
  void set_scale_intensity(const F32 value);
  void set_translate_scan_angle(const F32 value);
  void set_scale_scan_angle(const F32 value);
  void set_parse_string(const char* parse_string);
  void set_skip_lines(const U32 skip_lines);
  void set_populate_header(const BOOL populate_header);
  // the other settings of text inputs, as the read opener holds them
  void set_text_options(const LASreadOpener& settings);
  // The file to read; FALSE (after a message) for a NULL name or one that
  // cannot be opened for reading.
  BOOL set_file_name(const char* file_name);
  BOOL add_neighbor_file_name(const char* file_name);
  void set_buffer_size(const F32 buffer_size) { this->buffer_size = buffer_size; }
  // The file has neighbour files, none of which can reach into its buffer
  // (their boxes told): it is read as buffered all the same, with an
  // original-counts record and a buffer of no points.
  void set_neighbors_out_of_reach(const BOOL value) { neighbors_out_of_reach = value; }
  F32 get_buffer_size() const { return buffer_size; }

  // Opens the file and reads the buffer points of the neighbours into memory.
  BOOL open();
  // The file's first point again; the buffer stays.
  BOOL reopen();
  // Frees the buffer and restores the file's own counts and extent from the
  // original-counts record; FALSE when there is none.
  BOOL drop_buffer_points();

  // The neighbour points held (before the area query and the filter).
  U32 get_number_of_buffer_points() const { return buffered_points; }
  // Prints how many buffer points the reading delivers with the current area
  // query and filter ("LASreaderBuffered: adding %u buffer points."), when
  // neighbours were read; the read opener calls it once the area is set.
  void report_buffer_points();

  I32 get_format() const override;
  void adopt_filter(LASfilter* filter, LASfilterStage* stage) override;
  void adopt_transform(LAStransform* transform, LAStransformStage* stage) override;
  BOOL inside_none() override;
  BOOL inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  BOOL inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  BOOL inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

private:
  template <typename F>
  void both(F f)
  {
    f(lasreadopener);
    f(lasreadopener_neighbors);
  }
  BOOL read_buffer(LASreader* neighbors);
  BOOL requantize_neighbor(const LASquantizer& from);
  void pack(U8* record) const;
  void unpack(const U8* record);
  void requantize();
  void free_buffer();
  // Starts the buffer's filter and transform afresh.
  void rewind_buffer_rules();
  // Whether the unpacked buffer point passes the area query and the buffer's
  // filter; with `transform` it is then transformed. The point stays in the
  // scale factors and offsets it was stored in.
  BOOL take_buffer_point(BOOL transform);

  LASreadOpener lasreadopener;            // opens the file
  LASreadOpener lasreadopener_neighbors;  // opens the neighbours, merged
  LASreader* lasreader;                   // owned; the file's reader
  F32 buffer_size;
  BOOL neighbors_out_of_reach = FALSE;

  std::vector<std::unique_ptr<U8[]>> blocks;
  U32 buffered_points;
  U32 buffered_position;
  U32 record_size;
  BOOL file_exhausted;

  // the buffer's own copies of the caller's filter and transform
  std::unique_ptr<LASfilter> buffer_filter;
  std::unique_ptr<LAStransform> buffer_transform;

  // Points come in these scale factors and offsets; when the header's had to
  // change to hold the enlarged extent, each point is converted.
  BOOL convert;
  F64 from_scale[3], from_offset[3];
  LASquantizer from_quantizer;   // the same values, for the rules
  BOOL rules_copied;             // FALSE when a copy for the buffer failed

  BOOL warned_point_type, warned_point_size;
};

#endif
