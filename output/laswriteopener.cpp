#include "output/laswriteopener.hpp"
#include "output/laswriter_bin.hpp"
#include "output/laswriter_held.hpp"
#include "output/laswriter_qfit.hpp"
#include "output/laswriter_txt.hpp"
#include "output/laswriter_wrl.hpp"
#include "core/laswriter_las.hpp"
#include "base/bytestreamout.hpp"
#include "base/lasoptiontable.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
const char* const extensions[] = {"las", "las", "tnx", "bin", "qi", "wrl", "txt", "shp", "asc"};

char* copy_string(const char* text)
{
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  char* copy = (char*)malloc(n + 1);
  memcpy(copy, text, n + 1);
  return copy;
}
} // namespace

LASwriteOpener::LASwriteOpener()
  : io_obuffer_size(262144), opts(FALSE), optx(FALSE), parse_string(nullptr), separator(nullptr), scale_rgb(1.0f), format(0),
    specified(FALSE), force(FALSE), native(TRUE), chunk_size(50000), use_stdout(FALSE), use_nil(FALSE), count_estimated(FALSE),
    box_estimated(FALSE),
    naming(POINT_OUTPUT_NAMING)
{
}

LASwriteOpener::~LASwriteOpener()
{
  free(parse_string);
  free(separator);
}

const char* LASwriteOpener::format_extension(I32 format)
{
  if (format < 0 || format > 6) return extensions[0];
  return extensions[format];
}

I32 LASwriteOpener::format_of_name(const char* name) const
{
  if (name == nullptr) return -1;
  I32 len = (I32)strlen(name);
  I32 sep = naming.last_separator(name);
  I32 dot = -1;
  for (I32 i = len - 1; i > sep && i >= len - 4; i--)
  {
    if (name[i] == '.') { dot = i; break; }
  }
  if (dot < 0) return -1;
  const char* ext = name + dot + 1;
  if (strstr(ext, "tnx") || strstr(ext, "TNX")) return 2;
  if (strstr(ext, "las") || strstr(ext, "LAS")) return 1;
  if (strstr(ext, "bin") || strstr(ext, "BIN")) return 3;
  if (strstr(ext, "qi") || strstr(ext, "QI")) return 4;
  if (strstr(ext, "wrl") || strstr(ext, "WRL")) return 5;
  return 6;
}

BOOL LASwriteOpener::set_file_name(const char* name)
{
  if (name == nullptr) return naming.set_file_name(nullptr);
  size_t len = strlen(name);
  while (len > 0 && name[len - 1] == ' ') len--;
  std::string trimmed(name, len);
  I32 code = format_of_name(trimmed.c_str());
  if (code >= 0)
  {
    if (!specified) format = code;
  }
  else
  {
    trimmed = trimmed + "." + format_extension(format);
  }
  return naming.set_file_name(trimmed.c_str());
}

BOOL LASwriteOpener::set_directory(const char* dir)
{
  return naming.set_directory(dir);
}

void LASwriteOpener::set_appendix(const char* app)
{
  naming.set_appendix(app);
}

BOOL LASwriteOpener::set_cut(U32 n)
{
  return naming.set_cut(n);
}

BOOL LASwriteOpener::set_format(I32 code)
{
  if (code < 0 || code > 6) return FALSE;
  format = code;
  specified = TRUE;
  const char* name = naming.get_file_name();
  if (name)
  {
    I32 dot = naming.extension_dot(name);
    if (dot > 0) naming.replace_file_name((std::string(name, (size_t)dot + 1) + format_extension(code)).c_str());
  }
  return TRUE;
}

I32 LASwriteOpener::get_format() const
{
  if (specified || get_file_name() == nullptr) return format;
  I32 code = format_of_name(get_file_name());
  return (code >= 0) ? code : format;
}

const char* LASwriteOpener::get_format_name() const
{
  // the names of the format codes 0 to 7 as format options use them (7 shapefile)
  const I32 code = get_format();
  return (code >= 0 && code <= 7) ? extensions[code] : extensions[0];
}

void LASwriteOpener::usage() const
{
  fprintf(stderr, "Supported LAS Outputs\n");
  fprintf(stderr, "  -o lidar.las\n");
  fprintf(stderr, "  -o lidar.tnx\n");
  fprintf(stderr, "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n");
  fprintf(stderr, "  -o terrasolid.bin\n");
  fprintf(stderr, "  -o nasa.qi\n");
  fprintf(stderr, "  -odir C:%cdata%cground (specify output directory)\n", '\\', '\\');
  fprintf(stderr, "  -odix _classified (specify file name appendix)\n");
  fprintf(stderr, "  -ocut 2 (cut the last two characters from name)\n");
  fprintf(stderr, "  -olas -otnx -otxt -obin -oqi (specify format)\n");
  fprintf(stderr, "  -stdout (pipe to stdout)\n");
  fprintf(stderr, "  -nil    (pipe to NULL)\n");
}

