#include "input/lasreader_buffered.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"

#include "core/lasreaditemraw.hpp"
#include "core/laswriteitemraw.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace
{
BOOL readable_file(const char* name)
{
  if (name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is NULL\n");
    return FALSE;
  }
  FILE* f = fopen(name, "r");
  struct stat st;
  const BOOL ok = f && (fstat(fileno(f), &st) == 0) && S_ISREG(st.st_mode);
  if (f) fclose(f);
  if (!ok) fprintf(stderr, "ERROR: file '%s' cannot be opened\n", name);
  return ok;
}

// Adds n to a count that a header holds in 32 bits (when `in_legacy`) or in
// 64 bits. A sum that the 32 bits cannot hold (a damaged count near 2^32)
// moves to the 64 bits, the 32 bits then announcing none, which makes the
// 64 bits the count; the 64 bits stop at their largest value.
void add_to_count(U32& legacy, U64& extended, U64 n, BOOL in_legacy)
{
  if (in_legacy)
  {
    if (n <= (U64)(U32_MAX - legacy))
    {
      legacy += (U32)n;
      return;
    }
    extended = (U64)legacy + n;
    legacy = 0;
    return;
  }
  extended = (n > U64_MAX - extended) ? U64_MAX : extended + n;
}
} // namespace

LASreaderBuffered::LASreaderBuffered()
  : lasreader(nullptr), buffer_size(0.0f), buffered_points(0), buffered_position(0), record_size(0), file_exhausted(FALSE),
    convert(FALSE), rules_copied(TRUE), warned_point_type(FALSE), warned_point_size(FALSE)
{
  lasreadopener_neighbors.set_merged(TRUE);
  for (int i = 0; i < 3; i++)
  {
    from_scale[i] = 1.0;
    from_offset[i] = 0.0;
  }
}

LASreaderBuffered::~LASreaderBuffered()
{
  // the filter and transform belong to the caller
  both([](LASreadOpener& o) {
    o.filter = nullptr;
    o.transform = nullptr;
  });
  if (lasreader)
  {
    lasreader->close(TRUE);
    delete lasreader;
    lasreader = nullptr;
  }
  free_buffer();
  transform = nullptr;   // the file's reader reported its overflows
}

// ---------------------------------------------------------------- settings for both openers

void LASreaderBuffered::set_scale_factor(const F64* value) { both([&](LASreadOpener& o) { o.set_scale_factor(value); }); }
void LASreaderBuffered::set_offset(const F64* value) { both([&](LASreadOpener& o) { o.set_offset(value); }); }
void LASreaderBuffered::set_translate_intensity(const F32 value) { both([&](LASreadOpener& o) { o.set_translate_intensity(value); }); }
void LASreaderBuffered::set_scale_intensity(const F32 value) { both([&](LASreadOpener& o) { o.set_scale_intensity(value); }); }
void LASreaderBuffered::set_translate_scan_angle(const F32 value) { both([&](LASreadOpener& o) { o.set_translate_scan_angle(value); }); }
void LASreaderBuffered::set_scale_scan_angle(const F32 value) { both([&](LASreadOpener& o) { o.set_scale_scan_angle(value); }); }
void LASreaderBuffered::set_parse_string(const char* value) { both([&](LASreadOpener& o) { o.set_parse_string(value); }); }
void LASreaderBuffered::set_skip_lines(const U32 value) { both([&](LASreadOpener& o) { o.set_skip_lines(value); }); }
void LASreaderBuffered::set_populate_header(const BOOL value) { both([&](LASreadOpener& o) { o.set_populate_header(value); }); }

void LASreaderBuffered::set_text_options(const LASreadOpener& s)
{
  both([&](LASreadOpener& o) {
    o.ipts = s.ipts;
    o.iptx = s.iptx;
    o.comma_not_point = s.comma_not_point;
    o.point_type = s.point_type;
    for (I32 i = 0; i < s.attribute_count; i++)
      o.add_attribute(s.attribute_types[i], s.attribute_names[i], s.attribute_descriptions[i], s.attribute_scales[i], s.attribute_offsets[i],
                      s.attribute_pre_scales[i], s.attribute_pre_offsets[i], s.attribute_no_data_values[i]);
  });
}

BOOL LASreaderBuffered::set_file_name(const char* file_name)
{
  if (!readable_file(file_name)) return FALSE;
  return lasreadopener.add_file_name(file_name);
}

