/*
 * Numbers the cells of a quadtree level by level: all cells of level l come after those of levels
 * 0 to l-1, starting at level_offset[l]. Within a level, each cell's index holds two bits per
 * level; bit 0 picks the east half and bit 1 the north half. read or setup fix the tree's bounds
 * and depth. register_leaf_cell marks, in the adaptive bit array, every ancestor of a cell that
 * holds points. An intersect_ call descends from the root to collect the cells a query touches,
 * and get_intersected_cells with has_more_cells then walk them into current_cell. raster_occupancy
 * paints the registered cells into a bit raster at a chosen level.
 */
#include "lasquadtree.hpp"

#include "base/bytestreamin.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// NaN-aware equality: a bound that is NaN counts as unchanged by halving, so the shortcut in
// get_cell_bounding_box still ends.
inline BOOL same_f32(F32 a, F32 b) { return (a == b) || (std::isnan(a) && std::isnan(b)); }
} // namespace

LASquadtree::LASquadtree()
  : levels(0), min_x(0), max_x(0), min_y(0), max_y(0), current_cell(0), sub_level(0), sub_level_index(0),
    adaptive_words(0), adaptive_bits(nullptr), intersected_cells(nullptr), intersected_position(0),
    q_min_x(0), q_min_y(0), q_max_x(0), q_max_y(0), q_center_x(0), q_center_y(0), q_radius(0), q_circle(FALSE), q_level(0)
{
  // 32-bit unsigned arithmetic: 4^l wraps to 0 from l = 16 on
  level_offset[0] = 0;
  // level_offset[l] is 1 + 4 + ... + 4^(l-1), for example 0, 1, 5, 21, 85. Because the 4^l term is
  // zero from l = 16 on, the entries 17 to 23 all equal entry 16.
  for (U32 l = 0; l < 23; l++)
  {
    const U32 four_to_l = (l < 16) ? (U32)1 << (2 * l) : 0;
    level_offset[l + 1] = level_offset[l] + four_to_l;
  }
}

LASquadtree::~LASquadtree()
{
  delete intersected_cells;
  delete[] adaptive_bits;
}

BOOL LASquadtree::read(ByteStreamIn* stream)
{
  char signature[4];
  try { stream->get_bytes((U8*)signature, 4); } catch (...)
  {
    fprintf(stderr, "ERROR (LASquadtree): reading LASspatial signature\n");
    return FALSE;
  }
  if (strncmp(signature, "LASS", 4) != 0)
  {
    fprintf(stderr, "ERROR (LASquadtree): wrong LASspatial signature %.4s instead of 'LASS'\n", signature);
    return FALSE;
  }
  U32 type;
  try { stream->get_32bits_le((U8*)&type); } catch (...)
  {
    fprintf(stderr, "ERROR (LASquadtree): reading LASspatial type\n");
    return FALSE;
  }
  if (type != 0)
  {
    fprintf(stderr, "ERROR (LASquadtree): unknown LASspatial type %u\n", type);
    return FALSE;
  }
  try { stream->get_bytes((U8*)signature, 4); } catch (...)
  {
    fprintf(stderr, "ERROR (LASquadtree): reading signature\n");
    return FALSE;
  }
  // An optional "LASQ" block carries a version and then the level count. Without it, the four
  // bytes just read are themselves the level count.
  if (strncmp(signature, "LASQ", 4) == 0)
  {
    U32 version;
    try { stream->get_32bits_le((U8*)&version); } catch (...)
    {
      fprintf(stderr, "ERROR (LASquadtree): reading version\n");
      return FALSE;
    }
    try { stream->get_32bits_le((U8*)&levels); } catch (...)
    {
      fprintf(stderr, "ERROR (LASquadtree): reading levels\n");
      return FALSE;
    }
  }
  else
  {
    memcpy(&levels, signature, 4);
  }
  U32 level_index, implicit_levels;
  try { stream->get_32bits_le((U8*)&level_index); } catch (...)
  {
    fprintf(stderr, "ERROR (LASquadtree): reading level_index\n");
    return FALSE;
  }
  try { stream->get_32bits_le((U8*)&implicit_levels); } catch (...)
  {
    fprintf(stderr, "ERROR (LASquadtree): reading implicit_levels\n");
    return FALSE;
  }
  // The bounds are stored in the order min_x, max_x, min_y, max_y, not as two corners.
  F32* bounds[4] = {&min_x, &max_x, &min_y, &max_y};
  const char* names[4] = {"min_x", "max_x", "min_y", "max_y"};
  for (int i = 0; i < 4; i++)
  {
    try { stream->get_32bits_le((U8*)bounds[i]); } catch (...)
    {
      fprintf(stderr, "ERROR (LASquadtree): reading %s\n", names[i]);
      return FALSE;
    }
  }
  // the cell numbering of deeper trees does not fit the 32-bit level offsets
  if (levels > LAS_QUADTREE_MAX_LEVELS)
  {
    fprintf(stderr, "ERROR (LASquadtree): %u levels are more than the %d a quadtree can have\n", levels, LAS_QUADTREE_MAX_LEVELS);
    return FALSE;
  }
  sub_level = 0;
  sub_level_index = 0;
  return TRUE;
}

