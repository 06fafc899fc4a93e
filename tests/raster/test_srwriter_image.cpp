/*
 * Writes rasters through SRwriteOpener, which picks a writer from the file extension, then reads
 * them back with GDAL and with the listgeo and tiffinfo command-line tools. A table of cases
 * covers PNG, JPEG, GeoTIFF and HFA files with 8-, 16- and 32-bit samples. Each case fixes the
 * values a cell gets and which cells stay empty, so every read value can be checked against the
 * expected data type, nodata, geotransform, projection and compression. Further tests cover a
 * GeoTIFF that cannot be created, JPEG's forced settings, removal of an empty PNG and the
 * projections GDAL reads from GeoTIFF keys.
 */
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"
#include "raster/srwriteopener.hpp"
#include "raster/srwriter.hpp"
#include "raster/srwriter_img.hpp"
#include "raster_test_util.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

namespace
{
// Rows and columns differ, so a swapped row-major index would show up as a mismatch in the value
// checks.
const I32 NROWS = 100;
const I32 NCOLS = 70;

// GDAL's reading: driver, type, bands; nodata; geotransform; UTM zone;
// compression; the values of band 1 and of the last band.
const char* gdal_dump = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
b = d.GetRasterBand(1)
print(d.GetDriver().ShortName, gdal.GetDataTypeName(b.DataType), d.RasterCount)
print(b.GetNoDataValue())
print(' '.join('%.10g' % v for v in d.GetGeoTransform()))
s = d.GetSpatialRef()
print(s.GetUTMZone() if s else 'none')
print(d.GetMetadataItem('COMPRESSION', 'IMAGE_STRUCTURE'))
print(' '.join('%.9g' % v for v in b.ReadAsArray().flatten()))
print(' '.join('%.9g' % v for v in d.GetRasterBand(d.RasterCount).ReadAsArray().flatten()))
)";

// One writer configuration plus the text GDAL must print for it; header, nodata_text and
// compression are compared verbatim with lines of gdal_dump's output.
struct Case
{
  const char* ext;
  I32 nbits;
  bool is_unsigned;
  F64 scale;
  F64 offset;
  I32 nodata;           // given to the opener; INT32_MIN keeps the writer's default
  I32 quality;          // -1: not given
  const char* header;   // "driver type bands"
  const char* nodata_text;
  const char* compression;
  F64 tolerance;        // of the values (lossy JPEG)
  bool with_empty;      // some cells stay empty
};

// Picks values that fit each sample type. Scaled cases range from -500 to 98*68-500. JPEG gets a
// gentle ramp from 20 to 188. 8-bit values stay in 1..250, and unsigned 16-bit values stay in
// 1..65000, so neither can equal the nodata 0 or 65535 used by some cases.
I32 cell_value(const Case& c, I32 r, I32 col)
{
  if (c.scale != 1.0) return r * col - 500;
  if (std::string(c.ext) == "jpg") return r + col + 20;  // smooth, for the lossy codec
  if (c.nbits == 8) return (r * 3 + col * 5) % 250 + 1;
  if (c.nbits == 16) return c.is_unsigned ? (r * 613 + col * 37) % 65000 + 1 : (r * 613 + col * 37) % 60000 - 30000;
  return r * 100000 - col * 7 - 3000000;
}

// With empty cells on, every cell whose row plus column is a multiple of 11 stays empty, e.g. (0,
// 0), (0, 11) and (5, 6).
bool is_empty(const Case& c, I32 r, I32 col) { return c.with_empty && (r + col) % 11 == 0; }

// Splits one line of GDAL output into numbers; parsing stops at the first token that is not a
// number.
std::vector<F64> numbers(const std::string& line)
{
  std::vector<F64> result;
  std::istringstream in(line);
  F64 v;
  while (in >> v) result.push_back(v);
  return result;
}
} // namespace

