#include "vector/ctin.hpp"
#include "vector/exactpredicates.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <utility>

namespace
{
inline void coordinates(const CTINpoint* v, F64* c)
{
  c[0] = v->x;
  c[1] = v->y;
}

inline F64 orient(const CTINpoint* a, const CTINpoint* b, const F64* p)
{
  F64 ca[2], cb[2];
  coordinates(a, ca);
  coordinates(b, cb);
  return orientation_test(ca, cb, p);
}

inline F64 orient(const CTINpoint* a, const CTINpoint* b, const CTINpoint* c)
{
  F64 cc[2];
  coordinates(c, cc);
  return orient(a, b, cc);
}

inline F64 incircle(const CTINpoint* a, const CTINpoint* b, const CTINpoint* c, const F64* p)
{
  F64 ca[2], cb[2], cc[2];
  coordinates(a, ca);
  coordinates(b, cb);
  coordinates(c, cc);
  return incircle_test(ca, cb, cc, p);
}

inline BOOL same_place(const CTINpoint* a, const CTINpoint* b)
{
  return a->x == b->x && a->y == b->y;
}

const I32 MAX_WALK = 10000;
} // namespace

BOOL CTIN::clean(I32 n, BOOL outside_only)
{
  init_exact_predicates();
  const I64 capacity = 2 * (I64)n;
  if (n <= 0 || capacity > I32_MAX)
  {
    fprintf(stderr, "ERROR (CTINclean): failed malloc for %d CTINtriangles.\n", (I32)capacity);
    return FALSE;
  }
  if ((I64)triangles.size() < capacity)
  {
    try
    {
      triangles.resize((size_t)capacity);
    }
    catch (const std::bad_alloc&)
    {
      fprintf(stderr, "ERROR (CTINclean): failed malloc for %d CTINtriangles.\n", (I32)capacity);
      return FALSE;
    }
  }
  const I32 size = (I32)triangles.size();
  for (I32 i = 0; i < size; i++) triangles[i].flags = (i + 1 < size) ? i + 1 : -1;
  free_head = 0;
  high_water = 0;
  last_created = -1;
  pending.clear();
  have_first_triangle = FALSE;
  this->outside_only = outside_only;
  fatal = FALSE;
  located_vertex = nullptr;
  return TRUE;
}

void CTIN::compact()
{
  triangles.resize((size_t)high_water);
  triangles.shrink_to_fit();
  free_head = -1;
}

I32 CTIN::allocate()
{
  if (free_head < 0)
  {
    fprintf(stderr, "ERROR: maxed out allocated triangle buffer of size %d\n", (I32)triangles.size());
    fatal = TRUE;
    return -1;
  }
  const I32 index = free_head;
  free_head = triangles[index].flags;
  triangles[index].flags = CTIN_IN_USE;
  triangles[index].n[0] = triangles[index].n[1] = triangles[index].n[2] = -1;
  last_created = index;
  if (index + 1 > high_water) high_water = index + 1;
  return index;
}

void CTIN::release(I32 index)
{
  triangles[index].flags = free_head;
  free_head = index;
}

void CTIN::never()
{
  // a broken invariant of the triangulation; never reached with sound input
  fprintf(stderr, "FATAL ERROR: inconsistent triangulation\n");
  fatal = TRUE;
  throw 4711;
}

I32 CTIN::edge_of(I32 index, const CTINpoint* from, const CTINpoint* to) const
{
  const CTINtriangle& t = triangles[index];
  for (I32 e = 0; e < 3; e++)
    if (t.v[(e + 1) % 3] == from && t.v[(e + 2) % 3] == to) return e;
  return -1;
}

void CTIN::set_constrained(I32 index, I32 edge)
{
  triangles[index].flags |= (1 << edge);
  const I32 ref = triangles[index].n[edge];
  if (ref >= 0) triangles[ref / 3].flags |= (1 << (ref % 3));
}

