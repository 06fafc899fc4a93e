// The abstract point reader behind every input. A reader owns a header and
// the current point; read_point() delivers the next point through up to
// three stages composed once when they are set (no per-point tests): the
// area query (tile, circle or rectangle, through the spatial index when
// there is one) innermost, then the filter, then the transform outermost.
// The concrete reader's own read_point_default() is at the bottom. The
// filter, the transform and the index are reached through the interfaces of
// lasreaderstages.hpp, which the libraries above implement.
#ifndef QUORVANE_LASREADER_HPP
#define QUORVANE_LASREADER_HPP

#include "base/bytestreamin.hpp"
#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "core/lasreaderstages.hpp"

#include <cstdarg>
#include <cstddef>

// Known here only as the stages they are (held for the getters and for the
// readers that hand them on to readers of their own).
class LASfilter;
class LAStransform;
class LASindex;
class LASignore;

// The largest coordinate below a tile's upper corner (exclusive) that a
// point can have in a quantizer: scale * X + offset for the largest integer X
// that stays below it. A corner on the quantum gives the corner minus the
// scale factor.
F64 las_largest_coordinate_below(F64 upper, F64 scale_factor, F64 offset);

// Whether an area's edge lies on a coordinate of a quantizer up to rounding
// (a few units in the last place of the magnitudes it is computed from, as a
// decimal that binary cannot hold typed or summed by a script): then *on is
// that coordinate, computed as a point's coordinate is (scale * X + offset).
// Those magnitudes are the edge's, the offset's and magnitude: that of the
// other numbers of the area the edge comes with (near 0, an edge's rounding
// is that of the numbers it was computed from, not its own).
BOOL las_edge_on_quantum(F64 edge, F64 scale_factor, F64 offset, F64* on, F64 magnitude = 0.0);

class LASreader
{
public:
  // While one lives, the reports of readers (report_read_error,
  // report_once) made on its thread are neither printed
  // nor remembered nor counted: for a trial open of a file (a look at its
  // header) whose findings the run's own open of the file reports.
  class UnreportedTrial
  {
  public:
    UnreportedTrial();
    ~UnreportedTrial();
    UnreportedTrial(const UnreportedTrial&) = delete;
    UnreportedTrial& operator=(const UnreportedTrial&) = delete;
  };
  LASheader header;
  LASpoint point;

  I64 npoints;   // points the source announces
  I64 p_count;   // points taken from the source so far (also those the area or filter reject)

  LASreader();
  virtual ~LASreader();
  LASreader(const LASreader&) = delete;
  // Readers are placed within their pages where the filter's state is not
  // (base/pageplaced.hpp); readers made one after the other take turns at
  // three offsets, so that a reader and the one it wraps differ.
  static void* operator new(size_t size);
  static void operator delete(void* object) noexcept;
  LASreader& operator=(const LASreader&) = delete;

