// A constrained Delaunay triangulation of 2D points, built incrementally:
// points are added one at a time, segments between existing vertices are then
// forced in as constrained edges, and points are located in the result. All
// geometric decisions use the exact orientation and in-circle tests.
#ifndef QUORVANE_CTIN_HPP
#define QUORVANE_CTIN_HPP

#include "base/mydefs.hpp"

#include <vector>

// A vertex record; it belongs to the caller, the triangulation keeps a pointer.
struct CTINpoint
{
  F32 x, y, z;
  I32 t; // one triangle incident to the vertex (written by the triangulation)
};

// Corners counter-clockwise; v[0] NULL marks an infinite triangle whose finite
// edge is v[1]-v[2]. Edge i lies opposite v[i], from v[i+1] to v[i+2]. n[i] is
// the neighbour across edge i as neighbour index * 3 + the neighbour's edge.
// flags: bits 0-2 edge i constrained, bit 3 the caller's mark, bit 31 in use;
// in a free triangle flags is the index of the next free one.
struct CTINtriangle
{
  CTINpoint* v[3];
  I32 n[3];
  I32 flags;
};

const I32 CTIN_IN_USE = (I32)0x80000000;
const I32 CTIN_MARK = 8;

class CTIN
{
public:
  // Starts a new triangulation with room for 2n triangles. FALSE when the
  // memory cannot be had.
  BOOL clean(I32 n, BOOL outside_only);
  // NULL when the vertex was added (or buffered, or dropped on a constrained
  // edge); the present vertex when one with the same x and y exists.
  CTINpoint* add(CTINpoint* vertex);
  // The triangle that holds the point, or NULL: then located_vertex is the
  // vertex at the point, or NULL when the point lies on a constrained edge.
  CTINtriangle* locate(F32 x, F32 y);
  // The same, with the walk starting at triangle start (a live one, else
  // the triangle made last): from the triangle of a point close by the walk
  // is short. The answer does not depend on where the walk starts.
  CTINtriangle* locate(F32 x, F32 y, I32 start);
  I32 index_of(const CTINtriangle* t) const { return (I32)(t - triangles.data()); }
  CTINtriangle* brute_locate(F32 x, F32 y);
  // Makes a-b a sequence of constrained edges. FALSE (and no change) when it
  // crosses a constrained edge.
  BOOL constrain(CTINpoint* a, CTINpoint* b);
  I32 count() const { return high_water; }
  // Gives back the room of the triangles never used; the triangulation can
  // then only be searched (locate), not changed, until the next clean.
  void compact();
  CTINtriangle* get(I32 index) { return &triangles[index]; }

  // For p collinear with a-b: 0 outside the segment, 1 at a, 2 at b, 3
  // strictly between.
  I32 insegment(const CTINpoint* a, const CTINpoint* b, const F64* p);
  // p within the segment's x range (y range for a vertical one), ends included.
  BOOL onsegment(const CTINpoint* a, const CTINpoint* b, const F64* p);

  // TRUE after a fatal error (its message printed): the triangulation is
  // unusable and the caller ends the program.
  BOOL failed() const { return fatal; }

  CTINpoint* located_vertex = nullptr;

private:
  struct Boundary
  {
    CTINpoint* from;
    CTINpoint* to;
    I32 outside;     // the neighbour reference across it, -1 for none
    BOOL constrained;
  };

  I32 allocate();
  void release(I32 index);
  BOOL in_use(I32 index) const { return index >= 0 && (triangles[index].flags & CTIN_IN_USE) != 0; }
  // Fills a region whose outer edges are given with new triangles (each as
  // three vertices, counter-clockwise) and links everything. The region's old
  // triangles must already be released.
  BOOL fill(const std::vector<Boundary>& boundary, const std::vector<CTINpoint*>& corners, CTINpoint* a, CTINpoint* b);
  BOOL start_triangulation();
  BOOL insert(CTINpoint* vertex);
  // The triangle reached by a straight-line walk from triangle start (the
  // triangle made last when start is not a live one).
  CTINtriangle* walk(const F64* p, I32 start);
  // The start of the walk's line on the edge it entered triangle index across.
  void line_start(I32 index, I32 entry, F64* q) const;
  // Classifies p against live triangle index: 1 contains it (result set), 0 not.
  I32 contains(I32 index, const F64* p, CTINtriangle** result);
  BOOL conflict(I32 index, const F64* p);
  I32 edge_of(I32 index, const CTINpoint* from, const CTINpoint* to) const;
  void set_constrained(I32 index, I32 edge);
  void retriangulate(CTINpoint* p, CTINpoint* q, const std::vector<CTINpoint*>& chain, size_t first, size_t last,
                     std::vector<CTINpoint*>& corners);
  [[noreturn]] void never();

  std::vector<CTINtriangle> triangles;
  I32 free_head = -1;
  I32 high_water = 0;
  I32 last_created = -1;
  std::vector<CTINpoint*> pending;
  BOOL have_first_triangle = FALSE;
  BOOL outside_only = FALSE;
  BOOL fatal = FALSE;
  std::vector<I32> stack;
};

#endif
