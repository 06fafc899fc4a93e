/*
 * Reads ESRI shapefiles of point and multipoint shapes as LAS points. open checks the file header
 * with read_shapefile_header, copies its bounds into the LAS header and estimates the point count.
 * read_point_default then hands out the points of one record at a time. read_record fills the
 * points vector with quantized X, Y and, for z types, Z for the next record that has points,
 * passing over null shapes and m values by the record's content length. open may already have read
 * the first record header for the estimate; record_header_pending tells read_record to use that
 * header instead of reading another.
 */
#include "formats/lasreader_shp.hpp"

#include "base/filebytes.hpp"
#include "vector/shapefile.hpp"

namespace
{
BOOL is_point_type(I32 t) { return t == 1 || t == 11 || t == 21; }
BOOL is_multipoint_type(I32 t) { return t == 8 || t == 18 || t == 28; }
BOOL accepts_shape_type(I32 t) { return is_point_type(t) || is_multipoint_type(t); }
} // namespace

BOOL LASreaderSHP::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  // Record state is reset before opening, so nothing of a previously opened file survives a failed
  // open.
  record_size = 0;
  record_index = 0;
  record_header_pending = FALSE;
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_DEFAULT, TRUE)) return FALSE;
  begin_open("LASreaderSHP", file_name);
  // Format 0 with its 20-byte records, since a shapefile supplies only coordinates.
  header.point_data_format = 0;
  header.point_data_record_length = 20;
  point.init(&header, header.point_data_format, header.point_data_record_length, &header);

  static const ShapefileRules rules = {accepts_shape_type, "ERROR: wrong shapefile code %d != 9994\n",
                                       "ERROR: wrong shapefile version %d != 1000\n",
                                       "ERROR: wrong shape type %d != 1,11,21,8,18,28\n"};
  ShapefileHeader shp;
  const BOOL read = read_shapefile_header(file, &shp, rules);
  shape_type = shp.shape_type;
  if (!read) return FALSE;
  const I32 file_length = shp.file_length;
  header.min_x = shp.bounds[0];
  header.min_y = shp.bounds[1];
  header.max_x = shp.bounds[2];
  header.max_y = shp.bounds[3];
  header.min_z = shp.bounds[4];
  header.max_z = shp.bounds[5];

  // The point estimate: for files of single points the first record gives
  // the size of every record (m values are optional); multipoint files are
  // taken as one record.
  I64 estimate = 0;
  // The file length counts 16-bit words, as shapefile headers do, and the first 50 words are the
  // 100-byte file header.
  const I64 words = file_length;
  if (is_point_type(shape_type))
  {
    // For single points every record has the same content length. Type 1 has 10 words (shape type,
    // x, y), so 1000 points make 50 + 1000 * 14 = 14050 words, and (14050 - 50) / 14 = 1000.
    if (read_record_header(&pending_content_words, &pending_shape_type))
    {
      // read_record takes this header instead of reading the next one, so the first record is not
      // lost.
      record_header_pending = TRUE;
      estimate = (words - 50) / (4 + (I64)pending_content_words);
    }
  }
  else
  {
    // A multipoint point takes 8 words (x, y) for type 8, 16 words (x, y, z, m) for type 18 and 12
    // words (x, y, m) for type 28.
    estimate = (shape_type == 8) ? (words - 70) / 8 : ((shape_type == 18) ? (words - 86) / 16 : (words - 78) / 12);
  }
  // A file shorter than the fixed part would otherwise give a negative count.
  if (estimate < 0) estimate = 0;
  npoints = estimate;
  header.number_of_point_records = (U32)estimate;
  header.number_of_points_by_return[0] = (U32)estimate;
  populate_scale_and_offset();
  populate_bounding_box();
  finish_open();
  return TRUE;
}

BOOL LASreaderSHP::reopen(const char* file_name)
{
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_DEFAULT, TRUE, TRUE)) return FALSE;
  // Puts the file at the first record header, which is read again because the pending header is
  // dropped below.
  if (!skip_file_bytes(file, 100)) return FALSE;
  p_count = 0;
  record_size = 0;
  record_index = 0;
  record_header_pending = FALSE;
  return TRUE;
}

BOOL LASreaderSHP::read_record_header(I32* content_words, I32* record_shape_type)
{
  I32 record_number;
  // The record number and content length are big-endian and the shape type little-endian, as
  // shapefiles store them.
  if (!read_file_i32_be(file, &record_number) || !read_file_i32_be(file, content_words)) return FALSE;
  // Fewer than 2 words cannot hold the 4-byte shape type and would make read_record's remaining
  // byte count negative.
  if (*content_words < 2)
  {
    fprintf(stderr, "ERROR: shapefile record %d has a content length of %d words\n", record_number, *content_words);
    count_read_error();
    return FALSE;
  }
  return read_file_i32_le(file, record_shape_type);
}

