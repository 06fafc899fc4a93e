#include "tools/sylvagrid/canopycellworkers.hpp"
#include "platform/platform.hpp"

// A batch goes to the workers at this many cells or points, whichever comes
// first: one hand-over (and one wake-up of a worker) serves many cells.
static const size_t batch_cells = 64;
static const I64 batch_points = 65536;

CanopyCellWorkers::CanopyCellWorkers(const MetricSelection& selection, I32 values_per_cell, I32 thread_count)
  : selection(selection), values_per_cell(values_per_cell), own_metrics(selection)
{
  // the reading thread keeps reading: the others compute
  const I32 workers = (thread_count > 1) ? thread_count - 1 : 0;
  max_jobs = 2 * (size_t)(workers > 0 ? workers : 1);
  // the workers start (and stay) with the requests to end the program held
  // back: such a request goes to the reading thread, which opens and closes the
  // outputs, so their removal never runs beside an open on another thread
  platform::HeldTerminationSignals held;
  for (I32 i = 0; i < workers; i++) threads.emplace_back(&CanopyCellWorkers::work, this);
}

CanopyCellWorkers::~CanopyCellWorkers()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = TRUE;
  }
  job_ready.notify_all();
  for (std::thread& t : threads) t.join();
  for (Job& job : jobs)
    for (Cell& cell : job.cells) delete cell.accumulator;
  for (Cell& cell : pending.cells) delete cell.accumulator;
}

void CanopyCellWorkers::compute(CanopyMetrics& metrics, const Job& job, Result& result)
{
  const size_t stride = (size_t)values_per_cell + 1;
  result.positions.resize(2 * job.cells.size());
  result.values.assign(stride * job.cells.size(), 0);
  for (size_t k = 0; k < job.cells.size(); k++)
  {
    const Cell& cell = job.cells[k];
    result.positions[2 * k] = cell.row;
    result.positions[2 * k + 1] = cell.col;
    metrics.compute(cell.accumulator, cell.z_scale, cell.z_offset, result.values.data() + k * stride, nullptr);
    delete cell.accumulator;
  }
}

void CanopyCellWorkers::submit(CanopyAccumulator* accumulator, I32 row, I32 col, F64 z_scale, F64 z_offset)
{
  if (threads.empty())
  {
    Job job{submitted++, {Cell{accumulator, row, col, z_scale, z_offset}}};
    Result result;
    compute(own_metrics, job, result);
    results.emplace(job.sequence, std::move(result));
    return;
  }
  pending.cells.push_back(Cell{accumulator, row, col, z_scale, z_offset});
  pending_points += accumulator->num_all;
  if (pending.cells.size() >= batch_cells || pending_points >= batch_points) hand_over();
}

// Queues the pending batch for the workers.
void CanopyCellWorkers::hand_over()
{
  if (pending.cells.empty()) return;
  pending.sequence = submitted++;
  {
    std::unique_lock<std::mutex> lock(mutex);
    job_done.wait(lock, [this] { return jobs.size() < max_jobs; });
    jobs.push_back(std::move(pending));
  }
  job_ready.notify_one();
  pending = Job();
  pending.cells.reserve(batch_cells);
  pending_points = 0;
}

void CanopyCellWorkers::work()
{
  CanopyMetrics metrics(selection);
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    job_ready.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) return;
    const Job job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    // a free place in the queue for the reading thread
    job_done.notify_all();
    Result result;
    compute(metrics, job, result);
    lock.lock();
    results.emplace(job.sequence, std::move(result));
    job_done.notify_all();
  }
}

void CanopyCellWorkers::collect(const std::function<void(I32 row, I32 col, const I32* values)>& store, BOOL wait)
{
  if (wait) hand_over();
  // results come back only after a batch was handed over: until the batch
  // being filled goes, they can wait
  else if (!pending.cells.empty()) return;
  const size_t stride = (size_t)values_per_cell + 1;
  for (;;)
  {
    Result result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (wait) job_done.wait(lock, [this] { return results.count(delivered) != 0 || delivered == submitted; });
      auto it = results.find(delivered);
      if (it == results.end()) return;
      result = std::move(it->second);
      results.erase(it);
      delivered++;
    }
    const size_t cells = result.positions.size() / 2;
    for (size_t k = 0; k < cells; k++)
      store(result.positions[2 * k], result.positions[2 * k + 1], result.values.data() + k * stride);
  }
}

void CanopyCellWorkers::discard()
{
  std::lock_guard<std::mutex> lock(mutex);
  for (Job& job : jobs)
    for (Cell& cell : job.cells) delete cell.accumulator;
  jobs.clear();
  for (Cell& cell : pending.cells) delete cell.accumulator;
  pending.cells.clear();
  pending_points = 0;
  results.clear();
  delivered = submitted; // cells in the workers' hands are dropped when they come back
}
