// The read opener's options, its lists of input and neighbour files, and its
// setters. The opening of readers is in lasreadopener_open.cpp.
#include "lasreadopener.hpp"

#include "lasinputkinds.hpp"

#include "base/lasoptionscan.hpp"
#include "base/lasoptiontable.hpp"
#include "laskdtree.hpp"
#include "lasindex.hpp"

#include "compression/decompressselective.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lastransform.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"
#include "platform/runnervariables.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Returns a copy made with new[] that includes the terminating zero, so every owner of such a copy
// frees it with delete[], as the setters and the destructor do. A null string gives null, which
// clears the field it is stored in.
char* copy_string(const char* s)
{
  if (s == nullptr) return nullptr;
  const size_t n = strlen(s) + 1;
  char* c = new char[n];
  memcpy(c, s, n);
  return c;
}

// Numbers written back for child processes must read back to the same value:
// the shortest "%g" form that does.
std::string format_f64(F64 value)
{
  // Tries 15, 16 and then 17 significant digits and stops at the first form that strtod reads back
  // to the same double. For example, 0.1 prints as "0.1" at precision 15, reads back equal, and
  // the loop stops there. A value that never compares equal, such as NaN, leaves the 17-digit form
  // in the buffer.
  char buffer[64];
  for (int precision = 15; precision <= 17; precision++)
  {
    snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
    if (strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

std::string format_f32(F32 value)
{
  // The float version of format_f64: 6 to 9 significant digits, checked with strtof. For example,
  // 0.1f prints as "0.1" at precision 6 and strtof returns 0.1f, so one try is enough. The value
  // is widened to F64 only for printing.
  char buffer[64];
  for (int precision = 6; precision <= 9; precision++)
  {
    snprintf(buffer, sizeof(buffer), "%.*g", precision, (F64)value);
    if (strtof(buffer, nullptr) == value) break;
  }
  return buffer;
}

// A name with glob's special characters taken literally.
std::string escape_wildcards(const char* name)
{
  // Puts a backslash before each of * ? [ ] and the backslash itself. For example, "a[1].las"
  // becomes "a\[1\].las", so the expansion matches only a file with exactly that name.
  std::string escaped;
  for (const char* c = name; *c; c++)
  {
    if (*c == '*' || *c == '?' || *c == '[' || *c == ']' || *c == '\\') escaped += '\\';
    escaped += *c;
  }
  return escaped;
}

BOOL box_is_valid(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  // NaN and infinite corners fail the isfinite test. A box with min equal to max in x or y still
  // counts as valid, so a file of points on one line keeps its box.
  return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y) && min_x <= max_x && min_y <= max_y;
}

// Empties an argument in place. parse skips arguments that do not begin with '-', so a blanked one
// is passed over by this parser and by any later parser of the tool.
inline void blank(char* argv[], int i) { argv[i][0] = '\0'; }
} // namespace

LASreadOpener::LASreadOpener()
{
  // unparse_words writes -io_ibuffer only when the size differs from 262144, so this default and
  // that comparison must stay equal.
  io_ibuffer_size = 262144;
  file_name = nullptr;
  merged = FALSE;
  stored = FALSE;
  file_name_index = 0;
  file_name_count = 0;
  file_kdtree = nullptr;
  buffer_size = 0.0f;
  temp_files_base = nullptr;
  neighbor_file_name_count = 0;
  neighbor_kdtree = nullptr;
  comma_not_point = FALSE;
  auto_reoffset = FALSE;
  // 0 means the files are not flightlines. The index default of -1 is what
  // set_files_are_flightlines_index stores for an index of 0, because that setter keeps its
  // argument minus one.
  files_are_flightlines = 0;
  files_are_flightlines_index = -1;
  apply_file_source_ID = FALSE;
  itxt = ipts = iptx = FALSE;
  translate_intensity = 0.0f;
  scale_intensity = 1.0f;
  translate_scan_angle = 0.0f;
  scale_scan_angle = 1.0f;
  attribute_count = 0;
  for (int i = 0; i < LAS_READ_OPENER_MAX_ATTRIBUTES; i++)
  {
    attribute_types[i] = 0;
    attribute_names[i] = nullptr;
    attribute_descriptions[i] = nullptr;
    attribute_scales[i] = 1.0;
    attribute_offsets[i] = 0.0;
    attribute_pre_scales[i] = 1.0;
    attribute_pre_offsets[i] = 0.0;
    // The no-data default 2e307 is the same value that -iadd_extra uses when no fifth number
    // follows its three words.
    attribute_no_data_values[i] = 2e307;
  }
  point_type = 0;
  parse_string = nullptr;
  skip_lines = 0;
  populate_header = FALSE;
  keep_lastiling = FALSE;
  pipe_on = FALSE;
  stdin_requested = FALSE;
  unique = FALSE;
  filter = nullptr;
  transform = nullptr;
  ignore = nullptr;
  decompress_selective = DECOMPRESS_SELECTIVE_ALL;
  box_margin = 0.0;
}

LASreadOpener::~LASreadOpener()
{
  // Called with FALSE for the input list and TRUE for the neighbour list, the same flags that
  // store_file_name and store_neighbor_file_name pass.
  forget_header_boxes(FALSE);
  forget_header_boxes(TRUE);
  delete file_kdtree;
  delete neighbor_kdtree;
  delete[] temp_files_base;
  delete[] parse_string;
  for (int i = 0; i < LAS_READ_OPENER_MAX_ATTRIBUTES; i++)
  {
    delete[] attribute_names[i];
    delete[] attribute_descriptions[i];
  }
  // filter is null when parse_end handed it over to a filtered transform, and deleting null does
  // nothing.
  delete filter;
  delete transform;
  delete ignore;
}

// ---------------------------------------------------------------- setters

void LASreadOpener::set_filter(LASfilter* filter)
{
  // The opener owns the filter it is given. The old one is deleted unless the same pointer comes
  // in again, so setting the current filter a second time does not free it. Passing null frees the
  // current filter and leaves none.
  if (this->filter != filter) delete this->filter;
  this->filter = filter;
}

void LASreadOpener::set_transform(LAStransform* transform)
{
  if (this->transform != transform) delete this->transform;
  this->transform = transform;
}

// A child of the multi-core runner gets the '-faf_index' of its input's
// place in the parent's list, which may read as too large where the parent's
// own options did not: the parent has warned about the run's options once.
void LASreadOpener::set_files_are_flightlines(const I32 files_are_flightlines)
{
  // The stored start value is set before any check, so it also changes for a runner child. The sum
  // with the index is formed in 64 bits so that two large I32 values cannot overflow before they
  // are compared with 65535.
  this->files_are_flightlines = files_are_flightlines;
  // A runner child returns here, after storing the value and before any warning.
  if (platform::is_runner_child()) return;
  if (files_are_flightlines > 65535)
  {
    fprintf(stderr, "WARNING: files_are_flightlines start value %d is too large\n", files_are_flightlines);
  }
  else if ((I64)files_are_flightlines + files_are_flightlines_index > 65535)
  {
    fprintf(stderr, "WARNING: files_are_flightlines start value %d plus index %d is too large\n", files_are_flightlines, files_are_flightlines_index);
  }
}

void LASreadOpener::set_files_are_flightlines_index(const I32 files_are_flightlines_index)
{
  // Stores the index minus one, worked out in 64 bits. For example, '-faf_index 1' stores 0 and
  // '-faf_index 5' stores 4.
  this->files_are_flightlines_index = (I32)((I64)files_are_flightlines_index - 1);
  if (platform::is_runner_child()) return;
  if (files_are_flightlines_index > 65535)
  {
    fprintf(stderr, "WARNING: files_are_flightlines_index index value %d is too large\n", files_are_flightlines_index);
  }
  else if ((I64)files_are_flightlines_index + files_are_flightlines > 65535)
  {
    fprintf(stderr, "WARNING: files_are_flightlines start value %d plus index %d is too large\n", files_are_flightlines, files_are_flightlines_index);
  }
}

void LASreadOpener::set_parse_string(const char* parse_string)
{
  // Frees the old string before copying the new one. A null argument leaves parse_string null.
  delete[] this->parse_string;
  this->parse_string = copy_string(parse_string);
}

void LASreadOpener::set_temp_files_base(const char* temp_files_base)
{
  delete[] this->temp_files_base;
  this->temp_files_base = copy_string(temp_files_base);
}

std::string LASreadOpener::get_temp_files_folder() const
{
  // When no base is set, the result is empty. When the base names an existing directory, the
  // folder is the base itself. Otherwise it is everything before the last '/': "/tmp/run/part"
  // gives "/tmp/run", and "part" with no slash gives an empty string.
  if (temp_files_base == nullptr) return std::string();
  if (platform::is_directory(temp_files_base)) return temp_files_base;
  const std::string base = temp_files_base;
  const size_t slash = base.rfind('/');
  return (slash == std::string::npos) ? std::string() : base.substr(0, slash);
}

void LASreadOpener::set_scale_factor(const F64* scale_factor)
{
  // Null clears the rescale. Otherwise three values are copied into an array that is allocated
  // once and reused. A zero entry stands for an axis without a rescale: the rescale handler fills
  // the axes it was not given with zeros, and unparse_words leaves those axes out.
  if (scale_factor == nullptr)
  {
    this->scale_factor.reset();
    return;
  }
  if (!this->scale_factor) this->scale_factor.reset(new F64[3]);
  for (int i = 0; i < 3; i++) this->scale_factor[i] = scale_factor[i];
}

void LASreadOpener::set_offset(const F64* offset)
{
  if (offset == nullptr)
  {
    this->offset.reset();
    return;
  }
  if (!this->offset) this->offset.reset(new F64[3]);
  for (int i = 0; i < 3; i++) this->offset[i] = offset[i];
}

BOOL LASreadOpener::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset, F64 pre_scale, F64 pre_offset, F64 no_data)
{
  // The slot to fill is always the next one (attribute_count). Strings already in that slot are
  // freed before the new copies are stored, and the count grows only on success.
  if (attribute_count >= LAS_READ_OPENER_MAX_ATTRIBUTES)
  {
    fprintf(stderr, "ERROR: cannot add more than %d attributes for text input\n", LAS_READ_OPENER_MAX_ATTRIBUTES);
    return FALSE;
  }
  const I32 i = attribute_count;
  attribute_types[i] = data_type;
  delete[] attribute_names[i];
  attribute_names[i] = copy_string(name);
  delete[] attribute_descriptions[i];
  attribute_descriptions[i] = copy_string(description);
  attribute_scales[i] = scale;
  attribute_offsets[i] = offset;
  attribute_pre_scales[i] = pre_scale;
  attribute_pre_offsets[i] = pre_offset;
  attribute_no_data_values[i] = no_data;
  attribute_count++;
  return TRUE;
}

