/*
 * Keeps, for each cell index read from a "LASV" block, its stored point count and its runs of
 * point indices, and turns a set of marked cells into one list of merged runs. Callers read first.
 * They then either walk all cells with begin_cells and next_cell, or look cells up with get_cell
 * and mark them. merge_marked_cells follows, and next_merged_interval is called until it returns
 * FALSE. The public index, full, total, start and end fields are overwritten by each of these
 * calls. The merged runs either alias a cell's own vector or live in merged_owned, so a new read
 * or merge replaces them.
 */
#include "lasinterval.hpp"

#include "base/bytestreamin.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

LASinterval::LASinterval(const U32 threshold)
  : index(0), start(0), end(0), full(0), total(0), marked(nullptr), threshold(threshold), iterating(FALSE),
    current_cell(nullptr), merged_runs(nullptr), merged_position(0), merged_built(FALSE)
{
}

LASinterval::~LASinterval()
{
  delete marked;
}

BOOL LASinterval::read(ByteStreamIn* stream)
{
  // All state is reset first, so that current_cell and merged_runs never point into cells from an
  // earlier read. A failed read keeps the cells read so far.
  cells.clear();
  current_cell = nullptr;
  merged_runs = nullptr;
  merged_owned.clear();
  merged_built = FALSE;
  iterating = FALSE;
  if (marked) marked->clear();

  char signature[4];
  try { stream->get_bytes((U8*)signature, 4); } catch (...)
  {
    fprintf(stderr, "ERROR (LASinterval): reading signature\n");
    return FALSE;
  }
  if (strncmp(signature, "LASV", 4) != 0)
  {
    fprintf(stderr, "ERROR (LASinterval): wrong signature %.4s instead of 'LASV'\n", signature);
    return FALSE;
  }
  U32 version;
  try { stream->get_32bits_le((U8*)&version); } catch (...)
  {
    fprintf(stderr, "ERROR (LASinterval): reading version\n");
    return FALSE;
  }
  U32 number_cells;
  try { stream->get_32bits_le((U8*)&number_cells); } catch (...)
  {
    fprintf(stderr, "ERROR (LASinterval): reading number of cells\n");
    return FALSE;
  }
  // This is a scratch cell: the runs of a repeated cell index are still read, to keep the stream
  // in step, and then discarded.
  LASintervalStartCell dropped;
  while (number_cells)
  {
    I32 cell_index;
    try { stream->get_32bits_le((U8*)&cell_index); } catch (...)
    {
      fprintf(stderr, "ERROR (LASinterval): reading cell index\n");
      return FALSE;
    }
    // a cell index seen before keeps its first record; this one is read and dropped
    LASintervalStartCell* cell;
    auto found = cells.find(cell_index);
    if (found == cells.end())
    {
      cell = &cells[cell_index];
    }
    else
    {
      // The scratch cell is reset so that a second duplicate does not append to the runs of the
      // first.
      dropped = LASintervalStartCell();
      cell = &dropped;
    }
    U32 number_intervals;
    try { stream->get_32bits_le((U8*)&number_intervals); } catch (...)
    {
      fprintf(stderr, "ERROR (LASinterval): reading number of intervals in cell\n");
      return FALSE;
    }
    U32 number_points;
    try { stream->get_32bits_le((U8*)&number_points); } catch (...)
    {
      fprintf(stderr, "ERROR (LASinterval): reading number of points in cell\n");
      return FALSE;
    }
    // full is the count stored in the file, while total is recomputed from the runs. For example,
    // the runs [10,19] and [30,30] give a total of 11.
    cell->full = number_points;
    cell->total = 0;
    while (number_intervals)
    {
      LASintervalRun run = {0, 0};
      try { stream->get_32bits_le((U8*)&run.start); } catch (...)
      {
        fprintf(stderr, "ERROR (LASinterval): reading start %d of interval\n", (I32)run.start);
        return FALSE;
      }
      try { stream->get_32bits_le((U8*)&run.end); } catch (...)
      {
        fprintf(stderr, "ERROR (LASinterval): reading end %d of interval\n", (I32)run.end);
        return FALSE;
      }
      // Rejecting a reversed run keeps end - start + 1 from wrapping around.
      if (run.start > run.end)
      {
        fprintf(stderr, "ERROR (LASinterval): start %u of interval is above its end %u\n", run.start, run.end);
        return FALSE;
      }
      cell->runs.push_back(run);
      cell->total += (run.end - run.start + 1);
      number_intervals--;
    }
    number_cells--;
  }
  return TRUE;
}

