/*
 * Writes the raster as a GeoTIFF through libtiff and libgeotiff to the file named at open.
 * write_header settles bands, bit depth and nodata and opens the file with a handler that keeps
 * the library's first error message. It then sets the TIFF tags, the tie point and pixel scale, a
 * nodata tag, and the geokeys of the converter's projection. Cells gather in a row buffer that is
 * written as one scanline when it is full. close flushes the file and reports the library's cause
 * with the system's error. On failure it deletes the file; on success it writes the .tfw world
 * file and KML.
 */
#include "raster/srwriter_tif.hpp"
#include "raster/tiffmessages.hpp"
#include "raster/tifftags.hpp"
#include "platform/platform.hpp"
#include "geo/geoprojectionconverter.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <tiffio.h>
#include <xtiffio.h>
#include <geotiffio.h>
#include <geokeys.h>

SRwriter_tif::SRwriter_tif()
{
  // The tag extender is registered when the writer is built, before any file is opened. The
  // default nodata is -9999.
  tiff_register_tag_extender();
  nodata = -9999;
}

SRwriter_tif::~SRwriter_tif()
{
  release();
  free(tif_file_name);
}

void SRwriter_tif::release()
{
  if (gtif)
  {
    // The key handle is freed before the TIFF it was made from is closed.
    GTIFFree((GTIF*)gtif);
    gtif = nullptr;
  }
  if (tif)
  {
    XTIFFClose((TIFF*)tif);
    tif = nullptr;
  }
  free(row);
  row = nullptr;
}

BOOL SRwriter_tif::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: zero file name pointer not supported by SRwriter_tif\n");
    return FALSE;
  }
  free(tif_file_name);
  // open only keeps the name. The file itself is created in write_header.
  tif_file_name = strdup(file_name);
  nbands = 1;
  nbits = 8;
  r_count = 0;
  return TRUE;
}

