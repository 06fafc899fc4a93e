/*
 * Reads polygon vertices one at a time from shapefiles or from text files behind one interface.
 * PolygonReaderSHP checks the header, then walks the records in order. read_record loads the next
 * record with parts into part_indices and points after checking that every count fits the record's
 * content length. read_point serves vertices from that buffer, marks part starts and ends, and
 * fetches the next record when one is used up. Attributes come from the table by seeking to the
 * current record number. PolygonReaderTXT keeps one line of look-ahead, which decides whether a
 * vertex ends its ring.
 */
#include "vector/polygonreader.hpp"
#include "base/filebytes.hpp"
#include "platform/platform.hpp"
#include "vector/shapefile.hpp"

#include <cstring>

void PolygonReader::update_bounding_box()
{
  for (int i = 0; i < 3; i++)
  {
    if (point[i] < min[i]) min[i] = point[i];
    else if (point[i] > max[i]) max[i] = point[i];
  }
}

// ------------------------------------------------------------------ shapefiles

namespace
{
BOOL is_polygon_shape_type(I32 type)
{
  // read_record treats 13 and 15 as carrying a z block, and 13, 15, 23 and 25 as possibly carrying
  // a measure block.
  return type == 3 || type == 5 || type == 13 || type == 15 || type == 23 || type == 25;
}
} // namespace

BOOL PolygonReaderSHP::open(const char* file_name, BOOL with_dbf)
{
  // Opening again first releases the previous file, buffers and table.
  close();
  warned_null_shapes = 0;
  if (file_name == nullptr)
  {
    if (with_dbf)
    {
      fprintf(stderr, "ERROR: cannot open DBF for input from stdin\n");
      return FALSE;
    }
    // Standard input is switched to binary so the record bytes reach the reader untranslated.
    if (!platform::set_binary_mode(stdin))
    {
      fprintf(stderr, "ERROR: cannot set stdin to binary (untranslated) mode\n");
      return FALSE;
    }
    file = stdin;
    from_stdin = TRUE;
  }
  else
  {
    file = fopen(file_name, "rb");
    if (file == nullptr)
    {
      fprintf(stderr, "ERROR: cannot open SHP file '%s'\n", file_name);
      return FALSE;
    }
    if (with_dbf)
    {
      dbf.reset(new DBFreader());
      // A missing table costs only the attributes; the shapes are still read.
      if (!dbf->open(file_name))
      {
        fprintf(stderr, "WARNING: could not open DBF file for '%s' for read\n", file_name);
        dbf.reset();
      }
    }
  }
  return read_header();
}

BOOL PolygonReaderSHP::read_header()
{
  static const ShapefileRules rules = {is_polygon_shape_type, "ERROR: wrong file code %d != 9994\n",
                                       "ERROR: wrong version %d != 1000\n", "ERROR: unsupported shape shape_type %d\n"};
  ShapefileHeader header;
  if (!read_shapefile_header(file, &header, rules)) return FALSE;
  shape_type = header.shape_type;
  // Types 3 and 5 hold x and y only; the others get a third slot per point for z.
  coordinates = (shape_type == 3 || shape_type == 5) ? 2 : 3;
  const F64* box = header.bounds;
  min[0] = box[0]; min[1] = box[1]; max[0] = box[2]; max[1] = box[3];
  min[2] = box[4]; max[2] = box[5];
  record_number = 0;
  number_of_parts = current_part = 0;
  number_of_points = current_point = 0;
  // Clearing failed and is_damaged lets a reopened reader start over.
  failed = FALSE;
  is_damaged = FALSE;
  return TRUE;
}

BOOL PolygonReaderSHP::reopen()
{
  // Standard input cannot be rewound.
  if (file == nullptr || from_stdin) return FALSE;
  if (!platform::fseek64(file, 0, SEEK_SET)) return FALSE;
  return read_header();
}

