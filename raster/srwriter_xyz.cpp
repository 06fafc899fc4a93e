/*
 * Writes one text line per cell that has a value: the cell-centre x and y, each followed by the
 * separator, then the value with scale and offset applied. Cell positions come from the running
 * counter in row-major order from the upper left. write_header() must come first; it picks the
 * decimals and sets up the buffer.
 */
#include "raster/srwriter_xyz.hpp"

#include <cinttypes>
#include <cstring>

SRwriter_xyz::SRwriter_xyz(const char* separator)
{
  if (separator)
  {
    // Names are matched exactly; any other text keeps the default ','.
    if (strcmp(separator, "space") == 0) this->separator = ' ';
    else if (strcmp(separator, "semicolon") == 0) this->separator = ';';
    else if (strcmp(separator, "colon") == 0) this->separator = ':';
    else if (strcmp(separator, "comma") == 0) this->separator = ',';
    else if (strcmp(separator, "tab") == 0) this->separator = '\t';
  }
}

SRwriter_xyz::~SRwriter_xyz()
{
  if (file) fclose(file);
}

BOOL SRwriter_xyz::open(FILE* file)
{
  return open_stream(&this->file, file, "SRwriter_xyz");
}

BOOL SRwriter_xyz::write_header()
{
  compute_upper_right();
  decimals = 6;
  // whole-cell grids (lower left a multiple of the step) get as many decimals
  // as the cell centres need
  if (stepx == stepy && (F64)I64_QUANTIZE(llx / stepx) * stepx == llx && (F64)I64_QUANTIZE(lly / stepy) * stepy == lly)
  {
    decimals = 0;
    F64 h = stepx * 0.5;
    // The half step is scaled by ten until it was already whole one decimal earlier, for at most 6
    // decimals.
    for (int i = 0; i < 6; i++)
    {
      const I64 m = I64_QUANTIZE(h);
      h = h * 10;
      if (m != 0 && m * 10 == I64_QUANTIZE(h)) break;
      decimals++;
    }
  }
  return init_buffer(nrows, ncols, nbands * nbits, is_unsigned);
}

void SRwriter_xyz::write_raster(I32 value)
{
  const I64 row = r_count / ncols;
  const I64 col = r_count % ncols;
  const F64 x = (col + 0.5) * stepx + llx;
  const F64 y = (ury - stepx * 0.5) - row * stepy;
  // With no decimals, coordinates are printed as rounded integers.
  if (decimals == 0) fprintf(file, "%" PRId64 "%c%" PRId64 "%c", I64_QUANTIZE(x), separator, I64_QUANTIZE(y), separator);
  else fprintf(file, "%.*f%c%.*f%c", decimals, x, separator, decimals, y, separator);
  char text[64];
  sr_value_text(text, sizeof(text), value, scale, offset, SR_ROUND_SUM);
  fputs(text, file);
  fputc('\n', file);
  // The counter advances here and in write_nodata(), so the next cell's position stays right.
  r_count++;
}

BOOL SRwriter_xyz::close(BOOL close_file, BOOL remove_empty)
{
  return standard_close(&file, close_file, remove_empty, TRUE);
}
