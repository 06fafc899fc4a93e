// The LAS writer: the records it adds, the header fields it patches, the
// inventory, and output that cannot seek; checked against the Python LAS
// module and against byte offsets of the public LAS layout.
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "core/tarnex.hpp"
#include "lasio_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace lasio_test;

namespace
{
// Each test gets a fresh directory from SetUp, and TearDown deletes it with everything written
// into it, so tests that reuse file names such as no.las never see each other's output.
class LASwriterLASTest : public ::testing::Test
{
protected:
  void SetUp() override { dir = make_temp_dir("laswriter"); }
  void TearDown() override { sh("rm -rf '" + dir + "'"); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// Copies sizeof(T) bytes at the given offset with memcpy, so offsets that are not aligned for T
// are fine. Nothing checks bounds: offset + sizeof(T) must not exceed data.size().
template <typename T>
T at(const std::string& data, size_t offset)
{
  T v;
  memcpy(&v, data.data() + offset, sizeof(T));
  return v;
}

// A header for `n` points of a point format, and a point laid out for it.
void make_header(LASheader& header, U8 format, U8 minor, U32 n)
{
  header.point_data_format = format;
  // The record length is the bare size of the format, with no extra bytes, so file sizes below are
  // header size plus n times this value.
  header.point_data_record_length = las_point_base_size(format);
  header.version_minor = minor;
  header.header_size = las_standard_header_size(minor);
  // No records are declared, so the points start right after the header.
  header.offset_to_point_data = header.header_size;
  // Formats 6 and up leave the legacy 32-bit count untouched; only the 64-bit extended count is
  // set for them.
  if (format < 6) header.number_of_point_records = n;
  header.extended_number_of_point_records = n;
  header.min_x = header.min_y = header.min_z = 0;
  header.max_x = header.max_y = header.max_z = 10;
}

// Writes n points with X = 0..n-1 and returns 1,2,1,2...; returns close()'s byte count.
I64 write_points(LASwriterLAS& writer, const LASheader& header, U32 n)
{
  LASpoint point;
  // The point is laid out from the header it will be written with, so format and record length
  // always agree with the writer's.
  point.init(&header, header.point_data_format, header.point_data_record_length, &header);
  for (U32 i = 0; i < n; i++)
  {
    point.X = (I32)i;
    point.Y = (I32)(2 * i);
    point.Z = -(I32)i;
    // Both the legacy and the extended return number get the same value, so the inventory sees it
    // whichever field the format uses: i = 0 gives 1, i = 1 gives 2.
    point.set_return_number((U8)(1 + i % 2));
    point.set_extended_return_number((U8)(1 + i % 2));
    // A failed write returns -1 at once, leaving the writer open and skipping close().
    if (!writer.write_point(&point)) return -1;
    // The inventory is fed after each write, so the counts and bounds that close() patches match
    // the points really written.
    writer.update_inventory(&point);
  }
  return writer.close();
}
} // namespace

TEST_F(LASwriterLASTest, AddsItsOwnRecordsWithTheirLayout)
{
  LASheader header;
  make_header(header, 1, 2, 5);
  LASvlr_lastiling tiling;
  tiling.level = 4;
  tiling.level_index = 9;
  tiling.implicit_levels = 3;
  tiling.buffer = 0;
  tiling.reversible = 1;
  tiling.min_x = 1.5f;
  tiling.max_x = 2.5f;
  tiling.min_y = 3.5f;
  tiling.max_y = 4.5f;
  header.set_lastiling(tiling);
  header.number_of_points_by_return[0] = 5;
  header.set_lasoriginal();
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(path("records.tnx").c_str(), &header, 2, 2, 50000));
  ASSERT_EQ(write_points(writer, header, 5) > 0, true);