BOOL CTIN::fill(const std::vector<Boundary>& boundary, const std::vector<CTINpoint*>& corners, CTINpoint* a,
                CTINpoint* b)
{
  typedef std::pair<const CTINpoint*, const CTINpoint*> Edge;
  std::map<Edge, size_t> outer;
  for (size_t i = 0; i < boundary.size(); i++) outer[Edge(boundary[i].from, boundary[i].to)] = i;
  std::map<Edge, I32> open_edges;
  std::vector<I32> made;
  for (size_t i = 0; i + 2 < corners.size(); i += 3)
  {
    CTINpoint* v[3] = {corners[i], corners[i + 1], corners[i + 2]};
    // the infinite corner goes first
    while (v[0] != nullptr && (v[1] == nullptr || v[2] == nullptr))
    {
      CTINpoint* first = v[0];
      v[0] = v[1];
      v[1] = v[2];
      v[2] = first;
    }
    const I32 index = allocate();
    if (index < 0) return FALSE;
    CTINtriangle& t = triangles[index];
    for (int k = 0; k < 3; k++)
    {
      t.v[k] = v[k];
      if (v[k]) v[k]->t = index;
    }
    made.push_back(index);
  }
  for (I32 index : made)
  {
    for (I32 e = 0; e < 3; e++)
    {
      CTINtriangle& t = triangles[index];
      const Edge edge(t.v[(e + 1) % 3], t.v[(e + 2) % 3]);
      const auto o = outer.find(edge);
      if (o != outer.end())
      {
        const Boundary& bd = boundary[o->second];
        t.n[e] = bd.outside;
        if (bd.outside >= 0) triangles[bd.outside / 3].n[bd.outside % 3] = index * 3 + e;
        if (bd.constrained) t.flags |= (1 << e);
        continue;
      }
      const auto other = open_edges.find(Edge(edge.second, edge.first));
      if (other != open_edges.end())
      {
        t.n[e] = other->second;
        triangles[other->second / 3].n[other->second % 3] = index * 3 + e;
        open_edges.erase(other);
      }
      else
      {
        open_edges[edge] = index * 3 + e;
      }
    }
  }
  if (a && b)
  {
    for (I32 index : made)
    {
      const I32 e = edge_of(index, a, b);
      if (e >= 0) set_constrained(index, e);
    }
  }
  return TRUE;
}

BOOL CTIN::start_triangulation()
{
  const size_t n = pending.size();
  CTINpoint* a = pending[n - 3];
  CTINpoint* b = pending[n - 2];
  CTINpoint* c = pending[n - 1];
  const F64 o = orient(a, b, c);
  if (o == 0.0) return FALSE;
  if (o < 0.0) std::swap(a, b);
  // the first triangle and one infinite triangle on each of its edges
  std::vector<CTINpoint*> corners = {a, b, c, nullptr, c, b, nullptr, a, c, nullptr, b, a};
  const I32 first = free_head;
  if (!fill(std::vector<Boundary>(), corners, nullptr, nullptr)) return FALSE;
  last_created = first; // the finite one
  have_first_triangle = TRUE;
  std::vector<CTINpoint*> earlier(pending.begin(), pending.end() - 3);
  pending.clear();
  for (CTINpoint* v : earlier)
  {
    add(v);
    if (fatal) return FALSE;
  }
  return TRUE;
}