  // 1 LAS, 2 compressed LAS, 3 Terrasolid BIN, 4 QFIT, 6 text, 7 shapefile,
  // 8 PLY, 9 ASCII grid, 10 BIL and PLANS-PC DTM.
  virtual I32 get_format() const = 0;
  virtual BOOL has_layers() const { return FALSE; }
  // FALSE while the header's bounding box is only an estimate (sampled from
  // some points, or of the first point alone) that reading widens, or while
  // it is the box of the points before a transform that moves them in a way
  // only the points tell; such a box is exact once read_point has returned
  // FALSE at the end of the input.
  BOOL has_exact_bounding_box() const { return box_by_transform != TRANSFORM_BOX_LEARNING && has_exact_box_as_read(); }
  // The same for the points as the format reads them, before the transform.
  virtual BOOL has_exact_box_as_read() const { return TRUE; }
  // The header's box becomes the box of the points as read_point delivers
  // them, after the transform (called once the transform and the input are
  // set, and again after each reopen, which may read the header anew): a
  // transform that moves no coordinate leaves it alone; one whose effect
  // follows from the box moves it at once; any other (and any that moves
  // the points of a box that is only an estimate) makes the box one that
  // the next complete pass learns from the transformed points, and
  // has_exact_bounding_box is FALSE until then. Area queries keep testing
  // and skipping by the box as read; while one is set the header shows its
  // area, and inside_none gives back the box of the delivered points.
  void announce_transformed_box();
  // Whether the header's box holds the points as the transform delivers
  // them (moved or learned) rather than as they were read; asked of the
  // reader that applies the transform (see transforming_reader).
  BOOL box_after_transform() const
  {
    const LASreader* r = transforming_reader();
    return r->box_by_transform == TRANSFORM_BOX_MOVED || r->box_by_transform == TRANSFORM_BOX_LEARNED;
  }
  // Whether the box is one that a pass learns from the transformed points
  // (whatever reader wraps the one that applies the transform).
  BOOL box_learned_from_transform() const { return transforming_reader()->box_by_transform == TRANSFORM_BOX_LEARNING; }
  // The header's box of the points as they were read, before the transform
  // (min x y z, max x y z): what area queries of them are tested against.
  void get_box_as_read(F64 box[6]) const;
  // The reader that applies the transform to the points this one delivers:
  // this one, or the reader a wrapper hands its rules to.
  virtual const LASreader* transforming_reader() const { return this; }
  // Where the header's box is only such an estimate, reads every point once,
  // after which the box is the points' extent (under an area query, the box
  // the query saved): the reader is opened again to read the points. FALSE,
  // nothing read, where the box is exact already.
  BOOL read_for_exact_box();
  // The coordinate (axis 0 x, 1 y, 2 z) that a point stored at 'stored' in
  // the file has as this reader delivers it, for a reader that rescales or
  // reoffsets the points (the header's box holds the stored coordinates);
  // FALSE where the points keep the file's quantizer or it is not known.
  virtual BOOL delivered_coordinate(U32 /*axis*/, F64 /*stored*/, F64* /*delivered*/) const { return FALSE; }
  // Borrowed; NULL clears. The stages are composed again with the current area.
  template <class Filter> void set_filter(Filter* filter) { adopt_filter(filter, filter); }
  void set_filter(std::nullptr_t) { adopt_filter(nullptr, nullptr); }
  template <class Transform> void set_transform(Transform* transform) { adopt_transform(transform, transform); }
  void set_transform(std::nullptr_t) { adopt_transform(nullptr, nullptr); }
  // Area queries; they need an opened reader (they replace the header's
  // bounding box by the area's and keep the file's for inside_none).
  virtual BOOL inside_none();
  virtual BOOL inside_tile(const F32 ll_x, const F32 ll_y, const F32 size);
  virtual BOOL inside_circle(const F64 center_x, const F64 center_y, const F64 radius);
  virtual BOOL inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y);
  virtual BOOL seek(const I64 p_index) = 0;
  virtual ByteStreamIn* get_stream() const = 0;
  virtual void close(BOOL close_stream = TRUE) = 0;

  inline BOOL read_point() { return (this->*read_outer)(); }

  // The reader owns the index from now on (an index held before is deleted);
  // the stages are composed again, so an area set before is served by it.
  template <class Index> void set_index(Index* index) { adopt_index(index, index); }
  void set_index(std::nullptr_t) { adopt_index(nullptr, nullptr); }
  LASindex* get_index() const { return index; }
  void set_ignore(LASignore* ignore) { this->ignore = ignore; }
  LASignore* get_ignore() const { return ignore; }
  LASfilter* get_filter() const { return filter; }
  LAStransform* get_transform() const { return transform; }

  U32 get_area_kind() const { return area_kind; }
  F32 get_t_ll_x() const { return tile_ll_x; }
  F32 get_t_ll_y() const { return tile_ll_y; }
  F32 get_t_size() const { return tile_size; }
  F64 get_c_center_x() const { return circle_center_x; }
  F64 get_c_center_y() const { return circle_center_y; }
  F64 get_c_radius() const { return circle_radius; }
  F64 get_r_min_x() const { return rect_min_x; }
  F64 get_r_min_y() const { return rect_min_y; }
  F64 get_r_max_x() const { return rect_max_x; }
  F64 get_r_max_y() const { return rect_max_y; }

  // The format's own reading of the next point into `point`, counting p_count.
  virtual BOOL read_point_default() = 0;

  // How often, in this process so far, a reader reported with an ERROR while
  // reading points that its input ended before the points it announced or
  // that its point data were damaged. Reading goes on where it can, so the
  // tools keep what could be read, and end with exit code 1 when this is not 0.
  static U32 get_read_error_count();

