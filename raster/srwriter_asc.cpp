/*
 * Writes an ESRI ASCII grid on a C stream. write_header prints the six header lines and prepares
 * the buffer. Each cell, whether played out by close or passed to write_raster or write_nodata,
 * becomes one text value. A space follows each value except the last of a row, which gets a
 * newline; r_count decides which. close runs the standard sequence, which also writes the .prj.
 */
#include "raster/srwriter_asc.hpp"

SRwriter_asc::~SRwriter_asc()
{
  if (file) fclose(file);
}

BOOL SRwriter_asc::open(FILE* file)
{
  return open_stream(&this->file, file, "SRwriter_asc");
}

BOOL SRwriter_asc::write_header()
{
  compute_upper_right();
  char number[64];
  fprintf(file, "ncols %d\n", ncols);
  fprintf(file, "nrows %d\n", nrows);
  print_number(number, sizeof(number), "%lf", llx, stepx);
  fprintf(file, "xllcorner %s\n", number);
  print_number(number, sizeof(number), "%lf", lly, stepy);
  fprintf(file, "yllcorner %s\n", number);
  print_number(number, sizeof(number), "%lf", stepx, stepx);
  fprintf(file, "cellsize %s\n", number);
  // With a scale, nodata is printed with one decimal, so -9999 becomes -9999.0. write_nodata uses
  // the same rule, so the header and the cells agree.
  if (scale != 1.0) fprintf(file, "NODATA_value %.1f\n", (F64)nodata);
  else fprintf(file, "NODATA_value %d\n", nodata);
  return init_buffer(nrows, ncols, nbands * nbits, is_unsigned);
}

void SRwriter_asc::write_raster(I32 value)
{
  char text[64];
  sr_value_text(text, sizeof(text), value, scale, offset, SR_TRUNCATE_SUM);
  fputs(text, file);
  // r_count counts the cells written before this one. With ncols 3, the cells with r_count 0 and 1
  // get a space, and the cell with r_count 2 (3 % 3 == 0) ends the row with a newline.
  fputc(((r_count + 1) % ncols) ? ' ' : '\n', file);
  r_count++;
}

void SRwriter_asc::write_nodata()
{
  if (scale != 1.0) fprintf(file, "%.1f", (F64)nodata);
  else fprintf(file, "%d", nodata);
  fputc(((r_count + 1) % ncols) ? ' ' : '\n', file);
  r_count++;
}

BOOL SRwriter_asc::close(BOOL close_file, BOOL remove_empty)
{
  return standard_close(&file, close_file, remove_empty, TRUE);
}
