/*
 * Loads the inputs named by a LASreadOpener into a list of file entries and serves what the front
 * end shows about them. load_input_files opens each name not yet loaded with a plain opener of its
 * own, reads it once for its exact box, copies the header, describes its projection and builds a
 * boundary raster from any index. It also keeps the point total and the union box of all files,
 * sets the shared origin on the first load and stores each file's box relative to that origin.
 * gui_remove_file drops an entry together with the opener's name at the same index, so entry i and
 * name i stay the same file. GuiHeaderTexts turns the selected entry into the header panel's
 * lines.
 */
#include "frontend/guifiles.hpp"

#include "core/lasheader.hpp"
#include "core/lasreader.hpp"
#include "core/tarnex.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasindex.hpp"
#include "input/lasreadopener.hpp"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer; vsnprintf cuts longer texts at 511 characters and always ends
// them with a zero byte.
static std::string format(const char* fmt, ...)
{
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return buffer;
}

// Copies the fields the header panel and map need. The compression fields are set only when the
// header carries a compressor record, and otherwise keep their earlier values.
void LASfile::copy_header(const LASheader& h)
{
  x_scale_factor = h.x_scale_factor;
  y_scale_factor = h.y_scale_factor;
  z_scale_factor = h.z_scale_factor;
  x_offset = h.x_offset;
  y_offset = h.y_offset;
  z_offset = h.z_offset;
  file_source_ID = h.file_source_ID;
  global_encoding = h.global_encoding;
  version_major = h.version_major;
  version_minor = h.version_minor;
  memcpy(system_identifier, h.system_identifier, sizeof(system_identifier));
  memcpy(generating_software, h.generating_software, sizeof(generating_software));
  file_creation_day = h.file_creation_day;
  file_creation_year = h.file_creation_year;
  header_size = h.header_size;
  offset_to_point_data = h.offset_to_point_data;
  number_of_variable_length_records = h.number_of_variable_length_records;
  point_data_format = h.point_data_format;
  point_data_record_length = h.point_data_record_length;
  number_of_point_records = h.number_of_point_records;
  memcpy(number_of_points_by_return, h.number_of_points_by_return, sizeof(number_of_points_by_return));
  max_x = h.max_x;
  min_x = h.min_x;
  max_y = h.max_y;
  min_y = h.min_y;
  max_z = h.max_z;
  min_z = h.min_z;
  extended_number_of_point_records = h.extended_number_of_point_records;
  memcpy(extended_number_of_points_by_return, h.extended_number_of_points_by_return, sizeof(extended_number_of_points_by_return));
  if (h.tarnex)
  {
    compression_major = h.tarnex->version_major;
    compression_minor = h.tarnex->version_minor;
    compression_revision = h.tarnex->version_revision;
    compression_chunk_size = h.tarnex->chunk_size;
  }
}

// The panel's labels before any file is loaded, with no values.
GuiHeaderTexts GuiHeaderTexts::at_creation()
{
  GuiHeaderTexts t;
  t.file = "selected file: ";
  t.version = "LAS version: 1.x";
  t.source = "source ID:       created:";
  t.points = "# points: ";
  t.type = "point type:   point size:";
  t.x = "x: ";
  t.y = "y: ";
  t.z = "z: ";
  t.compression = "compression: ";
  t.vlrs = "# VLRs: ";
  t.global_encoding = "global_encoding: ";
  t.header = "header size:     offset:";
  t.returns[0] = "# of 1st returns: ";
  t.returns[1] = "# of 2nd returns: ";
  t.returns[2] = "# of 3rd returns: ";
  t.returns[3] = "# of 4th returns: ";
  t.returns[4] = "# of 5th returns: ";
  t.offsets = "offset x y z: ";
  t.scales = "scale x y z: ";
  t.projection = "no projection";
  return t;
}

// The labels once files have been removed or none is selected; only the points and VLR labels
// differ from at_creation, matching the wording of of().
GuiHeaderTexts GuiHeaderTexts::reset()
{
  GuiHeaderTexts t = at_creation();
  t.points = "# of points: ";
  t.vlrs = "# of VLRs: ";
  return t;
}

