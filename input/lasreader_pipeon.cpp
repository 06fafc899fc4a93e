#include "input/lasreader_pipeon.hpp"

#include "input/lasreader_merged.hpp"
#include "input/lasreadopener.hpp"

#include "base/heldbytes.hpp"
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "platform/pipeoutput.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

I32 LASreaderPipeOn::pass_on_failures = 0;
I64 LASreaderPipeOn::bytes_held_in_memory = (I64)4 << 20;

// The output on a stream that cannot be patched. Its header and VLRs are
// kept in memory until the first pass starts: an input the run skips without
// reading passes its header on only at its end, patched to no points. A pass
// that may deliver fewer points than the header announces (an area query
// given after the open) is kept whole, the counts patched in the header at
// its end, and written then: its header and VLRs stay in memory, the bytes
// after them up to a bound too, and the rest goes to a temporary file, so
// that memory does not grow with the points. So is the pass of an input that
// learns its box (and maybe its count) only while it is read, whose header
// gets the box and counts of the points at its end.
class PipeOnHeldOutput
{
public:
  PipeOnHeldOutput(ByteStreamOutFileLE* below, const std::string& temp_folder, I64 in_memory)
      : below(below), tail(temp_folder, in_memory, "the points passed on to stdout")
  {
  }
  ~PipeOnHeldOutput() { delete below; }
  PipeOnHeldOutput(const PipeOnHeldOutput&) = delete;
  PipeOnHeldOutput& operator=(const PipeOnHeldOutput&) = delete;

  BOOL holds_start() const { return state == KEEP_START; }
  void keep_all()
  {
    head_size = kept->get_size();
    state = KEEP_ALL;
  }
  // Writes what was kept and passes everything on from then on; FALSE when
  // the stream below did not take it, or the temporary file could not be
  // read back (reported).
  BOOL release()
  {
    if (state == PASS) return TRUE;
    state = PASS;
    return put_below(kept->get_data(), kept->get_size()) &&
           tail.release([this](const U8* data, size_t size) { return put_below(data, (I64)size); });
  }
  // Whether the C stream below took every byte buffered for it.
  BOOL flush() { return fflush(below->get_file()) == 0; }
  // TRUE once a failure of the temporary file was reported.
  BOOL failure_reported() const { return tail.failure_reported(); }

  BOOL put(const U8* bytes, U32 n)
  {
    if (state == PASS) return below->put_bytes(bytes, n);
    if (state == KEEP_START) return kept->put_bytes(bytes, n);
    // a patch of the header and VLRs stays within them
    if (patching) return kept->tell() + (I64)n <= head_size && kept->put_bytes(bytes, n);
    return tail.put(bytes, n);
  }
  I64 tell() const
  {
    if (state == PASS) return below->tell();
    if (state == KEEP_START || patching) return below->tell() + kept->tell();
    return below->tell() + head_size + tail.size();
  }
  // only the output kept whole can go back to patch its header and VLRs
  BOOL seekable() const { return state == KEEP_ALL; }
  BOOL seek(I64 position)
  {
    if (state != KEEP_ALL) return FALSE;
    const I64 offset = position - below->tell();
    if (offset == head_size + tail.size()) return seek_end();
    if (offset < 0 || offset >= head_size || !kept->seek(offset)) return FALSE;
    patching = TRUE;
    return TRUE;
  }
  BOOL seek_end()
  {
    patching = FALSE;
    return state == PASS || kept->seek_end();
  }

private:
  BOOL put_below(const U8* data, I64 size)
  {
    while (size > 0)
    {
      const U32 n = size > (I64)0x40000000 ? 0x40000000u : (U32)size;
      if (!below->put_bytes(data, n)) return FALSE;
      data += n;
      size -= n;
    }
    return TRUE;
  }

  enum State { KEEP_START, KEEP_ALL, PASS };
  ByteStreamOutFileLE* below;
  std::unique_ptr<ByteStreamOutArrayLE> kept{new ByteStreamOutArrayLE()};  // the header and VLRs
  I64 head_size = 0;          // their size, once the whole pass is kept
  BOOL patching = FALSE;      // the writer went back into them
  HeldBytes tail;             // the bytes after them (the points), appended
  State state = KEEP_START;
};