CTINpoint* CTIN::add(CTINpoint* vertex)
{
  if (fatal) return nullptr;
  if (!have_first_triangle)
  {
    for (CTINpoint* p : pending)
      if (same_place(p, vertex)) return p;
    pending.push_back(vertex);
    if (pending.size() >= 3) start_triangulation();
    return nullptr;
  }
  CTINtriangle* t = locate(vertex->x, vertex->y);
  if (t == nullptr) return located_vertex; // the vertex there, or dropped on a constrained edge
  if (outside_only && t->v[0] != nullptr) return nullptr;
  const I32 index = (I32)(t - triangles.data());
  F64 p[2];
  coordinates(vertex, p);
  // the cavity: every triangle in conflict with the vertex that can be reached
  // from the located one without crossing a constrained edge
  std::vector<I32> cavity(1, index);
  std::vector<Boundary> boundary;
  const I32 IN_CAVITY = 16;
  triangles[index].flags |= IN_CAVITY;
  stack.clear();
  for (I32 e = 0; e < 3; e++) stack.push_back(triangles[index].n[e]);
  while (!stack.empty())
  {
    const I32 ref = stack.back();
    stack.pop_back();
    const I32 ti = ref / 3, te = ref % 3;
    CTINtriangle& nt = triangles[ti];
    if (nt.flags & IN_CAVITY) continue;
    if (!(nt.flags & (1 << te)) && conflict(ti, p))
    {
      nt.flags |= IN_CAVITY;
      cavity.push_back(ti);
      stack.push_back(nt.n[(te + 1) % 3]);
      stack.push_back(nt.n[(te + 2) % 3]);
    }
    else
    {
      boundary.push_back(Boundary{nt.v[(te + 2) % 3], nt.v[(te + 1) % 3], ref, (BOOL)((nt.flags >> te) & 1)});
    }
  }
  // an edge between two cavity triangles that the walk met first from the
  // outside side was taken for a boundary: keep only the true outer edges
  std::vector<Boundary> outer;
  for (const Boundary& bd : boundary)
    if (!(triangles[bd.outside / 3].flags & IN_CAVITY)) outer.push_back(bd);
  std::vector<CTINpoint*> corners;
  for (const Boundary& bd : outer)
  {
    corners.push_back(vertex);
    corners.push_back(bd.from);
    corners.push_back(bd.to);
  }
  for (I32 ti : cavity) release(ti);
  fill(outer, corners, nullptr, nullptr);
  return nullptr;
}

BOOL CTIN::conflict(I32 index, const F64* p)
{
  const CTINtriangle& t = triangles[index];
  if (t.v[0] == nullptr)
  {
    const F64 o = orient(t.v[1], t.v[2], p);
    return o > 0.0 || (o == 0.0 && onsegment(t.v[1], t.v[2], p));
  }
  return incircle(t.v[0], t.v[1], t.v[2], p) >= 0.0;
}

I32 CTIN::insegment(const CTINpoint* a, const CTINpoint* b, const F64* p)
{
  if (same_place(a, b))
  {
    fprintf(stderr, "FATAL ERROR: identical endpoints in CTINinsegment() test\n");
    fatal = TRUE;
    return 0;
  }
  const int k = (a->x != b->x) ? 0 : 1;
  const F64 va = (k == 0) ? a->x : a->y, vb = (k == 0) ? b->x : b->y, vp = p[k];
  if (vp == va) return 1;
  if (vp == vb) return 2;
  if ((va < vp && vp < vb) || (vb < vp && vp < va)) return 3;
  return 0;
}

BOOL CTIN::onsegment(const CTINpoint* a, const CTINpoint* b, const F64* p)
{
  if (same_place(a, b))
  {
    fprintf(stderr, "FATAL ERROR: identical endpoints in CTINonsegment() test\n");
    fatal = TRUE;
    return FALSE;
  }
  const int k = (a->x != b->x) ? 0 : 1;
  const F64 va = (k == 0) ? a->x : a->y, vb = (k == 0) ? b->x : b->y, vp = p[k];
  return (va <= vp && vp <= vb) || (vb <= vp && vp <= va);
}

// 1 when live triangle index holds p (*result: the triangle, or NULL with
// located_vertex for a point on a vertex or a constrained edge), 0 when not.
I32 CTIN::contains(I32 index, const F64* p, CTINtriangle** result)
{
  CTINtriangle& t = triangles[index];
  I32 on_edge = -1;
  if (t.v[0] == nullptr)
  {
    const F64 o = orient(t.v[1], t.v[2], p);
    if (o < 0.0) return 0;
    if (o == 0.0)
    {
      const I32 where = insegment(t.v[1], t.v[2], p);
      if (where == 0) return 0;
      if (where == 1 || where == 2)
      {
        located_vertex = t.v[where];
        *result = nullptr;
        return 1;
      }
      on_edge = 0;
    }
  }
  else
  {
    I32 zeros = 0, zero_edge[3];
    for (I32 e = 0; e < 3; e++)
    {
      const F64 o = orient(t.v[(e + 1) % 3], t.v[(e + 2) % 3], p);
      if (o < 0.0) return 0;
      if (o == 0.0) zero_edge[zeros++] = e;
    }
    if (zeros >= 2)
    {
      // on two edges: at the vertex they share
      located_vertex = t.v[3 - zero_edge[0] - zero_edge[1]];
      *result = nullptr;
      return 1;
    }
    if (zeros == 1) on_edge = zero_edge[0];
  }
  located_vertex = nullptr;
  *result = (on_edge >= 0 && (t.flags & (1 << on_edge))) ? nullptr : &t;
  return 1;
}

