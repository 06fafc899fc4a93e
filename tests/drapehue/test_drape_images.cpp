// Image loading and pixel look-up against GDAL: every image is written by
// GDAL in one layout, and the pixel that our look-up returns for a point must
// be the one GDAL names for it (tests/fixtures/make_drape_images.py).
#include "tools/drapehue/drapeimage.hpp"
#include "raster/srimageformats.hpp"
#include "raster/srreader.hpp"
#include "raster/srreader_tif.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// one folder per test process: ctest runs the tests of this file in parallel
const std::string dir = "drape_images_" + std::to_string(getpid());

class DrapeImages : public ::testing::Test
{
public:
  static void SetUpTestSuite()
  {
    const std::string command = std::string(QUORVANE_PYTHON) + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/make_drape_images.py " + dir +
                                " 2>" + dir + ".log";
    std::system(("rm -rf " + dir).c_str());
    ASSERT_EQ(std::system(command.c_str()), 0) << "see " << dir << ".log";
  }

  static void TearDownTestSuite() { std::system(("rm -rf " + dir + " " + dir + ".log").c_str()); }
};

struct OracleLine
{
  F64 x, y;
  std::vector<I32> values;   // empty: off the image
};

std::vector<OracleLine> read_oracle(const std::string& name)
{
  std::vector<OracleLine> lines;
  std::ifstream in(dir + "/" + name + ".oracle");
  std::string text;
  while (std::getline(in, text))
  {
    std::istringstream s(text);
    OracleLine line;
    s >> line.x >> line.y;
    I32 v;
    while (s >> v) line.values.push_back(v);
    lines.push_back(line);
  }
  return lines;
}

