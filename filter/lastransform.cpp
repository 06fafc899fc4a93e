/*
 * Turns option words into an ordered list of point operations and applies them to each point.
 * Parsing looks each argument up in an option table built once; generic rows create an OpSimple
 * from the row's spec, and special rows run their own code. The transform owns the operation array
 * and an optional filter, and points the filter would drop pass through unchanged. After every
 * change to the operations, the filter or the recording of coordinates as read, plan_shift decides
 * whether a coordinate shift can replace the operation loop. The operations can also be written
 * back as command text or words, and fresh_copy rebuilds a transform by parsing those words again.
 */
#include "filter/lastransform.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lasoperation_common.hpp"
#include "base/lasoptionscan.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

using namespace critcommon;

// Appends "-", the name and a blank, then returns the growth of the string; for "translate_x" on
// an empty string this gives "-translate_x " and 13.
I32 LASoperation::get_command(std::string& string) const
{
  size_t old = string.size();
  string += "-";
  string += name();
  string += " ";
  return (I32)(string.size() - old);
}

// keyword and numbers: the words of the text
void LASoperation::get_words(std::vector<std::string>& words) const
{
  // Builds the command text first and then splits it into words, so an operation that overrides
  // only get_command still gets matching words.
  std::string text;
  get_command(text);
  for (std::string& word : optscan::plain_words(text)) words.push_back(std::move(word));
}

// ---------------------------------------------------------------------------
// the generic operation

OpSimple::OpSimple(const OpSpec& spec, const OptionArgs& args, F64* registers) : spec(spec), n(args.n), registers(registers)
{
  // Copies every one of the MAX slots of each argument array, used or not, before setup runs, so
  // setup can derive further values from the arguments.
  for (int k = 0; k < OptionArgs::MAX; k++)
  {
    lf[k] = args.lf[k];
    f[k] = args.f[k];
    d[k] = args.d[k];
    u[k] = args.u[k];
  }
  if (spec.setup) spec.setup(*this);
}

I32 OpSimple::get_command(std::string& s) const
{
  size_t old = s.size();
  s += "-";
  s += spec.name;
  s += spec.suffix;
  s += " ";
  // Each character of the spec's command stands for the argument in slot k and picks its array and
  // print format; for command "Lu" this prints lf[0] and then u[1]. Characters not listed print
  // nothing, but they still use up slot k.
  for (int k = 0; spec.command[k]; k++)
  {
    switch (spec.command[k])
    {
    case 'L': append_param(s, P_LF, lf[k]); break;
    case 'g': append_param(s, P_G64, lf[k]); break;
    case 'G': append_param(s, P_G32, f[k]); break;
    case 'F': append_param(s, P_F32, f[k]); break;
    case 'd': append_param(s, P_D, d[k]); break;
    case 'D': append_param(s, P_D, u[k]); break;
    case 'u': append_param(s, P_U, u[k]); break;
    default: break;
    }
  }
  return (I32)(s.size() - old);
}

static OptionResult run_simple(TransformParser& p, OptionArgs& a)
{
  // Every generic row goes through here: the row's payload spec and the parsed arguments become an
  // OpSimple that writes into the transform's shared registers.
  return p.add(new OpSimple(*p.payload, a, p.transform->registers));
}

TransformRow op_row(const char* keywords, const char* scans, const char* desc, const char* words,
                    const char* name, const char* command, U32 bits, OpApply apply)
{
  // The payload filled here is the spec that run_simple later passes to OpSimple through the
  // parser.
  TransformRow row = option_row<TransformParser>(keywords, scans, desc, run_simple);
  row.words = words;
  row.payload.name = name;
  row.payload.command = command;
  row.payload.bits = bits;
  row.payload.apply = apply;
  return row;
}

// Always FALSE: a spec using this reports that its delivered box cannot be derived from the box
// handed in.
BOOL box_of_points_only(const OpSimple&, F64*, F64*, U32*)
{
  return FALSE;
}

