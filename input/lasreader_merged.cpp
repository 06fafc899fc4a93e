#include "input/lasreader_merged.hpp"

#include "input/lasindex.hpp"
#include "input/lasinputkinds.hpp"

#include "core/lasreader_las.hpp"
#include "core/tarnex.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{
// The points of the files added up; a damaged count (the largest I64 stands
// for every count past it) keeps the sum at the largest I64.
I64 add_point_counts(I64 sum, I64 count)
{
  return (count > I64_MAX - sum) ? I64_MAX : sum + count;
}
} // namespace

// ---------------------------------------------------------------- shared by the wrapping readers

BOOL setup_point_for_header(LASpoint& point, LASheader& header)
{
  if (header.tarnex) return point.init(&header, header.tarnex->num_items, header.tarnex->items, &header);
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header))
  {
    fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)header.point_data_format, (I32)header.point_data_record_length);
    return FALSE;
  }
  return TRUE;
}

void take_over_header(LASheader& wrapper, LASheader& inner)
{
  wrapper.take_over_from(&inner);
}

BOOL fit_enlarged_box(LASheader& header, I32 axis, BOOL& rescale, BOOL& reoffset)
{
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  const F64 mins[3] = {header.min_x, header.min_y, header.min_z};
  const F64 maxs[3] = {header.max_x, header.max_y, header.max_z};
  const char* scale_names[3] = {"x_scale_factor", "y_scale_factor", " z_scale_factor"};
  const char* offset_names[3] = {"x_offset", "y_offset", "z_offset"};
  const char* axis_names[3] = {"x", "y", "z"};
  const F64 s = *scales[axis], o = *offsets[axis], mn = mins[axis], mx = maxs[axis];
  auto fits = [mn, mx](F64 scale, F64 off) { return !((mx - off) / scale > 2147483647.0 || (mn - off) / scale < -2147483648.0); };
  if (fits(s, o)) return TRUE;
  if (!(s > 0.0) || !std::isfinite(s) || !std::isfinite(mn) || !std::isfinite(mx))
  {
    fprintf(stderr, "ERROR: cannot accommodate the %s range [%g, %g] with scale factor %g\n", axis_names[axis], mn, mx, s);
    return FALSE;
  }
  const F64 o2 = round_half_away((mn + mx) * 0.5);
  F64 s2 = s;
  while (!fits(s2, o2)) s2 = s2 * 10.0;
  if (s2 != s)
  {
    fprintf(stderr, "WARNING: i changed %s from %g to %g to accommodate enlarged bounding box\n", scale_names[axis], s, s2);
    *scales[axis] = s2;
    rescale = TRUE;
  }
  if (!fits(s2, o))
  {
    fprintf(stderr, "WARNING: i changed %s from %g to %g to accommodate enlarged bounding box\n", offset_names[axis], o, o2);
    *offsets[axis] = o2;
    reoffset = TRUE;
  }
  return TRUE;
}


// ---------------------------------------------------------------- the merged reader

namespace
{
// A name that fopen accepts and that names a regular file (a folder also opens on Linux).
BOOL can_be_read(const char* name)
{
  // a FIFO is not opened to be looked at: that would wait for its writer
  // and then leave it without a reader
  struct stat named;
  if (stat(name, &named) == 0 && !S_ISREG(named.st_mode)) return FALSE;
  FILE* f = fopen(name, "r");
  if (f == nullptr) return FALSE;
  struct stat st;
  const BOOL regular = (fstat(fileno(f), &st) == 0) && S_ISREG(st.st_mode);
  fclose(f);
  return regular;
}

// Widens the merged header's box by a file header's.
void grow_box(LASheader& merged, const LASheader& h)
{
  if (h.max_x > merged.max_x) merged.max_x = h.max_x;
  if (h.max_y > merged.max_y) merged.max_y = h.max_y;
  if (h.max_z > merged.max_z) merged.max_z = h.max_z;
  if (h.min_x < merged.min_x) merged.min_x = h.min_x;
  if (h.min_y < merged.min_y) merged.min_y = h.min_y;
  if (h.min_z < merged.min_z) merged.min_z = h.min_z;
}
} // namespace