void LASreadOpener::set_decompress_selective(const U32 decompress_selective)
{
  // The fields that the filter, the transform and the ignore need are ORed into the requested set
  // so that selective decompression still delivers them. Only the objects that exist at the time
  // of the call are counted; one created later adds nothing.
  this->decompress_selective = decompress_selective;
  if (filter) this->decompress_selective |= filter->decompress_selective();
  if (transform) this->decompress_selective |= transform->decompress_selective();
  if (ignore) this->decompress_selective |= ignore->decompress_selective();
}

void LASreadOpener::set_inside_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  // The array is allocated on the first call and overwritten on later calls. Tile, circle and
  // rectangle are kept apart, so more than one kind of query can be set at once, and unparse_words
  // writes each of them.
  if (!inside_tile) inside_tile.reset(new F32[3]);
  inside_tile[0] = ll_x;
  inside_tile[1] = ll_y;
  inside_tile[2] = size;
}

void LASreadOpener::set_inside_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  if (!inside_circle) inside_circle.reset(new F64[3]);
  inside_circle[0] = center_x;
  inside_circle[1] = center_y;
  inside_circle[2] = radius;
}

void LASreadOpener::set_inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  if (!inside_rectangle) inside_rectangle.reset(new F64[4]);
  inside_rectangle[0] = min_x;
  inside_rectangle[1] = min_y;
  inside_rectangle[2] = max_x;
  inside_rectangle[3] = max_y;
}

// ---------------------------------------------------------------- the input list, read side

BOOL LASreadOpener::has_more_input() const
{
  // With -stdin this stays TRUE whatever the index is; with files only, it turns FALSE once the
  // index passes the last name.
  return (file_name_index < file_name_count) || stdin_requested;
}

BOOL LASreadOpener::is_stdin() const
{
  // Standard input is the input only when no file names are listed. If names are listed, -stdin
  // does not make is_stdin TRUE.
  return (file_name_count == 0) && stdin_requested;
}

BOOL LASreadOpener::is_buffered() const
{
  // A buffer size alone is not enough. It also needs either more than one input file or at least
  // one neighbour file, so a single file with -buffered and no neighbours is not buffered.
  return (buffer_size > 0.0f) && ((file_name_count > 1) || (neighbor_file_name_count > 0));
}

// TRUE as soon as any of the three kinds of area query has been set.
BOOL LASreadOpener::is_inside() const
{
  return inside_tile || inside_circle || inside_rectangle;
}

void LASreadOpener::reset()
{
  // Goes back to the first entry. With file_name null, get_file_name falls back to entry 0 until a
  // name is set again.
  file_name_index = 0;
  file_name = nullptr;
}

// file_name points at the opener's own copy, so that changes to the list
// (deleting or adding names) never leave it dangling.
void LASreadOpener::set_current_file_name(const char* name)
{
  if (name == nullptr)
  {
    file_name = nullptr;
    return;
  }
  // The name is copied into a member string, so file_name stays valid even after the entry it came
  // from is erased.
  current_file_name = name;
  file_name = current_file_name.c_str();
}

const char* LASreadOpener::get_file_name() const
{
  // Gives the current name, or else the first listed one, or null when the list is empty and no
  // name is set.
  if (file_name) return file_name;
  if (file_name_count) return file_names[0].c_str();
  return nullptr;
}

const char* LASreadOpener::get_file_name(U32 index) const
{
  return (index < file_name_count) ? file_names[index].c_str() : nullptr;
}

const char* LASreadOpener::get_neighbor_file_name(U32 index) const
{
  return (index < neighbor_file_name_count) ? neighbor_file_names[index].c_str() : nullptr;
}

// The name after its last '/' (a separator in the first character does not count).
const char* LASreadOpener::get_file_name_only() const
{
  // The loop stops at i == 2, so name[0] is never tested. "dir/a.las" gives "a.las", while
  // "/a.las" comes back whole.
  const char* name = get_file_name();
  if (name == nullptr) return nullptr;
  const size_t n = strlen(name);
  for (size_t i = n; i > 1; i--)
  {
    if (name[i - 1] == '/') return name + i;
  }
  return name;
}

I32 LASreadOpener::get_file_format(U32 index) const
{
  // An index outside the list gives a null name, which file_format_of_name reports as text.
  return file_format_of_name(get_file_name(index));
}