namespace
{
// The writer's view of a held output (the writer deletes its stream, the
// pipe-on reader keeps the output to release it after the writer's close).
using HeldOutputStream = ByteStreamOutTo<PipeOnHeldOutput>;
} // namespace

BOOL pipe_on_refuses_standard_output(BOOL pipe_on, BOOL output_on_stdout)
{
  if (!pipe_on || !output_on_stdout) return FALSE;
  fprintf(stderr, "ERROR: the points passed on and the output cannot share standard output. use '-pipe_on' without '-stdout'\n");
  return TRUE;
}

LASreaderPipeOn::LASreaderPipeOn()
    : laswriter(nullptr), pipe(nullptr), held_out(nullptr), points_start(0), box_exact(TRUE), box_learned(FALSE), extent_pass(FALSE)
{
}

LASreaderPipeOn::~LASreaderPipeOn()
{
  // an output stopped early still ends as a complete file of the points
  // passed on; one whose points were never read ends as a file of no
  // points, its count patched as onto a regular file
  if (held_out && held_out->holds_start())
  {
    held_out->keep_all();
    if (pipe) pipe->set_needed(points_start);
  }
  close_writer();
  if (lasreader)
  {
    lasreader->close(TRUE);
    delete lasreader;
    lasreader = nullptr;
  }
}

// Whether reading can deliver fewer points than the reader announces: a
// filter or an area query on it or on a reader it wraps, or layers (which
// delete and add points).
BOOL reader_may_drop_points(const LASreader* reader)
{
  while (reader)
  {
    if (reader->get_filter() || reader->get_area_kind() || reader->has_layers()) return TRUE;
    const LASreaderInner* wrapper = dynamic_cast<const LASreaderInner*>(reader);
    reader = wrapper ? wrapper->get_inner() : nullptr;
  }
  return FALSE;
}

namespace
{
// ": <reason>" for an error number, "" when there is none.
std::string failure_cause(int error)
{
  if (error == 0) return "";
  return std::string(": ") + strerror(error);
}

// Whether reading may deliver fewer of the points in `box` (exact, with its
// scale factors) than the box holds: as reader_may_drop_points, except that
// an area query of rectangles that hold the box a quantum or more inside
// their edges (a window around the whole input) drops none of its points.
BOOL may_drop_points_of(const LASreader* reader, const LASheader& box)
{
  BOOL transformed = FALSE, area = FALSE;
  for (const LASreader* r = reader; r;)
  {
    if (r->get_filter() || r->has_layers()) return TRUE;
    if (r->get_transform()) transformed = TRUE;
    const U32 kind = r->get_area_kind();
    if (kind)
    {
      area = TRUE;
      if (kind != 3) return TRUE;
      const F64 xs = box.x_scale_factor, ys = box.y_scale_factor;
      if (!(box.min_x - r->get_r_min_x() >= xs && r->get_r_max_x() - box.max_x >= xs && box.min_y - r->get_r_min_y() >= ys &&
            r->get_r_max_y() - box.max_y >= ys))
        return TRUE;
    }
    const LASreaderInner* wrapper = dynamic_cast<const LASreaderInner*>(r);
    r = wrapper ? wrapper->get_inner() : nullptr;
  }
  // moved points are no longer where the box says
  return area && transformed;
}

// Whether the counts can be patched at the end: a descriptor opened for
// appending cannot rewrite them in place and is taken as a pipe.
BOOL is_seekable(FILE* file)
{
  return platform::ftell64(file) >= 0 && platform::fseek64(file, 0, SEEK_CUR) && !platform::file_appends(file);
}
} // namespace

BOOL pipe_on_refuses_several_streams(const LASreadOpener& opener, BOOL layers)
{
  if (!opener.pipe_on || opener.is_merged() || opener.is_stdin() || opener.get_file_name_count() < 2) return FALSE;
  const BOOL may_drop = opener.get_filter() || opener.is_inside() || layers;
  if (!may_drop || is_seekable(stdout)) return FALSE;
  // standard output onto an input is refused with its own message at the open
  if (!platform::input_at_standard_output().empty()) return FALSE;
  fprintf(stderr, "ERROR: the points of several inputs that may be dropped cannot be passed on to standard output that cannot be patched "
                  "(each header would announce no point count). pass on one input per run or redirect standard output to a regular file\n");
  return TRUE;
}

