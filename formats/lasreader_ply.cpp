/*
 * Reads the vertex element of a PLY file as points, on top of the text reader. parse_header walks
 * the header lines, and parse_property turns each vertex property into a Property whose symbol
 * names either a point field or an extra bytes attribute. open_stream builds from the properties a
 * parse string for ASCII lines and a record size for binary records, and reads the first vertex
 * ahead so that read_point_default can deliver it first. Without a populate pass, the bounding
 * box, return counts and attribute ranges grow as points are delivered, and the box is snapped to
 * the quantized coordinates once the end is reached.
 */
#include "formats/lasreader_ply.hpp"

#include "core/fopen_compressed.hpp"
#include "platform/platform.hpp"

#include <cstring>

namespace
{
// The low 16 bits of trunc(v + 0.5), through a range-checked 64-bit integer.
inline U16 low16_rounded(F64 v) { return (U16)(U64)checked_cast_from_double<I64>(std::trunc(v + 0.5)); }

// Only strlen(prefix) characters are compared, so a longer word with the same start also matches;
// this is why the vertex element test also checks the character after "vertex".
bool begins_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The property types a vertex may have, by their exact names.
struct PropertyType
{
  const char* name;
  char code;
};
// Each type has two accepted names. The code letter is what type_size and read_binary_vertex
// switch on: upper case for unsigned, lower case for signed, 'f' and 'd' for floating point.
const PropertyType property_types[] = {
  {"float", 'f'}, {"float32", 'f'}, {"double", 'd'}, {"float64", 'd'}, {"uchar", 'C'},  {"uint8", 'C'},
  {"char", 'c'},  {"int8", 'c'},    {"ushort", 'S'}, {"uint16", 'S'},  {"short", 's'},  {"int16", 's'},
  {"uint", 'I'},  {"uint32", 'I'},  {"int", 'i'},    {"int32", 'i'},
};

// The extra bytes data types (counted from 0) that the attributes get.
enum
{
  ATTRIBUTE_U8 = 0,
  ATTRIBUTE_I16 = 3,
  ATTRIBUTE_U32 = 4,
  ATTRIBUTE_I32 = 5,
  ATTRIBUTE_F32 = 8,
  ATTRIBUTE_F64 = 9
};
} // namespace

// data_start of -1 means the position of the first vertex is not known, so seek cannot go back
// until open_stream or start_again records it.
LASreaderPLY::LASreaderPLY()
  : binary(FALSE), big_endian(FALSE), record_size(0), data_start(-1), first_point_waiting(FALSE)
{
  ply_rules = TRUE;
}

LASreaderPLY::~LASreaderPLY()
{
}

I32 LASreaderPLY::type_size(char type)
{
  switch (type)
  {
  case 'C':
  case 'c': return 1;
  case 'S':
  case 's': return 2;
  case 'I':
  case 'i':
  case 'f': return 4;
  case 'd': return 8;
  default: return 0;
  }
}