  const std::string data = read_file(path("records.tnx"));
  // compression record of the two items of format 1: 34 + 12 bytes
  EXPECT_EQ(at<U32>(data, 96), 227u + 54 + 46 + 82 + 230);
  // Three records are added: compression (54 + 46 bytes), tiling (54 + 28) and original (54 +
  // 176), which sum with the 227-byte header to the offset checked above.
  EXPECT_EQ(at<U32>(data, 100), 3u);
  // The point format byte is 1 with its top bit set; the reader below reports plain format 1
  // again.
  EXPECT_EQ((U8)data[104], 0x81);
  size_t p = 227;
  // Each record header is 54 bytes: 0xAABB at +0, user ID (16 bytes) at +2, record ID at +18,
  // payload length at +20, description (32 bytes) at +22, payload at +54.
  EXPECT_EQ(at<U16>(data, p), 0xAABB);
  EXPECT_EQ(data.substr(p + 2, 16), std::string("tarnex encoded\0\0", 16));
  EXPECT_EQ(at<U16>(data, p + 18), 22204);
  EXPECT_EQ(at<U16>(data, p + 20), 46);
  // In the compression payload the compressor sits at +0 and the item count at +32.
  EXPECT_EQ(at<U16>(data, p + 54), 2);       // compressor
  EXPECT_EQ(at<U16>(data, p + 54 + 32), 2);  // items
  p += 54 + 46;
  EXPECT_EQ(at<U16>(data, p), 0xAABB);
  EXPECT_EQ(data.substr(p + 2, 16), std::string("Quorvane\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(at<U16>(data, p + 18), 10);
  EXPECT_EQ(data.substr(p + 22, 32), "tile without buffer , reversible");   // all 32 bytes, no terminator
  EXPECT_EQ(at<U32>(data, p + 54), 4u);
  // The word at +8 packs implicit_levels (3) together with a flag in its top bit.
  EXPECT_EQ(at<U32>(data, p + 54 + 8), 3u | 0x80000000u);
  // The payload is level and level_index (U32), the packed word, then min_x and max_x as F32, so
  // max_x is at +16.
  EXPECT_EQ(at<F32>(data, p + 54 + 16), 2.5f);
  // 28 = three U32 plus four F32.
  p += 54 + 28;
  EXPECT_EQ(at<U16>(data, p + 18), 20);
  EXPECT_EQ(data.substr(p + 22, 29), "counters and bbox of original");
  // The writer stores in the header object the file offset of this payload, p + 54.
  EXPECT_EQ(header.vlr_lasoriginal->position, (I64)(p + 54));
  // The original record starts with its point count, the 5 given to make_header.
  EXPECT_EQ(at<I64>(data, p + 54), 5);
  EXPECT_EQ(at<F64>(data, p + 54 + 128), 0.0);   // min_x before max_x
  EXPECT_EQ(at<F64>(data, p + 54 + 136), 10.0);

  // read back: the records are decoded, dropped from the list, and the points are the same
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(path("records.tnx").c_str()));
  EXPECT_EQ(reader.get_format(), 2);
  EXPECT_EQ(reader.header.number_of_variable_length_records, 0u);
  // The reader reports the offset as if the records it decoded were not there.
  EXPECT_EQ(reader.header.offset_to_point_data, 227u);
  EXPECT_EQ(reader.header.point_data_format, 1);
  ASSERT_NE(reader.header.vlr_lastiling, nullptr);
  EXPECT_EQ(reader.header.vlr_lastiling->level_index, 9u);
  ASSERT_NE(reader.header.vlr_lasoriginal, nullptr);
  EXPECT_EQ(reader.header.vlr_lasoriginal->max_x, 10.0);
  for (int i = 0; i < 5; i++)
  {
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, i);
  }
  // A sixth read fails, so no padding or extra points follow the five written.
  EXPECT_FALSE(reader.read_point());
}

TEST_F(LASwriterLASTest, CloseAndUpdateHeaderPatchTheCounts)
{
  struct Row { U8 format; U8 minor; U32 announced; U32 written; BOOL warn; };
  // Announcing 12 and writing 10 warns for formats 1 and 6; announcing 0 and writing 7 does not
  // warn, yet the count is still patched.
  const Row rows[] = {{1, 2, 12, 10, TRUE}, {6, 4, 12, 10, TRUE}, {0, 2, 0, 7, FALSE}};
  for (const Row& r : rows)
  {
    LASheader header;
    make_header(header, r.format, r.minor, r.announced);
    std::string name = path("patch" + std::to_string(r.format) + ".las");
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header));
    testing::internal::CaptureStderr();
    write_points(writer, header, r.written);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string warning = "WARNING: written " + std::to_string(r.written) + " points but expected " + std::to_string(r.announced) + " points";
    EXPECT_EQ(err.find(warning) != std::string::npos, r.warn) << err;
    const std::string data = read_file(name);
    // The legacy count at 107 is patched to the written number only for formats below 6; for
    // format 6 it stays 0.
    EXPECT_EQ(at<U32>(data, 107), r.format >= 6 ? 0u : r.written);
    if (r.minor >= 4)
    {
      // LAS 1.4 headers carry the 64-bit count at 247.
      EXPECT_EQ(at<U64>(data, 247), r.written);
    }
    // No records or padding: for format 1 and minor 2, 227 + 10 * 28 = 507 bytes.
    EXPECT_EQ(data.size(), las_standard_header_size(r.minor) + (size_t)r.written * las_point_base_size(r.format));
  }
}

