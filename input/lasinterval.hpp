// The intervals of a spatial index: per cell the runs of point indices
// (inclusive start and end) that lie in it, and the merging of the runs of
// the cells a query touches into few seeks.
#ifndef QUORVANE_LASINTERVAL_HPP
#define QUORVANE_LASINTERVAL_HPP

#include "base/mydefs.hpp"

#include <map>
#include <set>
#include <vector>

class ByteStreamIn;

// One run of point indices, both ends inclusive.
struct LASintervalRun
{
  U32 start;
  U32 end;
};

// The record of one cell: its runs in file order, the number of points that
// the file says it holds (full) and the sum of the run lengths (total).
struct LASintervalStartCell
{
  U32 full = 0;
  U32 total = 0;
  std::vector<LASintervalRun> runs;
};

class LASinterval
{
public:
  I32 index;
  U32 start;
  U32 end;
  U32 full;
  U32 total;

  LASinterval(const U32 threshold = 1000);
  ~LASinterval();
  LASinterval(const LASinterval&) = delete;
  LASinterval& operator=(const LASinterval&) = delete;

  // Reads the "LASV" block.
  BOOL read(ByteStreamIn* stream);

  void begin_cells();
  BOOL next_cell();
  BOOL get_cell(const I32 cell_index);

  BOOL mark_current_cell();
  BOOL merge_marked_cells(const BOOL erase = FALSE);
  void clear_marked_cells();
  BOOL next_merged_interval();

  U32 get_number_cells() const { return (U32)cells.size(); }
  U32 get_threshold() const { return threshold; }

private:
  std::map<I32, LASintervalStartCell> cells;
  std::set<I32>* marked;
  U32 threshold;
  BOOL iterating;
  std::map<I32, LASintervalStartCell>::iterator iterator;
  LASintervalStartCell* current_cell;
  // the runs handed out by next_merged_interval: a cell's own or the merge's
  const std::vector<LASintervalRun>* merged_runs;
  std::vector<LASintervalRun> merged_owned;
  size_t merged_position;
  BOOL merged_built;
};

#endif
