#include "core/lasreader.hpp"
#include "core/lascoordinateshift.hpp"
#include "base/pageplaced.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace
{
std::atomic<U32> read_errors(0);

std::mutex reported_mutex;
// the read errors printed so far (file name and line); never destroyed, so
// that a reader still working while the process exits finds it
std::set<std::string>* reported = new std::set<std::string>();
} // namespace

U32 LASreader::get_read_error_count()
{
  return read_errors.load();
}

void LASreader::count_read_error()
{
  read_errors++;
}

void* LASreader::operator new(size_t size)
{
  static std::atomic<unsigned> turn{0};
  const unsigned slot = turn.fetch_add(1, std::memory_order_relaxed) % pageplaced::READER_SLOTS;
  return pageplaced::allocate(size, slot * pageplaced::READER_SLOT);
}

void LASreader::operator delete(void* object) noexcept { pageplaced::release(object); }

// the trial opens under way on this thread (LASreader::UnreportedTrial)
static thread_local int unreported_trials = 0;

LASreader::UnreportedTrial::UnreportedTrial() { unreported_trials++; }
LASreader::UnreportedTrial::~UnreportedTrial() { unreported_trials--; }

BOOL LASreader::print_once(const char* file_name, const char* format, va_list args)
{
  if (unreported_trials > 0) return FALSE;
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  std::string line(length > 0 ? (size_t)length : 0, '\0');
  if (length > 0) vsnprintf(&line[0], line.size() + 1, format, again);
  va_end(again);
  if (file_name)
  {
    std::lock_guard<std::mutex> lock(reported_mutex);
    if (!reported->insert(std::string(file_name) + '\0' + line).second) return FALSE;
  }
  fputs(line.c_str(), stderr);
  return TRUE;
}

void LASreader::report_read_error(const char* file_name, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  const BOOL printed = print_once(file_name, format, args);
  va_end(args);
  if (printed) count_read_error();
}

void LASreader::report_once(const char* file_name, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  print_once(file_name, format, args);
  va_end(args);
}

LASreader::LASreader()
  : npoints(0), p_count(0), index(nullptr), index_stage(nullptr), filter(nullptr), filter_stage(nullptr),
    transform(nullptr), transform_stage(nullptr), ignore(nullptr), area_kind(0),
    tile_ll_x(0), tile_ll_y(0), tile_size(0), tile_ur_x(0), tile_ur_y(0),
    circle_center_x(0), circle_center_y(0), circle_radius(0), circle_radius_squared(0),
    rect_min_x(0), rect_min_y(0), rect_max_x(0), rect_max_y(0),
    rect_test_min_x(0), rect_test_min_y(0), rect_test_max_x(0), rect_test_max_y(0),
    saved_min_x(0), saved_min_y(0), saved_max_x(0), saved_max_y(0),
    box_by_transform(TRANSFORM_BOX_NONE), box_as_read{0, 0, 0, 0, 0, 0}, box_delivered{0, 0, 0, 0, 0, 0},
    read_outer(&LASreader::read_point_default), read_inner(&LASreader::read_point_default), area_misses(FALSE),
    read_learning_next(&LASreader::read_point_default)
{
}

LASreader::~LASreader()
{
  delete index_stage;
  index = nullptr;
  index_stage = nullptr;
  if (transform_stage) transform_stage->report_overflows();
  point.clean();
  header.clean();
}

void LASreader::adopt_filter(LASfilter* f, LASfilterStage* stage)
{
  filter = f;
  filter_stage = stage;
  compose();
}

void LASreader::adopt_transform(LAStransform* t, LAStransformStage* stage)
{
  transform = t;
  transform_stage = stage;
  // without the transform the points are delivered as read again
  if (stage == nullptr) announce_transformed_box();
  compose();
}

void LASreader::adopt_index(LASindex* i, LASindexStage* stage)
{
  if (index_stage != stage) delete index_stage;
  index = i;
  index_stage = stage;
  intersect_index();
  compose();
}

