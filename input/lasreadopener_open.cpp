// The read opener's opening of readers: the next input by name, standard
// input, and reopening an input for another pass.
#include "lasreadopener.hpp"

#include "lasindex.hpp"
#include "lasinputkinds.hpp"
#include "laskdtree.hpp"
#include "lasreader_buffered.hpp"
#include "lasreader_merged.hpp"
#include "lasreader_pipeon.hpp"
#include "lasreader_stored.hpp"

#include "core/lasreader.hpp"
#include "core/lasreader_las.hpp"
#include "compression/decompressselective.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lastransform.hpp"
#include "formats/lasreader_foreign.hpp"
#include "formats/lasreader_txt.hpp"
#include "platform/fileidentity.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* point_source_operation = "set_point_source";
} // namespace

LASreadOpenerKind LASreadOpener::get_kind_by_name(const char* name)
{
  const LASinputKind* k = las_input_kind_by_name(name);
  return k ? k->kind : LAS_READ_OPENER_KIND_TXT;
}

BOOL LASreadOpener::is_merged_input() const
{
  return merged && ((file_name_count > 1) || !file_names_ID.empty());
}

BOOL LASreadOpener::is_buffered_input() const
{
  return (buffer_size > 0.0f) && ((file_name_count > 1) || (neighbor_file_name_count > 0));
}

namespace
{
void not_available(const char* what)
{
  fprintf(stderr, "ERROR: %s is not available in this build\n", what);
}
} // namespace

// The parts of compressed LAS 1.4 points that are decoded: those the tool
// asked for, or all of them when the points are passed on to a pipe, which
// writes every field of every point.
U32 LASreadOpener::decoded_parts() const
{
  return pipe_on ? DECOMPRESS_SELECTIVE_ALL : decompress_selective;
}

// What the reader of a single input or of standard input is created and
// opened with: the requested quantization, the text settings (PTS or PTX,
// intensity and scan-angle conversions, the declared attributes) and the
// buffer and decoded parts of LAS input.
LASinputSettings LASreadOpener::input_settings() const
{
  LASinputSettings s;
  s.scale_factor = scale_factor.get();
  s.offset = offset.get();
  s.auto_reoffset = auto_reoffset;
  s.pts = ipts;
  s.ptx = iptx;
  s.translate_intensity = translate_intensity;
  s.scale_intensity = scale_intensity;
  s.translate_scan_angle = translate_scan_angle;
  s.scale_scan_angle = scale_scan_angle;
  for (I32 i = 0; i < attribute_count && i < LAS_READ_OPENER_MAX_ATTRIBUTES; i++)
  {
    s.attributes.push_back({attribute_types[i], attribute_names[i], attribute_descriptions[i], attribute_scales[i], attribute_offsets[i],
                            attribute_pre_scales[i], attribute_pre_offsets[i], attribute_no_data_values[i]});
  }
  s.point_type = point_type;
  s.parse_string = parse_string;
  s.skip_lines = (I32)skip_lines;
  s.populate_header = populate_header;
  s.comma_not_point = comma_not_point;
  s.box_margin = box_margin;
  s.io_buffer_size = (I32)io_ibuffer_size;
  s.decoded_parts = decoded_parts();
  return s;
}

// Creates and opens the reader of one named input; NULL after a message.
LASreader* LASreadOpener::open_format(LASreadOpenerKind kind, const char* name)
{
  const LASinputKind& row = las_input_kind(kind);
  const LASinputSettings settings = input_settings();
  LASreader* reader = row.create(settings);
  if (!row.open(reader, name, settings))
  {
    fprintf(stderr, "ERROR: cannot open %s with file name '%s'\n", row.reader, name);
    delete reader;
    return nullptr;
  }
  return reader;
}

// The text reader of a single input or of standard input.
LASreaderTXT* LASreadOpener::create_text_reader() const
{
  return static_cast<LASreaderTXT*>(las_input_kind(LAS_READ_OPENER_KIND_TXT).create(input_settings()));
}

