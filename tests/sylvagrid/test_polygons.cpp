// Polygon plots: the text and shapefile readers with their attribute table,
// the plot lists, and the inside test against an exact even-odd oracle.
#include "canopy_test_support.hpp"
#include "sylvagrid_run_support.hpp"
#include "tools/sylvagrid/canopyplots.hpp"
#include "vector/dbfreader.hpp"
#include "vector/polygonalplot.hpp"
#include "vector/polygonreader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <random>
#include <unistd.h>

using sylvagrid_run::fresh_dir;

namespace
{
// Writes the bytes in binary mode so the built files reach disk unchanged. The temporary stream
// closes at the end of the statement, before any reader opens the file.
void write_bytes(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

// %a prints the double's exact binary value, so the Python oracle reads back the same number
// without decimal rounding.
std::string hex(F64 v)
{
  char text[64];
  snprintf(text, sizeof(text), "%a", v);
  return text;
}

// ---------------------------------------------------------------- byte builders

std::string i32_big(I32 v)
{
  // Emits the most significant byte first. The shapefile file code, file length and record headers
  // use this order. The cast to U32 keeps the shifts of negative values well defined.
  const U32 u = (U32)v;
  return std::string{(char)(u >> 24), (char)(u >> 16), (char)(u >> 8), (char)u};
}

// Emits the least significant byte first, for shape types, counts and part starts.
std::string i32_little(I32 v)
{
  const U32 u = (U32)v;
  return std::string{(char)u, (char)(u >> 8), (char)(u >> 16), (char)(u >> 24)};
}

// Copies the double's eight in-memory bytes as they stand.
std::string f64_little(F64 v)
{
  std::string s(8, '\0');
  memcpy(&s[0], &v, 8);
  return s;
}

// Marks an announced count as not overridden, so shapefile() writes the real size of parts or
// points.
const I32 NOT_GIVEN = -1000000;

// Describes one main-file record. The number, content length and announced counts can each be
// overridden to produce inconsistent or damaged records.
struct Shape
{
  Shape(I32 type, std::vector<I32> parts, std::vector<std::array<F64, 2>> points, std::vector<F64> z = {},
        std::vector<F64> m = {})
    : type(type), parts(parts), points(points), z(z), m(m)
  {
  }
  I32 type;                                  // record shape type
  std::vector<I32> parts;                    // part starts
  std::vector<std::array<F64, 2>> points;
  std::vector<F64> z, m;                     // optional blocks
  I32 number = 0;                            // record number (0: next one)
  I32 content_words = -1;                    // -1: computed
  I32 announced_parts = NOT_GIVEN, announced_points = NOT_GIVEN; // the real counts when not given
};

// A shapefile main file of the given type with these records.
std::string shapefile(I32 type, const std::vector<Shape>& shapes)
{
  // Each record's content starts with its type. A type-0 (null) record has nothing more. Any other
  // record gets a box of four zero doubles, the two counts, the part starts, the points, and then
  // the z and m blocks when given, each preceded by two zero doubles for its range.
  std::string records;
  I32 number = 0;
  for (const Shape& s : shapes)
  {
    std::string content = i32_little(s.type);
    if (s.type != 0)
    {
      for (int k = 0; k < 4; k++) content += f64_little(0.0);
      content += i32_little(s.announced_parts != NOT_GIVEN ? s.announced_parts : (I32)s.parts.size());
      content += i32_little(s.announced_points != NOT_GIVEN ? s.announced_points : (I32)s.points.size());
      for (I32 p : s.parts) content += i32_little(p);
      for (const auto& p : s.points) content += f64_little(p[0]) + f64_little(p[1]);
      if (!s.z.empty())
      {
        content += f64_little(0.0) + f64_little(0.0);
        for (F64 v : s.z) content += f64_little(v);
      }
      if (!s.m.empty())
      {
        content += f64_little(0.0) + f64_little(0.0);
        for (F64 v : s.m) content += f64_little(v);
      }
    }
    // Numbers count up from 1 unless a shape sets its own. A set number also becomes the base, so
    // a record numbered 3 is followed by 4.
    number = s.number ? s.number : number + 1;
    // Content length is in 16-bit words. The five-point square is 4+32+4+4+4+80 = 128 bytes, which
    // is 64 words, as in the expected fit messages.
    records += i32_big(number) + i32_big(s.content_words >= 0 ? s.content_words : (I32)content.size() / 2) + content;
  }
  // The header is 100 bytes: the file code, five unused words and the length in words including
  // the header (all big-endian), then version 1000 and the shape type in little-endian, then eight
  // doubles 0..7 for the ranges.
  std::string header = i32_big(9994);
  for (int k = 0; k < 5; k++) header += i32_big(0);
  header += i32_big((I32)(100 + records.size()) / 2) + i32_little(1000) + i32_little(type);
  for (int k = 0; k < 8; k++) header += f64_little(k);
  return header + records;
}

// A dBase table with these fields (name, type, length) and records.
std::string dbf(const std::vector<std::tuple<std::string, char, int>>& fields, const std::vector<std::string>& records,
                BOOL terminator = TRUE)
{
  // The table header is 32 bytes, plus 32 per field descriptor, plus one terminator byte. Three
  // fields give 32+96+1 = 129.
  const I32 header_length = 32 + 32 * (I32)fields.size() + 1;
  std::string s(32, '\0');
  // Only the low byte of the record count is written, so tables built here stay under 256 records.
  // The header length goes little-endian into bytes 8 and 9.
  s[0] = 3;
  s[4] = (char)records.size();
  s[8] = (char)(header_length & 0xFF);
  s[9] = (char)(header_length >> 8);
  for (const auto& f : fields)
  {
    std::string d(32, '\0');
    // Names are cut to 11 bytes and zero-padded. The type goes at byte 11 and the length at byte
    // 16.
    memcpy(&d[0], std::get<0>(f).data(), std::min<size_t>(std::get<0>(f).size(), 11));
    d[11] = std::get<1>(f);
    d[16] = (char)std::get<2>(f);
    s += d;
  }
  // With terminator FALSE a blank replaces 0x0d, which makes a header that the reader must refuse.
  s += terminator ? '\x0d' : ' ';
  // Each record starts with a blank deletion flag. Field text must already be padded to the
  // declared lengths.
  for (const std::string& r : records) s += " " + r; // deletion flag, then the fields
  return s;
}

// Holds one delivered point, with flags for whether it starts or ends its ring.
struct Vertex
{
  F64 x, y, z;
  BOOL first, last;
};

// Reads until read_point returns FALSE. That happens at end of file and after an error alike, so
// callers check damaged() to tell them apart.
std::vector<Vertex> all_vertices(PolygonReader& r)
{
  std::vector<Vertex> v;
  while (r.read_point()) v.push_back({r.point[0], r.point[1], r.point[2], r.is_first, r.is_last});
  return v;
}
} // namespace

TEST(PolygonReaders, TextPolygonsPartsAndForms)
{
  const std::string dir = fresh_dir("txt_polygons");
  std::ofstream(dir + "/a.txt") << "# two rings\n1 2 3\n4 5\n6,7 8\n\n10 20 1\n11 21\n# end\n12 22 2\n";
  PolygonReaderTXT r;
  ASSERT_TRUE(r.open((dir + "/a.txt").c_str()));
  // "6,7 8" holds one number only where blanks separate: it ends the first ring
  std::vector<Vertex> v = all_vertices(r);
  ASSERT_EQ(v.size(), 5u);
  // A missing z reads as 0. The "# end" line closes the second ring after 11 21. The single vertex
  // 12 22 2 forms a ring flagged both first and last.
  const Vertex expected[5] = {{1, 2, 3, TRUE, FALSE}, {4, 5, 0, FALSE, TRUE}, {10, 20, 1, TRUE, FALSE},
                              {11, 21, 0, FALSE, TRUE}, {12, 22, 2, TRUE, TRUE}};
  for (int i = 0; i < 5; i++)
  {
    EXPECT_EQ(v[i].x, expected[i].x);
    EXPECT_EQ(v[i].y, expected[i].y);
    EXPECT_EQ(v[i].z, expected[i].z);
    EXPECT_EQ(v[i].first, expected[i].first) << i;
    EXPECT_EQ(v[i].last, expected[i].last) << i;
  }
  // min and max cover every delivered vertex: the smallest x is 1 and the largest y is 22.
  EXPECT_EQ(r.min[0], 1);
  EXPECT_EQ(r.max[1], 22);
  // reopen starts over from the first ring and delivers the same five vertices.
  ASSERT_TRUE(r.reopen());
  EXPECT_EQ(all_vertices(r).size(), 5u);

  // an all-comma file opens but gives no vertex
  std::ofstream(dir + "/c.txt") << "1,2,3\n4,5,6\n";
  PolygonReaderTXT c;
  ASSERT_TRUE(c.open((dir + "/c.txt").c_str()));
  EXPECT_FALSE(c.read_point());
  CanopyPlots plots;
  testing::internal::CaptureStderr();
  // Reading the file as plots finds none, so the call fails with an error naming the file.
  EXPECT_FALSE(plots.read_polygonal_plots((dir + "/c.txt").c_str(), -1, nullptr, FALSE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: did not find any polygonal plots in file '" + dir + "/c.txt'\n");
}

TEST(PolygonReaders, ShapefilesFromOgrWithTheirTables)
{
  const std::string dir = fresh_dir("ogr_polygons");
  std::ofstream(dir + "/p.csv") << "WKT,NAME,NUM\n"
                                   "\"POLYGON((0 0,0 10,10 10,10 5,5 5,5 0,0 0))\",\"Plot, 7\",7\n"
                                   "\"MULTIPOLYGON(((20 0,20 4,24 4,24 0,20 0)),((30 1,30 4,34 4,34 1,30 1)))\",two,12\n"
                                   "\"POLYGON((40 0,40 10,50 10,50 0,40 0),(42 2,48 2,48 8,42 8,42 2))\",hole,\n";
  // The test needs ogr2ogr on the PATH and asserts a zero exit. The WKT column becomes the
  // geometry and is dropped from the table, column types are detected, and the tool's stderr is
  // discarded.
  const std::string command = "cd '" + dir + "' && ogr2ogr -f 'ESRI Shapefile' p.shp p.csv -oo GEOM_POSSIBLE_NAMES=WKT"
                              " -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES -nlt POLYGON 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // Selects the plot name either by attribute index (with name null) or by field name (with index
  // -1). The names vector lists the expected name of each of the five rings.
  struct Row { I32 index; const char* name; std::vector<std::string> names; };
  // string fields keep their trailing blanks (the field is 80 characters wide)
  auto padded = [](std::string name) { return name + std::string(80 - name.size(), ' '); };
  // Each part of a multi-part record takes that record's name, so "two" and "hole" appear twice
  // each. The empty NUM of the last record reads as "0".
  const Row rows[] = {{-1, "NAME", {padded("Plot, 7"), padded("two"), padded("two"), padded("hole"), padded("hole")}},
                      {1, nullptr, {"7", "12", "12", "0", "0"}},
                      {-1, "NUM", {"7", "12", "12", "0", "0"}}};
  for (const Row& row : rows)
  {
    CanopyPlots plots;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(plots.read_polygonal_plots((dir + "/p.shp").c_str(), row.index, row.name, TRUE));
    const std::string err = testing::internal::GetCapturedStderr();
    // every ring is a plot of its own, said once per file
    EXPECT_NE(err.find("found 5 polygons in file"), std::string::npos) << err;
    EXPECT_NE(err.find("WARNING: records of '" + dir + "/p.shp' have several parts. each part is a plot of its own\n"),
              std::string::npos);
    EXPECT_NE(err.find("polygon 0 has 7 vertices with bounding box [0/10] to [0/10] and area 75\n"), std::string::npos)
        << err;
    // Three records give five plots: one ring, two parts, and an outer ring with its hole.
    ASSERT_EQ(plots.plots.size(), 5u);
    const F64 boxes[5][4] = {{0, 0, 10, 10}, {20, 0, 24, 4}, {30, 1, 34, 4}, {40, 0, 50, 10}, {42, 2, 48, 8}};
    for (size_t i = 0; i < 5; i++)
    {
      EXPECT_EQ(plots.plots[i].name, row.names[i]) << i;
      // The L-shaped first ring has 7 vertices counting the closing one. The other rings have 5.
      EXPECT_EQ(plots.plots[i].vertices, 5 + 2 * (i == 0)) << i;
      // v holds the box as min x, min y, max x, max y.
      for (int k = 0; k < 4; k++) EXPECT_EQ(plots.plots[i].v[k], boxes[i][k]) << i;
    }
    // a name with a comma is quoted in the table
    EXPECT_EQ(plots.row_prefix(0, TRUE, TRUE, 0.0),
              "0," + csv_field(row.names[0]) + ",0.000,0.000,10.000,10.000,5.000,5.000");
    // Only the NAME row's first name, "Plot, 7", contains a comma, so only there is the quoting
    // checked.
    if (row.name && strcmp(row.name, "NAME") == 0) { EXPECT_EQ(csv_field(row.names[0])[0], '"'); }
  }

  // an upper-case set finds its upper-case table
  ASSERT_EQ(std::system(("cd '" + dir + "' && cp p.shp Q.SHP && cp p.dbf Q.DBF").c_str()), 0);
  CanopyPlots upper;
  ASSERT_TRUE(upper.read_polygonal_plots((dir + "/Q.SHP").c_str(), -1, "NAME", FALSE));
  EXPECT_EQ(upper.plots[3].name.substr(0, 5), "hole ");

  // errors
  struct Failure { std::string file; I32 index; const char* name; std::string message; };
  // t.dbf keeps just the first 300 bytes. Per the expected message, record 3 can then no longer be
  // reached.
  ASSERT_EQ(std::system(("cd '" + dir + "' && cp p.shp t.shp && head -c 300 p.dbf > t.dbf").c_str()), 0);
  // Index 5 and the name AREA match no table field, p.dat has an unknown extension, and none.shp
  // does not exist, which gives two messages.
  const Failure failures[] = {
      {"p.shp", 5, nullptr, "ERROR: can neither find string nor integer attribute with ID 5 for '" + dir + "/p.shp'\n"},
      {"p.shp", -1, "AREA", "ERROR: can neither find string nor integer attribute with name 'AREA' for '" + dir + "/p.shp'\n"},
      {"t.shp", -1, "NAME", "ERROR: seeking to record 3 in DBF file\nERROR: could not read name for plot 3\n"},
      {"p.dat", -1, nullptr, "ERROR: unknown polygon input format '" + dir + "/p.dat'\n"},
      {"none.shp", -1, nullptr, "ERROR: cannot open SHP file '" + dir + "/none.shp'\nERROR: cannot open shapefile '" + dir + "/none.shp' for read\n"},
  };
  for (const Failure& f : failures)
  {
    CanopyPlots plots;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plots.read_polygonal_plots((dir + "/" + f.file).c_str(), f.index, f.name, FALSE));
    const std::string err = testing::internal::GetCapturedStderr();
    // The test uses find rather than equality because other output can come before the error.
    EXPECT_NE(err.find(f.message), std::string::npos) << err;
  }
}

TEST(PolygonReaders, HandMadeShapefileRecords)
{
  const std::string dir = fresh_dir("shp_records");
  const std::vector<std::array<F64, 2>> square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // polygon M: measures read and ignored; z = 0; an empty record is skipped
  write_bytes(dir + "/m.shp", shapefile(25, {Shape{25, {0}, square, {}, {1, 2, 3, 4, 5}},
                                             Shape{25, {}, {}, {}, {}},
                                             Shape{25, {0, 2}, {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}, {}, {1, 1, 1, 1, 1}}}));
  PolygonReaderSHP m;
  ASSERT_TRUE(m.open((dir + "/m.shp").c_str(), FALSE));
  testing::internal::CaptureStderr();
  std::vector<Vertex> v = all_vertices(m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: found record of shape type 25 with number_of_parts 0 and number_of_points 0. skipping ...\n");
  // Ten vertices: 5 from the square, none from the empty record, and 2 plus 3 from the record
  // whose parts start at 0 and 2.
  ASSERT_EQ(v.size(), 10u);
  // Ring boundaries fall at vertices 0..4, 5..6 and 7..9.
  EXPECT_TRUE(v[0].first && v[4].last && v[5].first && v[6].last && v[7].first && v[9].last);
  EXPECT_FALSE(v[4].first || v[5].last || v[8].last);
  // A type 25 record carries no z, so each vertex delivers z = 0.
  EXPECT_EQ(v[3].z, 0.0);
  EXPECT_EQ(v[9].x, 9.0);

  // polygon Z delivers its z
  write_bytes(dir + "/z.shp", shapefile(15, {Shape{15, {0}, square, {1, 2, 3, 4, 1}, {}}}));
  PolygonReaderSHP z;
  ASSERT_TRUE(z.open((dir + "/z.shp").c_str(), FALSE));
  v = all_vertices(z);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[2].z, 3.0);

  // records that end the reading, each with its message and without a crash
  Shape skipped_number(5, {0}, square);
  skipped_number.number = 3;
  Shape huge(5, {0}, square);
  // The announced point count is far beyond the 64-word content, so the record is rejected by the
  // fit check.
  huge.announced_points = 0x7FFFFFFF;
  Shape negative(5, {0}, square);
  negative.announced_parts = -5;
  // The part starts 0, 4, 2 go backwards, so the third part's start is reported as invalid.
  Shape backwards(5, {0, 4, 2}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {2, 2}});
  Shape long_content(5, {0}, square);
  long_content.content_words = 200;
  Shape short_null(0, {}, {});
  // A null record that claims one word of content is seen as a type mismatch against the file's
  // type 5.
  short_null.content_words = 1;
  struct Bad { Shape shape; std::string message; };
  const Bad bad[] = {
      {Shape{3, {0}, square}, "ERROR: wrong shape_type 3 != 5\n"},
      {short_null, "ERROR: wrong shape_type 0 != 5\n"},
      {skipped_number, "ERROR: wrong record number 3 != 2\n"},
      {huge, "ERROR: record 2 with 1 parts and 2147483647 points does not fit its content_length 64\n"},
      {negative, "ERROR: record 2 with -5 parts and 5 points does not fit its content_length 64\n"},
      {backwards, "ERROR: record 2 has part 2 starting at invalid point index 2\n"},
      {long_content, "ERROR: record 2 with 1 parts and 5 points does not fit its content_length 200\n"},
  };
  for (const Bad& b : bad)
  {
    // Every file holds a good square as record 1 and the bad shape as record 2, so the messages
    // always name record 2.
    write_bytes(dir + "/bad.shp", shapefile(5, {Shape{5, {0}, square}, b.shape}));
    PolygonReaderSHP r;
    ASSERT_TRUE(r.open((dir + "/bad.shp").c_str(), FALSE));
    testing::internal::CaptureStderr();
    // The first record's five vertices are still delivered before the bad record stops reading.
    EXPECT_EQ(all_vertices(r).size(), 5u) << b.message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), b.message);
    EXPECT_TRUE(r.damaged()) << b.message;
    EXPECT_FALSE(r.read_point()); // no more vertices after a failed record
  }

  // null shapes (features without geometry) are passed over, reported once
  // per file; the record numbers, and with them the rows of the table, stay
  // in step
  const std::string nulls = shapefile(5, {Shape{5, {0}, square}, Shape{0, {}, {}}, Shape{0, {}, {}},
                                          Shape{5, {0}, {{2, 2}, {2, 3}, {3, 3}, {2, 2}}}, Shape{0, {}, {}}});
  write_bytes(dir + "/nulls.shp", nulls);
  // The table has one 4-character field and five rows a..e, so row i belongs to record i, null
  // shapes included.
  write_bytes(dir + "/nulls.dbf", dbf({{"NAME", 'C', 4}}, {"a   ", "b   ", "c   ", "d   ", "e   "}));
  PolygonReaderSHP n;
  ASSERT_TRUE(n.open((dir + "/nulls.shp").c_str(), TRUE));
  // The second pass follows reopen and must print nothing, because each null-shape warning appears
  // only once per file.
  for (int pass = 0; pass < 2; pass++)
  {
    testing::internal::CaptureStderr();
    std::vector<Vertex> w;
    std::vector<std::string> names;
    while (n.read_point())
    {
      w.push_back({n.point[0], n.point[1], n.point[2], n.is_first, n.is_last});
      const char* name;
      ASSERT_TRUE(n.get_string_attribute(0, &name));
      names.push_back(name);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), pass == 0 ? "WARNING: skipping record 2 with a null shape\n"
                                                                  "WARNING: skipping record 3 with a null shape\n"
                                                                  "WARNING: skipping record 5 with a null shape\n"
                                                                : "");
    EXPECT_FALSE(n.damaged());
    // Nine vertices: 5 from record 1 and 4 from record 4. The name "d   " on vertex 5 shows that
    // the table row followed record 4 past the null records 2 and 3.
    ASSERT_EQ(w.size(), 9u);
    EXPECT_TRUE(w[5].first && w[8].last);
    EXPECT_EQ(w[6].y, 3.0);
    EXPECT_EQ(names[4], "a   ");
    EXPECT_EQ(names[5], "d   ");
    ASSERT_TRUE(n.reopen());
  }

  // a file cut short inside a record is damaged; one that ends between two
  // records is not
  const std::string two = shapefile(5, {Shape{5, {0}, square}, Shape{0, {}, {}}, Shape{5, {0}, square}});
  // Record 1 ends at 236 bytes: 100 for the header, 8 for the record header and 128 for the
  // content. The null record 2 adds 8 plus 4 = 12.
  const size_t first_record = 100 + 8 + 128, second_record = first_record + 12;
  // The lengths are exact record ends, cuts inside record 2's header and type, cuts inside record
  // 3's header and its points, and the file one byte short.
  for (size_t length : {first_record, first_record + 2, first_record + 10, second_record, second_record + 7,
                        second_record + 60, two.size() - 1, two.size()})
  {
    write_bytes(dir + "/cut.shp", two.substr(0, length));
    PolygonReaderSHP r;
    ASSERT_TRUE(r.open((dir + "/cut.shp").c_str(), FALSE));
    testing::internal::CaptureStderr();
    const size_t vertices = all_vertices(r).size();
    const std::string err = testing::internal::GetCapturedStderr();
    // A file is whole when it ends exactly at a record boundary.
    const BOOL whole = (length == first_record || length == second_record || length == two.size());
    EXPECT_EQ(vertices, length == two.size() ? 10u : 5u) << length;
    EXPECT_EQ(r.damaged(), !whole) << length;
    const std::string cut = length < second_record ? "ERROR: record 2 is cut short\n" : "ERROR: record 3 is cut short\n";
    // The null-shape warning appears once record 2 has been read whole, which holds for every
    // length from second_record on.
    EXPECT_EQ(err, (length > first_record + 10 ? "WARNING: skipping record 2 with a null shape\n" : "") +
                       (whole ? std::string() : cut)) << length;
  }

  // header checks
  std::string wrong = shapefile(5, {});
  // Overwrites the last byte of the big-endian file code, which turns 9994 into 9985, as the
  // expected message shows.
  wrong[3] = 1;
  write_bytes(dir + "/h1.shp", wrong);
  write_bytes(dir + "/h2.shp", shapefile(1, {}));
  const std::pair<std::string, std::string> headers[] = {{"h1.shp", "ERROR: wrong file code 9985 != 9994\n"},
                                                         {"h2.shp", "ERROR: unsupported shape shape_type 1\n"}};
  for (const auto& h : headers)
  {
    PolygonReaderSHP r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.open((dir + "/" + h.first).c_str(), FALSE));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), h.second);
  }
}