// The point where the line of the walk starts: the midpoint of the entry edge
// when its coordinates are exact in double precision, else the first vertex
// of the entry edge (in the triangle's counter-clockwise order). Either way
// that vertex lies on or left of the line to p and the other endpoint strictly
// right of it, since p lies strictly on the triangle's side of the edge.
void CTIN::line_start(I32 index, I32 entry, F64* q) const
{
  const CTINtriangle& t = triangles[index];
  const CTINpoint* a = t.v[(entry + 1) % 3];
  const CTINpoint* b = t.v[(entry + 2) % 3];
  const F64 ax = a->x, ay = a->y, bx = b->x, by = b->y;
  const F64 sx = ax + bx, sy = ay + by;
  const BOOL exact_x = (std::fabs(ax) >= std::fabs(bx)) ? (sx - ax == bx) : (sx - bx == ax);
  const BOOL exact_y = (std::fabs(ay) >= std::fabs(by)) ? (sy - ay == by) : (sy - by == ay);
  if (exact_x && exact_y)
  {
    q[0] = sx / 2;
    q[1] = sy / 2;
  }
  else
  {
    q[0] = ax;
    q[1] = ay;
  }
}

// Starts in the triangle made last and decides by its edge 0 where the walk
// enters; then walks along the straight line from a point of the entry edge
// to p. In the triangle entered across edge b, the side of that line on which
// the vertex opposite b lies (a vertex on the line counts as left) selects the
// one edge the line leaves through. The line is never crossed backwards, so no
// triangle is entered twice and the walk needs at most as many steps as there
// are triangles.
CTINtriangle* CTIN::walk(const F64* p, I32 start)
{
  I32 current = (start >= 0 && start < (I32)triangles.size() && in_use(start)) ? start : last_created;
  if (!(current >= 0 && current < (I32)triangles.size() && in_use(current)))
  {
    current = -1;
    for (I32 i = 0; i < high_water && current < 0; i++)
      if (in_use(i)) current = i;
    if (current < 0) return nullptr;
  }
  located_vertex = nullptr;
  I32 entry = -1; // the edge the line walk entered the current triangle across
  F64 q[2] = {0.0, 0.0};
  for (I32 step = 0; step < MAX_WALK; step++)
  {
    CTINtriangle& t = triangles[current];
    I32 cross = -1;
    if (entry < 0)
    {
      const F64 o = orient(t.v[1], t.v[2], p);
      if (o < 0.0) cross = 0;
      else if (o > 0.0)
      {
        if (t.v[0] == nullptr) return &t; // strictly outside this hull edge
        entry = 0;
        line_start(current, entry, q);
        continue;
      }
      else
      {
        // p on the line of edge 0
        if (t.v[0] == nullptr && same_place(t.v[1], t.v[2]))
        {
          fprintf(stderr, "FATAL ERROR: degenerate finite edge of infinite triangle\n");
          fatal = TRUE;
          return nullptr;
        }
        const I32 where = insegment(t.v[1], t.v[2], p);
        if (fatal) return nullptr;
        if (where == 1 || where == 2)
        {
          located_vertex = t.v[where];
          return nullptr;
        }
        if (where == 3) return (t.flags & 1) ? nullptr : &t;
        if (t.v[0] == nullptr)
        {
          // beyond this hull edge on its line: follow the hull
          const CTINpoint* a = t.v[1];
          const CTINpoint* b = t.v[2];
          const BOOL beyond_b = (a->x != b->x) ? ((p[0] > b->x) == (b->x > a->x)) : ((p[1] > b->y) == (b->y > a->y));
          const I32 ref = t.n[beyond_b ? 1 : 2];
          if (ref < 0) break;
          current = ref / 3;
          continue;
        }
        // off the edge: strictly beyond one of the two others
        cross = (orient(t.v[2], t.v[0], p) < 0.0) ? 1 : 2;
      }
    }
    else
    {
      // entered across edge entry, with p strictly on this side of it
      if (t.v[0] == nullptr) return &t; // strictly outside the hull edge crossed
      F64 apex[2];
      coordinates(t.v[entry], apex);
      const I32 exit = (orientation_test(q, p, apex) >= 0.0) ? (entry + 1) % 3 : (entry + 2) % 3;
      if (orient(t.v[(exit + 1) % 3], t.v[(exit + 2) % 3], p) >= 0.0)
      {
        // p is not beyond the edge the line leaves through: it lies in this triangle
        CTINtriangle* result;
        if (contains(current, p, &result)) return result;
        break;
      }
      cross = exit;
    }
    const I32 ref = t.n[cross];
    if (ref < 0) break;
    const BOOL starting = (entry < 0);
    current = ref / 3;
    entry = ref % 3;
    // the line stays the same for the rest of the walk
    if (starting && triangles[current].v[0] != nullptr) line_start(current, entry, q);
  }
  if (fatal) return nullptr;
  fprintf(stderr, "WARNING ... using brute_locate\n");
  return brute_locate((F32)p[0], (F32)p[1]);
}