// The storing and piping wrappers, stored inside pipe-on.
LASreader* LASreadOpener::wrap(LASreader* reader, const char* inner_name, BOOL from_stdin)
{
  if (stored)
  {
    LASreaderStored* s = new LASreaderStored();
    if (!s->open(reader, stored_replays))
    {
      fprintf(stderr, "ERROR: could not open lasreaderstored with %s\n", inner_name);
      delete s;   // with the reader it took
      return nullptr;
    }
    // a stored reader that took the transform over announces the box it delivers
    announce_box(s);
    reader = s;
  }
  if (pipe_on && !layers_follow)
  {
    LASreaderPipeOn* p = new LASreaderPipeOn();
    p->set_temp_folder(get_temp_files_folder());
    p->set_input_name(file_name ? file_name : "stdin");
    if (!p->open(reader))
    {
      fprintf(stderr, "ERROR: cannot open lasreaderpipeon with %s%s\n", inner_name, from_stdin ? " from stdin" : "");
      delete p;
      return nullptr;
    }
    reader = p;
  }
  return reader;
}

LASreader* LASreadOpener::wrap_pipe_on(LASreader* reader)
{
  if (reader == nullptr || !pipe_on || !layers_follow) return reader;
  LASreaderPipeOn* p = new LASreaderPipeOn();
  p->set_temp_folder(get_temp_files_folder());
  p->set_input_name(file_name ? file_name : "stdin");
  if (!p->open(reader))
  {
    fprintf(stderr, "ERROR: cannot open lasreaderpipeon with %s\n", reader->has_layers() ? "lasreaderlay" : "lasreader");
    delete p;   // with the reader it took
    return nullptr;
  }
  return p;
}

// Hands the text settings (also to a merged or buffered reader of text files).
void LASreadOpener::lend_text_settings(LASreaderMerged* reader) const
{
  reader->set_pts(ipts);
  reader->set_ptx(iptx);
  reader->set_comma_not_point(comma_not_point);
  for (I32 i = 0; i < attribute_count; i++)
    reader->add_attribute(attribute_types[i], attribute_names[i], attribute_descriptions[i], attribute_scales[i], attribute_offsets[i],
                          attribute_pre_scales[i], attribute_pre_offsets[i], attribute_no_data_values[i]);
}

LASreader* LASreadOpener::open_merged()
{
  LASreaderMerged* merged_reader = new LASreaderMerged();
  merged_reader->set_scale_factor(scale_factor.get());
  merged_reader->set_offset(offset.get());
  merged_reader->set_parse_string(parse_string);
  merged_reader->set_skip_lines(skip_lines);
  merged_reader->set_populate_header(populate_header);
  merged_reader->set_keep_lastiling(keep_lastiling);
  merged_reader->set_translate_intensity(translate_intensity);
  merged_reader->set_scale_intensity(scale_intensity);
  merged_reader->set_translate_scan_angle(translate_scan_angle);
  merged_reader->set_scale_scan_angle(scale_scan_angle);
  merged_reader->set_io_ibuffer_size(io_ibuffer_size);
  lend_text_settings(merged_reader);
  const U32 count = file_name_count;
  for (file_name_index = 0; file_name_index < file_name_count; file_name_index++)
  {
    const char* name = file_names[file_name_index].c_str();
    if (!file_names_ID.empty() && file_names_ID[file_name_index] != LAS_READ_OPENER_NO_ID)
      merged_reader->add_file_name(name, file_names_ID[file_name_index]);
    else
      merged_reader->add_file_name(name);
  }
  if (!merged_reader->open())
  {
    fprintf(stderr, "ERROR: cannot open lasreadermerged with %d file names\n", (I32)count);
    delete merged_reader;
    return nullptr;
  }
  if (files_are_flightlines) merged_reader->set_files_are_flightlines(files_are_flightlines);
  if (apply_file_source_ID) merged_reader->set_apply_file_source_ID(TRUE);
  lend_rules(merged_reader);
  announce_box(merged_reader);
  apply_area(merged_reader, FALSE);
  return wrap(merged_reader, "lasreadermerged");
}

namespace
{
// Whether two names name the same file: the same bytes, or the same device
// and inode (a relative and an absolute name, "./tile.las", a link).
BOOL same_input(const std::string& a, const std::string& b)
{
  return a == b || platform::same_file(a.c_str(), b.c_str());
}
} // namespace