// With declare FALSE, only the type is checked and nothing is added. This is the quiet second
// header pass, which keeps the properties and attributes of the first pass.
BOOL LASreaderPLY::parse_property(const char* text, BOOL declare)
{
  // "<type> <name>": the type by its exact name, the name up to the line end
  const char* blank = strchr(text, ' ');
  // For "float x\n" the blank is at 5, so the type is the 5 characters "float". A line without a
  // blank, such as "float\n", also gives 5, through strcspn.
  const size_t type_length = blank ? (size_t)(blank - text) : strcspn(text, "\r\n");
  char code = 0;
  for (const PropertyType& t : property_types)
    if (strlen(t.name) == type_length && strncmp(text, t.name, type_length) == 0) code = t.code;
  if (code == 0)
  {
    fprintf(stderr, "unknown property type: %snot implemented.\n", text);
    return FALSE;
  }
  if (!declare) return TRUE;
  // The name is everything after the first blank, without the line end. A type without a name
  // gives an empty name.
  std::string name = blank ? std::string(blank + 1) : std::string();
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();

  Property p = {'a', code, -1};
  I32 data_type = -1;
  F64 scale = 1.0;
  const char* fixed_name = nullptr;
  const char* fixed_description = nullptr;
  const char* n = name.c_str();
  // Any floating property whose name starts with x, y or z becomes that coordinate. Only a float,
  // not a double, named intensity… becomes the intensity.
  if (code == 'f' || code == 'd')
  {
    if (n[0] == 'x' || n[0] == 'y' || n[0] == 'z') p.symbol = n[0];
    else if (code == 'f' && begins_with(n, "intensity")) p.symbol = 'i';
    else if (begins_with(n, "nx") || begins_with(n, "ny") || begins_with(n, "nz"))
    {
      static const char* const names[3] = {"nx", "ny", "nz"};
      static const char* const descriptions[3] = {"normal x coordinate", "normal y coordinate", "normal z coordinate"};
      // n[1] is 'x', 'y' or 'z' here, so axis is 0, 1 or 2, and it picks the fixed name and
      // description.
      const int axis = n[1] - 'x';
      data_type = ATTRIBUTE_I16;
      // With a scale of 0.00005, a normal component of 1.0 is stored as 20000, which is well
      // inside the I16 range (about ±1.638).
      scale = 0.00005;
      fixed_name = names[axis];
      fixed_description = descriptions[axis];
    }
    else data_type = (code == 'f') ? ATTRIBUTE_F32 : ATTRIBUTE_F64;
  }
  else if (code == 'C')
  {
    // strstr matches anywhere in the name, so "diffuse_red" also becomes the red channel. A uchar
    // whose name contains none of these words becomes a U8 attribute.
    if (strstr(n, "red")) p.symbol = 'R';
    else if (strstr(n, "green")) p.symbol = 'G';
    else if (strstr(n, "blue")) p.symbol = 'B';
    else if (strstr(n, "gray")) p.symbol = 'i';
    else data_type = ATTRIBUTE_U8;
  }
  else
  {
    // integers of every width are held as I32, unsigned 32-bit ones as U32
    data_type = (code == 'I') ? ATTRIBUTE_U32 : ATTRIBUTE_I32;
  }
  if (data_type >= 0)
  {
    // Every property that is not a point field takes one attribute slot, so a vertex with many
    // such properties fails here before add_attribute is reached.
    if (number_attributes >= LAS_TXT_MAX_ATTRIBUTES)
    {
      fprintf(stderr, "ERROR: PLY vertex has more than %d properties that need extra bytes attributes\n", LAS_TXT_MAX_ATTRIBUTES);
      return FALSE;
    }
    // Names are cut to 15 characters and descriptions to 31. The normals keep their fixed names
    // and descriptions.
    const std::string attribute_name = fixed_name ? fixed_name : name.substr(0, 15);
    const std::string description = fixed_description ? fixed_description : name.substr(0, 31);
    // p.attribute is the number of attributes counted before this one. open_stream writes it into
    // the parse string, and read_binary_vertex passes it to parse_attribute_value.
    p.attribute = number_attributes;
    // The enum counts the types from 0; add_attribute is passed the value one higher.
    if (!add_attribute(data_type + 1, attribute_name.c_str(), description.c_str(), scale, 0.0, 1.0, 0.0, 2e307)) return FALSE;
  }
  // The properties are kept in header order, which is the order of the values on an ASCII line and
  // of the fields in a binary record.
  properties.push_back(p);
  return TRUE;
}

