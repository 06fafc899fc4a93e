#include <gtest/gtest.h>

#include "input/laskdtree.hpp"

#include <random>
#include <vector>

namespace
{
std::vector<U32> collect(LASkdtreeRectangles& tree)
{
  std::vector<U32> out;
  if (tree.overlap_count())
  {
    U32 index;
    while (tree.next_overlap(index)) out.push_back(index);
  }
  return out;
}
} // namespace

// Random rectangles on a small integer grid, so that identical, touching and
// nested rectangles are frequent, against a brute-force closed overlap test.
TEST(LASkdtreeRectangles, MatchesBruteForceOnRandomRectangles)
{
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> coord(0, 200);
  std::uniform_int_distribution<int> extent(0, 12);
  std::vector<LASkdtreeRectangle> rects;
  LASkdtreeRectangles tree;
  ASSERT_TRUE(tree.init());
  for (U32 i = 0; i < 500; i++)
  {
    F64 x = coord(rng), y = coord(rng);
    LASkdtreeRectangle r(x, y, x + extent(rng), y + extent(rng), i);
    if (i % 50 == 7) r = rects[i - 1]; // exact duplicates
    r.index = i;
    rects.push_back(r);
    tree.add(r.min_x, r.min_y, r.max_x, r.max_y);
  }
  EXPECT_FALSE(tree.is_built());
  EXPECT_FALSE(tree.overlap(0, 0, 1, 1));
  ASSERT_TRUE(tree.build());
  ASSERT_TRUE(tree.is_built());
  size_t hits = 0;
  for (int q = 0; q < 300; q++)
  {
    F64 x = coord(rng) - 5, y = coord(rng) - 5;
    LASkdtreeRectangle query(x, y, x + extent(rng), y + extent(rng));
    std::vector<U32> expected;
    for (const LASkdtreeRectangle& r : rects)
      if (query.overlaps(r)) expected.push_back(r.index);
    ASSERT_TRUE(tree.overlap(query.min_x, query.min_y, query.max_x, query.max_y));
    ASSERT_EQ(expected, collect(tree)) << "query " << q;
    hits += expected.size();
  }
  EXPECT_GT(hits, 300u); // the queries do find rectangles
}

TEST(LASkdtreeRectangles, EdgeCases)
{
  // an empty tree is one leaf: queries succeed and find nothing
  LASkdtreeRectangles empty;
  ASSERT_TRUE(empty.init());
  ASSERT_TRUE(empty.build());
  EXPECT_TRUE(empty.overlap(-1e9, -1e9, 1e9, 1e9));
  EXPECT_FALSE(empty.overlap_count());

  // ten identical rectangles end up in the leaves of depth 4; indices come once, ascending
  LASkdtreeRectangles same;
  ASSERT_TRUE(same.init());
  for (int i = 0; i < 10; i++) same.add(5, 5, 6, 6);
  ASSERT_TRUE(same.build());
  ASSERT_TRUE(same.overlap(6, 6, 7, 7)); // touching at a corner counts
  std::vector<U32> all = collect(same);
  ASSERT_EQ(10u, all.size());
  for (U32 i = 0; i < 10; i++) EXPECT_EQ(i, all[i]);
  ASSERT_TRUE(same.overlap(6.0000001, 5, 7, 7));
  EXPECT_TRUE(collect(same).empty());

  // edge-sharing neighbours of a 3x3 tile grid; the centre tile touches all
  LASkdtreeRectangles grid;
  ASSERT_TRUE(grid.init());
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) grid.add(i * 10, j * 10, i * 10 + 10, j * 10 + 10);
  ASSERT_TRUE(grid.build());
  ASSERT_TRUE(grid.overlap(10, 10, 20, 20));
  EXPECT_EQ(9u, collect(grid).size());
  ASSERT_TRUE(grid.overlap(0, 0, 5, 5));
  EXPECT_EQ(std::vector<U32>({0}), collect(grid));
  // a re-init forgets the built tree
  ASSERT_TRUE(grid.init());
  EXPECT_FALSE(grid.is_built());
}