// ---------------------------------------------------------------- neighbours

// The boxes of the headers of a list of LAS files, by which a buffered input
// passes over the files that cannot reach into its buffer: a file's box is
// the one by which the merged reader of its neighbours passes it over (its
// header's box when the file has points and the box is their extent); any
// other file is always a neighbour (the whole plane), and the merged reader
// decides on it as before.
struct LASreadOpener::HeaderBoxes
{
  BOOL usable = FALSE;  // every file is LAS
  std::vector<LASkdtreeRectangle> boxes;
  std::vector<BOOL> known;
  LASkdtreeRectangles tree;
};

namespace
{
// The header box of a LAS file, read from its header alone; FALSE (nothing
// said) when the file does not open as LAS, has no points, or its box is not
// its points' extent. Only a regular file is looked at: a FIFO would block the
// look-up until a writer comes, and its points can be read only once. The
// look-up prints nothing: the run's own open of the file prints its messages.
BOOL las_header_box(const std::string& name, F64 box[4])
{
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  FILE* probe = fopen(name.c_str(), "rb");
  if (probe == nullptr) return FALSE;
  fclose(probe);
  // silent: what the file's header says is said when the run opens it
  const platform::SilencedStandardError quiet;
  const LASreader::UnreportedTrial trial;
  LASreaderLAS reader;
  if (!reader.open(name.c_str(), 512, TRUE)) return FALSE;
  const LASheader& h = reader.header;
  const BOOL known = (h.number_of_point_records || h.extended_number_of_point_records) && reader.has_exact_bounding_box();
  box[0] = h.min_x;
  box[1] = h.min_y;
  box[2] = h.max_x;
  box[3] = h.max_y;
  reader.close(TRUE);
  return known;
}

// A box that the input's own list did not give is grown by a trace of its
// size before the look-up, so that a rounding of the box that the buffered
// reader takes from the file cannot leave out a file it would read.
F64 rounding_margin(const F64 box[4])
{
  F64 largest = 1.0;
  for (int i = 0; i < 4; i++) largest = std::max(largest, std::fabs(box[i]));
  return largest * 1e-9;
}
} // namespace

void LASreadOpener::forget_header_boxes(BOOL neighbor)
{
  // a list changed: the look-up of files read once is made again
  read_once_checked[0] = read_once_checked[1] = -1;
  delete header_boxes[neighbor ? 1 : 0];
  header_boxes[neighbor ? 1 : 0] = nullptr;
}

LASreadOpener::HeaderBoxes* LASreadOpener::read_header_boxes(BOOL neighbor) const
{
  HeaderBoxes*& boxes = header_boxes[neighbor ? 1 : 0];
  if (boxes) return boxes->usable ? boxes : nullptr;
  boxes = new HeaderBoxes();
  const std::vector<std::string>& names = neighbor ? neighbor_file_names : file_names;
  for (const std::string& name : names)
    if (get_kind_by_name(name.c_str()) != LAS_READ_OPENER_KIND_LAS) return nullptr;  // every file is a neighbour
  boxes->usable = TRUE;
  boxes->tree.init();
  for (const std::string& name : names)
  {
    F64 box[4];
    const BOOL known = las_header_box(name, box);
    if (known) boxes->boxes.emplace_back(box[0], box[1], box[2], box[3]);
    else boxes->boxes.emplace_back(F64_MIN, F64_MIN, F64_MAX, F64_MAX);
    boxes->known.push_back(known);
    const LASkdtreeRectangle& r = boxes->boxes.back();
    boxes->tree.add(r.min_x, r.min_y, r.max_x, r.max_y);
  }
  boxes->tree.build();
  return boxes;
}