I32 LASreadOpener::file_format_of_name(const char* name)
{
  // No name means the input comes from standard input, which this method counts as text.
  if (name == nullptr) return LAS_READ_OPENER_FORMAT_TXT;
  // the formats are matched in an order of their own (QFIT before the grids),
  // so that a name holding two of them reports the one it always did
  static const I32 order[] = {LAS_READ_OPENER_FORMAT_LAS, LAS_READ_OPENER_FORMAT_TNX, LAS_READ_OPENER_FORMAT_BIN,
                              LAS_READ_OPENER_FORMAT_SHP, LAS_READ_OPENER_FORMAT_QFIT, LAS_READ_OPENER_FORMAT_ASC,
                              LAS_READ_OPENER_FORMAT_BIL, LAS_READ_OPENER_FORMAT_DTM};
  // The outer loop walks the fixed order, and the inner loop scans the whole kind table for
  // entries of that format, so the first format in the order that matches wins. A suffix matches
  // anywhere in the name (strstr), not only at its end. Entries without a lower-case suffix are
  // skipped, and the table ends at the entry with a null reader.
  for (I32 format : order)
  {
    for (const LASinputKind* k = las_input_kinds; k->reader; k++)
    {
      if (k->format == format && k->lower && (strstr(name, k->lower) || strstr(name, k->upper))) return format;
    }
  }
  // A name that matches no listed format is read as text.
  return LAS_READ_OPENER_FORMAT_TXT;
}

BOOL LASreadOpener::set_file_name_index(U32 index)
{
  // An index outside the list changes nothing and returns FALSE.
  if (index >= file_name_count) return FALSE;
  set_current_file_name(file_names[index].c_str());
  file_name_index = index;
  return TRUE;
}

BOOL LASreadOpener::get_file_name_ID(U32 index, U32& id) const
{
  // FALSE when the list keeps no IDs at all or when this entry was stored without one.
  if (index >= file_name_count || file_names_ID.empty() || file_names_ID[index] == LAS_READ_OPENER_NO_ID) return FALSE;
  id = file_names_ID[index];
  return TRUE;
}

BOOL LASreadOpener::get_file_name_box(U32 index, F64& min_x, F64& min_y, F64& max_x, F64& max_y) const
{
  // The box arrays exist only together with the tree. An unknown box still returns TRUE, with
  // F64_MIN and F64_MAX as its corners.
  if (index >= file_name_count || file_names_min_x.empty()) return FALSE;
  min_x = file_names_min_x[index];
  min_y = file_names_min_y[index];
  max_x = file_names_max_x[index];
  max_y = file_names_max_y[index];
  return TRUE;
}

// ---------------------------------------------------------------- storing names

// A list that holds entries of several kinds (plain names, names with an ID,
// names with an ID, a count and a box) keeps its per-file arrays aligned: an
// array created late covers the earlier entries, which get no ID
// (LAS_READ_OPENER_NO_ID), an unknown count (-1) and an unknown box, which
// counts as the whole plane so that no query leaves the file out.
BOOL LASreadOpener::store_file_name(const char* name, BOOL unique, StoreKind kind, U32 id, I64 npoints, F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  // The duplicate check compares whole names and takes time linear in the length of the list. A
  // duplicate is rejected with FALSE, and nothing is stored.
  if (unique)
  {
    for (const std::string& stored_name : file_names)
      if (stored_name == name) return FALSE;
  }
  // The first entry that has an ID fills in NO_ID for every earlier entry. For example, two plain
  // names followed by "7,c.las" give the IDs {NO_ID, NO_ID, 7}.
  if (kind != STORE_PLAIN && file_names_ID.empty() && file_name_count) file_names_ID.assign(file_name_count, LAS_READ_OPENER_NO_ID);
  // Called on every change to the input list, before anything is added to it.
  forget_header_boxes(FALSE);
  // the tree exists exactly when the list keeps boxes
  if (kind == STORE_BOX && file_kdtree == nullptr)
  {
    // When the allocation fails the tree is deleted again, so file_kdtree is either null or ready
    // to use, and the name is not stored.
    file_kdtree = new LASkdtreeRectangles();
    if (!file_kdtree->init())
    {
      fprintf(stderr, "ERROR: alloc for LASkdtreeRectangles failed\n");
      delete file_kdtree;
      file_kdtree = nullptr;
      return FALSE;
    }
    // The earlier entries get an unknown count of -1 and the whole plane as their box, both in the
    // arrays and in the tree, so that tree index i stays list entry i.
    file_names_npoints.assign(file_name_count, -1);
    file_names_min_x.assign(file_name_count, F64_MIN);
    file_names_min_y.assign(file_name_count, F64_MIN);
    file_names_max_x.assign(file_name_count, F64_MAX);
    file_names_max_y.assign(file_name_count, F64_MAX);
    for (U32 i = 0; i < file_name_count; i++) file_kdtree->add(F64_MIN, F64_MIN, F64_MAX, F64_MAX);
  }
  // Plain and ID entries, and box entries whose box is invalid, all get the whole plane. A box
  // entry keeps the point count it was given even when its box is invalid; any other entry gets
  // -1.
  if (kind != STORE_BOX || !box_is_valid(min_x, min_y, max_x, max_y))
  {
    if (kind == STORE_BOX) fprintf(stderr, "WARNING: invalid bounding box for '%s'. it counts as unknown.\n", name);
    npoints = (kind == STORE_BOX) ? npoints : -1;
    min_x = min_y = F64_MIN;
    max_x = max_y = F64_MAX;
  }
  file_names.push_back(name);
  // Once the ID array exists, every later entry adds to it (a plain name adds NO_ID), which keeps
  // it the same length as file_names.
  if (!file_names_ID.empty() || kind != STORE_PLAIN) file_names_ID.push_back(kind == STORE_PLAIN ? LAS_READ_OPENER_NO_ID : id);
  if (file_kdtree)
  {
    file_names_npoints.push_back(npoints);
    file_names_min_x.push_back(min_x);
    file_names_min_y.push_back(min_y);
    file_names_max_x.push_back(max_x);
    file_names_max_y.push_back(max_y);
    // A tree that is already built is started again from all the stored boxes, which keeps index i
    // equal to entry i. A tree not yet built just gets the new box added.
    if (file_kdtree->is_built()) rebuild_kdtree(FALSE);
    else file_kdtree->add(min_x, min_y, max_x, max_y);
  }
  // The count always comes from the vector, so it cannot drift away from the list.
  file_name_count = (U32)file_names.size();
  return TRUE;
}

// Neighbour entries keep no IDs. Their tree and box arrays are created only once the first entry
// with a box arrives, and earlier neighbours are filled in with unknown counts and the whole
// plane.
BOOL LASreadOpener::store_neighbor_file_name(const char* name, BOOL unique, BOOL with_box, I64 npoints, F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  if (unique)
  {
    for (const std::string& stored_name : neighbor_file_names)
      if (stored_name == name) return FALSE;
  }
  forget_header_boxes(TRUE);
  if (with_box && neighbor_kdtree == nullptr)
  {
    neighbor_kdtree = new LASkdtreeRectangles();
    if (!neighbor_kdtree->init())
    {
      fprintf(stderr, "ERROR: alloc for neighbor LASkdtreeRectangles failed\n");
      delete neighbor_kdtree;
      neighbor_kdtree = nullptr;
      return FALSE;
    }
    neighbor_file_names_npoints.assign(neighbor_file_name_count, -1);
    neighbor_file_names_min_x.assign(neighbor_file_name_count, F64_MIN);
    neighbor_file_names_min_y.assign(neighbor_file_name_count, F64_MIN);
    neighbor_file_names_max_x.assign(neighbor_file_name_count, F64_MAX);
    neighbor_file_names_max_y.assign(neighbor_file_name_count, F64_MAX);
    for (U32 i = 0; i < neighbor_file_name_count; i++) neighbor_kdtree->add(F64_MIN, F64_MIN, F64_MAX, F64_MAX);
  }
  if (!with_box || !box_is_valid(min_x, min_y, max_x, max_y))
  {
    if (with_box) fprintf(stderr, "WARNING: invalid bounding box for neighbor '%s'. it counts as unknown.\n", name);
    npoints = with_box ? npoints : -1;
    min_x = min_y = F64_MIN;
    max_x = max_y = F64_MAX;
  }
  neighbor_file_names.push_back(name);
  if (neighbor_kdtree)
  {
    neighbor_file_names_npoints.push_back(npoints);
    neighbor_file_names_min_x.push_back(min_x);
    neighbor_file_names_min_y.push_back(min_y);
    neighbor_file_names_max_x.push_back(max_x);
    neighbor_file_names_max_y.push_back(max_y);
    if (neighbor_kdtree->is_built()) rebuild_kdtree(TRUE);
    else neighbor_kdtree->add(min_x, min_y, max_x, max_y);
  }
  neighbor_file_name_count = (U32)neighbor_file_names.size();
  return TRUE;
}

