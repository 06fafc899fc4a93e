#include <gtest/gtest.h>

#include "raster/srbuffer.hpp"
#include "raster/srwriter.hpp"
#include "raster_test_util.hpp"

#include "platform/spillfile.hpp"

#include <map>
#include <memory>
#include <random>

#include <filesystem>
#include <sys/resource.h>

namespace
{
// Records what a buffer plays out: one entry per cell, nodata as a flag.
class RecordingWriter : public SRwriter
{
public:
  struct Cell { bool has_value; I32 value; };
  std::vector<Cell> cells;
  BOOL write_header() override { return TRUE; }
  void write_raster(I32 value) override { cells.push_back({true, value}); r_count++; }
  void write_nodata() override { cells.push_back({false, 0}); r_count++; }
};

enum Kind { IN_MEMORY, ROWS, ROWS_LONG, ROW_BANDS, SIMPLE };
const char* kind_name(Kind k)
{
  static const char* names[] = {"InMemory", "Rows", "RowsLong", "RowBands", "Simple"};
  return names[k];
}

SRbuffer* make_buffer(Kind kind, const std::string& spill)
{
  switch (kind)
  {
  case IN_MEMORY: return new SRbufferInMemory();
  case ROWS: { auto* b = new SRbufferRows(); b->set_file_name(spill.c_str()); return b; }
  case ROWS_LONG: { auto* b = new SRbufferRowsLong(); b->set_file_name(spill.c_str()); return b; }
  case ROW_BANDS: { auto* b = new SRbufferRowBands(); b->set_file_name(spill.c_str()); return b; }
  case SIMPLE: { auto* b = new SRbufferSimple(); b->set_file_name(spill.c_str()); return b; }
  }
  return nullptr;
}

I32 expected_value(I32 v, I32 nbits, bool is_unsigned)
{
  if (nbits <= 8) return is_unsigned ? (I32)(U8)v : (I32)(I8)v;
  if (nbits <= 16) return is_unsigned ? (I32)(U16)v : (I32)(I16)v;
  return v;
}

struct Shape { I32 nrows; I32 ncols; I32 cells; };
} // namespace

// Random cells, with duplicates and clipped cells, through every buffer: the
// play-out equals a reference map, the counters are right and no spill file
// remains.
TEST(SRbuffer, EveryBufferReplaysCellsInRasterOrder)
{
  const Shape shapes[] = {
      {1, 300, 1000},     // one row: no row bits, many blocks
      {150, 70, 6000},    // several row bands, rows with 64 x k + m cells
      {3, 70000, 4000},   // very wide rows (the long row buffer's domain)
  };
  const I32 widths[] = {8, 16, 32, 12};
  std::mt19937 random(4711);
  for (const Shape& shape : shapes)
  {
    for (Kind kind : {IN_MEMORY, ROWS, ROWS_LONG, ROW_BANDS, SIMPLE})
    {
      if (kind == SIMPLE && shape.ncols > 65536) continue;
      for (I32 nbits : widths)
      {
        for (bool is_unsigned : {false, true})
        {
          SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(shape.nrows) + "x" + std::to_string(shape.ncols) +
                       " nbits " + std::to_string(nbits) + (is_unsigned ? " unsigned" : " signed"));
          testfiles::TempDir dir("raster");
          std::unique_ptr<SRbuffer> buffer(make_buffer(kind, dir / "spill.tmp"));
          ASSERT_TRUE(buffer->init(shape.nrows, shape.ncols, nbits, is_unsigned));
          std::map<I64, std::vector<I32>> reference;
          I64 clipped = 0;
          std::uniform_int_distribution<I32> any;
          for (I32 i = 0; i < shape.cells; i++)
          {
            I32 row = (I32)(random() % (shape.nrows + 2)) - 1;
            I32 col = (I32)(random() % shape.ncols);
            if (i % 97 == 0) col = (i % 2) ? shape.ncols : -1;
            // runs of neighbours with equal and close values, and wild values
            I32 value = (i % 3 == 0) ? any(random) : (I32)(i % 5) * 100 - 200;
            buffer->set(row, col, value);
            if (row < 0 || row >= shape.nrows || col < 0 || col >= shape.ncols) clipped++;
            else reference[(I64)row * shape.ncols + col].push_back(value);
          }
          RecordingWriter writer;
          writer.r_count = 0;
          std::vector<U8> sort_buffer((size_t)buffer->get_sort_buffer_size());
          testing::internal::CaptureStderr();  // the simple buffer names every duplicate
          buffer->output(sort_buffer.empty() ? nullptr : sort_buffer.data(), &writer);
          testing::internal::GetCapturedStderr();
          ASSERT_EQ((size_t)shape.nrows * shape.ncols, writer.cells.size());
          I64 duplicates = 0;
          for (I64 i = 0; i < (I64)writer.cells.size(); i++)
          {
            auto it = reference.find(i);
            if (it == reference.end())
            {
              ASSERT_FALSE(writer.cells[i].has_value) << "cell " << i;
              continue;
            }
            ASSERT_TRUE(writer.cells[i].has_value) << "cell " << i;
            duplicates += it->second.size() - 1;
            bool found = false;
            for (I32 v : it->second) found |= (expected_value(v, nbits, is_unsigned) == writer.cells[i].value);
            ASSERT_TRUE(found) << "cell " << i << " got " << writer.cells[i].value;
            if (kind == IN_MEMORY)
            {
              ASSERT_EQ(expected_value(it->second.back(), nbits, is_unsigned), writer.cells[i].value);
            }
          }
          EXPECT_EQ(clipped, buffer->clipped);
          EXPECT_EQ(shape.cells - clipped, buffer->unclipped);
          EXPECT_EQ(duplicates, buffer->duplicates);
          EXPECT_TRUE(dir.files().empty()) << "left behind: " << dir.files()[0];
        }
      }
    }
  }
}