BOOL LASquadtree::setup(F32 bb_min_x, F32 bb_max_x, F32 bb_min_y, F32 bb_max_y, U32 sub_level, U32 sub_level_index, U32 levels)
{
  this->min_x = bb_min_x;
  this->max_x = bb_max_x;
  this->min_y = bb_min_y;
  this->max_y = bb_max_y;
  this->sub_level = 0;
  this->sub_level_index = 0;
  F32 min[2], max[2];
  // The bounds must hold the whole box before this call, because get_cell_bounding_box halves the
  // current bounds. For a box 0..100 in both axes, sub_level 1 and sub_level_index 3 give x
  // 50..100 and y 50..100, and that quarter becomes the tree's own extent.
  get_cell_bounding_box((I32)sub_level_index, sub_level, min, max);
  this->min_x = min[0];
  this->min_y = min[1];
  this->max_x = max[0];
  this->max_y = max[1];
  this->sub_level = sub_level;
  this->sub_level_index = sub_level_index;
  this->levels = levels;
  return TRUE;
}

void LASquadtree::get_cell_bounding_box(const I32 level_index, const U32 level, F32* min, F32* max) const
{
  F32 cell_min_x = min_x, cell_max_x = max_x, cell_min_y = min_y, cell_max_y = max_y;
  for (U32 l = level; l > 0; l--)
  {
    // The digits are taken from the top level down. For level 2 and level_index 6 (binary 01 10),
    // the first digit 1 picks the east half and the south half, and the second digit 2 picks the
    // west and north halves. In a 0..100 box that gives x 50..75 and y 25..50.
    const U32 shift = 2 * (l - 1);
    const U32 digit = (shift < 32) ? (((U32)level_index >> shift) & 3) : 0;
    const F32 mid_x = (cell_min_x + cell_max_x) / 2.0f;
    const F32 mid_y = (cell_min_y + cell_max_y) / 2.0f;
    // the digits above the 32 bits of the index are all 0: once halving
    // changes nothing, the remaining ones change nothing either (a level
    // read from a file may be in the billions)
    if (shift >= 32 && same_f32(mid_x, cell_max_x) && same_f32(mid_y, cell_max_y))
    {
      // After the loop's l--, the next pass has l = 16, the first level whose shift is below 32.
      l = 17;
      continue;
    }
    if (digit & 1) cell_min_x = mid_x; else cell_max_x = mid_x;
    if (digit & 2) cell_min_y = mid_y; else cell_max_y = mid_y;
  }
  if (min) { min[0] = cell_min_x; min[1] = cell_min_y; }
  if (max) { max[0] = cell_max_x; max[1] = cell_max_y; }
}

void LASquadtree::get_cell_bounding_box(const I32 level_index, F32* min, F32* max) const
{
  get_cell_bounding_box(level_index, levels, min, max);
}

U32 LASquadtree::get_level(const U32 cell_index) const
{
  // Finds the first level whose next offset lies above cell_index. For cell 5: 5 >=
  // level_offset[1] = 1 and 5 >= level_offset[2] = 5, but 5 < 21, so the level is 2.
  U32 level = 0;
  while (level < 23 && cell_index >= level_offset[level + 1]) level++;
  return level;
}