BOOL LASreaderPLY::parse_header(BOOL quiet, BOOL declare)
{
  // The first line must start with "ply", or the input is rejected before anything is reset.
  if (!read_line() || !begins_with(line, "ply")) return FALSE;
  if (declare)
  {
    properties.clear();
    number_attributes = 0;
  }
  // The format is reset on each pass. A header without a format line is read as ASCII.
  binary = FALSE;
  big_endian = FALSE;
  BOOL ignoring = FALSE;
  while (read_line())
  {
    // end_header ends the header even while the lines are being ignored, so the vertices can still
    // be read.
    if (begins_with(line, "end_header")) return TRUE;
    if (ignoring) continue;
    if (begins_with(line, "format "))
    {
      const char* f = line + 7;
      if (begins_with(f, "binary_little_endian")) binary = TRUE;
      else if (begins_with(f, "binary_big_endian")) binary = big_endian = TRUE;
      else if (!begins_with(f, "ascii"))
      {
        fprintf(stderr, "format: %snot implemented.\n", f);
        return FALSE;
      }
    }
    else if (begins_with(line, "comment") || begins_with(line, "obj_info"))
    {
    }
    else if (begins_with(line, "element "))
    {
      const char* e = line + 8;
      // For "element vertex 1000", e + 7 points at "1000". The check on e[6] keeps longer words
      // that start with "vertex" out.
      if (begins_with(e, "vertex") && (e[6] == ' ' || e[6] == '\t'))
      {
        I64 count;
        if (sscanf(e + 7, "%" SCNd64, &count) != 1 || count < 0)
        {
          fprintf(stderr, "element vertex: %scannot parse number of points.\n", e + 7);
          return FALSE;
        }
        // Only the declaring pass stores the count; the second pass after populate keeps the
        // npoints it already has.
        if (declare) npoints = count;
      }
      else
      {
        if (!quiet) fprintf(stderr, "not supported: %sskipping remaining header ...\n", line);
        // Any other element, for example faces, stops the reading of the header's content. Its
        // properties, and any later vertex element, are passed over up to end_header, so a vertex
        // element placed after it leaves npoints at -1.
        ignoring = TRUE;
        continue;
      }
    }
    else if (begins_with(line, "property "))
    {
      if (!parse_property(line + 9, declare)) return FALSE;
    }
    else
    {
      // An unknown header line only prints a message; parsing goes on.
      fprintf(stderr, "unknown header item: %snot implemented.\n", line);
    }
    if (!quiet) fprintf(stderr, "parsed: %s", line);
  }
  fprintf(stderr, "ERROR: PLY header ends without 'end_header'\n");
  return FALSE;
}

BOOL LASreaderPLY::open(const char* file_name, U8 point_type, BOOL populate_header)
{
  clean();
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_TEXT, TRUE)) return FALSE;
  FILE* f = file;
  file = nullptr; // handed to the stream open, which owns it
  // The piped state found by open_file goes with the stream, and open_stream sets both on the
  // reader again.
  const BOOL was_piped = piped;
  piped = FALSE;
  return open_stream(f, was_piped, file_name, point_type, populate_header);
}

BOOL LASreaderPLY::open(FILE* file, const char* file_name, U8 point_type, BOOL populate_header)
{
  // A stream the caller opened is treated as not piped, so seek can go back if ftell gives a
  // position.
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  clean();
  return open_stream(file, FALSE, file_name, point_type, populate_header);
}

