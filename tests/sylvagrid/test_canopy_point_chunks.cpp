// Point records read by several threads in chunks come out in file order with
// the fields and cells the LAS reader gives.
#include "canopy_test_support.hpp"
#include "sylvagrid_run_support.hpp"

#include "core/lasreader_las.hpp"
#include "tools/sylvagrid/canopypointchunks.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

namespace
{
CanopyRecordLayout layout_of(const LASreaderLAS& reader)
{
  const LASheader& h = reader.header;
  CanopyRecordLayout layout;
  layout.offset_to_point_data = h.offset_to_point_data;
  layout.record_length = h.point_data_record_length;
  layout.npoints = reader.npoints;
  layout.x_scale = h.x_scale_factor;
  layout.y_scale = h.y_scale_factor;
  layout.x_offset = h.x_offset;
  layout.y_offset = h.y_offset;
  return layout;
}
} // namespace

TEST(CanopyPointChunks, ChunksComeInFileOrderWithTheReadersFields)
{
  const std::string dir = fresh_dir("point_chunks");
  const std::string las = make_forest(dir, "a.las", 9000, 2);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(las.c_str()));
  CanopyGrid grid;
  grid.step = 3.0;
  grid.grid_off_x = 1.5f;
  const CanopyRecordLayout layout = layout_of(reader);
  // chunk sizes that divide the points evenly, leave a short last chunk, or
  // hold them all; one reading thread and several
  const struct
  {
    I32 threads, chunk_points;
  } cases[] = {{2, 1000}, {5, 700}, {8, 97}, {3, 100000}};
  for (const auto& c : cases)
  {
    ASSERT_TRUE(reader.seek(0));
    CanopyPointChunks chunks(las.c_str(), layout, grid, c.threads, c.chunk_points);
    ASSERT_TRUE(chunks.ok());
    I64 points = 0;
    I32 n = 0;
    while (const CanopyCellPoint* p = chunks.next(&n))
    {
      for (I32 j = 0; j < n; j++, points++)
      {
        ASSERT_TRUE(reader.read_point());
        const LASpoint& q = reader.point;
        ASSERT_EQ(p[j].col, grid.col_of(reader.header.get_x(q.X))) << points;
        ASSERT_EQ(p[j].row, grid.row_of(reader.header.get_y(q.Y))) << points;
        ASSERT_EQ(p[j].Z, q.get_Z());
        ASSERT_EQ(p[j].intensity, q.get_intensity());
        ASSERT_EQ(p[j].return_number, q.get_return_number());
      }
    }
    EXPECT_FALSE(chunks.failed());
    EXPECT_EQ(points, reader.npoints) << c.threads << " threads, chunks of " << c.chunk_points;
  }
  reader.close();

  // records missing at the end of the file: nothing is read, the caller reads
  // the file with the LAS reader and its messages
  ASSERT_EQ(truncate(las.c_str(), layout.offset_to_point_data + (layout.npoints - 1) * layout.record_length), 0);
  CanopyPointChunks truncated(las.c_str(), layout, grid, 4, 1000);
  EXPECT_FALSE(truncated.ok());
  I32 n = 0;
  EXPECT_EQ(truncated.next(&n), nullptr);
  EXPECT_EQ(n, 0);
}