TransformRow op_special(const char* keywords, const char* scans, const char* desc, const char* words,
                        OptionResult (*run)(TransformParser&, OptionArgs&))
{
  // Rows with their own run function get no operation spec in their payload.
  TransformRow row = option_row<TransformParser>(keywords, scans, desc, run);
  row.words = words;
  return row;
}

BOOL opcommon::check_file_name(const char* keyword, const char* name)
{
  // A name is accepted only if it holds no double quote, because parse(char*) treats double-quoted
  // parts as a single word.
  if (strchr(name, '"') == nullptr) return TRUE;
  fprintf(stderr, "ERROR: '%s' cannot take the file name '%s' because it contains a double quote\n", keyword, name);
  return FALSE;
}

// ---------------------------------------------------------------------------
// the transform

LAStransform::LAStransform() : num_operations(0), alloc_operations(0), operations(nullptr), filtered(FALSE), filter(nullptr)
{
  // The shared registers start at zero before any operation runs.
  for (int r = 0; r < 16; r++) registers[r] = 0.0;
}

LAStransform::~LAStransform()
{
  clean();
}

void LAStransform::clean()
{
  // Operations are deleted before the filter, and plan_shift runs last. With no operations left it
  // only stops the shift.
  for (U32 i = 0; i < num_operations; i++) delete operations[i];
  delete[] operations;
  operations = nullptr;
  num_operations = 0;
  alloc_operations = 0;
  if (filter)
  {
    filter->clean();
    delete filter;
    filter = nullptr;
  }
  plan_shift();
}

void LAStransform::add_operation(LASoperation* operation)
{
  // The array grows by 16 slots each time it is full: the first add allocates 16 slots and the
  // 17th grows the array to 32.
  if (num_operations == alloc_operations)
  {
    const U32 capacity = alloc_operations + 16;
    LASoperation** more = new LASoperation*[capacity];
    for (U32 i = 0; i < num_operations; i++) more[i] = operations[i];
    delete[] operations;
    operations = more;
    alloc_operations = capacity;
  }
  operations[num_operations++] = operation;
  // Adding any operation can start or stop the coordinate shift, so the shift plan is rebuilt.
  plan_shift();
}

void LAStransform::remove_operation(const char* name)
{
  for (U32 i = 0; i < num_operations; i++)
  {
    // Only the first operation with a matching name is removed; the later ones move down one slot
    // and keep their order.
    if (strcmp(operations[i]->name(), name) == 0)
    {
      delete operations[i];
      for (U32 j = i + 1; j < num_operations; j++) operations[j - 1] = operations[j];
      num_operations--;
      plan_shift();
      return;
    }
  }
}

void LAStransform::set_filter(LASfilter* new_filter)
{
  // handing over the filter already owned keeps it
  if (filter && filter != new_filter)
  {
    filter->clean();
    delete filter;
  }
  filter = new_filter;
  if (filter == nullptr) filtered = FALSE;
  plan_shift();
}

void LAStransform::plan_shift()
{
  // (a filtered transform leaves the points its filter drops as they are)
  shift.stop();
  // A shift is planned only when there is no filter, no coordinates as read are being recorded,
  // and at least one operation exists.
  if (filter || as_read || num_operations == 0) return;
  std::vector<std::array<F64, 3>> translations;
  U32 axes = 0;
  for (U32 i = 0; i < num_operations; i++)
  {
    std::array<F64, 3> t = {0.0, 0.0, 0.0};
    const U32 a = operations[i]->translation(t.data());
    // A single operation that is not a translation leaves the shift stopped, so every point then
    // goes through the operation loop.
    if (a == 0) return;
    translations.push_back(t);
    // The axes of all operations are combined; translate_x (bit 0) followed by translate_z (bit 2)
    // gives 5.
    axes |= a;
  }
  shift.start(translations, axes);
}

void LAStransform::set_point_source(U16 value)
{
  remove_operation("set_point_source");
  add_operation(new_set_point_source(value));
}