TEST_F(LASwriterLASTest, UpdateHeaderFromTheInventory)
{
  for (U8 minor : {2, 4})
  {
    LASheader header;
    make_header(header, 1, minor, 0);
    // With scale 0.5 and offset 100 the stored X values -5, 5, 15 become 97.5, 102.5 and 107.5.
    header.x_scale_factor = 0.5;
    header.x_offset = 100;
    std::string name = path("inventory" + std::to_string(minor) + ".las");
    LASwriterLAS writer;
    ASSERT_TRUE(writer.open(name.c_str(), &header));
    LASpoint point;
    point.init(&header, 1, 28, &header);
    for (int i = 0; i < 3; i++)
    {
      point.X = 10 * i - 5;
      point.set_return_number((U8)i);   // returns 0, 1 and 2
      writer.write_point(&point);
      writer.update_inventory(&point);
    }
    // The checks below read back the counts and bounds this call writes into the file from the
    // inventory.
    ASSERT_TRUE(writer.update_header(&header, TRUE));
    // more points than a legacy count can hold
    writer.inventory.number_of_point_records = 5000000000LL;
    testing::internal::CaptureStderr();
    // The call still succeeds and only warns when the count does not fit 32 bits.
    ASSERT_TRUE(writer.update_header(&header, TRUE));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: too many points in LAS 1." + std::to_string(minor) + " file. limit is 4294967295."), std::string::npos);
    writer.inventory.number_of_point_records = 3;
    // The count is reset to 3 before close(FALSE), yet the file checked below still holds
    // 5000000000 for 1.4, so this close does not repatch the header counts.
    writer.close(FALSE);

    const std::string data = read_file(name);
    if (minor == 2)
    {
      // LAS 1.2 has no 64-bit count, so the legacy field is clamped to the 32-bit maximum.
      EXPECT_EQ(at<U32>(data, 107), 4294967295u);
    }
    else
    {
      EXPECT_EQ(at<U32>(data, 107), 0u);
      EXPECT_EQ(at<U64>(data, 247), 5000000000ULL);
      // The first of the extended by-return counts: one point has return 1.
      EXPECT_EQ(at<U64>(data, 255), 1u);   // return 1
    }
    // The point with return 0 is counted in neither by-return slot.
    EXPECT_EQ(at<U32>(data, 111), 1u);   // return 1
    EXPECT_EQ(at<U32>(data, 115), 1u);   // return 2
    // LAS stores max_x (179) before min_x (187): 15 * 0.5 + 100 = 107.5 and -5 * 0.5 + 100 = 97.5.
    EXPECT_EQ(at<F64>(data, 179), 15 * 0.5 + 100);   // max_x
    EXPECT_EQ(at<F64>(data, 187), -5 * 0.5 + 100);    // min_x
  }

  // the same inventory into a header in memory
  LASinventory inventory;
  LASpoint p;
  LASheader h;
  p.init(&h, 0, 20, &h);
  for (int r : {0, 1, 2, 2})
  {
    p.set_return_number((U8)r);
    p.X = r;
    inventory.add(&p);
  }
  // All four points are counted, including return 0, but by return only 1 and 2; max_x 0.02 comes
  // from X = 2 under the default header's scale.
  ASSERT_TRUE(inventory.update_header(&h));
  EXPECT_EQ(h.number_of_point_records, 4u);
  EXPECT_EQ(h.number_of_points_by_return[0], 1u);
  EXPECT_EQ(h.number_of_points_by_return[1], 2u);
  EXPECT_EQ(h.max_x, 0.02);
  inventory.number_of_point_records = 5000000000LL;
  // Unlike the writer, the in-memory update reports a count above 32 bits as failure.
  EXPECT_FALSE(inventory.update_header(&h));
}

