/*
 * These tests cover the front end's file list in four parts: the header texts built from a LASfile
 * by GuiHeaderTexts (at creation, after a reset and for versions 1.2 and 1.4), the basename and
 * origin helpers, and GuiFiles loading files through a LASreadOpener and then removing them.
 * Loading must keep the selection, the point total, the union box and the origin consistent. Point
 * files come from a Python fixture script. The last test patches the header bounding box of a
 * copied file to check that the points' own extent is used in its place.
 */
#include <gtest/gtest.h>

#include "frontend/guifiles.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "tests/input/test_support.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Gathers every text in one fixed order, the five return texts between header and offsets, so that
// whole GuiHeaderTexts values compare as one vector.
std::vector<std::string> all(const GuiHeaderTexts& t)
{
  return {t.file, t.version, t.source, t.system_identifier, t.generating_software, t.points, t.type, t.x, t.y, t.z,
          t.compression, t.vlrs, t.global_encoding, t.header, t.returns[0], t.returns[1], t.returns[2], t.returns[3],
          t.returns[4], t.offsets, t.scales, t.projection, t.horizontal, t.vertical};
}

// Writes a LAS file with the oracle's maker; its header values follow from
// the points.
std::string make_las(const testsupport::ScratchDir& dir, const char* name, int count, const char* version = "1.2")
{
  const std::string path = dir.file(name);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void; if the script fails, the path is still returned and the later load fails.
  EXPECT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", path, "--format", "1", "--version", version,
                                        "--count", std::to_string(count)}));
  return path;
}
} // namespace

TEST(GuiFiles, HeaderTexts)
{
  LASfile f;
  f.file_name = "/data/tiles/t1.las";
  f.version_major = 1;
  f.version_minor = 4;
  f.file_source_ID = 17;
  f.file_creation_day = 45;
  f.file_creation_year = 2021;
  // Only 32 of the 34 source bytes are copied, so the trailing "XX" never reaches the field and
  // the expected text quotes just the 32 characters.
  memcpy(f.system_identifier, "0123456789abcdef0123456789abcdefXX", 32);
  strcpy(f.generating_software, "tiler");
  f.number_of_point_records = 0;
  // 5000000000 does not fit in 32 bits: the point text shows it in full, while the first-return
  // text is expected to show 4294967295.
  f.extended_number_of_point_records = 5000000000ull;
  f.extended_number_of_points_by_return[0] = 5000000000ull;
  f.extended_number_of_points_by_return[1] = 7;
  // Ignored while the version is 1.4; after the switch to 1.2 below it becomes the shown
  // 2nd-return count.
  f.number_of_points_by_return[1] = 99; // legacy counts are not shown for 1.4
  f.point_data_format = 6;
  f.point_data_record_length = 30;
  f.min_x = 512345.67; f.max_x = 513345.67;
  f.min_y = 5403210.25; f.max_y = 5404210.25;
  f.min_z = -1.5; f.max_z = 99.25;
  // The all-ones chunk size appears in the compression text as its decimal value 4294967295.
  f.compression_major = 3; f.compression_minor = 4; f.compression_revision = 17; f.compression_chunk_size = 0xFFFFFFFFu;
  f.number_of_variable_length_records = 3;
  f.global_encoding = 17;
  f.header_size = 375;
  f.offset_to_point_data = 1201;
  f.x_offset = 500000; f.y_offset = 5400000; f.z_offset = 0;
  f.x_scale_factor = 0.01; f.y_scale_factor = 0.01; f.z_scale_factor = 0.001;
  f.projection = "UTM 32 northern hemisphere";
  // Unit 1 is expected as "horizontal meter" and 2 as "vertical survey feet"; -1 below gives empty
  // texts.
  f.horizontal_unit = 1;
  f.vertical_unit = 2;
  const std::vector<std::string> expected = {
    "selected file: /data/tiles/t1.las", "LAS version: 1.4", "source ID:    17 created: 45/2021",
    "'0123456789abcdef0123456789abcdef'", "'tiler'", "# of points: 5000000000", "point type: 6 point size: 30",
    "x: 512345.67 513345.67", "y: 5403210.25 5404210.25", "z: -1.5 99.25", "compression: Tarnex 3.4r17 4294967295",
    "# of VLRs: 3", "global_encoding: 17", "header size: 375 offset: 1201", "# of 1st returns: 4294967295",
    "# of 2nd returns: 7", "# of 3rd returns: 0", "# of 4th returns: 0", "# of 5th returns: 0", "offset x y z: 500000 5400000 0",
    "scale x y z: 0.01 0.01 0.001", "UTM 32 northern hemisphere", "horizontal meter", "vertical survey feet"};
  EXPECT_EQ(expected, all(GuiHeaderTexts::of(f)));

  // With version 1.2 the legacy fields are read: 12 points and 99 second returns, and
  // compression_major 0 reads "none".
  f.version_minor = 2;
  f.number_of_point_records = 12;
  f.compression_major = 0;
  f.horizontal_unit = -1;
  f.vertical_unit = -1;
  const GuiHeaderTexts t = GuiHeaderTexts::of(f);
  EXPECT_EQ("# of points: 12", t.points);
  EXPECT_EQ("# of 2nd returns: 99", t.returns[1]);
  EXPECT_EQ("compression: none", t.compression);
  EXPECT_EQ("", t.horizontal);
  EXPECT_EQ("", t.vertical);

  // the labels at creation and after a reset differ in two texts
  EXPECT_EQ("# points: ", GuiHeaderTexts::at_creation().points);
  EXPECT_EQ("# VLRs: ", GuiHeaderTexts::at_creation().vlrs);
  EXPECT_EQ("# of points: ", GuiHeaderTexts::reset().points);
  EXPECT_EQ("# of VLRs: ", GuiHeaderTexts::reset().vlrs);
  EXPECT_EQ("source ID:       created:", GuiHeaderTexts::reset().source);
  EXPECT_EQ("no projection", GuiHeaderTexts::reset().projection);
}