// Starts the tree of a list anew from the stored boxes; it is built again at
// its next query. Keeps tree index i equal to list entry i.
void LASreadOpener::rebuild_kdtree(BOOL neighbor)
{
  // Does nothing for a list that has no tree. The four box vectors are the same length as the
  // list, so the loop adds exactly one box per entry, in list order.
  LASkdtreeRectangles* tree = neighbor ? neighbor_kdtree : file_kdtree;
  if (tree == nullptr) return;
  tree->init();
  const std::vector<F64>& min_x = neighbor ? neighbor_file_names_min_x : file_names_min_x;
  const std::vector<F64>& min_y = neighbor ? neighbor_file_names_min_y : file_names_min_y;
  const std::vector<F64>& max_x = neighbor ? neighbor_file_names_max_x : file_names_max_x;
  const std::vector<F64>& max_y = neighbor ? neighbor_file_names_max_y : file_names_max_y;
  for (size_t i = 0; i < min_x.size(); i++) tree->add(min_x[i], min_y[i], max_x[i], max_y[i]);
}

// The wildcard expansion: a name that exists is taken as it stands (so that
// names holding '[', '*' or '?' are found); otherwise the name is matched as
// a pattern. Directories are never stored.
BOOL LASreadOpener::expand_file_name(const char* name_or_wildcard, BOOL unique, BOOL neighbor, U32* matched)
{
  // The escaped name is tried first, so a file whose name holds '[' is found under exactly that
  // name. Only when nothing matches and the name has wildcards is it expanded as a pattern: if
  // "a[1].las" does not exist, it can still match "a1.las".
  if (matched) *matched = 0;
  if (name_or_wildcard == nullptr || name_or_wildcard[0] == '\0') return FALSE;
  std::vector<std::string> matches = platform::expand_wildcards(escape_wildcards(name_or_wildcard));
  if (matches.empty() && platform::has_wildcards(name_or_wildcard)) matches = platform::expand_wildcards(name_or_wildcard);
  // matched counts every file found, including ones then rejected as duplicates, so a count of
  // zero means that no file exists, not that all were already in the list.
  if (matched) *matched = (U32)matches.size();
  BOOL stored_one = FALSE;
  for (const std::string& match : matches)
  {
    if (neighbor)
    {
      // Neighbours are stored without the unique check and without a box, whatever unique says.
      if (store_neighbor_file_name(match.c_str(), FALSE, FALSE, -1, 0, 0, 0, 0)) stored_one = TRUE;
    }
    else
    {
      if (store_file_name(match.c_str(), unique, STORE_PLAIN, 0, -1, 0, 0, 0, 0)) stored_one = TRUE;
    }
  }
  // TRUE when at least one match was stored, and FALSE when nothing matched or every match was a
  // duplicate.
  return stored_one;
}

BOOL LASreadOpener::add_file_name(const char* name_or_wildcard, BOOL unique)
{
  return expand_file_name(name_or_wildcard, unique, FALSE);
}

BOOL LASreadOpener::add_neighbor_file_name(const char* name_or_wildcard)
{
  return expand_file_name(name_or_wildcard, FALSE, TRUE);
}

void LASreadOpener::delete_file_name(U32 index)
{
  if (index >= file_name_count) return;
  // The entry is erased from every aligned array, and the tree is then rebuilt, because indices
  // after the erased entry move down by one.
  file_names.erase(file_names.begin() + index);
  if (!file_names_ID.empty()) file_names_ID.erase(file_names_ID.begin() + index);
  if (file_kdtree)
  {
    file_names_npoints.erase(file_names_npoints.begin() + index);
    file_names_min_x.erase(file_names_min_x.begin() + index);
    file_names_min_y.erase(file_names_min_y.begin() + index);
    file_names_max_x.erase(file_names_max_x.begin() + index);
    file_names_max_y.erase(file_names_max_y.begin() + index);
    rebuild_kdtree(FALSE);
  }
  file_name_count = (U32)file_names.size();
}

// The files beside a point file that the run reads with it, when they
// exist (a missing one is not read, so an output may be named so): its
// reader's own (a raster's header and world file), and the spatial index
// when the opener reads one for its kind.
static void note_files_beside(const std::string& point_file_name)
{
  // The kind is chosen by the name alone, just as when the file is opened.
  const LASinputKind& kind = las_input_kind(LASreadOpener::get_kind_by_name(point_file_name.c_str()));
  if (kind.files_read_beside)
  {
    for (const std::string& name : kind.files_read_beside(point_file_name.c_str())) platform::note_input_file_if_present(name.c_str());
  }
  // The spatial index file is noted only for kinds that have their own index or a merged index.
  if (!kind.has_index && !kind.merged_index) return;
  platform::note_input_file_if_present(LASindex::get_lax_file_name(point_file_name.c_str()).c_str());
}

void LASreadOpener::note_read_files() const
{
  // A child of the multi-core runner reads, of the neighbour list of all
  // inputs, the files near its own input only: it notes those (the parent
  // checked the outputs of every child against every input), so that a child
  // costs the same whatever the number of inputs.
  const std::vector<std::string> neighbors = (platform::is_runner_child() && file_name_count == 1 && is_buffered_input())
                                                 ? const_cast<LASreadOpener*>(this)->collect_neighbors(nullptr, 0)
                                                 : neighbor_file_names;
  // Every listed input, every neighbour in use, and every list file that was read is noted first,
  // and then the files found beside the inputs and neighbours.
  for (const std::string& name : file_names) platform::note_input_file(name.c_str());
  for (const std::string& name : neighbors) platform::note_input_file(name.c_str());
  for (const std::string& name : list_file_names) platform::note_input_file(name.c_str());
  for (const std::string& name : file_names) note_files_beside(name);
  for (const std::string& name : neighbors) note_files_beside(name);
  // Standard input is noted only when it really is the input, that is, when no names are listed.
  if (is_stdin()) platform::note_standard_input();
  // the files the transform's operations read (maps, lists of values)
  if (transform)
  {
    std::vector<std::string> names;
    transform->list_read_files(names);
    for (const std::string& name : names) platform::note_input_file(name.c_str());
  }
}

void LASreadOpener::note_read_file(const char* name)
{
  // A null name is skipped, so a caller may pass a name it has not checked.
  if (name == nullptr) return;
  platform::note_input_file(name);
  note_files_beside(name);
}

// ---------------------------------------------------------------- lists of files

