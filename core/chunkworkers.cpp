#include "core/chunkworkers.hpp"
#include "platform/platform.hpp"

ChunkWorkers::ChunkWorkers(U32 thread_count, U32 slots, std::function<void(U32 worker, U32 slot)> job)
  : job(std::move(job)), busy(slots, 0), stopping(FALSE)
{
  threads.reserve(thread_count);
  // the workers start (and stay) with the requests to end the program held
  // back: such a request goes to the calling thread, which opens and closes the
  // outputs, so their removal never runs beside an open on another thread
  platform::HeldTerminationSignals held;
  for (U32 i = 0; i < thread_count; i++) threads.emplace_back(&ChunkWorkers::work, this, i);
}

ChunkWorkers::~ChunkWorkers()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = TRUE;
  }
  work_ready.notify_all();
  for (std::thread& t : threads) t.join();
}

void ChunkWorkers::submit(U32 slot)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    busy[slot] = 1;
    queue.push_back(slot);
  }
  work_ready.notify_one();
}

void ChunkWorkers::wait(U32 slot)
{
  std::unique_lock<std::mutex> lock(mutex);
  work_done.wait(lock, [&] { return busy[slot] == 0; });
}

void ChunkWorkers::wait_all()
{
  std::unique_lock<std::mutex> lock(mutex);
  work_done.wait(lock, [&] {
    for (U8 b : busy)
      if (b) return false;
    return true;
  });
}

void ChunkWorkers::work(U32 worker)
{
  std::unique_lock<std::mutex> lock(mutex);
  for (;;)
  {
    work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
    // jobs still queued at the end are dropped: the owner no longer waits for them
    if (stopping) return;
    const U32 slot = queue.front();
    queue.pop_front();
    lock.unlock();
    job(worker, slot);
    lock.lock();
    busy[slot] = 0;
    work_done.notify_all();
  }
}