TEST(GuiFiles, BasenameAndOrigin)
{
  const char* const cases[][2] = {{"/a/b/c.las", "c.las"}, {"c.las", "c.las"}, {"d:\\x\\y.tnx", "y.tnx"},
                                  {"/top.las", "/top.las"}, {"a/b\\c.las", "c.las"}};
  // Both '/' and '\\' split; "/top.las" is expected back whole. The streamed input names the
  // failing case.
  for (auto& c : cases) EXPECT_STREQ(c[1], GuiFiles::gui_file_basename(c[0])) << c[0];
  // a union centre of (512345.6, 5403210.2) with scale factors 0.01
  EXPECT_EQ(510000.0f, GuiFiles::origin_of(512345.6 - 500, 512345.6 + 500, 0.01));
  EXPECT_EQ(5400000.0f, GuiFiles::origin_of(5403210.2 - 70, 5403210.2 + 70, 0.01));
  EXPECT_EQ(20000.0f, GuiFiles::origin_of(15000.0, 15000.0, 0.01)); // halves away from zero
  EXPECT_EQ(-20000.0f, GuiFiles::origin_of(-15000.0, -15000.0, 0.01));
  // A zero scale leaves the centre unrounded.
  EXPECT_EQ(1234.5f, GuiFiles::origin_of(1234.5, 1234.5, 0.0));
}

TEST(GuiFiles, LoadAndRemove)
{
  testsupport::ScratchDir dir;
  const std::string empty = make_las(dir, "empty.las", 0);
  const std::string a = make_las(dir, "a.las", 20);
  const std::string b = make_las(dir, "b.las", 30, "1.4");
  const std::string junk = dir.file("junk.las");
  FILE* j = fopen(junk.c_str(), "w");
  fputs("not a point file", j);
  fclose(j);

  LASreadOpener opener;
  for (const std::string& n : {empty, junk, a})
    ASSERT_TRUE(opener.add_file_name(n.c_str()));
  GeoProjectionConverter converter;
  GuiFiles files;
  // Captured so the messages about the unreadable file stay out of the test output.
  testing::internal::CaptureStderr();
  // Three names, two loaded: the empty file and a.las; the junk file fails to load.
  EXPECT_EQ(2, files.load_input_files(&opener, &converter));
  testing::internal::GetCapturedStderr();
  // the unreadable name left the opener
  ASSERT_EQ(2u, opener.get_file_name_count());
  // With junk removed, a.las moves to opener index 1.
  EXPECT_EQ(a, opener.get_file_name(1));
  ASSERT_EQ(2, files.count());
  EXPECT_EQ(0, files.selected);
  // the empty file started neither the total nor the union
  EXPECT_EQ(20u, files.point_total);
  const LASfile& fa = files.files[1];
  EXPECT_EQ(fa.min_x, files.union_min[0]);
  EXPECT_EQ(fa.max_y, files.union_max[1]);
  const F32 origin_x = files.origin_x;
  EXPECT_EQ(GuiFiles::origin_of(fa.min_x, fa.max_x, fa.x_scale_factor), origin_x);
  // Per-file boxes hold coordinates relative to the shared origin, narrowed to F32.
  EXPECT_EQ((F32)(fa.min_x - origin_x), fa.box[0]);
  EXPECT_EQ("no projection", fa.projection);
  EXPECT_EQ("compression: none", files.header_texts().compression);

  // a second batch keeps the origin and selects its first entry
  ASSERT_TRUE(opener.add_file_name(b.c_str()));
  // Only b.las, the opener's new name, is loaded; index 2 becomes the selection.
  EXPECT_EQ(1, files.load_input_files(&opener, &converter));
  EXPECT_EQ(2, files.selected);
  EXPECT_EQ(origin_x, files.origin_x);
  // 20 + 30 points.
  EXPECT_EQ(50u, files.point_total);
  EXPECT_EQ("LAS version: 1.4", files.header_texts().version);
  EXPECT_EQ("selected file: " + b, files.header_texts().file);

  // removing the selected last entry selects the new last one
  files.gui_remove_file(&opener, 2);
  EXPECT_EQ(1, files.selected);
  EXPECT_EQ(2u, opener.get_file_name_count());
  files.gui_remove_file(&opener, 5); // out of range: nothing
  // Removing the empty file at index 0 shifts a.las down to index 0, and the selection follows it.
  files.gui_remove_file(&opener, 0);
  EXPECT_EQ(0, files.selected);
  EXPECT_EQ(a, files.files[0].file_name);
  files.gui_remove_file(&opener, 0);
  // nothing left selects nothing, and every text is reset
  EXPECT_EQ(-1, files.selected);
  EXPECT_FALSE(files.has_selection());
  // All ones marks "no total" once the list is empty.
  EXPECT_EQ(~(U64)0, files.point_total);
  EXPECT_EQ(all(GuiHeaderTexts::reset()), all(files.header_texts()));
  EXPECT_EQ(0u, opener.get_file_name_count());
}