BOOL LASreadOpener::get_file_box(U32 index, BOOL neighbor, F64 box[4]) const
{
  const std::vector<F64>& min_x = neighbor ? neighbor_file_names_min_x : file_names_min_x;
  if (index >= (neighbor ? neighbor_file_name_count : file_name_count)) return FALSE;
  if (!min_x.empty())
  {
    if (min_x[index] == F64_MIN) return FALSE;
    box[0] = min_x[index];
    box[1] = (neighbor ? neighbor_file_names_min_y : file_names_min_y)[index];
    box[2] = (neighbor ? neighbor_file_names_max_x : file_names_max_x)[index];
    box[3] = (neighbor ? neighbor_file_names_max_y : file_names_max_y)[index];
    return TRUE;
  }
  const HeaderBoxes* boxes = read_header_boxes(neighbor);
  if (boxes == nullptr || !boxes->known[index]) return FALSE;
  const LASkdtreeRectangle& r = boxes->boxes[index];
  box[0] = r.min_x;
  box[1] = r.min_y;
  box[2] = r.max_x;
  box[3] = r.max_y;
  return TRUE;
}

// The box of input index that its list did not give: the box that the
// neighbour list gives its file (a child of the multi-core runner finds its
// input there among the others), else its header's.
BOOL LASreadOpener::own_box(U32 index, const std::string& current, F64 box[4]) const
{
  if (!neighbor_file_names_min_x.empty())
  {
    const std::string full = platform::full_file_name(current);
    for (U32 i = 0; i < neighbor_file_name_count; i++)
    {
      if (neighbor_file_names[i] != current && neighbor_file_names[i] != full) continue;
      if (get_file_box(i, TRUE, box)) return TRUE;
      break;
    }
  }
  return get_file_box(index, FALSE, box);
}

// The neighbours of a buffered input: the files and neighbour files whose
// boxes overlap the input's box enlarged by the buffer (touching boxes
// count), in list order. The boxes are those the lists gave, else those of
// the files' headers; a file whose box is not known is always a neighbour,
// and an input whose box is not known takes every file. The input itself
// (the same list entry, or a name of the same file) is never its own
// neighbour. An explicit name takes every other file.
std::vector<std::string> LASreadOpener::collect_neighbors(const char* other_file_name, U32 index, BOOL* by_own_box,
                                                          BOOL* passed_over)
{
  std::vector<std::string> neighbors;
  const std::string current = other_file_name ? other_file_name : file_names[index];
  if (by_own_box) *by_own_box = FALSE;
  if (passed_over) *passed_over = FALSE;
  if (other_file_name)
  {
    for (const std::string& name : file_names)
      if (!same_input(name, current)) neighbors.push_back(name);
    for (const std::string& name : neighbor_file_names)
      if (!same_input(name, current)) neighbors.push_back(name);
    return neighbors;
  }
  F64 min_x = F64_MIN, min_y = F64_MIN, max_x = F64_MAX, max_y = F64_MAX;
  if (!file_names_min_x.empty())
  {
    min_x = file_names_min_x[index] - buffer_size;
    min_y = file_names_min_y[index] - buffer_size;
    max_x = file_names_max_x[index] + buffer_size;
    max_y = file_names_max_y[index] + buffer_size;
  }
  else
  {
    if (by_own_box) *by_own_box = TRUE;
    F64 box[4];
    if (own_box(index, current, box))
    {
      const F64 margin = buffer_size + rounding_margin(box);
      min_x = box[0] - margin;
      min_y = box[1] - margin;
      max_x = box[2] + margin;
      max_y = box[3] + margin;
    }
  }
  // The trees of the headers' boxes are looked up by the input's header box,
  // which the buffered reader queries the neighbours with, also where the
  // input's list gave another box (that one is for the trees of the lists).
  F64 header_query[4] = {min_x, min_y, max_x, max_y};
  if (!file_names_min_x.empty() && neighbor_kdtree == nullptr && neighbor_file_name_count)
  {
    F64 box[4];
    if (las_header_box(current, box))
    {
      const F64 margin = buffer_size + rounding_margin(box);
      header_query[0] = box[0] - margin;
      header_query[1] = box[1] - margin;
      header_query[2] = box[2] + margin;
      header_query[3] = box[3] + margin;
    }
    else
    {
      header_query[0] = header_query[1] = F64_MIN;
      header_query[2] = header_query[3] = F64_MAX;
    }
  }
  // the tree of the list's boxes, else of the headers'; either may leave out
  // every other file
  auto query = [&](BOOL neighbor, LASkdtreeRectangles* tree, BOOL of_headers) {
    if (!tree->is_built()) tree->build();
    if (of_headers) tree->overlap(header_query[0], header_query[1], header_query[2], header_query[3]);
    else tree->overlap(min_x, min_y, max_x, max_y);
    const size_t before = neighbors.size();
    U32 i;
    if (tree->overlap_count())
      while (tree->next_overlap(i))
      {
        if (!neighbor && i != index) neighbors.push_back(file_names[i]);
        if (neighbor && !same_input(neighbor_file_names[i], current)) neighbors.push_back(neighbor_file_names[i]);
      }
    if (passed_over == nullptr) return;
    // some file other than the input that the boxes left out
    size_t others = 0;
    if (neighbor)
    {
      for (const std::string& name : neighbor_file_names)
        if (!same_input(name, current)) others++;
    }
    else others = file_name_count - 1;
    if (neighbors.size() - before < others) *passed_over = TRUE;
  };
  HeaderBoxes* boxes = nullptr;
  if (file_kdtree) query(FALSE, file_kdtree, FALSE);
  else if (file_name_count > 1 && (boxes = read_header_boxes(FALSE)) != nullptr) query(FALSE, &boxes->tree, TRUE);
  else
  {
    for (U32 i = 0; i < file_name_count; i++)
      if (i != index) neighbors.push_back(file_names[i]);
  }
  if (neighbor_kdtree) query(TRUE, neighbor_kdtree, FALSE);
  else if (neighbor_file_name_count && (boxes = read_header_boxes(TRUE)) != nullptr) query(TRUE, &boxes->tree, TRUE);
  else
  {
    for (const std::string& name : neighbor_file_names)
      if (!same_input(name, current)) neighbors.push_back(name);
  }
  return neighbors;
}