// Sets the GeoTIFF keys of the converter's source projection; each key only
// when the converter gives a value for it.
static void set_geo_keys(GTIF* gtif, GeoProjectionConverter* converter)
{
  const char* projection_name = converter->get_projection_name(TRUE);
  const char* ellipsoid_name = converter->get_ellipsoid_name();
  std::string citation;
  // The citation joins both names with " | ", for example "name | ellipsoid". If only one name is
  // given, it is used alone.
  if (projection_name && projection_name[0]) citation = projection_name;
  if (ellipsoid_name && ellipsoid_name[0])
  {
    if (!citation.empty()) citation += " | ";
    citation += ellipsoid_name;
  }
  if (!citation.empty()) GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, citation.c_str());
  const I16 model = converter->get_GTModelTypeGeoKey();
  if (model) GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, model);
  GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
  struct ShortKey { geokey_t key; I16 value; };
  struct DoubleKey { geokey_t key; F64 value; };
  // A zero short value or a 0.0 double value from the converter means there is no value, and that
  // key is not written.
  auto set_short = [gtif](geokey_t key, I16 value) {
    if (value) GTIFKeySet(gtif, key, TYPE_SHORT, 1, value);
  };
  auto set_double = [gtif](geokey_t key, F64 value) {
    if (value != 0.0) GTIFKeySet(gtif, key, TYPE_DOUBLE, 1, value);
  };
  set_short(GeographicTypeGeoKey, converter->get_GeographicTypeGeoKey());
  if (ellipsoid_name && ellipsoid_name[0]) GTIFKeySet(gtif, GeogCitationGeoKey, TYPE_ASCII, 0, ellipsoid_name);
  set_short(GeogGeodeticDatumGeoKey, converter->get_GeogGeodeticDatumGeoKey());
  set_short(GeogPrimeMeridianGeoKey, converter->get_GeogPrimeMeridianGeoKey());
  set_short(GeogLinearUnitsGeoKey, converter->get_GeogLinearUnitsGeoKey());
  set_double(GeogLinearUnitSizeGeoKey, converter->get_GeogLinearUnitSizeGeoKey());
  set_short(GeogAngularUnitsGeoKey, converter->get_GeogAngularUnitsGeoKey());
  set_double(GeogAngularUnitSizeGeoKey, converter->get_GeogAngularUnitSizeGeoKey());
  set_short(GeogEllipsoidGeoKey, converter->get_GeogEllipsoidGeoKey());
  set_double(GeogSemiMajorAxisGeoKey, converter->get_GeogSemiMajorAxisGeoKey());
  set_double(GeogSemiMinorAxisGeoKey, converter->get_GeogSemiMinorAxisGeoKey());
  set_double(GeogInvFlatteningGeoKey, converter->get_GeogInvFlatteningGeoKey());
  set_short(GeogAzimuthUnitsGeoKey, converter->get_GeogAzimuthUnitsGeoKey());
  set_double(GeogPrimeMeridianLongGeoKey, converter->get_GeogPrimeMeridianLongGeoKey());
  // the projected keys belong to projected rasters only
  if (model != ModelTypeProjected) return;
  const I16 code = converter->get_ProjectedCSTypeGeoKey(TRUE);
  set_short(ProjectedCSTypeGeoKey, code);
  set_short(ProjLinearUnitsGeoKey, converter->get_ProjLinearUnitsGeoKey(TRUE));
  if (projection_name && projection_name[0]) GTIFKeySet(gtif, PCSCitationGeoKey, TYPE_ASCII, 0, projection_name);
  // 32767 is GeoTIFF's user-defined code, so the projection's own parameter keys follow.
  if (code != 32767) return;
  // a projection without EPSG code keeps its parameters: the projection keys
  // as the converter describes them
  I32 num_keys = 0, num_doubles = 0;
  GeoKeyEntry* keys = nullptr;
  F64* doubles = nullptr;
  if (converter->get_geo_keys_from_projection(&num_keys, &keys, &num_doubles, &doubles, TRUE))
  {
    for (I32 i = 0; i < num_keys; i++)
    {
      const GeoKeyEntry& k = keys[i];
      // Keys up to ProjectedCSTypeGeoKey, ProjLinearUnitsGeoKey, and keys from
      // VerticalCSTypeGeoKey upward are skipped. Those already written above are not written
      // twice.
      if (k.key_id <= ProjectedCSTypeGeoKey || k.key_id == ProjLinearUnitsGeoKey || k.key_id >= VerticalCSTypeGeoKey) continue;
      // When the location is the GeoTIFF double-parameter tag, value_offset indexes the doubles
      // array, and an index past num_doubles is skipped. Location 0 holds the short value in the
      // entry itself.
      if (k.tiff_tag_location == 34736)
      {
        if (k.value_offset < num_doubles) GTIFKeySet(gtif, (geokey_t)k.key_id, TYPE_DOUBLE, 1, doubles[k.value_offset]);
      }
      else if (k.tiff_tag_location == 0)
      {
        GTIFKeySet(gtif, (geokey_t)k.key_id, TYPE_SHORT, 1, k.value_offset);
      }
    }
  }
  // Both arrays are freed whether or not the call succeeded.
  free(keys);
  free(doubles);
}