// One entry per line: "ID,count,min_x,min_y,max_x,max_y,name", "ID,name", or
// a name or wildcard. Lines may end in CR LF and be of any length; blanks and
// tabs at the end are dropped, except the line's first character.
BOOL LASreadOpener::read_list_of_files(const char* list_file_name, BOOL unique, BOOL neighbor)
{
  // A list that cannot be opened is the only case that returns FALSE; bad lines produce warnings
  // or are skipped.
  FILE* file = fopen(list_file_name, "r");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", list_file_name);
    return FALSE;
  }
  // The list file's name is kept so that note_read_files can report it as an input too.
  list_file_names.push_back(list_file_name);
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &capacity, file)) >= 0)
  {
    while (length > 1 && (line[length - 1] == '\n' || line[length - 1] == '\r' || line[length - 1] == ' ' || line[length - 1] == '\t')) length--;
    // The trim loop above stops at length 1, so a one-character line is kept unless that character
    // is a line end. For example, "a.las \r\n" trims to "a.las", while a line holding only "\n"
    // becomes empty.
    if (length == 1 && (line[0] == '\n' || line[0] == '\r')) length = 0;
    // length never grows past what getline returned, so the terminator is written inside the
    // buffer.
    line[length] = '\0';
    if (length == 0) continue;

    U32 id;
    I64 npoints;
    F64 min_x, min_y, max_x, max_y;
    // %n records the offset just after the comma that follows max_y, and n > 0 shows that the scan
    // got that far. For example, "3,1000,0,0,10,10,tile.las" gives ID 3, 1000 points, the box 0 0
    // 10 10 and the name "tile.las".
    int n = -1;
    if (sscanf(line, "%u,%" SCNd64 ",%lf,%lf,%lf,%lf,%n", &id, &npoints, &min_x, &min_y, &max_x, &max_y, &n) == 6 && n > 0)
    {
      const char* name = line + n;
      while (*name == ' ' || *name == '\t') name++;
      // If nothing follows the six numbers, the line falls through to the other forms.
      if (*name)
      {
        if (neighbor) store_neighbor_file_name(name, unique, TRUE, npoints, min_x, min_y, max_x, max_y);
        else store_file_name(name, unique, STORE_BOX, id, npoints, min_x, min_y, max_x, max_y);
        continue;
      }
    }
    // A neighbour line without the box form is stored as it stands, without wildcard expansion and
    // without the unique check.
    if (neighbor)
    {
      store_neighbor_file_name(line, FALSE, FALSE, -1, 0, 0, 0, 0);
      continue;
    }
    n = -1;
    // The ID form "7,tile.las". Any line that starts with an unsigned number and a comma is read
    // this way, so such a name cannot be given as a plain name in a list.
    if (sscanf(line, "%u,%n", &id, &n) == 1 && n > 0)
    {
      const char* name = line + n;
      while (*name == ' ' || *name == '\t') name++;
      if (*name)
      {
        store_file_name(name, unique, STORE_ID, id, -1, 0, 0, 0, 0);
        continue;
      }
    }
    U32 matched;
    // Anything else is a name or a pattern, expanded just like an argument of -i.
    expand_file_name(line, unique, FALSE, &matched);
    if (matched == 0)
    {
      fprintf(stderr, "WARNING: '%s' of list of files '%s' matches no file\n", line, list_file_name);
    }
  }
  free(line);
  fclose(file);
  return TRUE;
}

BOOL LASreadOpener::add_list_of_files(const char* list_file_name, BOOL unique)
{
  return read_list_of_files(list_file_name, unique, FALSE);
}

BOOL LASreadOpener::add_neighbor_list_of_files(const char* list_file_name, BOOL unique)
{
  return read_list_of_files(list_file_name, unique, TRUE);
}

// ---------------------------------------------------------------- options

namespace
{
// atoi without the undefined behaviour of out-of-range values.
I32 to_i32(const char* s)
{
  // Values out of range are clamped, not wrapped: "99999999999" gives I32_MAX.
  const long long v = strtoll(s, nullptr, 10);
  if (v > I32_MAX) return I32_MAX;
  if (v < I32_MIN) return I32_MIN;
  return (I32)v;
}

// The optional numbers of -iadd_extra: a scale is taken when it is not zero,
// an offset also when it is written exactly "0" or "0.0".
BOOL take_scale(const char* arg) { return atof(arg) != 0.0; }
BOOL take_offset(const char* arg) { return atof(arg) != 0.0 || strcmp(arg, "0") == 0 || strcmp(arg, "0.0") == 0; }
} // namespace

void LASreadOpener::usage() const
{
  // Prints only the opener's own options; help prints the filter, transform and ignore usage
  // before this.
  static const char* lines[] = {
    "Supported LAS Inputs\n",
    "  -i lidar.las\n",
    "  -i lidar.tnx\n",
    "  -i lidar1.las lidar2.las lidar3.las -merged\n",
    "  -i *.las - merged\n",
    "  -i flight0??.tnx flight1??.tnx\n",
    "  -i terrasolid.bin\n",
    "  -i esri.shp\n",
    "  -i nasa.qi\n",
    "  -i lidar.txt -iparse xyzti -iskip 2 (on-the-fly from ASCII)\n",
    "  -i lidar.txt -iparse xyzi -itranslate_intensity 1024\n",
    "  -lof file_list.txt\n",
    "  -stdin (pipe from stdin)\n",
    "  -rescale 0.01 0.01 0.001\n",
    "  -rescale_xy 0.01 0.01\n",
    "  -rescale_z 0.01\n",
    "  -reoffset 600000 4000000 0\n",
    "Fast AOI Queries for LAS/TNX with spatial indexing LAX files\n",
    "  -inside min_x min_y max_x max_y\n",
    "  -inside_tile ll_x ll_y size\n",
    "  -inside_circle center_x center_y radius\n",
  };
  for (const char* line : lines) fputs(line, stderr);
}

// ---------------------------------------------------------------- the keyword table

// What the handlers of the read opener's options see: the opener, whether
// the tool takes '-ignore_' options, and whether -h ended the parse.
struct ReadOptionParser : OptionParserState
{
  struct Payload {};
  const Payload* payload = nullptr;
  // The opener that the handlers change.
  LASreadOpener* o = nullptr;
  BOOL accept_ignore_options = FALSE;
  BOOL stop = FALSE;