BOOL LASreaderBuffered::add_neighbor_file_name(const char* file_name)
{
  if (!readable_file(file_name)) return FALSE;
  return lasreadopener_neighbors.add_file_name(file_name);
}

// The file opener lends the caller's filter and transform (it never owns
// them); the buffer gets copies of its own, and the neighbour opener none:
// the buffer points are filtered and transformed as they are delivered.
void LASreaderBuffered::adopt_filter(LASfilter* f, LASfilterStage* stage)
{
  filter = f;
  filter_stage = stage;
  lasreadopener.filter = f;
  buffer_filter = f ? f->fresh_copy() : nullptr;
  if (f && !buffer_filter) rules_copied = FALSE;
  if (lasreader) lasreader->set_filter(f);
}

void LASreaderBuffered::adopt_transform(LAStransform* t, LAStransformStage* stage)
{
  transform = t;
  transform_stage = stage;
  lasreadopener.transform = t;
  buffer_transform = t ? t->fresh_copy() : nullptr;
  if (t && !buffer_transform) rules_copied = FALSE;
  if (lasreader) lasreader->set_transform(t);
}

void LASreaderBuffered::rewind_buffer_rules()
{
  if (buffer_filter) buffer_filter->rewind();
  if (buffer_transform) buffer_transform->rewind();
}

BOOL LASreaderBuffered::take_buffer_point(BOOL transform_it)
{
  BOOL inside;
  if (convert)
  {
    // the area's coordinates are the header's
    const I32 X = point.X, Y = point.Y, Z = point.Z;
    requantize();
    inside = inside_area_test();
    point.X = X;
    point.Y = Y;
    point.Z = Z;
  }
  else
  {
    inside = inside_area_test();
  }
  if (!inside) return FALSE;
  // the rules see the point in the scale factors and offsets it came in, as
  // the file's reader shows the file's points to them
  const LASquantizer* quantizer = point.quantizer;
  if (convert) point.quantizer = &from_quantizer;
  BOOL kept = !(buffer_filter && buffer_filter->filter(&point));
  if (kept && transform_it && buffer_transform) buffer_transform->transform(&point);
  point.quantizer = quantizer;
  return kept;
}

I32 LASreaderBuffered::get_format() const
{
  return lasreader ? lasreader->get_format() : 0;
}

// ---------------------------------------------------------------- the buffer
//
// A buffer point is a packed record of the point's layout: the 20-byte legacy
// record or the 30-byte LAS 1.4 record, then the bytes of every further item.

void LASreaderBuffered::pack(U8* r) const
{
  U32 at;
  if (point.items[0].type == LASitem::POINT14)
  {
    LASwriteItemRaw_POINT14::convert(&point, r);
    r[16] = point.extended_classification;
    at = 30;
  }
  else
  {
    memcpy(r, &point.X, 20);
    at = 20;
  }
  for (U32 i = 1; i < point.num_items; i++)
  {
    memcpy(r + at, point.point[i], point.items[i].size);
    at += point.items[i].size;
  }
}

void LASreaderBuffered::unpack(const U8* r)
{
  U32 at;
  if (point.items[0].type == LASitem::POINT14)
  {
    LASreadItemRaw_POINT14::convert(r, &point);
    at = 30;
  }
  else
  {
    memcpy(&point.X, r, 20);
    at = 20;
  }
  for (U32 i = 1; i < point.num_items; i++)
  {
    memcpy(point.point[i], r + at, point.items[i].size);
    at += point.items[i].size;
  }
}

void LASreaderBuffered::free_buffer()
{
  blocks.clear();
  buffered_points = 0;
  buffered_position = 0;
}

// Converts the point's integers from the neighbour reader's scale factors and
// offsets to the header's; FALSE (the point unchanged) when the header's
// cannot hold it.
BOOL LASreaderBuffered::requantize_neighbor(const LASquantizer& from)
{
  const F64 scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  const F64 from_scales[3] = {from.x_scale_factor, from.y_scale_factor, from.z_scale_factor};
  const F64 from_offsets[3] = {from.x_offset, from.y_offset, from.z_offset};
  I32* coordinates[3] = {&point.X, &point.Y, &point.Z};
  I32 converted[3];
  for (int i = 0; i < 3; i++)
  {
    BOOL in_range;
    converted[i] = checked_cast_from_double<I32>(round_half_away(((F64)*coordinates[i] * from_scales[i] + from_offsets[i] - offsets[i]) / scales[i]), &in_range);
    if (!in_range) return FALSE;
  }
  for (int i = 0; i < 3; i++) *coordinates[i] = converted[i];
  return TRUE;
}

