/*
 * Indexes axis-aligned rectangles so that the ones overlapping a query rectangle can be found
 * without testing every one. init starts an empty list, add appends rectangles numbered in the
 * order they arrive and grows the common bounding box, and build hands that list to a tree whose
 * inner nodes halve their box along x and y in turn. overlap then gathers the numbers of the
 * overlapping rectangles into a set, overlap_count rewinds that set, and next_overlap hands the
 * numbers out in ascending order. The calls go in this order: init, any number of add, build, then
 * any number of query rounds.
 */
#include "laskdtree.hpp"

#include <new>

// A node with a list is a leaf (the list may be empty); an inner node has
// both children and a split value.
struct LASkdtreeRectangles::Node
{
  F64 split = 0.0;
  Node* left = nullptr;
  Node* right = nullptr;
  RectangleList* list = nullptr;
};

// The bounding box starts inverted, so the first add sets all four of its sides.
LASkdtreeRectangles::LASkdtreeRectangles()
  : bb(F64_MAX, F64_MAX, F64_MIN, F64_MIN), rectangle_list(nullptr), root(nullptr), overlap_set(nullptr), num_rectangles(0)
{
}

LASkdtreeRectangles::~LASkdtreeRectangles()
{
  delete rectangle_list;
  delete_node(root);
  delete overlap_set;
}

void LASkdtreeRectangles::delete_node(Node* node)
{
  if (node == nullptr) return;
  delete_node(node->left);
  delete_node(node->right);
  delete node->list;
  delete node;
}

BOOL LASkdtreeRectangles::init()
{
  bb = LASkdtreeRectangle(F64_MAX, F64_MAX, F64_MIN, F64_MIN);
  delete rectangle_list;
  rectangle_list = new (std::nothrow) RectangleList();
  num_rectangles = 0;
  delete_node(root);
  root = nullptr;
  delete overlap_set;
  overlap_set = nullptr;
  return rectangle_list != nullptr;
}

void LASkdtreeRectangles::add(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  if (rectangle_list == nullptr) return; // only valid between init and build
  if (min_x < bb.min_x) bb.min_x = min_x;
  if (min_y < bb.min_y) bb.min_y = min_y;
  if (max_x > bb.max_x) bb.max_x = max_x;
  if (max_y > bb.max_y) bb.max_y = max_y;
  // A rectangle's index is its position in the list: 0 for the first add after init, 1 for the
  // second, and so on.
  rectangle_list->push_back(LASkdtreeRectangle(min_x, min_y, max_x, max_y, (U32)rectangle_list->size()));
  num_rectangles = (U32)rectangle_list->size();
}

LASkdtreeRectangles::Node* LASkdtreeRectangles::build_node(RectangleList* list, BOOL axis_y, const LASkdtreeRectangle& box, U32 fruitless)
{
  Node* node = new Node();
  const size_t n = list->size();
  // A node becomes a leaf when it holds at most four rectangles. It also becomes one after four
  // splits in a row that each gave a child all n rectangles. Such splits happen when the
  // rectangles span the split line, and without this count they would recurse without end.
  if (n <= 4 || fruitless >= 4)
  {
    node->list = list;
    return node;
  }
  const F64 split = axis_y ? (box.max_y + box.min_y) * 0.5 : (box.max_x + box.min_x) * 0.5;
  RectangleList* left_list = new RectangleList();
  RectangleList* right_list = new RectangleList();
  for (const LASkdtreeRectangle& r : *list)
  {
    const F64 r_min = axis_y ? r.min_y : r.min_x;
    const F64 r_max = axis_y ? r.max_y : r.max_x;
    // A rectangle crossing the split goes into both lists. Take a split at 50: a rectangle
    // spanning 40..60 goes left and right, one spanning 50..70 goes right only, and one spanning
    // 30..50 goes to both, because r_max >= split.
    if (r_min < split) left_list->push_back(r);
    if (r_max >= split) right_list->push_back(r);
  }
  // The children's lists replace the parent's, which is freed here; each leaf then owns its list,
  // and delete_node frees it.
  delete list;
  LASkdtreeRectangle left_box = box;
  LASkdtreeRectangle right_box = box;
  if (axis_y)
  {
    left_box.max_y = split;
    right_box.min_y = split;
  }
  else
  {
    left_box.max_x = split;
    right_box.min_x = split;
  }
  const size_t left_n = left_list->size();
  const size_t right_n = right_list->size();
  node->left = build_node(left_list, !axis_y, left_box, (left_n == n) ? fruitless + 1 : 0);
  node->right = build_node(right_list, !axis_y, right_box, (right_n == n) ? fruitless + 1 : 0);
  node->split = split;
  return node;
}

BOOL LASkdtreeRectangles::build()
{
  delete_node(root);
  root = nullptr;
  // build takes over the list, so add does nothing until the next init. Without init it builds a
  // single leaf with an empty list.
  RectangleList* list = rectangle_list ? rectangle_list : new RectangleList();
  rectangle_list = nullptr;
  root = build_node(list, FALSE, bb, 0);
  delete overlap_set;
  overlap_set = new (std::nothrow) std::set<U32>();
  if (overlap_set) overlap_iterator = overlap_set->end();
  return overlap_set != nullptr;
}

BOOL LASkdtreeRectangles::is_built() const
{
  return (root != nullptr) && (overlap_set != nullptr);
}

void LASkdtreeRectangles::overlap_node(const Node* node, BOOL axis_y, const LASkdtreeRectangle& q)
{
  if (node->list)
  {
    for (const LASkdtreeRectangle& r : *node->list)
    {
      if (q.overlaps(r)) overlap_set->insert(r.index);
    }
    return;
  }
  const F64 q_min = axis_y ? q.min_y : q.min_x;
  const F64 q_max = axis_y ? q.max_y : q.max_x;
  if (q_min < node->split) overlap_node(node->left, !axis_y, q);
  // These tests mirror the ones in build_node. A rectangle only on the left has r_max < split, so
  // a query overlapping it has q_min < split; one only on the right has r_min >= split, so the
  // query has q_max >= split.
  if (node->split <= q_max) overlap_node(node->right, !axis_y, q);
}

BOOL LASkdtreeRectangles::overlap(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  if (overlap_set == nullptr || root == nullptr) return FALSE;
  // The set removes the duplicates that rectangles stored in several leaves would give.
  overlap_set->clear();
  overlap_node(root, FALSE, LASkdtreeRectangle(min_x, min_y, max_x, max_y));
  // The iterator is left at the end, so next_overlap yields nothing until overlap_count rewinds
  // it.
  overlap_iterator = overlap_set->end();
  return TRUE;
}

BOOL LASkdtreeRectangles::overlap_count()
{
  // Returns FALSE both before build and when the last query matched no rectangle.
  if (overlap_set == nullptr || overlap_set->empty()) return FALSE;
  overlap_iterator = overlap_set->begin();
  return TRUE;
}

BOOL LASkdtreeRectangles::next_overlap(U32& index)
{
  if (overlap_set == nullptr || overlap_iterator == overlap_set->end()) return FALSE;
  index = *overlap_iterator;
  ++overlap_iterator;
  return TRUE;
}