BOOL LASreaderPipeOn::open(LASreader* inner, FILE* output)
{
  if (!take_over(inner)) return FALSE;
  // standard output redirected onto a file the run reads is refused as a
  // named output onto it is
  if (output == stdout) platform::refuse_standard_output_replacing_input();
  box_exact = copied_box_exact(inner);
  box_learned = box_learned_while_reading(inner);
  extent_pass = FALSE;

  // The number of points passed on is not known in advance when reading may
  // drop some, or when the input announces none or only an estimate (text
  // without populating, shapefiles). A seekable output gets its counts
  // patched at the end; on a pipe the header announces no points (and holds
  // no records after the points), and our LAS reader then reads the points
  // until the pipe ends.
  const I32 format = lasreader->get_format();
  const BOOL count_known = !reader_may_drop_points(lasreader) && !(format == 6 && header.get_number_of_point_records() == 0) && format != 7;
  const BOOL seekable = is_seekable(output);
  // An input that learns its box while reading has only an estimate of it
  // (and maybe of its count) now: on a stream that cannot be patched its
  // header waits until they are known, from a pass for the extent before the
  // points go on, or else from the pass that passes them on, kept whole.
  const BOOL hold_learned = box_learned && !seekable;
  const BOOL count_unknown = !count_known && !seekable && !hold_learned;

  delete laswriter;
  laswriter = nullptr;
  delete pipe;
  pipe = nullptr;
  delete held_out;
  held_out = nullptr;
  // A reader of a pipe may take the points and close it without taking what
  // follows them (EVLRs): the points passed on are complete, and the run is
  // not ended by the closed pipe.
  pipe = platform::PipeOutput::open(output, input_name);
  if (pipe) output = pipe->stream();
  laswriter = new LASwriterLAS();
  BOOL opened;
  if (count_unknown)
  {
    opened = laswriter->open_count_unknown(output, &header);
  }
  else if (!seekable)
  {
    // the count announced cannot be patched: it holds only for a pass that
    // reads the points, so the header waits for that pass to start
    if (platform::is_stdout(output)) platform::set_binary_mode(output);
    held_out = new PipeOnHeldOutput(ByteStreamOutFileLE::from_here(output), temp_folder, bytes_held_in_memory);
    opened = laswriter->open(new HeldOutputStream(held_out), &header, 0, 0, 50000);
    if (opened && !count_known) laswriter->set_count_estimated(TRUE);
  }
  else
  {
    opened = laswriter->open(output, &header, 0, 0, 50000);
    // fewer points than announced are the filter's doing, not a short write
    if (opened && !count_known) laswriter->set_count_estimated(TRUE);
  }
  if (!opened)
  {
    delete laswriter;
    laswriter = nullptr;
    delete held_out;
    held_out = nullptr;
    delete pipe;
    pipe = nullptr;
    fprintf(stderr, "ERROR: opening laswriterlas to stdout\n");
    return FALSE;
  }
  npoints = header.get_number_of_point_records();
  p_count = 0;
  points_start = laswriter->get_stream()->tell();
  return TRUE;
}

// The header held back gets the box and counts of the points that a pass
// for the extent learned (the writer's inventory of that pass), written into
// it as a regular file gets those of its points at its end; nothing went to
// the stream yet.
BOOL LASreaderPipeOn::rewrite_held_header()
{
  held_out->keep_all();
  if (laswriter->update_header(&header, TRUE)) return TRUE;
  fprintf(stderr, "ERROR: opening laswriterlas to stdout\n");
  pass_on_failures++;
  abandon_writer();
  return FALSE;
}