// Keeps a level sum read from a file inside the 24 entries of level_offset.
static inline U32 clamp_level(U32 level) { return (level > 23) ? 23 : level; }

I32 LASquadtree::get_level_index(const I32 cell_index, const U32 level) const
{
  if (sub_level)
  {
    const U32 shift = 2 * level;
    const U32 sub = (shift < 32) ? (sub_level_index << shift) : 0;
    // Cells of a subtree rooted at sub_level_index on sub_level lie at sub_level + level. Their
    // index on that level is sub_level_index * 4^level plus the local index. For sub_level 1,
    // sub_level_index 2, level 1 and local index 3 this gives 5 + 8 + 3 = 16.
    return (I32)((U32)cell_index - level_offset[clamp_level(sub_level + level)] - sub);
  }
  return (I32)((U32)cell_index - level_offset[clamp_level(level)]);
}

I32 LASquadtree::get_cell_index(const I32 level_index, const U32 level) const
{
  if (sub_level)
  {
    const U32 shift = 2 * level;
    const U32 sub = (shift < 32) ? (sub_level_index << shift) : 0;
    return (I32)(level_offset[clamp_level(sub_level + level)] + sub + (U32)level_index);
  }
  return (I32)(level_offset[clamp_level(level)] + (U32)level_index);
}

U32 LASquadtree::get_max_cell_index() const
{
  // With two levels, for example, the cells numbered 0 to 20 exist, so this returns 21.
  return level_offset[clamp_level(levels + 1)];
}

BOOL LASquadtree::is_adaptive_bit_set(const U32 cell_index) const
{
  const U32 word = cell_index / 32;
  // Cells beyond the array count as not set, so the array only has to reach the highest registered
  // cell.
  if (adaptive_bits == nullptr || word >= adaptive_words) return FALSE;
  return (adaptive_bits[word] >> (cell_index % 32)) & 1;
}

void LASquadtree::register_leaf_cell(const U32 cell_index)
{
  const U32 word = cell_index / 32;
  if (adaptive_bits == nullptr)
  {
    adaptive_words = word + 1;
    adaptive_bits = new U32[adaptive_words]();
  }
  else if (word >= adaptive_words)
  {
    // Growing to twice the needed word leaves room for later cells, so the array is not
    // reallocated for each new word; the new words start cleared.
    const U32 new_words = 2 * word;
    U32* bits = new U32[new_words]();
    memcpy(bits, adaptive_bits, sizeof(U32) * adaptive_words);
    delete[] adaptive_bits;
    adaptive_bits = bits;
    adaptive_words = new_words;
  }
  // A set bit marks an inner cell, that is, an ancestor of some registered cell. The registered
  // cell itself is cleared, because it is a leaf. Registering cell 5 (level 2, index 0) sets cells
  // 1 and 0.
  adaptive_bits[word] &= ~((U32)1 << (cell_index % 32));
  U32 level = get_level(cell_index);
  I32 level_index = get_level_index((I32)cell_index, level);
  while (level)
  {
    level--;
    level_index = (I32)((U32)level_index >> 2);
    const U32 ancestor = (U32)get_cell_index(level_index, level);
    // An ancestor that is already set had its own ancestors set when it was set, so the walk can
    // stop there.
    if (is_adaptive_bit_set(ancestor)) break;
    adaptive_bits[ancestor / 32] |= ((U32)1 << (ancestor % 32));
  }
}

void LASquadtree::begin_intersection()
{
  if (intersected_cells == nullptr) intersected_cells = new std::vector<I32>();
  intersected_cells->clear();
  intersected_position = 0;
}

BOOL LASquadtree::circle_overlaps_cell(F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y) const
{
  F64 dx, dy;
  if (cell_min_x <= q_center_x && q_center_x <= cell_max_x) dx = 0.0;
  else if (q_center_x < cell_min_x) dx = cell_min_x - q_center_x;
  else dx = q_center_x - cell_max_x;
  if (cell_min_y <= q_center_y && q_center_y <= cell_max_y) dy = 0.0;
  else if (q_center_y < cell_min_y) dy = cell_min_y - q_center_y;
  else dy = q_center_y - cell_max_y;
  if (dx == 0.0 && dy == 0.0) return TRUE;
  // Only the gaps to the cell along each axis count, and touching is excluded. For a center at
  // (0,0) with radius 5, a cell spanning 3..10 by 4..10 has gaps 3 and 4; 9 + 16 = 25 is not below
  // 25, so the cell is skipped.
  if (dx == 0.0) return dy < q_radius;
  if (dy == 0.0) return dx < q_radius;
  return (dx * dx + dy * dy) < (q_radius * q_radius);
}