// Reads every point the neighbour reader delivers into the buffer, as read
// (neither filtered nor transformed). A merged neighbour reader whose files
// together exceed the range of the header's scale factors and offsets
// delivers its points in coarser ones: they are converted to the header's,
// and a point that the header's cannot hold is left out.
BOOL LASreaderBuffered::read_buffer(LASreader* neighbors)
{
  const LASquantizer from = neighbors->header;
  const BOOL requantize = from.x_scale_factor != header.x_scale_factor || from.y_scale_factor != header.y_scale_factor ||
                          from.z_scale_factor != header.z_scale_factor || from.x_offset != header.x_offset ||
                          from.y_offset != header.y_offset || from.z_offset != header.z_offset;
  U64 left_out = 0;
  while (neighbors->read_point())
  {
    copy_wrapped_point(point, neighbors->point);
    if (requantize && !requantize_neighbor(from))
    {
      left_out++;
      continue;
    }
    const U32 slot = buffered_points % BLOCK_POINTS;
    if (slot == 0)
    {
      U8* block = new (std::nothrow) U8[(size_t)BLOCK_POINTS * record_size];
      if (block == nullptr)
      {
        fprintf(stderr, "ERROR: allocating buffer block %u\n", (U32)blocks.size());
        return FALSE;
      }
      blocks.emplace_back(block);
    }
    pack(blocks.back().get() + (size_t)slot * record_size);
    buffered_points++;
  }
  if (left_out)
    fprintf(stderr, "WARNING: left out %" PRIu64 " neighbor points that scale factors %g %g %g and offsets %.10g %.10g %.10g cannot hold\n", left_out,
            header.x_scale_factor, header.y_scale_factor, header.z_scale_factor, header.x_offset, header.y_offset, header.z_offset);
  return TRUE;
}

// ---------------------------------------------------------------- open