TEST(SRbuffer, RowBufferSpillsFullBlocksAndKeepsTheRestInMemory)
{
  testfiles::TempDir dir("raster");
  SRbufferRows buffer;
  buffer.set_file_name((dir / "rows.tmp").c_str());
  const I32 ncols = 5000;
  ASSERT_TRUE(buffer.init(2, ncols, 16, FALSE));
  for (I32 c = 0; c < 63; c++) buffer.set(1, c, c);
  EXPECT_TRUE(dir.files().empty());  // nothing spilled before a row holds 64 cells
  // 77 blocks + 9 cached: the blocks outgrow what stays in memory
  for (I32 c = ncols - 1; c >= 63; c--) buffer.set(1, c, -c);
  ASSERT_EQ(1u, dir.files().size());
  EXPECT_EQ(buffer.get_spill_file_name(), dir / dir.files()[0]);
  EXPECT_NE(dir / "rows.tmp", buffer.get_spill_file_name());  // a unique name
  RecordingWriter writer;
  writer.r_count = 0;
  std::vector<U8> sort_buffer((size_t)buffer.get_sort_buffer_size());
  buffer.output(sort_buffer.data(), &writer);
  ASSERT_EQ(2u * ncols, writer.cells.size());
  for (I32 c = 0; c < ncols; c++)
  {
    EXPECT_FALSE(writer.cells[c].has_value);
    ASSERT_TRUE(writer.cells[ncols + c].has_value);
    EXPECT_EQ(c < 63 ? c : -c, writer.cells[ncols + c].value);
  }
  EXPECT_TRUE(dir.files().empty());
}

namespace
{
// The descriptors the process holds now.
int open_descriptors()
{
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) n++;
  return n;
}
} // namespace

