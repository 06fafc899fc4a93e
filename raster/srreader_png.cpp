#include "raster/srreader_png.hpp"
#include "raster/librarymessages.hpp"
#include "raster/worldfile.hpp"

#include <png.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

// The libpng calls live in plain functions that hold no object with a
// destructor: an error of libpng (a damaged or truncated image) returns
// through longjmp to the setjmp of its function, which returns FALSE, and
// only libpng's own C frames are skipped. The image cannot be read on then:
// the reader is released and reports the failure to its caller, which decides
// what the failure means for the run (a skipped input, an error); the reader
// never ends the program.

static BOOL png_start(png_structp png, png_infop info, FILE* file, BOOL* interlaced)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  *interlaced = (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE);
  return TRUE;
}

static BOOL png_update(png_structp png, png_infop info, BOOL interlaced)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  // the whole image of an interlaced file is read with all its passes merged
  if (interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return TRUE;
}

static BOOL png_one_row(png_structp png, U8* row)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_read_row(png, row, nullptr);
  return TRUE;
}

static BOOL png_whole_image(png_structp png, U8** rows)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_read_image(png, rows);
  return TRUE;
}

SRreader_png::~SRreader_png()
{
  release();
}

void SRreader_png::release()
{
  if (png)
  {
    png_structp p = (png_structp)png;
    png_infop i = (png_infop)info;
    png_destroy_read_struct(&p, info ? &i : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
  }
  if (file)
  {
    fclose(file);
    file = nullptr;
  }
  free(row_buffer);
  row_buffer = nullptr;
  free(row_pointers);
  row_pointers = nullptr;
  current_row = nullptr;
}

BOOL SRreader_png::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: zero file name pointer not supported by SRreader_png\n");
    return FALSE;
  }
  release();
  file = fopen(file_name, "rb");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open PNG file '%s'\n", file_name);
    return FALSE;
  }
  U8 signature[8];
  if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
  {
    fprintf(stderr, "ERROR: file '%s' not recognized as a PNG file\n", file_name);
    release();
    return FALSE;
  }
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_in_one_line, png_warning_in_one_line);
  if (p == nullptr) return failed("ERROR: png_create_read_struct failed\n");
  png = p;
  png_infop i = png_create_info_struct(p);
  if (i == nullptr) return failed("ERROR: png_create_info_struct failed\n");
  info = i;
  BOOL interlaced = FALSE;
  if (!png_start(p, i, file, &interlaced)) return failed("ERROR: png_jmpbuf failed\n");
  ncols = (I32)png_get_image_width(p, i);
  nrows = (I32)png_get_image_height(p, i);
  color_type = png_get_color_type(p, i);
  interlace_type = png_get_interlace_type(p, i);
  nbits = png_get_bit_depth(p, i);
  switch (color_type)
  {
  case PNG_COLOR_TYPE_GRAY: nbands = 1; break;
  case PNG_COLOR_TYPE_GRAY_ALPHA: nbands = 2; break;
  case PNG_COLOR_TYPE_RGB: nbands = 3; break;
  case PNG_COLOR_TYPE_RGB_ALPHA: nbands = 4; break;
  default: nbands = -1; break;  // palette: no values are delivered
  }
  if (!png_update(p, i, interlaced)) return failed("ERROR: setjmp(png_jmpbuf(png_ptr)) failed\n");

  if (!read_world_file(file_name))
  {
    release();
    return FALSE;
  }
  if (nbits != 8 && nbits != 16)
  {
    fprintf(stderr, "ERROR: nbits %d not supported by SRreader_png\n", nbits);
    release();
    return FALSE;
  }

  row_bytes = png_get_rowbytes(p, i);
  if (!interlaced)
  {
    row_buffer = (U8*)malloc(row_bytes);
    if (row_buffer == nullptr)
    {
      fprintf(stderr, "ERROR: allocating space for one row\n");
      release();
      return FALSE;
    }
  }
  else
  {
    const size_t rows = (size_t)nrows;
    row_buffer = (rows && row_bytes <= SIZE_MAX / rows) ? (U8*)malloc(row_bytes * rows) : nullptr;
    if (row_buffer == nullptr)
    {
      fprintf(stderr, "ERROR: allocating space for all %d rows\n", nrows);
      release();
      return FALSE;
    }
    row_pointers = (U8**)malloc(sizeof(U8*) * rows);
    if (row_pointers == nullptr)
    {
      fprintf(stderr, "ERROR: allocating space for all %d row pointers\n", nrows);
      release();
      return FALSE;
    }
    for (size_t r = 0; r < rows; r++) row_pointers[r] = row_buffer + r * row_bytes;
  }
  r_count = 0;
  row = 0;
  col = ncols - 1;
  return TRUE;
}