namespace
{
// The state the rows of the write options see.
struct WriteOptionParser : OptionParserState
{
  struct Payload {};
  const Payload* payload = nullptr;
  LASwriteOpener* o = nullptr;
  BOOL stop = FALSE;
};

typedef WriteOptionParser W;
typedef OptionRow<W> Row;

OptionResult help(W& p, OptionArgs&)
{
  p.o->usage();
  p.stop = TRUE;
  return OPTION_NOT_MINE;  // -h stays for the tool's own usage
}

OptionResult output_directory(W& p, OptionArgs& a)
{
  if (p.o->set_directory(a.text[0])) return OPTION_DONE;
  fprintf(stderr, "ERROR: '%s' is not a valid directory\n", a.text[0]);
  return OPTION_FAILED;
}

// A keyword without arguments that sets one thing.
#define WRITE_FLAG(keywords, statement) option_row<W>(keywords, "", nullptr, [](W& p, OptionArgs&) { LASwriteOpener* o = p.o; statement; return OPTION_DONE; })
// A keyword with one argument a: the scan code, the message's description and what it sets.
#define WRITE_VALUE(keywords, scan, desc, statement) \
  option_row<W>(keywords, scan, desc, [](W& p, OptionArgs& a) { LASwriteOpener* o = p.o; statement; return OPTION_DONE; })

// One row per keyword. Numbers are read as atoi/atof read them: text that
// is no number gives 0 without a message.
std::vector<Row> write_option_rows()
{
  return {
    option_row<W>("-h", "", nullptr, help),
    option_row<W>("-o", "s", "1 argument: file_name", [](W& p, OptionArgs& a) { return p.o->set_file_name(a.text[0]) ? OPTION_DONE : OPTION_FAILED; }),
    option_row<W>("-odir", "s", "1 argument: directory", output_directory),
    WRITE_VALUE("-odix", "s", "1 argument: appendix", o->set_appendix(a.text[0])),
    option_row<W>("-ocut", "a", "1 argument: number of characters to cut",
                  [](W& p, OptionArgs& a) { return p.o->set_cut((U32)a.d[0]) ? OPTION_DONE : OPTION_FAILED; }),
    WRITE_FLAG("-oforce", o->force = TRUE),
    WRITE_FLAG("-native", o->native = TRUE),
    WRITE_FLAG("-compatible", o->native = FALSE),
    WRITE_FLAG("-olas", o->set_format(1)),
    WRITE_FLAG("-otnx", o->set_format(2)),
    // the code only: a name keeps its extension
    WRITE_FLAG("-otxt", o->format = 6; o->specified = TRUE),
    WRITE_FLAG("-obin", o->set_format(3)),
    WRITE_FLAG("-oqi", o->set_format(4)),
    WRITE_FLAG("-owrl", o->set_format(5)),
    WRITE_FLAG("-stdout", o->use_stdout = TRUE; o->use_nil = FALSE),
    WRITE_FLAG("-nil", o->use_nil = TRUE; o->use_stdout = FALSE),
    WRITE_VALUE("-chunk_size", "a", "1 argument: number_points", o->chunk_size = (U32)a.d[0]),
    WRITE_VALUE("-oparse", "s", "1 argument: string", o->set_parse_string(a.text[0])),
    WRITE_VALUE("-osep", "s", "1 argument: separator", o->set_separator(a.text[0])),
    WRITE_VALUE("-oscale_rgb", "s", "1 argument: scale", o->scale_rgb = (F32)atof(a.text[0])),
    WRITE_FLAG("-opts", o->opts = TRUE),
    WRITE_FLAG("-optx", o->optx = TRUE),
    WRITE_VALUE("-io_obuffer", "a", "1 argument: size", o->io_obuffer_size = (U32)a.d[0]),
  };
}
#undef WRITE_FLAG
#undef WRITE_VALUE
} // namespace

std::vector<std::string> LASwriteOpener::option_keywords()
{
  return OptionTable<WriteOptionParser>(write_option_rows()).keywords();
}

BOOL LASwriteOpener::parse(int argc, char* argv[])
{
  static const OptionTable<WriteOptionParser> table(write_option_rows());
  WriteOptionParser p;
  p.o = this;
  // a name is made once all naming options are applied: an appendix given
  // after a cut still fills the place of the stem the cut removed
  naming.hold_refusals(TRUE);
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] != '-') continue;  // blanked or no option
    const OptionRow<WriteOptionParser>* row = table.find(argv[i]);
    if (row == nullptr) continue;  // not ours: left for the tool
    const BOOL failed = (table.run(*row, p, i, argc, argv) == OPTION_FAILED);
    if (failed || p.stop)
    {
      naming.hold_refusals(FALSE);
      return !failed;
    }
  }
  return naming.release_refusals();
}

void LASwriteOpener::set_parse_string(const char* text)
{
  free(parse_string);
  parse_string = copy_string(text);
}