// Buffers filled side by side, as the tiles of a raster are: their spill
// files share a few descriptors, under an open-file limit far below their
// number, and each plays out its own cells. The twin: a buffer whose stream
// stays small makes no spill file at all.
TEST(SRbuffer, ManyBuffersFilledSideBySideHoldAFewDescriptors)
{
  testfiles::TempDir dir("raster");
  struct rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  struct rlimit low = before;
  low.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  const int descriptors = open_descriptors();
  const I32 nbuffers = 100, side = 64;
  std::vector<std::unique_ptr<SRbuffer>> buffers;
  std::vector<std::map<I64, I32>> reference(nbuffers);
  for (I32 b = 0; b < nbuffers; b++)
  {
    buffers.emplace_back(make_buffer(b % 2 ? SIMPLE : ROW_BANDS, dir / ("t" + std::to_string(b) + ".tmp")));
    ASSERT_TRUE(buffers.back()->init(side, side, 32, FALSE));
  }
  // every cell of every buffer, one cell per buffer in turn; the last buffer
  // gets one cell
  std::mt19937 random(76);
  for (I32 k = 0; k < side * side; k++)
  {
    for (I32 b = 0; b < nbuffers - (k ? 1 : 0); b++)
    {
      const I32 row = k / side, col = (k * 7 + b) % side;
      const I32 value = (I32)random();
      buffers[b]->set(row, col, value);
      reference[b][(I64)row * side + col] = value;
    }
    if (k % 64 == 0)
    {
      ASSERT_LE(platform::open_spill_files(), platform::SpillFile::max_open);
      ASSERT_LE(open_descriptors(), descriptors + platform::SpillFile::max_open);
    }
  }
  // every buffer spilled but the last, whose cell stays in memory
  const std::vector<std::string> spilled = dir.files();
  EXPECT_GE(spilled.size(), (size_t)nbuffers - 1);
  for (const std::string& name : spilled) EXPECT_NE(0u, name.rfind("t" + std::to_string(nbuffers - 1) + ".", 0)) << name;
  for (I32 b = 0; b < nbuffers; b++)
  {
    RecordingWriter writer;
    writer.r_count = 0;
    std::vector<U8> sort_buffer((size_t)buffers[b]->get_sort_buffer_size());
    buffers[b]->output(sort_buffer.data(), &writer);
    ASSERT_EQ((size_t)side * side, writer.cells.size());
    for (I64 i = 0; i < side * side; i++)
    {
      const auto it = reference[b].find(i);
      ASSERT_EQ(it != reference[b].end(), writer.cells[i].has_value) << "buffer " << b << " cell " << i;
      if (writer.cells[i].has_value)
      {
        ASSERT_EQ(it->second, writer.cells[i].value) << "buffer " << b << " cell " << i;
      }
    }
  }
  EXPECT_TRUE(dir.files().empty());
  EXPECT_EQ(0, platform::open_spill_files());
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
}

namespace
{
// A writer whose buffer holds the raster by columns, each from the south.
class ColumnWriter : public RecordingWriter
{
public:
  void buffer_cell(I32 row, I32 col, I32* buffer_row, I32* buffer_col) const override
  {
    *buffer_row = col;
    *buffer_col = nrows - 1 - row;
  }
};
} // namespace

// Cells kept for a writer that opens later: the writer's init gives the
// cell width and signedness, and the writer places the raster cells in its
// buffer; the play-out equals that of a buffer the writer filled itself
// (values cut to the narrower cell, by columns). An init of another size
// starts afresh.
TEST(SRbuffer, KeptCellsPlayOutAsTheirWriterPlacesThem)
{
  testfiles::TempDir dir("raster");
  struct Row { bool by_columns; I32 nbits; bool is_unsigned; } rows[] = {
      {false, 32, false}, {false, 8, true}, {false, 16, false}, {true, 32, false}, {true, 8, false}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.by_columns) + " " + std::to_string(row.nbits) + " " + std::to_string(row.is_unsigned));
    std::unique_ptr<RecordingWriter> writer(row.by_columns ? new ColumnWriter() : new RecordingWriter());
    std::unique_ptr<RecordingWriter> direct(row.by_columns ? new ColumnWriter() : new RecordingWriter());
    writer->nrows = direct->nrows = 3;
    writer->ncols = direct->ncols = 3;
    SRbufferSimple kept, filled;
    kept.set_file_name((dir / "kept.tmp").c_str());
    filled.set_file_name((dir / "filled.tmp").c_str());
    ASSERT_TRUE(kept.init(3, 3, 32, row.is_unsigned));
    kept.keep_cells();
    ASSERT_TRUE(filled.init(3, 3, row.nbits, row.is_unsigned));
    const I32 values[][3] = {{0, 0, 300}, {0, 2, -5}, {1, 1, 70000}, {2, 0, 255}, {2, 2, -129}};
    for (const auto& v : values)
    {
      kept.set(v[0], v[1], v[2]);
      I32 r, c;
      direct->buffer_cell(v[0], v[1], &r, &c);
      filled.set(r, c, v[2]);
    }
    ASSERT_TRUE(kept.init(3, 3, row.nbits, row.is_unsigned));
    writer->r_count = direct->r_count = 0;
    std::vector<U8> a((size_t)kept.get_sort_buffer_size()), b((size_t)filled.get_sort_buffer_size());
    kept.output(a.data(), writer.get());
    filled.output(b.data(), direct.get());
    ASSERT_EQ(direct->cells.size(), writer->cells.size());
    for (size_t i = 0; i < writer->cells.size(); i++)
    {
      EXPECT_EQ(direct->cells[i].has_value, writer->cells[i].has_value) << i;
      EXPECT_EQ(direct->cells[i].value, writer->cells[i].value) << i;
    }
  }
  SRbufferSimple fresh;
  fresh.set_file_name((dir / "fresh.tmp").c_str());
  ASSERT_TRUE(fresh.init(3, 3, 32, FALSE));
  fresh.keep_cells();
  fresh.set(1, 1, 5);
  ASSERT_TRUE(fresh.init(4, 4, 32, FALSE));
  EXPECT_EQ(0, fresh.unclipped);
  EXPECT_TRUE(dir.files().empty());
}

