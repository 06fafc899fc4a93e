#include "tools/sylvagrid/canopycellworkers.hpp"

CanopyCellWorkers::CanopyCellWorkers(const MetricSelection& selection, I32 values_per_cell, I32 thread_count)
  : selection(selection), values_per_cell(values_per_cell), own_metrics(selection)
{
  // the reading thread keeps reading: the others compute
  const I32 workers = (thread_count > 1) ? thread_count - 1 : 0;
  max_jobs = 8 * (size_t)(workers > 0 ? workers : 1);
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
  for (Job& job : jobs) delete job.accumulator;
}

void CanopyCellWorkers::compute(CanopyMetrics& metrics, const Job& job, Result& result)
{
  result.row = job.row;
  result.col = job.col;
  result.values.assign((size_t)values_per_cell + 1, 0);
  metrics.compute(job.accumulator, job.z_scale, job.z_offset, result.values.data(), nullptr);
  delete job.accumulator;
}

void CanopyCellWorkers::submit(CanopyAccumulator* accumulator, I32 row, I32 col, F64 z_scale, F64 z_offset)
{
  Job job{submitted++, accumulator, row, col, z_scale, z_offset};
  if (threads.empty())
  {
    Result result;
    compute(own_metrics, job, result);
    results.emplace(job.sequence, std::move(result));
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    job_done.wait(lock, [this] { return jobs.size() < max_jobs; });
    jobs.push_back(job);
  }
  job_ready.notify_one();
}

void CanopyCellWorkers::work()
{
  CanopyMetrics metrics(selection);
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    job_ready.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) return;
    const Job job = jobs.front();
    jobs.pop_front();
    lock.unlock();
    Result result;
    compute(metrics, job, result);
    lock.lock();
    results.emplace(job.sequence, std::move(result));
    job_done.notify_all();
  }
}

void CanopyCellWorkers::collect(const std::function<void(I32 row, I32 col, const I32* values)>& store, BOOL wait)
{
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
    store(result.row, result.col, result.values.data());
  }
}

void CanopyCellWorkers::discard()
{
  std::lock_guard<std::mutex> lock(mutex);
  for (Job& job : jobs) delete job.accumulator;
  jobs.clear();
  results.clear();
  delivered = submitted; // cells in the workers' hands are dropped when they come back
}
