#include "raster/srreader_tif.hpp"
#include "raster/tiffmessages.hpp"
#include "raster/worldfile.hpp"
#include "raster/tifftags.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>
#include <xtiffio.h>
#include <geotiffio.h>
#include <geovalues.h>

#define TIFF_HANDLE ((TIFF*)tiff)

// a * b (* c) in size_t; FALSE when the product does not fit
static BOOL size_product(size_t a, size_t b, size_t* result)
{
  if (a != 0 && b > SIZE_MAX / a) return FALSE;
  *result = a * b;
  return TRUE;
}

template <size_t WIDTH>
static void scatter_fixed(U8* dst, size_t dst_step, const U8* src, size_t src_step, size_t count)
{
  for (size_t i = 0; i < count; i++) memcpy(dst + i * dst_step, src + i * src_step, WIDTH);
}

// Copies `count` samples of `width` bytes from src, src_step bytes apart, to
// dst, dst_step bytes apart: the samples of one plane into their place among
// the samples of each pixel.
static void scatter_samples(U8* dst, size_t dst_step, const U8* src, size_t src_step, size_t count, size_t width)
{
  switch (width)
  {
  case 1: scatter_fixed<1>(dst, dst_step, src, src_step, count); break;
  case 2: scatter_fixed<2>(dst, dst_step, src, src_step, count); break;
  case 4: scatter_fixed<4>(dst, dst_step, src, src_step, count); break;
  case 8: scatter_fixed<8>(dst, dst_step, src, src_step, count); break;
  default:
    for (size_t i = 0; i < count; i++) memcpy(dst + i * dst_step, src + i * src_step, width);
    break;
  }
}

// What the file itself holds in one entry of the current directory: the
// count of values and, for a single SHORT, LONG or LONG8, its value.
struct FileEntry
{
  BOOL present = FALSE;
  U64 count = 0;
  U64 value = 0;
  BOOL has_value = FALSE;
};

