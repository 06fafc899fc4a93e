// PLANS-PC DTM grids read as points: cells of every data type in their
// column-major order, the raster record, and the GeoTIFF keys of the header
// codes (whose EPSG meanings were checked with projinfo).
#include "formats/lasreader_dtm.hpp"

#include "foreign_fixtures.hpp"

#include <cstring>

using foreigntest::raster_fixture;

namespace
{
std::string dtm(const std::string& name) { return raster_fixture("dtm", name); }

// Each of the four fixtures holds five cells and is compared with its .xyz sibling twice, once
// after open and once after close and reopen, so reopen must restart at the first cell and give
// the same values.
TEST(LASreaderDTM, CellsOfEveryDataTypeInColumnOrder)
{
  for (const char* name : {"t0.dtm", "t1.dtm", "t2.dtm", "t3.dtm"})
  {
    LASreaderDTM reader;
    ASSERT_TRUE(reader.open(dtm(name).c_str())) << name;
    // npoints counts the grid cells.
    EXPECT_EQ(reader.npoints, 5) << name;
    foreigntest::expect_points(&reader, dtm(name) + ".xyz", 1e-6, 0.005);
    reader.close();
    ASSERT_TRUE(reader.reopen(dtm(name).c_str()));
    foreigntest::expect_points(&reader, dtm(name) + ".xyz", 1e-6, 0.005);
  }
}

TEST(LASreaderDTM, HeaderRasterRecordAndKeys)
{
  LASreaderDTM reader;
  ASSERT_TRUE(reader.open(dtm("t2.dtm").c_str()));
  const LASheader& h = reader.header;
  EXPECT_STREQ(h.generating_software, "via LASreaderDTM (201003)");
  // With 2 columns and 3 rows, the cell centres span 1015 - 1005 = 10 in x (one step of 10) and
  // 2025 - 2005 = 20 in y (two steps of 10).
  EXPECT_DOUBLE_EQ(h.min_x, 1005.0);
  EXPECT_DOUBLE_EQ(h.max_x, 1015.0);
  EXPECT_DOUBLE_EQ(h.min_y, 2005.0);
  EXPECT_DOUBLE_EQ(h.max_y, 2025.0);
  EXPECT_DOUBLE_EQ(h.min_z, 11.5);
  EXPECT_DOUBLE_EQ(h.max_z, 23.5);
  LASvlrRasterTNX raster;
  ASSERT_TRUE(foreigntest::raster_vlr(h, &raster));
  EXPECT_EQ(raster.ncols, 2);
  EXPECT_EQ(raster.nrows, 3);
  // the centre of the lower-left cell
  EXPECT_DOUBLE_EQ(raster.llx, 1005.0);
  EXPECT_DOUBLE_EQ(raster.lly, 2005.0);
  // UTM zone 17 NAD83 in metres with NAVD88 heights, keys in ascending order
  const std::vector<std::pair<int, int>> expected = {{1024, 1}, {3072, 26917}, {3076, 9001}, {4096, 5103}, {4099, 9001}};
  EXPECT_EQ(foreigntest::geo_keys(h), expected);
  const LASvlr* vlr = h.get_vlr(LASF_PROJECTION_USER_ID, GEO_KEY_DIRECTORY_RECORD_ID);
  ASSERT_NE(vlr, nullptr);
  // An 8-byte directory header, then 8 bytes for each of the 5 keys: 48 bytes.
  EXPECT_EQ(vlr->record_length_after_header, 8 + 8 * 5);
  // The 227-byte header, then a 54-byte record header with the 48-byte key directory, then a
  // second 54-byte record header with the 80-byte raster record.
  EXPECT_EQ(h.offset_to_point_data, 227u + 54u + 48u + 54u + 80u);
}

// The header codes fed to geo_keys, the (key, value) pairs expected back in order, and the exact
// text expected on stderr.
struct KeyCase
{
  I16 units[2];
  I16 coordinate_system, zone, horizontal_datum, vertical_datum;
  std::vector<std::pair<int, int>> keys;
  const char* message;
};

TEST(LASreaderDTM, GeoKeysOfTheHeaderCodes)
{
  // In these cases unit code 0 gives foot keys (9002), 1 gives metre keys (9001) and 2 adds none;
  // a WGS84 zone above 100 maps to 327xx (117 gives 32717); a zone or state-plane code the reader
  // has no mapping for yields no projection key, sometimes with a message and sometimes silently.
  const KeyCase cases[] = {
    {{1, 1}, 2, 32, 2, 0, {{1024, 1}, {3072, 25832}, {3076, 9001}, {4099, 9001}}, ""},
    {{2, 2}, 2, 17, 3, 0, {{1024, 1}, {3072, 32617}}, ""},
    {{2, 2}, 2, 117, 3, 0, {{1024, 1}, {3072, 32717}}, ""},
    {{2, 2}, 2, 61, 3, 0, {}, "UTM zone 61 for WGS84 out-of-range\n"},
    {{0, 0}, 2, 25, 1, 0, {{3076, 9002}, {4099, 9002}}, "UTM zone 25 for NAD27 out-of-range\n"},
    {{2, 2}, 3, 2500, 2, 0, {{1024, 1}, {3072, 32100}}, ""},
    {{2, 2}, 3, 1602, 2, 0, {{1024, 1}, {3072, 26980}}, ""},
    {{2, 2}, 3, 1603, 2, 0, {}, "state plane NAD83 zone 1603 not implemented\n"},
    {{2, 2}, 3, 4100, 1, 0, {}, ""},
    {{2, 2}, 0, 0, 0, 3, {{4096, 5030}}, ""},
    {{2, 2}, 0, 0, 0, 7, {}, ""},
  };
  for (const KeyCase& c : cases)
  {
    // Stderr is captured for every case, so a case that expects "" also checks that the reader
    // prints nothing.
    testing::internal::CaptureStderr();
    const std::vector<LASvlr_key_entry> keys =
      LASreaderDTM::geo_keys(c.units[0], c.units[1], c.coordinate_system, c.zone, c.horizontal_datum, c.vertical_datum);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.zone;
    std::vector<std::pair<int, int>> got;
    for (const LASvlr_key_entry& k : keys)
    {
      // With location 0 and count 1, value_offset holds the key's value itself rather than an
      // offset.
      EXPECT_EQ(k.tiff_tag_location, 0);
      EXPECT_EQ(k.count, 1);
      got.push_back({k.key_id, k.value_offset});
    }
    EXPECT_EQ(got, c.keys) << "zone " << c.zone << " datum " << c.horizontal_datum;
  }
}

// Damaged headers fail with their message; the signature is printed bounded.
TEST(LASreaderDTM, DamagedHeaders)
{
  const std::string good = foreigntest::read_file(dtm("t0.dtm"));
  ASSERT_GT(good.size(), 200u);
  std::string garbage = good;
  // All 21 signature bytes are overwritten and none is a terminator, so the message shows that
  // printing stops at 21 characters.
  memset(&garbage[0], 'G', 21);
  std::string bad_type = good;
  // Byte 154 is taken here as the data type code, and 7 as a code the reader does not know.
  bad_type[154] = 7;
  const struct
  {
    const char* what;
    std::string content;
    const char* message;
  } cases[] = {
    {"signature", garbage, "wrong signature 'GGGGGGGGGGGGGGGGGGGGG'\n"},
    {"data type", bad_type, "ERROR: unknown data type 7\n"},
    {"short", good.substr(0, 150), "ERROR: reading 2 byte horizontal_units for '"},
    {"empty", "", "ERROR: reading 21 byte signature for '"},
  };
  formatstest::ScratchDir dir;
  for (const auto& c : cases)
  {
    // Every case rewrites the same file. The messages are matched as substrings because the read
    // errors continue with the file name.
    ASSERT_TRUE(formatstest::write_file(dir.file("d.dtm"), c.content));
    LASreaderDTM reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(dir.file("d.dtm").c_str())) << c.what;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << "\n" << messages;
  }
}
} // namespace
