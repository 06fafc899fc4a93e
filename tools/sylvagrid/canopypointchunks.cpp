#include "tools/sylvagrid/canopypointchunks.hpp"
#include "platform/platform.hpp"

#include <cstring>

CanopyPointChunks::CanopyPointChunks(const char* file_name, const CanopyRecordLayout& layout, const CanopyGrid& grid,
                                     I32 threads, I32 chunk_points)
  : layout(layout), grid(grid), name(file_name ? file_name : ""), chunk_points(chunk_points > 0 ? chunk_points : 1)
{
  if (name.empty() || layout.record_length < 20 || layout.npoints <= 0 || layout.offset_to_point_data < 0) return;
  const I64 size = platform::file_size(name.c_str());
  if (size < layout.offset_to_point_data + layout.npoints * layout.record_length) return;
  chunks = (layout.npoints + this->chunk_points - 1) / this->chunk_points;
  workers = (threads > 1) ? threads - 1 : 1;
  slots.resize((size_t)workers * 2);
  good = TRUE;
  for (I32 w = 0; w < workers; w++) this->threads.emplace_back(&CanopyPointChunks::read_chunks, this, w);
}

CanopyPointChunks::~CanopyPointChunks()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = TRUE;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
}

BOOL CanopyPointChunks::read_chunk(FILE* file, I64 chunk, std::vector<U8>& bytes, Slot& slot)
{
  const I64 first = chunk * chunk_points;
  const I64 n = (layout.npoints - first < chunk_points) ? layout.npoints - first : chunk_points;
  const I64 length = layout.record_length;
  bytes.resize((size_t)(n * length));
  if (!platform::fseek64(file, layout.offset_to_point_data + first * length, SEEK_SET)) return FALSE;
  if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return FALSE;
  slot.points.resize((size_t)n);
  const U8* record = bytes.data();
  for (I64 i = 0; i < n; i++, record += length)
  {
    I32 X, Y;
    CanopyCellPoint& p = slot.points[(size_t)i];
    memcpy(&X, record, 4);
    memcpy(&Y, record + 4, 4);
    memcpy(&p.Z, record + 8, 4);
    memcpy(&p.intensity, record + 12, 2);
    p.return_number = record[14] & 0x07;
    // the coordinates exactly as the header's quantizer gives them
    p.col = grid.col_of(layout.x_scale * X + layout.x_offset);
    p.row = grid.row_of(layout.y_scale * Y + layout.y_offset);
  }
  return TRUE;
}

void CanopyPointChunks::read_chunks(I32 worker)
{
  FILE* file = fopen(name.c_str(), "rb");
  std::vector<U8> bytes;
  const I64 slot_count = (I64)slots.size();
  for (I64 chunk = worker; chunk < chunks; chunk += workers)
  {
    Slot& slot = slots[(size_t)(chunk % slot_count)];
    {
      std::unique_lock<std::mutex> lock(mutex);
      // the slot is free once the chunk that held it before was released:
      // next() releases a chunk when it hands out the following one
      changed.wait(lock, [&] { return stopping || chunk < slot_count || consumed > chunk - slot_count + 1; });
      if (stopping) break;
    }
    // the slot belongs to this thread until it is marked ready
    const BOOL ok = (file != nullptr) && read_chunk(file, chunk, bytes, slot);
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot.chunk = chunk;
      slot.failed = !ok;
      slot.ready = TRUE;
    }
    changed.notify_all();
    if (!ok) break;
  }
  if (file) fclose(file);
}

const CanopyCellPoint* CanopyPointChunks::next(I32* count)
{
  *count = 0;
  if (!good || read_failed) return nullptr;
  const I64 slot_count = (I64)slots.size();
  std::unique_lock<std::mutex> lock(mutex);
  if (consumed > 0)
  {
    // release the chunk handed out last
    slots[(size_t)((consumed - 1) % slot_count)].ready = FALSE;
  }
  if (consumed >= chunks)
  {
    lock.unlock();
    changed.notify_all();
    return nullptr;
  }
  Slot& slot = slots[(size_t)(consumed % slot_count)];
  const I64 wanted = consumed;
  consumed++; // frees the previous slot for its next chunk
  changed.notify_all();
  changed.wait(lock, [&] { return slot.ready && slot.chunk == wanted; });
  if (slot.failed)
  {
    read_failed = TRUE;
    return nullptr;
  }
  *count = (I32)slot.points.size();
  return slot.points.data();
}