void LASquadtree::report_cell(F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y, U32 level, I32 level_index)
{
  if (q_circle && !circle_overlaps_cell(cell_min_x, cell_max_x, cell_min_y, cell_max_y)) return;
  // With adaptive bits, the full cell index is stored. Without them only the level index is
  // stored, and has_more_cells adds level_offset[levels] to it.
  intersected_cells->push_back(adaptive_bits ? get_cell_index(level_index, level) : level_index);
}

void LASquadtree::intersect_cells(F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y, U32 level, I32 level_index)
{
  if (adaptive_bits)
  {
    // With adaptive bits, the descent stops at the query level or at any cell whose bit is clear,
    // since such a cell has no registered descendants. Without them, every branch goes down to
    // q_level.
    if (level >= q_level || !is_adaptive_bit_set((U32)get_cell_index(level_index, level)))
    {
      report_cell(cell_min_x, cell_max_x, cell_min_y, cell_max_y, level, level_index);
      return;
    }
  }
  else if (level >= q_level)
  {
    report_cell(cell_min_x, cell_max_x, cell_min_y, cell_max_y, level, level_index);
    return;
  }
  const F32 mid_x = (cell_min_x + cell_max_x) / 2.0f;
  const F32 mid_y = (cell_min_y + cell_max_y) / 2.0f;
  // A query ending exactly on the midline goes only to the west or south child; one starting on it
  // goes only to the east or north child. A zero-width query lying on the line still goes west,
  // through the first test.
  const BOOL west = (q_max_x <= mid_x) || (q_min_x < mid_x);
  const BOOL east = (q_max_x > mid_x);
  const BOOL south = (q_max_y <= mid_y) || (q_min_y < mid_y);
  const BOOL north = (q_max_y > mid_y);
  // Children 0 to 3 are southwest, southeast, northwest and northeast, which matches the digit
  // bits read by get_cell_bounding_box.
  const I32 child = (I32)((U32)level_index << 2);
  level++;
  if (south)
  {
    if (west) intersect_cells(cell_min_x, mid_x, cell_min_y, mid_y, level, child);
    if (east) intersect_cells(mid_x, cell_max_x, cell_min_y, mid_y, level, child + 1);
  }
  if (north)
  {
    if (west) intersect_cells(cell_min_x, mid_x, mid_y, cell_max_y, level, child + 2);
    if (east) intersect_cells(mid_x, cell_max_x, mid_y, cell_max_y, level, child + 3);
  }
}

U32 LASquadtree::intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y)
{
  return intersect_rectangle(r_min_x, r_min_y, r_max_x, r_max_y, levels);
}

U32 LASquadtree::intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y, const U32 level)
{
  begin_intersection();
  // The list is emptied before this test, so a rejected query leaves no cells. A query touching
  // only the west or south edge of the tree is rejected, one touching the east or north edge is
  // not, and the negated tests also reject NaN bounds.
  if (r_max_x <= min_x || !(r_min_x <= max_x) || r_max_y <= min_y || !(r_min_y <= max_y)) return 0;
  q_min_x = r_min_x; q_min_y = r_min_y; q_max_x = r_max_x; q_max_y = r_max_y;
  q_circle = FALSE;
  q_level = level;
  intersect_cells(min_x, max_x, min_y, max_y, 0, 0);
  return (U32)intersected_cells->size();
}

U32 LASquadtree::intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  return intersect_tile(ll_x, ll_y, size, levels);
}

U32 LASquadtree::intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size, const U32 level)
{
  begin_intersection();
  const F32 ur_x = ll_x + size;
  const F32 ur_y = ll_y + size;
  if (ur_x <= min_x || !(ll_x <= max_x) || ur_y <= min_y || !(ll_y <= max_y)) return 0;
  q_min_x = ll_x; q_min_y = ll_y; q_max_x = ur_x; q_max_y = ur_y;
  q_circle = FALSE;
  q_level = level;
  intersect_cells(min_x, max_x, min_y, max_y, 0, 0);
  return (U32)intersected_cells->size();
}