// An unsigned integer of `bytes` bytes in the file's byte order.
static U64 file_uint(const U8* p, int bytes, BOOL big_endian)
{
  U64 v = 0;
  if (big_endian)
    for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
  else
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// Reads the entries of the tags tags[0 .. n - 1] of the current directory
// straight from the file, through libtiff's own input functions (libtiff
// reads every block at its offset, so moving the file position is harmless).
// libtiff repairs what it reads: it pads a short strip or tile table with
// zeros and cuts a long one, and cuts one large uncompressed strip into
// strips of its own. FALSE when the directory cannot be read.
static BOOL read_file_entries(TIFF* tif, const U16* tags, FileEntry* entries, int n)
{
  thandle_t handle = TIFFClientdata(tif);
  TIFFReadWriteProc read_proc = TIFFGetReadProc(tif);
  TIFFSeekProc seek_proc = TIFFGetSeekProc(tif);
  auto read_at = [&](U64 at, void* buffer, size_t size) {
    return seek_proc(handle, (toff_t)at, SEEK_SET) == (toff_t)at && read_proc(handle, buffer, (tmsize_t)size) == (tmsize_t)size;
  };
  const BOOL big_endian = TIFFIsBigEndian(tif) ? TRUE : FALSE;
  const BOOL big_tiff = TIFFIsBigTIFF(tif) ? TRUE : FALSE;
  const U64 directory = TIFFCurrentDirOffset(tif);
  const int count_bytes = big_tiff ? 8 : 2;
  const size_t entry_bytes = big_tiff ? 20 : 12;
  const int field_bytes = big_tiff ? 8 : 4;
  U8 head[8];
  if (!read_at(directory, head, (size_t)count_bytes)) return FALSE;
  const U64 number = file_uint(head, count_bytes, big_endian);
  if (number > 65535) return FALSE;
  std::vector<U8> table((size_t)number * entry_bytes);
  if (number > 0 && !read_at(directory + (U64)count_bytes, table.data(), table.size())) return FALSE;
  for (int k = 0; k < n; k++) entries[k] = FileEntry();
  for (size_t i = 0; i < (size_t)number; i++)
  {
    const U8* e = table.data() + i * entry_bytes;
    const U16 tag = (U16)file_uint(e, 2, big_endian);
    for (int k = 0; k < n; k++)
    {
      if (tags[k] != tag) continue;
      FileEntry& entry = entries[k];
      entry.present = TRUE;
      const U16 type = (U16)file_uint(e + 2, 2, big_endian);
      entry.count = file_uint(e + 4, field_bytes, big_endian);
      const U8* field = e + 4 + field_bytes;
      const int width = (type == TIFF_SHORT) ? 2 : (type == TIFF_LONG) ? 4 : (type == TIFF_LONG8 && big_tiff) ? 8 : 0;
      if (entry.count == 1 && width > 0)
      {
        entry.value = file_uint(field, width, big_endian);
        entry.has_value = TRUE;
      }
    }
  }
  return TRUE;
}

SRreader_tif::SRreader_tif()
{
  nodata = -32767;
  tiff_register_tag_extender();
}

SRreader_tif::~SRreader_tif()
{
  release();
}

void SRreader_tif::release()
{
  if (gtif)
  {
    GTIFFree((GTIF*)gtif);
    gtif = nullptr;
  }
  if (tiff)
  {
    XTIFFClose(TIFF_HANDLE);
    tiff = nullptr;
  }
  free(row_buffer);
  row_buffer = nullptr;
  row_buffer_size = 0;
}

// The tie point and pixel scale tags. The tie point (I, J, 0, X, Y, Z) ties
// raster position (I, J) to the world position (X, Y); for an image whose
// raster type is PixelIsPoint that raster position is a pixel centre, so the
// outer corner lies half a pixel further out. FALSE when the tags are absent,
// and FALSE with *corrupt set (after a warning) when a value they give is
// not a finite number: such tags place no pixel anywhere.
BOOL SRreader_tif::georeference_from_tags(BOOL* corrupt)
{
  *corrupt = FALSE;
  U16 count_tiepoint = 0;
  F64* tiepoint = nullptr;
  U16 count_scale = 0;
  F64* scale = nullptr;
  if (!TIFFGetField(TIFF_HANDLE, 33922, &count_tiepoint, &tiepoint)) return FALSE;
  if (!TIFFGetField(TIFF_HANDLE, 33550, &count_scale, &scale)) return FALSE;
  if (tiepoint == nullptr || scale == nullptr || count_tiepoint < 6 || count_scale < 2)
  {
    fprintf(stderr, "WARNING: tiepoint tag has %d and pixscale tag %d values\n", (I32)count_tiepoint, (I32)count_scale);
    return FALSE;
  }
  F64 I = tiepoint[0];
  F64 J = tiepoint[1];
  const F64 Sx = scale[0];
  const F64 Sy = scale[1];
  unsigned short raster_type = RasterPixelIsArea;
  if (gtif && GTIFKeyGet((GTIF*)gtif, GTRasterTypeGeoKey, &raster_type, 0, 1) == 1 && raster_type == RasterPixelIsPoint)
  {
    I += 0.5;
    J += 0.5;
  }
  if (!std::isfinite(I) || !std::isfinite(J) || !std::isfinite(tiepoint[3]) || !std::isfinite(tiepoint[4]) || !std::isfinite(Sx) || !std::isfinite(Sy))
  {
    fprintf(stderr, "WARNING: corrupt tiepoint or pixscale tag\n");
    *corrupt = TRUE;
    return FALSE;
  }
  llx = tiepoint[3] - I * Sx;
  ury = tiepoint[4] + J * Sy;
  lly = ury - nrows * Sy;
  urx = llx + ncols * Sx;
  stepx = Sx;
  stepy = Sy;
  is_axis_aligned = TRUE;
  rotation1 = 0.0;
  rotation2 = 0.0;
  return TRUE;
}

BOOL SRreader_tif::georeference_from_world_file(const char* file_name)
{
  WorldFile world;
  if (!world.read(file_name, TIF_WORLD_FILE)) return FALSE;
  world.georeference(*this);
  return TRUE;
}

// XTIFFOpen and GTIFNew; FALSE after a message.
BOOL SRreader_tif::open_file(const char* file_name)
{
  tiff_messages_in_whole_lines();
  tiff = XTIFFOpen(file_name, "r");
  if (tiff == nullptr)
  {
    fprintf(stderr, "ERROR: failed in XTIFFOpen\n");
    return FALSE;
  }
  gtif = GTIFNew(TIFF_HANDLE);
  if (gtif == nullptr)
  {
    fprintf(stderr, "ERROR: failed in GTIFNew\n");
    return FALSE;
  }
  return TRUE;
}

// The size of the image and the kind of its samples: width, length, samples
// per pixel, bits per sample and sample format. FALSE after a message.
BOOL SRreader_tif::read_size_tags()
{
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_IMAGEWIDTH, &u32))
  {
    fprintf(stderr, "ERROR: failed to get TIFFTAG_IMAGEWIDTH\n");
    return FALSE;
  }
  ncols = (u32 > (uint32_t)I32_MAX) ? I32_MAX : (I32)u32;
  if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_IMAGELENGTH, &u32))
  {
    fprintf(stderr, "ERROR: failed to get TIFFTAG_IMAGELENGTH\n");
    return FALSE;
  }
  nrows = (u32 > (uint32_t)I32_MAX) ? I32_MAX : (I32)u32;
  if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_SAMPLESPERPIXEL, &u16))
  {
    fprintf(stderr, "ERROR: failed to get TIFFTAG_SAMPLESPERPIXEL\n");
    return FALSE;
  }
  nbands = u16;
  if (nbands >= 11)
  {
    fprintf(stderr, "ERROR: images with %d bands not supported\n", nbands);
    return FALSE;
  }
  if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_BITSPERSAMPLE, &u16))
  {
    fprintf(stderr, "ERROR: failed to get TIFFTAG_BITSPERSAMPLE\n");
    return FALSE;
  }
  nbits = u16;

  if (TIFFGetField(TIFF_HANDLE, TIFFTAG_SAMPLEFORMAT, &u16))
  {
    sample_format = (u16 == 1 || u16 == 3) ? u16 : 2;
  }
  else
  {
    fprintf(stderr, "WARNING: failed to get TIFFTAG_SAMPLEFORMAT, assuming SAMPLEFORMAT_UINT.\n");
    sample_format = 1;
  }
  is_unsigned = (sample_format == 1);
  is_float = (sample_format == 3);
  return TRUE;
}

