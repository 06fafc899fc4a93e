#include "raster/srwriter_img.hpp"
#include "platform/platform.hpp"
#include "geo/geoprojectionconverter.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <gdal.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

static const I32 BLOCK = 64;

namespace
{
// The first failure the library reports while it creates a file, and the
// system's error at that moment: the cause (a full disk, a file size limit).
// What it reports after that follows from it, such as a file left without
// bands that it then cannot open again.
struct FirstFailure
{
  std::string message;
  int system_error = 0;
};

void CPL_STDCALL keep_first_failure(CPLErr level, CPLErrorNum, const char* text)
{
  const int system_error = errno;
  FirstFailure* first = static_cast<FirstFailure*>(CPLGetErrorHandlerUserData());
  if (first == nullptr || level < CE_Failure || !first->message.empty() || text == nullptr || text[0] == '\0') return;
  first->message = text;
  first->system_error = system_error;
}

// The cause of a failed create: the library's first failure, with the
// system's words for its error where the library did not give them.
std::string create_failure_cause(const FirstFailure& first)
{
  std::string cause = first.message;
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
  if (first.system_error != 0)
  {
    const std::string system = strerror(first.system_error);
    if (cause.find(system) == std::string::npos) cause = cause.empty() ? system : cause + " (" + system + ")";
  }
  return cause;
}
} // namespace

SRwriter_img::~SRwriter_img()
{
  release();
  free(img_file_name);
}

void SRwriter_img::release()
{
  if (dataset)
  {
    GDALClose((GDALDatasetH)dataset);
    dataset = nullptr;
  }
  free(blocks);
  blocks = nullptr;
}

BOOL SRwriter_img::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: zero file name not supported by SRwriter_img\n");
    return FALSE;
  }
  free(img_file_name);
  img_file_name = strdup(file_name);
  set_file_name(file_name);
  nbands = 1;
  nbits = 32;
  r_count = 0;
  block_rows_written = 0;
  return TRUE;
}

BOOL SRwriter_img::write_header()
{
  compute_upper_right();
  release();
  write_failed = FALSE;
  block_rows_written = 0;
  // scaled rasters hold floats whatever nbits says; the integer types follow
  // nbits and the signedness of the raster
  GDALDataType type;
  if (scale != 1.0) type = GDT_Float32;
  else if (nbits == 8) type = GDT_Byte;
  else if (nbits == 16) type = is_unsigned ? GDT_UInt16 : GDT_Int16;
  else type = (is_unsigned && nodata >= 0) ? GDT_UInt32 : GDT_Int32;
  data_type = type;
  sample_bytes = GDALGetDataTypeSizeBytes(type);
  // nodata must be a value of the samples
  if (type == GDT_Byte && (nodata < 0 || nodata > 255))
  {
    fprintf(stderr, "WARNING: nodata %d out-of-range for 8 bits. using 0.\n", nodata);
    nodata = 0;
  }
  else if (type == GDT_UInt16 && (nodata < 0 || nodata > 65535))
  {
    fprintf(stderr, "WARNING: nodata %d out-of-range of unsigned 16 bits integer. using 0.\n", nodata);
    nodata = 0;
  }
  else if (type == GDT_Int16 && (nodata < -32768 || nodata > 32767))
  {
    fprintf(stderr, "WARNING: nodata %d out-of-range of signed 16 bit integer. using -32768.\n", nodata);
    nodata = -32768;
  }
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
  GDALDriverH driver = GDALGetDriverByName("HFA");
  char** options = nullptr;
  options = CSLSetNameValue(options, "COMPRESSED", "YES");
  // the library's first reason goes into the one message of a failed create
  FirstFailure first;
  CPLErrorReset();
  CPLPushErrorHandlerEx(keep_first_failure, &first);
  errno = 0;
  GDALDatasetH ds = driver ? GDALCreate(driver, img_file_name ? img_file_name : "", ncols, nrows, nbands, type, options) : nullptr;
  CPLPopErrorHandler();
  CSLDestroy(options);
  if (ds == nullptr)
  {
    const std::string reason = create_failure_cause(first);
    fprintf(stderr, "ERROR in SRwriter_img::write_header: HFACreate() failed for '%s'%s%s\n", img_file_name ? img_file_name : "",
            reason.empty() ? "." : ": ", reason.c_str());
    return FALSE;
  }
  dataset = ds;
  double transform[6] = {llx, stepx, 0.0, ury, 0.0, -stepy};
  GDALSetGeoTransform(ds, transform);
  if (geoprojectionconverter && geoprojectionconverter->has_projection(TRUE))
  {
    I32 length = 0;
    char* prj = nullptr;
    if (geoprojectionconverter->get_prj_from_projection(&length, &prj, TRUE) && prj)
    {
      OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
      if (OSRSetFromUserInput(srs, prj) == OGRERR_NONE) GDALSetSpatialRef(ds, srs);
      OSRDestroySpatialReference(srs);
    }
    free(prj);
  }
  for (I32 b = 1; b <= nbands; b++) GDALSetRasterNoDataValue(GDALGetRasterBand(ds, b), nodata);
  if (!init_buffer(nrows, ncols, nbands * nbits, is_unsigned))
  {
    release();
    return FALSE;
  }
  block_columns = (ncols + BLOCK - 1) / BLOCK;
  blocks = (U8*)calloc((size_t)block_columns * nbands * BLOCK * BLOCK, (size_t)sample_bytes);
  if (blocks == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for %d blocks of 64 x 64 cells in SRwriter_img\n", block_columns);
    release();
    return FALSE;
  }
  return TRUE;
}

