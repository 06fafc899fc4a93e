// The one world-file reader under the rules of each image kind, and the
// table that picks the image reader by the name.
#include "raster/srimageformats.hpp"
#include "raster/srreader.hpp"
#include "raster/worldfile.hpp"
#include "tests/support/testfiles.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(WorldFile, RulesOfPngAndTifImages)
{
  testfiles::ScratchDir dir("raster");
  // the fourth line holds no number
  ASSERT_TRUE(testfiles::write_file(dir.file("gap.pgw"), "2.0\n0.0\n0.0\nnone\n100.0\n200.0\n"));
  ASSERT_TRUE(testfiles::write_file(dir.file("gap.TFW"), "2.0\n0.0\n0.0\nnone\n100.0\n200.0\n"));
  ASSERT_TRUE(testfiles::write_file(dir.file("ok.pgw"), "2.0\n0.0\n0.0\n-3.0\n100.0\n200.0\n"));
  struct Row
  {
    const char* image;
    const WorldFileRules* rules;
    BOOL read;
    const char* message;  // "" for none
  };
  const Row rows[] = {
      {"gap.png", &PNG_WORLD_FILE, FALSE, "WARNING: corrupt world file\n"},
      {"gap.tif", &TIF_WORLD_FILE, TRUE, ""},  // the upper-case name, the term left unset
      {"ok.png", &PNG_WORLD_FILE, TRUE, ""},
      {"ok.tif", &TIF_WORLD_FILE, FALSE, "WARNING: cannot open world file '@/ok.tfw' or '@/ok.TFW'\n"},
  };
  for (const Row& row : rows)
  {
    WorldFile world;
    testing::internal::CaptureStderr();
    EXPECT_EQ(row.read, world.read(dir.file(row.image).c_str(), *row.rules)) << row.image;
    std::string expected = row.message;
    const size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, dir.path());
    const size_t again = expected.find('@');
    if (again != std::string::npos) expected.replace(again, 1, dir.path());
    EXPECT_EQ(expected, testing::internal::GetCapturedStderr()) << row.image;
  }
  WorldFile gap;
  ASSERT_TRUE(gap.read(dir.file("gap.tif").c_str(), TIF_WORLD_FILE));
  EXPECT_EQ(2.0, gap.step_x);
  EXPECT_EQ(-32767.0, gap.step_y);
  EXPECT_EQ(100.0, gap.center_x);

  WorldFile ok;
  ASSERT_TRUE(ok.read(dir.file("ok.png").c_str(), PNG_WORLD_FILE));
  struct Image : SRreader
  {
    BOOL read_value() override { return FALSE; }
  } image;
  image.ncols = 4;
  image.nrows = 2;
  ok.georeference(image);
  EXPECT_EQ(99.0, image.llx);
  EXPECT_EQ(201.5 - 6.0, image.lly);
  EXPECT_EQ(107.0, image.urx);
  EXPECT_EQ(201.5, image.ury);

  // names too short for an extension: only the GeoTIFF rules take a leading dot
  for (const WorldFileRules* rules : {&PNG_WORLD_FILE, &TIF_WORLD_FILE})
  {
    WorldFile w;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(w.read(".a", *rules));
    const std::string message = testing::internal::GetCapturedStderr();
    if (rules == &PNG_WORLD_FILE)
      EXPECT_EQ("ERROR: file name '.a' is not a valid PNG file\n", message);
    else
      EXPECT_EQ("WARNING: cannot open world file '.tfw' or '.TFW'\n", message);
  }
}