BOOL LASreaderBuffered::open()
{
  if (lasreadopener.get_file_name_count() == 0)
  {
    fprintf(stderr, "ERROR: no input name\n");
    return FALSE;
  }
  if (!rules_copied)
  {
    fprintf(stderr, "ERROR: the filter or transform cannot be copied for the buffer points\n");
    return FALSE;
  }
  if (lasreader)
  {
    lasreader->close(TRUE);
    delete lasreader;
  }
  free_buffer();
  // the neighbour points come in the file's quantization: one the reader
  // chooses itself holds the file's box grown by the buffer
  const BOOL neighbors_given = lasreadopener_neighbors.get_file_name_count() > 0;
  lasreadopener.set_box_margin((neighbors_given || neighbors_out_of_reach) ? (F64)buffer_size : 0.0);
  lasreader = lasreadopener.open();
  if (lasreader == nullptr)
  {
    fprintf(stderr, "ERROR: opening '%s'\n", lasreadopener.get_file_name() ? lasreadopener.get_file_name() : "(none)");
    return FALSE;
  }
  // a file whose header box is not its points' extent (a LAS box no point
  // can have, the box of text or PLY that grows while reading, the sampled
  // box of BIN) is read once for their extent, which then gives the
  // neighbours' rectangle, the file's own box and the extent the quantizer
  // must hold
  if (lasreader->read_for_exact_box())
  {
    const LASheader& e = lasreader->header;
    const F64 box[6] = {e.min_x, e.min_y, e.min_z, e.max_x, e.max_y, e.max_z};
    if (!lasreadopener.reopen(lasreader, TRUE)) return FALSE;
    LASheader& r = lasreader->header;
    r.min_x = box[0]; r.min_y = box[1]; r.min_z = box[2];
    r.max_x = box[3]; r.max_y = box[4]; r.max_z = box[5];
  }
  take_over_header(header, lasreader->header);
  if (!setup_point_for_header(point, header)) return FALSE;
  record_size = point.total_point_size;
  convert = FALSE;

  if (neighbors_given)
  {
    // the neighbours are queried by the file's box as read (the header holds
    // it as the file's transform delivers the points)
    F64 as_read[6];
    lasreader->get_box_as_read(as_read);
    lasreadopener_neighbors.set_inside_rectangle(as_read[0] - buffer_size, as_read[1] - buffer_size, as_read[3] + buffer_size,
                                                 as_read[4] + buffer_size);
    header.set_lasoriginal();
    const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
    const F64 off[3] = {header.x_offset, header.y_offset, header.z_offset};
    lasreadopener_neighbors.set_scale_factor(scale);
    lasreadopener_neighbors.set_offset(off);
    lasreadopener_neighbors.reset();
    LASreader* neighbors = lasreadopener_neighbors.open();
    if (neighbors == nullptr)
    {
      // a merged neighbour reader leaves the opener's file name unset
      const char* name = lasreadopener_neighbors.get_file_name() ? lasreadopener_neighbors.get_file_name() : lasreadopener_neighbors.get_file_name(0);
      fprintf(stderr, "ERROR: opening neighbor '%s'\n", name ? name : "(none)");
      return FALSE;
    }
    if (!warned_point_type && neighbors->header.point_data_format != header.point_data_format)
    {
      fprintf(stderr, "WARNING: files have different point types: %d vs %d\n", (I32)header.point_data_format, (I32)neighbors->header.point_data_format);
      warned_point_type = TRUE;
    }
    if (!warned_point_size && neighbors->header.point_data_record_length != header.point_data_record_length)
    {
      fprintf(stderr, "WARNING: files have different point sizes: %d vs %d\n", (I32)header.point_data_record_length,
              (I32)neighbors->header.point_data_record_length);
      warned_point_size = TRUE;
    }
    const BOOL read = read_buffer(neighbors);
    neighbors->close(TRUE);
    delete neighbors;
    if (!read) return FALSE;
    // the header counts the buffer points the filter keeps, by return, and
    // grows its extent by them as the transform leaves them
    rewind_buffer_rules();
    U32 kept = 0;
    U64 kept_by_return[5] = {0, 0, 0, 0, 0};
    for (U32 i = 0; i < buffered_points; i++)
    {
      unpack(blocks[i / BLOCK_POINTS].get() + (size_t)(i % BLOCK_POINTS) * record_size);
      if (!take_buffer_point(TRUE)) continue;
      kept++;
      const U8 r = point.get_return_number();
      if (r >= 1 && r <= 5) kept_by_return[r - 1]++;
      const F64 x = header.get_x(point.X), y = header.get_y(point.Y), z = header.get_z(point.Z);
      if (x < header.min_x) header.min_x = x;
      else if (x > header.max_x) header.max_x = x;
      if (y < header.min_y) header.min_y = y;
      else if (y > header.max_y) header.max_y = y;
      if (z < header.min_z) header.min_z = z;
      else if (z > header.max_z) header.max_z = z;
    }
    // the buffer's results that did not fit, once (every pass has the same)
    if (buffer_transform) buffer_transform->report_overflows();
    rewind_buffer_rules();
    // (the file's counts may be damaged: the sums never wrap)
    for (int r = 0; r < 5; r++)
      add_to_count(header.number_of_points_by_return[r], header.extended_number_of_points_by_return[r], kept_by_return[r], TRUE);
    add_to_count(header.number_of_point_records, header.extended_number_of_point_records, kept, header.number_of_point_records != 0);
  }
  else if (neighbors_out_of_reach)
  {
    header.set_lasoriginal();
    fprintf(stderr, "LASreaderBuffered: adding %u buffer points.\n", buffered_points);
  }

  // The enlarged extent must fit the header's quantizer; when it has to
  // change, every point (the file's and the buffer's) is converted to it.
  from_scale[0] = header.x_scale_factor; from_scale[1] = header.y_scale_factor; from_scale[2] = header.z_scale_factor;
  from_offset[0] = header.x_offset; from_offset[1] = header.y_offset; from_offset[2] = header.z_offset;
  from_quantizer = header;
  BOOL rescale = FALSE, reoffset = FALSE;
  for (I32 axis = 0; axis < 3; axis++)
    if (!fit_enlarged_box(header, axis, rescale, reoffset)) return FALSE;
  convert = rescale || reoffset;

  npoints = header.get_number_of_point_records();
  p_count = 0;
  buffered_position = 0;
  file_exhausted = FALSE;
  return TRUE;
}