GuiHeaderTexts GuiHeaderTexts::of(const LASfile& f)
{
  static const char* const horizontal_units[] = {"decimal degrees", "meter", "feet", "survey feet"};
  static const char* const vertical_units[] = {"meter", "feet", "survey feet"};
  static const char* const ordinals[] = {"1st", "2nd", "3rd", "4th", "5th"};
  GuiHeaderTexts t;
  t.file = "selected file: " + f.file_name;
  t.version = format("LAS version: %d.%d", f.version_major, f.version_minor);
  t.source = format("source ID: %5d created: %d/%d", f.file_source_ID, f.file_creation_day, f.file_creation_year);
  // The precision bounds the read to the 32 bytes of the field, which need not end with a zero
  // byte.
  t.system_identifier = format("'%.32s'", f.system_identifier);
  t.generating_software = format("'%.32s'", f.generating_software);
  // the full 64-bit count (a LAS 1.4 file may hold more than 2^32 points)
  t.points = format("# of points: %" PRIu64, f.point_count());
  t.type = format("point type: %d point size: %d", f.point_data_format, f.point_data_record_length);
  t.x = format("x: %.10g %.10g", f.min_x, f.max_x);
  t.y = format("y: %.10g %.10g", f.min_y, f.max_y);
  t.z = format("z: %.10g %.10g", f.min_z, f.max_z);
  if (f.compression_major == 0)
    t.compression = "compression: none";
  else
    t.compression = format("compression: Tarnex %u.%ur%u %u", f.compression_major, f.compression_minor, f.compression_revision,
                           f.compression_chunk_size);
  t.vlrs = format("# of VLRs: %u", f.number_of_variable_length_records);
  t.global_encoding = format("global_encoding: %d", f.global_encoding);
  t.header = format("header size: %3d offset: %u", f.header_size, f.offset_to_point_data);
  // LAS 1.4 files (minor version above 3) keep their counts by return in 64-bit fields, shown
  // clamped to 32 bits. For example, 5000000000 first returns show as 4294967295.
  for (int r = 0; r < 5; r++)
  {
    U32 n = f.number_of_points_by_return[r];
    if (f.version_minor > 3)
    {
      const U64 e = f.extended_number_of_points_by_return[r];
      n = e > 0xFFFFFFFFull ? 0xFFFFFFFFu : (U32)e;
    }
    t.returns[r] = format("# of %s returns: %u", ordinals[r], n);
  }
  t.offsets = format("offset x y z: %.10g %.10g %.10g", f.x_offset, f.y_offset, f.z_offset);
  t.scales = format("scale x y z: %.10g %.10g %.10g", f.x_scale_factor, f.y_scale_factor, f.z_scale_factor);
  t.projection = f.projection;
  // Unit indexes come from describe_projection, where -1 means unknown; outside the tables the
  // unit text is left as it was.
  if (f.horizontal_unit >= 0 && f.horizontal_unit <= 3) t.horizontal = format("horizontal %s", horizontal_units[f.horizontal_unit]);
  if (f.vertical_unit >= 0 && f.vertical_unit <= 2) t.vertical = format("vertical %s", vertical_units[f.vertical_unit]);
  return t;
}

// Takes whichever separator, '/' or '\\', comes last. For example, "C:\\data/a.las" gives "a.las",
// and "/a.las" stays whole because its only separator is its first character.
const char* GuiFiles::gui_file_basename(const char* path)
{
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  const char* last = slash > backslash ? slash : backslash;
  // a separator at the very start stays part of the name
  if (last == nullptr || last == path) return path;
  return last + 1;
}

// Rounds the centre of the extent to a multiple of scale_factor * 1000000, so boxes kept as F32
// offsets from it keep their precision. For example, x from 300000 to 302000 with scale 0.01 gives
// unit 10000 and centre 301000, and 30.1 rounds to 30, giving an origin of 300000.
F32 GuiFiles::origin_of(F64 min, F64 max, F64 scale_factor)
{
  const F64 centre = (min + max) / 2;
  const F64 unit = scale_factor * 1000000.0;
  if (!(unit > 0.0)) return (F32)centre; // no usable scale factor
  return (F32)(round_half_away(centre / unit) * unit);
}