BOOL LASreaderPLY::open_stream(FILE* f, BOOL f_piped, const char* file_name, U8 requested_type, BOOL populate_header)
{
  begin_open("LASreaderPLY", file_name);
  file = f;
  piped = f_piped;
  file_is_stdin = platform::is_stdin(f);
  spooled = FALSE;
  // a populate pass over a stream that cannot be read twice (a named FIFO)
  // reads a temporary copy, which the pass of the points reads again
  if (populate_header && file_name && is_read_once(f, f_piped, file_name) && !spool_input(file_name)) return FALSE;
  if (file_name == nullptr)
  {
    header.file_creation_day = 1;
    header.file_creation_year = 2018;
  }
  grown_count = 0;
  first_point_waiting = FALSE;
  data_start = -1;

  // parse_header sets npoints only on a vertex element, so a value that is still negative
  // afterwards means the header had none.
  npoints = -1;
  if (!parse_header(FALSE, TRUE)) return FALSE;
  if (npoints < 0)
  {
    fprintf(stderr, "ERROR: PLY header has no vertex element\n");
    return FALSE;
  }
  if (properties.empty())
  {
    fprintf(stderr, "ERROR: PLY vertex element has no properties\n");
    return FALSE;
  }
  // A count above U32_MAX leaves the legacy count at 0; the extended count holds the full value.
  header.number_of_point_records = (npoints <= (I64)U32_MAX) ? (U32)npoints : 0;
  header.extended_number_of_point_records = (U64)npoints;

  // the parse string of the ASCII conversion and the size of a binary record
  std::string ps;
  record_size = 0;
  for (const Property& p : properties)
  {
    // For x, y, z, red, green, blue and nx, the parse string is "xyzRGB0". An attribute index of
    // 10 or more is written in parentheses, such as "(10)".
    if (p.symbol != 'a') ps += p.symbol;
    else if (p.attribute < 10) ps += (char)('0' + p.attribute);
    else ps += "(" + std::to_string(p.attribute) + ")";
    // For float x, y, z, uchar red, green, blue and float nx, the record size is 12 + 3 + 4 = 19
    // bytes.
    record_size += type_size(p.type);
  }
  record.assign((size_t)record_size, 0);

  if (!init_attributes()) return FALSE;
  if (!set_point_format(requested_type, ps.c_str())) return FALSE;
  // Point formats 6 and above get a minor version of 4 with a 375-byte header; lower formats get 2
  // with 227 bytes.
  if (header.point_data_format >= 6)
  {
    header.version_minor = 4;
    header.header_size = 375;
    header.offset_to_point_data = 375;
  }
  else
  {
    header.version_minor = 2;
    header.header_size = 227;
    header.offset_to_point_data = 227;
  }
  add_extra_bytes_vlr();
  point.clean();
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header))
  {
    fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)header.point_data_format, (I32)header.point_data_record_length);
  }
  // The parse string must be stored before populate_pass or the first read_vertex below, both of
  // which parse ASCII lines with it.
  parse_string = ps;

  if (populate_header && file_name)
  {
    if (!populate_pass(file_name)) return FALSE;
  }
  else
  {
    // A piped input keeps -1, so seek can never go back on it.
    data_start = piped ? -1 : platform::ftell64(file);
    if (npoints > 0)
    {
      // The first vertex is read now to seed the bounding box. first_point_waiting makes
      // read_point_default hand this vertex out instead of reading another.
      if (!read_vertex())
      {
        if (binary) fprintf(stderr, "ERROR: PLY file ends before its first vertex\n");
        else fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
        close_file();
        parse_string.clear();
        return FALSE;
      }
      first_point_waiting = TRUE;
    }
  }

  // Without populate, the box starts as the first vertex alone, or as all zeros for an empty file.
  if (!populated_header)
  {
    const F64* c = point.coordinates;
    header.min_x = header.max_x = (npoints > 0) ? c[0] : 0.0;
    header.min_y = header.max_y = (npoints > 0) ? c[1] : 0.0;
    header.min_z = header.max_z = (npoints > 0) ? c[2] : 0.0;
    if (npoints > 0) attributes_min_max(TRUE);
    quantize_ply();
    // the box grows while the vertices are read
    bounding_box_exact = (npoints == 0);
  }
  finish_open();
  return TRUE;
}

void LASreaderPLY::quantize_ply()
{
  // For example, a minimum x of 500000 gives scale factors of 0.01, and a minimum x of 20 gives
  // 0.001.
  const F64 s = (header.min_x > 100000 || header.min_y > 100000) ? 0.01 : 0.001;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = s;
  // A user scale factor of 0 for an axis keeps the default for that axis.
  if (scale_factor)
  {
    if (scale_factor[0] != 0.0) header.x_scale_factor = scale_factor[0];
    if (scale_factor[1] != 0.0) header.y_scale_factor = scale_factor[1];
    if (scale_factor[2] != 0.0) header.z_scale_factor = scale_factor[2];
  }
  populate_offsets();
}

void LASreaderPLY::count_point_return()
{
  // Return numbers outside 1..15 (for formats 6 and above) or 1..5 (below) are not counted.
  if (point_type >= 6)
  {
    const I32 r = point.get_extended_return_number();
    if (r >= 1 && r <= 15) header.extended_number_of_points_by_return[r - 1]++;
  }
  else
  {
    const I32 r = point.get_return_number();
    if (r >= 1 && r <= 5) header.number_of_points_by_return[r - 1]++;
  }
}