TEST(DBFreader, FieldsRecordsAndDamage)
{
  const std::string dir = fresh_dir("dbf");
  // STAND_NUMBER_X is longer than 10 characters. The record length is 12+4+6 = 22.
  const std::vector<std::tuple<std::string, char, int>> fields = {
      {"NAME", 'C', 12}, {"STAND_NUMBER_X", 'N', 4}, {"AREA", 'F', 6}};
  write_bytes(dir + "/t.dbf", dbf(fields, {"  Plot 7    "
                                           "  42"
                                           "12.500",
                                           "B           "
                                           "    "
                                           "  1.00",
                                           "third       "
                                           "17.9"
                                           "  2.00"}));
  DBFreader d;
  // Open is given the .shp name and finds the .dbf beside it.
  ASSERT_TRUE(d.open((dir + "/t.shp").c_str()));
  EXPECT_EQ(d.get_field_count(), 3);
  EXPECT_EQ(d.get_record_length(), 22);
  EXPECT_EQ(d.find_string_field("NAME"), 0);
  EXPECT_EQ(d.find_integer_field("STAND_NUMBER"), 1);  // names compare on 10 characters
  EXPECT_EQ(d.find_integer_field("STAND_NUMBER_Y"), 1);
  EXPECT_EQ(d.find_integer_field("NAME"), -1);
  EXPECT_TRUE(d.is_string_field(0));
  EXPECT_FALSE(d.is_integer_field(2));
  const char* s;
  I32 n;
  // records 1, 2, 3 in order, then back to 1 and on to 3
  const I32 order[] = {1, 2, 3, 1, 3};
  // Leading blanks are dropped from strings and trailing blanks are kept.
  const char* names[] = {"Plot 7    ", "B           ", "third       ", "Plot 7    ", "third       "};
  // A blank integer field reads as 0, and "17.9" reads as 17.
  const I32 numbers[] = {42, 0, 17, 42, 17};
  for (int k = 0; k < 5; k++)
  {
    ASSERT_TRUE(d.seek_record(order[k]));
    ASSERT_TRUE(d.get_string(0, &s));
    EXPECT_STREQ(s, names[k]);
    ASSERT_TRUE(d.get_integer(1, &n));
    EXPECT_EQ(n, numbers[k]);
  }
  // There are only three records, so record 4 is refused.
  EXPECT_FALSE(d.seek_record(4));
  testing::internal::CaptureStderr();
  // The 'F' field is refused as an integer, and index 3 is out of range for three fields.
  EXPECT_FALSE(d.get_integer(2, &n));
  EXPECT_FALSE(d.get_string(3, &s));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: indexed integer field 2 has wrong type 'F'\nERROR: index 3 out of bounds\n");

  // a record cut short is not read
  std::string cut = dbf(fields, {"A           "
                                 "   1"
                                 "  1.00",
                                 "B           "
                                 "   2"});
  // The second record ends after its integer field, so its AREA bytes are missing.
  write_bytes(dir + "/u.dbf", cut);
  DBFreader u;
  ASSERT_TRUE(u.open((dir + "/u.shp").c_str()));
  EXPECT_TRUE(u.seek_record(1));
  EXPECT_FALSE(u.seek_record(2));

  // a header without its terminator, and a name without an extension
  write_bytes(dir + "/v.dbf", dbf(fields, {}, FALSE));
  DBFreader v;
  EXPECT_FALSE(v.open((dir + "/v.shp").c_str()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(v.open("plots"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: invalid file name 'plots' for DBF file\n");
}

namespace
{
// The oracle's answer for points relative to the origin, as F32 like the
// inside test takes them.
std::vector<int> oracle_inside(const std::vector<std::array<F64, 2>>& ring, F64 ox, F64 oy,
                               const std::vector<std::array<F64, 2>>& points)
{
  // Shifts the ring and the points by the origin, rounds them to F32 and writes them in %a form.
  // The oracle therefore sees exactly the floats the inside test uses, and returns one 0 or 1 per
  // point.
  const std::string in = temp_path("inside_in_" + std::to_string(getpid()) + ".txt");
  const std::string out = temp_path("inside_out_" + std::to_string(getpid()) + ".txt");
  {
    std::ofstream f(in);
    for (const auto& v : ring) f << "v " << hex((F32)(v[0] - ox)) << " " << hex((F32)(v[1] - oy)) << "\n";
    for (const auto& p : points) f << "p " << hex((F32)(p[0] - ox)) << " " << hex((F32)(p[1] - oy)) << "\n";
  }
  const std::string command = std::string(QUORVANE_PYTHON) + " " + QUORVANE_SOURCE_DIR +
                              "/tests/fixtures/inside_oracle.py '" + in + "' '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<int> inside;
  std::ifstream f(out);
  int v;
  while (f >> v) inside.push_back(v);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return inside;
}

// Repeats the first vertex at the end through i % size to close the ring, writing six decimals per
// coordinate.
std::string ring_text(const std::vector<std::array<F64, 2>>& ring)
{
  std::string text;
  char line[128];
  for (size_t i = 0; i <= ring.size(); i++)
  {
    snprintf(line, sizeof(line), "%.6f %.6f\n", ring[i % ring.size()][0], ring[i % ring.size()][1]);
    text += line;
  }
  return text;
}
} // namespace

TEST(PolygonalPlot, InsideTestAgreesWithEvenOddOracle)
{
  const std::string dir = fresh_dir("inside");
  // The large offset puts the rings far from zero. The oracle then measures from the box minimum,
  // as the inside test does.
  const F64 ox = 632000.0, oy = 5340000.0;
  std::vector<std::vector<std::array<F64, 2>>> rings = {
      // L-shape, counter-clockwise
      {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
      // square, clockwise, with a vertex repeated in the middle of an edge run
      {{40, 0}, {40, 10}, {45, 10}, {45, 10}, {50, 10}, {50, 0}},
      // a comb: deep notches
      {{60, 0}, {90, 0}, {90, 20}, {85, 20}, {85, 5}, {80, 5}, {80, 20}, {75, 20}, {75, 5}, {70, 5}, {70, 20},
       {60, 20}},
  };
  // a random star polygon with quarter-unit vertices
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> radius(8, 80);
  std::vector<std::array<F64, 2>> star;
  for (int k = 0; k < 40; k++)
  {
    // Radii run from 2 to 20 units, and each vertex is rounded to a quarter unit.
    const F64 angle = 2 * M_PI * k / 40, r = radius(rng) * 0.25;
    star.push_back({std::round((120 + r * std::cos(angle)) * 4) / 4, std::round((15 + r * std::sin(angle)) * 4) / 4});
  }
  rings.push_back(star);
  std::string text;
  for (const auto& ring : rings)
  {
    std::vector<std::array<F64, 2>> shifted;
    for (const auto& v : ring) shifted.push_back({v[0] + ox, v[1] + oy});
    // The blank line after each ring separates the rings in the text format.
    text += ring_text(shifted) + "\n";
  }
  std::ofstream(dir + "/rings.txt") << text;
  CanopyPlots plots;
  ASSERT_TRUE(plots.read_polygonal_plots((dir + "/rings.txt").c_str(), -1, nullptr, FALSE));
  ASSERT_EQ(plots.plots.size(), rings.size());
  PolygonalPlot plot;
  std::uniform_real_distribution<F64> unit(0.0, 1.0);
  for (size_t i = 0; i < rings.size(); i++)
  {
    const CanopyPlot& p = plots.plots[i];
    testing::internal::CaptureStderr();
    ASSERT_TRUE(plot.triangulate(*plots.polygon_reader, (I32)i, p.vertices, p.v[0], p.v[1], p.v[2], p.v[3]));
    const std::string err = testing::internal::GetCapturedStderr();
    // Only ring 1, with its repeated (45, 10), triggers a duplicate-point warning.
    EXPECT_EQ(err, i == 1 ? "WARNING: polygon 1 has duplicate point at count 7 (0)\n" : "") << err;
    // random points, the vertices, edge midpoints and grid points on the box
    std::vector<std::array<F64, 2>> points;
    // Random points inside the box are joined by every vertex and edge midpoint, where the inside
    // test must follow the oracle's rule for boundary points.
    for (int k = 0; k < 400; k++)
      points.push_back({p.v[0] + unit(rng) * (p.v[2] - p.v[0]), p.v[1] + unit(rng) * (p.v[3] - p.v[1])});
    const auto& ring = rings[i];
    for (size_t k = 0; k < ring.size(); k++)
    {
      const auto& a = ring[k];
      const auto& b = ring[(k + 1) % ring.size()];
      points.push_back({a[0] + ox, a[1] + oy});
      points.push_back({(a[0] + b[0]) / 2 + ox, (a[1] + b[1]) / 2 + oy});
    }
    // The grid steps 0.5 in x and 5 in y, so many points fall on the horizontal edges.
    for (F64 x = p.v[0]; x <= p.v[2]; x += 0.5)
      for (F64 y = p.v[1]; y <= p.v[3]; y += 5.0) points.push_back({x, y});
    std::vector<std::array<F64, 2>> absolute;
    for (const auto& v : ring) absolute.push_back({v[0] + ox, v[1] + oy});
    const std::vector<int> expected = oracle_inside(absolute, p.v[0], p.v[1], points);
    ASSERT_EQ(expected.size(), points.size());
    int inside = 0;
    for (size_t k = 0; k < points.size(); k++)
    {
      EXPECT_EQ(!plot.outside(points[k][0], points[k][1]), expected[k] == 1)
          << "polygon " << i << " point " << points[k][0] - ox << "/" << points[k][1] - oy;
      inside += expected[k];
    }
    // Requiring more than 50 points inside keeps the comparison from passing on outside points
    // alone.
    EXPECT_GT(inside, 50);
  }
}

TEST(PolygonalPlot, RingsThatAreNotPolygons)
{
  const std::string dir = fresh_dir("bad_rings");
  struct Row { const char* rings; const char* messages; BOOL ok; };
  // Row one repeats its start and has only two distinct vertices. Row two does not return to its
  // start. Row three is a bow-tie whose edges cross.
  const Row rows[] = {
      // two distinct vertices: skipped, everything outside
      {"0 0\n10 0\n0 0\n", "WARNING: skipping polygon 0 that has only 2 points.\n", TRUE},
      {"0 0\n10 0\n10 10\n0 1\n", "ERROR: polygon 0 does not have matching end-points\n", FALSE},
      {"0 0\n10 10\n10 0\n0 10\n0 0\n",
       "ERROR: crossing constraint segments\nERROR: constraining 2 (10.00/0.00) to 3 (0.00/10.00)\n"
       "       of polygon 0 with 4 points\n", FALSE},
  };
  for (const Row& row : rows)
  {
    std::ofstream(dir + "/r.txt") << row.rings;
    CanopyPlots plots;
    ASSERT_TRUE(plots.read_polygonal_plots((dir + "/r.txt").c_str(), -1, nullptr, FALSE));
    const CanopyPlot& p = plots.plots[0];
    PolygonalPlot plot;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plot.triangulate(*plots.polygon_reader, 0, p.vertices, p.v[0], p.v[1], p.v[2], p.v[3]), row.ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.messages);
    // A skipped polygon has no area, so points on its segment and beside it are both outside.
    if (row.ok) { EXPECT_TRUE(plot.outside(5.0, 0.0) && plot.outside(1.0, 0.5)); }
  }
}