TEST(SRbuffer, SimpleBufferReportsDuplicatesAndEmptyBuffersPlayNodata)
{
  testfiles::TempDir dir("raster");
  SRbufferSimple simple;
  simple.set_file_name((dir / "simple.tmp").c_str());
  ASSERT_TRUE(simple.init(2, 2, 8, TRUE));
  simple.set(0, 1, 7);
  simple.set(0, 1, 9);
  RecordingWriter writer;
  writer.r_count = 0;
  std::vector<U8> sort_buffer((size_t)simple.get_sort_buffer_size());
  testing::internal::CaptureStderr();
  simple.output(sort_buffer.data(), &writer);
  EXPECT_EQ("DUPLICATE RASTER: r 0 c 1 (1 2 2)\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, simple.duplicates);
  EXPECT_EQ(7, writer.cells[1].value);

  for (Kind kind : {IN_MEMORY, ROWS, ROW_BANDS, SIMPLE})
  {
    std::unique_ptr<SRbuffer> buffer(make_buffer(kind, dir / "empty.tmp"));
    ASSERT_TRUE(buffer->init(3, 5, 32, FALSE));
    buffer->set(-1, 0, 1);
    buffer->set(3, 0, 1);
    RecordingWriter empty;
    empty.r_count = 0;
    buffer->output(nullptr, &empty);
    EXPECT_EQ(15u, empty.cells.size()) << kind_name(kind);
    for (auto& cell : empty.cells) EXPECT_FALSE(cell.has_value);
    EXPECT_EQ(2, buffer->clipped);
    EXPECT_EQ(0, buffer->unclipped);
  }
  EXPECT_TRUE(dir.files().empty());
}

TEST(SRbuffer, InitRefusesBadGrids)
{
  struct Row { Kind kind; I32 nrows, ncols, nbits; bool ok; const char* message; };
  const Row rows[] = {
      {IN_MEMORY, 0, 5, 8, false, "ERROR: nrows = 0 and ncols = 5 not supported by SRbufferInMemory\n"},
      {IN_MEMORY, 5, 5, 33, false, "ERROR: nbits = 33 not supported by SRbufferInMemory\n"},
      {ROWS, 5, -1, 8, false, "ERROR: nrows = 5 and ncols = -1 not supported by SRbufferRows\n"},
      {ROWS_LONG, 5, 5, 0, false, "ERROR: nbits = 0 not supported by SRbufferRowsLong\n"},
      {ROW_BANDS, 5, 5, 40, false, "ERROR: nbits = 40 not supported by SRbufferRowBands\n"},
      {SIMPLE, 65537, 1, 8, false, "ERROR: nrows = 65537 and ncols = 1 not supported by SRbufferSimple\n"},
      {SIMPLE, 65536, 65536, 8, true, ""},
      // more cells than any machine holds: refused, not wrapped into a small block
      {IN_MEMORY, 2000000000, 2000000000, 32, false,
       "ERROR: failed memory alloc for 4000000000000000000 rasters in SRbufferInMemory\n"},
  };
  testfiles::TempDir dir("raster");
  for (const Row& row : rows)
  {
    std::unique_ptr<SRbuffer> buffer(make_buffer(row.kind, dir / "init.tmp"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(row.ok, (bool)buffer->init(row.nrows, row.ncols, row.nbits, FALSE)) << row.message;
    EXPECT_EQ(row.message, testing::internal::GetCapturedStderr());
  }
  EXPECT_TRUE(dir.files().empty());
}