// The projection text and units of a file from its WKT or GeoTIFF keys,
// through the converter, which starts from no projection for every file.
static void describe_projection(LASfile& file, const LASheader& h, GeoProjectionConverter* converter)
{
  file.projection = "no projection";
  file.horizontal_unit = -1;
  file.vertical_unit = -1;
  const BOOL has_wkt = h.vlr_geo_ogc_wkt != nullptr && h.vlr_geo_ogc_wkt_length > 0;
  const BOOL has_keys = h.vlr_geo_keys != nullptr && h.vlr_geo_key_entries != nullptr;
  if (!has_wkt && !has_keys) return;
  file.projection = "unknown projection";
  if (converter == nullptr) return;
  // Clears any projection left over from the previous file before the WKT is tried.
  converter->reset_projection(TRUE);
  CHAR description[GEO_DESCRIPTION_SIZE] = {};
  BOOL ok = FALSE;
  if (has_wkt)
  {
    // the record need not end with a zero byte within its length
    const std::string wkt(h.vlr_geo_ogc_wkt, strnlen(h.vlr_geo_ogc_wkt, (size_t)h.vlr_geo_ogc_wkt_length));
    ok = converter->set_projection_from_ogc_wkt(wkt.c_str(), description) && converter->has_projection(TRUE);
  }
  if (!ok && has_keys)
  {
    I32 number_of_keys = h.vlr_geo_keys->number_of_keys;
    // Trusts no more keys than the entries record holds, at 8 bytes a key. For example, 10 keys
    // claimed in 64 bytes are read as 8.
    if ((I64)number_of_keys * 8 > h.vlr_geo_key_entries_length) number_of_keys = (I32)(h.vlr_geo_key_entries_length / 8);
    description[0] = '\0';
    // A failed WKT attempt may have set part of a projection, so the keys start again from none.
    converter->reset_projection(TRUE);
    ok = converter->set_projection_from_geo_keys(number_of_keys, (const GeoKeyEntry*)h.vlr_geo_key_entries,
                                                 h.vlr_geo_ascii_params ? (I32)h.vlr_geo_ascii_params_length : 0, h.vlr_geo_ascii_params,
                                                 h.vlr_geo_double_params ? (I32)(h.vlr_geo_double_params_length / 8) : 0,
                                                 h.vlr_geo_double_params, description) &&
         converter->has_projection(TRUE);
  }
  if (ok)
  {
    file.projection = std::string(description, strnlen(description, 32));
    // The unit keys map onto the tables in GuiHeaderTexts::of. For example, a linear unit of 9001
    // gives index 1, "meter", and a vertical unit of 9001 gives index 0, "meter"; other codes give
    // -1.
    const I32 horizontal = converter->get_ProjLinearUnitsGeoKey(TRUE) - 9000;
    const I32 vertical = converter->get_VerticalUnitsGeoKey(TRUE) - 9001;
    file.horizontal_unit = (horizontal >= 0 && horizontal <= 3) ? (I8)horizontal : (I8)-1;
    file.vertical_unit = (vertical >= 0 && vertical <= 2) ? (I8)vertical : (I8)-1;
  }
  // Leaves the converter without a projection so the next file starts the same way.
  converter->reset_projection(TRUE);
}

