#include "tools/drapehue/drapeimage.hpp"
#include "raster/srimageformats.hpp"
#include "raster/srreader.hpp"
#include "raster/srreader_png.hpp"
#include "platform/platform.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

void DrapeImage::free_image()
{
  platform::free_large(pixels8 ? (void*)pixels8 : (void*)pixels16, pixel_bytes);
  pixels8 = nullptr;
  pixels16 = nullptr;
  pixel_bytes = 0;
  bits = 8;
  axis_aligned = TRUE;
  nbands = ncols = nrows = 0;
  ll_x = ll_y = ur_x = ur_y = 0.0;
  step_x = step_y = 0.0;
  a = b = c = d = 0.0;
}

// FALSE after a message when drapehue cannot colour from the opened image:
// samples of other than 8 or 16 bits, no pixels, no bands or more than ten,
// or a corner or step that the image does not give.
static BOOL usable(const SRreader& reader)
{
  if (reader.nbits != 8 && reader.nbits != 16)
  {
    fprintf(stderr, "ERROR: image bands have %d bits. not implemented.\n", reader.nbits);
    return FALSE;
  }
  if (reader.ncols <= 0)
  {
    fprintf(stderr, "ERROR: image has no columns\n");
    return FALSE;
  }
  if (reader.nrows <= 0)
  {
    fprintf(stderr, "ERROR: image has no rows\n");
    return FALSE;
  }
  const SRreader_png* png = dynamic_cast<const SRreader_png*>(&reader);
  if (png && png->is_palette())
  {
    fprintf(stderr, "ERROR: image is a palette image. palette images not supported.\n");
    return FALSE;
  }
  if (reader.nbands <= 0 || reader.nbands > 10)
  {
    fprintf(stderr, "ERROR: image has %d bands. not implemented.\n", reader.nbands);
    return FALSE;
  }
  static const char* const missing[6] = {"lower left x", "lower left y", "upper right x", "upper right y", "step x", "step y"};
  const F64 values[6] = {reader.llx, reader.lly, reader.urx, reader.ury, reader.stepx, reader.stepy};
  for (int i = 0; i < 6; i++)
  {
    if (values[i] == -32767.0)
    {
      fprintf(stderr, "ERROR: image has no %s info\n", missing[i]);
      return FALSE;
    }
  }
  return TRUE;
}

// The opened reader of an image that drapehue can colour from, or nullptr
// after the messages (none for a name of no image kind). The current image
// is freed once the name selects an image kind.
std::unique_ptr<SRreader> DrapeImage::open_usable(const char* file_name)
{
  if (!open_messages_printed) return open_usable_here(file_name);
  platform::HeldStandardError held;
  std::unique_ptr<SRreader> reader = open_usable_here(file_name);
  if (!reader) held.release();
  return reader;
}

std::unique_ptr<SRreader> DrapeImage::open_usable_here(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file_name pointer is zero\n");
    return nullptr;
  }
  BOOL recognised = FALSE;
  std::unique_ptr<SRreader> reader(sr_open_image(file_name, &recognised));
  if (!recognised) return nullptr;
  free_image();
  if (!reader || !usable(*reader)) return nullptr;
  return reader;
}

BOOL DrapeImage::probe_image(const char* file_name)
{
  std::unique_ptr<SRreader> reader = open_usable(file_name);
  if (!reader) return FALSE;
  // the reader is released unread, without the count check of close
  bits = reader->nbits;
  nbands = reader->nbands;
  ncols = reader->ncols;
  nrows = reader->nrows;
  return TRUE;
}