TEST_F(LASwriterLASTest, HeaderSizeBelowTheVersionIsRaised)
{
  // a LAS 1.3 header that declares only the 227 bytes of LAS 1.2
  LASheader header;
  make_header(header, 3, 3, 4);
  header.header_size = 227;
  header.offset_to_point_data = 227;
  LASwriterLAS writer;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.open(path("hs.las").c_str(), &header));
  // The writer raises header_size and offset_to_point_data to the 235 bytes of LAS 1.3, as checked
  // at offsets 94 and 96.
  write_points(writer, header, 4);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: header_size 227 does not fit LAS 1.3"), std::string::npos) << err;
  // The Python LAS module must read the raised file and find the last point's X, 3.
  std::string info = capture(python() + " " + fixtures() + "/lasfile.py points '" + path("hs.las") + "' 4");
  EXPECT_NE(info.find("\"X\": 3"), std::string::npos) << info;
  const std::string data = read_file(path("hs.las"));
  EXPECT_EQ(at<U16>(data, 94), 235);
  EXPECT_EQ(at<U32>(data, 96), 235u);
}

TEST_F(LASwriterLASTest, OutputThatCannotSeek)
{
  // LAS 1.4 with EVLRs, written through a pipe: the file must still be sound
  LASheader header;
  make_header(header, 6, 4, 3);
  // The payload comes from the header's own allocator, and add_evlr takes it over.
  U8* payload = LASheader::alloc_payload(5);
  memcpy(payload, "hello", 5);
  header.add_evlr("Test", 3, 5, payload);
  // Writing through cat makes the FILE a pipe, so the writer cannot seek back into what it wrote.
  FILE* pipe = popen(("cat > '" + path("piped.las") + "'").c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(pipe, &header));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.update_header(&header));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: stream not seekable. cannot update header."), std::string::npos);
  // The announced and written counts are both 3, so the header sent first is already right without
  // patching.
  EXPECT_GT(write_points(writer, header, 3), 0);
  // pclose waits for cat to exit, so the file is complete before Python reads it.
  pclose(pipe);
  std::string info = capture(python() + " " + fixtures() + "/lasfile.py info '" + path("piped.las") + "'");
  EXPECT_NE(info.find("\"points\": 3"), std::string::npos) << info;
  EXPECT_NE(info.find("\"user_id\": \"Test\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"length\": 5"), std::string::npos) << info;
}

TEST_F(LASwriterLASTest, NilOutputCountsTheBytesOfTheFile)
{
  for (U32 compressor : {0u, 2u})
  {
    LASheader header;
    make_header(header, 3, 2, 1000);
    LASwriterLAS file_writer;
    // Chunk size 300 over 1000 points gives chunks of 300, 300, 300 and 100 when compressed.
    ASSERT_TRUE(file_writer.open(path("nil.las").c_str(), &header, compressor, 2, 300));
    const I64 file_bytes = write_points(file_writer, header, 1000);
    LASwriterLAS nil_writer;
    // Opened without any output, the writer only counts bytes; close() must report exactly the
    // size the real file reached.
    ASSERT_TRUE(nil_writer.open(&header, compressor, 2, 300));
    EXPECT_EQ(write_points(nil_writer, header, 1000), file_bytes);
    EXPECT_EQ((I64)read_file(path("nil.las")).size(), file_bytes);
  }
}

