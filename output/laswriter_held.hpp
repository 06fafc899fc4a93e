// The LAS writer for a stream that cannot be patched (standard output onto a
// pipe, a FIFO or a descriptor opened for appending) when the bounding box of
// the points is learned only while they are read (PLY without populating,
// text given -rescale and -reoffset, BIN, QFIT, merged tiles of those): the
// header written at the open would announce the box estimated then. The
// whole output is held instead, in memory up to a bound and in a temporary
// file without a name beyond it, so that the writer completes its header
// (box, counts, chunk table) as it does on a file; close then writes it to
// the stream. Memory stays flat in the points; the temporary file grows with
// the output.
#ifndef QUORVANE_LASWRITER_HELD_HPP
#define QUORVANE_LASWRITER_HELD_HPP

#include "core/laswriter.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class LASwriterLAS;
class HeldBytes;

class LASwriterHeld : public LASwriter
{
public:
  LASwriterHeld();
  ~LASwriterHeld() override;

  // Opens the LAS writer on the held output; nothing reaches `out` before
  // close. The temporary file is made in `temp_folder` (empty: the system's
  // folder of temporary files). The header must stay alive until close.
  // FALSE after a message.
  BOOL open(FILE* out, const LASheader* header, U32 compressor, I32 requested_version, I32 chunk_size, const std::string& temp_folder);

  BOOL write_point(const LASpoint* point) override;
  BOOL update_inventory(const LASpoint* point) override;
  BOOL chunk() override;
  // completes the held header as on a file (the box and counts of the inventory)
  BOOL update_header(const LASheader* header, BOOL use_inventory = FALSE, BOOL update_extra_bytes = FALSE) override;
  BOOL header_updatable() const override { return las != nullptr; }
  // Closes the LAS writer and writes everything held to the stream; the
  // number of bytes written (0 after a message when that failed, and then
  // nothing of the output went to the stream unless it failed on the way).
  // A failed output gets one "ERROR: " line: the temporary file's, naming
  // its folder and the cause, or the stream's, naming it and the cause; what
  // the LAS writer says of the points it could not complete goes nowhere.
  I64 close(BOOL update_npoints = TRUE) override;
  // TRUE once that line was printed (a failed write_point, update_header or
  // close).
  BOOL failure_reported() const override;

  // The bytes held in memory at most before a temporary file takes the rest.
  static I64 bytes_held_in_memory;

private:
  void alone_on_failure(const std::function<void()>& step);

  LASwriterLAS* las;
  std::unique_ptr<HeldBytes> held;
  FILE* out;
  BOOL reported;
};

#endif