void LAStransform::transform(LASpoint* point)
{
  // The coordinates are recorded before the filter test, so points the filter drops are recorded
  // too.
  if (as_read)
  {
    as_read->x = point->get_x();
    as_read->y = point->get_y();
    as_read->recorded = TRUE;
  }
  // A TRUE result means the filter would drop the point, and such a point keeps all its fields.
  if (filter && filter->filter(point)) return;
  // When the planned shift handles the point, the operation loop is skipped.
  if (shift.shift(point)) return;
  for (U32 i = 0; i < num_operations; i++) operations[i]->transform(point);
}

U32 LAStransform::transform_box(const F64 scale[3], const F64 offset[3], F64 min[3], F64 max[3]) const
{
  // The work is done on copies, so the caller's min and max change only when LAS_BOX_MOVED is
  // returned.
  F64 lo[3] = {min[0], min[1], min[2]}, hi[3] = {max[0], max[1], max[2]};
  U32 moved = 0;
  for (U32 i = 0; i < num_operations; i++)
  {
    U32 axes = 0;
    // One operation whose output box cannot be derived makes the whole result unknown.
    if (!operations[i]->transform_box(lo, hi, &axes)) return LAS_BOX_UNKNOWN;
    for (U32 a = 0; a < 3; a++)
    {
      if (!(axes & (1u << a))) continue;
      // each bound where a point at it is stored: the rule store is
      // monotonic, so the stored bounds hold every stored point; one that
      // wraps past the integers leaves the points anywhere
      for (F64* bound : {&lo[a], &hi[a]})
      {
        I64 overflow = 0;
        // The bound is stored as an integer and turned back into a coordinate; with scale 0.01 and
        // offset 0, a q of 123 gives the bound 1.23.
        const I32 q = opcommon::store(*bound, offset[a], scale[a], &overflow);
        // Overflow past the integer range, or a scale that is not positive (NaN included), makes
        // the stored bounds meaningless.
        if (overflow || !(scale[a] > 0.0)) return LAS_BOX_UNKNOWN;
        *bound = scale[a] * q + offset[a];
      }
    }
    moved |= axes;
  }
  // No operation touched x, y or z, so the box handed in still holds.
  if (moved == 0) return LAS_BOX_KEPT;
  // points that the owned filter would drop keep their coordinates
  if (filter) return LAS_BOX_UNKNOWN;
  for (U32 a = 0; a < 3; a++)
  {
    min[a] = lo[a];
    max[a] = hi[a];
  }
  return LAS_BOX_MOVED;
}

void LAStransform::reset()
{
  // Differs from rewind only in the call made on the filter; the operations and registers are
  // treated the same in both.
  for (U32 i = 0; i < num_operations; i++) operations[i]->reset();
  if (filter) filter->reset();
  for (int r = 0; r < 16; r++) registers[r] = 0.0;
}

void LAStransform::rewind()
{
  for (U32 i = 0; i < num_operations; i++) operations[i]->reset();
  if (filter) filter->rewind();
  for (int r = 0; r < 16; r++) registers[r] = 0.0;
}

U32 LAStransform::decompress_selective() const
{
  U32 bits = 0;
  // The result is the union of the bits from every operation and from the filter.
  for (U32 i = 0; i < num_operations; i++) bits |= operations[i]->decompress_selective();
  if (filter) bits |= filter->decompress_selective();
  return bits;
}

BOOL LAStransform::changes_z() const
{
  // the operations (of every family) that write a point's z
  static const char* const z_operations[] = {
      "translate_z", "translate_xyz", "translate_then_scale_z", "scale_z", "scale_xyz", "rotate_xz", "rotate_yz",
      "transform_helmert", "clamp_z", "clamp_z_below", "clamp_z_above", "switch_x_z", "switch_y_z",
      "copy_attribute_into_z", "add_attribute_to_z", "add_scaled_attribute_to_z", "copy_intensity_into_z",
      "copy_user_data_into_z", "copy_register_into_z", "translate_raw_z", "translate_raw_xyz", "clamp_raw_z"};
  // The test compares names only: an operation whose name is not in this list counts as leaving z
  // alone.
  for (U32 i = 0; i < num_operations; i++)
    for (const char* name : z_operations)
      if (strcmp(operations[i]->name(), name) == 0) return TRUE;
  return FALSE;
}