LASreader* LASreadOpener::open_buffered(const char* other_file_name, BOOL reset)
{
  U32 index = 0;
  if (other_file_name)
  {
    set_current_file_name(other_file_name);
    if (reset) file_name_index = 0;
  }
  else
  {
    index = file_name_index;
    set_current_file_name(file_names[file_name_index].c_str());
    file_name_index++;
  }
  BOOL by_own_box = FALSE, passed_over = FALSE;
  const std::vector<std::string> neighbors = collect_neighbors(other_file_name, index, &by_own_box, &passed_over);

  LASreaderBuffered* buffered = new LASreaderBuffered();
  buffered->set_buffer_size(buffer_size);
  buffered->set_scale_factor(scale_factor.get());
  buffered->set_offset(offset.get());
  buffered->set_parse_string(parse_string);
  buffered->set_skip_lines(skip_lines);
  buffered->set_populate_header(populate_header);
  buffered->set_translate_intensity(translate_intensity);
  buffered->set_scale_intensity(scale_intensity);
  buffered->set_translate_scan_angle(translate_scan_angle);
  buffered->set_scale_scan_angle(scale_scan_angle);
  buffered->set_text_options(*this);
  buffered->set_file_name(file_name);
  for (const std::string& name : neighbors) buffered->add_neighbor_file_name(name.c_str());
  // files passed over by the boxes of their headers (or of a child's list)
  // would each have been read for no point: the input is buffered as with them
  if (neighbors.empty() && by_own_box)
  {
    const std::string& current = file_names[index];
    BOOL other = (file_name_count > 1) || (neighbor_file_name_count > 1);
    if (!other && neighbor_file_name_count == 1) other = !same_input(neighbor_file_names[0], current);
    buffered->set_neighbors_out_of_reach(other);
  }
  // an input boxed by its list that the boxes (of the list, or of the
  // headers of neighbour files without boxes) put out of reach of every
  // other file, likewise
  else if (neighbors.empty() && passed_over)
  {
    buffered->set_neighbors_out_of_reach(TRUE);
  }
  // the buffer's points keep their point source IDs
  point_source_placeholder(FALSE, 0);
  lend_rules(buffered);
  if (!buffered->open())
  {
    fprintf(stderr, "ERROR: cannot open lasreaderbuffered with %d file names\n", (I32)(neighbor_file_name_count + file_name_count));
    delete buffered;
    return nullptr;
  }
  apply_area(buffered, FALSE);
  buffered->report_buffer_points();
  return wrap(buffered, "lasreaderbuffered");
}

