#include "output/laswriter_held.hpp"

#include "core/lasreader.hpp"
#include "core/laswriter_las.hpp"
#include "input/lasreader_merged.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

I64 LASwriterHeld::bytes_held_in_memory = (I64)4 << 20;

// The bytes of one output: in memory while they fit the bound, then all of
// them in a temporary file without a name. Positions count from the first
// byte; the writer may go back into what it wrote to patch it.
class HeldOutputBytes
{
public:
  HeldOutputBytes(const std::string& folder, I64 in_memory)
      : folder(folder.empty() ? platform::temp_folder() : folder), in_memory(in_memory < 1 ? 1 : in_memory)
  {
  }
  ~HeldOutputBytes()
  {
    if (spill) fclose(spill);
  }
  HeldOutputBytes(const HeldOutputBytes&) = delete;
  HeldOutputBytes& operator=(const HeldOutputBytes&) = delete;

  BOOL put(const U8* bytes, U32 n)
  {
    if (failed) return FALSE;
    if (spill == nullptr && position + (I64)n > in_memory && !move_to_file()) return FALSE;
    if (spill)
    {
      errno = 0;
      if (fwrite(bytes, 1, n, spill) != n) return temp_file_failed("write the temporary file");
    }
    else
    {
      const size_t at = (size_t)position;
      if (at + n > memory.size()) memory.resize(at + n);
      memcpy(memory.data() + at, bytes, n);
    }
    position += n;
    if (position > size) size = position;
    return TRUE;
  }
  I64 tell() const { return position; }
  BOOL seek(I64 to)
  {
    if (failed || to < 0 || to > size) return FALSE;
    if (spill && !platform::fseek64(spill, to, SEEK_SET)) return temp_file_failed("seek in the temporary file");
    position = to;
    return TRUE;
  }
  BOOL seek_end() { return seek(size); }

  // Writes every byte held to `out`, from the first; FALSE after a message
  // when the temporary file cannot be read back, FALSE without one when
  // `out` does not take them (the caller reports that).
  BOOL release(FILE* out)
  {
    if (failed) return FALSE;
    if (spill == nullptr) return put_out(memory.data(), memory.size(), out);
    errno = 0;
    if (fflush(spill) != 0) return temp_file_failed("write the temporary file");
    if (!platform::fseek64(spill, 0, SEEK_SET)) return temp_file_failed("read back the temporary file");
    std::vector<U8> buffer((size_t)1 << 20);
    for (I64 left = size; left > 0;)
    {
      const size_t want = (left < (I64)buffer.size()) ? (size_t)left : buffer.size();
      const size_t got = fread(buffer.data(), 1, want, spill);
      if (got == 0)
      {
        if (!ferror(spill)) errno = 0;
        return temp_file_failed("read back the temporary file");
      }
      if (!put_out(buffer.data(), got, out)) return FALSE;
      left -= (I64)got;
    }
    return TRUE;
  }

private:
  static BOOL put_out(const U8* data, size_t n, FILE* out) { return n == 0 || fwrite(data, 1, n, out) == n; }
  // The bytes in memory go into a new temporary file, which takes every
  // byte from then on.
  BOOL move_to_file()
  {
    errno = 0;
    spill = platform::anonymous_temp_file(folder);
    if (spill == nullptr) return temp_file_failed("make a temporary file");
    if (!memory.empty() && fwrite(memory.data(), 1, memory.size(), spill) != memory.size()) return temp_file_failed("write the temporary file");
    std::vector<U8>().swap(memory);
    if (!platform::fseek64(spill, position, SEEK_SET)) return temp_file_failed("seek in the temporary file");
    return TRUE;
  }
  // The one message of a temporary file that failed, with the system's cause.
  BOOL temp_file_failed(const char* action)
  {
    const int cause = errno;
    if (!failed)
      fprintf(stderr, "ERROR: cannot %s in '%s' for the points written to stdout%s\n", action, folder.c_str(),
              cause ? (std::string(": ") + strerror(cause)).c_str() : "");
    failed = TRUE;
    return FALSE;
  }

  const std::string folder;
  const I64 in_memory;
  std::vector<U8> memory;   // the bytes while no temporary file is made
  FILE* spill = nullptr;    // the temporary file, without a name
  I64 position = 0;
  I64 size = 0;
  BOOL failed = FALSE;
};

