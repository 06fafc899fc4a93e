// The stages a reader runs its points through, as the reader base sees them.
// The point filter, the transform and the spatial index live in libraries
// built on this one and implement these interfaces; the reader base calls
// them without knowing more (one virtual call per point and stage).
#ifndef QUORVANE_LASREADERSTAGES_HPP
#define QUORVANE_LASREADERSTAGES_HPP

#include "base/mydefs.hpp"

class ByteStreamIn;
class LAScoordinateShift;
class LASpoint;
class LASreader;

// Decides per point whether it is dropped.
class LASfilterStage
{
public:
  virtual ~LASfilterStage() {}
  // TRUE: the point is filtered out
  virtual BOOL filter(const LASpoint* point) = 0;
};

// Changes every point it is given.
class LAStransformStage
{
public:
  virtual ~LAStransformStage() {}
  virtual void transform(LASpoint* point) = 0;
  // Reports values that did not fit their fields (when the reader is deleted).
  virtual void report_overflows() = 0;
  // What the transform does to the box of the points it is handed (the x, y
  // and z bounds in min and max, the points quantized with scale and offset):
  // LAS_BOX_KEPT where it moves no coordinate; LAS_BOX_MOVED where the box of
  // the points it delivers follows from the box alone (each coordinate
  // translated, scaled or clamped on its own), which min and max then hold as
  // the points are delivered (on their quantum); LAS_BOX_UNKNOWN where only
  // the points tell (rotations, switched or copied coordinates, a filtered
  // transform). min and max are left alone unless moved.
  virtual U32 transform_box(const F64 scale[3], const F64 offset[3], F64 min[3], F64 max[3]) const = 0;
  // A shift of the stored integers that gives every point it shifts what
  // transform gives it (see LAScoordinateShift), for the reader to try
  // before transform; NULL where there is none. It lives as long as the
  // stage and follows every change of the transform.
  virtual LAScoordinateShift* coordinate_shift() { return nullptr; }
};

enum
{
  LAS_BOX_KEPT = 0,
  LAS_BOX_MOVED = 1,
  LAS_BOX_UNKNOWN = 2
};

// Answers an area query with runs of points and positions the reader at them.
class LASindexStage
{
public:
  virtual ~LASindexStage() {}
  virtual BOOL intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y) = 0;
  virtual BOOL intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size) = 0;
  virtual BOOL intersect_circle(const F64 center_x, const F64 center_y, const F64 radius) = 0;
  // Positions the reader before the next point of the query; FALSE when it is exhausted.
  virtual BOOL seek_next(LASreader* reader) = 0;
};

// Reads the spatial index stored inside a point file (from the stream's
// position, the start of the index record's payload) and hands it to the
// reader with set_index, or set_index(nullptr) when it cannot be read.
class LASindexRecordReader
{
public:
  virtual ~LASindexRecordReader() {}
  virtual void read_index(ByteStreamIn* stream, LASreader* reader) const = 0;
};

#endif