// Ends the output; the count is patched when the output can seek. A stream
// that cannot take the rest of the points (often only when the writer
// flushes them here) is reported once, with its cause: the writer's own lines
// about it are held back and dropped.
BOOL LASreaderPipeOn::close_writer()
{
  if (laswriter == nullptr) return TRUE;
  I64 bytes = 0;
  int cause = 0;
  BOOL reported = FALSE;
  // a header written before the box (and maybe the count) was known gets
  // those of the points written where it can still be patched (a regular
  // file, a pass kept whole)
  if (box_learned && laswriter->inventory.number_of_point_records > 0 && laswriter->header_updatable())
  {
    errno = 0;
    if (!laswriter->update_header(&header, TRUE))
    {
      report_failed_stream(errno);
      abandon_writer();
      return FALSE;
    }
  }
  {
    platform::HeldStandardError held;
    errno = 0;
    bytes = laswriter->close(TRUE);
    cause = errno;
    if (bytes > 0) held.release();
  }
  delete laswriter;
  laswriter = nullptr;
  BOOL ok = bytes > 0;
  if (held_out)
  {
    // an output kept whole goes to the stream now, with its counts patched
    errno = 0;
    if (ok && !(held_out->release() && held_out->flush()))
    {
      cause = errno;
      ok = FALSE;
    }
    // a temporary file that failed was reported with its own cause
    reported = held_out->failure_reported();
    delete held_out;
    held_out = nullptr;
  }
  if (pipe)
  {
    errno = 0;
    if (!pipe->close() && ok)
    {
      cause = errno;
      ok = FALSE;
    }
    const I64 not_taken = pipe->bytes_not_taken();
    if (ok && not_taken > 0)
      fprintf(stderr, "WARNING: the reader of the points passed on to stdout closed it after the last point. the %" PRId64 " bytes after the points were not taken\n",
              not_taken);
    delete pipe;
    pipe = nullptr;
  }
  if (ok) return TRUE;
  if (reported) pass_on_failures++;
  else report_failed_stream(cause);
  return FALSE;
}

BOOL LASreaderPipeOn::end_passing_on()
{
  const std::vector<std::string> names = platform::PipeOutput::outputs_not_taken(stdout);
  if (!names.empty())
  {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "'" : ", '") + name + "'";
    fprintf(stderr, "ERROR: the reader of the points passed on to stdout closed it before it took all points of %s\n", list.c_str());
    pass_on_failures++;
  }
  return passing_on_failed();
}

// The one message of a stream that did not take the points passed on.
void LASreaderPipeOn::report_failed_stream(int cause)
{
  fprintf(stderr, "ERROR: writing the points passed on to stdout failed%s\n", failure_cause(cause).c_str());
  pass_on_failures++;
}

// Ends an output that failed without further messages (the failure was
// reported): its header cannot be completed on the stream anyway. An output
// still held back (an input whose points were never read) leaves nothing.
void LASreaderPipeOn::abandon_writer()
{
  if (laswriter == nullptr) return;
  laswriter->set_count_unknown(TRUE);
  {
    platform::SilencedStandardError quiet;
    laswriter->close(FALSE);
    if (pipe) pipe->close();
  }
  delete laswriter;
  laswriter = nullptr;
  delete held_out;  // what it still keeps is dropped
  held_out = nullptr;
  delete pipe;
  pipe = nullptr;
}

// The first pass starts: the header held back goes to the stream, unless
// reading may now drop points that it announces (an area query given after
// the open), which keeps the pass whole to patch its counts at the end.
BOOL LASreaderPipeOn::start_pass()
{
  if (box_learned)
  {
    // An input that learns its box while reading: this pass learns it (and
    // its count) and is kept whole, its header completed at its end as a
    // regular file's is. Where a pass for the extent before has learned them
    // already (a wrapper that learned the box alone, a stored input, leaves
    // the count to this pass) for the points that this pass passes on (it
    // drops none, and there are some), the header is completed with what
    // that pass found and goes on ahead of the points: the same bytes.
    const BOOL learned = lasreader->has_exact_bounding_box() && header.get_number_of_point_records() == lasreader->npoints &&
                         laswriter->inventory.number_of_point_records > 0 && !may_drop_points_of(lasreader, header);
    if (learned && !rewrite_held_header()) return FALSE;
    // this pass counts the points it passes on
    laswriter->inventory = LASinventory();
    if (!learned)
    {
      held_out->keep_all();
      laswriter->set_count_estimated(TRUE);
      return TRUE;
    }
  }
  else if (has_exact_bounding_box() ? may_drop_points_of(lasreader, header) : reader_may_drop_points(lasreader))
  {
    held_out->keep_all();
    return TRUE;
  }
  errno = 0;
  if (held_out->release()) return TRUE;
  report_failed_stream(errno);
  abandon_writer();
  return FALSE;
}

