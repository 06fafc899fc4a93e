/*
 * Implements the shared parts of the reader base: one scale for all bands, a cell-by-cell fallback
 * for read_row, conversions between world and raster coordinates, and the check at close that the
 * cells delivered match the grid.
 */
#include "raster/srreader.hpp"

#include <cstdio>

void SRreader::set_scale(F64 scale)
{
  for (I32 i = 0; i < SRREADER_MAX_BANDS; i++) this->scale[i] = scale;
  scale_set = TRUE;
}

BOOL SRreader::read_row(void* samples, I32 bands, I32 cell_samples, BOOL wide)
{
  // Bands past SRREADER_MAX_BANDS are dropped because value holds only that many per cell.
  if (bands > SRREADER_MAX_BANDS) bands = SRREADER_MAX_BANDS;
  U8* samples8 = (U8*)samples;
  U16* samples16 = (U16*)samples;
  for (I32 c = 0; c < ncols; c++)
  {
    if (!read_value()) return FALSE;
    const size_t at = (size_t)c * (size_t)cell_samples;
    for (I32 k = 0; k < bands; k++)
    {
      if (wide) samples16[at + (size_t)k] = (U16)value[k];
      else samples8[at + (size_t)k] = (U8)value[k];
    }
  }
  return TRUE;
}

void SRreader::world_to_raster(const F64 xyz[3], F32 colrowz[3]) const
{
  // The 0.5 puts the centre of the upper-left cell at (0, 0): with llx 100 and stepx 2, x 101
  // gives column 0, while x 100, the cell's left edge, gives -0.5.
  colrowz[0] = (F32)((xyz[0] - llx) / stepx - 0.5);
  colrowz[1] = (F32)((ury - xyz[1]) / stepy - 0.5);
  colrowz[2] = (F32)xyz[2];
}

void SRreader::raster_to_world(const F32 colrowz[3], F64 xyz[3]) const
{
  xyz[0] = colrowz[0] * stepx + llx;
  xyz[1] = ury - colrowz[1] * stepy;
  xyz[2] = colrowz[2];
}

void SRreader::end_count(const char* reader_name)
{
  if (r_count == -1) return;
  const I64 cells = (I64)nrows * (I64)ncols;
  if (r_count != cells)
  {
    fprintf(stderr, "WARNING (%s): r_count is %" PRId64 " but nrows (%d) * ncols (%d) is %" PRId64 "\n", reader_name, r_count, nrows, ncols,
            cells);
  }
  r_count = -1;
}