BOOL SRwriter_tif::write_header()
{
  compute_upper_right();
  release();
  write_failed = FALSE;
  // Any scale other than 1 gives one band of 32-bit floats.
  float_output = (scale != 1.0);
  if (float_output)
  {
    if (nbands != 1)
    {
      fprintf(stderr, "WARNING (SRwriter_tif): float output. forcing nbands from %d to 1\n", nbands);
      nbands = 1;
    }
    if (nbits != 32)
    {
      fprintf(stderr, "WARNING (SRwriter_tif): float output. forcing nbits from %d to 32\n", nbits);
      nbits = 32;
    }
  }
  if (nbands != 1 && nbands != 3)
  {
    fprintf(stderr, "WARNING (SRwriter_tif): forcing nbands from %d to 1\n", nbands);
    nbands = 1;
  }
  if (nbits != 8 && nbits != 16 && nbits != 32)
  {
    fprintf(stderr, "WARNING (SRwriter_tif): forcing nbits from %d to 8\n", nbits);
    nbits = 8;
  }
  // Out-of-range nodata is replaced. For example, -9999 at 8 bits becomes 0, and -40000 at signed
  // 16 bits becomes -9999.
  if (nbits == 8 && (nodata < 0 || nodata > 255))
  {
    if (nbands == 1) fprintf(stderr, "WARNING: nodata %d out-of-range for 8 bits. using 0.\n", nodata);
    nodata = 0;
  }
  else if (nbits == 16)
  {
    // the sample format follows the signedness of the raster
    if (is_unsigned && (nodata < 0 || nodata > 65535))
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of unsigned 16 bits integer. using 0.\n", nodata);
      nodata = 0;
    }
    else if (!is_unsigned && nodata < -32768)
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of signed 16 bits integer. using -9999.\n", nodata);
      nodata = -9999;
    }
    else if (!is_unsigned && nodata > 32767)
    {
      fprintf(stderr, "WARNING: nodata %d out-of-range of signed 16 bits integer. using -9999.\n", nodata);
      nodata = -9999;
    }
  }
  else if (nbits == 32 && !float_output && is_unsigned && nodata < 0)
  {
    // For unsigned 32-bit integers, a negative nodata becomes 0. Float output keeps its nodata.
    fprintf(stderr, "WARNING: nodata %d out-of-range of unsigned 32 bits integer. using 0.\n", nodata);
    nodata = 0;
  }
  // the GeoTIFF tags as XTIFFOpen declares them, the library's errors taken
  // by this writer
  XTIFFInitialize();
  tiff_messages_in_whole_lines();
  library_error.clear();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // The handler gets this writer as its user data, so the first library message lands in
  // library_error.
  TIFFOpenOptionsSetErrorHandlerExtR(options, (TIFFErrorHandlerExtR)take_library_error, this);
  errno = 0;
  TIFF* t = TIFFOpenExt(tif_file_name ? tif_file_name : "", "w", options);
  // errno is read right after the open, before later calls can change it.
  const int open_errno = errno;
  TIFFOpenOptionsFree(options);
  if (t == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open '%s' for write: %s\n", tif_file_name ? tif_file_name : "", failure_cause(open_errno).c_str());
    return FALSE;
  }
  tif = t;
  GTIF* g = GTIFNew(t);
  if (g == nullptr)
  {
    fprintf(stdout, "failed in GTIFNew\n");
    XTIFFClose(t);
    tif = nullptr;
    return FALSE;
  }
  gtif = g;
  // The row holds one band sample per cell at nbits. For example, 500 columns of 16-bit grey take
  // 1000 bytes. At least one cell is allocated when ncols is 0.
  row = (U8*)calloc((size_t)(nbits / 8) * nbands * (size_t)(ncols > 0 ? ncols : 1), 1);
  if (row == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for a row of %d cells in SRwriter_tif\n", ncols);
    release();
    return FALSE;
  }
  row_pos = 0;
  row_number = 0;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)ncols);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)nrows);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, (nbands == 1) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (float_output)
  {
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  }
  else
  {
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, nbands);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, nbits);
    // 8-bit samples are always unsigned. 16-bit and 32-bit samples are signed unless is_unsigned
    // is set.
    const BOOL sign = (nbits != 8) && !is_unsigned;
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, sign ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 20);
  TIFFSetField(t, TIFFTAG_ARTIST, SR_CREATOR_TEXT);
  TIFFSetField(t, TIFFTAG_SOFTWARE, SR_SOFTWARE_TEXT);
  // The tie point maps raster cell (0,0) to the model point (llx, ury), the upper-left corner.
  double tiepoints[6] = {0.0, 0.0, 0.0, llx, ury, 0.0};
  TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, 6, tiepoints);
  double pixel_scale[3] = {stepx, stepy, 0.0};
  TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, 3, pixel_scale);
  // nodata goes into tag 42113 as decimal text, except for 8-bit RGB rasters.
  if (!(nbits == 8 && nbands == 3))
  {
    char text[32];
    snprintf(text, sizeof(text), "%d", nodata);
    TIFFSetField(t, 42113, text);
  }
  if (geoprojectionconverter && geoprojectionconverter->has_projection(TRUE)) set_geo_keys(g, geoprojectionconverter);
  GTIFWriteKeys(g);
  return init_buffer(nrows, ncols, nbands * nbits, is_unsigned);
}

int SRwriter_tif::take_library_error(void*, void* writer, const char* module, const char* format, va_list args)
{
  SRwriter_tif* self = static_cast<SRwriter_tif*>(writer);
  // Only the first message is kept. It is prefixed with the module unless the module is the file's
  // own name. For example, module "TIFFWriteScanline" and text "No space left." give
  // "TIFFWriteScanline: No space left".
  if (self->library_error.empty())
  {
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    // the library names the file as the module of its open errors
    if (module && module[0] && !(self->tif_file_name && strcmp(module, self->tif_file_name) == 0))
      self->library_error = std::string(module) + ": " + text;
    else
      self->library_error = text;
    // Trailing newlines and periods are trimmed so the cause fits inside a one-line message.
    while (!self->library_error.empty() && (self->library_error.back() == '\n' || self->library_error.back() == '.'))
      self->library_error.pop_back();
  }
  return 1;  // handled: the library prints nothing
}