// The nodata value of the GDAL nodata tag, for every image but 8-bit RGB.
void SRreader_tif::read_nodata_tag()
{
  if (nbits == 8 && nbands == 3) return;
  char* text = nullptr;
  if (TIFFGetField(TIFF_HANDLE, 42113, &text) && text)
  {
    if (is_float)
    {
      if (sscanf(text, "%g", &nodata_float) != 1)
      {
        nodata_float = -32767.0f;
        fprintf(stderr, "WARNING: failed to parse TIFFTAG_GDAL_NODATA of '%s'. assuming nodata is %g\n", text, -32767.0);
      }
    }
    else if (sscanf(text, "%d", &nodata) != 1)
    {
      nodata = -32767;
      fprintf(stderr, "WARNING: failed to parse TIFFTAG_GDAL_NODATA of '%s'. assuming nodata is %d\n", text, -32767);
    }
  }
  else
  {
    nodata = -32767;
    fprintf(stderr, "WARNING: failed to get TIFFTAG_GDAL_NODATA. assuming nodata is %d\n", -32767);
  }
}

// How the pixels are stored: YCbCr or not, one plane or separate planes,
// strips or tiles and their sizes. FALSE after a message.
BOOL SRreader_tif::read_layout_tags()
{
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  ycbcr = FALSE;
  if (TIFFGetField(TIFF_HANDLE, TIFFTAG_PHOTOMETRIC, &u16) && u16 == PHOTOMETRIC_YCBCR)
  {
    ycbcr = TRUE;
    if (nbands != 3) fprintf(stderr, "WARNING: PHOTOMETRIC_YCBCR and nbands is %d\n", nbands);
  }

  if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_PLANARCONFIG, &u16))
  {
    fprintf(stderr, "ERROR: failed to get TIFFTAG_PLANARCONFIG\n");
    return FALSE;
  }
  separate_planes = (u16 == PLANARCONFIG_SEPARATE);

  tiled = TIFFIsTiled(TIFF_HANDLE) ? TRUE : FALSE;
  if (tiled)
  {
    rows_per_strip = -1;
    if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_TILEWIDTH, &u32))
    {
      fprintf(stderr, "ERROR: failed to get TIFFTAG_TILEWIDTH\n");
      return FALSE;
    }
    tile_width = (u32 > (uint32_t)I32_MAX) ? I32_MAX : (I32)u32;
    if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_TILELENGTH, &u32))
    {
      fprintf(stderr, "ERROR: failed to get TIFFTAG_TILELENGTH\n");
      return FALSE;
    }
    tile_length = (u32 > (uint32_t)I32_MAX) ? I32_MAX : (I32)u32;
  }
  else
  {
    tile_width = -1;
    tile_length = -1;
    // without the tag the TIFF default 2^32 - 1 holds: one strip (per plane)
    // holds all rows, as libtiff reads it; it reports the tag only where it
    // cut such a strip into strips of its own
    if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_ROWSPERSTRIP, &u32)) u32 = 0xFFFFFFFFu;
    // the default (and any value beyond the image) means one strip
    rows_per_strip = (u32 > (uint32_t)I32_MAX) ? I32_MAX : (I32)u32;
  }
  return TRUE;
}

// FALSE after a message for sample widths that cannot be delivered.
BOOL SRreader_tif::supported_bits() const
{
  if (nbits == 64)
  {
    if (!is_float)
    {
      fprintf(stderr, "ERROR: nbits %d only supported for floating point values by SRreader_tif\n", nbits);
      return FALSE;
    }
  }
  else if (nbits != 8 && nbits != 16 && nbits != 32)
  {
    fprintf(stderr, "ERROR: nbits %d not supported by SRreader_tif\n", nbits);
    return FALSE;
  }
  return TRUE;
}