LASreaderMerged::LASreaderMerged()
  : kind(LAS_READ_OPENER_KIND_LAS), have_kind(FALSE), reader(nullptr), file_opened(FALSE), file_name_current(0),
    io_ibuffer_size(262144), files_are_flightlines(0), apply_file_source_ID(FALSE), translate_intensity(0.0f),
    scale_intensity(1.0f), translate_scan_angle(0.0f), scale_scan_angle(1.0f), have_parse_string(FALSE), skip_lines(0),
    populate_header(FALSE), pts(FALSE), ptx(FALSE), comma_not_point(FALSE), keep_lastiling(FALSE), warned_point_type(FALSE),
    warned_point_size(FALSE), warned_attributes(FALSE), rescale(FALSE), reoffset(FALSE)
{
}

LASreaderMerged::~LASreaderMerged()
{
  if (reader && file_opened) reader->close(TRUE);
  delete reader;
  reader = nullptr;
  transform = nullptr;   // the files' readers reported its overflows
}

BOOL LASreaderMerged::add_file_name(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is NULL\n");
    return FALSE;
  }
  if (!can_be_read(file_name))
  {
    fprintf(stderr, "ERROR: file '%s' cannot be opened\n", file_name);
    return FALSE;
  }
  const LASreadOpenerKind k = LASreadOpener::get_kind_by_name(file_name);
  if (have_kind && k != kind)
  {
    fprintf(stderr, "ERROR: cannot mix %s with %s. skipping '%s' ...\n", las_input_kind(kind).mix_name, las_input_kind(k).mix_name, file_name);
    return FALSE;
  }
  if (!have_kind)
  {
    kind = k;
    have_kind = TRUE;
    reader = create_reader(FALSE, FALSE);
  }
  file_names.push_back(file_name);
  if (!file_names_ID.empty()) file_names_ID.push_back(LAS_READ_OPENER_NO_ID);
  return TRUE;
}

BOOL LASreaderMerged::add_file_name(const char* file_name, U32 ID)
{
  if (!add_file_name(file_name)) return FALSE;
  if (file_names_ID.size() < file_names.size()) file_names_ID.resize(file_names.size(), LAS_READ_OPENER_NO_ID);
  file_names_ID.back() = ID;
  return TRUE;
}

void LASreaderMerged::set_scale_factor(const F64* s)
{
  if (s)
  {
    scale_factor.reset(new F64[3]);
    for (int i = 0; i < 3; i++) scale_factor[i] = s[i];
  }
  else scale_factor.reset();
}

void LASreaderMerged::set_offset(const F64* o)
{
  if (o)
  {
    offset.reset(new F64[3]);
    for (int i = 0; i < 3; i++) offset[i] = o[i];
  }
  else offset.reset();
}

void LASreaderMerged::set_files_are_flightlines(const I32 value)
{
  files_are_flightlines = value;
  if (value) header.file_source_ID = 0;
}

void LASreaderMerged::set_apply_file_source_ID(const BOOL value)
{
  apply_file_source_ID = value;
  if (value) header.file_source_ID = 0;
}

void LASreaderMerged::set_parse_string(const char* value)
{
  have_parse_string = (value != nullptr);
  parse_string = value ? value : "";
}

BOOL LASreaderMerged::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 off, F64 pre_scale,
                                    F64 pre_offset, F64 no_data)
{
  TextAttribute a;
  a.data_type = data_type;
  a.name = name ? name : "";
  a.description = description ? description : "";
  a.scale = scale;
  a.offset = off;
  a.pre_scale = pre_scale;
  a.pre_offset = pre_offset;
  a.no_data = no_data;
  attributes_text.push_back(a);
  return TRUE;
}

// ---------------------------------------------------------------- the readers of each format
//
// The reader of the list's format is created and opened through its row of
// the input kinds, with the settings kept for every file of the list.

// The settings of every file: a new quantizer goes to the reader's variant;
// LAS points are decoded whole; text takes no declared attributes.
LASinputSettings LASreaderMerged::file_settings() const
{
  LASinputSettings s;
  s.quantize_by_variant = TRUE;
  s.pts = pts;
  s.ptx = ptx;
  s.translate_intensity = translate_intensity;
  s.scale_intensity = scale_intensity;
  s.translate_scan_angle = translate_scan_angle;
  s.scale_scan_angle = scale_scan_angle;
  s.parse_string = have_parse_string ? parse_string.c_str() : nullptr;
  s.skip_lines = (I32)skip_lines;
  s.populate_header = populate_header;
  s.comma_not_point = comma_not_point;
  s.io_buffer_size = (I32)io_ibuffer_size;
  return s;
}