std::string SRwriter_tif::failure_cause(int error_number) const
{
  // The system's words are added in parentheses unless the library text already contains them.
  // With neither a library text nor an error number, the cause is "write failed".
  std::string cause = library_error;
  if (error_number != 0)
  {
    const std::string system = strerror(error_number);
    if (cause.find(system) == std::string::npos) cause = cause.empty() ? system : cause + " (" + system + ")";
  }
  return cause.empty() ? std::string("write failed") : cause;
}

void SRwriter_tif::put_sample(I32 v, BOOL is_nodata)
{
  if (tif == nullptr)
  {
    r_count++;
    return;
  }
  if (nbits == 8)
  {
    if (nbands == 3)
    {
      U8* px = row + 3 * row_pos;
      // For RGB nodata, the low byte goes into each channel. Multiplying by 0x010101 turns 7 into
      // 0x070707.
      const U32 u = is_nodata ? ((U32)(U8)v * 0x010101u) : (U32)v;
      px[0] = (U8)(u >> 16);
      px[1] = (U8)(u >> 8);
      px[2] = (U8)u;
    }
    else
    {
      row[row_pos] = (U8)v;
    }
  }
  else if (nbits == 16)
  {
    I32 r = v;
    if (!is_nodata && offset != 0.0) r = checked_cast_from_double<I32>(offset + v);
    // Only the low 16 bits are kept, so -5 is stored as 0xFFFB.
    const U16 s = (U16)(U32)r;
    memcpy(row + 2 * row_pos, &s, 2);
  }
  else if (float_output)
  {
    // The value is scaled, then offset, as in the float grid writer. nodata is written unscaled.
    const F32 f = is_nodata ? (F32)v : (F32)((offset != 0.0) ? offset + v * scale : v * scale);
    memcpy(row + 4 * row_pos, &f, 4);
  }
  else
  {
    I32 r = v;
    if (!is_nodata && offset != 0.0) r = checked_cast_from_double<I32>(offset + v);
    memcpy(row + 4 * row_pos, &r, 4);
  }
  if (++row_pos == ncols)
  {
    // after a failed row the file cannot be completed: the rows after it
    // are not handed to the library
    if (!write_failed && TIFFWriteScanline((TIFF*)tif, row, (uint32_t)row_number, 0) != 1)
    {
      // The errno of the failed scanline is kept for the message at close.
      write_errno = errno;
      write_failed = TRUE;
    }
    row_number++;
    row_pos = 0;
  }
  r_count++;
}

void SRwriter_tif::write_raster(I32 value)
{
  put_sample(value, FALSE);
}

void SRwriter_tif::write_nodata()
{
  put_sample(nodata, TRUE);
}

BOOL SRwriter_tif::close(BOOL /*close_file*/, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  if (tif == nullptr) ok = FALSE;
  // A failed scanline is reported here. Otherwise the file is flushed with errno cleared first, so
  // any error number comes from the flush.
  if (write_failed)
  {
    fprintf(stderr, "ERROR: writing '%s': %s\n", tif_file_name, failure_cause(write_errno).c_str());
    ok = FALSE;
  }
  else if (tif && (errno = 0, TIFFFlush((TIFF*)tif) != 1))
  {
    fprintf(stderr, "ERROR: writing '%s': %s\n", tif_file_name, failure_cause(errno).c_str());
    ok = FALSE;
  }
  // The file is closed before it is removed or its side files are written.
  release();
  if (remove_empty && empty && file_name)
  {
    // An empty raster loses its file, its world file and its KML.
    remove_empty_raster();
    remove_world_file("tfw");
    remove_kml();
  }
  else if (!ok)
  {
    if (tif_file_name) platform::remove_regular_file(tif_file_name);
  }
  else if (file_name)
  {
    // The world file and KML are written only after the raster closed without error.
    if (world_file) write_world_file("tfw");
    if (kml) write_kml();
  }
  check_r_count(remove_empty, empty);
  delete buffer;
  buffer = nullptr;
  // A side file that failed to write fails the whole close.
  if (side_file_write_error) ok = FALSE;
  return ok;
}