// Checks the layout of a non-empty image and its block tables, and
// allocates the row buffer for the rows of one strip or tile row. FALSE
// after a message.
BOOL SRreader_tif::prepare_rows(const char* file_name)
{
  if (ycbcr && (nbits != 8 || separate_planes))
  {
    fprintf(stderr, "ERROR: YCbCr images with %d bits and planar configuration %d not supported by SRreader_tif\n", nbits,
            separate_planes ? 2 : 1);
    return FALSE;
  }
  if (tiled && (tile_width <= 0 || tile_length <= 0))
  {
    fprintf(stderr, "ERROR: tiles of %d by %d pixels not supported by SRreader_tif\n", tile_width, tile_length);
    return FALSE;
  }
  if (!block_tables_complete(file_name)) return FALSE;

  // the rows of one block, clamped into [1, nrows]
  I32 rows = tiled ? tile_length : rows_per_strip;
  if (rows < 1) rows = 1;
  if (rows > nrows) rows = nrows;
  block_rows = rows;

  sample_bytes = nbits / 8;
  samples = ycbcr ? 4 : nbands;
  size_t pixel_bytes = (size_t)samples * (size_t)sample_bytes;
  size_t bytes = 0;
  if (!size_product((size_t)ncols, pixel_bytes, &row_pixels_bytes) || !size_product(row_pixels_bytes, (size_t)block_rows, &bytes))
  {
    fprintf(stderr, "ERROR: image of %d columns and %d rows too large for SRreader_tif\n", ncols, nrows);
    return FALSE;
  }
  if (!tiled && !separate_planes && !ycbcr && (U64)TIFFScanlineSize64(TIFF_HANDLE) != (U64)row_pixels_bytes)
  {
    fprintf(stderr, "ERROR: rows of %" PRIu64 " bytes not supported by SRreader_tif\n", (U64)TIFFScanlineSize64(TIFF_HANDLE));
    return FALSE;
  }
  row_buffer = (U8*)calloc(bytes ? bytes : 1, 1);
  if (row_buffer == nullptr)
  {
    fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes for the rows of the image\n", (U64)bytes);
    return FALSE;
  }
  row_buffer_size = bytes;
  return TRUE;
}

// The offset and byte count tables as the file holds them must have one
// value for every strip or tile of the layout. A block whose byte count is 0
// reads as absent (zeros), which holds only for a table of the file's own:
// a table that is missing or of another length (libtiff drops it and fills
// in zeros) is refused here, before anything of the image's size is
// allocated. Only the byte counts of an uncompressed image may be missing:
// they follow from the layout, and every block must then lie inside the
// file. FALSE after a message naming the image.
BOOL SRreader_tif::block_tables_complete(const char* file_name) const
{
  enum { STRIP_OFFSETS, STRIP_BYTE_COUNTS, TILE_OFFSETS, TILE_BYTE_COUNTS, ROWS_PER_STRIP, TAGS };
  const U16 tags[TAGS] = {TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS, TIFFTAG_ROWSPERSTRIP};
  FileEntry entries[TAGS];
  if (!read_file_entries(TIFF_HANDLE, tags, entries, TAGS))
  {
    fprintf(stderr, "ERROR: cannot read the TIFF directory of image '%s'\n", file_name);
    return FALSE;
  }
  U64 blocks = 0;
  if (tiled)
  {
    blocks = TIFFNumberOfTiles(TIFF_HANDLE);
  }
  else
  {
    // the file's rows per strip, not the strips libtiff may have cut one
    // uncompressed strip into; without the tag (or with 0, which libtiff
    // ignores) all rows are one strip
    const FileEntry& rps = entries[ROWS_PER_STRIP];
    const U64 rows = (rps.present && rps.has_value && rps.value != 0) ? rps.value : 0xFFFFFFFFu;
    uint32_t length = 0;
    TIFFGetField(TIFF_HANDLE, TIFFTAG_IMAGELENGTH, &length);
    blocks = (rows >= length) ? 1 : ((U64)length + rows - 1) / rows;
    if (separate_planes) blocks *= (U64)nbands;
  }
  // the tables of the layout; a file may name them by the tags of the other layout
  const int first = tiled ? TILE_OFFSETS : STRIP_OFFSETS;
  const int other = tiled ? STRIP_OFFSETS : TILE_OFFSETS;
  const char* const names[2][2] = {{"TIFFTAG_STRIPOFFSETS", "TIFFTAG_STRIPBYTECOUNTS"}, {"TIFFTAG_TILEOFFSETS", "TIFFTAG_TILEBYTECOUNTS"}};
  for (int t = 0; t < 2; t++)
  {
    const FileEntry& table = entries[first + t].present ? entries[first + t] : entries[other + t];
    const char* name = names[tiled ? 1 : 0][t];
    if (!table.present && t == 1 && counts_follow_from_layout(blocks))
    {
      // an uncompressed image without byte counts, as older writers store
      // one strip: libtiff computed the counts from the layout
      return computed_blocks_inside_file(file_name);
    }
    if (!table.present)
    {
      fprintf(stderr, "ERROR: failed to get %s of image '%s'\n", name, file_name);
      return FALSE;
    }
    if (table.count != blocks)
    {
      fprintf(stderr, "ERROR: %s of image '%s' has a count of %" PRIu64 " but the image has %" PRIu64 " %s\n", name, file_name,
              table.count, blocks, tiled ? "tiles" : "strips");
      return FALSE;
    }
  }
  return tiled || uncompressed_strips_inside_file(blocks, file_name);
}