BOOL LASreaderSHP::read_record()
{
  while (TRUE)
  {
    I32 content_words, record_type;
    if (record_header_pending)
    {
      content_words = pending_content_words;
      record_type = pending_shape_type;
      record_header_pending = FALSE;
    }
    else if (!read_record_header(&content_words, &record_type))
    {
      return FALSE;
    }
    // the bytes of the record after its shape type
    I64 remaining = 2 * (I64)content_words - 4;
    if (record_type == 0)
    {
      // a null shape holds no point
      if (!skip_file_bytes(file, remaining)) return FALSE;
      continue;
    }
    // A mismatched type only warns; the record is then read by the file's shape type.
    if (record_type != shape_type) fprintf(stderr, "WARNING: wrong shape type %d != %d in record\n", record_type, shape_type);
    const I32 dims = has_z() ? 3 : 2;
    I64 count = 1;
    if (is_multipoint_type(shape_type))
    {
      F64 box[4];
      I32 n;
      // 36 bytes: four doubles of the bounding box and the 4-byte point count.
      if (remaining < 36 || !read_file_f64_le(file, &box[0]) || !read_file_f64_le(file, &box[1]) || !read_file_f64_le(file, &box[2]) ||
          !read_file_f64_le(file, &box[3]) || !read_file_i32_le(file, &n))
        return FALSE;
      remaining -= 36;
      // A negative count is rejected. The x, y pairs need 16n bytes, and type 18 also needs 16
      // bytes of z range and 8 per z, so 16 + 24n.
      if (n < 0 || 16 * (I64)n > remaining || (shape_type == 18 && 16 + 24 * (I64)n > remaining))
      {
        fprintf(stderr, "ERROR: multipoint record of %d points does not fit its content of %d words\n", n, content_words);
        count_read_error();
        return FALSE;
      }
      count = n;
    }
    else if (remaining < ((shape_type == 11) ? 24 : 16))
    {
      fprintf(stderr, "ERROR: point record of %d words is too short\n", content_words);
      count_read_error();
      return FALSE;
    }
    // grown as the points are read, so that a damaged count cannot claim memory the file does not fill
    points.clear();
    for (I64 i = 0; i < count; i++)
    {
      F64 x, y;
      if (!read_file_f64_le(file, &x) || !read_file_f64_le(file, &y)) return FALSE;
      points.push_back(I32_QUANTIZE_WRAP((x - header.x_offset) / header.x_scale_factor));
      points.push_back(I32_QUANTIZE_WRAP((y - header.y_offset) / header.y_scale_factor));
      // Z slots are filled later, because z values come in one block after all x, y pairs.
      if (dims == 3) points.push_back(0);
    }
    remaining -= 16 * count;
    if (has_z())
    {
      // Type 18 puts the z range before its z values; the range is read and dropped.
      if (shape_type == 18)
      {
        F64 z_range[2];
        if (!read_file_f64_le(file, &z_range[0]) || !read_file_f64_le(file, &z_range[1])) return FALSE;
        remaining -= 16;
      }
      for (I64 i = 0; i < count; i++)
      {
        F64 z;
        if (!read_file_f64_le(file, &z)) return FALSE;
        points[(size_t)(i * dims + 2)] = I32_QUANTIZE_WRAP((z - header.z_offset) / header.z_scale_factor);
      }
      remaining -= 8 * count;
    }
    // m values, present or not, and anything else the record holds
    if (!skip_file_bytes(file, remaining)) return FALSE;
    record_size = (I32)count;
    record_index = 0;
    // A multipoint of zero points yields nothing, so the loop moves on to the next record.
    if (count > 0) return TRUE;
  }
}

BOOL LASreaderSHP::read_point_default()
{
  // Both counters are 0 at the start, so the first call also reads a record.
  if (record_index == record_size)
  {
    if (file == nullptr || !read_record())
    {
      // At the end, the open's estimate is replaced by the number of points actually delivered.
      npoints = p_count;
      record_size = 0;
      record_index = 0;
      return FALSE;
    }
  }
  const I32 dims = has_z() ? 3 : 2;
  const I32* p = points.data() + (size_t)record_index * dims;
  point.X = p[0];
  point.Y = p[1];
  point.Z = (dims == 3) ? p[2] : 0;
  record_index++;
  p_count++;
  return TRUE;
}
