/*
 * Reads single-band or RGB ERDAS IMAGINE images through GDAL's HFA driver. open runs four steps in
 * order: open the dataset and take its size, take the unrotated georeference, check each band's
 * pixel type and block size, then allocate one row of blocks per band; if any step fails,
 * everything is released. read_value and read_row then walk the image row by row, loading the next
 * block row of every band into the caches when a row starts one. Both keep block, position,
 * rows_done and r_count in step, so the two calls can be mixed. close releases the dataset and
 * caches, then checks the count.
 */
#include "raster/srreader_img.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <gdal.h>
#include <gdal_version.h>

#define DATASET ((GDALDatasetH)hfa)

SRreader_img::SRreader_img()
{
  nodata = -9999;
}

SRreader_img::~SRreader_img()
{
  release();
}

// Closes any open dataset and frees the block caches. open calls it first, so a reader can be
// reopened; close and the destructor call it as well.
void SRreader_img::release()
{
  if (hfa)
  {
    GDALClose(DATASET);
    hfa = nullptr;
  }
  caches.clear();
  blocks_per_row = 0;
}

// The ERDAS IMAGINE pixel type of a GDAL band: 0, 1 and 2 for bands of 1, 2
// and 4 bits (which GDAL reports as bytes with their width), 3 to 10 for the
// integer and floating point types, 11 and 12 for the complex ones; -1 for a
// type that no such image holds.
static I32 hfa_data_type(GDALRasterBandH band)
{
  const GDALDataType type = GDALGetRasterDataType(band);
  const char* nbits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
  // A byte band whose NBITS is below 8 is one of the packed types. An NBITS of 8, a bad one or
  // none falls through to the plain byte case.
  if (type == GDT_Byte && nbits)
  {
    const int bits = atoi(nbits);
    if (bits == 1) return 0;
    if (bits == 2) return 1;
    if (bits > 0 && bits < 8) return 2;
  }
  switch (type)
  {
  case GDT_Byte:
  {
    const char* pixel = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
    // A byte band counts as signed only when its PIXELTYPE metadata says SIGNEDBYTE.
    return (pixel && strcmp(pixel, "SIGNEDBYTE") == 0) ? 4 : 3;
  }
#if GDAL_VERSION_NUM >= 3070000
  case GDT_Int8: return 4;
#endif
  case GDT_UInt16: return 5;
  case GDT_Int16: return 6;
  case GDT_UInt32: return 7;
  case GDT_Int32: return 8;
  case GDT_Float32: return 9;
  case GDT_Float64: return 10;
  case GDT_CFloat32: return 11;
  case GDT_CFloat64: return 12;
  default: return -1;
  }
}

// Opens the file with the HFA driver and takes its size; FALSE after a
// message.
BOOL SRreader_img::open_dataset(const char* file_name)
{
  static std::once_flag once;
  // call_once registers GDAL's drivers once per process, even when several threads open readers at
  // the same time.
  std::call_once(once, [] { GDALAllRegister(); });
  // Only the HFA driver may open the file, so a file of another format fails here instead of being
  // read by some other driver.
  const char* const drivers[] = {"HFA", nullptr};
  hfa = GDALOpenEx(file_name, GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
  if (hfa == nullptr)
  {
    fprintf(stderr, "ERROR: HFAOpen() failed in SRreader_img::open().\n");
    return FALSE;
  }
  ncols = GDALGetRasterXSize(DATASET);
  nrows = GDALGetRasterYSize(DATASET);
  nbands = GDALGetRasterCount(DATASET);
  if (ncols <= 0)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): ncols is %d in '%s'\n", ncols, file_name);
    return FALSE;
  }
  if (nrows <= 0)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): nrows is %d in '%s'\n", nrows, file_name);
    return FALSE;
  }
  if (nbands != 1 && nbands != 3)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): nbands is %d in '%s'\n", nbands, file_name);
    return FALSE;
  }
  return TRUE;
}

