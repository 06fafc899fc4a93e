// The read opener: every input option of a tool, the lists of input and
// neighbour files, and the opening of one reader per input.
//
// The opener owns the filter, the transform and the ignore rules built from
// the same command line and lends them to the readers it opens; a reader it
// returns belongs to the caller. The opener must outlive those readers.
#ifndef QUORVANE_LASREADOPENER_HPP
#define QUORVANE_LASREADOPENER_HPP

#include "base/mydefs.hpp"

#include <memory>
#include <string>
#include <vector>

class LASreader;
class LASfilter;
class LAStransform;
class LASignore;
class LASkdtreeRectangles;
class LASreaderTXT;
class LASreaderMerged;
struct LASinputSettings;

// At most this many extra-bytes attributes for text inputs (-iadd_extra).
#define LAS_READ_OPENER_MAX_ATTRIBUTES 32
// The ID of a list entry that was stored without one (lists of mixed kinds).
#define LAS_READ_OPENER_NO_ID U32_MAX

// Input format codes of get_file_format.
enum LASreadOpenerFormat : I32
{
  LAS_READ_OPENER_FORMAT_LAS = 1,
  LAS_READ_OPENER_FORMAT_TNX = 2,
  LAS_READ_OPENER_FORMAT_BIN = 3,
  LAS_READ_OPENER_FORMAT_QFIT = 4,
  LAS_READ_OPENER_FORMAT_TXT = 6,
  LAS_READ_OPENER_FORMAT_SHP = 7,
  LAS_READ_OPENER_FORMAT_ASC = 9,
  LAS_READ_OPENER_FORMAT_BIL = 10,
  LAS_READ_OPENER_FORMAT_DTM = 12
};

// The reader class an input is opened with, chosen by the substrings of its name.
enum LASreadOpenerKind : I32
{
  LAS_READ_OPENER_KIND_LAS = 0,
  LAS_READ_OPENER_KIND_BIN,
  LAS_READ_OPENER_KIND_SHP,
  LAS_READ_OPENER_KIND_ASC,
  LAS_READ_OPENER_KIND_BIL,
  LAS_READ_OPENER_KIND_DTM,
  LAS_READ_OPENER_KIND_PLY,
  LAS_READ_OPENER_KIND_QFIT,
  LAS_READ_OPENER_KIND_TXT
};

// What the passes after the first ask of a stored input (-stored), which
// tells the stored reader what its memory must keep.
enum LASstoredReplays : I32
{
  LAS_STORED_REPLAYS_OTHER_AREAS,           // other area queries than the first pass's (plots)
  LAS_STORED_REPLAYS_FIRST_AREA,            // the first pass's area query only
  LAS_STORED_REPLAYS_FIRST_AREA_KNOWN_BOX,  // so while the header box is known at open (else a
                                            // first pass finds it without the area query)
  LAS_STORED_REPLAYS_LAYERED                // a layered reader on top takes the rules over
};