BOOL LASreaderPipeOn::has_exact_box_as_read() const
{
  if (box_learned && lasreader) return lasreader->has_exact_bounding_box();
  return box_exact;
}

void LASreaderPipeOn::hold_back_extent_pass(LASreader* reader)
{
  LASreaderPipeOn* piped = dynamic_cast<LASreaderPipeOn*>(reader);
  if (piped && piped->box_learned && piped->laswriter)
  {
    piped->extent_pass = TRUE;
    piped->laswriter->inventory = LASinventory();
  }
}

BOOL LASreaderPipeOn::read_point_default()
{
  // a pass for the extent leaves the output as it is
  if (!extent_pass && held_out && held_out->holds_start()) start_pass();
  if (lasreader && lasreader->read_point())
  {
    copy_wrapped_point(point, lasreader->point);
    // the box and counts of the points: of those passed on, and where the
    // header is held back also of a pass for the extent (see start_pass)
    if (laswriter && box_learned && (!extent_pass || (held_out && held_out->holds_start()))) laswriter->update_inventory(&point);
    if (!extent_pass && laswriter && !laswriter->write_point(&point))
    {
      // a temporary file that failed under a held pass was reported with its
      // own cause
      const int cause = errno;
      if (!(held_out && held_out->failure_reported()))
        fprintf(stderr, "ERROR: writing point %" PRId64 " to stdout failed%s. no more points are passed on\n", p_count, failure_cause(cause).c_str());
      pass_on_failures++;
      abandon_writer();
    }
    p_count++;
    return TRUE;
  }
  if (extent_pass)
  {
    // the points go on with the next pass
    extent_pass = FALSE;
  }
  else
  {
    // every point is written (raw records after the header and VLRs): the
    // reader of a pipe may close it once it has taken them
    if (laswriter && pipe) pipe->set_needed(points_start + p_count * (I64)header.point_data_record_length);
    if (laswriter) close_writer();
  }
  // read to its end, the inner reader knows its count (maybe estimated at open)
  if (lasreader) npoints = lasreader->npoints;
  if (!box_exact && lasreader && lasreader->has_exact_bounding_box() && lasreader->get_area_kind() == 0)
  {
    // the extent of the points replaces the box none of them could have
    const LASheader& h = lasreader->header;
    header.min_x = h.min_x; header.min_y = h.min_y; header.min_z = h.min_z;
    header.max_x = h.max_x; header.max_y = h.max_y; header.max_z = h.max_z;
    box_exact = TRUE;
  }
  if (box_learned && lasreader && lasreader->has_exact_bounding_box())
  {
    // what the input learned while reading its points replaces the estimate
    // copied at the open: its z range and counts, and its x and y bounds
    // unless an area query holds those of the input (the wrapper keeps the
    // box it copied while a query holds them)
    const LASheader& h = lasreader->header;
    header.min_z = h.min_z;
    header.max_z = h.max_z;
    if (lasreader->get_area_kind() == 0)
    {
      header.min_x = h.min_x; header.min_y = h.min_y;
      header.max_x = h.max_x; header.max_y = h.max_y;
    }
    header.number_of_point_records = h.number_of_point_records;
    for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = h.number_of_points_by_return[i];
    header.extended_number_of_point_records = h.extended_number_of_point_records;
    for (int i = 0; i < 15; i++) header.extended_number_of_points_by_return[i] = h.extended_number_of_points_by_return[i];
  }
  point.zero();
  return FALSE;
}

LASreader* LASreaderPipeOn::release_inner()
{
  LASreader* inner = lasreader;
  lasreader = nullptr;
  return inner;
}

void LASreaderPipeOn::put_back(LASreader* inner)
{
  delete lasreader;
  lasreader = inner;
  follow_inner();
  p_count = 0;
}

void LASreaderPipeOn::close(BOOL close_stream)
{
  if (lasreader) lasreader->close(close_stream);
}
