// The merged reader: a list of point files of one format read as one input,
// under one header that describes them all, with the points of every file
// one after the other in list order.
//
// Also the two pieces every wrapping reader (merged, buffered, stored,
// pipe-on) shares: the point copy from an inner reader's point into the
// wrapper's own, and laying a point out for a header.
#ifndef QUORVANE_LASREADER_MERGED_HPP
#define QUORVANE_LASREADER_MERGED_HPP

#include "core/lasreader.hpp"
#include "input/lasreadopener.hpp"

#include <memory>
#include <string>
#include <vector>

// copy_wrapped_point (core/laspoint.hpp) copies an inner reader's point into a wrapper's.

// Lays the point out for the header: from the compression descriptor's item
// list when there is one, else from the point data format and record length
// with the header's attributes. FALSE (after a message) when that fails.
BOOL setup_point_for_header(LASpoint& point, LASheader& header);

// The header of a wrapper becomes its inner reader's (every field; the
// records move, the attribute descriptors are copied).
void take_over_header(LASheader& wrapper, LASheader& inner);

// When the header's extent on an axis (0 x, 1 y, 2 z) does not fit 32-bit
// integers with its scale factor and offset: the offset centred on the
// extent, then the scale factor ten times larger until the extent fits, each
// change with its warning (and rescale or reoffset set). FALSE after an ERROR
// when no scale factor can make it fit (a scale factor that is not positive,
// an extent that is not finite).
BOOL fit_enlarged_box(LASheader& header, I32 axis, BOOL& rescale, BOOL& reoffset);

// The readers that read several files as one (merged, buffered): an area
// query only records the query and sets the header's extent to it (a tile's
// maximum is its upper corner less a thousandth of the scale factor); the
// files apply the query themselves. No seek, no stream of their own.
class LASreaderHeaderArea : public LASreader
{
public:
  BOOL inside_none() override;
  BOOL inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  BOOL inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  BOOL inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;
  BOOL seek(const I64) override { return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }

protected:
  void save_box_for_area();
};

// The readers that wrap one inner reader (stored, pipe-on): the filter, the
// transform and area queries go to the inner reader (the wrapper's header
// keeps the extent it copied); the format is the inner reader's. No seek,
// no stream of their own. The getters of the filter, the transform, the
// ignore rules and the area query answer what the inner reader applies, so
// that a reader on top (a layered reader, which must see every point of the
// file and takes these over) finds them here; the wrapper applies none of
// them itself. Rules given while there is no inner reader (a stored reader
// between its passes) wait for the next one.
class LASreaderInner : public LASreader
{
public:
  LASreader* get_inner() const { return lasreader; }
  I32 get_format() const override;
  void adopt_filter(LASfilter* filter, LASfilterStage* stage) override;
  void adopt_transform(LAStransform* transform, LAStransformStage* stage) override;
  BOOL inside_none() override;
  BOOL inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  BOOL inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  BOOL inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;
  BOOL seek(const I64) override { return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  // the box copied from the inner reader holds its stored coordinates
  BOOL delivered_coordinate(U32 axis, F64 stored, F64* delivered) const override
  {
    return lasreader != nullptr && lasreader->delivered_coordinate(axis, stored, delivered);
  }
  // Takes the filter, the transform and the area query of the inner reader
  // as they are now for the getters (after the inner reader changed).
  void follow_inner();
  // the inner reader applies the transform, unless the wrapper keeps it
  const LASreader* transforming_reader() const override
  {
    return (rules_kept || lasreader == nullptr) ? this : lasreader->transforming_reader();
  }

protected:
  // Takes the inner reader (from now on, also on failure) and its header
  // over and lays the point out; FALSE after a message.
  BOOL take_over(LASreader* inner);
  // Whether the header box that a wrapper copies from inner holds the
  // points: not while it is a box that the points of a LAS file (also under
  // another wrapper) cannot have, until a pass over them found their extent.
  // Readers of other formats keep their box themselves.
  static BOOL copied_box_exact(const LASreader* inner);
  // Gives the rules that wait (see above) to the inner reader.
  void pass_held_rules_on();

public:
  // Whether the bounding box in the header of `reader` is no more than an
  // estimate until its points are read: a reader of another format than LAS
  // (text or PLY without a populate pass, BIN, QFIT, merged tiles of them)
  // whose box is not exact yet. A LAS file's box that no point can have is
  // not such an estimate: it is passed on as it is, and every reader of it
  // finds the extent of the points itself.
  static BOOL box_learned_while_reading(const LASreader* reader)
  {
    return !reader->has_exact_bounding_box() && copied_box_exact(reader);
  }
  // Whether the wrapper applies the filter and the transform to its points
  // itself (see rules_kept).
  BOOL applies_rules() const { return rules_kept; }

protected:
  LASreader* lasreader = nullptr;   // owned
  BOOL held = FALSE;                // rules wait for the next inner reader
  // The wrapper applies the filter and the transform itself (the inner
  // reader only its area query): they are its own, not the inner reader's.
  BOOL rules_kept = FALSE;
};

class LASreaderMerged : public LASreaderHeaderArea
{
public:
  LASreaderMerged();
  ~LASreaderMerged() override;

