#include "tools/sylvagrid/canopypointchunks.hpp"
#include "platform/platform.hpp"

#include <cstring>

CanopyPointChunks::CanopyPointChunks(const char* file_name, const CanopyRecordLayout& layout, const CanopyGrid& grid,
                                     I32 threads, I32 chunk_points, BOOL count_cells)
  : layout(layout), grid(grid), name(file_name ? file_name : ""), chunk_points(chunk_points > 0 ? chunk_points : 1),
    count_cells(count_cells)
{
  if (name.empty() || layout.record_length < 20 || layout.npoints <= 0 || layout.offset_to_point_data < 0) return;
  // the records must all lie in the file (compared by division: a damaged
  // count times the record length may pass the largest I64)
  const I64 size = platform::file_size(name.c_str());
  if (size < layout.offset_to_point_data || layout.npoints > (size - layout.offset_to_point_data) / layout.record_length) return;
  chunks = (layout.npoints + this->chunk_points - 1) / this->chunk_points;
  workers = (threads > 1) ? threads - 1 : 1;
  slots.resize((size_t)workers * 2);
  slot_changed.reset(new std::condition_variable[slots.size()]);
  if (count_cells) cell_counts.assign((size_t)workers, std::vector<U32>((size_t)grid.ncols * (size_t)grid.nrows, 0));
  good = TRUE;
  // the workers start (and stay) with the requests to end the program held
  // back: such a request goes to the calling thread, which opens and closes the
  // outputs, so their removal never runs beside an open on another thread
  platform::HeldTerminationSignals held;
  for (I32 w = 0; w < workers; w++) this->threads.emplace_back(&CanopyPointChunks::read_chunks, this, w);
}

CanopyPointChunks::~CanopyPointChunks()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = TRUE;
  }
  notify_all_slots();
  for (std::thread& t : threads) t.join();
}

BOOL CanopyPointChunks::read_chunk(FILE* file, I64 chunk, std::vector<U8>& bytes, Slot& slot, std::vector<U32>* counts)
{
  const I64 first = chunk * chunk_points;
  const I64 n = (layout.npoints - first < chunk_points) ? layout.npoints - first : chunk_points;
  const I64 length = layout.record_length;
  bytes.resize((size_t)(n * length));
  if (!platform::fseek64(file, layout.offset_to_point_data + first * length, SEEK_SET)) return FALSE;
  if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return FALSE;
  // the coordinates exactly as the header's quantizer gives them
  const auto col_of = [this](I32 X) { return grid.col_of(layout.x_scale * X + layout.x_offset); };
  const auto row_of = [this](I32 Y) { return grid.row_of(layout.y_scale * Y + layout.y_offset); };
  const U8* record = bytes.data();
  if (counts)
  {
    // only the points outside the grid go to the caller
    slot.points.clear();
    for (I64 i = 0; i < n; i++, record += length)
    {
      I32 X, Y, Z;
      memcpy(&X, record, 4);
      memcpy(&Y, record + 4, 4);
      memcpy(&Z, record + 8, 4);
      // (z too: the second pass then shifts every point this one did)
      if (layout.shift.is_active() && !layout.shift.shift_integers(&X, &Y, &Z)) return FALSE;
      const I64 col = col_of(X);
      const I64 row = row_of(Y);
      if (row < grid.min_row || row > grid.max_row || col < grid.min_col || col > grid.max_col)
      {
        CanopyCellPoint p{row, col, 0, 0, 0};
        slot.points.push_back(p);
        continue;
      }
      (*counts)[(size_t)((row - grid.min_row) * (I64)grid.ncols + (col - grid.min_col))]++;
    }
    return TRUE;
  }
  slot.points.resize((size_t)n);
  for (I64 i = 0; i < n; i++, record += length)
  {
    I32 X, Y;
    CanopyCellPoint& p = slot.points[(size_t)i];
    memcpy(&X, record, 4);
    memcpy(&Y, record + 4, 4);
    memcpy(&p.Z, record + 8, 4);
    if (layout.shift.is_active() && !layout.shift.shift_integers(&X, &Y, &p.Z)) return FALSE;
    memcpy(&p.intensity, record + 12, 2);
    p.return_number = record[14] & 0x07;
    p.col = col_of(X);
    p.row = row_of(Y);
  }
  return TRUE;
}

void CanopyPointChunks::add_counts(std::vector<U32>& counts) const
{
  for (const std::vector<U32>& c : cell_counts)
    for (size_t i = 0; i < c.size() && i < counts.size(); i++) counts[i] += c[i];
}

void CanopyPointChunks::notify_all_slots()
{
  for (size_t i = 0; i < slots.size(); i++) slot_changed[i].notify_all();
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
      slot_changed[(size_t)(chunk % slot_count)].wait(
        lock, [&] { return stopping || chunk < slot_count || consumed > chunk - slot_count + 1; });
      if (stopping) break;
    }
    // the slot belongs to this thread until it is marked ready
    const BOOL ok = (file != nullptr) && read_chunk(file, chunk, bytes, slot, count_cells ? &cell_counts[(size_t)worker] : nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex);
      slot.chunk = chunk;
      slot.failed = !ok;
      slot.ready = TRUE;
    }
    slot_changed[(size_t)(chunk % slot_count)].notify_all();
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
    notify_all_slots();
    return nullptr;
  }
  Slot& slot = slots[(size_t)(consumed % slot_count)];
  const I64 wanted = consumed;
  consumed++; // frees the previous slot for its next chunk
  if (wanted > 0) slot_changed[(size_t)((wanted - 1) % slot_count)].notify_all();
  slot_changed[(size_t)(wanted % slot_count)].wait(lock, [&] { return slot.ready && slot.chunk == wanted; });
  if (slot.failed)
  {
    read_failed = TRUE;
    return nullptr;
  }
  *count = (I32)slot.points.size();
  // a chunk without points (counted cells only) is not the end
  static const CanopyCellPoint none{0, 0, 0, 0, 0};
  return slot.points.empty() ? &none : slot.points.data();
}
