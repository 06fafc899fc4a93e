/*
 * Writes raw band-interleaved cells, with no header in the data file, and puts the description in
 * side files at close. open sets 16 bits, and a later set_nbits still overrides that. write_raster
 * maps each cell through scale and offset, clamps it to 8 or 16 bits, or writes a 32-bit float
 * (with a scale) or integer. close plays out the buffer and finishes the stream. On success it
 * writes the .hdr and, when asked, the .blw world file and the .prj. An empty raster with
 * remove_empty loses its raster and all these side files.
 */
#include "raster/srwriter_bil.hpp"
#include "platform/platform.hpp"

#include <cstdlib>
#include <cstring>

SRwriter_bil::~SRwriter_bil()
{
  if (file) fclose(file);
}

BOOL SRwriter_bil::open(FILE* file)
{
  if (!open_stream(&this->file, file, "SRwriter_bil")) return FALSE;
  nbits = 16;
  return TRUE;
}

BOOL SRwriter_bil::write_header()
{
  compute_upper_right();
  return init_buffer(nrows, ncols, nbands * nbits, is_unsigned);
}

void SRwriter_bil::write_raster(I32 v)
{
  const BOOL scaled = (scale != 1.0);
  const BOOL has_offset = (offset != 0.0);
  if (nbits == 8 || nbits == 16)
  {
    I64 r = v;
    if (scaled || has_offset)
    {
      const F64 d = scaled ? (has_offset ? offset + v * scale : v * scale) : offset + v;
      r = checked_cast_from_double<I64>(d);
    }
    if (nbits == 8)
    {
      // Clamping keeps out-of-range values at the type's limits. For example, r = 300 gives 255
      // unsigned or 127 signed, and r = -5 unsigned gives 0.
      const U8 byte = is_unsigned ? (U8)(r < 0 ? 0 : (r > 255 ? 255 : r)) : (U8)(I8)(r < -128 ? -128 : (r > 127 ? 127 : r));
      fwrite(&byte, 1, 1, file);
    }
    else
    {
      const U16 word = is_unsigned ? (U16)(r < 0 ? 0 : (r > 65535 ? 65535 : r)) : (U16)(I16)(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
      fwrite(&word, 2, 1, file);
    }
  }
  else if (nbits == 32)
  {
    // A scaled 32-bit raster is written as floats, which matches the "pixeltype float" line of the
    // .hdr.
    if (scaled)
    {
      const F32 f = (F32)(has_offset ? offset + v * scale : v * scale);
      fwrite(&f, 4, 1, file);
    }
    else
    {
      const I32 i = has_offset ? checked_cast_from_double<I32>(offset + v) : v;
      fwrite(&i, 4, 1, file);
    }
  }
  else
  {
    // The cell is still counted, so close's r_count check sees it even though nothing was written.
    fprintf(stderr, "ERROR: nbits %d not supported by SRwriter_bil\n", nbits);
  }
  r_count++;
}

void SRwriter_bil::write_nodata()
{
  if (nbits == 8)
  {
    const U8 byte = is_unsigned ? (U8)U8_CLAMP(nodata) : (U8)(I8)I8_CLAMP(nodata);
    fwrite(&byte, 1, 1, file);
  }
  else if (nbits == 16)
  {
    const U16 word = is_unsigned ? (U16)U16_CLAMP(nodata) : (U16)(I16)I16_CLAMP(nodata);
    fwrite(&word, 2, 1, file);
  }
  else if (nbits == 32)
  {
    if (scale != 1.0)
    {
      const F32 f = (F32)nodata;
      fwrite(&f, 4, 1, file);
    }
    else
    {
      fwrite(&nodata, 4, 1, file);
    }
  }
  else
  {
    fprintf(stderr, "ERROR: nbits %d not supported by SRwriter_bil\n", nbits);
  }
  r_count++;
}

BOOL SRwriter_bil::write_hdr()
{
  // The .hdr name replaces the last three characters of the raster name, so "out.bil" becomes
  // "out.hdr".
  char* name = make_side_name(file_name, "hdr");
  FILE* hdr = open_side_file(name);
  if (hdr == nullptr)
  {
    free(name);
    return FALSE;
  }
  fprintf(hdr, "# %s\n", SR_CREATOR_TEXT);
  fprintf(hdr, "nrows %d\n", nrows);
  fprintf(hdr, "ncols %d\n", ncols);
  fprintf(hdr, "nbands %d\n", nbands);
  fprintf(hdr, "nbits %d\n", nbits);
  fprintf(hdr, "layout bil\n");
  // An out-of-range nodata is replaced by the type's lowest value, not clamped. For example,
  // unsigned 8-bit -9999 becomes 0, and signed 16-bit 40000 becomes -32768.
  I32 value = nodata;
  if (nbits == 8)
  {
    if (is_unsigned && (value < 0 || value > 255))
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of unsigned 8 bit integer. using %d.\n", value, 0);
      value = 0;
    }
    else if (!is_unsigned && (value < -128 || value > 127))
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of signed 8 bit integer. using %d.\n", value, -128);
      value = -128;
    }
  }
  else if (nbits == 16)
  {
    if (is_unsigned && (value < 0 || value > 65535))
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of unsigned 16 bits integer. using %d.\n", value, 0);
      value = 0;
    }
    else if (!is_unsigned && (value < -32768 || value > 32767))
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of signed 16 bit integer. using %d.\n", value, -32768);
      value = -32768;
    }
  }
  fprintf(hdr, "nodata %d\n", value);
  fprintf(hdr, "byteorder I\n");
  char number[64];
  // The value -1.0 is the unset default of these fields. ulxmap is the centre of the upper-left
  // cell: llx 1000 with step 2 gives 1001.
  if (llx != -1.0 && stepx != -1.0)
  {
    print_number(number, sizeof(number), "%lf", llx + 0.5 * stepx, stepx);
    fprintf(hdr, "ulxmap %s\n", number);
  }
  if (lly != -1.0 && stepy != -1.0)
  {
    // ury comes from compute_upper_right in write_header. With lly 500, nrows 100 and stepy 2, ury
    // is 700 and ulymap is 699.
    print_number(number, sizeof(number), "%lf", ury - 0.5 * stepy, stepy);
    fprintf(hdr, "ulymap %s\n", number);
  }
  if (stepx != -1.0)
  {
    print_number(number, sizeof(number), "%g", stepx, stepx);
    fprintf(hdr, "xdim %s\n", number);
  }
  if (stepy != -1.0)
  {
    print_number(number, sizeof(number), "%g", stepy, stepy);
    fprintf(hdr, "ydim %s\n", number);
  }
  // An unsigned raster gets no pixeltype line.
  if (nbits == 32 && scale != 1.0) fprintf(hdr, "pixeltype float\n");
  else if ((nbits == 8 || nbits == 16 || nbits == 32) && !is_unsigned) fprintf(hdr, "pixeltype signedint\n");
  BOOL ok = close_side_file(hdr, name);
  free(name);
  return ok;
}

BOOL SRwriter_bil::close(BOOL close_file, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  if (!finish_stream(&file, close_file)) ok = FALSE;
  // After a failure the raster is removed only when this call closed its stream, and no side files
  // are written.
  if (!ok)
  {
    if (close_file && file_name) platform::remove_regular_file(file_name);
  }
  else if (remove_empty && empty)
  {
    if (file_name)
    {
      remove_empty_raster();
      char* name = make_side_name(file_name, "hdr");
      platform::remove_regular_file(name);
      free(name);
      remove_world_file("blw");
      remove_prj();
    }
  }
  else if (file_name)
  {
    // A failed .hdr makes close return FALSE, but the world file and .prj are still attempted.
    if (!write_hdr()) ok = FALSE;
    if (world_file) write_world_file("blw");
    if (geoprojectionconverter) write_prj();
  }
  check_r_count(remove_empty, empty);
  delete buffer;
  buffer = nullptr;
  // This flag catches write failures of the side files, including the world file and .prj, whose
  // results are not checked above.
  if (side_file_write_error) ok = FALSE;
  return ok;
}