void LAStransform::list_read_files(std::vector<std::string>& names) const
{
  for (U32 i = 0; i < num_operations; i++)
  {
    // Operations that read no file return NULL and are skipped.
    const char* name = operations[i]->read_file_name();
    if (name) names.push_back(name);
  }
}

I32 LAStransform::get_command(std::string& string) const
{
  const size_t old = string.size();
  // The filter's text comes first, followed by the marker.
  if (filter)
  {
    filter->get_command(string);
    string += "-filtered_transform ";
  }
  for (U32 i = 0; i < num_operations; i++) operations[i]->get_command(string);
  return (I32)(string.size() - old);
}

std::string LAStransform::get_command() const
{
  std::string s;
  get_command(s);
  return s;
}

std::vector<std::string> LAStransform::get_words() const
{
  std::vector<std::string> words;
  if (filter)
  {
    // The filter's command is split into plain words, and the marker is added after them.
    words = optscan::plain_words(filter->get_command());
    words.push_back("-filtered_transform");
  }
  for (U32 i = 0; i < num_operations; i++) operations[i]->get_words(words);
  return words;
}

std::unique_ptr<LAStransform> LAStransform::fresh_copy() const
{
  std::unique_ptr<LAStransform> copy(new LAStransform());
  std::vector<std::string> words;
  // Only the operations are rebuilt from words; the filter makes its own fresh copy below.
  for (U32 i = 0; i < num_operations; i++) operations[i]->get_words(words);
  // parse blanks the words it consumes: each gets a buffer of its own
  std::vector<std::vector<char>> buffers;
  // parse starts at argv[1], so slot 0 holds an empty string. Empty arguments are skipped during
  // parsing anyway.
  buffers.emplace_back(1, '\0');   // the program name's place
  for (const std::string& word : words)
  {
    buffers.emplace_back(word.begin(), word.end());
    buffers.back().push_back('\0');
  }
  std::vector<char*> argv;
  for (std::vector<char>& b : buffers) argv.push_back(b.data());
  // Words that do not parse give NULL, and the partly built copy is freed with the unique_ptr.
  if (!copy->parse((int)argv.size(), argv.data())) return nullptr;
  if (filter)
  {
    std::unique_ptr<LASfilter> filter_copy = filter->fresh_copy();
    if (!filter_copy) return nullptr;
    copy->set_filter(filter_copy.release());
  }
  // Because `as_read` is copied as a pointer, the copy records to the same place as this
  // transform.
  copy->filtered = filtered;
  copy->as_read = as_read;
  return copy;
}

void LAStransform::report_overflows()
{
  for (U32 i = 0; i < num_operations; i++)
  {
    // Only operations that counted at least one overflow are reported.
    if (operations[i]->overflow == 0) continue;
    std::string command;
    operations[i]->get_command(command);
    fprintf(stderr, "WARNING: total of %" PRId64 " overflows caused by '%s'\n", (int64_t)operations[i]->overflow, command.c_str());
  }
}

static const OptionTable<TransformParser>& transform_table()
{
  // The table is built once, on first use, from the coordinate rows, then the field rows, then the
  // colour rows, in that order.
  static const OptionTable<TransformParser> table([] {
    std::vector<TransformRow> rows = transform_rows_coordinates();
    for (auto& more : {transform_rows_fields(), transform_rows_colour()}) rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  }());
  return table;
}

// "-set_classification", "-set_extended_classification" and "-set_point_source"
// are recognized in any argument that begins with them.
static const char* const prefix_keywords[] = {"-set_classification", "-set_extended_classification", "-set_point_source"};

std::vector<std::string> LAStransform::option_keywords()
{
  // "-filtered_transform" is read before the table
  std::vector<std::string> keywords = transform_table().keywords();
  // The keyword is appended at the end because parse handles it before looking anything up in the
  // table.
  keywords.push_back("-filtered_transform");
  return keywords;
}