void LASreader::compose()
{
  ReadFunction area = &LASreader::read_point_default;
  if (area_kind != 0)
  {
    if (area_misses) area = &LASreader::read_nothing;
    else if (area_kind == 1) area = index_stage ? &LASreader::read_in_tile_indexed : &LASreader::read_in_tile;
    else if (area_kind == 2) area = index_stage ? &LASreader::read_in_circle_indexed : &LASreader::read_in_circle;
    else area = index_stage ? &LASreader::read_in_rectangle_indexed : &LASreader::read_in_rectangle;
  }
  coordinate_shift = transform_stage ? transform_stage->coordinate_shift() : nullptr;
  if (filter_stage && transform_stage) read_outer = &LASreader::read_filtered_transformed;
  else if (filter_stage) read_outer = &LASreader::read_filtered;
  else if (transform_stage) read_outer = &LASreader::read_transformed;
  else read_outer = nullptr;
  if (read_outer)
  {
    read_inner = area;
  }
  else
  {
    read_outer = area;
    read_inner = &LASreader::read_point_default;
  }
  if (box_by_transform == TRANSFORM_BOX_LEARNING)
  {
    read_learning_next = read_outer;
    read_outer = &LASreader::read_learning_box;
  }
}

void LASreader::put_delivered_box()
{
  header.min_z = box_delivered[2];
  header.max_z = box_delivered[5];
  if (area_kind != 0) return;
  header.min_x = box_delivered[0];
  header.min_y = box_delivered[1];
  header.max_x = box_delivered[3];
  header.max_y = box_delivered[4];
}