  // Prints all four usages and sets stop. parse then returns TRUE at once, before parse_end, so no
  // filter or transform is built. The handler returns OPTION_NOT_MINE rather than OPTION_DONE.
  static OptionResult help(ReadOptionParser& p, OptionArgs&)
  {
    LASfilter().usage();
    LAStransform().usage();
    LASignore().usage();
    p.o->usage();
    p.stop = TRUE;
    return OPTION_NOT_MINE;
  }
  // -i and -neighbors: the first argument is always taken, further ones up
  // to the next option
  static OptionResult inputs(ReadOptionParser& p, OptionArgs& a)
  {
    // The second character separates "-neighbors" ('n') from "-i".
    const BOOL neighbor = (a.kw()[1] == 'n');
    int& i = p.i;
    // At least one argument must follow the keyword.
    if ((i + 1) >= p.argc)
    {
      fprintf(stderr, "ERROR: '%s' needs at least 1 argument: file_name or wild_card\n", a.kw());
      return OPTION_FAILED;
    }
    // The keyword and each name are blanked once they are used. The loop goes on while the next
    // argument is not empty and does not begin with '-', so "-i a.las b.las -merged" stores both
    // names and stops before -merged.
    blank(p.argv, i);
    i++;
    do
    {
      // an input that matches no file is reported, so that a mistyped
      // name does not silently leave a tile out of a run
      U32 matched = 0;
      p.o->expand_file_name(p.argv[i], neighbor ? FALSE : p.o->unique, neighbor, &matched);
      if (matched == 0) fprintf(stderr, "WARNING: '%s' matches no file\n", p.argv[i]);
      blank(p.argv, i);
      if ((i + 1) < p.argc && p.argv[i + 1][0] != '\0' && p.argv[i + 1][0] != '-') i++;
      else break;
    } while (TRUE);
    // The handler has moved p.i and blanked its arguments itself, and it reports this to the table
    // run through self_consumed.
    p.self_consumed = TRUE;
    return OPTION_DONE;
  }
  static OptionResult ignore(ReadOptionParser& p, OptionArgs&)
  {
    // Tools that do not accept '-ignore_' options fail on them rather than ignoring them quietly.
    if (!p.accept_ignore_options)
    {
      fprintf(stderr, "ERROR: this tool does not process '-ignore_xxxx' options\n");
      return OPTION_FAILED;
    }
    // One LASignore collects all '-ignore_' options. If any of them fails to parse, it is deleted,
    // so no half-parsed ignore remains.
    if (p.o->ignore == nullptr) p.o->ignore = new LASignore();
    if (!p.o->ignore->parse(p.i, p.argc, p.argv))
    {
      delete p.o->ignore;
      p.o->ignore = nullptr;
      return OPTION_FAILED;
    }
    p.self_consumed = TRUE;
    return OPTION_DONE;
  }
  // The prefix row for keywords that begin with '-inside' but that the table does not find among
  // the exact rows; such a keyword fails the parse.
  static OptionResult unknown_inside(ReadOptionParser&, OptionArgs& a)
  {
    fprintf(stderr, "ERROR: unknown '-inside' option '%s'\n", a.kw());
    return OPTION_FAILED;
  }
  // The tile is read as F32 ('f' in its row), while circle and rectangle are read as F64 ('F').
  static OptionResult inside_tile(ReadOptionParser& p, OptionArgs& a)
  {
    p.o->set_inside_tile(a.f[0], a.f[1], a.f[2]);
    return OPTION_DONE;
  }
  static OptionResult inside_circle(ReadOptionParser& p, OptionArgs& a)
  {
    p.o->set_inside_circle(a.lf[0], a.lf[1], a.lf[2]);
    return OPTION_DONE;
  }
  static OptionResult inside_rectangle(ReadOptionParser& p, OptionArgs& a)
  {
    p.o->set_inside_rectangle(a.lf[0], a.lf[1], a.lf[2], a.lf[3]);
    return OPTION_DONE;
  }
  // -iadd_extra data_type name description, then scale, offset, pre_scale,
  // pre_offset and no_data: each only after all before it
  static OptionResult add_extra(ReadOptionParser& p, OptionArgs& a)
  {
    // The limit is checked before any argument is read, so the add_attribute call below does not
    // fail on the count.
    if (p.o->attribute_count >= LAS_READ_OPENER_MAX_ATTRIBUTES)
    {
      fprintf(stderr, "ERROR: '%s' cannot add more than %d attributes\n", a.kw(), LAS_READ_OPENER_MAX_ATTRIBUTES);
      return OPTION_FAILED;
    }
    F64 values[5] = {1.0, 0.0, 1.0, 0.0, 2e307};
    static BOOL (*const take[5])(const char*) = {take_scale, take_offset, take_scale, take_offset, take_offset};
    int taken = 0;
    // The optional numbers start four places after the keyword, after data_type, name and
    // description. Each one is taken only if all before it were, and p.extra tells the table how
    // many extra arguments were used. For example, "... 0.01 0 -other" takes scale 0.01 and offset
    // 0, so taken is 2.
    const int first = p.i + 4;
    while (taken < 5 && (first + taken) < p.argc && take[taken](p.argv[first + taken]))
    {
      values[taken] = atof(p.argv[first + taken]);
      taken++;
    }
    p.o->add_attribute(to_i32(a.text[0]), a.text[1], a.text[2], values[0], values[1], values[2], values[3], values[4]);
    p.extra = taken;
    return OPTION_DONE;
  }
  static OptionResult skip_or_buffer(ReadOptionParser& p, OptionArgs& a)
  {
    // The third character separates "-iskip" ('s') from "-io_ibuffer" ('o').
    if (a.kw()[2] == 's') p.o->set_skip_lines(a.u[0]);
    else p.o->set_io_ibuffer_size(a.u[0]);
    return OPTION_DONE;
  }
  static OptionResult translate_or_scale(ReadOptionParser& p, OptionArgs& a)
  {
    // The third character separates "-itranslate_..." ('t') from "-iscale_..." ('s'), and the word
    // "intensity" separates the two fields.
    const BOOL translate = (a.kw()[2] == 't');
    const BOOL intensity = (strstr(a.kw(), "intensity") != nullptr);
    if (translate && intensity) p.o->set_translate_intensity(a.f[0]);
    else if (translate) p.o->set_translate_scan_angle(a.f[0]);
    else if (intensity) p.o->set_scale_intensity(a.f[0]);
    else p.o->set_scale_scan_angle(a.f[0]);
    return OPTION_DONE;
  }
  static OptionResult rescale(ReadOptionParser& p, OptionArgs& a)
  {
    F64 v[3] = {0.0, 0.0, 0.0};
    // One value can only come from -rescale_z, so it goes to z. Two values fill x and y. The axes
    // not given stay 0: -rescale_xy 0.01 0.01 stores {0.01, 0.01, 0}.
    if (a.n == 1) v[2] = a.lf[0];  // -rescale_z
    else for (int k = 0; k < a.n; k++) v[k] = a.lf[k];
    p.o->set_scale_factor(v);
    return OPTION_DONE;
  }
  static OptionResult reoffset(ReadOptionParser& p, OptionArgs& a)
  {
    // The three offsets are copied, so the argument array does not have to outlive the call.
    p.o->set_offset(a.lf);
    return OPTION_DONE;
  }
  static OptionResult list_of_files(ReadOptionParser& p, OptionArgs& a)
  {
    // Fails only when the list file cannot be opened; the opener's unique flag is used for the
    // names in it.
    if (!p.o->add_list_of_files(a.text[0], p.o->unique))
    {
      fprintf(stderr, "ERROR: cannot load list of files '%s'\n", a.text[0]);
      return OPTION_FAILED;
    }
    return OPTION_DONE;
  }
  static OptionResult neighbor_list_of_files(ReadOptionParser& p, OptionArgs& a)
  {
    if (!p.o->add_neighbor_list_of_files(a.text[0], p.o->unique))
    {
      fprintf(stderr, "ERROR: cannot load neighbor list of files '%s'\n", a.text[0]);
      return OPTION_FAILED;
    }
    return OPTION_DONE;
  }
  // -faf [start]: a start value is taken when the next argument begins with 1 to 9
  static OptionResult flightlines(ReadOptionParser& p, OptionArgs&)
  {
    // A following argument that begins with 1 to 9 becomes the start value and is used up. "-faf
    // 100" gives 100, while "-faf" followed by "0" or by a name gives 1 and leaves that argument
    // alone.
    I32 start = 1;
    const char* next = (p.i + 1 < p.argc) ? p.argv[p.i + 1] : "";
    if (next[0] >= '1' && next[0] <= '9')
    {
      start = to_i32(next);
      p.extra = 1;
    }
    p.o->set_files_are_flightlines(start);
    return OPTION_DONE;
  }
  static OptionResult flightlines_index(ReadOptionParser& p, OptionArgs& a)
  {
    // Read as text and then clamped by to_i32; the setter stores it minus one.
    p.o->set_files_are_flightlines_index(to_i32(a.text[0]));
    return OPTION_DONE;
  }
  static OptionResult buffered(ReadOptionParser& p, OptionArgs& a)
  {
    p.o->set_buffer_size(a.f[0]);
    return OPTION_DONE;
  }
};

