// The reader of points from text lines (also PTS and PTX scans). A parse
// string names, symbol by symbol, what each field of a line holds; the
// header is derived from the parse string, from the declared extra-bytes
// attributes and either from the first point (growing while reading) or from
// a counting pass over the whole file (populate).
#ifndef QUORVANE_LASREADER_TXT_HPP
#define QUORVANE_LASREADER_TXT_HPP

#include "formats/lasreader_foreign.hpp"

#include <string>

// At most this many declared extra-bytes attributes.
#define LAS_TXT_MAX_ATTRIBUTES 32

class LASreaderTXT : public LASreaderForeign
{
public:
  LASreaderTXT();
  ~LASreaderTXT() override;

  void set_pts(BOOL pts);
  void set_ptx(BOOL ptx);
  void set_translate_intensity(F32 translate_intensity) { this->translate_intensity = translate_intensity; }
  void set_scale_intensity(F32 scale_intensity) { this->scale_intensity = scale_intensity; }
  void set_translate_scan_angle(F32 translate_scan_angle) { this->translate_scan_angle = translate_scan_angle; }
  void set_scale_scan_angle(F32 scale_scan_angle) { this->scale_scan_angle = scale_scan_angle; }
  // Declares one extra-bytes attribute (data type counted from 1). A NULL
  // name becomes "attribute N". FALSE (with a message) beyond 32 attributes.
  BOOL add_attribute(I32 data_type, const char* name, const char* description = nullptr, F64 scale = 1.0, F64 offset = 0.0,
                     F64 pre_scale = 1.0, F64 pre_offset = 0.0, F64 no_data = 2e307);

  BOOL open(const char* file_name, U8 point_type = 0, const char* parse_string = nullptr, I32 skip_lines = 0, BOOL populate_header = FALSE);
  // Reads a stream the caller opened (standard input); the reader owns it
  // from here on (standard input itself is never closed).
  BOOL open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines, BOOL populate_header);
  BOOL reopen(const char* file_name) override;

  I32 get_format() const override { return 6; }
  BOOL seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

  const char* get_parse_string() const { return parse_string.empty() ? nullptr : parse_string.c_str(); }
  BOOL is_populated() const { return populated_header; }
  // TRUE: when the header is not populated and the reader chooses the scale
  // factors or offsets itself, open reads the input through once for the box
  // and the count of its points and then starts again at the first point, so
  // every point read is quantized with a quantization that holds them all
  // (standard input is kept in a temporary file for this). Set before open.
  void set_box_first_pass(BOOL box_first_pass) { this->box_first_pass = box_first_pass; }
  // A quantization of the reader's own holds the box of the points grown by
  // this distance on every side (a tile whose neighbour points within that
  // distance are quantized like its own). Set before open.
  void set_box_margin(F64 box_margin) { this->box_margin = box_margin; }

  // The parse string check of open; public for the option checks of tools.
  BOOL check_parse_string(const char* parse_string);