// A file read through a merging and area-querying opener still gets its own
// header: the front end opens every file on its own.
TEST(GuiFiles, EachFileKeepsItsOwnHeader)
{
  testsupport::ScratchDir dir;
  const std::string a = make_las(dir, "a.las", 10);
  const std::string b = make_las(dir, "b.las", 25);
  LASreadOpener opener;
  // The merge and area options must not change the per-file header values checked below: 10 and 25
  // points.
  ASSERT_TRUE(testsupport::parse(opener, {"-i", a, b, "-merged", "-inside", "0", "0", "1", "1"}));
  GuiFiles files;
  // A null converter is accepted.
  EXPECT_EQ(2, files.load_input_files(&opener, nullptr));
  EXPECT_EQ(10u, files.files[0].number_of_point_records);
  EXPECT_EQ(25u, files.files[1].number_of_point_records);
  EXPECT_NE(0.0, files.files[1].max_x);
}

// A file whose header box its points' integers cannot reach (here a million
// times the points' coordinates) is shown, picked and clipped by the extent
// of its points: that of the same file with its sound header.
TEST(GuiFiles, BoxBeyondThePointsIntegersGivesWayToThePoints)
{
  testsupport::ScratchDir dir;
  const std::string a = make_las(dir, "a.las", 30);
  std::string data = testfiles::read_file(a);
  // The six doubles of the LAS header bounding box start at byte 179, so 179 + 6 * 8 = 227 bytes
  // must exist.
  ASSERT_GT(data.size(), 227u);
  double box[6];
  memcpy(box, &data[179], sizeof(box));
  for (double& v : box) v *= 1e6;
  memcpy(&data[179], box, sizeof(box));
  const std::string b = dir.file("b.las");
  ASSERT_TRUE(testsupport::write_file(b, data));
  LASreadOpener opener;
  ASSERT_TRUE(testsupport::parse(opener, {"-i", a, b}));
  GuiFiles files;
  testing::internal::CaptureStderr();
  const I32 loaded = files.load_input_files(&opener, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(2, loaded) << err;
  // The loader reports that the scaled box cannot be expressed by the points' integers.
  EXPECT_NE(err.find("cannot be expressed"), std::string::npos) << err;
  const LASfile& sound = files.files[0];
  const LASfile& damaged = files.files[1];
  EXPECT_EQ((std::vector<F64>{sound.min_x, sound.min_y, sound.min_z, sound.max_x, sound.max_y, sound.max_z}),
            (std::vector<F64>{damaged.min_x, damaged.min_y, damaged.min_z, damaged.max_x, damaged.max_y, damaged.max_z}));
  // The first four box entries match the sound file, so picking and clipping use the same extent.
  for (int k = 0; k < 4; k++) EXPECT_EQ(sound.box[k], damaged.box[k]) << k;
}