// The map info: an image without one has no georeference. FALSE after a
// message.
BOOL SRreader_img::read_map_info(const char* file_name)
{
  F64 transform[6];
  if (GDALGetGeoTransform(DATASET, transform) != CE_None)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): no map info in '%s'\n", file_name);
    return FALSE;
  }
  // Nonzero rotation terms are rejected, so every opened reader is axis-aligned and the corners
  // follow from steps alone.
  if (transform[2] != 0.0 || transform[4] != 0.0)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): rotated map info not supported in '%s'\n", file_name);
    return FALSE;
  }
  stepx = transform[1];
  // A north-up image has a negative row height in the transform; negating it makes stepy positive,
  // and the check below rejects anything else.
  stepy = -transform[5];
  if (!(stepx > 0.0))
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): stepx is %g in '%s'\n", stepx, file_name);
    return FALSE;
  }
  if (!(stepy > 0.0))
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): stepy is %g in '%s'\n", stepy, file_name);
    return FALSE;
  }
  llx = transform[0];
  ury = transform[3];
  // The other two extents follow from the size: ury 500, nrows 100 and stepy 2 give lly 300.
  lly = ury - nrows * stepy;
  urx = llx + ncols * stepx;
  is_axis_aligned = TRUE;
  return TRUE;
}

// The pixel type and block size of the first band and, for RGB images, the
// same of the other two bands. FALSE after a message.
BOOL SRreader_img::read_pixel_type(const char* file_name)
{
  GDALRasterBandH band1 = GDALGetRasterBand(DATASET, 1);
  data_type = hfa_data_type(band1);
  GDALGetBlockSize(band1, &block_width, &block_height);
  // A single band may be 8-, 16-, 32- or 64-bit. The packed types 0 to 2, the complex types and
  // unknown types are rejected.
  if (nbands == 1)
  {
    switch (data_type)
    {
    case 3: case 4: nbits = 8; break;
    case 5: case 6: nbits = 16; break;
    case 7: case 8: case 9: nbits = 32; break;
    case 10: nbits = 64; break;
    default:
      fprintf(stderr, "ERROR in SRreader_img::open(): unsupported data type %d in '%s'\n", data_type, file_name);
      return FALSE;
    }
    return TRUE;
  }
  // RGB takes only 8- and 16-bit bands. Bands 2 and 3 must match band 1 in type and block size,
  // because both reading paths index every band's cache with the same block and position.
  switch (data_type)
  {
  case 3: case 4: nbits = 8; break;
  case 5: case 6: nbits = 16; break;
  case 7: case 8: case 9:
    fprintf(stderr, "ERROR in SRreader_img::open(): unsupported 32 bit data type for RGB %d in '%s'\n", data_type, file_name);
    return FALSE;
  case 10:
    fprintf(stderr, "ERROR in SRreader_img::open(): unsupported 64 bit data type for RGB %d in '%s'\n", data_type, file_name);
    return FALSE;
  default:
    fprintf(stderr, "ERROR in SRreader_img::open(): unsupported data type %d in '%s'\n", data_type, file_name);
    return FALSE;
  }
  static const char* const names[3] = {"R", "G", "B"};
  for (I32 k = 2; k <= 3; k++)
  {
    GDALRasterBandH band = GDALGetRasterBand(DATASET, k);
    const I32 type = hfa_data_type(band);
    I32 width = 0, height = 0;
    GDALGetBlockSize(band, &width, &height);
    const char* pair = names[k - 1];
    if (type != data_type)
    {
      fprintf(stderr, "ERROR in SRreader_img::open(): R and %s channel have different data type %d and %d in '%s'\n", pair, data_type, type, file_name);
      return FALSE;
    }
    if (width != block_width)
    {
      fprintf(stderr, "ERROR in SRreader_img::open(): R and %s channel have different block x size %d and %d in '%s'\n", pair, block_width, width, file_name);
      return FALSE;
    }
    if (height != block_height)
    {
      fprintf(stderr, "ERROR in SRreader_img::open(): R and %s channel have different block y size %d and %d in '%s'\n", pair, block_height, height, file_name);
      return FALSE;
    }
  }
  return TRUE;
}