// Starts at the first name without an entry, so names 0 to files.size()-1 of the opener must
// already be the loaded entries in order. Returns how many entries were added and selects the
// first of them.
I32 GuiFiles::load_input_files(LASreadOpener* opener, GeoProjectionConverter* converter, const char* parse_string, U32 skip_lines)
{
  if (opener == nullptr) return 0;
  const size_t first_new = files.size();
  U32 j = (U32)files.size();
  while (j < opener->get_file_name_count())
  {
    const std::string name = opener->get_file_name(j);
    // a plain opener of our own: the tool's may merge, buffer, filter or
    // query an area, and the entry must hold this file's own header
    LASreadOpener plain;
    plain.set_populate_header(FALSE);
    if (parse_string && parse_string[0]) plain.set_parse_string(parse_string);
    if (skip_lines) plain.set_skip_lines(skip_lines);
    LASreader* reader = plain.open(name.c_str());
    if (reader == nullptr)
    {
      // An unopenable name is dropped from the opener and j stays put, because the next name moves
      // into index j.
      opener->delete_file_name(j);
      continue;
    }
    // a file whose header box is not its points' extent (a LAS box no
    // point can have, the growing box of PLY or text, the sampled box of
    // BIN) is read once, so that the map shows and picks the extent of its
    // points
    reader->read_for_exact_box();
    LASfile file;
    file.file_name = name;
    file.copy_header(reader->header);
    const U64 points = file.point_count();
    // ~0 marks a total not yet started; the first file with points sets the total and the union
    // box, and files with no points leave the box alone.
    if (point_total == ~(U64)0)
    {
      if (points)
      {
        point_total = points;
        union_min[0] = file.min_x; union_min[1] = file.min_y; union_min[2] = file.min_z;
        union_max[0] = file.max_x; union_max[1] = file.max_y; union_max[2] = file.max_z;
      }
    }
    else
    {
      point_total += points;
      if (points)
      {
        if (file.min_x < union_min[0]) union_min[0] = file.min_x;
        if (file.min_y < union_min[1]) union_min[1] = file.min_y;
        if (file.min_z < union_min[2]) union_min[2] = file.min_z;
        if (file.max_x > union_max[0]) union_max[0] = file.max_x;
        if (file.max_y > union_max[1]) union_max[1] = file.max_y;
        if (file.max_z > union_max[2]) union_max[2] = file.max_z;
      }
    }
    if (reader->get_index())
    {
      file.boundary.reset(new BoundaryRaster());
      file.boundary->clear_boundary_raster();
      // When the raster cannot be built from the index, the file has no boundary.
      if (!file.boundary->build_boundary_raster(reader->get_index())) file.boundary.reset();
    }
    describe_projection(file, reader->header, converter);
    reader->close();
    delete reader;
    files.push_back(std::move(file));
    j++;
  }
  const I32 added = (I32)(files.size() - first_new);
  if (added == 0) return 0;
  union_width = (F32)(union_max[0] - union_min[0]);
  union_height = (F32)(union_max[1] - union_min[1]);
  // The origin is fixed by the first load only, so the boxes of files loaded earlier stay valid
  // when more are added.
  if (first_new == 0)
  {
    origin_x = origin_of(union_min[0], union_max[0], files[0].x_scale_factor);
    origin_y = origin_of(union_min[1], union_max[1], files[0].y_scale_factor);
  }
  for (size_t i = first_new; i < files.size(); i++)
  {
    LASfile& f = files[i];
    f.box[0] = (F32)(f.min_x - origin_x);
    f.box[1] = (F32)(f.min_y - origin_y);
    f.box[2] = (F32)(f.max_x - origin_x);
    f.box[3] = (F32)(f.max_y - origin_y);
  }
  // On return, selected is the index of the first added entry.
  selected = (I32)first_new;
  return added;
}

void GuiFiles::gui_remove_file(LASreadOpener* opener, I32 index)
{
  if (index < 0 || index >= count()) return;
  // The opener's name goes only when it exists at that index, which keeps names and entries
  // aligned.
  if (opener && (U32)index < opener->get_file_name_count()) opener->delete_file_name((U32)index);
  files.erase(files.begin() + index);
  // nothing left selects nothing
  if (selected >= count()) selected = count() - 1;
  if (files.empty()) point_total = ~(U64)0;
}

BOOL GuiFiles::overlaps(I32 index, F64 ll_x, F64 ll_y, F64 ur_x, F64 ur_y) const
{
  if (index < 0 || index >= count()) return FALSE;
  const LASfile& f = files[(size_t)index];
  // Closed intervals, so a file whose edge only touches the box counts. For example, a file with
  // max_x 100 overlaps a box with ll_x 100.
  return f.min_x <= ur_x && f.min_y <= ur_y && f.max_x >= ll_x && f.max_y >= ll_y;
}

// With no selected file the panel shows the reset labels.
GuiHeaderTexts GuiFiles::header_texts() const
{
  const LASfile* f = selected_file();
  return f ? GuiHeaderTexts::of(*f) : GuiHeaderTexts::reset();
}