CTINtriangle* CTIN::brute_locate(F32 x, F32 y)
{
  const F64 p[2] = {x, y};
  for (I32 i = 0; i < high_water; i++)
  {
    if (!in_use(i)) continue;
    CTINtriangle* result;
    if (contains(i, p, &result)) return result;
    if (fatal) return nullptr;
  }
  fprintf(stderr, "FATAL ERROR: fail to brute_locate a point\n");
  fatal = TRUE;
  located_vertex = nullptr;
  return nullptr;
}

CTINtriangle* CTIN::locate(F32 x, F32 y)
{
  return locate(x, y, -1);
}

CTINtriangle* CTIN::locate(F32 x, F32 y, I32 start)
{
  located_vertex = nullptr;
  if (fatal) return nullptr;
  if (!have_first_triangle)
  {
    for (CTINpoint* v : pending)
      if (v->x == x && v->y == y) located_vertex = v;
    return nullptr;
  }
  const F64 p[2] = {x, y};
  return walk(p, start);
}

void CTIN::retriangulate(CTINpoint* p, CTINpoint* q, const std::vector<CTINpoint*>& chain, size_t first, size_t last,
                         std::vector<CTINpoint*>& corners)
{
  // the chain between first and last lies left of p->q; an explicit stack
  // keeps long chains off the call stack
  struct Piece { CTINpoint* p; CTINpoint* q; size_t first, last; };
  std::vector<Piece> pieces(1, Piece{p, q, first, last});
  while (!pieces.empty())
  {
    const Piece piece = pieces.back();
    pieces.pop_back();
    if (piece.first >= piece.last) continue;
    size_t apex = piece.first;
    for (size_t i = piece.first + 1; i < piece.last; i++)
    {
      F64 c[2];
      coordinates(chain[i], c);
      if (incircle(piece.p, piece.q, chain[apex], c) > 0.0) apex = i;
    }
    corners.push_back(piece.p);
    corners.push_back(piece.q);
    corners.push_back(chain[apex]);
    pieces.push_back(Piece{piece.p, chain[apex], piece.first, apex});
    pieces.push_back(Piece{chain[apex], piece.q, apex + 1, piece.last});
  }
}