// ---------------------------------------------------------------- lending the rules

// The point-source operation that -faf and -apply_file_source_ID put into the
// transform gets each file's value; on inputs that have no value for it the
// operation is taken out, so that their points keep their own IDs.
void LASreadOpener::point_source_placeholder(BOOL has_value, U16 value)
{
  if (!(files_are_flightlines || apply_file_source_ID) || transform == nullptr) return;
  if (has_value) transform->set_point_source(value);
  else transform->remove_operation(point_source_operation);
}

// The header of a reader that got the transform announces the box of the
// points it delivers, unless the tool plans with the box as read.
void LASreadOpener::announce_box(LASreader* reader) const
{
  if (!boxes_as_read) reader->announce_transformed_box();
}

// Filter, transform (when it has operations) and ignore rules, in the order
// the reader composes its stages.
void LASreadOpener::lend_rules(LASreader* reader) const
{
  if (filter) reader->set_filter(filter);
  if (transform && transform->num_operations) reader->set_transform(transform);
  if (ignore) reader->set_ignore(ignore);
}

// ---------------------------------------------------------------- files read once

BOOL LASreadOpener::is_read_once_file(const char* name)
{
  struct stat st;
  return name && stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

const char* LASreadOpener::first_read_once_input() const
{
  for (const std::string& name : file_names)
    if (is_read_once_file(name.c_str())) return name.c_str();
  return nullptr;
}

const char* LASreadOpener::read_once_file_read_again() const
{
  if (!is_merged_input() && !is_buffered_input()) return nullptr;
  if (read_once_checked[0] != (I64)file_name_count || read_once_checked[1] != (I64)neighbor_file_name_count)
  {
    read_once_name.clear();
    const char* found = first_read_once_input();
    for (U32 i = 0; found == nullptr && i < neighbor_file_name_count; i++)
      if (is_read_once_file(neighbor_file_names[i].c_str())) found = neighbor_file_names[i].c_str();
    if (found) read_once_name = found;
    read_once_checked[0] = file_name_count;
    read_once_checked[1] = neighbor_file_name_count;
  }
  return read_once_name.empty() ? nullptr : read_once_name.c_str();
}

void LASreadOpener::release_read_once_file(const char* name)
{
  struct stat st;
  if (name == nullptr || stat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

void LASreadOpener::release_read_once_files() const
{
  for (const std::string& name : file_names) release_read_once_file(name.c_str());
  for (const std::string& name : neighbor_file_names) release_read_once_file(name.c_str());
}

BOOL LASreadOpener::refuse_read_once_files() const
{
  const char* name = read_once_file_read_again();
  if (name == nullptr) return FALSE;
  fprintf(stderr,
          "ERROR: file '%s' is not a regular file and can be read only once, but a %s input reads each of its files "
          "more than once. give it as a regular file\n",
          name, is_merged_input() ? "merged" : "buffered");
  release_read_once_files();
  return TRUE;
}

// ---------------------------------------------------------------- open

LASreader* LASreadOpener::open(const char* other_file_name, BOOL reset)
{
  if (filter) filter->reset();
  if (transform) transform->reset();

  if (file_name_count == 0 && other_file_name == nullptr)
  {
    if (stdin_requested) return open_stdin();
    return nullptr;
  }
  stdin_requested = FALSE; // named inputs win over -stdin
  if (other_file_name == nullptr && file_name_index >= file_name_count) return nullptr;

  if (other_file_name == nullptr && is_merged_input())
  {
    if (refuse_read_once_files()) return nullptr;
    return open_merged();
  }
  if (is_buffered_input())
  {
    if (refuse_read_once_files()) return nullptr;
    if (other_file_name && is_read_once_file(other_file_name))
    {
      fprintf(stderr,
              "ERROR: file '%s' is not a regular file and can be read only once, but a buffered input reads each of "
              "its files more than once. give it as a regular file\n",
              other_file_name);
      release_read_once_file(other_file_name);
      return nullptr;
    }
    return open_buffered(other_file_name, reset);
  }
  return open_single(other_file_name, reset);
}

LASreader* LASreadOpener::open_single(const char* other_file_name, BOOL reset)
{
  if (other_file_name)
  {
    set_current_file_name(other_file_name);
    if (reset) file_name_index = 0;
  }
  else
  {
    set_current_file_name(file_names[file_name_index].c_str());
    file_name_index++;
  }
  // the file at zero-based list position k gets start + k (plus n - 1 with -faf_index n)
  const U16 flightline_id = (U16)((I64)files_are_flightlines_index + (I64)file_name_index + (I64)files_are_flightlines);

  const LASreadOpenerKind kind = get_kind_by_name(file_name);
  LASreader* reader = open_format(kind, file_name);
  if (reader == nullptr) return nullptr;

  if (las_input_kind(kind).has_index)
  {
    LASindex* index = new LASindex();
    if (index->read(file_name)) reader->set_index(index);
    else delete index;
  }

  if (files_are_flightlines)
  {
    reader->header.file_source_ID = flightline_id;
    point_source_placeholder(TRUE, flightline_id);
  }
  else if (apply_file_source_ID && kind == LAS_READ_OPENER_KIND_LAS)
  {
    point_source_placeholder(TRUE, reader->header.file_source_ID);
  }
  else
  {
    point_source_placeholder(FALSE, 0);
  }

  lend_rules(reader);
  announce_box(reader);
  apply_area(reader, kind == LAS_READ_OPENER_KIND_LAS);
  return wrap(reader, las_input_kind(kind).reader);
}

LASreader* LASreadOpener::open_stdin()
{
  stdin_requested = FALSE;
  populate_header = TRUE;
  LASreader* reader;
  const char* inner_name;
  if (itxt)
  {
    LASreaderTXT* txt = create_text_reader();
    if (!txt->open(stdin, nullptr, point_type, parse_string, (I32)skip_lines, FALSE))
    {
      fprintf(stderr, "ERROR: cannot open lasreadertxt with file name '%s'\n", file_name ? file_name : "");
      delete txt;
      return nullptr;
    }
    if (files_are_flightlines)
    {
      txt->header.file_source_ID = (U16)((I64)files_are_flightlines_index + (I64)file_name_index + (I64)files_are_flightlines);
    }
    reader = txt;
    inner_name = "lasreadertxt";
  }
  else
  {
    // every part of the points is decoded: a pipe cannot be read twice
    LASinputSettings settings = input_settings();
    settings.auto_reoffset = FALSE;
    LASreaderLAS* las = static_cast<LASreaderLAS*>(las_input_kind(LAS_READ_OPENER_KIND_LAS).create(settings));
    if (!las->open(stdin, FALSE, 0xFFFFFFFF))
    {
      fprintf(stderr, "ERROR: cannot open lasreaderlas from stdin \n");
      delete las;
      return nullptr;
    }
    reader = las;
    inner_name = "lasreaderlas";
  }
  point_source_placeholder(FALSE, 0);
  lend_rules(reader);
  announce_box(reader);
  apply_area(reader, FALSE);
  return wrap(reader, inner_name, !itxt);
}

// ---------------------------------------------------------------- reopen

// The reader is reopened by what it is, not by its name: a LAS reader (or a
// variant) opens its file again through its own class, a foreign reader
// through its own reopen.
BOOL LASreadOpener::reopen(LASreader* lasreader, BOOL remain_buffered)
{
  if (lasreader == nullptr)
  {
    fprintf(stderr, "ERROR: pointer to LASreader is NULL\n");
    return FALSE;
  }
  lasreader->close(TRUE);
  // the same input once more: the rules return to the state of the first
  // pass. A stored reader that replays what its inner reader's rules
  // delivered applies none of them: they keep the state the first pass left,
  // which is the state a second pass through them would leave too.
  LASreaderPipeOn* piped = dynamic_cast<LASreaderPipeOn*>(lasreader);
  const LASreaderStored* replay = dynamic_cast<const LASreaderStored*>(piped ? piped->get_inner() : lasreader);
  if (replay == nullptr || replay->applies_rules())
  {
    if (filter) filter->rewind();
    if (transform) transform->rewind();
  }

  // a pipe-on reader passes the points of the reader it wraps on once only
  if (piped)
  {
    piped->p_count = 0;
    lasreader = piped->get_inner();
    if (lasreader == nullptr) return FALSE;
  }
  if (LASreaderStored* stored_reader = dynamic_cast<LASreaderStored*>(lasreader))
  {
    if (!stored_reader->reopen())
    {
      fprintf(stderr, "ERROR: could not reopen lasreaderstored for stored input\n");
      return FALSE;
    }
    announce_box(stored_reader);
    if (piped) piped->follow_inner();
    return TRUE;
  }

  if (file_name_count == 0)
  {
    fprintf(stderr, "ERROR: no lasreader input specified\n");
    return FALSE;
  }
  // a merged reader takes the queries as any reader that is no LAS file
  BOOL las_order = FALSE;
  if (LASreaderMerged* merged_reader = dynamic_cast<LASreaderMerged*>(lasreader))
  {
    if (!merged_reader->reopen())
    {
      fprintf(stderr, "ERROR: cannot reopen lasreadermerged\n");
      return FALSE;
    }
  }
  else if (LASreaderBuffered* buffered = dynamic_cast<LASreaderBuffered*>(lasreader))
  {
    if (!buffered->reopen())
    {
      fprintf(stderr, "ERROR: cannot reopen lasreaderbuffered\n");
      return FALSE;
    }
    reapply_area(buffered, FALSE);
    if (!remain_buffered) buffered->drop_buffer_points();
    return TRUE;
  }
  else if (dynamic_cast<LASreaderForeign*>(lasreader) || dynamic_cast<LASreaderLAS*>(lasreader))
  {
    // the name of the file the reader read (close kept it)
    const std::string name = file_name ? file_name : "";
    if (name.empty()) return FALSE;
    const LASreadOpenerKind kind = get_kind_by_name(name.c_str());
    las_order = (kind == LAS_READ_OPENER_KIND_LAS);
    const LASinputKind& row = las_input_kind(kind);
    if (!row.reopen(lasreader, name.c_str(), input_settings()))
    {
      fprintf(stderr, "ERROR: cannot reopen %s with file name '%s'\n", row.reader, name.c_str());
      return FALSE;
    }
  }
  else
  {
    const std::string name = file_name ? file_name : "";
    const LASreadOpenerKind kind = get_kind_by_name(name.c_str());
    std::string what = std::string("reading ") + las_input_kind(kind).description + " input '" + name + "'";
    not_available(what.c_str());
    fprintf(stderr, "ERROR: cannot reopen %s with file name '%s'\n", las_input_kind(kind).reader, name.c_str());
    return FALSE;
  }
  // a reader that read its header anew announces the box it delivers again
  announce_box(lasreader);
  reapply_area(lasreader, las_order);
  if (piped) piped->follow_inner();
  return TRUE;
}

// When several area queries are set, the open of a reader applies them one
// after the other and the last one is the reader's query: for LAS files
// (plain and compressed) the rectangle, the tile, then the circle; for every
// other reader (other formats, merged, buffered, standard input) the tile,
// the circle, then the rectangle. Only that query is applied, once, at the
// open and again after every reopen, so that each pass reads the same points
// and the reader's own box is the file's.
void LASreadOpener::apply_area(LASreader* lasreader, BOOL las_order) const
{
  if (las_order && inside_circle) lasreader->inside_circle(inside_circle[0], inside_circle[1], inside_circle[2]);
  else if (las_order && inside_tile) lasreader->inside_tile(inside_tile[0], inside_tile[1], inside_tile[2]);
  else if (inside_rectangle) lasreader->inside_rectangle(inside_rectangle[0], inside_rectangle[1], inside_rectangle[2], inside_rectangle[3]);
  else if (inside_circle) lasreader->inside_circle(inside_circle[0], inside_circle[1], inside_circle[2]);
  else if (inside_tile) lasreader->inside_tile(inside_tile[0], inside_tile[1], inside_tile[2]);
}

// After a reopen the query of the open again (a merged reader's own reopen
// dropped it).
void LASreadOpener::reapply_area(LASreader* lasreader, BOOL las_order) const
{
  if (!is_inside()) return;
  lasreader->inside_none();
  apply_area(lasreader, las_order);
}
