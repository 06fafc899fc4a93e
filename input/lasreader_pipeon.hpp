// The pipe-on reader: passes every point of the reader it wraps through and
// writes it at the same time, as an uncompressed LAS file, to standard
// output, during the first complete pass. On a stream that cannot be patched
// a header that announces the input's point count is written when that pass
// starts: an input that the run opens and skips without reading its points
// passes its header on at the end, patched to no points, so that the stream
// holds the bytes a regular file gets and no header on it announces points
// that never follow it.
#ifndef QUORVANE_LASREADER_PIPEON_HPP
#define QUORVANE_LASREADER_PIPEON_HPP

#include "input/lasreader_merged.hpp"

#include <cstdio>
#include <string>

class LASwriterLAS;
class PipeOnHeldOutput;
namespace platform
{
class PipeOutput;
}

// Whether reading can deliver fewer points than the reader announces: a
// filter or an area query on it or on a reader it wraps, or layers (which
// delete and add points).
BOOL reader_may_drop_points(const LASreader* reader);

class LASreaderPipeOn : public LASreaderInner
{
public:
  LASreaderPipeOn();
  ~LASreaderPipeOn() override;

  // Takes the inner reader (from now on, also when open fails) and its header
  // over and writes the header to the output (standard output unless given).
  BOOL open(LASreader* lasreader, FILE* output = stdout);

  // The inner reader handed out (NULL here until put back), so that a tool
  // can read it once more in a new wrapper of its own (layers); put_back
  // takes that one in its place, without writing anything.
  LASreader* release_inner();
  void put_back(LASreader* inner);

  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;
  // FALSE while the LAS header box of the input is one that its points cannot
  // reach, until a pass over all of them has found their extent; over an
  // input that learns its box while reading (text or PLY without a populate
  // pass, BIN, QFIT), what that input says of its own box.
  BOOL has_exact_box_as_read() const override;

  // For a pass that a tool makes only to find the extent of the points
  // before it reads them: over an input that learns its box while reading,
  // that pass passes nothing on, and the points go on with the tool's first
  // pass proper, as those of a LAS input whose box is known do (with the
  // area query of that pass). The pass ends as any other: the header then
  // holds the extent and the counts the input learned. A no-op for any other
  // reader, also for a LAS box that no point can have, whose pass for the
  // extent is the one that passes the points on.
  static void hold_back_extent_pass(LASreader* reader);

  // TRUE once writing the points passed on failed in this process (a full
  // disk, a closed pipe, a descriptor not open for writing): the run has
  // lost data and ends with exit code 1.
  static BOOL passing_on_failed() { return pass_on_failures != 0; }
  // The name of the input, for the message of a reader that did not take its
  // points (given before open).
  void set_input_name(const char* name) { input_name = name ? name : ""; }
  // Called once at the end of a run: the points of several inputs passed on
  // to a pipe whose reader closed it after an earlier input were not taken
  // (the run went on with its other outputs). Waits for the reader to take
  // what lies in the pipe or to close it (or, without either, for ten
  // seconds in which it takes no byte; not at all where the run holds the
  // pipe's read end itself), names the inputs whose points it did not take
  // after "ERROR: ...", and returns passing_on_failed().
  static BOOL end_passing_on();

  // The folder of the temporary file of a held pass ("": $TMPDIR, else
  // /tmp); given before open.
  void set_temp_folder(const std::string& folder) { temp_folder = folder; }
  // The bytes of a held pass after its header and VLRs that stay in memory;
  // the rest goes to a temporary file (tests set a small bound). Returns the
  // bound before.
  static I64 set_bytes_held_in_memory(I64 bytes)
  {
    const I64 before = bytes_held_in_memory;
    bytes_held_in_memory = bytes;
    return before;
  }

private:
  BOOL close_writer();
  void abandon_writer();
  BOOL start_pass();
  BOOL rewrite_held_header();
  static void report_failed_stream(int cause);

  static I32 pass_on_failures;
  static I64 bytes_held_in_memory;
  std::string temp_folder;
  LASwriterLAS* laswriter; // owned until the first pass ends
  // a pipe or FIFO as output: written through this, whose reader may close
  // it after the last point (owned as long as the writer)
  platform::PipeOutput* pipe;
  // a stream that cannot be patched: the output, held back until the first
  // pass starts (owned as long as the writer)
  PipeOnHeldOutput* held_out;
  I64 points_start;        // where the writer's first point record begins
  BOOL box_exact;
  // the inner reader learns its box while reading: the header copied at the
  // open holds its estimate, and each complete pass takes what it learned
  BOOL box_learned;
  BOOL extent_pass;        // the pass under way passes nothing on
  std::string input_name;
};

class LASreadOpener;

// With -pipe_on over several inputs (not merged) each input's points go to
// standard output as a LAS file of their own, one after another. When
// reading may drop points (a filter, an area, or layers when 'layers' is
// set) and the stream cannot be patched, such a file announces no point
// count and is read to the end of the stream: the next one would be taken
// for its points. TRUE after "ERROR: ..." for such a run, before anything is
// written; a stream that can be patched, a single or merged input and an
// unfiltered run pass.
BOOL pipe_on_refuses_several_streams(const LASreadOpener& opener, BOOL layers);

// With -pipe_on, another output of the run on standard output as well would
// mix its bytes into the points passed on: TRUE after "ERROR: ..." when
// output_on_stdout is set together with pipe_on.
BOOL pipe_on_refuses_standard_output(BOOL pipe_on, BOOL output_on_stdout);

#endif