// The caches of one row of blocks of every band. FALSE after a message.
BOOL SRreader_img::allocate_caches(const char* file_name)
{
  if (block_width <= 0 || block_height <= 0)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): blocks of %d by %d pixels in '%s'\n", block_width, block_height, file_name);
    return FALSE;
  }
  // Types 4, 6 and 8 are signed integers, and only 9 and 10 are float. sample_bytes comes out as
  // 1, 2, 4 or 8 from nbits.
  is_unsigned = (data_type == 3 || data_type == 5 || data_type == 7);
  is_float = (data_type == 9 || data_type == 10);
  sample_bytes = nbits / 8;
  // Ceiling division: ncols 1000 with block_width 64 gives 16 blocks, the last one only partly
  // used.
  blocks_per_row = (I32)(((I64)ncols + block_width - 1) / block_width);
  const size_t block_bytes = (size_t)block_width * (size_t)block_height * (size_t)sample_bytes;
  try
  {
    caches.resize((size_t)nbands);
    for (std::vector<Block>& band : caches)
    {
      band.reserve((size_t)blocks_per_row);
      for (I32 i = 0; i < blocks_per_row; i++)
      {
        // At least one byte is requested, so a null result means the allocation failed. That
        // bad_alloc, like one thrown by resize, reserve or emplace_back, ends in the catch below.
        band.emplace_back((U8*)calloc(block_bytes ? block_bytes : 1, 1));
        if (!band.back()) throw std::bad_alloc();
      }
    }
  }
  catch (...)
  {
    fprintf(stderr, "ERROR in SRreader_img::open(): failed to alloc %d blocks for '%s'\n", blocks_per_row, file_name);
    return FALSE;
  }
  return TRUE;
}

BOOL SRreader_img::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: zero file name pointer not supported by SRreader_img::open()\n");
    return FALSE;
  }
  release();
  if (!open_dataset(file_name) || !read_map_info(file_name) || !read_pixel_type(file_name) || !allocate_caches(file_name))
  {
    release();
    return FALSE;
  }
  // An r_count of 0 marks the reader open; read_value and read_row return FALSE while it is
  // negative.
  r_count = 0;
  block = 0;
  block_row = 0;
  rows_done = 0;
  position = 0;
  return TRUE;
}

// Reads the next row of blocks of every band into the caches; FALSE when
// GDAL cannot read a block.
BOOL SRreader_img::load_block_row()
{
  // Loads one whole row of blocks across all bands. block_row counts the rows of blocks already
  // loaded, so each call takes the next one.
  for (I32 i = 0; i < blocks_per_row; i++)
  {
    for (I32 k = 0; k < nbands; k++)
    {
      if (GDALReadBlock(GDALGetRasterBand(DATASET, k + 1), i, block_row, caches[(size_t)k][(size_t)i].get()) != CE_None)
      {
        fprintf(stderr, "ERROR: reading block %d of block row %d of band %d failed\n", i, block_row, k + 1);
        return FALSE;
      }
    }
  }
  block_row++;
  return TRUE;
}

I32 SRreader_img::value_at(const U8* data) const
{
  // position counts samples within the current block, row by row at block_width samples per row.
  const U8* p = data + (size_t)position * (size_t)sample_bytes;
  switch (data_type)
  {
  case 3: return p[0];
  case 4: return (I8)p[0];
  case 5: { U16 v; memcpy(&v, p, 2); return v; }
  case 6: { I16 v; memcpy(&v, p, 2); return v; }
  // Unsigned 32-bit and floating values go through checked_cast_from_double because they may not
  // fit in I32.
  case 7: { U32 v; memcpy(&v, p, 4); return checked_cast_from_double<I32>((F64)v); }
  case 8: { I32 v; memcpy(&v, p, 4); return v; }
  case 9: { F32 v; memcpy(&v, p, 4); return checked_cast_from_double<I32>((F64)v); }
  default: { F64 v; memcpy(&v, p, 8); return checked_cast_from_double<I32>(v); }
  }
}

