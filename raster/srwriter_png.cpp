/*
 * Encodes the raster as a PNG through libpng into the stream given to open. write_header creates
 * the library's structures, settles bands and bit depth, writes the image header, then the world
 * file and KML. Cells fill a row buffer that goes to libpng when it is full. close ends the image
 * only when every cell arrived, then passes the stream to finish_encoded_close. Each image carries
 * an alpha channel, so a nodata of 0 becomes transparent.
 */
#include "raster/srwriter_png.hpp"
#include "raster/librarymessages.hpp"

#include <png.h>

#include <cstdlib>
#include <cstring>

// The libpng calls live in plain functions: an error returns through
// longjmp, which must not skip any C++ destructor.

static png_structp create_png()
{
  return png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_in_one_line, png_warning_in_one_line);
}

static BOOL png_init(png_structp png, FILE* file)
{
  // libpng's error handler longjmps back here and setjmp then returns nonzero. Each call needs its
  // own setjmp, because the jump may only return into a frame that is still live.
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_init_io(png, file);
  return TRUE;
}

static BOOL png_header(png_structp png, png_infop info, I32 ncols, I32 nrows, I32 bit_depth, I32 color_type)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_set_IHDR(png, info, (png_uint_32)ncols, (png_uint_32)nrows, bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return TRUE;
}

static BOOL png_row(png_structp png, U8* row)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_write_row(png, row);
  return TRUE;
}

static BOOL png_end(png_structp png)
{
  if (setjmp(png_jmpbuf(png))) return FALSE;
  png_write_end(png, nullptr);
  return TRUE;
}

SRwriter_png::~SRwriter_png()
{
  release();
  if (file && file != stdout) fclose(file);
}

void SRwriter_png::release()
{
  if (png)
  {
    png_structp p = (png_structp)png;
    png_infop i = (png_infop)info;
    // The info structure is destroyed with the write structure only when it exists.
    png_destroy_write_struct(&p, info ? &i : nullptr);
    png = nullptr;
    info = nullptr;
  }
  free(row);
  row = nullptr;
}

BOOL SRwriter_png::open(FILE* file)
{
  if (!open_stream(&this->file, file, "SRwriter_png")) return FALSE;
  nbits = 8;
  return TRUE;
}

BOOL SRwriter_png::write_header()
{
  compute_upper_right();
  release();
  png_structp p = create_png();
  if (p == nullptr)
  {
    fprintf(stderr, "ERROR: png_create_write_struct failed\n");
    // A failure to create the write or info structure ends the process with exit code 1.
    exit(1);
  }
  png = p;
  png_infop i = png_create_info_struct(p);
  if (i == nullptr)
  {
    fprintf(stderr, "ERROR: png_create_info_struct failed\n");
    exit(1);
  }
  info = i;
  if (!png_init(p, file))
  {
    fprintf(stderr, "ERROR: Error during init_io\n");
    release();
    return FALSE;
  }
  I32 color_type;
  if (nbands == 3)
  {
    if (nbits != 8)
    {
      fprintf(stderr, "WARNING (SRwriter_png): forcing nbits from %d to 8\n", nbits);
      nbits = 8;
    }
    // An RGB image with alpha takes 4 bytes per pixel at 8 bits.
    color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  }
  else
  {
    if (nbands != 1)
    {
      fprintf(stderr, "WARNING (SRwriter_png): forcing nbands from %d to 1\n", nbands);
      nbands = 1;
    }
    if (nbits != 8 && nbits != 16)
    {
      // A depth other than 8 or 16 becomes 8 when it is below 9 and 16 otherwise. For example, 4
      // becomes 8, and 12 or 32 becomes 16.
      const I32 bits = (nbits < 9) ? 8 : 16;
      fprintf(stderr, "WARNING (SRwriter_png): forcing nbits from %d to %d\n", nbits, bits);
      nbits = bits;
    }
    // A grey image with alpha takes 2 bytes per pixel at 8 bits and 4 bytes at 16 bits.
    color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  }
  if (!png_header(p, i, ncols, nrows, nbits, color_type))
  {
    fprintf(stderr, "ERROR: Error during writing header");
    exit(1);
  }
  // libpng computes the row size. For example, 100 columns of 16-bit grey with alpha need 400
  // bytes.
  row = (U8*)calloc(png_get_rowbytes(p, i), 1);
  if (row == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for a row of %d cells in SRwriter_png\n", ncols);
    release();
    return FALSE;
  }
  row_pos = 0;
  if (!init_buffer(nrows, ncols, nbands * nbits, is_unsigned)) return FALSE;
  if (world_file && file_name) write_world_file("pgw");
  // a side file that did not reach the disk fails the raster: no further one
  if (side_file_write_error) return FALSE;
  if (kml) write_kml();
  return !side_file_write_error;
}

void SRwriter_png::put_pixel(I32 value, BOOL transparent)
{
  // With no image open, cells are only counted, so check_r_count still sees the full number.
  if (png == nullptr)
  {
    r_count++;
    return;
  }
  const U32 v = (U32)value;
  if (nbands == 3)
  {
    U8* px = row + 4 * row_pos;
    // value is packed as 0xRRGGBB. For example, 0x336699 gives 0x33, 0x66 and 0x99 with alpha 255.
    px[0] = (U8)(v >> 16);
    px[1] = (U8)(v >> 8);
    px[2] = (U8)v;
    px[3] = 255;
    if (transparent) memset(px, 0, 4);
  }
  else if (nbits == 16)
  {
    // samples in PNG's own order, most significant byte first
    U8* px = row + 4 * row_pos;
    // value 1000 (0x03E8) gives the bytes 0x03 and 0xE8, then an alpha of 0xFFFF.
    px[0] = (U8)(v >> 8);
    px[1] = (U8)v;
    px[2] = 255;
    px[3] = 255;
    if (transparent) memset(px, 0, 4);
  }
  else
  {
    U8* px = row + 2 * row_pos;
    px[0] = (U8)v;
    px[1] = 255;
    if (transparent) memset(px, 0, 2);
  }
  if (++row_pos == ncols)
  {
    // A full row goes to libpng. A library error here ends the process.
    if (!png_row((png_structp)png, row))
    {
      fprintf(stderr, "ERROR: Error during writing bytes");
      exit(1);
    }
    row_pos = 0;
  }
  r_count++;
}

void SRwriter_png::write_raster(I32 value)
{
  put_pixel(value, FALSE);
}

void SRwriter_png::write_nodata()
{
  // A nodata of 0 becomes a transparent pixel. For RGB, a nonzero nodata becomes an opaque grey
  // from its low byte, so 300 gives 0x2C2C2C.
  if (nbands == 3 && nodata != 0)
  {
    // the low byte of nodata in every colour channel
    const U32 b = (U8)nodata;
    put_pixel((I32)((b << 16) | (b << 8) | b), FALSE);
  }
  else
  {
    put_pixel(nodata, nodata == 0);
  }
}

BOOL SRwriter_png::close(BOOL close_file, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  // Complete means every cell arrived. For example, 10 rows of 20 columns need r_count 200.
  const BOOL complete = ok && (r_count == (I64)nrows * ncols);
  if (png)
  {
    // an image that did not get all its rows cannot be finished: it goes
    if (complete && !png_end((png_structp)png))
    {
      fprintf(stderr, "ERROR: Error during end of write");
      exit(1);
    }
  }
  else
  {
    ok = FALSE;
  }
  release();
  return finish_encoded_close(&file, close_file, remove_empty, empty, complete, ok, "pgw");
}