// A term that parses as a number but is not finite ("nan", "inf"), or terms
// that put every pixel on one line (a step of 0, or rotation terms that
// cancel the steps), place no image: the file reads as corrupt under both
// rules. The twins: a positive y step (south-up), rotation terms written as
// 0.0, exponents, a rotated file, and a quarter turn whose steps are 0.
TEST(WorldFile, TermsThatPlaceNoPixelMakeTheFileCorrupt)
{
  testfiles::ScratchDir dir("raster");
  struct Row
  {
    const char* text;
    BOOL read;
  };
  const Row rows[] = {
      {"1\n0\n0\n-1\nnan\n1999\n", FALSE},
      {"NaN\n0\n0\n-1\n1000\n1999\n", FALSE},
      {"1\n0\n0\n-1\ninf\n1999\n", FALSE},
      {"1\n0\n0\n-infinity\n1000\n1999\n", FALSE},
      {"1\n0\n0\n-1\n1000\n1e999\n", FALSE},  // out of range: inf
      {"0\n0\n0\n-1\n1000\n1999\n", FALSE},
      {"1\n0\n0\n-0.0\n1000\n1999\n", FALSE},
      {"1\n1\n1\n-1\n1000\n1999\n", TRUE},   // rotated: 1 * -1 - 1 * 1 != 0
      {"1\n1\n-1\n-1\n1000\n1999\n", FALSE},  // 1 * -1 - (-1) * 1 == 0: a line
      {"1\n0\n0\n-1\n1000\n1999\n", TRUE},
      {"0.5\n0.0\n0.0\n0.5\n1000\n1999\n", TRUE},  // south-up
      {"5e-1\n0\n0\n-5E-1\n1.0e+03\n1.999E3\n", TRUE},
      {"0\n2\n2\n0\n1000\n1999\n", TRUE},  // a quarter turn: both steps 0
  };
  for (const Row& row : rows)
  {
    const BOOL read = row.read;
    for (const WorldFileRules* rules : {&PNG_WORLD_FILE, &TIF_WORLD_FILE})
    {
      SCOPED_TRACE(std::string(row.text) + rules->lower);
      ASSERT_TRUE(testfiles::write_file(dir.file(std::string("w.") + rules->lower), row.text));
      WorldFile world;
      testing::internal::CaptureStderr();
      EXPECT_EQ(read, world.read(dir.file("w.img").c_str(), *rules));
      EXPECT_EQ(read ? "" : "WARNING: corrupt world file\n", testing::internal::GetCapturedStderr());
    }
  }
}

TEST(ImageFormats, TheNamePicksTheFirstFormatItContains)
{
  const struct
  {
    const char* name;
    const char* kind;  // nullptr: no image format
  } rows[] = {
      {"ortho.tif", "TIF"}, {"ORTHO.TIF", "TIF"}, {"ortho.tiff", "TIF"}, {"mask.png", "PNG"},
      {"dem.IMG", "IMG"},   {"a.png.img", "PNG"}, {"a.img.tif", "TIF"},  {"photo.jpg", nullptr},
      {"tif", nullptr},
  };
  for (const auto& row : rows)
  {
    const SRimageFormat* format = sr_image_format(row.name);
    if (row.kind == nullptr)
    {
      EXPECT_EQ(nullptr, format) << row.name;
      BOOL recognised = TRUE;
      EXPECT_EQ(nullptr, sr_open_image(row.name, &recognised));
      EXPECT_FALSE(recognised);
    }
    else
    {
      ASSERT_NE(nullptr, format) << row.name;
      EXPECT_STREQ(row.kind, format->kind) << row.name;
    }
  }
  BOOL recognised = FALSE;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, sr_open_image("/nonexistent/none.png", &recognised));
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(recognised);
  EXPECT_NE(std::string::npos, message.find("ERROR: cannot open PNG image '/nonexistent/none.png'\n")) << message;

  // a PNG that is there but placed by a '.wld' file: the error names the
  // world file looked for; with its '.pgw' the same image opens
  testfiles::ScratchDir dir("raster");
  static const char png[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
                            "\x00\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x78\x9c\x63"
                            "\x60\x07\x00\x00\x09\x00\x08\x20\x23\xc3\x8c\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  const std::string world = "1\n0\n0\n-1\n0.5\n0.5\n";
  ASSERT_TRUE(testfiles::write_file(dir.file("o.png"), std::string(png, sizeof(png) - 1)));
  ASSERT_TRUE(testfiles::write_file(dir.file("o.wld"), world));
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, sr_open_image(dir.file("o.png").c_str(), &recognised));
  const std::string wld = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, wld.find("ERROR: cannot open PNG image '" + dir.file("o.png") + "' without its world file '" +
                                        dir.file("o.pgw") + "'\n")) << wld;
  ASSERT_TRUE(testfiles::write_file(dir.file("o.pgw"), world));
  SRreader* placed = sr_open_image(dir.file("o.png").c_str(), &recognised);
  ASSERT_NE(nullptr, placed);
  EXPECT_EQ(1, placed->ncols);
  delete placed;
}