namespace
{
// Value checks after the arguments are read.
BOOL tile_size_positive(OptionArgs& a)
{
  // Only a positive tile size passes; zero and negative sizes fail.
  if (a.f[2] > 0.0f) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 3 arguments: ll_x ll_y size, but %f is not valid a size.\n", a.kw(), a.f[2]);
  return FALSE;
}

BOOL radius_positive(OptionArgs& a)
{
  if (a.lf[2] > 0.0) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 3 arguments: center_x center_y radius, but %lf is not valid a radius.\n", a.kw(), a.lf[2]);
  return FALSE;
}

BOOL rectangle_ordered(OptionArgs& a)
{
  // The rectangle needs min strictly below max on both axes, so a box of zero width that
  // box_is_valid would accept fails here.
  if (!(a.lf[0] < a.lf[2]))
  {
    fprintf(stderr, "ERROR: '%s' needs 4 arguments: min_x min_y max_x max_y, but %lf / %lf are not a valid min_x / max_x pair.\n", a.kw(), a.lf[0], a.lf[2]);
    return FALSE;
  }
  if (!(a.lf[1] < a.lf[3]))
  {
    fprintf(stderr, "ERROR: '%s' needs 4 arguments: min_x min_y max_x max_y, but %lf / %lf are not a valid min_y / max_y pair.\n", a.kw(), a.lf[1], a.lf[3]);
    return FALSE;
  }
  return TRUE;
}

BOOL count_not_zero(OptionArgs& a)
{
  // The third character of the keyword chooses the word used in the message.
  if (a.u[0] != 0) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 1 argument: %s but %u is not valid.\n", a.kw(), (a.kw()[2] == 's') ? "number_of_lines" : "size", a.u[0]);
  return FALSE;
}

BOOL factor_not_zero(OptionArgs& a)
{
  // A value of zero is refused for translations as well as for scales.
  if (a.f[0] != 0.0f) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 1 argument: %s but %f is not valid.\n", a.kw(), (a.kw()[2] == 't') ? "translation" : "scale", a.f[0]);
  return FALSE;
}

// each scale is checked right after it is read
BOOL rescale_not_zero(OptionArgs& a, int k)
{
  // k is the position of the value just read, from 0 to 2, and it also picks the name used in the
  // message.
  if (a.lf[k] != 0.0) return TRUE;
  static const char* names[3] = {"rescale_x", "rescale_y", "rescale_z"};
  fprintf(stderr, "ERROR: '%s' needs 3 arguments: rescale_x rescale_y rescale_z, but %lf is not a valid %s", a.kw(), a.lf[k], names[k]);
  return FALSE;
}

BOOL rescale_xy_not_zero(OptionArgs& a, int k)
{
  if (a.lf[k] != 0.0) return TRUE;
  static const char* names[2] = {"rescale_x", "rescale_y"};
  fprintf(stderr, "ERROR: '%s' needs 3 arguments: rescale_x rescale_y, but %lf is not a valid %s", a.kw(), a.lf[k], names[k]);
  return FALSE;
}

BOOL rescale_z_not_zero(OptionArgs& a)
{
  if (a.lf[0] != 0.0) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 1 argument: rescale_z, but %lf is not a valid rescale_z", a.kw(), a.lf[0]);
  return FALSE;
}

BOOL buffer_size_positive(OptionArgs& a)
{
  if (a.f[0] > 0.0f) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 1 argument: buffer_size, but %f is not valid", a.kw(), a.f[0]);
  return FALSE;
}

typedef ReadOptionParser R;
typedef OptionRow<R> Row;

// A keyword without arguments that sets one thing.
#define READ_FLAG(keywords, statement) option_row<R>(keywords, "", nullptr, [](R& p, OptionArgs&) { LASreadOpener* o = p.o; statement; return OPTION_DONE; })

// One row per keyword (several keywords of one row share its handler).
std::vector<Row> read_option_rows()
{
  // Each row gives its keywords, the types of its arguments (s text, u unsigned, f F32, F F64), a
  // description and a handler, with optional checks. "-inside" is both an exact keyword of the
  // rectangle row and a prefix row.
  return {
    option_row<R>("-h -help", "", nullptr, R::help),
    option_row<R>("-i -neighbors", "", nullptr, R::inputs),
    option_row<R>("-ignore_", "", nullptr, R::ignore).as_prefix(),
    option_row<R>("-inside", "", nullptr, R::unknown_inside).as_prefix(),
    option_row<R>("-inside_tile", "fff", "3 arguments: ll_x ll_y size", R::inside_tile)
      .invalid("ERROR: '%s' needs 3 arguments: ll_x ll_y size, but '%s' is not a valid %s.\n").checked(tile_size_positive),
    option_row<R>("-inside_circle", "FFF", "3 arguments: center_x center_y radius", R::inside_circle)
      .invalid("ERROR: '%s' needs 3 arguments: center_x center_y radius, but '%s' is not a valid %s.\n").checked(radius_positive),
    option_row<R>("-inside -inside_rectangle", "FFFF", "4 arguments: min_x min_y max_x max_y", R::inside_rectangle)
      .invalid("ERROR: '%s' needs 4 arguments: min_x min_y max_x max_y, but '%s' is not a valid %s.\n").checked(rectangle_ordered),
    option_row<R>("-iadd_extra -iadd_attribute", "sss", "3 arguments: data_type name description", R::add_extra),
    option_row<R>("-iparse", "s", "1 argument: string", [](R& p, OptionArgs& a) { p.o->set_parse_string(a.text[0]); return OPTION_DONE; }),
    option_row<R>("-iskip", "u", "1 argument: number_of_lines", R::skip_or_buffer)
      .invalid("ERROR: '%s' needs 1 argument: number_of_lines but '%s' is not a valid number.\n").checked(count_not_zero),
    option_row<R>("-io_ibuffer", "u", "1 argument: size", R::skip_or_buffer)
      .invalid("ERROR: '%s' needs 1 argument: size but '%s' is not a valid size.\n").checked(count_not_zero),
    option_row<R>("-itranslate_intensity -itranslate_scan_angle", "f", "1 argument: translation", R::translate_or_scale)
      .invalid("ERROR: '%s' needs 1 argument: translation but '%s' is not valid.\n").checked(factor_not_zero),
    option_row<R>("-iscale_intensity -iscale_scan_angle", "f", "1 argument: scale", R::translate_or_scale)
      .invalid("ERROR: '%s' needs 1 argument: scale but '%s' is not valid.\n").checked(factor_not_zero),
    READ_FLAG("-ipts", o->itxt = TRUE; o->ipts = TRUE),
    READ_FLAG("-iptx", o->itxt = TRUE; o->iptx = TRUE),
    READ_FLAG("-itxt", o->itxt = TRUE),
    option_row<R>("-rescale", "FFF", "3 arguments: rescale_x rescale_y rescale_z", R::rescale)
      .invalid("ERROR: '%s' needs 3 arguments: rescale_x rescale_y rescale_z, but '%s' is not a valid %s").checked_each(rescale_not_zero),
    option_row<R>("-rescale_xy", "FF", "2 argument: rescale_x rescale_y", R::rescale)
      .invalid("ERROR: '%s' needs 3 arguments: rescale_x rescale_y, but '%s' is not a valid %s").checked_each(rescale_xy_not_zero),
    option_row<R>("-rescale_z", "F", "1 argument: rescale_z", R::rescale)
      .invalid("ERROR: '%s' needs 1 argument: rescale_z, but '%s' is not a valid rescale_z").checked(rescale_z_not_zero),
    option_row<R>("-reoffset", "FFF", "3 arguments: reoffset_x, reoffset_y, reoffset_z", R::reoffset)
      .invalid("ERROR: '%s' needs 3 arguments: reoffset_x, reoffset_y, reoffset_z, but '%s' is not a valid %s")
      .with_words("reoffset_x|reoffset_y|reoffset_z"),
    READ_FLAG("-unique", o->unique = TRUE),
    READ_FLAG("-comma_not_point", o->comma_not_point = TRUE),
    READ_FLAG("-stdin", o->stdin_requested = TRUE),
    READ_FLAG("-stored", o->set_stored(TRUE)),
    option_row<R>("-lof", "s", "1 argument: list_of_files", R::list_of_files),
    READ_FLAG("-auto_reoffset", o->set_auto_reoffset(TRUE)),
    READ_FLAG("-apply_file_source_ID", o->set_apply_file_source_ID(TRUE)),
    option_row<R>("-files_are_flightlines -faf", "", nullptr, R::flightlines),
    option_row<R>("-faf_index", "s", "1 argument: index", R::flightlines_index),
    READ_FLAG("-merged", o->set_merged(TRUE)),
    option_row<R>("-buffered", "f", "1 argument: buffer_size", R::buffered)
      .invalid("ERROR: '%s' needs 1 argument: buffer_size. but '%s' is not a valid buffer_size").checked(buffer_size_positive),
    option_row<R>("-temp_files", "s", "1 argument: base name", [](R& p, OptionArgs& a) { p.o->set_temp_files_base(a.text[0]); return OPTION_DONE; }),
    option_row<R>("-neighbors_lof", "s", "at least 1 argument: file_name", R::neighbor_list_of_files),
    READ_FLAG("-pipe_on", o->set_pipe_on(TRUE)),
    READ_FLAG("-populate", o->set_populate_header(TRUE)),
    READ_FLAG("-do_not_populate", o->set_populate_header(FALSE)),
  };
}
#undef READ_FLAG
} // namespace

