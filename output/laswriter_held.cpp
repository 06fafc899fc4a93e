#include "output/laswriter_held.hpp"

#include "base/heldbytes.hpp"
#include "core/laswriter_las.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <cstring>
#include <string>

I64 LASwriterHeld::bytes_held_in_memory = (I64)4 << 20;

LASwriterHeld::LASwriterHeld() : las(nullptr), out(nullptr), reported(FALSE) {}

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
  reported = FALSE;
  held.reset(new HeldBytes(temp_folder, bytes_held_in_memory, "the points written to stdout"));
  las = new LASwriterLAS();
  if (!las->open(new ByteStreamOutTo<HeldBytes>(held.get()), header, compressor, requested_version, chunk_size))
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
  BOOL ok = FALSE;
  alone_on_failure([&]() { ok = las->update_header(header, use_inventory, update_extra_bytes); });
  npoints = las->npoints;
  return ok;
}

// Once the temporary file failed (reported with its cause), what the LAS
// writer says of the output it could not complete is no news: the line of
// the temporary file stays the only one, also when it fails during the step.
void LASwriterHeld::alone_on_failure(const std::function<void()>& step)
{
  if (held->failure_reported())
  {
    platform::SilencedStandardError quiet;
    step();
    return;
  }
  bool holding;
  {
    platform::HeldStandardError messages;
    holding = messages.holding();
    step();
    if (!held->failure_reported()) messages.release();
  }
  if (held->failure_reported() && holding) fputs(held->failure_message().c_str(), stderr);
}

BOOL LASwriterHeld::failure_reported() const
{
  return reported || (held && held->failure_reported());
}

I64 LASwriterHeld::close(BOOL update_npoints)
{
  if (las == nullptr) return 0;
  I64 bytes = 0;
  // the end of the output (a last chunk, a chunk table, EVLRs) may be what
  // the temporary file fails on
  alone_on_failure([&]() { bytes = las->close(update_npoints); });
  npoints = las->npoints;
  p_count = 0;
  delete las;
  las = nullptr;
  if (held->failure_reported())
  {
    // an output that could not be held goes nowhere
    reported = TRUE;
    bytes = 0;
  }
  else if (bytes > 0)
  {
    errno = 0;
    const auto to_stream = [this](const U8* data, size_t n) { return fwrite(data, 1, n, out) == n; };
    const BOOL written = held->release(to_stream) && fflush(out) == 0;
    const int cause = errno;
    if (!written)
    {
      // a temporary file that could not be read back was reported with its
      // cause; else the stream did not take the bytes
      if (!held->failure_reported())
        fprintf(stderr, "ERROR: writing the points to stdout failed%s\n", cause ? (std::string(": ") + strerror(cause)).c_str() : "");
      reported = TRUE;
      bytes = 0;
    }
  }
  held.reset();
  return bytes;
}
