// lascopy IN [OUT] [write options] [-rescale x y z] [-reoffset x y z] [-auto_reoffset] [-seek N]
//         [input, filter and transform options]
// lascopy IN -readonly
// Copies the points of an input through the read opener and the write
// opener, so every input and output option works here (-i, -lof, -stdin,
// -inside..., -keep_..., -translate_...; -o, -odir, -odix, -ocut, -olas,
// -otnx, -otxt, -oparse, -osep, -obin, -oqi, -owrl, -stdout, -nil, ...). A
// positional OUT is the same as -o OUT ("-" names standard output, for which
// -stdout is needed as well). With -odir, -odix or -ocut and no OUT the
// output name is derived from the input's. An output that is the input file
// itself, or another input, is refused. A LAS output carries the bounding box
// and the counts by return of the points written. Exit code 0 when every point the input holds
// was copied (every point the filter and area keep), its reader reported no
// damage and the points passed on with -pipe_on were all written, else 1; an
// output whose writing failed is removed. -pipe_on together with -stdout is
// refused: both would go into one stream; so is -pipe_on onto the file of
// the copy.
#include "core/lasreader.hpp"
#include "core/laswriter.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreadopener.hpp"
#include "layers/lasreader_lay.hpp"
#include "layers/layheader.hpp"
#include "output/laswriteopener.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

static int usage()
{
  fprintf(stderr, "usage: lascopy IN [OUT] [-o OUT] [-odir D] [-odix A] [-ocut N] [-olas|-otnx|-otxt|-obin|-oqi|-owrl] [-oparse P] [-osep S] [-stdout] [-nil] [-stdin] [-seek N] [-ilay] [-ilaydir D] [input, filter and transform options]\n       lascopy IN -readonly\n");
  return 1;
}