LASreader* LASreaderMerged::create_reader(BOOL with_rescale, BOOL with_reoffset) const
{
  const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 off[3] = {header.x_offset, header.y_offset, header.z_offset};
  LASinputSettings s = file_settings();
  s.scale_factor = with_rescale ? scale : nullptr;
  s.offset = with_reoffset ? off : nullptr;
  return las_input_kind(kind).create(s);
}

BOOL LASreaderMerged::open_file(const char* file_name, BOOL scanning, BOOL peek_only)
{
  LASinputSettings s = file_settings();
  if (scanning) s.io_buffer_size = 512;
  s.peek_only = peek_only;
  return las_input_kind(kind).open(reader, file_name, s);
}

// Whether a reader of the list's format knows the file's extent when it is
// opened (PLY without populating, and BIN with its sampled box, learn it
// only while reading).
BOOL LASreaderMerged::box_known_at_open() const
{
  const LASinputExtent extent = las_input_kind(kind).extent;
  return extent == LAS_INPUT_EXTENT_AT_OPEN || (extent == LAS_INPUT_EXTENT_IF_POPULATED && populate_header);
}

// A LAS file whose header box no point can have is read once:
// its points' extent then takes the box's place in the merged extent and
// quantizer, which must hold every point.
BOOL LASreaderMerged::find_file_extent(const char* file_name)
{
  reader->close(TRUE);
  if (!open_file(file_name, FALSE, FALSE)) return FALSE;
  while (reader->read_point()) {}
  return TRUE;
}

// At the end of a file whose counts and extent were not known at open, its
// header now holds them: they join the merged ones.
void LASreaderMerged::add_counts_at_end()
{
  const LASinputKind& row = las_input_kind(kind);
  const BOOL counted_while_reading = (row.extent == LAS_INPUT_EXTENT_WHILE_READING) || (row.extent == LAS_INPUT_EXTENT_IF_POPULATED && !populate_header);
  // sampled files know their counts at open, but their extent only from a sample
  const BOOL box_grown_while_reading = counted_while_reading || (row.extent == LAS_INPUT_EXTENT_SAMPLED);
  if (!box_grown_while_reading) return;
  const LASheader& h = reader->header;
  if (!row.records_at_open) header.number_of_point_records += h.number_of_point_records;
  if (counted_while_reading)
    for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] += h.number_of_points_by_return[i];
  // while an area query holds the header's x and y bounds, the merged
  // extent is the box the query saved
  if (area_kind == 0)
  {
    grow_box(header, h);
  }
  else
  {
    widen_box(h.min_x, h.min_y, h.min_z);
    widen_box(h.max_x, h.max_y, h.max_z);
  }
}

I32 LASreaderMerged::get_format() const
{
  return reader ? reader->get_format() : 0;
}

BOOL LASreaderMerged::has_exact_box_as_read() const
{
  if (extent_read) return TRUE;
  for (const Box& box : boxes)
    if (!box.known) return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------- open

// Adds the counts, extent and quantizer of a further file with points to
// the merged header; rescale/reoffset are set where the quantizers differ.
void LASreaderMerged::add_file_header(const LASheader& h, BOOL first_with_points)
{
  const U64 file_extended = h.number_of_point_records ? (U64)h.number_of_point_records : h.extended_number_of_point_records;
  if (first_with_points)
  {
    // every earlier file was empty: this one gives the counts, extent and quantizer
    header.number_of_point_records = h.number_of_point_records;
    for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] = h.number_of_points_by_return[r];
    header.min_x = h.min_x; header.min_y = h.min_y; header.min_z = h.min_z;
    header.max_x = h.max_x; header.max_y = h.max_y; header.max_z = h.max_z;
    header.x_scale_factor = h.x_scale_factor; header.y_scale_factor = h.y_scale_factor; header.z_scale_factor = h.z_scale_factor;
    header.x_offset = h.x_offset; header.y_offset = h.y_offset; header.z_offset = h.z_offset;
    header.extended_number_of_point_records = file_extended;
    for (int r = 0; r < 5; r++)
      header.extended_number_of_points_by_return[r] = h.number_of_points_by_return[r] ? h.number_of_points_by_return[r] : h.extended_number_of_points_by_return[r];
    if (header.version_minor >= 4)
      for (int r = 5; r < 15; r++) header.extended_number_of_points_by_return[r] = h.extended_number_of_points_by_return[r];
  }
  else
  {
    header.number_of_point_records += h.number_of_point_records;   // 32 bits, wrapping
    for (int r = 0; r < 5; r++) header.number_of_points_by_return[r] += h.number_of_points_by_return[r];
    grow_box(header, h);
    // (held at the largest U64 rather than wrapping past it to a small count)
    const U64 sum = header.extended_number_of_point_records;
    header.extended_number_of_point_records = (file_extended > U64_MAX - sum) ? U64_MAX : sum + file_extended;
    for (int r = 0; r < 5; r++)
      header.extended_number_of_points_by_return[r] += h.number_of_points_by_return[r] ? h.number_of_points_by_return[r] : h.extended_number_of_points_by_return[r];
    if (header.version_minor >= 4)
      for (int r = 5; r < 15; r++) header.extended_number_of_points_by_return[r] += h.extended_number_of_points_by_return[r];
  }
  if (h.x_scale_factor != header.x_scale_factor || h.y_scale_factor != header.y_scale_factor || h.z_scale_factor != header.z_scale_factor) rescale = TRUE;
  if (h.x_offset != header.x_offset || h.y_offset != header.y_offset || h.z_offset != header.z_offset) reoffset = TRUE;
}

