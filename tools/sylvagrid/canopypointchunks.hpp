// The points of an uncompressed LAS file (point formats 0 to 5) read in chunks
// by several threads at once, straight from the point records, and handed out
// chunk by chunk in file order with the global cell of every point.
#ifndef QUORVANE_CANOPYPOINTCHUNKS_HPP
#define QUORVANE_CANOPYPOINTCHUNKS_HPP

#include "base/mydefs.hpp"
#include "core/lascoordinateshift.hpp"
#include "tools/sylvagrid/canopygrid.hpp"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the metrics need of one point.
struct CanopyCellPoint
{
  I64 row, col;   // global cell index
  I32 Z;
  U16 intensity;
  U8 return_number;
};

// The layout of the point records and the coordinate conversion of a file.
struct CanopyRecordLayout
{
  I64 offset_to_point_data = 0;
  I64 record_length = 0;
  I64 npoints = 0;
  F64 x_scale = 1, y_scale = 1, x_offset = 0, y_offset = 0;
  // a transform that translates the points by whole quanta (when active),
  // planned for the file's quantizer: a point whose integers it cannot shift
  // fails its chunk
  LAScoordinateShift shift;
};

class CanopyPointChunks
{
public:
  // Starts threads - 1 readers (at least one) of the file's records, each
  // reading chunks of chunk_points records in turn (the caller's thread takes
  // the points). Nothing is read when the file cannot be opened or is
  // shorter than its records: ok() tells.
  // With count_cells, each reader counts the points of the grid's cells
  // itself (add_counts gathers the counts) and the chunks hold only the points
  // outside the grid.
  CanopyPointChunks(const char* file_name, const CanopyRecordLayout& layout, const CanopyGrid& grid, I32 threads,
                    I32 chunk_points = 32768, BOOL count_cells = FALSE);
  ~CanopyPointChunks();
  CanopyPointChunks(const CanopyPointChunks&) = delete;
  CanopyPointChunks& operator=(const CanopyPointChunks&) = delete;

  BOOL ok() const { return good; }

  // The next chunk in file order (NULL after the last); valid until the next
  // call. *count receives its number of points. NULL with failed() TRUE when
  // a read failed or a point lay beyond the integers the shift is proven for.
  const CanopyCellPoint* next(I32* count);
  BOOL failed() const { return read_failed; }

  // With count_cells, after the last chunk: adds the number of points of
  // every cell of the grid (row by row from the lowest row) to counts.
  void add_counts(std::vector<U32>& counts) const;

private:
  struct Slot
  {
    std::vector<CanopyCellPoint> points;
    I64 chunk = -1;  // the chunk the slot holds when ready
    BOOL ready = FALSE;
    BOOL failed = FALSE;
  };

  void read_chunks(I32 worker);
  void notify_all_slots();
  BOOL read_chunk(FILE* file, I64 chunk, std::vector<U8>& bytes, Slot& slot, std::vector<U32>* counts);

  CanopyRecordLayout layout;
  CanopyGrid grid;
  std::string name;
  I64 chunk_points = 0;
  I64 chunks = 0;
  I32 workers = 0;
  BOOL good = FALSE;
  BOOL count_cells = FALSE;
  std::vector<std::vector<U32>> cell_counts; // per reader
  BOOL read_failed = FALSE;
  BOOL stopping = FALSE;
  I64 consumed = 0;      // chunks handed out
  std::vector<Slot> slots;
  std::vector<std::thread> threads;
  std::mutex mutex;
  // per slot: its chunk was read, or it became free for the next one (each
  // wakes only the consumer and the one reader that wait on that slot)
  std::unique_ptr<std::condition_variable[]> slot_changed;
};

#endif
