/*
 * Fills the caller's header from the start of the stream, returning FALSE at a short read or at a
 * field the given rules reject.
 */
#include "vector/shapefile.hpp"
#include "base/filebytes.hpp"

BOOL read_shapefile_header(FILE* file, ShapefileHeader* header, const ShapefileRules& rules)
{
  if (!read_file_i32_be(file, &header->file_code)) return FALSE;
  if (header->file_code != SHAPEFILE_FILE_CODE)
  {
    fprintf(stderr, rules.wrong_file_code, header->file_code);
    return FALSE;
  }
  I32 unused;
  // The five words between the file code and the file length only advance the stream, and their
  // values are dropped.
  for (int i = 0; i < 5; i++)
    if (!read_file_i32_be(file, &unused)) return FALSE;
  if (!read_file_i32_be(file, &header->file_length)) return FALSE;
  if (!read_file_i32_le(file, &header->version)) return FALSE;
  if (header->version != SHAPEFILE_VERSION)
  {
    fprintf(stderr, rules.wrong_version, header->version);
    return FALSE;
  }
  if (!read_file_i32_le(file, &header->shape_type)) return FALSE;
  if (!rules.accepts_shape_type(header->shape_type))
  {
    fprintf(stderr, rules.wrong_shape_type, header->shape_type);
    return FALSE;
  }
  // A failed read partway leaves the earlier bounds already written into the header.
  for (F64& bound : header->bounds)
    if (!read_file_f64_le(file, &bound)) return FALSE;
  return TRUE;
}