// Every image format and sample kind, written through the opener and read
// back by GDAL: type, nodata, georeference, projection, compression, values.
TEST(SRwriterImage, GdalReadsWhatWasWritten)
{
  // INT32_MIN marks a nodata value that is not passed to the opener, so that writer's own default
  // is tested.
  const I32 DEFAULT = INT32_MIN;
  const Case cases[] = {
      {"png", 8, false, 1.0, 0.0, DEFAULT, -1, "PNG Byte 2", "None", "None", 0, true},
      {"png", 16, true, 1.0, 0.0, DEFAULT, -1, "PNG UInt16 2", "None", "None", 0, true},
      {"jpg", 8, false, 1.0, 0.0, DEFAULT, 90, "JPEG Byte 1", "None", "None", 6, false},
      {"tif", 8, true, 1.0, 0.0, 0, -1, "GTiff Byte 1", "0.0", "LZW", 0, true},
      {"tif", 16, true, 1.0, 0.0, 65535, -1, "GTiff UInt16 1", "65535.0", "LZW", 0, true},
      {"tif", 16, false, 1.0, 0.0, -9999, 0, "GTiff Int16 1", "-9999.0", "None", 0, true},
      {"tif", 32, false, 1.0, 0.0, -9999, -1, "GTiff Int32 1", "-9999.0", "LZW", 0, true},
      {"tif", 32, false, 0.01, 100.0, -9999, -1, "GTiff Float32 1", "-9999.0", "LZW", 1e-4, true},
      {"img", 8, false, 1.0, 0.0, DEFAULT, -1, "HFA Byte 1", "0.0", "None", 0, true},
      {"img", 16, true, 1.0, 0.0, 0, -1, "HFA UInt16 1", "0.0", "None", 0, true},
      {"img", 32, false, 1.0, 0.0, -9999, -1, "HFA Int32 1", "-9999.0", "None", 0, true},
      {"img", 32, false, 0.01, 100.0, -9999, -1, "HFA Float32 1", "-9999.0", "None", 1e-4, true},
  };
  GeoProjectionConverter converter;
  ASSERT_TRUE(converter.set_utm_projection("32N", nullptr));
  for (const Case& c : cases)
  {
    // Puts the case's header and scale on every failure message raised inside this iteration of
    // the loop.
    SCOPED_TRACE(std::string(c.header) + " scale " + std::to_string(c.scale));
    testfiles::TempDir dir("raster");
    const std::string name = dir / (std::string("r.") + c.ext);
    SRwriteOpener opener;
    ASSERT_TRUE(opener.set_file_name(name.c_str()));
    if (c.nodata != DEFAULT) opener.set_nodata(c.nodata);
    if (c.quality != -1) opener.set_compression_quality(c.quality);
    opener.set_geoprojection_converter(&converter);
    // The opener chooses the concrete writer from the extension in the file name; a null result
    // would mean it has no writer for that extension.
    std::unique_ptr<SRwriter> writer(opener.open());
    ASSERT_NE(nullptr, writer);
    writer->set_nrows(NROWS);
    writer->set_ncols(NCOLS);
    writer->set_nbands(1);
    writer->set_nbits(c.nbits);
    writer->set_unsigned(c.is_unsigned);
    writer->set_lower_left(600000, 5300000);
    writer->set_step(2.0);
    writer->set_scale(c.scale);
    writer->set_offset(c.offset);
    ASSERT_TRUE(writer->write_header());
    for (I32 r = 0; r < NROWS; r++)
    {
      for (I32 col = 0; col < NCOLS; col++)
      {
        // Empty cells are simply never set; the writer must then fill them with nodata, or with a
        // zero alpha for PNG.
        if (!is_empty(c, r, col)) writer->set(r, col, cell_value(c, r, col));
      }
    }
    ASSERT_TRUE(writer->close(TRUE, FALSE));
    if (std::string(c.ext) == "img")
    {
      // For HFA output the test expects exactly two blocks of rows written for these 100 rows.
      EXPECT_EQ(2, ((SRwriter_img*)writer.get())->get_block_rows_written());
    }
    auto out = rtest::lines(rtest::python(gdal_dump, {name}));
    ASSERT_EQ(7u, out.size()) << rtest::python(gdal_dump, {name});
    EXPECT_EQ(c.header, out[0]);
    EXPECT_EQ(c.nodata_text, out[1]);
    // Origin x 600000 and pixel width 2. The top edge is lly + NROWS * step = 5300000 + 100 * 2 =
    // 5300200, and the pixel height is -2 because rows run from north to south.
    EXPECT_EQ("600000 2 0 5300200 0 -2", out[2]);
    // PNG and JPEG carry their georeference only in a world file, so GDAL finds the geotransform
    // but no spatial reference and the script prints "none".
    const bool world_file_only = (std::string(c.ext) == "png" || std::string(c.ext) == "jpg");
    EXPECT_EQ(world_file_only ? "none" : "32", out[3]);
    EXPECT_EQ(c.compression, out[4]);
    const std::vector<F64> band = numbers(out[5]);
    const std::vector<F64> alpha = numbers(out[6]);
    ASSERT_EQ((size_t)NROWS * NCOLS, band.size());
    // PNG reports no nodata value; its empty cells read back as 0 in band 1 and are marked by the
    // alpha band.
    const F64 nodata = (std::string(c.ext) == "png") ? 0.0 : atof(c.nodata_text);
    F64 worst = 0.0;
    for (I32 r = 0; r < NROWS; r++)
    {
      for (I32 col = 0; col < NCOLS; col++)
      {
        const size_t i = (size_t)r * NCOLS + col;
        const bool empty = is_empty(c, r, col);
        // Scaled cells hold offset + value * scale rounded to float; for example r = 3, col = 4
        // gives 12 - 500 = -488, and 100 + -488 * 0.01 = 95.12 as an F32.
        const F64 expected = empty ? nodata : (c.scale != 1.0 ? (F32)(c.offset + cell_value(c, r, col) * c.scale) : cell_value(c, r, col));
        worst = std::max(worst, std::fabs(band[i] - expected));
        if (std::string(c.ext) == "png")
        {
          // PNG has two bands, and the last one is alpha: 0 for an empty cell and full scale (255
          // or 65535 by bit depth) otherwise.
          ASSERT_EQ(empty ? 0.0 : (c.nbits == 16 ? 65535.0 : 255.0), alpha[i]) << i;
        }
      }
    }
    // The tolerance is 0 for exact formats, 1e-4 for the float rounding of scaled values and 6 for
    // lossy JPEG.
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(SRwriterImage, GeoTiffKeysAndTagsSeenByListgeoAndTiffinfo)
{
  GeoProjectionConverter converter;
  ASSERT_TRUE(converter.set_utm_projection("32N", nullptr));
  testfiles::TempDir dir("raster");
  const std::string name = dir / "slope.tif";
  SRwriteOpener opener;
  ASSERT_TRUE(opener.set_file_name(name.c_str()));
  // Unlike the cases above, no signedness is set here; tiffinfo must still report signed integer
  // samples, which holds the -5 written below.
  opener.set_nodata(-9999);
  opener.set_geoprojection_converter(&converter);
  std::unique_ptr<SRwriter> writer(opener.open());
  ASSERT_NE(nullptr, writer);
  writer->set_nrows(2);
  writer->set_ncols(2);
  writer->set_nbits(16);
  writer->set_lower_left(600000, 5300000);
  writer->set_step(1.0);
  ASSERT_TRUE(writer->write_header());
  writer->set(0, 0, -5);
  ASSERT_TRUE(writer->close(TRUE, FALSE));
  // A world file holds pixel width, two rotations, negative pixel height, then the centre of the
  // upper-left pixel: 600000 + 0.5 and 5300000 + 2 * 1 - 0.5 = 5300001.5.
  EXPECT_EQ("1.0000000000\n0.0\n0.0\n-1.0000000000\n600000.5000000000\n5300001.5000000000\n", rtest::read_file(dir / "slope.tfw"));
  EXPECT_TRUE(rtest::exists(dir / "slope.kml"));
  const char* tools = R"(
import subprocess, sys
print(subprocess.run(['listgeo', sys.argv[1]], capture_output=True, text=True).stdout)
print(subprocess.run(['tiffinfo', sys.argv[1]], capture_output=True, text=True).stdout)
)";
  const std::string text = rtest::python(tools, {name});
  // Each fragment must appear somewhere in the combined listgeo and tiffinfo output; for a 2 by 2
  // image the tools report 20 rows per strip.
  for (const char* expected : {"ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_32N", "GTRasterTypeGeoKey (Short,1): RasterPixelIsArea",
                               "GTModelTypeGeoKey (Short,1): ModelTypeProjected", "GDAL NoDataValue: -9999",
                               "Rows/Strip: 20", "Compression Scheme: LZW", "Sample Format: signed integer"})
  {
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
  }
}

TEST(SRwriterImage, FailuresAndForcedSettings)
{
  testfiles::TempDir dir("raster");
  // a GeoTIFF that cannot be created: write_header fails and the writer stays inert
  SRwriteOpener opener;
  ASSERT_TRUE(opener.set_file_name((dir / "a.tif").c_str()));
  std::unique_ptr<SRwriter> writer(opener.open());
  ASSERT_NE(nullptr, writer);
  // The file the opener may have made is removed, and a directory is created in its place so that
  // creating the GeoTIFF in write_header fails.
  platform::run_and_wait({"rm", "-f", dir / "a.tif"});
  platform::run_and_wait({"mkdir", dir / "a.tif"});  // a folder in the way
  writer->set_nrows(2);
  writer->set_ncols(2);
  writer->set_lower_left(0, 0);
  writer->set_step(1.0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer->write_header());
  // set and close on the writer that failed must not crash; close reports the failure by returning
  // FALSE.
  writer->set(0, 0, 1);
  EXPECT_FALSE(writer->close(TRUE, FALSE));
  const std::string messages = testing::internal::GetCapturedStderr();
  // Only the start of the message is checked; the system's error text follows it.
  EXPECT_NE(std::string::npos, messages.find("ERROR: cannot open '" + dir / "a.tif" + "' for write: ")) << messages;

  // JPEG forces 8 bits; its quality stays within 10..90
  SRwriteOpener jpg;
  ASSERT_TRUE(jpg.set_file_name((dir / "b.jpg").c_str()));
  // 95 is outside the range JPEG accepts, so an error is printed but open still returns a writer.
  jpg.set_compression_quality(95);
  testing::internal::CaptureStderr();
  std::unique_ptr<SRwriter> jpeg(jpg.open());
  ASSERT_NE(nullptr, jpeg);
  jpeg->set_nrows(2);
  jpeg->set_ncols(2);
  jpeg->set_nbits(16);
  jpeg->set_lower_left(0, 0);
  jpeg->set_step(1.0);
  EXPECT_TRUE(jpeg->write_header());
  EXPECT_TRUE(jpeg->close(TRUE, FALSE));
  // Both messages come without a final newline at the end of the capture, and they appear in this
  // order: the quality is rejected in open and the bit depth is forced in write_header.
  EXPECT_EQ("ERROR: compression_quality == 95 not supported by SRwriter_jpg\nWARNING: forcing nbits from 16 to 8",
            testing::internal::GetCapturedStderr());
  // The writer's nbits field itself is changed, not only the output.
  EXPECT_EQ(8, jpeg->nbits);
  // With lower-left (0, 0), 2 rows and step 1, the upper-left pixel centre is (0.5, 2 - 0.5 =
  // 1.5).
  EXPECT_EQ("1.0000000000\n0.0\n0.0\n-1.0000000000\n0.5000000000\n1.5000000000\n", rtest::read_file(dir / "b.jgw"));

  // an empty PNG closed with remove_empty goes with its world file
  SRwriteOpener png;
  ASSERT_TRUE(png.set_file_name((dir / "c.png").c_str()));
  std::unique_ptr<SRwriter> image(png.open());
  image->set_nrows(2);
  image->set_ncols(2);
  image->set_lower_left(0, 0);
  image->set_step(1.0);
  ASSERT_TRUE(image->write_header());
  EXPECT_TRUE(rtest::exists(dir / "c.pgw"));
  testing::internal::CaptureStderr();
  // No cell was set, and the second flag asks to remove an empty raster, so the PNG and its .pgw
  // world file are both deleted with one message.
  EXPECT_TRUE(image->close(TRUE, TRUE));
  EXPECT_EQ("removed empty raster '" + dir / "c.png" + "'\n", testing::internal::GetCapturedStderr());
  EXPECT_FALSE(rtest::exists(dir / "c.png"));
  EXPECT_FALSE(rtest::exists(dir / "c.pgw"));
}

// The projection of a GeoTIFF as GDAL (PROJ) understands its keys: coded
// systems, a projection without EPSG code (its parameters travel as keys) and
// longitude/latitude (no projected keys).
TEST(SRwriterImage, GeoTiffProjectionsReadBackByGdal)
{
  // Each row pairs a label, a converter setup and fragments that must appear in GDAL's PROJ.4
  // export of the written file.
  struct Row { const char* label; std::function<bool(GeoProjectionConverter&)> setup; std::vector<const char*> expected; };
  const Row rows[] = {
      {"utm 17 south", [](GeoProjectionConverter& c) { return (bool)c.set_utm_projection("17M", nullptr); },
       {"+proj=utm", "+zone=17", "+south", "+datum=WGS84", "+units=m"}},
      {"user-defined tm", [](GeoProjectionConverter& c) {
         return (bool)c.set_transverse_mercator_projection(400000, -100000, 49, -2, 0.9996012717, nullptr);
       },
       {"+proj=tmerc", "+lat_0=49", "+lon_0=-2", "+k=0.9996012717", "+x_0=400000", "+y_0=-100000"}},
      {"longitude/latitude", [](GeoProjectionConverter& c) { return (bool)c.set_longlat_projection(nullptr); },
       {"+proj=longlat", "+datum=WGS84"}},
  };
  const char* proj4 = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
print(gdal.Open(sys.argv[1]).GetSpatialRef().ExportToProj4())
)";
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.label);
    GeoProjectionConverter converter;
    ASSERT_TRUE(row.setup(converter));
    testfiles::TempDir dir("raster");
    SRwriteOpener opener;
    ASSERT_TRUE(opener.set_file_name((dir / "p.tif").c_str()));
    opener.set_geoprojection_converter(&converter);
    std::unique_ptr<SRwriter> writer(opener.open());
    ASSERT_NE(nullptr, writer);
    writer->set_nrows(1);
    writer->set_ncols(1);
    writer->set_lower_left(10, 20);
    writer->set_step(0.5);
    ASSERT_TRUE(writer->write_header());
    writer->set(0, 0, 1);
    ASSERT_TRUE(writer->close(TRUE, FALSE));
    const std::string text = rtest::python(proj4, {dir / "p.tif"});
    // Only fragments are searched for, so the order of parameters and any extra parameters GDAL
    // adds do not matter.
    for (const char* part : row.expected) EXPECT_NE(std::string::npos, text.find(part)) << part << " in " << text;
  }
}
