// The spatial index of a point file: quadtree cells with intervals of point
// indices, read from a LAX file or from the index record inside a LAS file.
// A query names the runs of points to read; seek_next drives the reader.
#ifndef QUORVANE_LASINDEX_HPP
#define QUORVANE_LASINDEX_HPP

#include "base/mydefs.hpp"
#include "core/lasreaderstages.hpp"

#include <cstdio>
#include <string>

class ByteStreamIn;
class LASreader;
class LASquadtree;
class LASinterval;

class LASindex : public LASindexStage
{
public:
  U32 start;
  U32 end;
  U32 full;
  U32 total;
  U32 cells;

  LASindex();
  ~LASindex() override;
  LASindex(const LASindex&) = delete;
  LASindex& operator=(const LASindex&) = delete;

  // Finds and reads the LAX file beside a point file; FALSE without a
  // message when there is none.
  BOOL read(const char* point_file_name);
  BOOL read(FILE* file);
  // Reads the "LASX" block from the stream's current position.
  BOOL read(ByteStreamIn* stream);

  BOOL intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y) override;
  BOOL intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  BOOL intersect_circle(const F64 center_x, const F64 center_y, const F64 radius) override;

  BOOL has_intervals();
  // Positions the reader before the next point of the query; FALSE when it is exhausted.
  BOOL seek_next(LASreader* reader) override;

  LASquadtree* get_spatial() const { return spatial; }
  LASinterval* get_interval() const { return interval; }

  // The name of the LAX file of a point file.
  static std::string get_lax_file_name(const char* point_file_name);

private:
  BOOL can_answer();
  BOOL merge_intervals();

  LASquadtree* spatial;
  LASinterval* interval;
  BOOL interval_open;
  I64 last_p_count; // the reader's count at the previous seek_next of an open interval
};

// Reads the index stored inside a compressed point file for its reader
// (LASreaderLAS::set_index_record_reader).
class LASindexRecordReaderLAX : public LASindexRecordReader
{
public:
  void read_index(ByteStreamIn* stream, LASreader* reader) const override;
  // the one every LAS reader of the input library is given
  static const LASindexRecordReader* get();
};

#endif