// An uncompressed strip holds its rows as they are, from its offset on, so
// a strip whose rows would run past the end of the file cannot be read
// (libtiff reads them in full, or its byte count falls short): such an image,
// whose header claims more rows than the file holds, is refused here, before
// a buffer of the claimed size is allocated. A byte count of 0 marks an
// absent strip (zeros), which is not read. Only the file's own strips are
// checked: where libtiff cut one strip into strips of its own, their number
// differs from `blocks`. FALSE after a message naming the image and the strip.
BOOL SRreader_tif::uncompressed_strips_inside_file(U64 blocks, const char* file_name) const
{
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(TIFF_HANDLE, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE || (U64)TIFFNumberOfStrips(TIFF_HANDLE) != blocks) return TRUE;
  uint32_t length = 0;
  uint32_t rows = 0;
  TIFFGetField(TIFF_HANDLE, TIFFTAG_IMAGELENGTH, &length);
  if (!TIFFGetField(TIFF_HANDLE, TIFFTAG_ROWSPERSTRIP, &rows) || rows == 0 || rows > length) rows = length;
  if (rows == 0) return TRUE;
  const U64 strips_per_plane = ((U64)length + rows - 1) / rows;
  const U64 file_size = (U64)TIFFGetSizeProc(TIFF_HANDLE)(TIFFClientdata(TIFF_HANDLE));
  for (U64 strip = 0; strip < blocks; strip++)
  {
    if (block_absent((U32)strip)) continue;
    const U64 first_row = (strip % strips_per_plane) * (U64)rows;
    const uint32_t strip_rows = (uint32_t)std::min<U64>((U64)rows, (U64)length - first_row);
    const U64 bytes = (U64)TIFFVStripSize64(TIFF_HANDLE, strip_rows);
    const U64 offset = (U64)TIFFGetStrileOffset(TIFF_HANDLE, (uint32_t)strip);
    if (offset > file_size || bytes > file_size - offset)
    {
      fprintf(stderr,
              "ERROR: strip %" PRIu64 " of image '%s' needs %" PRIu64 " bytes for its %u rows at offset %" PRIu64
              ", past the end of the file of %" PRIu64 " bytes\n",
              strip, file_name, bytes, strip_rows, offset, file_size);
      return FALSE;
    }
  }
  return TRUE;
}

// For an uncompressed image whose byte count table is missing, the byte
// counts follow from the layout; libtiff opens such an image only with one
// strip or tile per plane, so each block holds all rows of its plane. TRUE
// for such an image of `blocks` blocks; a compressed image's counts cannot
// be computed.
BOOL SRreader_tif::counts_follow_from_layout(U64 blocks) const
{
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(TIFF_HANDLE, TIFFTAG_COMPRESSION, &compression);
  const U64 planes = separate_planes ? (U64)nbands : 1;
  return (compression == COMPRESSION_NONE && blocks == planes) ? TRUE : FALSE;
}