void LASinterval::begin_cells()
{
  iterator = cells.begin();
  iterating = TRUE;
  current_cell = nullptr;
}

BOOL LASinterval::next_cell()
{
  // After the last cell, iterating stays FALSE, so next_cell keeps returning FALSE until
  // begin_cells is called again.
  if (!iterating || iterator == cells.end())
  {
    iterating = FALSE;
    current_cell = nullptr;
    return FALSE;
  }
  index = iterator->first;
  current_cell = &iterator->second;
  full = current_cell->full;
  total = current_cell->total;
  ++iterator;
  return TRUE;
}

BOOL LASinterval::get_cell(const I32 cell_index)
{
  auto found = cells.find(cell_index);
  if (found == cells.end())
  {
    current_cell = nullptr;
    return FALSE;
  }
  index = cell_index;
  current_cell = &found->second;
  full = current_cell->full;
  total = current_cell->total;
  return TRUE;
}

BOOL LASinterval::mark_current_cell()
{
  // Only a cell made current by get_cell or next_cell can be marked. After a failed get_cell,
  // nothing is marked.
  if (current_cell == nullptr) return FALSE;
  if (marked == nullptr) marked = new std::set<I32>();
  // Being a set, a cell marked twice is merged only once.
  marked->insert(index);
  return TRUE;
}

BOOL LASinterval::merge_marked_cells(const BOOL erase)
{
  merged_owned.clear();
  merged_runs = nullptr;
  merged_built = FALSE;
  merged_position = 0;
  // With no marks, the earlier query's runs are dropped and FALSE is returned. LASindex relies on
  // this to clear its runs.
  if (marked == nullptr || marked->empty()) return FALSE;

  // A single cell is not sorted. Without erase, merged_runs aliases the cell's own vector; with
  // erase, the runs are moved out and the cell is left empty.
  if (marked->size() == 1)
  {
    LASintervalStartCell& cell = cells[*marked->begin()];
    full = cell.full;
    total = cell.total;
    if (erase)
    {
      merged_owned.swap(cell.runs);
      merged_runs = &merged_owned;
      merged_built = TRUE;
    }
    else
    {
      merged_runs = &cell.runs;
    }
    return TRUE;
  }

  std::vector<LASintervalRun> all;
  U32 sum_full = 0;
  for (const I32 cell_index : *marked)
  {
    LASintervalStartCell& cell = cells[cell_index];
    sum_full += cell.full;
    all.insert(all.end(), cell.runs.begin(), cell.runs.end());
    if (erase) cell.runs.clear();
  }
  // Runs are ordered by start, then by end, so each run is merged only with the one before it.
  std::sort(all.begin(), all.end(), [](const LASintervalRun& a, const LASintervalRun& b) {
    return (a.start < b.start) || (a.start == b.start && a.end < b.end);
  });
  full = sum_full;
  total = 0;
  if (!all.empty())
  {
    LASintervalRun current = all[0];
    total = current.end - current.start + 1;
    for (size_t i = 1; i < all.size(); i++)
    {
      const LASintervalRun& next = all[i];
      // differences in 64 bits so that files with more than 2^31 points merge correctly
      if ((I64)next.start - (I64)current.end > (I64)threshold)
      {
        merged_owned.push_back(current);
        current = next;
        total += next.end - next.start + 1;
      }
      else if ((I64)next.end - (I64)current.end > 0)
      {
        total += next.end - current.end;
        current.end = next.end;
      }
    }
    merged_owned.push_back(current);
  }
  merged_runs = &merged_owned;
  merged_built = TRUE;
  return TRUE;
}

void LASinterval::clear_marked_cells()
{
  // Only the marks are cleared; the merged runs stay in place for next_merged_interval to walk.
  if (marked) marked->clear();
}

BOOL LASinterval::next_merged_interval()
{
  // Once exhausted, this keeps returning FALSE until the next merge resets the position.
  if (merged_runs == nullptr || merged_position >= merged_runs->size()) return FALSE;
  start = (*merged_runs)[merged_position].start;
  end = (*merged_runs)[merged_position].end;
  merged_position++;
  return TRUE;
}