BOOL SRreader_img::read_value()
{
  if (hfa == nullptr || r_count < 0) return FALSE;
  // At each row start, a new block row is loaded when the row index is a multiple of block_height.
  // Otherwise position is set to that row's first sample in block 0: with block_height 64 and
  // block_width 128, row 70 is row 6 of the loaded blocks, so position is 768.
  if (r_count % ncols == 0)
  {
    if (rows_done == nrows) return FALSE;
    const I64 r = r_count / ncols;
    if (r % block_height == 0)
    {
      if (!load_block_row()) return FALSE;
      position = 0;
    }
    else
    {
      position = (r % block_height) * block_width;
    }
    block = 0;
    rows_done++;
  }
  else if ((r_count % ncols) % block_width == 0)
  {
    block++;
    position -= block_width;
  }
  // Every band is read at the same block and position, which is why open requires matching block
  // sizes.
  for (I32 k = 0; k < nbands; k++) value[k] = value_at(caches[(size_t)k][(size_t)block].get());
  position++;
  r_count++;
  return TRUE;
}

BOOL SRreader_img::read_row(void* out, I32 bands, I32 cell_samples, BOOL wide)
{
  if (hfa == nullptr || r_count < 0) return FALSE;
  // whole rows of 8- or 16-bit samples straight from the cached blocks; the
  // cell-by-cell path for everything else
  if (r_count % ncols != 0 || sample_bytes != (wide ? 2 : 1) || bands > nbands) return SRreader::read_row(out, bands, cell_samples, wide);
  if (rows_done == nrows) return FALSE;
  // in_block is the row's index within the current block row. When it is 0, this row starts a new
  // block row, which must be loaded first.
  const I32 in_block = (I32)((r_count / ncols) % block_height);
  if (in_block == 0 && !load_block_row()) return FALSE;
  const size_t offset = (size_t)in_block * (size_t)block_width;
  for (I32 i = 0; i < blocks_per_row; i++)
  {
    const I64 x = (I64)i * block_width;
    // The last block can extend past ncols: with ncols 1000 and block_width 64, block 15 starts at
    // x 960 and supplies only m = 40 cells.
    const I32 m = (x + block_width > ncols) ? (I32)(ncols - x) : block_width;
    for (I32 k = 0; k < bands; k++)
    {
      const U8* src = caches[(size_t)k][(size_t)i].get();
      // This copies one band at a time: the source samples are contiguous (step 1), and the
      // destination cells are cell_samples apart, starting at sample k.
      if (wide) copy_cells((U16*)out + (size_t)x * (size_t)cell_samples + (size_t)k, cell_samples, (const U16*)(const void*)src + offset, 1, m, 1);
      else copy_cells((U8*)out + (size_t)x * (size_t)cell_samples + (size_t)k, cell_samples, src + offset, 1, m, 1);
    }
  }
  // where the cell-by-cell path stands after the last cell of the row
  block = blocks_per_row - 1;
  // With ncols 1000 and block_width 64, this gives block 15 and position offset + 40, exactly
  // where read_value stands after cell 999.
  position = (I64)offset + (ncols - (I64)block * block_width);
  rows_done++;
  r_count += ncols;
  return TRUE;
}

void SRreader_img::close(BOOL close_file)
{
  (void)close_file;
  release();
  // release leaves r_count untouched, so end_count still sees the cells delivered and warns when
  // they differ from nrows × ncols.
  end_count("SRreader_img");
}