// Warns once of each kind of difference between the point layouts of the files.
void LASreaderMerged::warn_layout_differences(const LASheader& h)
{
  if (!warned_point_type && h.point_data_format != header.point_data_format)
  {
    fprintf(stderr, "WARNING: files have different point types: %d vs %d\n", (I32)header.point_data_format, (I32)h.point_data_format);
    warned_point_type = TRUE;
  }
  if (!warned_point_size && h.point_data_record_length != header.point_data_record_length)
  {
    fprintf(stderr, "WARNING: files have different point sizes: %d vs %d\n", (I32)header.point_data_record_length, (I32)h.point_data_record_length);
    warned_point_size = TRUE;
  }
  if (!warned_attributes)
  {
    if (h.number_attributes != header.number_attributes)
    {
      fprintf(stderr, "WARNING: files have different number of attributes: %d vs %d\n", header.number_attributes, h.number_attributes);
      warned_attributes = TRUE;
    }
    else
    {
      for (I32 a = 0; a < h.number_attributes; a++)
      {
        if (memcmp(&h.attributes[a], &header.attributes[a], sizeof(LASattribute)) != 0)
        {
          fprintf(stderr, "WARNING: files have different attribute %d\n", a);
          warned_attributes = TRUE;
          break;
        }
      }
    }
  }
}