TEST_F(LASwriterLASTest, LayoutsThatCannotBeWritten)
{
  struct Row { U8 format; U32 compressor; I32 chunk_size; const char* message; };
  const Row rows[] = {
    {6, 2, 50000, "ERROR: point type 6 requires using \"native LAS 1.4 extension\" of Tarnex\n"},
    {1, 2, 0, "ERROR: adaptive chunking is depricated for point type 1.\n       only available for new LAS 1.4 point types 6 or higher.\n"},
    {12, 0, 50000, "ERROR: unknown point type 12 with point size 0\n"},
  };
  for (const Row& r : rows)
  {
    LASheader header;
    make_header(header, r.format, 4, 1);
    LASwriterLAS writer;
    testing::internal::CaptureStderr();
    // Each layout is refused by open() itself, with exactly the message in its row.
    EXPECT_FALSE(writer.open(path("no.las").c_str(), &header, r.compressor, 2, r.chunk_size));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }
  LASheader header;
  make_header(header, 1, 2, 1);
  // 20 bytes is below the 28 that format 1 needs.
  header.point_data_record_length = 20;
  LASwriterLAS writer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer.open(path("no.las").c_str(), &header));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: point size 20 too small for point type 1\n");
}

TEST_F(LASwriterLASTest, ExtraBytesRecordUpdatedInPlace)
{
  LASheader header;
  make_header(header, 0, 2, 2);
  // 22 = 20 bytes of format 0 plus 2 for the I16 attribute.
  header.point_data_record_length = 22;
  // A record placed before the extra-bytes record shows that updating the latter does not shift or
  // alter the former.
  header.add_vlr("Test", 9, 3, (U8*)memcpy(LASheader::alloc_payload(3), "abc", 3));
  LASattribute height(LAS_ATTRIBUTE_I16, "height", "before");
  header.add_attribute(height);
  // The payload is a raw copy of the attribute array, one LASattribute per attribute.
  const U16 length = (U16)(header.number_attributes * sizeof(LASattribute));
  U8* payload = LASheader::alloc_payload(length);
  memcpy(payload, header.attributes, length);
  // Record 4 under LASF_Spec is the extra-bytes record of the LAS layout.
  header.add_vlr("LASF_Spec", 4, length, payload);
  LASwriterLAS writer;
  ASSERT_TRUE(writer.open(path("eb.las").c_str(), &header));
  // the tool learns the attribute's range while writing
  header.attributes[0].set_min(-3.0);
  header.attributes[0].set_max(12.0);
  memcpy(header.attributes[0].description, "after", 6);
  // The third argument set to TRUE rewrites the extra-bytes record in the file from
  // header.attributes.
  ASSERT_TRUE(writer.update_header(&header, FALSE, TRUE));
  write_points(writer, header, 2);
  std::string info = capture(python() + " " + fixtures() + "/lasfile.py info '" + path("eb.las") + "'");
  EXPECT_NE(info.find("\"description\": \"after\""), std::string::npos) << info;
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(path("eb.las").c_str()));
  ASSERT_EQ(reader.header.number_attributes, 1);
  EXPECT_TRUE(reader.header.attributes[0].has_min());
  EXPECT_EQ(reader.header.attributes[0].get_raw_value(reader.header.attributes[0].max[0]), 12.0);
  EXPECT_EQ(reader.header.vlrs[0].record_length_after_header, 3);   // the record before it is untouched
  EXPECT_EQ(memcmp(reader.header.vlrs[0].data, "abc", 3), 0);
}

TEST_F(LASwriterLASTest, VersionsAboveTheKnownAreWrittenAsLas14)
{
  LASheader header;
  make_header(header, 1, 4, 3);
  header.version_minor = 5;
  header.version_major = 2;
  LASwriterLAS writer;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.open(path("v15.las").c_str(), &header));
  write_points(writer, header, 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: header->version_major is 2. writing 1 instead.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING: header->version_minor is 5. writing 4 instead.\n"), std::string::npos) << err;
  std::string info = capture(python() + " " + fixtures() + "/lasfile.py info '" + path("v15.las") + "'");
  EXPECT_NE(info.find("\"version_minor\": 4"), std::string::npos) << info;
  // The extended count is present, so the file is laid out as LAS 1.4, not only labeled so.
  EXPECT_NE(info.find("\"extended_number_of_point_records\": 3"), std::string::npos) << info;
  EXPECT_NE(info.find("\"points\": 3"), std::string::npos) << info;
}