BOOL SRreader_png::is_palette() const
{
  return color_type == PNG_COLOR_TYPE_PALETTE;
}

// The world file has the name of the image with the letters after its last
// '.' replaced by "pgw" (or "PGW"); a missing line or one without a number
// leaves the image unplaced.
BOOL SRreader_png::read_world_file(const char* file_name)
{
  WorldFile world;
  if (!world.read(file_name, PNG_WORLD_FILE)) return FALSE;
  world.georeference(*this);
  return TRUE;
}

// Prints the message of a libpng failure and releases the image: every later
// read returns FALSE. Returns FALSE.
BOOL SRreader_png::failed(const char* message)
{
  fprintf(stderr, "%s", message);
  release();
  return FALSE;
}

// Makes image row `row` the current row and counts it; FALSE after the
// message when libpng cannot decode it (the image is released then).
BOOL SRreader_png::next_row()
{
  if (row_pointers)
  {
    if (row == 0 && !png_whole_image((png_structp)png, row_pointers)) return failed("ERROR: setjmp(png_jmpbuf(png_ptr)) failed\n");
    current_row = row_pointers[row];
  }
  else
  {
    if (!png_one_row((png_structp)png, row_buffer)) return failed("ERROR: setjmp(png_jmpbuf(png_ptr)) failed\n");
    current_row = row_buffer;
  }
  row++;
  return TRUE;
}

BOOL SRreader_png::read_value()
{
  if (png == nullptr) return FALSE;
  col++;
  if (col >= ncols)
  {
    if (row >= nrows || !next_row()) return FALSE;
    col = 0;
  }
  if (nbands > 0)
  {
    if (nbits == 16)
    {
      // PNG's byte order: most significant byte first
      const U8* sample = current_row + (size_t)col * nbands * 2;
      for (I32 b = 0; b < nbands; b++) value[b] = ((I32)sample[2 * b] << 8) | sample[2 * b + 1];
    }
    else
    {
      const U8* sample = current_row + (size_t)col * nbands;
      for (I32 b = 0; b < nbands; b++) value[b] = sample[b];
    }
  }
  r_count++;
  return TRUE;
}

BOOL SRreader_png::read_row(void* out, I32 bands, I32 cell_samples, BOOL wide)
{
  if (png == nullptr) return FALSE;
  // whole rows of samples of the wanted width; the cell-by-cell path for
  // everything else
  if (col != ncols - 1 || nbands <= 0 || bands > nbands || nbits != (wide ? 16 : 8)) return SRreader::read_row(out, bands, cell_samples, wide);
  if (row >= nrows || !next_row()) return FALSE;
  if (wide)
  {
    // PNG's byte order: most significant byte first
    U16* dst = (U16*)out;
    for (I32 c = 0; c < ncols; c++)
    {
      const U8* sample = current_row + (size_t)c * (size_t)nbands * 2;
      U16* d = dst + (size_t)c * (size_t)cell_samples;
      for (I32 b = 0; b < bands; b++) d[b] = (U16)(((U32)sample[2 * b] << 8) | sample[2 * b + 1]);
    }
  }
  else
  {
    copy_cells((U8*)out, cell_samples, current_row, nbands, ncols, bands);
  }
  r_count += ncols;
  return TRUE;
}

void SRreader_png::close(BOOL close_file)
{
  (void)close_file;
  release();
  end_count("SRreader_png");
}