// Loads the image and checks every oracle point: the same pixel, or off the
// image for both. Returns the number of points on the image.
void check_against_gdal(const std::string& name, I32 bands, I32 bits, I32 tolerance = 0)
{
  SCOPED_TRACE(name);
  DrapeImage image;
  ASSERT_TRUE(image.load_image((dir + "/" + name).c_str()));
  EXPECT_EQ(image.nbands, bands);
  EXPECT_EQ(image.bits, bits);
  const std::vector<OracleLine> lines = read_oracle(name);
  ASSERT_GT(lines.size(), 100u);
  size_t on = 0, wrong = 0;
  for (const OracleLine& line : lines)
  {
    U16 value;
    const BOOL hit = image.lookup_band(line.x, line.y, 0, &value, FALSE);
    if (line.values.empty())
    {
      EXPECT_FALSE(hit) << line.x << " " << line.y;
      continue;
    }
    on++;
    ASSERT_TRUE(hit) << line.x << " " << line.y;
    ASSERT_EQ((I32)line.values.size(), bands);
    for (I32 k = 0; k < bands; k++)
    {
      image.lookup_band(line.x, line.y, k, &value, FALSE);
      if (std::abs((I32)value - line.values[(size_t)k]) > tolerance) wrong++;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(on, lines.size() / 3);
}
} // namespace

TEST_F(DrapeImages, LayoutsMatchGdalPixelForPixel)
{
  struct Row
  {
    const char* name;
    I32 bands, bits;
  };
  const Row rows[] = {
      {"strip1_rgb8.tif", 3, 8},        {"strip16_rgb8.tif", 3, 8},       {"strip1_band_rgb8.tif", 3, 8},
      {"strip16_band_rgb8.tif", 3, 8},  {"tiled_rgb8.tif", 3, 8},         {"tiled_band_rgb8.tif", 3, 8},
      {"gray16.tif", 1, 16},            {"gray8_tiled.tif", 1, 8},        {"rgb16_tiled.tif", 3, 16},
      {"rgba8.tif", 4, 8},              {"rgbnir8_tiled_band.tif", 4, 8}, {"five8_strips.tif", 5, 8},
      {"two16_tiled.tif", 2, 16},       {"ycbcr_strips.tif", 4, 8},       {"ycbcr_tiled.tif", 4, 8},
      {"one_strip.tif", 1, 8},          {"no_counts_strip.tif", 3, 8},    {"no_counts_strip_band.tif", 3, 8},
      {"no_counts_tile.tif", 3, 8},          {"gray8_blocks.img", 1, 8},       {"rgb16.img", 3, 16},
      {"rgb8.png", 3, 8},               {"gray16.png", 1, 16},
      // strips without rows per strip: one strip (per plane) of all rows
      {"no_rps_strip_band.tif", 3, 8},  {"no_rps_no_counts_strip_band.tif", 3, 8}, {"no_rps_lzw_strip_band.tif", 3, 8},
      {"no_rps_strip.tif", 3, 8},       {"no_rps_lzw_strip.tif", 3, 8},
  };
  for (const Row& r : rows)
  {
    // YCbCr images come as RGBA: the oracle has the three colour bands
    const BOOL ycbcr = std::string(r.name).find("ycbcr") == 0;
    if (ycbcr)
    {
      SCOPED_TRACE(r.name);
      DrapeImage image;
      ASSERT_TRUE(image.load_image((dir + "/" + r.name).c_str()));
      EXPECT_EQ(image.nbands, 3);
      size_t wrong = 0, on = 0;
      for (const OracleLine& line : read_oracle(r.name))
      {
        U16 rgb[3];
        const BOOL hit = image.lookup_rgb(line.x, line.y, rgb, FALSE);
        EXPECT_EQ(hit, !line.values.empty());
        if (!hit || line.values.empty()) continue;
        on++;
        for (int k = 0; k < 3; k++)
          if (rgb[k] != line.values[(size_t)k]) wrong++;
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_GT(on, 100u);
      continue;
    }
    check_against_gdal(r.name, r.bands, r.bits);
  }
}

// The pixel buffer holds nrows x ncols x nbands samples of the image's
// width and nothing more: three and five bands are not padded to four and
// eight (a 10000 x 10000 RGB image took 400 MB where 300 MB hold it), in
// every format. The twin: the look-ups of the table above.
TEST_F(DrapeImages, PixelBufferHoldsTheBandsOfEachPixelUnpadded)
{
  struct Row
  {
    const char* name;
    size_t rows, cols, bands, bytes;
  };
  const Row rows[] = {
      {"strip16_rgb8.tif", 100, 300, 3, 1}, {"five8_strips.tif", 100, 300, 5, 1}, {"rgb16_tiled.tif", 100, 300, 3, 2},
      {"two16_tiled.tif", 100, 300, 2, 2},  {"rgba8.tif", 100, 300, 4, 1},        {"gray8_tiled.tif", 100, 300, 1, 1},
      {"rgb8.png", 40, 70, 3, 1},           {"gray16.png", 33, 21, 1, 2},         {"rgb16.img", 70, 90, 3, 2},
      {"gray8_blocks.img", 130, 1000, 1, 1},
  };
  DrapeImage image;
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(image.load_image((dir + "/" + r.name).c_str()));
    EXPECT_EQ(image.buffer_bytes(), r.rows * r.cols * r.bands * r.bytes);
  }
  image.free_image();
  EXPECT_EQ(image.buffer_bytes(), 0u);
}

// Blocks that hold nothing are left out of a sparse file (offset and byte
// count 0) and read as zeros, as GDAL reads them: first blocks, whole block
// rows and partial last blocks, in every layout.
TEST_F(DrapeImages, SparseImagesReadAbsentBlocksAsZeros)
{
  struct Row
  {
    const char* name;
    I32 bands, bits;
  };
  const Row rows[] = {
      {"sparse_tiled_rgb8.tif", 3, 8},         {"sparse_tiled_band_rgb8.tif", 3, 8}, {"sparse_tiled_gray16.tif", 1, 16},
      {"sparse_strip16_rgb8.tif", 3, 8},       {"sparse_strip1_rgb8.tif", 3, 8},     {"sparse_strip16_band_rgb16.tif", 3, 16},
      {"sparse_ycbcr_strips.tif", 3, 8},       {"sparse_ycbcr_tiled.tif", 3, 8},
  };
  for (const Row& r : rows)
  {
    ::testing::internal::CaptureStderr();
    check_against_gdal(r.name, r.bands, r.bits);
    // an absent block is no failure: libtiff is not asked to read it
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("byte count"), std::string::npos) << r.name;
  }
}