protected:
  // Counts one such report (from any thread).
  static void count_read_error();
  // Prints a formatted line unless it was printed before for that file name;
  // TRUE when it printed.
  static BOOL print_once(const char* file_name, const char* format, va_list args);
  // Prints such a report (a whole message line, printf-style) to standard
  // error and counts it; a line that this process printed before for the
  // same input file is neither printed nor counted again, since a tool that
  // reads a file more than once (one pass counts, the next accumulates) meets
  // the same fault at the same point again. Without a file name (a stream)
  // the line is always printed.
  static void report_read_error(const char* file_name, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Prints a warning about an input file's contents the same way, once per
  // file in this process, without counting it: every open of the file would
  // find the same.
  static void report_once(const char* file_name, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // What set_filter and set_transform do: each takes the object both as
  // itself and as the stage it is. The base keeps them and composes the
  // stages; readers that hand them on to readers of their own override these.
  virtual void adopt_filter(LASfilter* filter, LASfilterStage* stage);
  virtual void adopt_transform(LAStransform* transform, LAStransformStage* stage);

  LASindex* index;             // owned, the same object as index_stage
  LASindexStage* index_stage;
  LASfilter* filter;
  LASfilterStage* filter_stage;
  LAStransform* transform;
  LAStransformStage* transform_stage;
  // the stage's shift of the stored integers, tried before its transform
  LAScoordinateShift* coordinate_shift = nullptr;
  LASignore* ignore;

  U32 area_kind;   // 0 none, 1 tile, 2 circle, 3 rectangle
  F32 tile_ll_x, tile_ll_y, tile_size, tile_ur_x, tile_ur_y;
  F64 circle_center_x, circle_center_y, circle_radius, circle_radius_squared;
  F64 rect_min_x, rect_min_y, rect_max_x, rect_max_y;
  // the rectangle's edges as the test compares them (set_rectangle_edges)
  F64 rect_test_min_x, rect_test_min_y, rect_test_max_x, rect_test_max_y;
  F64 saved_min_x, saved_min_y, saved_max_x, saved_max_y;

  // The edges a point on them up to rounding lies on: a rectangle's edge on
  // the header's quantum is that coordinate (a point on it is inside at the
  // minimum, outside at the maximum), and a circle whose extreme in x or y is
  // on the quantum holds no point at that extreme (its squared radius is at
  // most that point's squared distance). Called after the area's fields and
  // the header's quantizer are set.
  void set_rectangle_edges();
  void set_circle_radius_squared();

  // The box that a reader which learns its extent while reading (see
  // has_exact_bounding_box) widens by each point: the header's, or while an
  // area query holds the header's x and y bounds, the file's box that the
  // query saved for them (z stays in the header), as the LAS reader keeps the
  // extent it finds. The query's box stays the one its users see, and
  // inside_none gives the header the points' extent.
  inline void widen_box(F64 x, F64 y, F64 z)
  {
    F64& min_x = area_kind ? saved_min_x : header.min_x;
    F64& max_x = area_kind ? saved_max_x : header.max_x;
    F64& min_y = area_kind ? saved_min_y : header.min_y;
    F64& max_y = area_kind ? saved_max_y : header.max_y;
    if (x < min_x) min_x = x;
    else if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    else if (y > max_y) max_y = y;
    if (z < header.min_z) header.min_z = z;
    else if (z > header.max_z) header.max_z = z;
  }
  // Exchanges the header's x and y bounds with the saved ones while an area
  // query holds them (no-op without one): what settles the file's box at the
  // end of a pass works on the file's box between two calls.
  void exchange_saved_box();

  // The transform's own stage as this reader applies it (a reader that
  // applies it outside the composed read functions answers its own).
  virtual const LAStransformStage* own_transform_stage() const { return transform_stage; }
  // An area query saves the box of the points as read (see
  // announce_transformed_box), and inside_none gives the header the box of
  // the points as delivered.
  void save_box_for_area_query();
  void restore_box_after_area_query();

  enum
  {
    TRANSFORM_BOX_NONE = 0,      // the box is the points' as read
    TRANSFORM_BOX_MOVED = 1,     // moved from the box as read
    TRANSFORM_BOX_LEARNING = 2,  // learned from the transformed points by the pass under way
    TRANSFORM_BOX_LEARNED = 3    // learned by a complete pass
  };
  U32 box_by_transform;
  F64 box_as_read[6];     // min x y z, max x y z before the transform
  F64 box_delivered[6];   // the same after it

private:
  typedef BOOL (LASreader::*ReadFunction)();
  ReadFunction read_outer;
  ReadFunction read_inner;
  BOOL area_misses;   // the current area does not meet the file

  // Takes the index both as what get_index returns and as the stage it is.
  void adopt_index(LASindex* index, LASindexStage* stage);

  // Chooses read_outer and read_inner from the filter, the transform, the
  // area and the index.
  void compose();
  // Tells the index the current area.
  void intersect_index();
  // The spacing of the delivered coordinates on an axis (0 x, 1 y) of a
  // reader that rescales or reoffsets its points, 0 where the points keep
  // the file's quantizer: a delivered coordinate lies within half of it of
  // the stored one, which the index and the file's box hold.
  F64 delivered_quantum(U32 axis) const;
  // Whether the saved box (the file's, of its stored coordinates) misses
  // the rectangle, compared with the box the points have as delivered.
  BOOL saved_box_misses(F64 min_x, F64 min_y, F64 max_x, F64 max_y) const;

  BOOL read_filtered();
  BOOL read_transformed();
  BOOL read_filtered_transformed();
  BOOL read_in_tile();
  BOOL read_in_circle();
  BOOL read_in_rectangle();
  BOOL read_in_tile_indexed();
  BOOL read_in_circle_indexed();
  BOOL read_in_rectangle_indexed();
  BOOL read_nothing();
  // Learns the box of the points that the read function composed before
  // delivers, until it ends.
  BOOL read_learning_box();
  ReadFunction read_learning_next;
  // The delivered box into the header (z always, x and y unless an area
  // query holds them).
  void put_delivered_box();

protected:
  // Whether the current point lies inside the area query (a reader that
  // serves the query itself tests its points with these).
  inline BOOL inside_area_test() const
  {
    if (area_kind == 1) return inside_tile_test();
    if (area_kind == 2) return inside_circle_test();
    if (area_kind == 3) return inside_rectangle_test();
    return TRUE;
  }
  inline BOOL inside_tile_test() const
  {
    const F64 x = header.get_x(point.X);
    const F64 y = header.get_y(point.Y);
    return (tile_ll_x <= x) && (x < tile_ur_x) && (tile_ll_y <= y) && (y < tile_ur_y);
  }
  inline BOOL inside_circle_test() const
  {
    const F64 dx = circle_center_x - header.get_x(point.X);
    const F64 dy = circle_center_y - header.get_y(point.Y);
    return (dx * dx + dy * dy) < circle_radius_squared;
  }
  inline BOOL inside_rectangle_test() const
  {
    const F64 x = header.get_x(point.X);
    const F64 y = header.get_y(point.Y);
    return (rect_test_min_x <= x) && (x < rect_test_max_x) && (rect_test_min_y <= y) && (y < rect_test_max_y);
  }
};

#endif