// TRUE when every block whose byte count follows from the layout lies
// inside the file; FALSE after a message naming the image for a block that
// runs past the end of the file (its header claims more than the file holds).
BOOL SRreader_tif::computed_blocks_inside_file(const char* file_name) const
{
  const U64 planes = separate_planes ? (U64)nbands : 1;
  U64 bytes = 0;
  if (tiled)
  {
    bytes = (U64)TIFFTileSize64(TIFF_HANDLE);
  }
  else
  {
    uint32_t length = 0;
    TIFFGetField(TIFF_HANDLE, TIFFTAG_IMAGELENGTH, &length);
    const U64 row_bytes = (U64)TIFFScanlineSize64(TIFF_HANDLE);
    bytes = (row_bytes != 0 && (U64)length > U64_MAX / row_bytes) ? U64_MAX : row_bytes * (U64)length;
  }
  const U64 file_size = (U64)TIFFGetSizeProc(TIFF_HANDLE)(TIFFClientdata(TIFF_HANDLE));
  // libtiff may have cut one strip into strips of its own: the block of
  // plane k begins where libtiff's first block of that plane begins
  const U64 blocks_per_plane = (U64)(tiled ? TIFFNumberOfTiles(TIFF_HANDLE) : TIFFNumberOfStrips(TIFF_HANDLE)) / planes;
  for (U64 k = 0; k < planes; k++)
  {
    const U64 offset = (U64)TIFFGetStrileOffset(TIFF_HANDLE, (uint32_t)(k * blocks_per_plane));
    if (offset > file_size || bytes > file_size - offset)
    {
      fprintf(stderr,
              "ERROR: %s of image '%s' is missing and %s %" PRIu64 " of %" PRIu64 " bytes computed from the layout at offset %" PRIu64
              " runs past the end of the file of %" PRIu64 " bytes\n",
              tiled ? "TIFFTAG_TILEBYTECOUNTS" : "TIFFTAG_STRIPBYTECOUNTS", file_name, tiled ? "tile" : "strip", k, bytes, offset,
              file_size);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL SRreader_tif::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: zero file name pointer not supported by SRreader_tif::open()\n");
    return FALSE;
  }
  release();
  failed = FALSE;
  if (!open_file(file_name) || !read_size_tags())
  {
    release();
    return FALSE;
  }
  read_nodata_tag();
  if (!read_layout_tags())
  {
    release();
    return FALSE;
  }
  BOOL corrupt_tags = FALSE;
  if (!georeference_from_tags(&corrupt_tags))
  {
    if (corrupt_tags)
    {
      release();
      return FALSE;
    }
    fprintf(stderr, "WARNING: no tags describing tiepoints and pixscale. trying world file ...\n");
    if (!georeference_from_world_file(file_name))
    {
      release();
      return FALSE;
    }
  }
  if (!supported_bits())
  {
    release();
    return FALSE;
  }
  if (ncols <= 0 || nrows <= 0 || nbands <= 0)
  {
    // load_image reports the empty size; nothing to read
    r_count = 0;
    row = 0;
    position = 0;
    return TRUE;
  }
  if (!prepare_rows(file_name))
  {
    release();
    return FALSE;
  }
  r_count = 0;
  row = 0;
  position = (I64)ncols - 1;
  return TRUE;
}

// TRUE when strip or tile `block` is absent from the file: its byte count
// is 0, as writers store blocks that hold nothing in sparse images. Such a
// block reads as zeros; a block whose count cannot be had is not absent (its
// read then fails).
BOOL SRreader_tif::block_absent(U32 block) const
{
  int error = 0;
  const uint64_t bytes = TIFFGetStrileByteCountWithErr(TIFF_HANDLE, block, &error);
  return (error == 0 && bytes == 0) ? TRUE : FALSE;
}

// Reads the strips of n rows that begin at image row `row` into the row buffer.
BOOL SRreader_tif::read_strip_rows(I32 n)
{
  const size_t block_bytes = row_pixels_bytes * (size_t)n;
  const U32 strip = (U32)(row / block_rows);
  if (!separate_planes && block_absent(strip))
  {
    memset(row_buffer, 0, block_bytes);
    return TRUE;
  }
  if (ycbcr)
  {
    // calloc: a large block is zero without touching its pages, so the
    // memory is only touched as far as the strip decodes
    const size_t pixels = (size_t)n * (size_t)ncols;
    uint32_t* block = (pixels <= SIZE_MAX / 4) ? (uint32_t*)calloc(pixels ? pixels : 1, 4) : nullptr;
    if (block == nullptr)
    {
      fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes for strip\n", (U64)n * (U64)ncols * 4);
      return FALSE;
    }
    // stop at the first error: without that libtiff reports a strip it
    // cannot decode and still returns 1, with the block left as it was
    if (TIFFReadRGBAStripExt(TIFF_HANDLE, (uint32_t)row, block, 1) != 1)
    {
      TIFFError("ReadImage", "failure in TIFFReadRGBAStrip for row %d\n", row);
      free(block);
      return FALSE;
    }
    // the RGBA interface delivers the strip bottom-up
    for (I32 i = 0; i < n; i++)
    {
      const uint32_t* src = block + (size_t)(n - 1 - i) * (size_t)ncols;
      U8* dst = row_buffer + (size_t)i * row_pixels_bytes;
      for (I32 c = 0; c < ncols; c++)
      {
        dst[4 * (size_t)c + 0] = (U8)TIFFGetR(src[c]);
        dst[4 * (size_t)c + 1] = (U8)TIFFGetG(src[c]);
        dst[4 * (size_t)c + 2] = (U8)TIFFGetB(src[c]);
        dst[4 * (size_t)c + 3] = (U8)TIFFGetA(src[c]);
      }
    }
    free(block);
    return TRUE;
  }
  if (!separate_planes)
  {
    if (block_rows == 1)
    {
      if (TIFFReadScanline(TIFF_HANDLE, row_buffer, (uint32_t)row, 0) != 1)
      {
        TIFFError("ReadImage", "failure in ReadScanline\n");
        return FALSE;
      }
      return TRUE;
    }
    if (TIFFReadEncodedStrip(TIFF_HANDLE, strip, row_buffer, (tmsize_t)block_bytes) != (tmsize_t)block_bytes)
    {
      if (nbands == 1) TIFFError("ReadImage", "failure in TIFFReadEncodedStrip (nbands == 1)\n");
      else TIFFError("ReadImage", "failure in TIFFReadEncodedStrip (nbands == %d) for row %d\n", nbands, row);
      return FALSE;
    }
    return TRUE;
  }
  // separate planes: the strip of plane k that holds the row, scattered into sample k
  const size_t plane_bytes = (size_t)ncols * (size_t)sample_bytes * (size_t)n;
  U8* block = (U8*)malloc(plane_bytes);
  if (block == nullptr)
  {
    fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes for strip\n", (U64)plane_bytes);
    return FALSE;
  }
  const U32 strips_per_plane = (U32)(((I64)nrows + block_rows - 1) / block_rows);
  for (I32 k = 0; k < nbands; k++)
  {
    const U32 plane_strip = (U32)k * strips_per_plane + strip;
    if (block_absent(plane_strip))
    {
      memset(block, 0, plane_bytes);
    }
    else if (TIFFReadEncodedStrip(TIFF_HANDLE, plane_strip, block, (tmsize_t)plane_bytes) != (tmsize_t)plane_bytes)
    {
      TIFFError("ReadImage", "failure in TIFFReadEncodedStrip (band %d of %d)\n", k, nbands);
      free(block);
      return FALSE;
    }
    const size_t count = (size_t)ncols * (size_t)n;
    const size_t width = (size_t)sample_bytes;
    scatter_samples(row_buffer + (size_t)k * width, (size_t)samples * width, block, width, count, width);
  }
  free(block);
  return TRUE;
}

// Reads the tile row that begins at image row `row` (n rows of it lie on the
// image) into the row buffer, tile column by tile column.
BOOL SRreader_tif::read_tile_row(I32 n)
{
  const size_t tile_pixels = (size_t)tile_width * (size_t)tile_length;
  size_t tile_bytes = 0;
  const size_t tile_samples = ycbcr ? 1 : (separate_planes ? 1 : (size_t)nbands);
  const size_t tile_sample_bytes = ycbcr ? 4 : (size_t)sample_bytes;
  if (!size_product(tile_pixels, tile_samples * tile_sample_bytes, &tile_bytes))
  {
    fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes for tile\n", (U64)U64_MAX);
    return FALSE;
  }
  if (!ycbcr && (U64)TIFFTileSize64(TIFF_HANDLE) > (U64)tile_bytes) tile_bytes = (size_t)TIFFTileSize64(TIFF_HANDLE);
  U8* tile = (U8*)malloc(tile_bytes ? tile_bytes : 1);
  if (tile == nullptr)
  {
    fprintf(stderr, "ERROR: allocating %" PRIu64 " bytes for tile\n", (U64)tile_bytes);
    return FALSE;
  }
  BOOL ok = TRUE;
  for (I64 x = 0; ok && x < ncols; x += tile_width)
  {
    const I32 m = (x + tile_width > ncols) ? (I32)(ncols - x) : tile_width;
    if (ycbcr)
    {
      if (block_absent(TIFFComputeTile(TIFF_HANDLE, (uint32_t)x, (uint32_t)row, 0, 0)))
      {
        memset(tile, 0, tile_bytes);
      }
      else if (TIFFReadRGBATileExt(TIFF_HANDLE, (uint32_t)x, (uint32_t)row, (uint32_t*)tile, 1) != 1)
      {
        TIFFError("ReadImage", "failure in TIFFReadRGBATile for the tile at column %d, row %d\n", (I32)x, row);
        ok = FALSE;
        break;
      }
      // bottom-up, as if the tile were complete: image row i of the tile is tile row tile_length - 1 - i
      const uint32_t* pixels = (const uint32_t*)tile;
      for (I32 i = 0; i < n; i++)
      {
        const uint32_t* src = pixels + (size_t)(tile_length - 1 - i) * (size_t)tile_width;
        U8* dst = row_buffer + (size_t)i * row_pixels_bytes + (size_t)x * 4;
        for (I32 c = 0; c < m; c++)
        {
          dst[4 * (size_t)c + 0] = (U8)TIFFGetR(src[c]);
          dst[4 * (size_t)c + 1] = (U8)TIFFGetG(src[c]);
          dst[4 * (size_t)c + 2] = (U8)TIFFGetB(src[c]);
          dst[4 * (size_t)c + 3] = (U8)TIFFGetA(src[c]);
        }
      }
      continue;
    }
    const I32 planes = separate_planes ? nbands : 1;
    for (I32 k = 0; k < planes; k++)
    {
      if (block_absent(TIFFComputeTile(TIFF_HANDLE, (uint32_t)x, (uint32_t)row, 0, (uint16_t)k)))
      {
        memset(tile, 0, tile_bytes);
      }
      else if (TIFFReadTile(TIFF_HANDLE, tile, (uint32_t)x, (uint32_t)row, 0, (uint16_t)k) < 0)
      {
        if (k == 0) TIFFError("ReadImage", "failure in TIFFReadTile for the tile at column %d, row %d\n", (I32)x, row);
        else TIFFError("ReadImage", "failure in TIFFReadTile (band %d) for the tile at column %d, row %d\n", k, (I32)x, row);
        ok = FALSE;
        break;
      }
      const size_t width = (size_t)sample_bytes;
      const size_t pixel_bytes = (size_t)samples * width;
      for (I32 i = 0; i < n; i++)
      {
        const size_t src_pixel = (size_t)i * (size_t)tile_width;
        const size_t dst_pixel = (size_t)i * (size_t)ncols + (size_t)x;
        if (separate_planes)
        {
          scatter_samples(row_buffer + dst_pixel * pixel_bytes + (size_t)k * width, pixel_bytes, tile + src_pixel * width, width, (size_t)m, width);
        }
        else
        {
          memcpy(row_buffer + dst_pixel * pixel_bytes, tile + src_pixel * pixel_bytes, (size_t)m * pixel_bytes);
        }
      }
    }
  }
  free(tile);
  return ok;
}

BOOL SRreader_tif::read_block()
{
  I32 n = block_rows;
  if ((I64)row + n > nrows) n = nrows - row;
  return tiled ? read_tile_row(n) : read_strip_rows(n);
}

// Sample `index` of the row buffer, as an I32: zero-extended for unsigned,
// sign-extended for signed samples, floating-point samples converted with a
// range check.
I32 SRreader_tif::sample(size_t index) const
{
  const U8* p = row_buffer + index * (size_t)sample_bytes;
  switch (sample_bytes)
  {
  case 1:
    return is_unsigned ? (I32)p[0] : (I32)(I8)p[0];
  case 2:
  {
    U16 v;
    memcpy(&v, p, 2);
    return is_unsigned ? (I32)v : (I32)(I16)v;
  }
  case 4:
  {
    if (is_float)
    {
      F32 f;
      memcpy(&f, p, 4);
      return checked_cast_from_double<I32>((F64)f);
    }
    U32 v;
    memcpy(&v, p, 4);
    return is_unsigned ? checked_cast_from_double<I32>((F64)v) : (I32)v;
  }
  default:
  {
    F64 d;
    memcpy(&d, p, 8);
    return checked_cast_from_double<I32>(d);
  }
  }
}

BOOL SRreader_tif::read_value()
{
  if (row_buffer == nullptr || failed) return FALSE;
  // after the last cell every further call returns FALSE without moving on
  const BOOL new_row = ((position + 1) % ncols == 0);
  if (new_row && row >= nrows) return FALSE;
  position++;
  if (new_row)
  {
    if (row % block_rows == 0)
    {
      if (!read_block())
      {
        failed = TRUE;
        return FALSE;
      }
      position = 0;
    }
    row++;
  }
  const size_t p = (size_t)position;
  if (samples == 1)
  {
    value[0] = sample(p);
  }
  else
  {
    // samples of images with several bands are taken unsigned
    for (I32 k = 0; k < nbands && k < 10; k++)
    {
      const size_t index = p * (size_t)samples + (size_t)k;
      const U8* s = row_buffer + index * (size_t)sample_bytes;
      if (sample_bytes == 1) value[k] = s[0];
      else if (sample_bytes == 2)
      {
        U16 v;
        memcpy(&v, s, 2);
        value[k] = v;
      }
      else value[k] = sample(index);
    }
  }
  r_count++;
  return TRUE;
}

BOOL SRreader_tif::read_row(void* out, I32 bands, I32 cell_samples, BOOL wide)
{
  if (row_buffer == nullptr || failed) return FALSE;
  // whole rows of 8- or 16-bit samples straight from the row buffer; the
  // cell-by-cell path for everything else
  const BOOL row_start = ((position + 1) % ncols == 0);
  if (!row_start || sample_bytes != (wide ? 2 : 1) || bands > nbands || bands > samples) return SRreader::read_row(out, bands, cell_samples, wide);
  if (row >= nrows) return FALSE;
  const I32 in_block = row % block_rows;
  if (in_block == 0 && !read_block())
  {
    failed = TRUE;
    return FALSE;
  }
  const U8* src = row_buffer + (size_t)in_block * row_pixels_bytes;
  if (wide) copy_cells((U16*)out, cell_samples, (const U16*)(const void*)src, samples, ncols, bands);
  else copy_cells((U8*)out, cell_samples, src, samples, ncols, bands);
  row++;
  position = (I64)in_block * ncols + ncols - 1;
  r_count += ncols;
  return TRUE;
}

void SRreader_tif::close(BOOL close_file)
{
  (void)close_file;
  release();
  end_count("SRreader_tif");
}