BOOL LAStransform::parse(int argc, char* argv[])
{
  // With no arguments after the program name there is nothing to parse, and the result is success.
  if (argc <= 1) return TRUE;
  const OptionTable<TransformParser>& table = transform_table();
  TransformParser parser;
  parser.transform = this;
  for (int i = 1; i < argc; i++)
  {
    // Arguments blanked by an earlier parser or by an earlier row are skipped.
    if (argv[i][0] == '\0') continue;
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0)
    {
      // Help prints the usage text and returns TRUE without parsing the remaining arguments.
      usage();
      return TRUE;
    }
    if (strcmp(argv[i], "-filtered_transform") == 0)
    {
      filtered = TRUE;
      argv[i][0] = '\0';
      continue;
    }
    const TransformRow* row = table.find(argv[i]);
    if (row == nullptr)
    {
      // When there is no exact match, an argument beginning with one of the prefixes, such as
      // "-set_point_source_x", is run by that prefix's row.
      for (const char* prefix : prefix_keywords)
      {
        if (optscan::starts_with(argv[i], prefix))
        {
          row = table.find(prefix);
          break;
        }
      }
    }
    // Unknown arguments are left untouched so that other parsers can consume them.
    if (row == nullptr) continue;
    // Only OPTION_FAILED stops parsing; the row reports its own error.
    if (table.run(*row, parser, i, argc, argv) == OPTION_FAILED) return FALSE;
  }
  return TRUE;
}

BOOL LAStransform::parse(char* string)
{
  // parse_words splits the string in place and hands the resulting vector to the argv overload.
  return optscan::parse_words(string, [this](int argc, char* argv[]) { return parse(argc, argv); });
}

