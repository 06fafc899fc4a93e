#include "raster/srwriter_jpg.hpp"

#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// the compressor with its error manager, kept with the writer
struct SRjpegState
{
  jpeg_compress_struct cinfo;  // first: the library's pointer is the state's
  jpeg_error_mgr jerr;
  const char* file_name;       // the writer's, for the error message
};

// The destination manager: a 4096-byte buffer written to the C stream when
// full and at the end. A short write ends in the library's file-write error.
struct SRjpegDestination
{
  jpeg_destination_mgr pub;
  FILE* file;
  JOCTET* buffer;
};

static const size_t SR_JPEG_BUFFER_SIZE = 4096;

static void sr_init_destination(j_compress_ptr cinfo)
{
  SRjpegDestination* dest = (SRjpegDestination*)cinfo->dest;
  dest->buffer = (JOCTET*)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_IMAGE, SR_JPEG_BUFFER_SIZE * sizeof(JOCTET));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = SR_JPEG_BUFFER_SIZE;
}

static boolean sr_empty_output_buffer(j_compress_ptr cinfo)
{
  SRjpegDestination* dest = (SRjpegDestination*)cinfo->dest;
  if (fwrite(dest->buffer, 1, SR_JPEG_BUFFER_SIZE, dest->file) != SR_JPEG_BUFFER_SIZE) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = SR_JPEG_BUFFER_SIZE;
  return TRUE;
}

static void sr_term_destination(j_compress_ptr cinfo)
{
  SRjpegDestination* dest = (SRjpegDestination*)cinfo->dest;
  const size_t used = SR_JPEG_BUFFER_SIZE - dest->pub.free_in_buffer;
  if (used > 0 && fwrite(dest->buffer, 1, used, dest->file) != used) ERREXIT(cinfo, JERR_FILE_WRITE);
  fflush(dest->file);
  if (ferror(dest->file)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The library's error exit with the suite's fatal message: one "ERROR: " line
// that names the file and gives the library's text, exit code 1 (the outputs
// this run has not finished go at that exit).
static void sr_jpeg_error_exit(j_common_ptr cinfo)
{
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  const char* name = reinterpret_cast<SRjpegState*>(cinfo)->file_name;
  fprintf(stderr, "ERROR: writing '%s' failed: %s\n", name ? name : "stdout", message);
  jpeg_destroy(cinfo);
  exit(1);
}

static void sr_jpeg_destination(j_compress_ptr cinfo, FILE* file)
{
  if (cinfo->dest == nullptr)
  {
    cinfo->dest = (jpeg_destination_mgr*)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(SRjpegDestination));
  }
  SRjpegDestination* dest = (SRjpegDestination*)cinfo->dest;
  dest->pub.init_destination = sr_init_destination;
  dest->pub.empty_output_buffer = sr_empty_output_buffer;
  dest->pub.term_destination = sr_term_destination;
  dest->file = file;
  dest->buffer = nullptr;
}

SRwriter_jpg::~SRwriter_jpg()
{
  release();
  if (file && file != stdout) fclose(file);
}

void SRwriter_jpg::release()
{
  if (state)
  {
    jpeg_destroy_compress(&state->cinfo);
    delete state;
    state = nullptr;
  }
  free(row);
  row = nullptr;
}

BOOL SRwriter_jpg::open(FILE* file)
{
  if (!open_stream(&this->file, file, "SRwriter_jpg")) return FALSE;
  nbits = 8;
  return TRUE;
}

void SRwriter_jpg::set_compression_quality(I32 quality)
{
  if (quality < 10 || quality > 90)
  {
    fprintf(stderr, "ERROR: compression_quality == %d not supported by SRwriter_jpg\n", quality);
    return;
  }
  this->quality = quality;
}

BOOL SRwriter_jpg::write_header()
{
  compute_upper_right();
  release();
  if (nbits != 8)
  {
    fprintf(stderr, "WARNING: forcing nbits from %d to 8", nbits);
    nbits = 8;
  }
  if (nbands != 1 && nbands != 3)
  {
    fprintf(stderr, "WARNING: forcing nbands from %d to 1", nbands);
    nbands = 1;
  }
  state = new SRjpegState();
  state->file_name = file_name;
  state->cinfo.err = jpeg_std_error(&state->jerr);
  state->jerr.error_exit = sr_jpeg_error_exit;
  jpeg_create_compress(&state->cinfo);
  sr_jpeg_destination(&state->cinfo, file);
  state->cinfo.image_width = (JDIMENSION)ncols;
  state->cinfo.image_height = (JDIMENSION)nrows;
  state->cinfo.input_components = nbands;
  state->cinfo.in_color_space = (nbands == 1) ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&state->cinfo);
  jpeg_set_quality(&state->cinfo, quality, TRUE);
  jpeg_start_compress(&state->cinfo, TRUE);
  row = (U8*)calloc((size_t)nbands * ncols, 1);
  if (row == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for a row of %d cells in SRwriter_jpg\n", ncols);
    release();
    return FALSE;
  }
  row_pos = 0;
  if (!init_buffer(nrows, ncols, nbands * nbits, is_unsigned)) return FALSE;
  if (world_file && file_name) write_world_file("jgw");
  // a side file that did not reach the disk fails the raster: no further one
  if (side_file_write_error) return FALSE;
  if (kml) write_kml();
  return !side_file_write_error;
}

void SRwriter_jpg::put_pixel(I32 value)
{
  if (state == nullptr)
  {
    r_count++;
    return;
  }
  const U32 v = (U32)value;
  if (nbands == 3)
  {
    U8* px = row + 3 * row_pos;
    px[0] = (U8)(v >> 16);
    px[1] = (U8)(v >> 8);
    px[2] = (U8)v;
  }
  else
  {
    row[row_pos] = (U8)v;
  }
  if (++row_pos == ncols)
  {
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&state->cinfo, rows, 1);
    row_pos = 0;
  }
  r_count++;
}

void SRwriter_jpg::write_raster(I32 value)
{
  put_pixel(value);
}

void SRwriter_jpg::write_nodata()
{
  const U32 b = (U8)nodata;
  put_pixel((nbands == 3) ? (I32)((b << 16) | (b << 8) | b) : (I32)b);
}

BOOL SRwriter_jpg::close(BOOL close_file, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  const BOOL complete = ok && (r_count == (I64)nrows * ncols);
  if (state)
  {
    // an image that did not get all its rows cannot be finished: it goes
    if (complete) jpeg_finish_compress(&state->cinfo);
    else jpeg_abort_compress(&state->cinfo);
  }
  else
  {
    ok = FALSE;
  }
  release();
  return finish_encoded_close(&file, close_file, remove_empty, empty, complete, ok, "jgw");
}
