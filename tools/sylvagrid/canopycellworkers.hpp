// Worker threads that compute the metrics of finished raster cells while the
// reading goes on. Results come back to the caller's thread in the order the
// cells were handed over, so the rasters do not depend on the thread count.
#ifndef QUORVANE_CANOPYCELLWORKERS_HPP
#define QUORVANE_CANOPYCELLWORKERS_HPP

#include "base/mydefs.hpp"
#include "tools/sylvagrid/canopyaccumulator.hpp"
#include "tools/sylvagrid/canopymetrics.hpp"
#include "tools/sylvagrid/metricselection.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CanopyCellWorkers
{
public:
  // values_per_cell: the number of outputs of get_metric_outputs. threads:
  // the threads that may work, the caller's included (1 computes every cell
  // in the caller's thread when it is handed over).
  CanopyCellWorkers(const MetricSelection& selection, I32 values_per_cell, I32 threads);
  ~CanopyCellWorkers();
  CanopyCellWorkers(const CanopyCellWorkers&) = delete;
  CanopyCellWorkers& operator=(const CanopyCellWorkers&) = delete;

  // Hands over a finished cell at raster position (row, col), taking
  // ownership of its accumulator. Cells go to the workers in batches; waits
  // while many batches are still queued, so that the points kept in memory
  // stay bounded.
  void submit(CanopyAccumulator* accumulator, I32 row, I32 col, F64 z_scale, F64 z_offset);

  // Passes the values of the computed cells to store, in hand-over order,
  // stopping at the first cell not yet computed; with wait, after every cell
  // handed over so far is computed.
  void collect(const std::function<void(I32 row, I32 col, const I32* values)>& store, BOOL wait);

  // Drops queued cells and results (after a fatal error).
  void discard();

private:
  struct Cell
  {
    CanopyAccumulator* accumulator;
    I32 row, col;
    F64 z_scale, z_offset;
  };
  struct Job
  {
    U64 sequence;
    std::vector<Cell> cells;
  };
  // The computed values of a job's cells, values_per_cell + 1 per cell.
  struct Result
  {
    std::vector<I32> positions; // row and column per cell
    std::vector<I32> values;
  };

  void work();
  void compute(CanopyMetrics& metrics, const Job& job, Result& result);
  void hand_over();

  const MetricSelection& selection;
  const I32 values_per_cell;
  CanopyMetrics own_metrics;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable job_ready;
  std::condition_variable job_done;
  std::deque<Job> jobs;
  std::map<U64, Result> results;
  Job pending;               // the batch being filled (caller's thread only)
  I64 pending_points = 0;
  size_t max_jobs = 0;
  U64 submitted = 0;
  U64 delivered = 0;
  BOOL stopping = FALSE;
};

#endif