std::vector<std::string> LASreadOpener::option_keywords()
{
  // Builds a new table on each call and returns only the keywords.
  return OptionTable<ReadOptionParser>(read_option_rows()).keywords();
}

BOOL LASreadOpener::parse(int argc, char* argv[], BOOL accept_ignore_options)
{
  // The table is built once, on the first parse, and shared by all later calls.
  static const OptionTable<ReadOptionParser> table(read_option_rows());
  ReadOptionParser p;
  p.o = this;
  p.accept_ignore_options = accept_ignore_options;
  for (int i = 1; i < argc; i++)
  {
    // Blanked arguments begin with '\0' and are skipped here, as are names and numbers.
    if (argv[i][0] != '-') continue;  // blanked or no option
    const OptionRow<ReadOptionParser>* row = table.find(argv[i]);
    if (row == nullptr) continue;  // not ours: left for the tool
    // The first option that fails ends the parse with FALSE, and parse_end does not run.
    if (table.run(*row, p, i, argc, argv) == OPTION_FAILED) return FALSE;
    if (p.stop) return TRUE;
  }
  // parse_end runs only after all of the opener's options are parsed, so its checks see the whole
  // input and neighbour lists.
  return parse_end(argc, argv);
}

BOOL LASreadOpener::parse_end(int argc, char* argv[])
{
  if (neighbor_file_name_count)
  {
    // Neighbours need exactly one input file and a buffer; if either is missing, the parse fails.
    if (file_name_count > 1)
    {
      fprintf(stderr, "ERROR: neighbors only supported for one buffered input file, not for %d\n", (I32)file_name_count);
      return FALSE;
    }
    if (buffer_size == 0.0f)
    {
      fprintf(stderr, "ERROR: neighbors only make sense when used with '-buffered 50' or similar\n");
      return FALSE;
    }
  }

  // An existing filter is cleaned and reused, otherwise a new one is made. When it ends up with no
  // criteria it is deleted, so a null filter means none was given.
  if (filter) filter->clean();
  else filter = new LASfilter();
  if (!filter->parse(argc, argv))
  {
    delete filter;
    filter = nullptr;
    return FALSE;
  }
  if (filter->num_criteria == 0)
  {
    delete filter;
    filter = nullptr;
  }

  // The transform follows the same pattern as the filter. A transform with no operations is
  // deleted, along with a warning if '-filtered_transform' was given.
  if (transform) transform->clean();
  else transform = new LAStransform();
  if (!transform->parse(argc, argv))
  {
    delete transform;
    transform = nullptr;
    return FALSE;
  }
  if (transform->num_operations == 0)
  {
    if (transform->filtered) fprintf(stderr, "WARNING: no LAStransform specified. '-filtered_transform' has no effect.\n");
    delete transform;
    transform = nullptr;
  }
  else if (transform->filtered)
  {
    // The filter passes to the transform, and the opener's filter becomes null, so the destructor
    // deletes it only through the transform.
    if (filter)
    {
      transform->set_filter(filter);
      filter = nullptr;
    }
    else
    {
      fprintf(stderr, "WARNING: no LASfilter specified. '-filtered_transform' has no effect.\n");
    }
  }

  // Makes sure that a transform exists and gives it a point-source operation with the argument 0
  // whenever flightlines or file source IDs are in use.
  if (files_are_flightlines || apply_file_source_ID)
  {
    if (transform == nullptr) transform = new LAStransform();
    transform->set_point_source(0);
  }
  return TRUE;
}

I32 LASreadOpener::unparse(char* buffer) const
{
  // The buffer must hold the text and its terminator; the returned length does not count the
  // terminator.
  const std::string text = unparse();
  memcpy(buffer, text.c_str(), text.size() + 1);
  return (I32)text.size();
}

std::string LASreadOpener::unparse() const
{
  // Every word is followed by one space, the last one included, so "-stored -merged " ends in a
  // blank.
  std::string s;
  const std::vector<std::string> words = unparse_words();
  for (size_t i = 0; i < words.size(); i++)
  {
    // the one name among the words
    s += (i > 0 && words[i - 1] == "-temp_files") ? optscan::quoted(words[i].c_str()) : words[i];
    s += " ";
  }
  return s;
}

std::vector<std::string> LASreadOpener::unparse_words() const
{
  std::vector<std::string> w;
  // every area query that is set: the child decides which one its open
  // applies by the same rule as this process
  if (inside_tile)
  {
    // Area queries use the round-trip formats, so the child reads back exactly the same numbers.
    w.insert(w.end(), {"-inside_tile", format_f32(inside_tile[0]), format_f32(inside_tile[1]), format_f32(inside_tile[2])});
  }
  if (inside_circle)
  {
    w.insert(w.end(), {"-inside_circle", format_f64(inside_circle[0]), format_f64(inside_circle[1]), format_f64(inside_circle[2])});
  }
  if (inside_rectangle)
  {
    w.insert(w.end(), {"-inside_rectangle", format_f64(inside_rectangle[0]), format_f64(inside_rectangle[1]),
                       format_f64(inside_rectangle[2]), format_f64(inside_rectangle[3])});
  }
  if (stored) w.push_back("-stored");
  if (merged) w.push_back("-merged");
  // A start of 1 is written as "-faf" alone, because the flightlines handler takes 1 when no
  // number follows.
  if (files_are_flightlines == 1) w.push_back("-faf");
  else if (files_are_flightlines) w.insert(w.end(), {"-faf", std::to_string(files_are_flightlines)});
  if (apply_file_source_ID) w.push_back("-apply_file_source_ID");
  if (scale_factor)
  {
    // Zero means an axis without a rescale. {0.01, 0.01, 0.001} gives -rescale, {0, 0, 0.001}
    // gives -rescale_z, {0.01, 0.01, 0} gives -rescale_xy, and {0.01, 0, 0} writes nothing.
    if (scale_factor[2] != 0.0)
    {
      if (scale_factor[0] != 0.0 || scale_factor[1] != 0.0)
        w.insert(w.end(), {"-rescale", format_f64(scale_factor[0]), format_f64(scale_factor[1]), format_f64(scale_factor[2])});
      else
        w.insert(w.end(), {"-rescale_z", format_f64(scale_factor[2])});
    }
    else if (scale_factor[0] != 0.0 && scale_factor[1] != 0.0)
    {
      w.insert(w.end(), {"-rescale_xy", format_f64(scale_factor[0]), format_f64(scale_factor[1])});
    }
  }
  // An explicit offset is written in place of -auto_reoffset.
  if (offset) w.insert(w.end(), {"-reoffset", format_f64(offset[0]), format_f64(offset[1]), format_f64(offset[2])});
  else if (auto_reoffset) w.push_back("-auto_reoffset");
  // Only "-populate" is written; FALSE is the default, so it needs no word.
  if (populate_header) w.push_back("-populate");
  if (io_ibuffer_size != 262144) w.insert(w.end(), {"-io_ibuffer", std::to_string(io_ibuffer_size)});
  // The base name is a single word; unparse quotes it when it joins the words.
  if (temp_files_base) w.insert(w.end(), {"-temp_files", temp_files_base});
  return w;
}