void LASwriteOpener::set_separator(const char* text)
{
  free(separator);
  separator = copy_string(text);
}

std::string LASwriteOpener::derived_file_name(const char* input_name) const
{
  return naming.derived_from_stem(input_name, format_extension(format));
}

BOOL LASwriteOpener::make_file_name(const char* input_name)
{
  return naming.make_file_name(input_name, format_extension(format), force, OUTPUT_COLLISION_REFUSE);
}

BOOL LASwriteOpener::active() const
{
  return (get_file_name() != nullptr) || use_stdout || use_nil;
}

namespace
{
// The writer when it opened; otherwise the message naming the writer and
// where it was to write (a file, or standard output when name is NULL).
LASwriter* opened(LASwriter* writer, BOOL ok, const char* kind, const char* name)
{
  if (ok) return writer;
  if (name) fprintf(stderr, "ERROR: cannot open %s with file name '%s'\n", kind, name);
  else fprintf(stderr, "ERROR: cannot open %s to stdout\n", kind);
  delete writer;
  return nullptr;
}
} // namespace

LASwriter* LASwriteOpener::open(const LASheader* header)
{
  // a writer that fails to open leaves no file behind that the open created;
  // a file that was there before stays
  const char* file_name = get_file_name();
  const BOOL existed = (file_name == nullptr || use_nil) ? TRUE : platform::path_exists(file_name);
  LASwriter* writer = open_writer(header);
  if (writer == nullptr && !existed) platform::remove_regular_file(file_name);
  return writer;
}

LASwriter* LASwriteOpener::open_writer(const LASheader* header)
{
  const U32 compressor = (format == 2) ? (native ? 3u : 2u) : 0u;
  if (use_nil)
  {
    LASwriterLAS* writer = new LASwriterLAS();
    if (writer->open(header, compressor, 2, (I32)chunk_size)) return writer;
    fprintf(stderr, "ERROR: cannot open laswriterlas to NULL\n");
    delete writer;
    return nullptr;
  }
  const char* name = get_file_name();
  if (name == nullptr && !use_stdout)
  {
    fprintf(stderr, "ERROR: no laswriter output specified\n");
    return nullptr;
  }
  // standard output redirected onto a file the run reads is refused as a
  // named output onto it is
  if (name == nullptr) platform::refuse_standard_output_replacing_input();
  // a file when named, standard output otherwise
  switch (format)
  {
  case 0: case 1: case 2:
  {
    if (name == nullptr && box_estimated && !ByteStreamOutFileLE::can_patch_from_here(stdout))
    {
      // the box of the points is known only once they are written: the
      // output is held and its header completed before it goes out, with the
      // count of the points written as well
      LASwriterHeld* held = new LASwriterHeld();
      return opened(held, held->open(stdout, header, compressor, 2, (I32)chunk_size, temp_folder), "laswriterlas", name);
    }
    LASwriterLAS* writer = new LASwriterLAS();
    BOOL ok;
    if (name) ok = writer->open(name, header, compressor, 2, (I32)chunk_size, (I32)io_obuffer_size);
    else if (count_estimated && !ByteStreamOutFileLE::can_patch_from_here(stdout))
    {
      // the header cannot get the count of the points written at the end: it
      // announces none, as the points passed on by -pipe_on do
      ok = writer->open_count_unknown(stdout, header);
      if (ok) fprintf(stderr, "WARNING: stream not seekable. the header announces no point count: only a reader of a pipe reads the points that follow it.\n");
    }
    else ok = writer->open(stdout, header, compressor, 2, (I32)chunk_size);
    return opened(writer, ok, "laswriterlas", name);
  }
  case 6:
  {
    LASwriterTXT* writer = new LASwriterTXT();
    if (opts) writer->set_pts(TRUE);
    else if (optx) writer->set_ptx(TRUE);
    const BOOL ok = name ? writer->open(name, header, parse_string, separator)
                         : writer->open(stdout, header, parse_string, separator);
    if (ok && scale_rgb != 1.0f) writer->set_scale_rgb(scale_rgb);
    return opened(writer, ok, "laswritertxt", name);
  }
  case 3:
  {
    LASwriterBIN* writer = new LASwriterBIN();
    return opened(writer, name ? writer->open(name, header, "ts8", 262144) : writer->open(stdout, header, "ts8"),
                  "laswriterbin", name);
  }
  case 4:
  {
    // the record length follows the header: 48 bytes keep a pulse width
    LASwriterQFIT* writer = new LASwriterQFIT();
    return opened(writer, name ? writer->open(name, header, 0, 65536) : writer->open(stdout, header, 0),
                  "laswriterqfit", name);
  }
  case 5:
  {
    LASwriterWRL* writer = new LASwriterWRL();
    return opened(writer, name ? writer->open(name, header, parse_string) : writer->open(stdout, header, parse_string),
                  "laswriterwrl", name);
  }
  default:
    fprintf(stderr, "ERROR: unknown format %d\n", format);
    return nullptr;
  }
}
