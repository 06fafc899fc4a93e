// A fixed set of worker threads that run numbered jobs: the owner fills the
// data of a slot, submits the slot, and later waits for it. Jobs start in
// submission order; each runs on one worker, which passes its own index to
// the job function so that every worker can keep codecs of its own. The
// mutex handed over at submit and at completion orders the owner's writes
// before the job and the job's writes before the owner's reads.
#ifndef QUORVANE_CHUNKWORKERS_HPP
#define QUORVANE_CHUNKWORKERS_HPP

#include "base/mydefs.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ChunkWorkers
{
public:
  // job(worker, slot) runs on a worker thread; worker is 0 .. threads-1.
  ChunkWorkers(U32 threads, U32 slots, std::function<void(U32 worker, U32 slot)> job);
  ~ChunkWorkers();
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  U32 get_threads() const { return (U32)threads.size(); }
  U32 get_slots() const { return (U32)busy.size(); }
  // Hands the slot to the workers; the owner leaves its data alone until wait().
  void submit(U32 slot);
  // Waits until the job of the slot has run (at once when it was not submitted).
  void wait(U32 slot);
  // Waits for every submitted job.
  void wait_all();

private:
  void work(U32 worker);

  std::function<void(U32, U32)> job;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable work_done;
  std::deque<U32> queue;
  std::vector<U8> busy;   // submitted and not yet done, per slot
  BOOL stopping;
};

#endif