TEST_F(DrapeImages, GeoreferenceFromTagsWorldFilesAndRasterType)
{
  // PixelIsPoint and a tie point away from the corner, a world file with and
  // without rotation terms: all placed as GDAL places them
  check_against_gdal("point.tif", 3, 8);
  check_against_gdal("tiepoint.tif", 1, 8);
  check_against_gdal("worldfile.tif", 3, 8);
  check_against_gdal("rotated.tif", 3, 8);

  DrapeImage image;
  ASSERT_TRUE(image.load_image((dir + "/worldfile.tif").c_str()));
  EXPECT_TRUE(image.axis_aligned);
  EXPECT_EQ(image.ll_x, 1000.0);
  EXPECT_EQ(image.ur_y, 2000.0);
  EXPECT_EQ(image.ll_y, 1950.0);
  EXPECT_EQ(image.ur_x, 1150.0);
  ASSERT_TRUE(image.load_image((dir + "/rotated.tif").c_str()));
  EXPECT_FALSE(image.axis_aligned);
}

TEST_F(DrapeImages, ScaleUpOfEightBitSamples)
{
  DrapeImage image;
  ASSERT_TRUE(image.load_image((dir + "/strip16_rgb8.tif").c_str()));
  const OracleLine line = read_oracle("strip16_rgb8.tif")[0];
  ASSERT_FALSE(line.values.empty());
  U16 raw[3], up[3], gray[3], rgbnir[4];
  ASSERT_TRUE(image.lookup_rgb(line.x, line.y, raw, FALSE));
  ASSERT_TRUE(image.lookup_rgb(line.x, line.y, up, TRUE));
  ASSERT_TRUE(image.lookup_gray(line.x, line.y, 2, gray, TRUE));
  for (int k = 0; k < 3; k++) EXPECT_EQ(up[k], raw[k] * 256);
  EXPECT_EQ(gray[0], raw[2] * 256);
  EXPECT_EQ(gray[1], gray[0]);
  // 16-bit samples come unchanged either way
  ASSERT_TRUE(image.load_image((dir + "/rgba8.tif").c_str()));
  ASSERT_TRUE(image.lookup_rgbnir(line.x, line.y, rgbnir, TRUE));
  ASSERT_TRUE(image.load_image((dir + "/gray16.tif").c_str()));
  const OracleLine g = read_oracle("gray16.tif")[0];
  U16 a, b;
  ASSERT_TRUE(image.lookup_band(g.x, g.y, 0, &a, TRUE));
  ASSERT_TRUE(image.lookup_band(g.x, g.y, 0, &b, FALSE));
  EXPECT_EQ(a, b);
  EXPECT_EQ((I32)a, g.values[0]);
}