BOOL DrapeImage::load_image(const char* file_name)
{
  std::unique_ptr<SRreader> reader = open_usable(file_name);
  if (!reader) return FALSE;

  // the georeference, kept aside until the pixels are in
  const BOOL image_axis_aligned = reader->is_axis_aligned;
  const F64 geo[6] = {reader->llx, reader->lly, reader->urx, reader->ury, reader->stepx, reader->stepy};
  const F64 rotation[2] = {reader->rotation1, reader->rotation2};

  const I32 image_bits = reader->nbits;
  const I32 image_bands = reader->nbands;
  const I32 image_cols = reader->ncols;
  const I32 image_rows = reader->nrows;

  // the sample count in 64 bits: a large orthophoto holds more than 2^31 samples
  const U64 count = (U64)image_rows * (U64)image_cols * (U64)image_bands;
  const U64 bytes = count * (U64)(image_bits / 8);
  if (bytes / (U64)(image_bits / 8) != count || bytes > (U64)SIZE_MAX - 64)
  {
    fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes of image data\n", bytes);
    return FALSE;
  }
  void* buffer = platform::alloc_large((size_t)bytes);
  if (buffer == nullptr)
  {
    fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes of image data\n", bytes);
    return FALSE;
  }
  U8* buffer8 = (image_bits == 8) ? (U8*)buffer : nullptr;
  U16* buffer16 = (image_bits == 16) ? (U16*)buffer : nullptr;

  // row by row: the readers deliver whole rows from their strips, tiles or
  // blocks. The buffer is touched only as its rows are read, so an image
  // whose header claims far more pixels than its file holds fails at its
  // first bad block without first costing the memory of the whole claimed
  // image.
  const size_t row_samples = (size_t)image_cols * (size_t)image_bands;
  for (I32 r = 0; r < image_rows; r++)
  {
    void* row = buffer16 ? (void*)(buffer16 + (size_t)r * row_samples) : (void*)(buffer8 + (size_t)r * row_samples);
    if (!reader->read_row(row, image_bands, image_bands, buffer16 != nullptr))
    {
      fprintf(stderr, "ERROR: reading row %d of %d of image '%s' failed\n", r, image_rows, file_name);
      platform::free_large(buffer, (size_t)bytes);
      return FALSE;
    }
  }
  reader->close();
  reader.reset();

  pixels8 = buffer8;
  pixels16 = buffer16;
  pixel_bytes = (size_t)bytes;
  bits = image_bits;
  nbands = image_bands;
  ncols = image_cols;
  nrows = image_rows;
  axis_aligned = image_axis_aligned;
  ll_x = geo[0];
  ll_y = geo[1];
  ur_x = geo[2];
  ur_y = geo[3];
  if (axis_aligned)
  {
    step_x = geo[4];
    step_y = geo[5];
  }
  else
  {
    a = geo[4];
    b = rotation[0];
    c = rotation[1];
    d = geo[5];
    step_x = sqrt(a * a + b * b);
    step_y = sqrt(d * d + c * c);
  }
  return TRUE;
}

BOOL DrapeImage::rotated_world_to_pixel(F64 x, F64 y, I32* col, I32* row) const
{
  // rotated: invert the world file's affine map x = A col + B row + Ux,
  // y = D col + E row + Uy from the outer upper left corner (E = -step y)
  const F64 A = a, D = b, B = c, E = -d;
  const F64 ux = ll_x - nrows * B;
  const F64 uy = ll_y - nrows * E;
  const F64 det = A * E - B * D;
  if (det == 0.0) return FALSE;
  const F64 dx = x - ux;
  const F64 dy = y - uy;
  const F64 fc = std::floor((E * dx - B * dy) / det);
  const F64 fr = std::floor((A * dy - D * dx) / det);
  if (!(fc >= 0.0 && fc < (F64)ncols && fr >= 0.0 && fr < (F64)nrows)) return FALSE;
  *col = (I32)fc;
  *row = (I32)fr;
  return TRUE;
}

BOOL DrapeImage::lookup_rgb(F64 x, F64 y, U16 rgb[3], BOOL scale_up) const
{
  if (rgb == nullptr)
  {
    fprintf(stderr, "ERROR: rgb pointer is zero\n");
    return FALSE;
  }
  size_t i;
  if (!pixel_index(x, y, &i)) return FALSE;
  rgb[0] = sample(i, scale_up);
  rgb[1] = sample(i + 1, scale_up);
  rgb[2] = sample(i + 2, scale_up);
  return TRUE;
}

BOOL DrapeImage::lookup_gray(F64 x, F64 y, I32 band, U16 rgb[3], BOOL scale_up) const
{
  if (rgb == nullptr)
  {
    fprintf(stderr, "ERROR: rgb pointer is zero\n");
    return FALSE;
  }
  size_t i;
  if (!pixel_index(x, y, &i)) return FALSE;
  rgb[0] = rgb[1] = rgb[2] = sample(i + (size_t)band, scale_up);
  return TRUE;
}

BOOL DrapeImage::lookup_rgbnir(F64 x, F64 y, U16 rgbnir[4], BOOL scale_up) const
{
  if (rgbnir == nullptr)
  {
    fprintf(stderr, "ERROR: rgbnir pointer is zero\n");
    return FALSE;
  }
  size_t i;
  if (!pixel_index(x, y, &i)) return FALSE;
  for (int k = 0; k < 4; k++) rgbnir[k] = sample(i + (size_t)k, scale_up);
  return TRUE;
}

BOOL DrapeImage::lookup_band(F64 x, F64 y, I32 band, U16* value, BOOL scale_up) const
{
  if (value == nullptr)
  {
    fprintf(stderr, "ERROR: value pointer is zero\n");
    return FALSE;
  }
  size_t i;
  if (!pixel_index(x, y, &i)) return FALSE;
  *value = sample(i + (size_t)band, scale_up);
  return TRUE;
}