void LASreader::announce_transformed_box()
{
  const LAStransformStage* stage = own_transform_stage();
  const BOOL after = box_by_transform == TRANSFORM_BOX_MOVED || box_by_transform == TRANSFORM_BOX_LEARNED;
  if (stage == nullptr)
  {
    if (after)
    {
      // the box as read once more
      header.min_z = box_as_read[2];
      header.max_z = box_as_read[5];
      if (area_kind == 0)
      {
        header.min_x = box_as_read[0]; header.min_y = box_as_read[1];
        header.max_x = box_as_read[3]; header.max_y = box_as_read[4];
      }
    }
    const BOOL learning = box_by_transform == TRANSFORM_BOX_LEARNING;
    box_by_transform = TRANSFORM_BOX_NONE;
    if (learning) compose();
    return;
  }
  if (box_by_transform == TRANSFORM_BOX_LEARNING) return;
  // the header as read (anew after a reopen), or as announced before
  F64 box[6] = {header.min_x, header.min_y, header.min_z, header.max_x, header.max_y, header.max_z};
  if (area_kind != 0)
  {
    box[0] = saved_min_x; box[1] = saved_min_y;
    box[3] = saved_max_x; box[4] = saved_max_y;
  }
  // announced already (the header was not read anew): while an area query
  // holds x and y, the saved box keeps them as read
  const BOOL z_announced = header.min_z == box_delivered[2] && header.max_z == box_delivered[5];
  const BOOL xy_announced = area_kind != 0 ? (box[0] == box_as_read[0] && box[1] == box_as_read[1] && box[3] == box_as_read[3] &&
                                              box[4] == box_as_read[4])
                                           : (box[0] == box_delivered[0] && box[1] == box_delivered[1] &&
                                              box[3] == box_delivered[3] && box[4] == box_delivered[4]);
  if (after && z_announced && xy_announced) return;
  if (box_by_transform == TRANSFORM_BOX_LEARNED)
  {
    // learned by a pass over the same points
    put_delivered_box();
    return;
  }
  std::copy(box, box + 6, box_as_read);
  const F64 scale[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 offset[3] = {header.x_offset, header.y_offset, header.z_offset};
  F64 lo[3] = {box[0], box[1], box[2]}, hi[3] = {box[3], box[4], box[5]};
  // the transform moves the points as delivered: those of a reader that
  // rescales or reoffsets them lie where it puts the stored bounds
  for (U32 a = 0; a < 3; a++)
  {
    F64 d;
    if (delivered_coordinate(a, lo[a], &d)) lo[a] = d;
    if (delivered_coordinate(a, hi[a], &d)) hi[a] = d;
  }
  U32 effect = stage->transform_box(scale, offset, lo, hi);
  // a box that reading widens by the points as read cannot be moved
  if (effect == LAS_BOX_MOVED && !has_exact_box_as_read()) effect = LAS_BOX_UNKNOWN;
  if (effect == LAS_BOX_KEPT)
  {
    box_by_transform = TRANSFORM_BOX_NONE;
    return;
  }
  if (effect == LAS_BOX_MOVED)
  {
    const F64 moved[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    std::copy(moved, moved + 6, box_delivered);
    box_by_transform = TRANSFORM_BOX_MOVED;
    put_delivered_box();
    return;
  }
  // nothing learned yet: an empty box that the first point replaces
  box_delivered[0] = box_delivered[1] = box_delivered[2] = DBL_MAX;
  box_delivered[3] = box_delivered[4] = box_delivered[5] = -DBL_MAX;
  box_by_transform = TRANSFORM_BOX_LEARNING;
  if (read_outer != &LASreader::read_learning_box)
  {
    read_learning_next = read_outer;
    read_outer = &LASreader::read_learning_box;
  }
}

BOOL LASreader::read_learning_box()
{
  if ((this->*read_learning_next)())
  {
    const F64 x = header.get_x(point.X), y = header.get_y(point.Y), z = header.get_z(point.Z);
    if (x < box_delivered[0]) box_delivered[0] = x;
    if (x > box_delivered[3]) box_delivered[3] = x;
    if (y < box_delivered[1]) box_delivered[1] = y;
    if (y > box_delivered[4]) box_delivered[4] = y;
    if (z < box_delivered[2]) box_delivered[2] = z;
    if (z > box_delivered[5]) box_delivered[5] = z;
    return TRUE;
  }
  // the end of the pass: the box as read is what the format found (exact
  // now), and the header announces the box of the points delivered
  F64 box[6] = {header.min_x, header.min_y, header.min_z, header.max_x, header.max_y, header.max_z};
  if (area_kind != 0)
  {
    box[0] = saved_min_x; box[1] = saved_min_y;
    box[3] = saved_max_x; box[4] = saved_max_y;
  }
  std::copy(box, box + 6, box_as_read);
  // no point delivered: no box to announce but the one as read
  if (box_delivered[0] > box_delivered[3]) std::copy(box, box + 6, box_delivered);
  box_by_transform = TRANSFORM_BOX_LEARNED;
  read_outer = read_learning_next;
  put_delivered_box();
  return FALSE;
}

void LASreader::get_box_as_read(F64 box[6]) const
{
  if (box_by_transform == TRANSFORM_BOX_MOVED || box_by_transform == TRANSFORM_BOX_LEARNED)
  {
    std::copy(box_as_read, box_as_read + 6, box);
    return;
  }
  const F64 b[6] = {header.min_x, header.min_y, header.min_z, header.max_x, header.max_y, header.max_z};
  std::copy(b, b + 6, box);
}

void LASreader::save_box_for_area_query()
{
  const BOOL after = box_by_transform == TRANSFORM_BOX_MOVED || box_by_transform == TRANSFORM_BOX_LEARNED;
  saved_min_x = after ? box_as_read[0] : header.min_x;
  saved_min_y = after ? box_as_read[1] : header.min_y;
  saved_max_x = after ? box_as_read[3] : header.max_x;
  saved_max_y = after ? box_as_read[4] : header.max_y;
}

void LASreader::restore_box_after_area_query()
{
  const BOOL after = box_by_transform == TRANSFORM_BOX_MOVED || box_by_transform == TRANSFORM_BOX_LEARNED;
  header.min_x = after ? box_delivered[0] : saved_min_x;
  header.min_y = after ? box_delivered[1] : saved_min_y;
  header.max_x = after ? box_delivered[3] : saved_max_x;
  header.max_y = after ? box_delivered[4] : saved_max_y;
}

void LASreader::intersect_index()
{
  if (index_stage == nullptr || area_kind == 0 || area_misses) return;
  // the index holds the stored coordinates: a reader that moves its points
  // onto another quantum asks for every cell whose points may be delivered
  // inside the area (one quantum around it holds them all)
  const F64 qx = delivered_quantum(0);
  const F64 qy = delivered_quantum(1);
  if (qx > 0.0 || qy > 0.0)
  {
    if (area_kind == 1) index_stage->intersect_rectangle((F64)tile_ll_x - qx, (F64)tile_ll_y - qy, (F64)tile_ur_x + qx, (F64)tile_ur_y + qy);
    else if (area_kind == 2) index_stage->intersect_circle(circle_center_x, circle_center_y, circle_radius + (qx > qy ? qx : qy));
    else index_stage->intersect_rectangle(rect_min_x - qx, rect_min_y - qy, rect_max_x + qx, rect_max_y + qy);
    return;
  }
  if (area_kind == 1) index_stage->intersect_tile(tile_ll_x, tile_ll_y, tile_size);
  else if (area_kind == 2) index_stage->intersect_circle(circle_center_x, circle_center_y, circle_radius);
  else
    index_stage->intersect_rectangle(std::min(rect_min_x, rect_test_min_x), std::min(rect_min_y, rect_test_min_y),
                                     std::max(rect_max_x, rect_test_max_x), std::max(rect_max_y, rect_test_max_y));
}

namespace
{
// A point moved onto another quantum lies within half a quantum of where it
// was stored; one that the move wrapped past the integers lies anywhere, and
// then neither the box nor the index can tell more than they did before.
BOOL moved_onto_quantum(F64 stored, F64 delivered, F64 scale)
{
  return std::fabs(delivered - stored) <= scale;
}
} // namespace

F64 LASreader::delivered_quantum(const U32 axis) const
{
  const F64 scale = (axis == 0) ? header.x_scale_factor : header.y_scale_factor;
  if (!(scale > 0.0)) return 0.0;
  // probed at the file's box (a stored coordinate outside the integers
  // tells nothing), else at the offset
  const F64 bounds[2] = {(axis == 0) ? saved_min_x : saved_min_y, (axis == 0) ? saved_max_x : saved_max_y};
  BOOL moved = FALSE;
  F64 delivered;
  for (const F64 bound : bounds)
  {
    if (!delivered_coordinate(axis, bound, &delivered)) continue;
    if (!moved_onto_quantum(bound, delivered, scale)) return 0.0;
    moved = TRUE;
  }
  if (moved) return scale;
  const F64 offset = (axis == 0) ? header.x_offset : header.y_offset;
  return delivered_coordinate(axis, offset, &delivered) && moved_onto_quantum(offset, delivered, scale) ? scale : 0.0;
}

BOOL LASreader::saved_box_misses(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) const
{
  // points at the bounds of the stored box are delivered at the bounds of
  // the delivered one (rounding keeps their order)
  F64 box[2][2] = {{saved_min_x, saved_max_x}, {saved_min_y, saved_max_y}};
  for (U32 axis = 0; axis < 2; axis++)
  {
    const F64 scale = (axis == 0) ? header.x_scale_factor : header.y_scale_factor;
    F64 lo, hi;
    const BOOL have_lo = delivered_coordinate(axis, box[axis][0], &lo) && moved_onto_quantum(box[axis][0], lo, scale);
    const BOOL have_hi = delivered_coordinate(axis, box[axis][1], &hi) && moved_onto_quantum(box[axis][1], hi, scale);
    if (have_lo && have_hi)
    {
      box[axis][0] = lo;
      box[axis][1] = hi;
    }
  }
  return (box[0][0] > max_x) || (box[1][0] > max_y) || (box[0][1] < min_x) || (box[1][1] < min_y);
}

BOOL LASreader::inside_none()
{
  if (area_kind != 0)
  {
    restore_box_after_area_query();
    area_kind = 0;
  }
  area_misses = FALSE;
  compose();
  return TRUE;
}

BOOL LASreader::read_for_exact_box()
{
  if (has_exact_bounding_box()) return FALSE;
  while (read_point()) {}
  return TRUE;
}

void LASreader::exchange_saved_box()
{
  if (area_kind == 0) return;
  std::swap(header.min_x, saved_min_x);
  std::swap(header.min_y, saved_min_y);
  std::swap(header.max_x, saved_max_x);
  std::swap(header.max_y, saved_max_y);
}

F64 las_largest_coordinate_below(const F64 upper, const F64 scale_factor, const F64 offset)
{
  const F64 q = (upper - offset) / scale_factor;
  if (!(scale_factor > 0.0) || !(q > -2147483648.0 && q < 2147483648.0)) return upper - scale_factor;
  // the integer of the first coordinate at or above the corner, corrected for
  // the rounding of the quotient by the coordinates themselves
  F64 k = std::ceil(q);
  while (scale_factor * (k - 1) + offset >= upper) k -= 1;
  while (scale_factor * k + offset < upper) k += 1;
  if (scale_factor * k + offset == upper) return upper - scale_factor;
  return scale_factor * (k - 1) + offset;
}

BOOL las_edge_on_quantum(const F64 edge, const F64 scale_factor, const F64 offset, F64* on, const F64 magnitude)
{
  if (!(scale_factor > 0.0)) return FALSE;
  const F64 q = (edge - offset) / scale_factor;
  if (!(q > -2147483648.0 && q < 2147483647.0)) return FALSE;
  const F64 k = std::nearbyint(q);
  const F64 c = scale_factor * k + offset;
  // far below the quantum: a point next to the edge is never taken for one on it
  const F64 tolerance = 32.0 * DBL_EPSILON * (std::fabs(edge) + std::fabs(offset) + std::fabs(magnitude));
  if (!(std::fabs(c - edge) <= tolerance) || !(tolerance < 0.25 * scale_factor)) return FALSE;
  *on = c;
  return TRUE;
}

void LASreader::set_rectangle_edges()
{
  const F64 xs = header.x_scale_factor, xo = header.x_offset, ys = header.y_scale_factor, yo = header.y_offset;
  rect_test_min_x = rect_min_x;
  rect_test_min_y = rect_min_y;
  rect_test_max_x = rect_max_x;
  rect_test_max_y = rect_max_y;
  // an edge is computed from numbers of the size of the rectangle's other
  // edge (a script's 0.3 - 3 * 0.1 is 5.6e-17 for the edge 0)
  las_edge_on_quantum(rect_min_x, xs, xo, &rect_test_min_x, rect_max_x);
  las_edge_on_quantum(rect_min_y, ys, yo, &rect_test_min_y, rect_max_y);
  las_edge_on_quantum(rect_max_x, xs, xo, &rect_test_max_x, rect_min_x);
  las_edge_on_quantum(rect_max_y, ys, yo, &rect_test_max_y, rect_min_y);
}

void LASreader::set_circle_radius_squared()
{
  circle_radius_squared = circle_radius * circle_radius;
  const F64 xs = header.x_scale_factor, xo = header.x_offset, ys = header.y_scale_factor, yo = header.y_offset;
  const F64 extremes[4][2] = {{circle_center_x - circle_radius, circle_center_y}, {circle_center_x + circle_radius, circle_center_y},
                              {circle_center_x, circle_center_y - circle_radius}, {circle_center_x, circle_center_y + circle_radius}};
  for (I32 i = 0; i < 4; i++)
  {
    const BOOL along_x = (i < 2);
    const F64 edge = along_x ? extremes[i][0] : extremes[i][1];
    F64 c;
    // the extreme is computed from the centre and the radius
    const F64 centre = along_x ? circle_center_x : circle_center_y;
    if (!las_edge_on_quantum(edge, along_x ? xs : ys, along_x ? xo : yo, &c, std::fabs(centre) + std::fabs(circle_radius))) continue;
    // the distance as the test computes it for the point at the extreme
    const F64 d = (along_x ? circle_center_x : circle_center_y) - c;
    if (d * d < circle_radius_squared) circle_radius_squared = d * d;
  }
}

BOOL LASreader::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  tile_ll_x = ll_x;
  tile_ll_y = ll_y;
  tile_size = size;
  tile_ur_x = ll_x + size;
  tile_ur_y = ll_y + size;
  save_box_for_area_query();
  // the largest coordinate a point of the half-open tile can have
  header.min_x = ll_x;
  header.min_y = ll_y;
  header.max_x = las_largest_coordinate_below(tile_ur_x, header.x_scale_factor, header.x_offset);
  header.max_y = las_largest_coordinate_below(tile_ur_y, header.y_scale_factor, header.y_offset);
  area_kind = 1;
  // only a box that is known (not an estimate that reading widens) tells that the area misses every point
  area_misses = has_exact_bounding_box() && saved_box_misses(ll_x, ll_y, header.max_x, header.max_y);
  intersect_index();
  compose();
  return TRUE;
}

BOOL LASreader::inside_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  circle_center_x = center_x;
  circle_center_y = center_y;
  circle_radius = radius;
  set_circle_radius_squared();
  save_box_for_area_query();
  header.min_x = center_x - radius;
  header.min_y = center_y - radius;
  header.max_x = center_x + radius;
  header.max_y = center_y + radius;
  area_kind = 2;
  area_misses = has_exact_bounding_box() && saved_box_misses(center_x - radius, center_y - radius, center_x + radius, center_y + radius);
  intersect_index();
  compose();
  return TRUE;
}