// Reads the next record with parts. Counts and part starts are checked against
// the record's content before anything is allocated for them. Null shapes
// (features without geometry) and records without parts are passed over; a
// record that is cut short or does not follow the format is damaged.
BOOL PolygonReaderSHP::read_record()
{
  for (;;)
  {
    const I32 expected = record_number + 1;
    auto damage = [&]() {
      is_damaged = TRUE;
      return FALSE;
    };
    auto cut_short = [&]() {
      fprintf(stderr, "ERROR: record %d is cut short\n", expected);
      return damage();
    };
    U8 b[4];
    const size_t got = fread(b, 1, 4, file);
    // No bytes at all at a clean end of file is the normal end; a partial record number is damage.
    if (got == 0 && !ferror(file)) return FALSE; // the end of the records
    if (got < 4) return cut_short();
    // Record numbers are big-endian and must run 1, 2, 3 without gaps, which lets the table record
    // be found by the same number.
    const I32 number = (I32)(((U32)b[0] << 24) | ((U32)b[1] << 16) | ((U32)b[2] << 8) | (U32)b[3]);
    if (number != expected)
    {
      fprintf(stderr, "ERROR: wrong record number %d != %d\n", number, expected);
      return damage();
    }
    record_number = number;
    I32 content_length, type;
    if (!read_file_i32_be(file, &content_length)) return cut_short();
    if (!read_file_i32_le(file, &type)) return cut_short();
    // content_length counts 16-bit words. A null shape needs only its 2-word type, and any rest of
    // 2 * (content_length - 2) bytes is skipped.
    if (type == 0 && content_length >= 2)
    {
      // a null shape: nothing but its type
      if (!skip_file_bytes(file, 2 * ((I64)content_length - 2))) return cut_short();
      // warned_null_shapes keeps a null shape from being reported again when a reopen reads it a
      // second time.
      if (number > warned_null_shapes)
      {
        fprintf(stderr, "WARNING: skipping record %d with a null shape\n", number);
        warned_null_shapes = number;
      }
      continue;
    }
    if (type != shape_type)
    {
      fprintf(stderr, "ERROR: wrong shape_type %d != %d\n", type, shape_type);
      return damage();
    }
    // Skips the record's bounding box of four doubles.
    if (!skip_file_bytes(file, 32)) return cut_short();
    I32 parts, count;
    if (!read_file_i32_le(file, &parts) || !read_file_i32_le(file, &count)) return cut_short();
    // 22 words are already read: the 4-byte type, the 32-byte box and the two 4-byte counts, 44
    // bytes in all.
    I64 remaining = (I64)content_length - 22;
    if (parts == 0)
    {
      fprintf(stderr, "WARNING: found record of shape type %d with number_of_parts %d and number_of_points %d.", type, 0,
              count);
      if (remaining == 0)
      {
        fprintf(stderr, " skipping ...\n");
        continue;
      }
      fprintf(stderr, "\nERROR:   remaining content_length %d after reading empty record of shape type %d\n",
              (I32)remaining, type);
      return damage();
    }
    // the content must hold exactly the parts, the points and their z and m
    // blocks: nothing is allocated for counts that the record cannot hold
    const BOOL has_z = (type == 13 || type == 15);
    const BOOL may_have_m = (type == 13 || type == 15 || type == 23 || type == 25);
    BOOL fits = (parts > 0 && count > 0);
    if (fits)
    {
      // In words: 2 per part start, 8 per x/y pair, and for z types 8 for the z range plus 4 per z
      // value. Example: 1 part and 5 points without z need 42, so content_length must be 64, or 92
      // with a measure block (8 + 4 * 5 more).
      I64 needed = 2 * (I64)parts + 8 * (I64)count + (has_z ? 8 + 4 * (I64)count : 0);
      const I64 rest = remaining - needed;
      fits = (rest == 0) || (may_have_m && rest == 8 + 4 * (I64)count);
    }
    if (!fits)
    {
      fprintf(stderr, "ERROR: record %d with %d parts and %d points does not fit its content_length %d\n", number,
              parts, count, content_length);
      return damage();
    }
    part_indices.resize((size_t)parts + 1);
    for (I32 i = 0; i < parts; i++)
      if (!read_file_i32_le(file, &part_indices[i])) return cut_short();
    part_indices[parts] = count;
    remaining -= 2 * (I64)parts;
    for (I32 i = 0; i < parts; i++)
    {
      // Starts must begin at 0, rise strictly and stay below count, so every part has a vertex and
      // read_point's end test finds each boundary.
      const BOOL ordered = (i == 0) ? (part_indices[0] == 0) : (part_indices[i] > part_indices[i - 1]);
      if (!ordered || part_indices[i] >= count)
      {
        fprintf(stderr, "ERROR: record %d has part %d starting at invalid point index %d\n", number, i,
                part_indices[i]);
        return damage();
      }
    }
    // The buffer only grows, so its memory is reused across records.
    if (points.size() < (size_t)count * coordinates) points.resize((size_t)count * coordinates);
    for (I32 i = 0; i < count; i++)
    {
      F64* p = &points[(size_t)i * coordinates];
      if (!read_file_f64_le(file, &p[0]) || !read_file_f64_le(file, &p[1])) return cut_short();
      // The z slot is cleared here and filled below for z types.
      if (coordinates == 3) p[2] = 0.0;
    }
    remaining -= 8 * (I64)count;
    if (has_z)
    {
      if (!skip_file_bytes(file, 16)) return cut_short();
      for (I32 i = 0; i < count; i++)
        if (!read_file_f64_le(file, &points[(size_t)i * 3 + 2])) return cut_short();
      remaining -= 8 + 4 * (I64)count;
    }
    if (remaining > 0 && may_have_m)
    {
      // the measures are read and ignored
      if (!skip_file_bytes(file, 2 * remaining)) return cut_short();
      remaining = 0;
    }
    if (remaining != 0)
    {
      fprintf(stderr, "ERROR: remaining content_length %d after reading record\n", (I32)remaining);
      return damage();
    }
    // The counts are set only after the whole record has been read and checked.
    number_of_parts = parts;
    number_of_points = count;
    current_part = 0;
    current_point = 0;
    return TRUE;
  }
}