void LAStransform::usage() const
{
  static const char* const lines[] = {
    "Transform coordinates.",
    "  -translate_x -2.5",
    "  -scale_z 0.3048",
    "  -rotate_xy 15.0 620000 4100000 (angle + origin)",
    "  -translate_xyz 0.5 0.5 0",
    "  -translate_then_scale_y -0.5 1.001",
    "  -transform_helmert -199.87,74.79,246.62",
    "  -transform_helmert 598.1,73.7,418.2,0.202,0.045,-2.455,6.7",
    "  -transform_affine 0.9999652,0.903571,171.67,736.26",
    "  -switch_x_y -switch_x_z -switch_y_z",
    "  -clamp_z_below 70.5",
    "  -clamp_z 70.5 72.5",
    "  -copy_attribute_into_z 0",
    "  -add_attribute_to_z 1",
    "  -add_scaled_attribute_to_z 1 -1.2",
    "  -copy_intensity_into_z",
    "  -copy_user_data_into_z",
    "Transform raw xyz integers.",
    "  -translate_raw_z 20",
    "  -translate_raw_xyz 1 1 0",
    "  -translate_raw_xy_at_random 2 2",
    "  -clamp_raw_z 500 800",
    "Transform intensity.",
    "  -set_intensity 0",
    "  -scale_intensity 2.5",
    "  -translate_intensity 50",
    "  -translate_then_scale_intensity 0.5 3.1",
    "  -clamp_intensity 0 255",
    "  -clamp_intensity_above 255",
    "  -map_intensity map_file.txt",
    "  -copy_RGB_into_intensity",
    "  -copy_NIR_into_intensity",
    "  -copy_attribute_into_intensity 0",
    "  -bin_gps_time_into_intensity 0.5",
    "Transform scan_angle.",
    "  -set_scan_angle 0.0",
    "  -scale_scan_angle 1.944445",
    "  -translate_scan_angle -5",
    "  -translate_then_scale_scan_angle -0.5 2.1",
    "Transform register.",
    "  -copy_attribute_into_register 0 0",
    "  -scale_register 0 1.5",
    "  -translate_register 1 10.7",
    "  -add_registers 0 1 3",
    "  -multiply_registers 0 1 2",
    "Change the return number or return count of points.",
    "  -repair_zero_returns",
    "  -set_return_number 1",
    "  -set_extended_return_number 10",
    "  -change_return_number_from_to 2 1",
    "  -change_extended_return_number_from_to 2 8",
    "  -set_number_of_returns 2",
    "  -set_extended_number_of_returns 15",
    "  -change_number_of_returns_from_to 0 2",
    "  -change_extended_number_of_returns_from_to 8 10",
    "Modify the classification.",
    "  -set_classification 2",
    "  -set_extended_classification 41",
    "  -change_classification_from_to 2 4",
    "  -classify_z_below_as -5.0 7",
    "  -classify_z_above_as 70.0 7",
    "  -classify_z_between_as 2.0 5.0 4",
    "  -classify_intensity_above_as 200 9",
    "  -classify_intensity_below_as 30 11 ",
    "  -classify_intensity_between_as 500 900 15",
    "  -classify_attribute_below_as 0 -5.0 7",
    "  -classify_attribute_above_as 1 70.0 7",
    "  -classify_attribute_between_as 1 2.0 5.0 4",
    "  -change_extended_classification_from_to 6 46",
    "  -move_ancient_to_extended_classification",
    "  -copy_user_data_into_classification",
    "Change the flags.",
    "  -set_withheld_flag 0",
    "  -set_synthetic_flag 1",
    "  -set_keypoint_flag 0",
    "  -set_overlap_flag 1",
    "Modify the extended scanner channel.",
    "  -set_scanner_channel 2",
    "  -copy_user_data_into_scanner_channel",
    "Modify the user data.",
    "  -set_user_data 0",
    "  -scale_user_data 1.5",
    "  -change_user_data_from_to 23 26",
    "  -change_user_data_from_to 23 26",
    "  -map_user_data map_file.txt",
    "  -copy_scanner_channel_into_user_data",
    "  -copy_attribute_into_user_data 1",
    "  -add_scaled_attribute_to_user_data 0 10.0",
    "Modify the point source ID.",
    "  -set_point_source 500",
    "  -change_point_source_from_to 1023 1024",
    "  -map_point_source map_file.txt",
    "  -copy_user_data_into_point_source",
    "  -copy_scanner_channel_into_point_source",
    "  -copy_attribute_into_point_source 0",
    "  -merge_scanner_channel_into_point_source",
    "  -split_scanner_channel_from_point_source",
    "  -bin_Z_into_point_source 200",
    "  -bin_abs_scan_angle_into_point_source 2",
    "  -bin_gps_time_into_point_source 5.0",
    "Transform gps_time.",
    "  -set_gps_time 113556962.005715",
    "  -translate_gps_time 40.50",
    "  -adjusted_to_week",
    "  -week_to_adjusted 1671",
    "Transform RGB/NIR colors.",
    "  -set_RGB 255 0 127",
    "  -set_RGB_of_class 9 0 0 255",
    "  -scale_RGB 2 4 2",
    "  -scale_RGB_down (by 256)",
    "  -scale_RGB_up (by 256)",
    "  -scale_RGB_to_8bit (only scales down 16 bit values)",
    "  -scale_RGB_to_16bit (only scales up 8 bit values)",
    "  -switch_R_G -switch_R_B -switch_G_B",
    "  -copy_R_into_NIR -copy_R_into_intensity",
    "  -copy_G_into_NIR -copy_G_into_intensity",
    "  -copy_B_into_NIR -copy_B_into_intensity",
    "  -copy_intensity_into_NIR",
    "  -switch_RGBI_into_CIR",
    "  -switch_RGB_intensity_into_CIR",
    "Transform attributes in \"Extra Bytes\".",
    "  -scale_attribute 0 1.5",
    "  -translate_attribute 1 0.2",
    "  -copy_user_data_into_attribute 0",
    "  -copy_z_into_attribute 0",
    "  -map_attribute_into_RGB 0 map_height_to_RGB.txt",
  };
  // Each help line is printed to standard error, in the order listed.
  for (const char* line : lines) fprintf(stderr, "%s\n", line);
}