BOOL CTIN::constrain(CTINpoint* a, CTINpoint* b)
{
  if (fatal) return FALSE;
  try
  {
    while (a != b)
    {
      // a triangle at a
      I32 start = a->t;
      if (!(start >= 0 && start < (I32)triangles.size() && in_use(start) &&
            (triangles[start].v[0] == a || triangles[start].v[1] == a || triangles[start].v[2] == a)))
      {
        start = -1;
        for (I32 i = 0; i < high_water && start < 0; i++)
          if (in_use(i) && (triangles[i].v[0] == a || triangles[i].v[1] == a || triangles[i].v[2] == a)) start = i;
        if (start < 0) never();
      }
      F64 pb[2];
      coordinates(b, pb);
      // turn around a: an edge to b, a vertex on the way to b, or the wedge
      // that holds the direction to b
      I32 wedge = -1, wedge_k = -1;
      CTINpoint* via = nullptr;
      I32 via_index = -1, via_edge = -1;
      I32 current = start;
      for (I32 turns = 0; turns <= high_water; turns++)
      {
        const CTINtriangle& t = triangles[current];
        const I32 k = (t.v[0] == a) ? 0 : (t.v[1] == a) ? 1 : 2;
        CTINpoint* c = t.v[(k + 1) % 3];
        CTINpoint* d = t.v[(k + 2) % 3];
        if (c == b)
        {
          set_constrained(current, (k + 2) % 3);
          return TRUE;
        }
        if (d == b)
        {
          set_constrained(current, (k + 1) % 3);
          return TRUE;
        }
        if (c && via == nullptr && orient(a, b, c) == 0.0)
        {
          const BOOL ahead = (a->x != b->x) ? ((c->x > a->x) == (b->x > a->x)) : ((c->y > a->y) == (b->y > a->y));
          if (ahead)
          {
            via = c;
            via_index = current;
            via_edge = (k + 2) % 3;
          }
        }
        if (c && d && wedge < 0 && orient(a, c, pb) > 0.0 && orient(a, d, pb) < 0.0)
        {
          wedge = current;
          wedge_k = k;
        }
        current = t.n[(k + 1) % 3] / 3;
        if (current == start) break;
      }
      if (via)
      {
        set_constrained(via_index, via_edge);
        a = via;
        continue;
      }
      if (wedge < 0) never();

      // walk from a toward b across the triangles the segment crosses
      std::vector<I32> crossed(1, wedge);
      std::vector<CTINpoint*> left, right;
      CTINpoint* l = triangles[wedge].v[(wedge_k + 2) % 3];
      CTINpoint* r = triangles[wedge].v[(wedge_k + 1) % 3];
      left.push_back(l);
      right.push_back(r);
      I32 current_tri = wedge, edge = wedge_k;
      CTINpoint* end = nullptr;
      for (;;)
      {
        if (triangles[current_tri].flags & (1 << edge))
        {
          fprintf(stderr, "ERROR: crossing constraint segments\n");
          return FALSE;
        }
        const I32 ref = triangles[current_tri].n[edge];
        current_tri = ref / 3;
        const CTINtriangle& t = triangles[current_tri];
        const I32 ek = ref % 3; // edge shared with the previous triangle; e lies opposite it
        CTINpoint* e = t.v[ek];
        if (e == nullptr) never();
        crossed.push_back(current_tri);
        if (e == b)
        {
          end = b;
          break;
        }
        const F64 o = orient(a, b, e);
        if (o == 0.0)
        {
          end = e;
          break;
        }
        if (o > 0.0)
        {
          // next the edge between e and r, the one opposite l
          edge = (t.v[0] == l) ? 0 : (t.v[1] == l) ? 1 : (t.v[2] == l) ? 2 : -1;
          l = e;
          left.push_back(e);
        }
        else
        {
          // next the edge between l and e, the one opposite r
          edge = (t.v[0] == r) ? 0 : (t.v[1] == r) ? 1 : (t.v[2] == r) ? 2 : -1;
          r = e;
          right.push_back(e);
        }
        if (edge < 0) never();
      }

      // the outer edges of the crossed region, then the region refilled on
      // both sides of the new edge
      std::vector<Boundary> boundary;
      const I32 IN_REGION = 16;
      for (I32 ti : crossed) triangles[ti].flags |= IN_REGION;
      for (I32 ti : crossed)
      {
        const CTINtriangle& t = triangles[ti];
        for (I32 e = 0; e < 3; e++)
        {
          const I32 ref = t.n[e];
          if (ref >= 0 && (triangles[ref / 3].flags & IN_REGION)) continue;
          boundary.push_back(Boundary{t.v[(e + 1) % 3], t.v[(e + 2) % 3], ref, (BOOL)((t.flags >> e) & 1)});
        }
      }
      std::vector<CTINpoint*> corners;
      retriangulate(a, end, left, 0, left.size(), corners);
      std::vector<CTINpoint*> right_back(right.rbegin(), right.rend());
      retriangulate(end, a, right_back, 0, right_back.size(), corners);
      for (I32 ti : crossed) release(ti);
      if (!fill(boundary, corners, a, end)) return FALSE;
      a = end;
    }
    return TRUE;
  }
  catch (int)
  {
    return FALSE;
  }
}