protected:
  // After a populate pass: marks the header populated and exact and closes
  // the file and opens it again (mode "r" or "rb") for the pass that delivers
  // the points; a temporary copy of a stream is read again from its start.
  BOOL reopen_after_populate(const char* file_name, const char* mode);

  U8 point_type;
  std::string parse_string;   // empty when none (after a failed open)
  F32 translate_intensity;
  F32 scale_intensity;
  F32 translate_scan_angle;
  F32 scale_scan_angle;
  I32 skip_lines;
  BOOL populated_header;
  BOOL ipts;
  BOOL iptx;
  BOOL file_is_stdin;

  // the current line, read whole, with its newline
  char* line;
  size_t line_capacity;
  ssize_t line_length;

  I32 number_attributes;
  I32 attribute_data_types[LAS_TXT_MAX_ATTRIBUTES];
  std::string attribute_names[LAS_TXT_MAX_ATTRIBUTES];
  std::string attribute_descriptions[LAS_TXT_MAX_ATTRIBUTES];
  BOOL attribute_has_description[LAS_TXT_MAX_ATTRIBUTES];
  F64 attribute_scales[LAS_TXT_MAX_ATTRIBUTES];
  F64 attribute_offsets[LAS_TXT_MAX_ATTRIBUTES];
  F64 attribute_pre_scales[LAS_TXT_MAX_ATTRIBUTES];
  F64 attribute_pre_offsets[LAS_TXT_MAX_ATTRIBUTES];
  F64 attribute_no_data[LAS_TXT_MAX_ATTRIBUTES];
  I32 attribute_starts[LAS_TXT_MAX_ATTRIBUTES];

  // the PTX header
  I64 ptx_cols, ptx_rows;
  F64 ptx_translation[3];
  F64 ptx_rotation[9];
  F64 ptx_matrix[16];

  // the largest p_count whose point already grew the header, so that points
  // read again after a backward seek are not counted twice
  I64 grown_count;
  // the PLY reader converts its ASCII lines with this machinery, with its
  // own rules for scan angle and classification
  BOOL ply_rules;
  BOOL box_first_pass;
  // the pass of the box-first open is running: its points are not kept
  BOOL box_pass;
  // the input is a temporary copy of a stream that cannot be read twice
  BOOL spooled;
  F64 box_margin;
  // points of the area query that the quantization cannot hold, passed over
  // instead of wrapped (reported and reset by close)
  I64 left_out_of_area;

  // Closes the stream (standard input itself stays open) and forgets it.
  void drop_stream();
  // Frees the line, closes the file (not reading a pipe to its end),
  // forgets the parse string, skip_lines 0, populated_header FALSE.
  void clean();
  // Reads the next line whole into `line`; FALSE at the end of the input.
  BOOL read_line();
  // Converts the current line with a parse string into the point.
  BOOL parse(const char* parse_string);
  // One extra-bytes value into the point (after pre-scale and pre-offset).
  BOOL parse_attribute_value(I32 index, F64 value);
  // one field of a line for one symbol of the parse string
  enum FieldResult { FIELD_READ, FIELD_FAILED, FIELD_NONE };
  FieldResult parse_field(char symbol, const char*& l, const char*& s, BOOL extended);
  void set_return_field(BOOL returns, I32 n, BOOL extended);
  void set_flag_field(char symbol, I32 n);
  void set_classification_field(I32 n, BOOL extended);
  const char* parse_hex_rgb(const char* l);
  const char* parse_hex_intensity(const char* l);
  // Reads lines until one parses; the skip warning for the others.
  BOOL parse_next_line(const char* parse_string);
  // "WARNING: cannot parse '%s' with '%s'. skipping ...": the line without its last character.
  void warn_skipping(const char* parse_string);
  // The attribute descriptors of the declared attributes, appended to the header.
  BOOL init_attributes();
  // Point data format and record length from the parse string or the request; FALSE for 4, 5, > 8.
  BOOL set_point_format(U8 requested, const char* parse_string);
  // The extra-bytes VLR of the header's descriptors (removed when none).
  void add_extra_bytes_vlr();
  // Header counts from npoints as a populate pass would set them.
  void set_counts_from_npoints();
  // The attributes' min and max from the current point (first: set, else grow).
  void attributes_min_max(BOOL first);
  // Counts the point's return (as the populate pass does).
  void count_return();
  // Widens the box with the point's coordinates.
  void grow_box();
  // The PTS count line or the ten PTX lines; FALSE after a message.
  BOOL read_pts_ptx_header(BOOL keep_counts);
  // skip_lines, then the PTS/PTX header lines.
  BOOL skip_header_lines();
  void quantize_point();
  // Whether the quantization holds the x and y of the current point.
  BOOL quantization_holds_point() const;
  // Whether the current point's coordinates (not yet quantized) lie in the area query.
  BOOL area_holds_point() const;
  // When the x and y quantization cannot hold the header's box grown by the
  // box margin, moves the offsets and the scale factors that were not
  // requested to the finest of 1e-7, 1e-6, ... 0.01 (not finer than before)
  // that holds it, or, for a wider box, coarsens each axis as a merged input
  // does (offset centred, scale factor times ten until it holds), with a
  // warning; when the margin cannot be held, the box itself is. after_reading:
  // the points of a pass were quantized before. TRUE when it changed the
  // quantization.
  BOOL fit_quantization(BOOL after_reading);
  BOOL fit_quantization(BOOL after_reading, F64 margin);

  // The stream open after the stream has been taken over.
  BOOL open_stream(FILE* f, BOOL f_piped, const char* file_name, U8 requested_type, const char* ps, I32 skip, BOOL populate_header);
  // Whether stream f cannot be read again from its start, by a seek or by
  // opening its name once more: standard input, a stream without a name, a
  // named FIFO; a decompressor's pipe (f_piped) is started again on the
  // packed file only when that is a regular file.
  static BOOL is_read_once(FILE* f, BOOL f_piped, const char* file_name);
  // Copies the rest of the stream (of file_name, NULL for standard input)
  // into a temporary file and reads that; a folder of temporary files that
  // cannot take it ends the program (platform::copy_into_temporary_file).
  BOOL spool_input(const char* file_name);

private:
  BOOL populate_pass(const char* file_name);
  // The box-first pass and the start again at the first point.
  BOOL settle_quantization(const char* file_name);
  // The header's point record counts from npoints, as a full pass knows it.
  void set_record_counts();
  // From the start of the open input: the header lines, the first point.
  BOOL restart_at_first_point();
  // TRUE when the x (0) or y (1) scale factor is the reader's own choice.
  BOOL own_scale(int axis) const;
  BOOL own_offset() const { return offset == nullptr && !variant_reoffset; }
  // TRUE when any x/y scale factor or offset is the reader's own choice.
  BOOL own_quantization() const { return own_scale(0) || own_scale(1) || own_offset(); }
};

typedef LASreaderForeignRescale<LASreaderTXT> LASreaderTXTrescale;
typedef LASreaderForeignReoffset<LASreaderTXT> LASreaderTXTreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderTXT> LASreaderTXTrescalereoffset;

#endif