class LASreadOpener
{
public:
  U32 io_ibuffer_size;
  const char* file_name;        // the input opened last; borrowed
  BOOL merged;
  BOOL stored;
  U32 file_name_index;          // the next file of file_names to open
  U32 file_name_count;          // always file_names.size()
  std::vector<std::string> file_names;
  // per-file values from list files; empty vectors when no entry carried them
  std::vector<U32> file_names_ID;
  std::vector<I64> file_names_npoints;
  std::vector<F64> file_names_min_x, file_names_min_y, file_names_max_x, file_names_max_y;
  LASkdtreeRectangles* file_kdtree;
  F32 buffer_size;
  char* temp_files_base;
  U32 neighbor_file_name_count; // always neighbor_file_names.size()
  std::vector<std::string> neighbor_file_names;
  std::vector<I64> neighbor_file_names_npoints;
  std::vector<F64> neighbor_file_names_min_x, neighbor_file_names_min_y, neighbor_file_names_max_x, neighbor_file_names_max_y;
  LASkdtreeRectangles* neighbor_kdtree;
  std::vector<std::string> list_file_names; // the lists of files read (of inputs and of neighbors)
  BOOL comma_not_point;
  std::unique_ptr<F64[]> scale_factor; // x, y, z; a 0 entry keeps the file's own value
  std::unique_ptr<F64[]> offset;
  BOOL auto_reoffset;
  I32 files_are_flightlines;
  I32 files_are_flightlines_index;
  BOOL apply_file_source_ID;
  BOOL itxt, ipts, iptx;
  F32 translate_intensity;
  F32 scale_intensity;
  F32 translate_scan_angle;
  F32 scale_scan_angle;
  I32 attribute_count;
  I32 attribute_types[LAS_READ_OPENER_MAX_ATTRIBUTES];
  char* attribute_names[LAS_READ_OPENER_MAX_ATTRIBUTES];
  char* attribute_descriptions[LAS_READ_OPENER_MAX_ATTRIBUTES];
  F64 attribute_scales[LAS_READ_OPENER_MAX_ATTRIBUTES];
  F64 attribute_offsets[LAS_READ_OPENER_MAX_ATTRIBUTES];
  F64 attribute_pre_scales[LAS_READ_OPENER_MAX_ATTRIBUTES];
  F64 attribute_pre_offsets[LAS_READ_OPENER_MAX_ATTRIBUTES];
  F64 attribute_no_data_values[LAS_READ_OPENER_MAX_ATTRIBUTES];
  U8 point_type;
  char* parse_string;
  U32 skip_lines;
  BOOL populate_header;
  BOOL keep_lastiling;
  BOOL pipe_on;
  BOOL layers_follow = FALSE;
  LASstoredReplays stored_replays = LAS_STORED_REPLAYS_OTHER_AREAS;
  BOOL boxes_as_read = FALSE;
  BOOL stdin_requested;
  BOOL unique;
  LASfilter* filter;
  LAStransform* transform;
  LASignore* ignore;
  U32 decompress_selective;
  std::unique_ptr<F32[]> inside_tile;      // ll_x, ll_y, size
  std::unique_ptr<F64[]> inside_circle;    // center_x, center_y, radius
  std::unique_ptr<F64[]> inside_rectangle; // min_x, min_y, max_x, max_y
  // A quantization that a text reader chooses itself holds the box of its
  // points grown by this distance (the file of a buffered reader, whose
  // neighbour points within the buffer come in the file's quantization).
  F64 box_margin;

  LASreadOpener();
  ~LASreadOpener();
  LASreadOpener(const LASreadOpener&) = delete;
  LASreadOpener& operator=(const LASreadOpener&) = delete;

  // options
  BOOL parse(int argc, char* argv[], BOOL accept_ignore_options = FALSE);
  I32 unparse(char* buffer) const;
  std::string unparse() const;
  // The options of unparse as separate words (each value as it is, whatever
  // characters it holds), for the argument vector of a child process.
  std::vector<std::string> unparse_words() const;
  void usage() const;
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();

  // the input list, read side
  BOOL has_more_input() const;
  BOOL is_stdin() const;
  BOOL is_buffered() const;
  BOOL is_merged() const { return merged; }
  BOOL is_stored() const { return stored; }
  BOOL is_inside() const;
  void reset();
  const char* get_file_name() const;
  const char* get_file_name(U32 index) const;
  const char* get_file_name_only() const;
  U32 get_file_name_count() const { return file_name_count; }
  U32 get_file_name_index() const { return file_name_index; }
  I32 get_file_format(U32 index) const;
  // The format a file name is read in (its point-file extension; text when
  // it has none).
  static I32 file_format_of_name(const char* name);
  BOOL set_file_name_index(U32 index);
  // the list-file values of an entry; FALSE when the entry has none
  BOOL get_file_name_ID(U32 index, U32& id) const;
  BOOL get_file_name_box(U32 index, F64& min_x, F64& min_y, F64& max_x, F64& max_y) const;
  U32 get_neighbor_file_name_count() const { return neighbor_file_name_count; }
  const char* get_neighbor_file_name(U32 index) const;
  const char* get_temp_files_base() const { return temp_files_base; }
  // The folder where -temp_files puts temporary files: the base itself when
  // it is a folder, else the folder part of the base ("" without -temp_files
  // or a folder part).
  std::string get_temp_files_folder() const;

  // the input list, write side
  BOOL add_file_name(const char* name_or_wildcard, BOOL unique = FALSE);
  BOOL add_file_name_wildcard(const char* name_or_wildcard, BOOL unique = FALSE) { return add_file_name(name_or_wildcard, unique); }
  BOOL add_neighbor_file_name(const char* name_or_wildcard);
  BOOL add_list_of_files(const char* list_file_name, BOOL unique = FALSE);
  BOOL add_neighbor_list_of_files(const char* list_file_name, BOOL unique = FALSE);
  void delete_file_name(U32 index);
  // Notes every file of the lists (inputs, neighbors, the lists of files
  // themselves), the spatial index files beside them, standard input when it
  // is read and is a regular file, and the files the transform reads, as
  // files that the run reads, which no output may replace
  // (platform/runinputs.hpp).
  void note_read_files() const;
  // Notes a point file that the caller opens by name (open(name)) the same
  // way: the file and the spatial index beside it.
  static void note_read_file(const char* name);