BOOL LASreader::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  rect_min_x = min_x;
  rect_min_y = min_y;
  rect_max_x = max_x;
  rect_max_y = max_y;
  set_rectangle_edges();
  save_box_for_area_query();
  header.min_x = min_x;
  header.min_y = min_y;
  header.max_x = max_x;
  header.max_y = max_y;
  area_kind = 3;
  // (with the edges as tested, which may lie a rounding outside the typed ones)
  const F64 lo_x = std::min(min_x, rect_test_min_x), lo_y = std::min(min_y, rect_test_min_y);
  const F64 hi_x = std::max(max_x, rect_test_max_x), hi_y = std::max(max_y, rect_test_max_y);
  area_misses = has_exact_bounding_box() && saved_box_misses(lo_x, lo_y, hi_x, hi_y);
  intersect_index();
  compose();
  return TRUE;
}

BOOL LASreader::read_filtered()
{
  while ((this->*read_inner)())
  {
    if (!filter_stage->filter(&point)) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_transformed()
{
  if (!(this->*read_inner)()) return FALSE;
  if (!(coordinate_shift && coordinate_shift->shift(&point))) transform_stage->transform(&point);
  return TRUE;
}

BOOL LASreader::read_filtered_transformed()
{
  if (!read_filtered()) return FALSE;
  if (!(coordinate_shift && coordinate_shift->shift(&point))) transform_stage->transform(&point);
  return TRUE;
}

BOOL LASreader::read_in_tile()
{
  while (read_point_default())
  {
    if (inside_tile_test()) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_in_circle()
{
  while (read_point_default())
  {
    if (inside_circle_test()) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_in_rectangle()
{
  while (read_point_default())
  {
    if (inside_rectangle_test()) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_in_tile_indexed()
{
  while (index_stage->seek_next(this))
  {
    if (read_point_default() && inside_tile_test()) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_in_circle_indexed()
{
  while (index_stage->seek_next(this))
  {
    if (read_point_default() && inside_circle_test()) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_in_rectangle_indexed()
{
  while (index_stage->seek_next(this))
  {
    if (read_point_default() && inside_rectangle_test()) return TRUE;
  }
  return FALSE;
}

BOOL LASreader::read_nothing()
{
  return FALSE;
}