BOOL LASreaderPLY::populate_pass(const char* file_name)
{
  I64 n = 0;
  // The pass stops after npoints vertices even if the file holds more.
  while (n < npoints && read_vertex())
  {
    if (n == 0)
    {
      header.min_x = header.max_x = point.coordinates[0];
      header.min_y = header.max_y = point.coordinates[1];
      header.min_z = header.max_z = point.coordinates[2];
      attributes_min_max(TRUE);
    }
    else
    {
      grow_box();
      attributes_min_max(FALSE);
    }
    count_point_return();
    n++;
  }
  // A binary file without any vertex is not an error here; only an ASCII file whose lines all fail
  // to parse is.
  if (n == 0 && npoints > 0 && !binary)
  {
    fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
    close_file();
    return FALSE;
  }
  // Formats 6 and above, and counts above U32_MAX, leave the legacy count and the legacy return
  // counts at 0.
  if (point_type >= 6 || npoints > (I64)U32_MAX)
  {
    header.number_of_point_records = 0;
    for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = 0;
  }
  quantize_ply();
  populate_bounding_box();
  // The input is opened again and its header reparsed, so the points pass starts at the first
  // vertex.
  return reopen_after_populate(file_name, "rb") && start_again();
}

BOOL LASreaderPLY::start_again()
{
  // the header once more, quietly: the properties and attributes stay those of the first parse
  if (!parse_header(TRUE, FALSE)) return FALSE;
  data_start = piped ? -1 : platform::ftell64(file);
  first_point_waiting = FALSE;
  // Delivery restarts from the first vertex, which is read ahead just as open_stream does.
  p_count = 0;
  if (npoints > 0)
  {
    if (!read_vertex())
    {
      if (binary) fprintf(stderr, "ERROR: PLY file ends before its first vertex\n");
      else fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
      close_file();
      return FALSE;
    }
    first_point_waiting = TRUE;
  }
  return TRUE;
}

BOOL LASreaderPLY::reopen(const char* file_name)
{
  if (spooled)
  {
    // the temporary copy of a stream, read again from its start while open
    if (file == nullptr || !platform::fseek64(file, 0, SEEK_SET)) return FALSE;
  }
  else if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_TEXT, TRUE, TRUE))
  {
    return FALSE;
  }
  // The input read again is a file, not stdin, so seek can go back on it.
  file_is_stdin = FALSE;
  return start_again();
}

BOOL LASreaderPLY::read_binary_vertex()
{
  // record_size stays 0 until open_stream has summed the properties, so reading before open fails
  // here.
  if (file == nullptr || record_size <= 0) return FALSE;
  if (fread(record.data(), 1, (size_t)record_size, file) != (size_t)record_size) return FALSE;
  const U8* p = record.data();
  for (const Property& property : properties)
  {
    const I32 size = type_size(property.type);
    U8 b[8];
    // b holds the value with its least significant byte first. For a big-endian 4-byte field, b[0]
    // is p[3] and b[3] is p[0].
    for (I32 k = 0; k < size; k++) b[k] = big_endian ? p[size - 1 - k] : p[k];
    p += size;
    F64 v;
    switch (property.type)
    {
    case 'f': { F32 f; memcpy(&f, b, 4); v = f; break; }
    case 'd': memcpy(&v, b, 8); break;
    case 'C': v = b[0]; break;
    case 'c': v = (I8)b[0]; break;
    case 'S': { U16 u; memcpy(&u, b, 2); v = u; break; }
    case 's': { I16 s; memcpy(&s, b, 2); v = s; break; }
    case 'I': { U32 u; memcpy(&u, b, 4); v = u; break; }
    default: { I32 i; memcpy(&i, b, 4); v = i; break; }
    }
    switch (property.symbol)
    {
    case 'x':
    case 'y':
    case 'z':
      // symbol - 'x' gives index 0, 1 or 2.
      point.coordinates[property.symbol - 'x'] = v;
      break;
    case 'R':
    case 'G':
    case 'B':
      // no scaling: 8-bit colours stay 0..255
      point.rgb[property.symbol == 'R' ? 0 : (property.symbol == 'G' ? 1 : 2)] = (v < 0) ? 0 : low16_rounded(v);
      break;
    case 'i':
      // The translation is applied before the scaling: v = 1000, translate 24 and scale 2 give
      // 2048.
      if (translate_intensity != 0.0f) v = v + (F64)translate_intensity;
      if (scale_intensity != 1.0f) v = v * (F64)scale_intensity;
      // An out-of-range value is only warned about. A negative value is stored as 0, and a larger
      // one keeps the low 16 bits of its rounded value, so 70000 becomes 4464, and 300.7 becomes
      // 301.
      if (v < 0 || v >= 65535.5) fprintf(stderr, "WARNING: intensity %g is out of range of unsigned short\n", v);
      point.intensity = (v < 0) ? 0 : low16_rounded(v);
      break;
    default:
      // Every property that is not a point field goes to its extra bytes attribute by index.
      if (!parse_attribute_value(property.attribute, v)) return FALSE;
      break;
    }
  }
  return TRUE;
}