void SRwriter_img::store(I32 band, I64 position, I64 value, F64 float_value, BOOL as_float)
{
  const I64 row = position / ncols;
  const I64 col = position % ncols;
  const I64 block = col / BLOCK;
  const I64 index = ((block * nbands + band) * BLOCK + row % BLOCK) * BLOCK + col % BLOCK;
  U8* at = blocks + index * sample_bytes;
  if (!as_float && data_type != GDT_Float32 && offset == 0.0)
  {
    // raw cell values keep the low bits that fit the sample
    const U32 bits = (U32)(U64)value;
    if (sample_bytes == 1) *at = (U8)bits;
    else if (sample_bytes == 2) { const U16 s = (U16)bits; memcpy(at, &s, 2); }
    else memcpy(at, &bits, 4);
    return;
  }
  switch (data_type)
  {
  case GDT_Float32: { const F32 f = as_float ? (F32)float_value : (F32)value; memcpy(at, &f, 4); break; }
  case GDT_Byte: *at = (U8)(value < 0 ? 0 : (value > 255 ? 255 : value)); break;
  case GDT_UInt16: { const U16 s = (U16)(value < 0 ? 0 : (value > 65535 ? 65535 : value)); memcpy(at, &s, 2); break; }
  case GDT_Int16: { const I16 s = (I16)(value < -32768 ? -32768 : (value > 32767 ? 32767 : value)); memcpy(at, &s, 2); break; }
  case GDT_UInt32: { const U32 s = (U32)(value < 0 ? 0 : (value > (I64)U32_MAX ? U32_MAX : value)); memcpy(at, &s, 4); break; }
  default: { const I32 s = (I32)(value < I32_MIN ? I32_MIN : (value > I32_MAX ? I32_MAX : value)); memcpy(at, &s, 4); break; }
  }
}

// After each cell: when the last column of a block row's last line (or of the
// raster) was written, every block of the block row goes to the file.
void SRwriter_img::advance()
{
  const I64 row = r_count / ncols;
  const I64 col = r_count % ncols;
  r_count++;
  if (col != ncols - 1 || (row % BLOCK != BLOCK - 1 && row != nrows - 1)) return;
  const I32 block_row = (I32)(row / BLOCK);
  for (I32 b = 0; b < nbands; b++)
  {
    GDALRasterBandH band = GDALGetRasterBand((GDALDatasetH)dataset, b + 1);
    for (I32 c = 0; c < block_columns; c++)
    {
      U8* data = blocks + ((I64)(c * nbands + b) * BLOCK * BLOCK) * sample_bytes;
      if (GDALWriteBlock(band, c, block_row, data) != CE_None) write_failed = TRUE;
    }
  }
  memset(blocks, 0, (size_t)block_columns * nbands * BLOCK * BLOCK * sample_bytes);
  block_rows_written++;
}

void SRwriter_img::write_raster(I32 v)
{
  if (dataset == nullptr)
  {
    r_count++;
    return;
  }
  if (data_type == GDT_Float32)
  {
    store(0, r_count, 0, (offset != 0.0) ? offset + v * scale : v * scale, TRUE);
  }
  else if (nbands == 3 && nbits == 8)
  {
    store(0, r_count, (v >> 16) & 0xFF, 0, FALSE);
    store(1, r_count, (v >> 8) & 0xFF, 0, FALSE);
    store(2, r_count, v & 0xFF, 0, FALSE);
  }
  else if (nbands == 1)
  {
    store(0, r_count, (offset != 0.0) ? I64_QUANTIZE(offset + v) : (I64)v, 0, FALSE);
  }
  advance();
}

void SRwriter_img::write_nodata()
{
  if (dataset == nullptr)
  {
    r_count++;
    return;
  }
  for (I32 b = 0; b < nbands; b++) store(b, r_count, nodata, (F64)nodata, data_type == GDT_Float32);
  advance();
}

BOOL SRwriter_img::close(BOOL /*close_file*/, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  if (dataset == nullptr) ok = FALSE;
  // a block that could not be written (a full disk) is reported once here
  if (write_failed)
  {
    fprintf(stderr, "ERROR: writing '%s'\n", img_file_name ? img_file_name : "raster");
    ok = FALSE;
  }
  if (dataset)
  {
    // the library reports a failed write of the file's last parts (a full
    // disk) only through its error state
    CPLErrorReset();
    GDALFlushCache((GDALDatasetH)dataset);
    release();
    if (CPLGetLastErrorType() >= CE_Failure)
    {
      if (!write_failed) fprintf(stderr, "ERROR: writing '%s'\n", img_file_name ? img_file_name : "raster");
      ok = FALSE;
    }
  }
  release();
  if (remove_empty && empty && file_name)
  {
    remove_empty_raster();
    remove_prj();
  }
  else if (!ok)
  {
    if (img_file_name) platform::remove_regular_file(img_file_name);
  }
  else if (geoprojectionconverter)
  {
    write_prj();
  }
  check_r_count(remove_empty, empty);
  delete buffer;
  buffer = nullptr;
  if (side_file_write_error) ok = FALSE;
  return ok;
}
