// A two-dimensional kd-tree over axis-aligned rectangles: which of the stored
// rectangles (the bounding boxes of input files) overlap a query rectangle.
#ifndef QUORVANE_LASKDTREE_HPP
#define QUORVANE_LASKDTREE_HPP

#include "base/mydefs.hpp"

#include <set>
#include <vector>

class LASkdtreeRectangle
{
public:
  F64 min_x, min_y, max_x, max_y;
  U32 index;
  LASkdtreeRectangle() : min_x(0), min_y(0), max_x(0), max_y(0), index(0) {}
  LASkdtreeRectangle(F64 min_x, F64 min_y, F64 max_x, F64 max_y, U32 index = 0)
    : min_x(min_x), min_y(min_y), max_x(max_x), max_y(max_y), index(index) {}
  // Closed test: rectangles that only share an edge or a corner overlap.
  BOOL overlaps(const LASkdtreeRectangle& other) const
  {
    return (max_x >= other.min_x) && (max_y >= other.min_y) && (other.max_x >= min_x) && (other.max_y >= min_y);
  }
};

class LASkdtreeRectangles
{
public:
  LASkdtreeRectangles();
  ~LASkdtreeRectangles();
  LASkdtreeRectangles(const LASkdtreeRectangles&) = delete;
  LASkdtreeRectangles& operator=(const LASkdtreeRectangles&) = delete;

  BOOL init();
  void add(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y);
  BOOL build();
  BOOL is_built() const;
  BOOL overlap(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y);
  BOOL overlap_count();
  BOOL next_overlap(U32& index);

  // Number of rectangles added since init (those handed to the tree by build included).
  U32 get_num_rectangles() const { return num_rectangles; }
  const LASkdtreeRectangle& get_bounding_box() const { return bb; }

private:
  struct Node;
  typedef std::vector<LASkdtreeRectangle> RectangleList;
  Node* build_node(RectangleList* list, BOOL axis_y, const LASkdtreeRectangle& box, U32 fruitless);
  void overlap_node(const Node* node, BOOL axis_y, const LASkdtreeRectangle& q);
  static void delete_node(Node* node);

  LASkdtreeRectangle bb;
  RectangleList* rectangle_list;
  Node* root;
  std::set<U32>* overlap_set;
  std::set<U32>::const_iterator overlap_iterator;
  U32 num_rectangles;
};

#endif