BOOL PolygonReaderSHP::read_point()
{
  if (file == nullptr || failed) return FALSE;
  // When a record is used up the next one is loaded; after a failure, failed stays set until a
  // reopen reads the header again.
  if (current_point >= number_of_points)
  {
    if (!read_record())
    {
      failed = TRUE;
      number_of_points = current_point = 0;
      return FALSE;
    }
  }
  // part_indices[current_part + 1] is the next part's start, or the point count for the last part.
  // Example: starts {0, 4} with 7 points make vertices 0 and 4 first, 3 and 6 last.
  is_first = (current_point == part_indices[current_part]);
  is_last = (current_point + 1 == part_indices[current_part + 1]);
  if (is_last) current_part++;
  const F64* p = &points[(size_t)current_point * coordinates];
  point[0] = p[0];
  point[1] = p[1];
  point[2] = (coordinates == 3) ? p[2] : 0.0;
  current_point++;
  return TRUE;
}

BOOL PolygonReaderSHP::close()
{
  part_indices.clear();
  points.clear();
  // shrink_to_fit releases the point buffer's memory, not just its contents.
  points.shrink_to_fit();
  // Standard input is left open because this reader did not open it.
  if (file && !from_stdin) fclose(file);
  file = nullptr;
  from_stdin = FALSE;
  dbf.reset();
  record_number = 0;
  number_of_parts = current_part = 0;
  number_of_points = current_point = 0;
  return TRUE;
}

BOOL PolygonReaderSHP::has_string_attribute(I32 index) const
{
  return dbf && dbf->is_string_field(index);
}

BOOL PolygonReaderSHP::has_integer_attribute(I32 index) const
{
  return dbf && dbf->is_integer_field(index);
}

I32 PolygonReaderSHP::find_string_attribute(const char* name) const
{
  return dbf ? dbf->find_string_field(name) : -1;
}

I32 PolygonReaderSHP::find_integer_attribute(const char* name) const
{
  return dbf ? dbf->find_integer_field(name) : -1;
}

BOOL PolygonReaderSHP::get_string_attribute(I32 index, const char** string)
{
  if (!dbf) return FALSE;
  // Seeks the table record with the shapefile number of the current record; both count from 1.
  if (!dbf->seek_record(record_number))
  {
    fprintf(stderr, "ERROR: seeking to record %d in DBF file\n", record_number);
    return FALSE;
  }
  if (!dbf->get_string(index, string))
  {
    fprintf(stderr, "ERROR: reading string attribute with index %d from record %d in DBF file\n", index, record_number);
    return FALSE;
  }
  return TRUE;
}

