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
#include "platform/platform.hpp"

#include <cstdio>
#include <cstring>
#include <string>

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
    if (!s->open(reader))
    {
      fprintf(stderr, "ERROR: could not open lasreaderstored with %s\n", inner_name);
      delete s;   // with the reader it took
      return nullptr;
    }
    reader = s;
  }
  if (pipe_on && !layers_follow)
  {
    LASreaderPipeOn* p = new LASreaderPipeOn();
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

// The neighbours of a buffered input: with boxes from a list file, the files
// and neighbour files whose boxes overlap the input's box enlarged by the
// buffer (touching boxes count), in list order; without boxes all of them.
// The input itself (the same list entry, or a name of the same file) is never
// its own neighbour. An input without a known box takes every neighbour.
std::vector<std::string> LASreadOpener::collect_neighbors(const char* other_file_name, U32 index)
{
  std::vector<std::string> neighbors;
  const std::string current = other_file_name ? other_file_name : file_names[index];
  F64 min_x = F64_MIN, min_y = F64_MIN, max_x = F64_MAX, max_y = F64_MAX;
  if (other_file_name == nullptr && !file_names_min_x.empty())
  {
    min_x = file_names_min_x[index] - buffer_size;
    min_y = file_names_min_y[index] - buffer_size;
    max_x = file_names_max_x[index] + buffer_size;
    max_y = file_names_max_y[index] + buffer_size;
  }
  if (other_file_name)
  {
    for (const std::string& name : file_names)
      if (!same_input(name, current)) neighbors.push_back(name);
  }
  else if (file_kdtree)
  {
    if (!file_kdtree->is_built()) file_kdtree->build();
    file_kdtree->overlap(min_x, min_y, max_x, max_y);
    U32 i;
    if (file_kdtree->overlap_count())
      while (file_kdtree->next_overlap(i))
        if (i != index) neighbors.push_back(file_names[i]);
  }
  else
  {
    for (U32 i = 0; i < file_name_count; i++)
      if (i != index) neighbors.push_back(file_names[i]);
  }
  if (neighbor_kdtree && other_file_name == nullptr)
  {
    if (!neighbor_kdtree->is_built()) neighbor_kdtree->build();
    neighbor_kdtree->overlap(min_x, min_y, max_x, max_y);
    U32 i;
    if (neighbor_kdtree->overlap_count())
      while (neighbor_kdtree->next_overlap(i))
        if (!same_input(neighbor_file_names[i], current)) neighbors.push_back(neighbor_file_names[i]);
  }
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
  const std::vector<std::string> neighbors = collect_neighbors(other_file_name, index);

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

// Filter, transform (when it has operations) and ignore rules, in the order
// the reader composes its stages.
void LASreadOpener::lend_rules(LASreader* reader) const
{
  if (filter) reader->set_filter(filter);
  if (transform && transform->num_operations) reader->set_transform(transform);
  if (ignore) reader->set_ignore(ignore);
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

  if (other_file_name == nullptr && is_merged_input()) return open_merged();
  if (is_buffered_input()) return open_buffered(other_file_name, reset);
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
  // the same input once more: the rules return to the state of the first pass
  if (filter) filter->rewind();
  if (transform) transform->rewind();

  // a pipe-on reader passes the points of the reader it wraps on once only
  LASreaderPipeOn* piped = dynamic_cast<LASreaderPipeOn*>(lasreader);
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