namespace
{
// The LAS writer's view of the held bytes (the writer deletes its stream;
// the bytes stay with the held writer until they are written out).
class HeldByteStream : public ByteStreamOut
{
public:
  explicit HeldByteStream(HeldOutputBytes* held) : held(held) {}
  BOOL put_byte(U8 byte) override { return held->put(&byte, 1); }
  BOOL put_bytes(const U8* bytes, U32 num_bytes) override { return held->put(bytes, num_bytes); }
  BOOL put_16bits_le(const U8* bytes) override { return held->put(bytes, 2); }
  BOOL put_32bits_le(const U8* bytes) override { return held->put(bytes, 4); }
  BOOL put_64bits_le(const U8* bytes) override { return held->put(bytes, 8); }
  BOOL put_16bits_be(const U8* bytes) override { return put_swapped(bytes, 2); }
  BOOL put_32bits_be(const U8* bytes) override { return put_swapped(bytes, 4); }
  BOOL put_64bits_be(const U8* bytes) override { return put_swapped(bytes, 8); }
  BOOL is_seekable() const override { return TRUE; }
  I64 tell() const override { return held->tell(); }
  BOOL seek(const I64 position) override { return held->seek(position); }
  BOOL seek_end() override { return held->seek_end(); }

private:
  BOOL put_swapped(const U8* bytes, U32 n)
  {
    U8 swapped[8];
    for (U32 i = 0; i < n; i++) swapped[i] = bytes[n - 1 - i];
    return held->put(swapped, n);
  }
  HeldOutputBytes* held;
};
} // namespace

LASwriterHeld::LASwriterHeld() : las(nullptr), out(nullptr) {}

LASwriterHeld::~LASwriterHeld()
{
  delete las;
}

BOOL LASwriterHeld::open(FILE* out, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size, const std::string& temp_folder)
{
  delete las;
  las = nullptr;
  if (out == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  if (platform::is_stdout(out) && !platform::set_binary_mode(out))
  {
    fprintf(stderr, "ERROR: cannot set stdout to binary (untranslated) mode\n");
  }
  this->out = out;
  held.reset(new HeldOutputBytes(temp_folder, bytes_held_in_memory));
  las = new LASwriterLAS();
  if (!las->open(new HeldByteStream(held.get()), header, compressor, requested_version, chunk_size))
  {
    delete las;
    las = nullptr;
    held.reset();
    return FALSE;
  }
  npoints = las->npoints;
  p_count = 0;
  return TRUE;
}

BOOL LASwriterHeld::write_point(const LASpoint* point)
{
  if (!las->write_point(point)) return FALSE;
  p_count = las->p_count;
  return TRUE;
}

BOOL LASwriterHeld::update_inventory(const LASpoint* point)
{
  inventory.add(point);
  return las->update_inventory(point);
}

BOOL LASwriterHeld::chunk()
{
  return las->chunk();
}

BOOL LASwriterHeld::update_header(const LASheader* header, BOOL use_inventory, BOOL update_extra_bytes)
{
  const BOOL ok = las->update_header(header, use_inventory, update_extra_bytes);
  npoints = las->npoints;
  return ok;
}

I64 LASwriterHeld::close(BOOL update_npoints)
{
  if (las == nullptr) return 0;
  I64 bytes = las->close(update_npoints);
  npoints = las->npoints;
  p_count = 0;
  delete las;
  las = nullptr;
  // an output that could not be finished goes nowhere
  if (bytes > 0)
  {
    errno = 0;
    if (!held->release(out) || fflush(out) != 0)
    {
      fprintf(stderr, "ERROR: the output is incomplete\n");
      bytes = 0;
    }
  }
  held.reset();
  return bytes;
}

BOOL LASwriterHeld::box_learned_while_reading(const LASreader* reader)
{
  if (reader == nullptr || reader->has_exact_bounding_box()) return FALSE;
  const LASreader* r = reader;
  while (const LASreaderInner* wrapper = dynamic_cast<const LASreaderInner*>(r))
  {
    if (wrapper->get_inner() == nullptr) break;
    r = wrapper->get_inner();
  }
  // merged LAS tiles whose box is unknown get their extent at the open: a
  // merged box that is not exact comes from tiles of another format
  if (dynamic_cast<const LASreaderMerged*>(r)) return TRUE;
  const I32 format = r->get_format();
  return format != 1 && format != 2;
}