BOOL PolygonReaderSHP::get_integer_attribute(I32 index, I32* integer)
{
  if (!dbf) return FALSE;
  if (!dbf->seek_record(record_number))
  {
    fprintf(stderr, "ERROR: seeking to record %d in DBF file\n", record_number);
    return FALSE;
  }
  if (!dbf->get_integer(index, integer))
  {
    fprintf(stderr, "ERROR: reading integer attribute with index %d from record %d in DBF file\n", index,
            record_number);
    return FALSE;
  }
  return TRUE;
}

// ------------------------------------------------------------------ text files

namespace
{
// x y and an optional z of a line; FALSE when fewer than two numbers convert.
BOOL vertex_of(const char* line, F64* p, BOOL commas)
{
  F64 x, y, z = 0.0;
  // For a line such as "1,2" the space form stops after one number, so callers try the comma form
  // separately.
  const int n = sscanf(line, commas ? "%lf,%lf,%lf" : "%lf %lf %lf", &x, &y, &z);
  if (n < 2) return FALSE;
  p[0] = x;
  p[1] = y;
  p[2] = (n == 3) ? z : 0.0;
  return TRUE;
}
} // namespace

BOOL PolygonReaderTXT::read_ahead_to_first_vertex()
{
  F64 p[3];
  while (fgets(line, sizeof(line), file))
  {
    // Lines without a vertex, such as a header line, are passed over.
    if (vertex_of(line, p, FALSE) || vertex_of(line, p, TRUE))
    {
      point[0] = p[0]; point[1] = p[1]; point[2] = p[2];
      return TRUE;
    }
  }
  line[0] = '\0';
  return FALSE;
}

BOOL PolygonReaderTXT::open(const char* file_name)
{
  close();
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file_name pointer is zero\n");
    return FALSE;
  }
  file = fopen(file_name, "r");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open TXT file '%s'\n", file_name);
    return FALSE;
  }
  end_of_file = FALSE;
  // previous_was_last starts TRUE so the first vertex read opens a part.
  previous_was_last = TRUE;
  if (!read_ahead_to_first_vertex()) return FALSE;
  // The box starts at the first vertex, which read_ahead_to_first_vertex left in point.
  for (int i = 0; i < 3; i++) min[i] = max[i] = point[i];
  return TRUE;
}

BOOL PolygonReaderTXT::reopen()
{
  if (file == nullptr) return FALSE;
  end_of_file = FALSE;
  previous_was_last = TRUE;
  // The end-of-file state is cleared before rewinding so reading can resume.
  clearerr(file);
  if (!platform::fseek64(file, 0, SEEK_SET)) return FALSE;
  return read_ahead_to_first_vertex();
}

BOOL PolygonReaderTXT::read_point()
{
  if (file == nullptr || end_of_file) return FALSE;
  is_first = previous_was_last;
  is_last = FALSE;
  // from the line read ahead to the next vertex
  F64 p[3];
  // The look-ahead line is tried first; following lines without a vertex are skipped.
  while (!vertex_of(line, p, FALSE))
  {
    if (!fgets(line, sizeof(line), file))
    {
      end_of_file = TRUE;
      return FALSE;
    }
  }
  point[0] = p[0]; point[1] = p[1]; point[2] = p[2];
  // the next line tells whether this vertex ends its part
  if (!fgets(line, sizeof(line), file))
  {
    line[0] = '\0';
    end_of_file = TRUE;
    is_last = TRUE;
  }
  else
  {
    F32 x, y;
    // A following line without two numbers, such as a blank separator, ends the part, as does the
    // end of the file.
    if (sscanf(line, "%f %f", &x, &y) != 2) is_last = TRUE;
  }
  previous_was_last = is_last;
  // Only text input widens the box here; shapefiles keep the box from their header.
  update_bounding_box();
  return TRUE;
}

BOOL PolygonReaderTXT::close()
{
  if (file) fclose(file);
  file = nullptr;
  end_of_file = FALSE;
  return TRUE;
}