  // setters
  void set_merged(const BOOL merged) { this->merged = merged; }
  void set_stored(const BOOL stored) { this->stored = stored; }
  // What the passes after the first ask of a stored input (the tool knows):
  // tells the stored reader what its memory must keep.
  void set_stored_replays(const LASstoredReplays replays) { stored_replays = replays; }
  void set_auto_reoffset(const BOOL auto_reoffset) { this->auto_reoffset = auto_reoffset; }
  void set_apply_file_source_ID(const BOOL apply_file_source_ID) { this->apply_file_source_ID = apply_file_source_ID; }
  void set_pipe_on(const BOOL pipe_on) { this->pipe_on = pipe_on; }
  // The tool plans with the box of the points as they are read (its plots
  // test the points before the transform): the readers' headers keep that
  // box rather than announce the box of the points after a transform that
  // moves them (LASreader::announce_transformed_box).
  void set_boxes_as_read(const BOOL boxes_as_read) { this->boxes_as_read = boxes_as_read; }
  // The tool wraps every reader it opens in its layers: -pipe_on is then
  // left to wrap_pipe_on, so that the points passed on are those the tool
  // reads (layers, then filter, transform and area).
  void set_layers_follow(const BOOL layers_follow) { this->layers_follow = layers_follow; }
  // With -pipe_on and layers following: the reader (with its layers) wrapped
  // in the pipe-on reader, which writes its header now; NULL after a message
  // (the reader is deleted). Otherwise the reader itself.
  LASreader* wrap_pipe_on(LASreader* reader);
  void set_populate_header(const BOOL populate_header) { this->populate_header = populate_header; }
  void set_buffer_size(const F32 buffer_size) { this->buffer_size = buffer_size; }
  F32 get_buffer_size() const { return buffer_size; }
  // The opener owns the filter and transform it is given; one it held before is deleted.
  void set_filter(LASfilter* filter);
  void set_transform(LAStransform* transform);
  LASfilter* get_filter() const { return filter; }
  LAStransform* get_transform() const { return transform; }
  LASignore* get_ignore() const { return ignore; }
  void set_files_are_flightlines(const I32 files_are_flightlines);
  void set_files_are_flightlines_index(const I32 files_are_flightlines_index);
  void set_io_ibuffer_size(const U32 io_ibuffer_size) { this->io_ibuffer_size = io_ibuffer_size; }
  void set_parse_string(const char* parse_string);
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  void set_translate_intensity(const F32 value) { translate_intensity = value; }
  void set_scale_intensity(const F32 value) { scale_intensity = value; }
  void set_translate_scan_angle(const F32 value) { translate_scan_angle = value; }
  void set_scale_scan_angle(const F32 value) { scale_scan_angle = value; }
  void set_skip_lines(const U32 skip_lines) { this->skip_lines = skip_lines; }
  BOOL add_attribute(I32 data_type, const char* name, const char* description = nullptr, F64 scale = 1.0, F64 offset = 0.0, F64 pre_scale = 1.0, F64 pre_offset = 0.0, F64 no_data = 2e307);
  void set_decompress_selective(const U32 decompress_selective);
  void set_inside_tile(const F32 ll_x, const F32 ll_y, const F32 size);
  void set_inside_circle(const F64 center_x, const F64 center_y, const F64 radius);
  void set_inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y);
  void set_keep_lastiling(const BOOL keep_lastiling) { this->keep_lastiling = keep_lastiling; }
  void set_box_margin(const F64 box_margin) { this->box_margin = box_margin; }
  void set_temp_files_base(const char* temp_files_base);

  // opening
  LASreader* open(const char* other_file_name = nullptr, BOOL reset = FALSE);
  BOOL reopen(LASreader* lasreader, BOOL remain_buffered = TRUE);

  // The neighbour files of a buffered input: of the explicit name, else of
  // list entry index (see open). A list without boxes is looked up by the
  // boxes of the files' headers (each read once); an input that its list gave
  // no box takes the box that the neighbour list gives its file, else its
  // header's. *by_own_box (when given) tells whether the input's box came so
  // (not from its list, nor left unknown for an explicit name). The boxes of
  // headers are looked up by the input's header box (where its list gave
  // another box too); *passed_over (when given) tells whether the boxes (the
  // lists' or the headers') left out a file other than the input.
  std::vector<std::string> collect_neighbors(const char* other_file_name, U32 index, BOOL* by_own_box = nullptr,
                                             BOOL* passed_over = nullptr);

  // The box by which input file index (neighbor: neighbour file index) is
  // found as a neighbour: the one its list gave, else its header's; FALSE when
  // neither is known (a file without points, a header box that is not the
  // points' extent, a file that is not LAS or does not open).
  BOOL get_file_box(U32 index, BOOL neighbor, F64 box[4]) const;

  // The reader class of a name: the substring tests of open and reopen.
  static LASreadOpenerKind get_kind_by_name(const char* name);

  // Whether a file that exists is not a regular file (a FIFO, a pipe such as
  // /dev/stdin, a device): its bytes can be read only once, and opening it
  // waits for a writer.
  static BOOL is_read_once_file(const char* name);
  // The first input that is such a file; nullptr when there is none.
  const char* first_read_once_input() const;
  // A run that refuses its inputs lets the writers of its FIFOs go: each
  // FIFO of the lists is opened without waiting and closed, so that a writer
  // waiting for a reader ends (with a broken pipe) instead of waiting for good.
  void release_read_once_files() const;
  static void release_read_once_file(const char* name);
  // A merged or buffered input reads each of its files (and neighbour files)
  // more than once: the header of each at the open and its points later, or
  // a file as an input and again as a neighbour. When one of them can be
  // read only once, the message that names it (and the cure) is printed and
  // TRUE returned. The answer is kept until a list changes.
  BOOL refuse_read_once_files() const;
  // The file that refuse_read_once_files names, without a message; nullptr
  // when the input is neither merged nor buffered or has no such file.
  const char* read_once_file_read_again() const;