BOOL LASreaderPLY::read_vertex()
{
  if (binary) return read_binary_vertex();
  return parse_next_line(parse_string.c_str());
}

BOOL LASreaderPLY::read_point_default()
{
  if (p_count >= npoints)
  {
    // grown_count >= p_count means every delivered point was grown into the box, so the box covers
    // them all.
    if (!populated_header && !bounding_box_exact && grown_count >= p_count)
    {
      // the box grew with the coordinates as the file writes them, the
      // points are delivered quantized: each bound becomes the coordinate
      // its point is delivered at, so that the box is their extent (a vertex
      // half a quantum inside the box's edge is delivered on it). A box
      // learned under an area query is the one the query saved.
      exchange_saved_box();
      LASheader& h = header;
      h.min_x = h.get_x(h.get_X(h.min_x));
      h.max_x = h.get_x(h.get_X(h.max_x));
      h.min_y = h.get_y(h.get_Y(h.min_y));
      h.max_y = h.get_y(h.get_Y(h.max_y));
      h.min_z = h.get_z(h.get_Z(h.min_z));
      h.max_z = h.get_z(h.get_Z(h.max_z));
      exchange_saved_box();
      bounding_box_exact = TRUE;
    }
    return FALSE;
  }
  // This vertex was already read by open_stream or start_again.
  if (first_point_waiting)
  {
    first_point_waiting = FALSE;
  }
  else if (parse_string.empty() || !read_vertex())
  {
    // a file that ends before its announced vertices (text or binary)
    fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", p_count, npoints);
    // npoints shrinks to the count actually present, so later end tests and seeks stop there.
    npoints = p_count;
    if (!populated_header)
    {
      // (a box learned under an area query is the one the query saved)
      const BOOL learned = !bounding_box_exact;
      if (learned) exchange_saved_box();
      populate_bounding_box();
      if (learned) exchange_saved_box();
      // The box counts as exact only if every delivered point was grown into it.
      if (grown_count >= p_count) bounding_box_exact = TRUE;
    }
    return FALSE;
  }
  quantize_point();
  p_count++;
  // grown_count keeps points that are read again after a seek back from being counted twice. After
  // 100 points and a seek to 0, nothing grows until the 101st point.
  if (!populated_header && p_count > grown_count)
  {
    grown_count = p_count;
    count_point_return();
    grow_box();
    attributes_min_max(FALSE);
  }
  return TRUE;
}

BOOL LASreaderPLY::seek(const I64 p_index)
{
  // p_index may equal npoints, which reads up to the end.
  if (p_index < 0 || p_index > npoints) return FALSE;
  // Going back rewinds to data_start and reads forward; every seek forward reads and discards
  // points, so its cost grows with the distance.
  if (p_index < p_count)
  {
    // back to the first vertex: only a plain file can go back
    if (piped || file_is_stdin || file == nullptr || data_start < 0) return FALSE;
    if (!platform::fseek64(file, data_start, SEEK_SET)) return FALSE;
    first_point_waiting = FALSE;
    p_count = 0;
  }
  while (p_count < p_index)
  {
    // The skipped points pass through read_point_default, so they also grow the box and the
    // counts.
    if (!read_point_default()) return FALSE;
  }
  return TRUE;
}

void LASreaderPLY::close(BOOL close_stream)
{
  LASreaderTXT::close(close_stream);
  // Clearing the flag keeps a vertex that open read ahead from being delivered after close.
  first_point_waiting = FALSE;
}