BOOL LASreaderBuffered::reopen()
{
  p_count = 0;
  buffered_position = 0;
  file_exhausted = FALSE;
  rewind_buffer_rules();
  if (lasreader == nullptr) return FALSE;
  return lasreadopener.reopen(lasreader, TRUE);
}

BOOL LASreaderBuffered::drop_buffer_points()
{
  free_buffer();
  const LASvlr_lasoriginal* o = header.vlr_lasoriginal;
  if (o == nullptr) return FALSE;
  npoints = o->number_of_point_records;
  if (header.version_minor >= 4)
  {
    header.extended_number_of_point_records = (U64)o->number_of_point_records;
    for (int i = 0; i < 15; i++) header.extended_number_of_points_by_return[i] = (U64)o->number_of_points_by_return[i];
  }
  else
  {
    header.number_of_point_records = (U32)(U64)o->number_of_point_records;
    for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = (U32)(U64)o->number_of_points_by_return[i];
  }
  header.max_x = o->max_x;
  header.min_x = o->min_x;
  header.max_y = o->max_y;
  header.min_y = o->min_y;
  header.max_z = o->max_z;
  header.min_z = o->min_z;
  header.clean_lasoriginal();
  return TRUE;
}

// ---------------------------------------------------------------- reading

void LASreaderBuffered::requantize()
{
  point.X = I32_QUANTIZE_WRAP(((F64)point.X * from_scale[0] + from_offset[0] - header.x_offset) / header.x_scale_factor);
  point.Y = I32_QUANTIZE_WRAP(((F64)point.Y * from_scale[1] + from_offset[1] - header.y_offset) / header.y_scale_factor);
  point.Z = I32_QUANTIZE_WRAP(((F64)point.Z * from_scale[2] + from_offset[2] - header.z_offset) / header.z_scale_factor);
}

// An area query keeps the points that it keeps without the buffer, and the
// buffer points inside it: the file's reader serves it for the file's points
// (with its index), the buffer's are tested as they are read, before the
// filter and the transform, as the file's are.
BOOL LASreaderBuffered::inside_none()
{
  LASreaderHeaderArea::inside_none();
  if (lasreader) lasreader->inside_none();
  return TRUE;
}

BOOL LASreaderBuffered::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  LASreaderHeaderArea::inside_tile(ll_x, ll_y, size);
  if (lasreader) lasreader->inside_tile(ll_x, ll_y, size);
  return TRUE;
}

BOOL LASreaderBuffered::inside_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  LASreaderHeaderArea::inside_circle(center_x, center_y, radius);
  if (lasreader) lasreader->inside_circle(center_x, center_y, radius);
  return TRUE;
}

BOOL LASreaderBuffered::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  LASreaderHeaderArea::inside_rectangle(min_x, min_y, max_x, max_y);
  if (lasreader) lasreader->inside_rectangle(min_x, min_y, max_x, max_y);
  return TRUE;
}

BOOL LASreaderBuffered::read_point_default()
{
  if (!file_exhausted)
  {
    if (lasreader && lasreader->read_point())
    {
      copy_wrapped_point(point, lasreader->point);
      if (convert) requantize();
      p_count++;
      return TRUE;
    }
    file_exhausted = TRUE;
  }
  while (buffered_position < buffered_points)
  {
    unpack(blocks[buffered_position / BLOCK_POINTS].get() + (size_t)(buffered_position % BLOCK_POINTS) * record_size);
    buffered_position++;
    p_count++;
    if (!take_buffer_point(TRUE)) continue;
    if (convert) requantize();
    return TRUE;
  }
  if (lasreader) lasreader->close(TRUE);
  point.zero();
  return FALSE;
}

void LASreaderBuffered::report_buffer_points()
{
  if (lasreadopener_neighbors.get_file_name_count() == 0) return;
  rewind_buffer_rules();
  U32 added = 0;
  for (U32 i = 0; i < buffered_points; i++)
  {
    unpack(blocks[i / BLOCK_POINTS].get() + (size_t)(i % BLOCK_POINTS) * record_size);
    if (take_buffer_point(FALSE)) added++;
  }
  rewind_buffer_rules();
  point.zero();
  fprintf(stderr, "LASreaderBuffered: adding %u buffer points.\n", added);
}

void LASreaderBuffered::close(BOOL close_stream)
{
  if (lasreader) lasreader->close(close_stream);
}
