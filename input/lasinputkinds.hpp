// The kinds of point input, in one table: the reader class of each kind (in
// the words of the messages), what it reads, whether a LAX file beside the
// input is used, the format code it reports, the name parts that select it,
// and how its reader is created, opened and reopened. A name selects the
// first row one of whose parts it contains anywhere; a name that selects no
// row is read as text.
#ifndef QUORVANE_LASINPUTKINDS_HPP
#define QUORVANE_LASINPUTKINDS_HPP

#include "input/lasreadopener.hpp"

#include <string>
#include <vector>

class LASreader;

// An attribute declared for text input.
struct LASinputAttribute
{
  I32 data_type;
  const char* name;
  const char* description;
  F64 scale, offset, pre_scale, pre_offset, no_data;
};

// What a reader is created and opened with: the settings of the read opener,
// or those the merged reader keeps for each file of its list.
struct LASinputSettings
{
  const F64* scale_factor = nullptr;  // a new quantizer, or nullptr
  const F64* offset = nullptr;
  BOOL auto_reoffset = FALSE;         // LAS: offsets taken from each file's box
  // text and PLY: the quantizer goes to the reader's rescaling/reoffsetting
  // variant (as for every other kind) instead of to its own setters
  BOOL quantize_by_variant = FALSE;
  BOOL pts = FALSE, ptx = FALSE;
  F32 translate_intensity = 0.0f, scale_intensity = 1.0f;
  F32 translate_scan_angle = 0.0f, scale_scan_angle = 1.0f;
  std::vector<LASinputAttribute> attributes;  // text only
  U8 point_type = 0;
  const char* parse_string = nullptr;
  I32 skip_lines = 0;
  BOOL populate_header = FALSE;
  BOOL comma_not_point = FALSE;
  F64 box_margin = 0.0;               // text: its own quantization holds the box grown by this
  I32 io_buffer_size = 262144;        // LAS
  BOOL peek_only = FALSE;             // LAS: the header only
  U32 decoded_parts = U32_MAX;        // LAS: the parts of compressed points decoded
};

// When a reader of a kind knows its file's counts and extent.
enum LASinputExtent
{
  // from the header at open (text: populated, or read through once at open
  // to settle a quantization of the reader's own)
  LAS_INPUT_EXTENT_AT_OPEN,
  LAS_INPUT_EXTENT_WHILE_READING,  // counts and extent only once read to the end
  LAS_INPUT_EXTENT_SAMPLED,        // counts at open, the extent estimated from a sample until read
  LAS_INPUT_EXTENT_IF_POPULATED,   // at open when the header is populated, else while reading
};

struct LASinputKind
{
  LASreadOpenerKind kind;
  I32 format;               // the code of LASreadOpener::get_file_format; 0 for none
  const char* reader;       // "lasreaderlas"
  const char* description;  // "LAS"
  BOOL has_index;           // a LAX file beside the input is used
  const char* lower;        // ".las"; nullptr: chosen by no name
  const char* upper;        // ".LAS"
  const char* mix_name;     // "LAS", in the message on mixing kinds in one merged input
  BOOL merged_index;        // a LAX file beside each file of a merged input is used
  LASinputExtent extent;
  BOOL records_at_open;     // the number of points is known at open even where the extent is not
  // a new reader of this kind, not yet opened
  LASreader* (*create)(const LASinputSettings& settings);
  // opens a file with a reader that create made; FALSE without a message of its own
  BOOL (*open)(LASreader* reader, const char* name, const LASinputSettings& settings);
  // opens the file once more with the reader that read it; FALSE without a message of its own
  BOOL (*reopen)(LASreader* reader, const char* name, const LASinputSettings& settings);
  // the files beside the input that its reader reads too (nullptr: none)
  std::vector<std::string> (*files_read_beside)(const char* name);
};

// The rows, in the order names are matched, ended by a row whose reader is nullptr.
extern const LASinputKind las_input_kinds[];

// The row that a name selects, or nullptr (the name is read as text).
const LASinputKind* las_input_kind_by_name(const char* name);

// The first row of a kind (its reader, description and index use).
const LASinputKind& las_input_kind(LASreadOpenerKind kind);

#endif