U32 LASquadtree::intersect_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  return intersect_circle(center_x, center_y, radius, levels);
}

U32 LASquadtree::intersect_circle(const F64 center_x, const F64 center_y, const F64 radius, const U32 level)
{
  begin_intersection();
  const F64 r_min_x = center_x - radius;
  const F64 r_min_y = center_y - radius;
  const F64 r_max_x = center_x + radius;
  const F64 r_max_y = center_y + radius;
  if (r_max_x <= min_x || !(r_min_x <= max_x) || r_max_y <= min_y || !(r_min_y <= max_y)) return 0;
  q_min_x = r_min_x; q_min_y = r_min_y; q_max_x = r_max_x; q_max_y = r_max_y;
  // The descent uses the circle's bounding square; report_cell then drops the cells the circle
  // itself misses.
  q_center_x = center_x; q_center_y = center_y; q_radius = radius;
  q_circle = TRUE;
  q_level = level;
  intersect_cells(min_x, max_x, min_y, max_y, 0, 0);
  return (U32)intersected_cells->size();
}

BOOL LASquadtree::get_intersected_cells()
{
  intersected_position = 0;
  // Only rewinds the walk; the cells come from the last intersect_ call.
  return intersected_cells && !intersected_cells->empty();
}

BOOL LASquadtree::has_more_cells()
{
  if (intersected_cells == nullptr || intersected_position >= intersected_cells->size()) return FALSE;
  const I32 entry = (*intersected_cells)[intersected_position];
  current_cell = adaptive_bits ? entry : (I32)(level_offset[clamp_level(levels)] + (U32)entry);
  intersected_position++;
  return TRUE;
}

void LASquadtree::occupy(U32* raster, U32 level, U32 depth, I32 level_index, U32 x, U32 y, BOOL (*does_cell_exist)(I32)) const
{
  const I32 cell_index = get_cell_index(level_index, depth);
  const BOOL inner = is_adaptive_bit_set((U32)cell_index);
  // An inner cell above the raster level is split into its four quadrants. Its pixel coordinates
  // double, and the digit bits add the east and north offsets.
  if (inner && depth < level)
  {
    const I32 child = (I32)((U32)level_index << 2);
    for (U32 k = 0; k < 4; k++)
    {
      occupy(raster, level, depth + 1, child + (I32)k, 2 * x + (k & 1), 2 * y + (k >> 1), does_cell_exist);
    }
    return;
  }
  // A clear bit is a leaf only if does_cell_exist confirms the cell. An inner cell reached at the
  // raster level is painted without that check.
  if (!inner && !(does_cell_exist && does_cell_exist(cell_index))) return;
  // A cell at depth d covers a square of 2^(level-d) pixels on a side. For level 2 (4 by 4) and a
  // leaf at depth 1 with x = 1 and y = 1, the square covers rows and columns 2..3, which are
  // row-major bits 10, 11, 14 and 15.
  const U32 side = (U32)1 << (level - depth);
  const U32 width = (U32)1 << level;
  for (U32 yy = y * side; yy < (y + 1) * side; yy++)
  {
    for (U32 xx = x * side; xx < (x + 1) * side; xx++)
    {
      const U64 bit = (U64)yy * width + xx;
      raster[bit / 32] |= ((U32)1 << (bit % 32));
    }
  }
}

U32* LASquadtree::raster_occupancy(BOOL (*does_cell_exist)(I32), const U32 level) const
{
  if (level > LAS_QUADTREE_MAX_LEVELS) return nullptr;
  // Level is at most 15 here, so bits is at most 2^30 and the pixel arithmetic fits. Level 0 still
  // gets one word.
  const U64 bits = (U64)1 << (2 * level);
  const U64 words = (bits + 31) / 32;
  U32* raster = new U32[words]();
  // Without adaptive bits the raster is returned all clear.
  if (adaptive_bits) occupy(raster, level, 0, 0, 0, 0, does_cell_exist);
  return raster;
}

U32* LASquadtree::raster_occupancy(BOOL (*does_cell_exist)(I32)) const
{
  return raster_occupancy(does_cell_exist, levels);
}