private:
  friend struct ReadOptionParser;  // the handlers of the option table
  std::string current_file_name;
  enum StoreKind { STORE_PLAIN, STORE_ID, STORE_BOX };
  BOOL store_file_name(const char* name, BOOL unique, StoreKind kind, U32 id, I64 npoints, F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  BOOL store_neighbor_file_name(const char* name, BOOL unique, BOOL with_box, I64 npoints, F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  BOOL expand_file_name(const char* name_or_wildcard, BOOL unique, BOOL neighbor, U32* matched = nullptr);
  void set_current_file_name(const char* name);
  BOOL read_list_of_files(const char* list_file_name, BOOL unique, BOOL neighbor);
  void rebuild_kdtree(BOOL neighbor);
  // The boxes of the headers of the inputs (1: of the neighbour files) and
  // their tree, read at the first look-up; nullptr for a list with a file
  // that is not LAS.
  struct HeaderBoxes;
  mutable HeaderBoxes* header_boxes[2] = {nullptr, nullptr};
  // the lists' sizes at the last look-up of read_once_file_read_again (-1:
  // none since a name was stored), and the file it found
  mutable I64 read_once_checked[2] = {-1, -1};
  mutable std::string read_once_name;
  HeaderBoxes* read_header_boxes(BOOL neighbor) const;
  void forget_header_boxes(BOOL neighbor);
  BOOL own_box(U32 index, const std::string& current, F64 box[4]) const;
  BOOL parse_end(int argc, char* argv[]);
  BOOL is_merged_input() const;
  BOOL is_buffered_input() const;

  // opening, in lasreadopener_open.cpp
  LASreader* open_merged();
  LASreader* open_buffered(const char* other_file_name, BOOL reset);
  LASreader* open_single(const char* other_file_name, BOOL reset);
  LASreader* open_stdin();
  LASreader* open_format(LASreadOpenerKind kind, const char* name);
  LASreaderTXT* create_text_reader() const;
  LASinputSettings input_settings() const;
  U32 decoded_parts() const;
  LASreader* wrap(LASreader* reader, const char* inner_name, BOOL from_stdin = FALSE);
  void lend_text_settings(LASreaderMerged* reader) const;
  // The one area query that the open of a reader applies (las_order: a LAS
  // file's order of queries), none when no query is set.
  void apply_area(LASreader* reader, BOOL las_order) const;
  void reapply_area(LASreader* reader, BOOL las_order) const;
  void lend_rules(LASreader* reader) const;
  void announce_box(LASreader* reader) const;
  void point_source_placeholder(BOOL has_value, U16 value);
};

#endif