BOOL LASreaderMerged::open()
{
  if (file_names.empty() || reader == nullptr)
  {
    fprintf(stderr, "ERROR: no valid file names\n");
    return FALSE;
  }
  boxes.assign(file_names.size(), Box{2e307, 2e307, -2e307, -2e307, TRUE});
  extent_read = FALSE;
  header.clean();
  npoints = 0;
  rescale = reoffset = FALSE;
  BOOL first_has_attributes = FALSE;

  for (U32 i = 0; i < file_names.size(); i++)
  {
    const char* name = file_names[i].c_str();
    const BOOL peek_only = (kind == LAS_READ_OPENER_KIND_LAS) && (i > 0) && !first_has_attributes;
    if (!open_file(name, TRUE, peek_only))
    {
      fprintf(stderr, "ERROR: could not open %s for file '%s'\n", las_input_kind(kind).reader, name);
      return FALSE;
    }
    if (!reader->has_exact_bounding_box() && kind == LAS_READ_OPENER_KIND_LAS && !find_file_extent(name)) return FALSE;
    LASheader& h = reader->header;
    Box& box = boxes[i];
    box.known = box_known_at_open();
    if (reader->npoints)
    {
      box.min_x = h.min_x;
      box.min_y = h.min_y;
      box.max_x = h.max_x;
      box.max_y = h.max_y;
    }

    if (i == 0)
    {
      if (h.vlr_lastiling && h.vlr_lastiling->buffer) fprintf(stderr, "WARNING: first file is a buffered tile. maybe remove buffers first?\n");
      if (!keep_lastiling) h.clean_lastiling();
      else if (h.vlr_lastiling == nullptr) fprintf(stderr, "WARNING: first file has no LAStiling VLR cannot '-keep_lastiling' ...\n");
      take_over_header(header, h);
      header.extended_number_of_point_records = header.number_of_point_records ? header.number_of_point_records : header.extended_number_of_point_records;
      for (int r = 0; r < 5; r++)
        if (header.number_of_points_by_return[r]) header.extended_number_of_points_by_return[r] = header.number_of_points_by_return[r];
      npoints = reader->npoints;
      if (files_are_flightlines || apply_file_source_ID) header.file_source_ID = 0;
      first_has_attributes = (header.number_attributes > 0);
    }
    else if (reader->npoints)
    {
      const BOOL first_with_points = (npoints == 0);
      npoints = add_point_counts(npoints, reader->npoints);
      add_file_header(h, first_with_points);
      warn_layout_differences(h);
    }
    reader->close(TRUE);
  }

  if (npoints > (I64)U32_MAX && header.version_minor < 4)
  {
    fprintf(stderr, "WARNING: on-the-fly merged LAS 1.%d files contain too many points (%" PRId64 ") for single LAS 1.%d file.\n",
            (I32)header.version_minor, npoints, (I32)header.version_minor);
  }

  if (scale_factor)
  {
    F64* s[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
    for (int a = 0; a < 3; a++)
      if (scale_factor[a] != 0.0 && scale_factor[a] != *s[a])
      {
        *s[a] = scale_factor[a];
        rescale = TRUE;
      }
  }
  if (offset)
  {
    F64* o[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
    for (int a = 0; a < 3; a++)
      if (offset[a] != *o[a])
      {
        *o[a] = offset[a];
        reoffset = TRUE;
      }
  }

  if (!setup_point_for_header(point, header)) return FALSE;

  for (I32 axis = 0; axis < 3; axis++)
    if (!fit_enlarged_box(header, axis, rescale, reoffset)) return FALSE;

  // text files quantize with the merged quantizer, which holds every file's
  // extent: their own, settled at each open by a pass of its own, would
  // differ from file to file and cost that pass on every open
  const BOOL quantize_text = (kind == LAS_READ_OPENER_KIND_TXT) && !populate_header;
  if (rescale || reoffset || quantize_text)
  {
    LASreader* variant = create_reader(rescale || quantize_text, reoffset || quantize_text);
    if (variant == nullptr) return FALSE;
    delete reader;
    reader = variant;
  }

  p_count = 0;
  counted_in_pass = 0;
  file_name_current = 0;
  file_opened = FALSE;
  return TRUE;
}

BOOL LASreaderMerged::reopen()
{
  p_count = 0;
  counted_in_pass = 0;
  file_name_current = 0;
  file_opened = FALSE;
  if (area_kind) inside_none();
  if (filter) filter->rewind();
  return TRUE;
}

// ---------------------------------------------------------------- reading

BOOL LASreaderMerged::open_next_file()
{
  const U32 count = (U32)file_names.size();
  while (file_name_current < count)
  {
    const Box& box = boxes[file_name_current];
    if (area_kind && box.known)
    {
      // the box holds the file's stored coordinates: points that the reader
      // moves onto the merged quantum lie within half of it of the box
      const F64 qx = (rescale || reoffset) ? header.x_scale_factor : 0.0;
      const F64 qy = (rescale || reoffset) ? header.y_scale_factor : 0.0;
      const F64 min_x = box.min_x - qx, min_y = box.min_y - qy, max_x = box.max_x + qx, max_y = box.max_y + qy;
      const BOOL beyond_max = (area_kind == 3) ? (min_x > header.max_x || min_y > header.max_y)
                                               : (min_x >= header.max_x || min_y >= header.max_y);
      // a rectangle's minimum as tested may lie a rounding below the typed one
      const F64 area_min_x = (area_kind == 3) ? std::min(header.min_x, rect_test_min_x) : header.min_x;
      const F64 area_min_y = (area_kind == 3) ? std::min(header.min_y, rect_test_min_y) : header.min_y;
      if (beyond_max || max_x < area_min_x || max_y < area_min_y)
      {
        file_name_current++;
        continue;
      }
    }
    const char* name = file_names[file_name_current].c_str();
    if (!open_file(name, FALSE, FALSE))
    {
      fprintf(stderr, "ERROR: could not open %s for file '%s'\n", las_input_kind(kind).reader, name);
      return FALSE;
    }
    file_opened = TRUE;
    if (las_input_kind(kind).merged_index)
    {
      LASindex* index = new LASindex();
      if (index->read(name)) reader->set_index(index);
      else
      {
        delete index;
        reader->set_index(nullptr);
      }
    }
    if (transform)
    {
      if (files_are_flightlines)
      {
        const BOOL has_id = !file_names_ID.empty() && file_names_ID[file_name_current] != LAS_READ_OPENER_NO_ID;
        const I64 id = has_id ? (I64)file_names_ID[file_name_current] + 1 : (I64)files_are_flightlines + (I64)file_name_current;
        transform->set_point_source((U16)id);
      }
      else if (apply_file_source_ID)
      {
        transform->set_point_source(reader->header.file_source_ID);
      }
    }
    file_name_current++;
    if (filter) reader->set_filter(filter);
    if (transform) reader->set_transform(transform);
    if (area_kind == 1) reader->inside_tile(tile_ll_x, tile_ll_y, tile_size);
    else if (area_kind == 2) reader->inside_circle(circle_center_x, circle_center_y, circle_radius);
    else if (area_kind == 3) reader->inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
    return TRUE;
  }
  return FALSE;
}

BOOL LASreaderMerged::read_point_default()
{
  if (!file_opened)
  {
    if (!open_next_file()) return FALSE;
  }
  while (TRUE)
  {
    if (reader->read_point())
    {
      copy_wrapped_point(point, reader->point);
      p_count++;
      return TRUE;
    }
    add_counts_at_end();
    // a file read to its end knows its count, which may have been an estimate
    counted_in_pass = add_point_counts(counted_in_pass, reader->npoints);
    reader->close(TRUE);
    file_opened = FALSE;
    point.zero();
    if (!open_next_file())
    {
      if (area_kind == 0)
      {
        extent_read = TRUE;
        npoints = counted_in_pass;
      }
      return FALSE;
    }
  }
}

void LASreaderMerged::close(BOOL close_stream)
{
  if (reader && file_opened) reader->close(close_stream);
  file_opened = FALSE;
}

void LASreaderMerged::adopt_filter(LASfilter* f, LASfilterStage* stage)
{
  filter = f;
  filter_stage = stage;
}

void LASreaderMerged::adopt_transform(LAStransform* t, LAStransformStage* stage)
{
  transform = t;
  transform_stage = stage;
}

// ---------------------------------------------------------------- area queries of merged and buffered readers

void LASreaderHeaderArea::save_box_for_area()
{
  if (area_kind) return;   // a second query keeps the extent saved before the first
  save_box_for_area_query();
}

BOOL LASreaderHeaderArea::inside_none()
{
  if (area_kind)
  {
    restore_box_after_area_query();
    area_kind = 0;
  }
  return TRUE;
}

BOOL LASreaderHeaderArea::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  save_box_for_area();
  tile_ll_x = ll_x;
  tile_ll_y = ll_y;
  tile_size = size;
  tile_ur_x = ll_x + size;
  tile_ur_y = ll_y + size;
  header.min_x = ll_x;
  header.min_y = ll_y;
  // the largest coordinate that a point of the half-open tile can have
  header.max_x = las_largest_coordinate_below(tile_ur_x, header.x_scale_factor, header.x_offset);
  header.max_y = las_largest_coordinate_below(tile_ur_y, header.y_scale_factor, header.y_offset);
  area_kind = 1;
  return TRUE;
}

BOOL LASreaderHeaderArea::inside_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  save_box_for_area();
  circle_center_x = center_x;
  circle_center_y = center_y;
  circle_radius = radius;
  set_circle_radius_squared();
  header.min_x = center_x - radius;
  header.min_y = center_y - radius;
  header.max_x = center_x + radius;
  header.max_y = center_y + radius;
  area_kind = 2;
  return TRUE;
}

