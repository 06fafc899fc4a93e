/*
 * Writes a PLANS-PC binary DTM: a 200-byte header and then the cells. put copies each header field
 * to a fixed byte offset in host byte order. write_header picks value_type, which decides how
 * write_raster and write_nodata encode each cell. The buffer holds the raster transposed, so the
 * play-out in buffer order runs column by column from west to east, each column from south to
 * north. The header's minimum and maximum start as placeholders and are patched in by close.
 */
#include "raster/srwriter_dtm.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "platform/platform.hpp"

#include <cstring>

SRwriter_dtm::~SRwriter_dtm()
{
  if (file) fclose(file);
}

BOOL SRwriter_dtm::open(FILE* file)
{
  return open_stream(&this->file, file, "SRwriter_dtm");
}

template <typename T>
static void put(U8* header, int at, T value)
{
  memcpy(header + at, &value, sizeof(T));
}

BOOL SRwriter_dtm::write_header()
{
  compute_upper_right();
  // These are sentinels, written at offsets 102 and 110 as placeholders. write_raster narrows
  // them, and an empty raster keeps them.
  min_value = 2e+307;
  max_value = -2e+307;
  // The values follow the value type of the header. Unsigned 16-bit values
  // do not fit two-byte integers and are written as four-byte integers.
  if (scale != 1.0) value_type = 2;
  else if (nbits > 16 || (nbits == 16 && is_unsigned)) value_type = 1;
  else value_type = 0;
  // Only the two-byte type needs this check. For example, nodata -99999 becomes 0, and
  // write_nodata writes that value.
  if (value_type == 0 && (nodata < -32768 || nodata > 32767))
  {
    fprintf(stderr, "WARNING: nodata %d out-of-range for 16 bits. using 0.\n", nodata);
    nodata = 0;
  }
  U8 header[200];
  memset(header, 0, sizeof(header));
  memcpy(header, "PLANS-PC BINARY .DTM", 20);
  char notice[61];
  // The notice is 60 spaces plus a terminating zero, overlaid by the creator text, which must not
  // exceed 60 characters. It fills bytes 21 to 81.
  memset(notice, ' ', 60);
  notice[60] = '\0';
  memcpy(notice, SR_CREATOR_TEXT, strlen(SR_CREATOR_TEXT));
  memcpy(header + 21, notice, 61);
  put<F32>(header, 82, 3.1f);
  put<F64>(header, 86, llx);
  put<F64>(header, 94, lly);
  put<F64>(header, 102, min_value);
  put<F64>(header, 110, max_value);
  put<F64>(header, 118, 0.0);
  put<F64>(header, 126, stepx);
  put<F64>(header, 134, stepy);
  put<I32>(header, 142, ncols);
  put<I32>(header, 146, nrows);
  I16 horizontal_units = 0, vertical_units = 0, coordinate_system = 0, coordinate_zone = 0, horizontal_datum = 0, vertical_datum = 0;
  if (geoprojectionconverter && geoprojectionconverter->has_projection(TRUE))
  {
    geoprojectionconverter->get_dtm_projection_parameters(&horizontal_units, &vertical_units, &coordinate_system, &coordinate_zone,
                                                          &horizontal_datum, &vertical_datum, TRUE);
  }
  put<I16>(header, 150, horizontal_units);
  put<I16>(header, 152, vertical_units);
  put<I16>(header, 154, value_type);
  put<I16>(header, 156, coordinate_system);
  put<I16>(header, 158, coordinate_zone);
  put<I16>(header, 160, horizontal_datum);
  put<I16>(header, 162, vertical_datum);
  fwrite(header, 1, 200, file);
  // The rows and columns are swapped on purpose: each buffer row holds one raster column.
  return init_buffer(ncols, nrows, nbands * nbits, is_unsigned);
}

void SRwriter_dtm::set(I32 row, I32 col, I32 value)
{
  if (buffer == nullptr) return;
  // The range check has to come before the transposition. Otherwise an outside cell such as row -1
  // (with nrows 3) would map to buffer column 3 instead of being counted as clipped.
  if (row < 0 || row >= nrows || col < 0 || col >= ncols)
  {
    buffer->set(-1, -1, value);  // counted as clipped
    return;
  }
  I32 buffer_row, buffer_col;
  buffer_cell(row, col, &buffer_row, &buffer_col);
  buffer->set(buffer_row, buffer_col, value);
}

// For example, with nrows 4 the raster cell (row 0, col 2) goes to buffer (2, 3). The southern row
// 3 goes to buffer column 0.
void SRwriter_dtm::buffer_cell(I32 row, I32 col, I32* buffer_row, I32* buffer_col) const
{
  *buffer_row = col;
  *buffer_col = nrows - 1 - row;
}

void SRwriter_dtm::write_raster(I32 v)
{
  F64 written;
  if (nbits > 32)
  {
    fprintf(stderr, "ERROR: nbits %d not supported by SRwriter_dtm\n", nbits);
    r_count++;
    return;
  }
  if (value_type == 0)
  {
    // The offset is added first, and the sum is then clamped to 16 bits.
    const I32 r = (offset != 0.0) ? checked_cast_from_double<I32>(offset + v) : v;
    const I16 i = (I16)I16_CLAMP(r);
    fwrite(&i, 2, 1, file);
    written = i;
  }
  else if (value_type == 2)
  {
    const F32 f = (F32)((offset != 0.0) ? offset + v * scale : v * scale);
    fwrite(&f, 4, 1, file);
    written = f;
  }
  else
  {
    const I32 i = (offset != 0.0) ? I32_QUANTIZE(offset + v) : v;
    fwrite(&i, 4, 1, file);
    written = i;
  }
  // The minimum and maximum come from the stored value, after clamping or float conversion. Nodata
  // cells never change them.
  if (written < min_value) min_value = written;
  if (written > max_value) max_value = written;
  r_count++;
}

void SRwriter_dtm::write_nodata()
{
  if (nbits > 32)
  {
    fprintf(stderr, "ERROR: nbits %d not supported by SRwriter_dtm\n", nbits);
  }
  else if (value_type == 0)
  {
    const I16 i = (I16)nodata;
    fwrite(&i, 2, 1, file);
  }
  else if (value_type == 2)
  {
    const F32 f = (F32)nodata;
    fwrite(&f, 4, 1, file);
  }
  else
  {
    fwrite(&nodata, 4, 1, file);
  }
  r_count++;
}

BOOL SRwriter_dtm::close(BOOL close_file, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  // Offsets 102 and 110 hold the adjacent F64 minimum and maximum. The seek back to the end leaves
  // the stream where the cells end.
  if (file)
  {
    // the smallest and largest value written go into the header
    if (!platform::fseek64(file, 102, SEEK_SET) || fwrite(&min_value, 8, 1, file) != 1 || fwrite(&max_value, 8, 1, file) != 1 ||
        !platform::fseek64(file, 0, SEEK_END))
    {
      fprintf(stderr, "ERROR: writing '%s'\n", file_name ? file_name : "raster");
      ok = FALSE;
    }
  }
  if (!finish_stream(&file, close_file)) ok = FALSE;
  if (!ok)
  {
    // The raster is removed only when this call closed its stream.
    if (close_file && file_name) platform::remove_regular_file(file_name);
  }
  else if (remove_empty && empty && file_name)
  {
    // Only the raster file is removed; this writer creates no side files here.
    remove_empty_raster();
  }
  check_r_count(remove_empty, empty);
  delete buffer;
  buffer = nullptr;
  return ok;
}