int main(int argc, char* argv[])
{
  // a closed standard descriptor must not become the output's
  platform::open_closed_standard_descriptors();
  // the read opener takes its options first (-stdin, -rescale, -reoffset,
  // -auto_reoffset, -i, -inside..., filters, transforms) and blanks them,
  // then the write opener takes the output options
  LASreadOpener opener;
  if (!opener.parse(argc, argv, FALSE)) return 1;
  LASwriteOpener write_opener;
  if (!write_opener.parse(argc, argv)) return 1;
  const char* in_name = nullptr;
  const char* out_name = nullptr;
  BOOL readonly = FALSE;
  I64 seek_to = -1;
  BOOL ilay = FALSE;
  const char* ilay_dir = nullptr;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] == '\0') continue;
    if (strcmp(argv[i], "-readonly") == 0) readonly = TRUE;
    else if (strcmp(argv[i], "-ilay") == 0) ilay = TRUE;
    else if (strcmp(argv[i], "-ilaydir") == 0 && i + 1 < argc) { ilay = TRUE; ilay_dir = argv[++i]; }
    else if (strcmp(argv[i], "-seek") == 0 && i + 1 < argc) seek_to = atoll(argv[++i]);
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return usage();
    else if (in_name == nullptr) in_name = argv[i];
    else if (out_name == nullptr) out_name = argv[i];
    else return usage();
  }
  // with input names from -i or -lof, or with -stdin, a single name is the output
  const BOOL use_stdin = opener.is_stdin();
  if ((use_stdin || opener.get_file_name_count()) && out_name == nullptr)
  {
    out_name = in_name;
    in_name = nullptr;
  }
  if (!use_stdin && !opener.get_file_name_count() && in_name == nullptr) return usage();
  if (out_name && strcmp(out_name, "-") != 0) write_opener.set_file_name(out_name);
  const char* input = in_name ? in_name : (use_stdin ? nullptr : opener.get_file_name());
  if (!write_opener.active() && !readonly && input &&
      (write_opener.get_directory() || write_opener.get_appendix() || write_opener.get_cut()))
  {
    if (!write_opener.make_file_name(input)) return 1;
  }
  if (!readonly && !write_opener.active()) return usage();

  // the points passed on and the copy cannot share one stream; refused
  // before the open writes the points' header there
  if (!readonly && pipe_on_refuses_standard_output(opener.pipe_on, write_opener.use_stdout && !write_opener.use_nil && !write_opener.get_file_name())) return 1;
  // nor can the points passed on go into the file of the copy
  if (!readonly && opener.pipe_on && !write_opener.use_nil && write_opener.get_file_name() &&
      platform::standard_output_replaces_output({write_opener.get_file_name()}))
    return 1;
  // every file the copy reads, noted before the open reads standard input
  opener.note_read_files();
  if (in_name) LASreadOpener::note_read_file(in_name);
  if (ilay && input) note_lay_input(input, ilay_dir);
  // -pipe_on passes on the points with their layers
  opener.set_layers_follow(ilay);
  // the copy reads its input once
  opener.set_stored_replays(ilay ? LAS_STORED_REPLAYS_LAYERED : LAS_STORED_REPLAYS_FIRST_AREA);
  std::unique_ptr<LASreader> reader((use_stdin || opener.get_file_name_count()) ? opener.open() : opener.open(in_name));
  if (!reader)
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", use_stdin ? "stdin" : (in_name ? in_name : opener.get_file_name()));
    return 1;
  }
  if (ilay)
  {
    // the layers of the input's LAY file are applied while copying
    LASreader* plain = reader.release();
    reader.reset(opener.wrap_pipe_on(lasreader_lay_wrap(plain, input ? input : "", ilay_dir, I32_MAX)));
    if (!reader) return 1;
  }
  if (seek_to >= 0 && !reader->seek(seek_to))
  {
    fprintf(stderr, "ERROR: cannot seek to point %lld\n", (long long)seek_to);
    return 1;
  }
  // with a filter or an area, fewer points than announced are expected
  const BOOL count_all = (opener.get_filter() == nullptr) && !opener.is_inside() && !ilay;
  // the count is checked once the input has ended: readers whose count was
  // unknown or only an estimate before reading (text without -populate,
  // shapefiles, LAS from a pipe that announces none) know it exactly by then
  const auto expected = [&]() { return reader->npoints - (seek_to > 0 ? seek_to : 0); };
  // the points passed on to standard output (-pipe_on) that could not all be
  // written are lost data as well
  const auto damaged = []() { return LASreader::get_read_error_count() != 0 || LASreaderPipeOn::passing_on_failed(); };

  if (readonly)
  {
    I64 n = 0;
    while (reader->read_point()) n++;
    const I64 want = expected();
    reader->close();
    printf("%lld\n", (long long)n);
    return ((n == want || !count_all) && !damaged()) ? 0 : 1;
  }

  // the writer's open refuses an output that is a file being read (or still
  // to be read): writing onto it would destroy it
  const char* out_file = write_opener.use_nil ? nullptr : write_opener.get_file_name();
  write_opener.set_count_estimated(!count_all);
  // a box learned while reading reaches a stream that cannot be patched only
  // once every point is known
  write_opener.set_box_estimated(LASreaderInner::box_learned_while_reading(reader.get()), opener.get_temp_files_folder());
  std::unique_ptr<LASwriter> writer(write_opener.open(&reader->header));
  if (!writer) return 1;
  BOOL ok = TRUE;
  I64 copied = 0;
  while (reader->read_point())
  {
    if (!writer->write_point(&reader->point))
    {
      if (!writer->failure_reported()) fprintf(stderr, "ERROR: writing point %lld failed\n", (long long)copied);
      ok = FALSE;
      break;
    }
    writer->update_inventory(&reader->point);
    copied++;
  }
  // the header written at open holds the box and counts the reader had then
  // (an estimate for some inputs, the file's for a filtered copy): a LAS file
  // gets those of the points written (other outputs ignore the update), also
  // on standard output redirected to a file
  if (ok && copied > 0 && (out_file || writer->header_updatable()) && !writer->update_header(&reader->header, TRUE)) ok = FALSE;
  // an empty text output legitimately ends with no byte written
  const I64 bytes = writer->close(TRUE);
  if (!writer->closed_ok(bytes)) ok = FALSE;
  const I64 want = expected();
  reader->close();
  // a failed write leaves no output; points missing from a damaged input
  // leave a complete file of the points that could be read
  if (!ok && out_file) platform::remove_regular_file(out_file);
  if (copied != want && count_all && ok)
  {
    fprintf(stderr, "ERROR: copied %lld of %lld points\n", (long long)copied, (long long)want);
    ok = FALSE;
  }
  return (ok && !damaged()) ? 0 : 1;
}