BOOL LASreaderHeaderArea::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  save_box_for_area();
  rect_min_x = min_x;
  rect_min_y = min_y;
  rect_max_x = max_x;
  rect_max_y = max_y;
  set_rectangle_edges();
  header.min_x = min_x;
  header.min_y = min_y;
  header.max_x = max_x;
  header.max_y = max_y;
  area_kind = 3;
  return TRUE;
}

// ---------------------------------------------------------------- readers wrapping one reader

BOOL LASreaderInner::take_over(LASreader* inner)
{
  if (inner == nullptr)
  {
    fprintf(stderr, "ERROR: no lasreader\n");
    return FALSE;
  }
  if (lasreader != inner) delete lasreader;
  lasreader = inner;
  follow_inner();
  ignore = inner->get_ignore();
  held = FALSE;
  take_over_header(header, lasreader->header);
  return setup_point_for_header(point, header);
}

// Only the fields the getters read: the stages stay unset and the read
// functions are never composed again, so the wrapper filters, transforms and
// clips nothing itself. The ignore rules are applied by no reader: the
// wrapper keeps those it was given.
void LASreaderInner::follow_inner()
{
  if (lasreader == nullptr) return;
  if (!rules_kept)
  {
    filter = lasreader->get_filter();
    transform = lasreader->get_transform();
  }
  area_kind = lasreader->get_area_kind();
  tile_ll_x = lasreader->get_t_ll_x();
  tile_ll_y = lasreader->get_t_ll_y();
  tile_size = lasreader->get_t_size();
  circle_center_x = lasreader->get_c_center_x();
  circle_center_y = lasreader->get_c_center_y();
  circle_radius = lasreader->get_c_radius();
  rect_min_x = lasreader->get_r_min_x();
  rect_min_y = lasreader->get_r_min_y();
  rect_max_x = lasreader->get_r_max_x();
  rect_max_y = lasreader->get_r_max_y();
}