TEST_F(DrapeImages, RefusedImagesAndTheirMessages)
{
  struct Row
  {
    std::string name;
    std::string message;   // a line that stderr must hold; empty: no output at all
  };
  const std::vector<Row> rows = {
      {"bits12.tif", "ERROR: nbits 12 not supported by SRreader_tif\n"},
      {"int64.tif", "ERROR: nbits 64 only supported for floating point values by SRreader_tif\n"},
      {"bands11.tif", "ERROR: images with 11 bands not supported\n"},
      {"nogeo.tif", "WARNING: cannot open world file '" + dir + "/nogeo.tfw' or '" + dir + "/nogeo.TFW'\n"},
      {"five_lines.tif", "WARNING: corrupt world file\n"},
      // a damaged block stays refused, named by its row (and its column for a tile)
      {"damaged.tif", "ERROR: reading row 40 of 100 of image '" + dir + "/damaged.tif' failed\n"},
      {"damaged_tiled.tif", "ReadImage: failure in TIFFReadTile for the tile at column 64, row 32\n"},
      {"damaged_tiled.tif", "ERROR: reading row 32 of 100 of image '" + dir + "/damaged_tiled.tif' failed\n"},
      // so does a YCbCr block that libtiff has no decoder for
      {"unknown_codec_ycbcr_strips.tif", "ReadImage: failure in TIFFReadRGBAStrip for row 0\n"},
      {"unknown_codec_ycbcr_strips.tif", "ERROR: reading row 0 of 100 of image '" + dir + "/unknown_codec_ycbcr_strips.tif' failed\n"},
      {"unknown_codec_ycbcr_tiled.tif", "ReadImage: failure in TIFFReadRGBATile for the tile at column 0, row 0\n"},
      {"unknown_codec_ycbcr_tiled.tif", "ERROR: reading row 0 of 100 of image '" + dir + "/unknown_codec_ycbcr_tiled.tif' failed\n"},
      // block tables of another length than the layout needs (libtiff drops
      // them and fills in zeros, which are no absent blocks) or missing
      {"dropped_strip1.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + dir + "/dropped_strip1.tif' has a count of 1 but the image has 4000 strips\n"},
      {"dropped_strip1_band.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + dir + "/dropped_strip1_band.tif' has a count of 3 but the image has 12000 strips\n"},
      {"dropped_ycbcr.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + dir + "/dropped_ycbcr.tif' has a count of 1 but the image has 375 strips\n"},
      {"dropped_tiled.tif", "ERROR: TIFFTAG_TILEOFFSETS of image '" + dir + "/dropped_tiled.tif' has a count of 1 but the image has 250000 tiles\n"},
      {"dropped_bigtiff_be.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + dir + "/dropped_bigtiff_be.tif' has a count of 6 but the image has 600 strips\n"},
      {"long_table.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + dir + "/long_table.tif' has a count of 7 but the image has 4 strips\n"},
      {"no_byte_counts.tif", "ERROR: failed to get TIFFTAG_STRIPBYTECOUNTS of image '" + dir + "/no_byte_counts.tif'\n"},
      // separate planes without rows per strip whose length claims 60000
      // rows over 20000 bytes a plane: refused on opening, before the image
      // buffer is allocated
      {"no_rps_claims_band.tif",
       "ERROR: strip 0 of image '" + dir + "/no_rps_claims_band.tif' needs 120000000 bytes for its 60000 rows at offset "},
      // byte counts computed from the layout of an uncompressed strip of 20000 rows
      {"no_counts_past_end.tif", "ERROR: TIFFTAG_STRIPBYTECOUNTS of image '" + dir + "/no_counts_past_end.tif' is missing and strip 0 of "
                                 "18000000 bytes computed from the layout at offset 520 runs past the end of the file of 90520 bytes\n"},
      {"palette8.png", "ERROR: image is a palette image. palette images not supported.\n"},
      {"short_tiepoint.tif", "WARNING: tiepoint tag has 3 and pixscale tag 3 values\n"},
      {"rgb_f64.img", "ERROR in SRreader_img::open(): unsupported 64 bit data type for RGB 10 in '" + dir + "/rgb_f64.img'\n"},
      {"gray_f32.img", "ERROR: image bands have 32 bits. not implemented.\n"},
      // the file's own pixel type: 4 bits, 2 bits, complex of two 32-bit floats
      {"gray_u4.img", "ERROR in SRreader_img::open(): unsupported data type 2 in '" + dir + "/gray_u4.img'\n"},
      {"rgb_u2.img", "ERROR in SRreader_img::open(): unsupported data type 1 in '" + dir + "/rgb_u2.img'\n"},
      {"gray_c64.img", "ERROR in SRreader_img::open(): unsupported data type 11 in '" + dir + "/gray_c64.img'\n"},
      {"strip16_rgb8.jpg", ""},
      {"missing.tif", "ERROR: cannot open TIF image '" + dir + "/missing.tif'\n"},
      {"missing.img", "ERROR: cannot open IMG image '" + dir + "/missing.img'\n"},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    DrapeImage image;
    ::testing::internal::CaptureStderr();
    const BOOL ok = image.load_image((dir + "/" + r.name).c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(image.loaded());
    if (!r.message.empty()) EXPECT_NE(err.find(r.message), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
}

TEST_F(DrapeImages, ReaderDeliversEveryPixelOnceAndClosesQuietly)
{
  SRreader_tif reader;
  ASSERT_TRUE(reader.open((dir + "/strip16_rgb8.tif").c_str()));
  EXPECT_EQ(reader.nrows, 100);
  EXPECT_EQ(reader.ncols, 300);
  I64 count = 0;
  while (reader.read_value()) count++;
  EXPECT_EQ(count, 100 * 300);
  ::testing::internal::CaptureStderr();
  reader.close();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Whole rows and single cells, mixed in every order (a row from the start of
// an image row, a row begun mid-row), deliver the same samples as reading
// every cell on its own; the samples between the cells stay untouched.
TEST_F(DrapeImages, RowsAndCellsDeliverTheSameSamples)
{
  const char* const names[] = {"strip1_rgb8.tif", "strip16_rgb8.tif", "strip16_band_rgb8.tif", "tiled_rgb8.tif", "tiled_band_rgb8.tif",
                               "gray16.tif",      "rgb16_tiled.tif",  "five8_strips.tif",      "two16_tiled.tif", "ycbcr_strips.tif",
                               "ycbcr_tiled.tif", "gray8_blocks.img", "rgb16.img",             "rgb8.png",        "gray16.png",
                               "sparse_tiled_band_rgb8.tif", "sparse_strip16_rgb8.tif"};
  for (const char* name : names)
  {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    BOOL recognised = FALSE;
    std::unique_ptr<SRreader> cells(sr_open_image(path.c_str(), &recognised));
    std::unique_ptr<SRreader> rows(sr_open_image(path.c_str(), &recognised));
    ASSERT_TRUE(cells && rows);
    const I32 ncols = rows->ncols;
    const I64 total = (I64)rows->nrows * ncols;
    const I32 bands = rows->nbands;
    const I32 step = bands + 1;
    const BOOL wide = (rows->nbits == 16);
    const U16 mask = wide ? 0xFFFF : 0xFF;
    std::vector<U16> want;
    while (cells->read_value())
    {
      for (I32 k = 0; k < bands; k++) want.push_back((U16)(cells->value[k] & mask));
      want.push_back(0xAB);
    }
    ASSERT_EQ((I64)want.size(), total * step);

    std::vector<U16> got;
    std::vector<U16> row16((size_t)ncols * (size_t)step);
    std::vector<U8> row8((size_t)ncols * (size_t)step);
    I64 done = 0;
    for (I32 kind = 0; done < total; kind = (kind + 1) % 4)
    {
      // 0: a row from the start of an image row; 1: one cell; 2: a row begun
      // one cell into an image row; 3: the cells up to the next image row
      if (kind == 0 || kind == 2)
      {
        if (total - done < ncols) continue;
        std::fill(row16.begin(), row16.end(), (U16)0xAB);
        std::fill(row8.begin(), row8.end(), (U8)0xAB);
        ASSERT_TRUE(rows->read_row(wide ? (void*)row16.data() : (void*)row8.data(), bands, step, wide)) << done;
        for (size_t i = 0; i < row16.size(); i++) got.push_back(wide ? row16[i] : (U16)row8[i]);
        done += ncols;
        continue;
      }
      const I64 n = (kind == 1) ? 1 : ncols - 1;
      for (I64 i = 0; i < n && done < total; i++, done++)
      {
        ASSERT_TRUE(rows->read_value()) << done;
        for (I32 k = 0; k < bands; k++) got.push_back((U16)(rows->value[k] & mask));
        got.push_back(0xAB);
      }
    }
    EXPECT_TRUE(got == want);
    EXPECT_EQ(rows->r_count, total);
    EXPECT_FALSE(rows->read_row(row16.data(), bands, step, TRUE));
    EXPECT_FALSE(rows->read_value());
    ::testing::internal::CaptureStderr();
    rows->close();
    cells->close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}