  void set_io_ibuffer_size(const U32 io_ibuffer_size) { this->io_ibuffer_size = io_ibuffer_size; }
  // A file of the list; FALSE (after a message) for a NULL name, a name that
  // cannot be opened for reading, or a format other than the list's.
  BOOL add_file_name(const char* file_name);
  BOOL add_file_name(const char* file_name, U32 ID);
  // Requested scale factors (0: keep the merged one) and offsets; NULL for none.
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  void set_files_are_flightlines(const I32 files_are_flightlines);
  void set_apply_file_source_ID(const BOOL apply_file_source_ID);
  // settings of text inputs, handed to every text file opened
  void set_translate_intensity(const F32 value) { translate_intensity = value; }
  void set_scale_intensity(const F32 value) { scale_intensity = value; }
  void set_translate_scan_angle(const F32 value) { translate_scan_angle = value; }
  void set_scale_scan_angle(const F32 value) { scale_scan_angle = value; }
  void set_parse_string(const char* parse_string);
  void set_skip_lines(const U32 skip_lines) { this->skip_lines = skip_lines; }
  void set_populate_header(const BOOL populate_header) { this->populate_header = populate_header; }
  void set_pts(const BOOL pts) { this->pts = pts; }
  void set_ptx(const BOOL ptx) { this->ptx = ptx; }
  void set_comma_not_point(const BOOL comma_not_point) { this->comma_not_point = comma_not_point; }
  BOOL add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset, F64 pre_scale, F64 pre_offset, F64 no_data);
  void set_keep_lastiling(const BOOL keep_lastiling) { this->keep_lastiling = keep_lastiling; }

  // Reads the header of every file and builds the merged header.
  BOOL open();
  // Back to the first file; the current file's reader is closed already.
  BOOL reopen();

  U32 get_file_count() const { return (U32)file_names.size(); }
  BOOL get_rescale() const { return rescale; }
  // Whether the transform gets a point source value of its own for each file.
  BOOL sets_point_source() const { return files_are_flightlines || apply_file_source_ID; }
  BOOL get_reoffset() const { return reoffset; }

  I32 get_format() const override;
  // FALSE when the extent of a file was not known at open (PLY without
  // populating, BIN, QFIT), until a pass without an area query has
  // read every file to its end and so grown the header's box over all points.
  BOOL has_exact_box_as_read() const override;
  void adopt_filter(LASfilter* filter, LASfilterStage* stage) override;
  void adopt_transform(LAStransform* transform, LAStransformStage* stage) override;
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

private:
  struct TextAttribute
  {
    I32 data_type;
    std::string name, description;
    F64 scale, offset, pre_scale, pre_offset, no_data;
  };
  struct Box
  {
    F64 min_x, min_y, max_x, max_y;
    BOOL known;   // FALSE: the file's extent is not known before it is read, so no query may skip it
  };

  // the one place per format where its reader is created and opened
  LASinputSettings file_settings() const;
  LASreader* create_reader(BOOL with_rescale, BOOL with_reoffset) const;
  BOOL open_file(const char* file_name, BOOL scanning, BOOL peek_only);
  void add_file_header(const LASheader& h, BOOL first_with_points);
  void warn_layout_differences(const LASheader& h);
  BOOL box_known_at_open() const;
  BOOL find_file_extent(const char* file_name);
  void add_counts_at_end();

  BOOL open_next_file();

  LASreadOpenerKind kind;
  BOOL have_kind;
  LASreader* reader;            // owned; the reader of the list's format
  BOOL file_opened;             // a file is open for reading
  BOOL extent_read = FALSE;     // a pass without area query read every file to its end
  I64 counted_in_pass = 0;      // the points of the files this pass has read to their end

  std::vector<std::string> file_names;
  std::vector<U32> file_names_ID;   // empty, or one ID per file (LAS_READ_OPENER_NO_ID for none)
  std::vector<Box> boxes;
  U32 file_name_current;

  U32 io_ibuffer_size;
  std::unique_ptr<F64[]> scale_factor;
  std::unique_ptr<F64[]> offset;
  I32 files_are_flightlines;
  BOOL apply_file_source_ID;
  F32 translate_intensity, scale_intensity, translate_scan_angle, scale_scan_angle;
  std::string parse_string;
  BOOL have_parse_string;
  U32 skip_lines;
  BOOL populate_header;
  BOOL pts, ptx, comma_not_point;
  std::vector<TextAttribute> attributes_text;
  BOOL keep_lastiling;

  BOOL warned_point_type, warned_point_size, warned_attributes;
  BOOL rescale, reoffset;
};

#endif