void LASreaderInner::pass_held_rules_on()
{
  if (lasreader == nullptr) return;
  if (held)
  {
    held = FALSE;
    if (filter && !rules_kept) lasreader->set_filter(filter);
    if (transform && !rules_kept) lasreader->set_transform(transform);
    if (area_kind == 1) lasreader->inside_tile(tile_ll_x, tile_ll_y, tile_size);
    else if (area_kind == 2) lasreader->inside_circle(circle_center_x, circle_center_y, circle_radius);
    else if (area_kind == 3) lasreader->inside_rectangle(rect_min_x, rect_min_y, rect_max_x, rect_max_y);
  }
  follow_inner();
}

BOOL LASreaderInner::copied_box_exact(const LASreader* inner)
{
  // (a box that a pass learns from the transformed points is an estimate of
  // the kind its readers wait for, whatever the format)
  if (inner->has_exact_bounding_box() || inner->box_learned_from_transform()) return TRUE;
  const LASreader* r = inner;
  while (const LASreaderInner* wrapper = dynamic_cast<const LASreaderInner*>(r)) r = wrapper->get_inner();
  return dynamic_cast<const LASreaderLAS*>(r) == nullptr;
}

I32 LASreaderInner::get_format() const
{
  return lasreader ? lasreader->get_format() : 0;
}

void LASreaderInner::adopt_filter(LASfilter* f, LASfilterStage*)
{
  if (lasreader == nullptr)
  {
    filter = f;
    held = TRUE;
    return;
  }
  lasreader->set_filter(f);
  follow_inner();
}

void LASreaderInner::adopt_transform(LAStransform* t, LAStransformStage*)
{
  if (lasreader == nullptr)
  {
    transform = t;
    held = TRUE;
    return;
  }
  lasreader->set_transform(t);
  follow_inner();
}

BOOL LASreaderInner::inside_none()
{
  if (lasreader == nullptr)
  {
    area_kind = 0;
    held = TRUE;
    return TRUE;
  }
  lasreader->inside_none();
  follow_inner();
  return TRUE;
}

BOOL LASreaderInner::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  if (lasreader == nullptr)
  {
    area_kind = 1;
    tile_ll_x = ll_x;
    tile_ll_y = ll_y;
    tile_size = size;
    held = TRUE;
    return TRUE;
  }
  const BOOL ok = lasreader->inside_tile(ll_x, ll_y, size);
  follow_inner();
  return ok;
}

BOOL LASreaderInner::inside_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  if (lasreader == nullptr)
  {
    area_kind = 2;
    circle_center_x = center_x;
    circle_center_y = center_y;
    circle_radius = radius;
    held = TRUE;
    return TRUE;
  }
  const BOOL ok = lasreader->inside_circle(center_x, center_y, radius);
  follow_inner();
  return ok;
}

BOOL LASreaderInner::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  if (lasreader == nullptr)
  {
    area_kind = 3;
    rect_min_x = min_x;
    rect_min_y = min_y;
    rect_max_x = max_x;
    rect_max_y = max_y;
    held = TRUE;
    return TRUE;
  }
  const BOOL ok = lasreader->inside_rectangle(min_x, min_y, max_x, max_y);
  follow_inner();
  return ok;
}
