/*
 * Answers point-in-polygon queries through a constrained triangulation. triangulate places four
 * corners just outside the polygon's box and inserts the ring's vertices, shifted by min_x and
 * min_y. It constrains the ring's edges, then floods a mark from the infinite triangles that stops
 * at constrained edges. outside locates a query point in the same shifted frame, starting at the
 * triangle found last, and treats marked triangles and failed searches as outside. pass_over
 * consumes a ring that is not triangulated, leaving the reader at the next polygon just as
 * triangulate would.
 */
#include "vector/polygonalplot.hpp"
#include "vector/polygonreader.hpp"

#include <cstdio>
#include <deque>
#include <new>

BOOL PolygonalPlot::triangulate(PolygonReader& reader, I32 index, I32 count, F64 min_x, F64 min_y, F64 max_x,
                                F64 max_y)
{
  origin_x = min_x;
  origin_y = min_y;
  last_found = -1;
  point_buffer.clear();
  try
  {
    // Sized once for the four corners and every vertex, so the addresses handed to ctin are never
    // moved by a reallocation.
    point_buffer.resize((size_t)count + 4);
  }
  catch (const std::bad_alloc&)
  {
    fprintf(stderr, "ERROR: cannot alloc point_buffer for %d polygon points.\n", count + 4);
    return FALSE;
  }
  // The corners lie one unit beyond the shifted box on every side. Example: min_x 100 and max_x
  // 150 give w1 51, so corners at x = -1 and 51 enclose vertices from 0 to 50.
  const F32 w1 = (F32)(max_x - min_x + 1.0), h1 = (F32)(max_y - min_y + 1.0);
  const F32 corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, h1}, {w1, h1}, {w1, -1.0f}};
  if (!ctin.clean(count + 10004, FALSE))
  {
    fprintf(stderr, "ERROR: cannot alloc enough TIN triangles to constraint triangulate %d polypoints.\n", count + 4);
    fprintf(stderr, "       the polygon may have too many vertices for the memory available.\n");
    return FALSE;
  }
  for (int i = 0; i < 4; i++)
  {
    point_buffer[i] = CTINpoint{corners[i][0], corners[i][1], 0.0f, -1};
    ctin.add(&point_buffer[i]);
  }
  // the vertices before the closing one; a duplicate is represented by the
  // vertex it repeats
  std::vector<CTINpoint*> list;
  list.reserve(256);
  size_t used = 4;
  I32 read = 0;
  BOOL closed = FALSE;
  while (read < count && reader.read_point())
  {
    read++;
    const F32 x = (F32)(reader.point[0] - min_x), y = (F32)(reader.point[1] - min_y);
    // Every vertex before the part's last one (or before count runs out) is inserted; the final
    // one only closes the ring.
    if (!(reader.is_last || read == count))
    {
      CTINpoint* slot = &point_buffer[used];
      *slot = CTINpoint{x, y, 0.0f, -1};
      // A non-null result is the point already at this position; the slot is then reused by the
      // next vertex.
      CTINpoint* existing = ctin.add(slot);
      if (ctin.failed()) return FALSE;
      if (existing)
      {
        fprintf(stderr, "WARNING: polygon %d has duplicate point at count %d (%d)\n", index, (I32)used,
                (I32)reader.is_first);
        list.push_back(existing);
      }
      else
      {
        list.push_back(slot);
        used++;
      }
      continue;
    }
    // The first inserted vertex lands in slot 4, after the corners, so the closing vertex is
    // compared with it.
    if (list.empty() || x != point_buffer[4].x || y != point_buffer[4].y)
    {
      fprintf(stderr, "ERROR: polygon %d does not have matching end-points\n", index);
      return FALSE;
    }
    closed = TRUE;
    break;
  }
  if (closed)
  {
    const I32 n = (I32)list.size();
    // Two or fewer distinct vertices enclose nothing, so no edge is constrained and the flood
    // marks every reachable triangle.
    if (n <= 2)
    {
      fprintf(stderr, "WARNING: skipping polygon %d that has only %d point%s.\n", index, n, (n > 1) ? "s" : "");
    }
    else
    {
      // k % n wraps the last edge back to the first vertex: with n = 3 the edges are 0-1, 1-2 and
      // 2-0. Consecutive duplicates give a == b and are skipped.
      for (I32 k = 1; k <= n; k++)
      {
        CTINpoint* a = list[k - 1];
        CTINpoint* b = list[k % n];
        if (a == b) continue;
        if (!ctin.constrain(a, b))
        {
          if (ctin.failed()) return FALSE;
          fprintf(stderr, "ERROR: constraining %d (%.2f/%.2f) to %d (%.2f/%.2f)\n", k - 1, a->x + origin_x,
                  a->y + origin_y, k % n, b->x + origin_x, b->y + origin_y);
          fprintf(stderr, "       of polygon %d with %d points\n", index, n);
          return FALSE;
        }
      }
    }
  }
  // everything reachable from the infinite triangles without crossing a
  // polygon edge lies outside
  std::deque<I32> queue;
  const I32 total = ctin.count();
  for (I32 i = 0; i < total; i++)
  {
    CTINtriangle* t = ctin.get(i);
    if ((t->flags & CTIN_IN_USE) && t->v[0] == nullptr)
    {
      t->flags |= CTIN_MARK;
      queue.push_back(i);
    }
  }
  while (!queue.empty())
  {
    CTINtriangle* t = ctin.get(queue.front());
    queue.pop_front();
    for (I32 e = 0; e < 3; e++)
    {
      // Bit e of flags blocks the step across edge e, and a negative n[e] means no neighbour;
      // otherwise n[e] / 3 is the neighbour's triangle index.
      if ((t->flags & (1 << e)) || t->n[e] < 0) continue;
      CTINtriangle* neighbour = ctin.get(t->n[e] / 3);
      if (neighbour->flags & CTIN_MARK) continue;
      neighbour->flags |= CTIN_MARK;
      queue.push_back(t->n[e] / 3);
    }
  }
  return TRUE;
}

BOOL PolygonalPlot::pass_over(PolygonReader& reader, I32 index, I32 count, F64 min_x, F64 min_y)
{
  F32 first_x = 0.0f, first_y = 0.0f;
  I32 read = 0;
  // Stops at the same vertex as triangulate, the end of the first part or of count.
  while (read < count && reader.read_point())
  {
    read++;
    const F32 x = (F32)(reader.point[0] - min_x), y = (F32)(reader.point[1] - min_y);
    if (read == 1)
    {
      first_x = x;
      first_y = y;
    }
    if (!(reader.is_last || read == count)) continue;
    // A ring of a single vertex, or one whose end differs from its start, is rejected.
    if (read == 1 || x != first_x || y != first_y)
    {
      fprintf(stderr, "ERROR: polygon %d does not have matching end-points\n", index);
      return FALSE;
    }
    break;
  }
  return TRUE;
}

BOOL PolygonalPlot::outside(F64 x, F64 y)
{
  // Starting at last_found keeps searches for nearby consecutive points short; a failed search
  // keeps the previous start.
  const CTINtriangle* t = ctin.locate((F32)(x - origin_x), (F32)(y - origin_y), last_found);
  if (t) last_found = ctin.index_of(t);
  return t == nullptr || (t->flags & CTIN_MARK) != 0;
}
