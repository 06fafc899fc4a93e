#include "raster/srwriteopener.hpp"
#include "raster/srwriter_asc.hpp"
#include "raster/srwriter_bil.hpp"
#include "raster/srwriter_csv.hpp"
#include "raster/srwriter_dtm.hpp"
#include "raster/srwriter_flt.hpp"
#include "raster/srmodules.hpp"
#include "raster/srwriter_jpg.hpp"
#include "raster/srwriter_png.hpp"
#include "raster/srwriter_tiling.hpp"
#include "raster/srwriter_tnx.hpp"
#include "raster/srwriter_xyz.hpp"
#include "base/lasoptiontable.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "platform/platform.hpp"
#include "platform/outputguard.hpp"
#include "platform/runinputs.hpp"
#include "platform/unfinishedoutputs.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// One row per raster output format: its name (the letters of its file
// extension), its switch, whether a file name's extension selects it, how its
// file is created, the side files its writer takes from the opener (world
// file, KML overlay), the writer's name in the message of a failed open, and
// the opening of its writer with the opener's settings.
struct SRoutputFormat
{
  const char* name;
  const char* option;
  BOOL by_extension;
  BOOL creates_file;  // the opener creates the file before the writer opens
  BOOL text;          // ... in text mode
  BOOL shared_file;   // every raster of a run goes into one file (no tiling)
  BOOL world_file;
  BOOL kml;
  const char* writer;  // "SRwriter_asc"; nullptr: the writer's own messages only
  SRwriter* (*open)(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);

  // a writer on the created file, with the opener's settings
  template <class WRITER>
  static SRwriter* open_streamed(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_nil(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_tif(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_jpg(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_img(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_tnx(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_xyz(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  static SRwriter* open_csv(SRwriteOpener& opener, FILE* file, const SRoutputFormat& format);
  // the settings of the opener that every writer takes; kml and world files
  // only where the format has them
  static void configure(const SRwriteOpener& opener, SRwriter* writer, const SRoutputFormat& format);
};

namespace
{
const SRoutputFormat output_formats[] = {
    // name  option   ext   file  text   shared world  kml    writer's name
    {"bil", "-obil", TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, nullptr, SRoutputFormat::open_streamed<SRwriter_bil>},
    {"asc", "-oasc", TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, "SRwriter_asc", SRoutputFormat::open_streamed<SRwriter_asc>},
    {"flt", "-oflt", TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, "SRwriter_flt", SRoutputFormat::open_streamed<SRwriter_flt>},
    // the file name serves the removal of an empty raster
    {"dtm", "-odtm", TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, "SRwriter_dtm", SRoutputFormat::open_streamed<SRwriter_dtm>},
    {"xyz", "-oxyz", TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, "SRwriter_xyz", SRoutputFormat::open_xyz},
    {"csv", "-ocsv", TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, nullptr, SRoutputFormat::open_csv},
    {"tnx", "-otnx", TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, nullptr, SRoutputFormat::open_tnx},
    {"png", "-opng", TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, "SRwriter_png", SRoutputFormat::open_streamed<SRwriter_png>},
    {"tif", "-otif", TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, nullptr, SRoutputFormat::open_tif},
    {"jpg", "-ojpg", TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, nullptr, SRoutputFormat::open_jpg},
    {"img", "-oimg", TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, nullptr, SRoutputFormat::open_img},
    {"nil", "-nil", FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, nullptr, SRoutputFormat::open_nil},
};

const SRoutputFormat* find_output_format(const char* name)
{
  if (name == nullptr) return nullptr;
  for (const SRoutputFormat& f : output_formats)
    if (strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

void replace(char** field, const char* text)
{
  free(*field);
  *field = text ? strdup(text) : nullptr;
}

void bad_name_list()
{
  fprintf(stderr, "       *.bil *.asc *.flt *.dtm *.xyz *.img *.png *.jpg *.tif *.csv *.tnx\n");
}
} // namespace

SRwriteOpener::SRwriteOpener()
{
  format = strdup("asc");
}

SRwriteOpener::~SRwriteOpener()
{
  free(format);
  free(tiling_base_name);
  free(separator);
  free(temp_directory);
}

void SRwriteOpener::usage() const
{
  fprintf(stderr, "Supported Raster Outputs\n");
  fprintf(stderr, "  -o dtm.asc\n");
  fprintf(stderr, "  -o dsm.bil\n");
  fprintf(stderr, "  -o dem.tnx\n");
  fprintf(stderr, "  -o canopy.flt\n");
  fprintf(stderr, "  -o dtm.dtm\n");
  fprintf(stderr, "  -o density.xyz\n");
  fprintf(stderr, "  -o spreadsheet.csv\n");
  fprintf(stderr, "  -o hillshade.png\n");
  fprintf(stderr, "  -o slope.tif\n");
  fprintf(stderr, "  -o false_color.jpg\n");
  fprintf(stderr, "  -o intensity.img\n");
  fprintf(stderr, "  -oasc -obil -oflt -oimg -opng -odtm -otif -ojpg -oxyz -otnx -nil\n");
  fprintf(stderr, "  -odir C:\\data\\hillshade (specify output directory)\n");
  fprintf(stderr, "  -odix _small (specify file name appendix)\n");
  fprintf(stderr, "  -ocut 2 (cut the last two characters from name)\n");
}

// The state the rows of the raster output options see; the rows of the
// format switches carry their format.
struct SRoptionParser : OptionParserState
{
  struct Payload
  {
    const char* format = nullptr;
  };
  const Payload* payload = nullptr;
  SRwriteOpener* o = nullptr;
  BOOL stop = FALSE;

  static OptionResult help(SRoptionParser& p, OptionArgs&)
  {
    p.o->usage();
    p.stop = TRUE;
    return OPTION_NOT_MINE;  // -h stays for the tool's own usage
  }
  // the naming options as given, in their order (their order shapes the name)
  static void note_naming(SRoptionParser& p, OptionArgs& a)
  {
    p.o->given_naming.insert(p.o->given_naming.end(), {a.keyword, a.text[0]});
  }
  static OptionResult output_name(SRoptionParser& p, OptionArgs& a)
  {
    note_naming(p, a);
    return p.o->set_file_name(a.text[0]) ? OPTION_DONE : OPTION_FAILED;
  }
  static OptionResult output_cut(SRoptionParser& p, OptionArgs& a)
  {
    note_naming(p, a);
    return p.o->set_cut((U32)a.d[0]) ? OPTION_DONE : OPTION_FAILED;
  }
  static OptionResult output_appendix(SRoptionParser& p, OptionArgs& a)
  {
    note_naming(p, a);
    p.o->set_appendix(a.text[0]);
    return OPTION_DONE;
  }
  static OptionResult output_directory(SRoptionParser& p, OptionArgs& a)
  {
    note_naming(p, a);
    if (p.o->set_directory(a.text[0])) return OPTION_DONE;
    fprintf(stderr, "ERROR: '%s' is not a valid directory\n", a.text[0]);
    return OPTION_FAILED;
  }
  // the tile size is a count of raster cells: a decimal number whose value
  // is whole, from 1 to the largest size of a tile ("14", "+0014", "14.0",
  // "14.", "1e1", " 14"), nothing else ("14.5", "0", "-3", "0x10", "inf",
  // "9q", "70000")
  static OptionResult tiling(SRoptionParser& p, OptionArgs& a)
  {
    const char* size = a.text[1];
    BOOL whole = (strspn(size, "0123456789+-.eE \t") == strlen(size));
    F64 value = 0;
    if (whole)
    {
      char* end = nullptr;
      errno = 0;
      value = strtod(size, &end);
      while (end != size && (*end == ' ' || *end == '\t')) end++;
      whole = (end != size && *end == '\0' && errno == 0 && value >= 1 && value == floor(value));
    }
    if (!whole)
    {
      fprintf(stderr, "ERROR: the tile size of '%s' is a whole number of cells above 0, not '%s'\n", a.kw(), a.text[1]);
      return OPTION_FAILED;
    }
    if (value > SRwriter_tiling::MAX_TILE_SIZE)
    {
      fprintf(stderr, "ERROR: the tile size of '%s' is at most %d cells, not '%s'\n", a.kw(), SRwriter_tiling::MAX_TILE_SIZE, a.text[1]);
      return OPTION_FAILED;
    }
    p.o->set_tiling(a.text[0], (I32)value);
    return OPTION_DONE;
  }
  static OptionResult format_switch(SRoptionParser& p, OptionArgs&)
  {
    p.o->set_format(p.payload->format);
    return OPTION_DONE;
  }
};

namespace
{
typedef SRoptionParser S;
typedef OptionRow<S> SRoptionRow;

// A keyword without arguments that sets one thing.
#define RASTER_FLAG(keywords, statement) option_row<S>(keywords, "", nullptr, [](S& p, OptionArgs&) { SRwriteOpener* o = p.o; statement; return OPTION_DONE; })
// A keyword with arguments a: the scan codes, the message's description and what it sets.
#define RASTER_VALUE(keywords, scans, desc, statement) \
  option_row<S>(keywords, scans, desc, [](S& p, OptionArgs& a) { SRwriteOpener* o = p.o; statement; return OPTION_DONE; })

// One row per keyword, and one per format switch of the format table.
// Numbers are read as atoi reads them (text that is no number gives 0
// without a message), except the tile size, which is refused unless whole.
std::vector<SRoptionRow> raster_option_rows()
{
  std::vector<SRoptionRow> rows = {
    option_row<S>("-h -help", "", nullptr, S::help),
    option_row<S>("-o", "s", "1 argument: file_name", S::output_name),
    RASTER_VALUE("-nodata -no_data", "a", "1 argument: nodata", o->set_nodata(a.d[0])),
    option_row<S>("-tiling_ns -tiles_ns", "ss", "2 arguments: name size", S::tiling),
    RASTER_VALUE("-compression_quality", "a", "1 argument: quality", o->set_compression_quality(a.d[0])),
    RASTER_VALUE("-osep", "s", "1 argument: separator", o->set_separator(a.text[0])),
    option_row<S>("-odir", "s", "1 argument: directory", S::output_directory),
    option_row<S>("-odix", "s", "1 argument: appendix", S::output_appendix),
    option_row<S>("-ocut", "a", "1 argument: number of characters to cut", S::output_cut),
    RASTER_FLAG("-oforce", o->set_force(TRUE)),
    RASTER_FLAG("-no_kml", o->set_kml(FALSE)),
    RASTER_FLAG("-no_world_file", o->set_world_file(FALSE)),
  };
  for (const SRoutputFormat& f : output_formats)
  {
    SRoptionRow row = option_row<S>(f.option, "", nullptr, S::format_switch);
    row.payload.format = f.name;
    rows.push_back(row);
  }
  return rows;
}
#undef RASTER_FLAG
#undef RASTER_VALUE
} // namespace

std::vector<std::string> SRwriteOpener::option_keywords()
{
  return OptionTable<SRoptionParser>(raster_option_rows()).keywords();
}

BOOL SRwriteOpener::parse(int argc, char* argv[])
{
  static const OptionTable<SRoptionParser> table(raster_option_rows());
  SRoptionParser p;
  p.o = this;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] != '-') continue;  // blanked or no option
    const OptionRow<SRoptionParser>* row = table.find(argv[i]);
    if (row == nullptr) continue;  // not ours: left for the tool
    if (table.run(*row, p, i, argc, argv) == OPTION_FAILED) return FALSE;
    if (p.stop) break;
  }
  given_name = get_file_name() ? get_file_name() : "";
  return TRUE;
}

std::vector<std::string> SRwriteOpener::unparse_words(BOOL with_names) const
{
  std::vector<std::string> w;
  if (tiling_base_name) w.insert(w.end(), {"-tiling_ns", tiling_base_name, std::to_string(tile_size)});
  if (nodata_set) w.insert(w.end(), {"-nodata", std::to_string(nodata)});
  if (compression_quality != -1) w.insert(w.end(), {"-compression_quality", std::to_string(compression_quality)});
  if (!with_names) return w;
  if (!kml) w.push_back("-no_kml");
  if (!world_file) w.push_back("-no_world_file");
  if (get_file_name() && !given_naming.empty() && given_name == get_file_name())
  {
    // the name as the command line gave it: the naming options in their
    // order make the same name and keep the directory, appendix and cut
    // for the names made later (tiles)
    w.insert(w.end(), given_naming.begin(), given_naming.end());
  }
  else if (get_file_name())
  {
    // a name set by the program is final
    w.insert(w.end(), {"-o", get_file_name()});
  }
  else
  {
    if (get_directory()) w.insert(w.end(), {"-odir", get_directory()});
    if (get_appendix()) w.insert(w.end(), {"-odix", get_appendix()});
    if (get_cut()) w.insert(w.end(), {"-ocut", std::to_string(get_cut())});
  }
  // the format last: the parser takes it back whatever the name's extension
  if (format)
  {
    const SRoutputFormat* row = find_output_format(format);
    w.push_back(row ? std::string(row->option) : std::string("-o") + format);
  }
  return w;
}

std::string SRwriteOpener::unparse(BOOL with_names) const
{
  // the words, the names among them in double quotes
  std::string text;
  const std::vector<std::string> words = unparse_words(with_names);
  for (size_t i = 0; i < words.size(); i++)
  {
    const std::string& before = (i > 0) ? words[i - 1] : std::string();
    const BOOL name = (before == "-o" || before == "-odir" || before == "-odix");
    text += (name ? "\"" + words[i] + "\"" : words[i]) + " ";
  }
  return text;
}

I32 SRwriteOpener::unparse(char* buffer, I32 buffer_size, BOOL with_names) const
{
  const std::string text = unparse(with_names);
  const size_t used = strlen(buffer);
  if (used + text.size() + 1 > (size_t)buffer_size) return -1;
  memcpy(buffer + used, text.c_str(), text.size() + 1);
  return (I32)text.size();
}

BOOL SRwriteOpener::set_file_name(const char* file_name)
{
  if (file_name == nullptr)
  {
    naming.set_file_name(nullptr);
    last_csv_writer = nullptr;
    return TRUE;
  }
  const size_t len = strlen(file_name);
  if (len < 5)
  {
    fprintf(stderr, "ERROR: bad file name. file name '%s' should end in\n", file_name);
    bad_name_list();
    return FALSE;
  }
  const char* extension = file_name + len - 4;
  const char* found = nullptr;
  for (const SRoutputFormat& row : output_formats)
  {
    if (!row.by_extension) continue;
    const char* f = row.name;
    char lower[5] = {'.', f[0], f[1], f[2], '\0'};
    char upper[5] = {'.', (char)(f[0] - 32), (char)(f[1] - 32), (char)(f[2] - 32), '\0'};
    if (strcmp(extension, lower) == 0 || strcmp(extension, upper) == 0) found = f;
  }
  if (found == nullptr)
  {
    fprintf(stderr, "ERROR: unknown file format. file name '%s' must end in\n", file_name);
    bad_name_list();
    return FALSE;
  }
  set_format(found);
  return naming.set_file_name(file_name);
}

BOOL SRwriteOpener::set_directory(const char* directory)
{
  return naming.set_directory(directory);
}

void SRwriteOpener::set_appendix(const char* appendix)
{
  naming.set_appendix(appendix);
}

BOOL SRwriteOpener::set_cut(U32 cut)
{
  return naming.set_cut(cut);
}

void SRwriteOpener::set_format(const char* format)
{
  replace(&this->format, format);
  // a table takes the appendix as the name of its column
  naming.set_appendix_in_names(!(format && strcmp(format, "csv") == 0));
}

void SRwriteOpener::set_nodata(I32 nodata)
{
  this->nodata = nodata;
  nodata_set = TRUE;
}

void SRwriteOpener::set_tiling(const char* base_name, I32 tile_size)
{
  replace(&tiling_base_name, base_name);
  this->tile_size = tile_size;
}

void SRwriteOpener::set_separator(const char* separator)
{
  replace(&this->separator, separator);
}

void SRwriteOpener::set_temp_directory(const char* directory)
{
  replace(&temp_directory, directory);
}

void SRwriteOpener::add_directory(const char* directory)
{
  naming.add_directory(directory);
}

void SRwriteOpener::add_appendix(const char* appendix)
{
  naming.add_appendix(appendix);
}

BOOL SRwriteOpener::cut_characters(U32 cut)
{
  return naming.cut_characters(cut);
}

BOOL SRwriteOpener::make_file_name(const char* input_name, const char* appendix, BOOL no_cut)
{
  return naming.make_file_name(input_name, format ? format : "asc", force, OUTPUT_COLLISION_RENAME_TO_TEMP, appendix, no_cut);
}

BOOL SRwriteOpener::make_base_name(const char* input_name, const char* appendix, BOOL no_cut)
{
  return naming.make_file_name(input_name, format ? format : "asc", TRUE, OUTPUT_COLLISION_RENAME_TO_TEMP, appendix, no_cut);
}

BOOL SRwriteOpener::name_raster(const char* base_name, const char* appendix, const char* input_name, BOOL warn)
{
  set_appendix(nullptr);
  if (!set_file_name(base_name))
  {
    // no raster of this base: a name left from before must not be written
    set_file_name(nullptr);
    return FALSE;
  }
  set_appendix(appendix);
  const char* name = get_file_name();
  if (force || input_name == nullptr || name == nullptr || strcmp(name, input_name) != 0) return TRUE;
  const std::string temp = std::string("temp.") + (format ? format : "asc");
  set_appendix(nullptr);
  const BOOL quiet = naming.is_quiet();
  naming.set_quiet(TRUE);
  const BOOL named = set_file_name(temp.c_str());
  naming.set_quiet(quiet);
  if (!named)
  {
    // the cut leaves the temporary name no name: the user learns first which
    // of their files it stands for, then why it is refused
    if (!quiet)
    {
      OutputNaming::warn_renamed_to_temp(input_name, temp.c_str());
      set_file_name(temp.c_str());
    }
    set_file_name(nullptr);
    return FALSE;
  }
  set_appendix(appendix);
  if (warn) OutputNaming::warn_renamed_to_temp(input_name, get_file_name());
  return TRUE;
}

namespace
{
// The side files of each raster format: a header, a projection file (written
// only with a projection), a world file (when they are on) and a KML overlay
// (when it is on, only with a projection).
struct RasterSides
{
  const char* format;
  const char* header;
  BOOL prj;
  const char* world;
  const char* kml;
};
const RasterSides raster_sides[] = {
    {"bil", "hdr", TRUE, "blw", nullptr},     {"flt", "hdr", TRUE, nullptr, nullptr}, {"asc", nullptr, TRUE, nullptr, nullptr},
    {"xyz", nullptr, TRUE, nullptr, nullptr}, {"img", nullptr, TRUE, nullptr, nullptr}, {"png", nullptr, FALSE, "pgw", "kml"},
    {"jpg", nullptr, FALSE, "jgw", "kml"},    {"tif", nullptr, FALSE, "tfw", "kml"},
};

BOOL uses_side(const RasterSides& s, const char* extension)
{
  for (const char* own : {s.header, s.prj ? "prj" : nullptr, s.world, s.kml})
    if (own && strcmp(own, extension) == 0) return TRUE;
  return FALSE;
}

std::string side_name(const char* raster_name, const char* extension)
{
  char* side = SRwriter::make_side_name(raster_name, extension);
  const std::string name = side;
  free(side);
  return name;
}

// TRUE when a raster other than 'raster_name' lies beside it under the same
// name in a format whose side files include 'extension': a side file of
// that name is that raster's as well.
BOOL side_used_by_another_raster(const char* raster_name, const char* extension)
{
  for (const RasterSides& s : raster_sides)
  {
    if (!uses_side(s, extension)) continue;
    std::string upper = s.format;
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    for (const std::string& format : {std::string(s.format), upper})
    {
      const std::string other = side_name(raster_name, format.c_str());
      if (other != raster_name && platform::path_exists(other.c_str())) return TRUE;
    }
  }
  return FALSE;
}
} // namespace

std::vector<std::string> SRwriteOpener::side_names(const char* raster_name, BOOL written_only) const
{
  std::vector<std::string> names;
  if (raster_name == nullptr || format == nullptr) return names;
  const BOOL projection = geoprojectionconverter && geoprojectionconverter->has_projection(TRUE);
  for (const RasterSides& s : raster_sides)
  {
    if (strcmp(s.format, format) != 0) continue;
    const char* extensions[] = {s.header, (s.prj && (projection || !written_only)) ? "prj" : nullptr, world_file ? s.world : nullptr,
                                (kml && (projection || !written_only)) ? s.kml : nullptr};
    for (const char* extension : extensions)
      if (extension) names.push_back(side_name(raster_name, extension));
  }
  return names;
}

std::vector<std::string> SRwriteOpener::side_file_names(const char* raster_name) const
{
  // a projection file or overlay is written only with a projection, which
  // may come from the input: counted always
  return side_names(raster_name, FALSE);
}

void SRwriteOpener::remove_unfinished_raster(const char* raster_name, const std::vector<std::string>& written_side_files) const
{
  if (raster_name == nullptr || raster_name[0] == '\0') return;
  // the raster, and what the run created or overwrote for it
  std::vector<std::string> names = written_side_files;
  names.insert(names.begin(), raster_name);
  for (const std::string& name : names)
  {
    if (platform::input_replaced_by(name.c_str()).empty()) platform::remove_regular_file(name.c_str());
  }
  // a side file of its name from an earlier run that this raster would have
  // written, unless another raster of that name uses it
  for (const std::string& side : side_names(raster_name, TRUE))
  {
    if (std::find(written_side_files.begin(), written_side_files.end(), side) != written_side_files.end()) continue;
    const std::string extension = side.substr(side.size() - 3);
    if (side_used_by_another_raster(raster_name, extension.c_str())) continue;
    if (platform::input_replaced_by(side.c_str()).empty()) platform::remove_regular_file(side.c_str());
  }
}

BOOL SRwriteOpener::shared_file() const
{
  const SRoutputFormat* row = find_output_format(format);
  return row && row->shared_file;
}

// Opens a writer on a C stream. After a failure the message "ERROR: cannot
// open <name>" (for the writers that have one), the stream closed and the
// writer gone: NULL.
template <class Writer>
static Writer* open_on_stream(Writer* writer, FILE* file, const char* name)
{
  if (writer->open(file)) return writer;
  if (name) fprintf(stderr, "ERROR: cannot open %s\n", name);
  fclose(file);
  delete writer;
  return nullptr;
}

void SRoutputFormat::configure(const SRwriteOpener& o, SRwriter* writer, const SRoutputFormat& format)
{
  writer->set_file_name(o.get_file_name());
  if (o.geoprojectionconverter)
  {
    writer->set_geoprojection_converter(o.geoprojectionconverter);
    if (format.kml) writer->set_kml(o.kml);
  }
  if (format.world_file) writer->set_world_file(o.world_file);
  if (o.nodata_set) writer->set_nodata(o.nodata);
}

template <class WRITER>
SRwriter* SRoutputFormat::open_streamed(SRwriteOpener& o, FILE* file, const SRoutputFormat& format)
{
  WRITER* writer = open_on_stream(new WRITER(), file, format.writer);
  if (writer) configure(o, writer, format);
  return writer;
}

SRwriter* SRoutputFormat::open_nil(SRwriteOpener&, FILE*, const SRoutputFormat&)
{
  return new SRwriter_nil();
}

SRwriter* SRoutputFormat::open_xyz(SRwriteOpener& o, FILE* file, const SRoutputFormat& format)
{
  SRwriter_xyz* writer = open_on_stream(new SRwriter_xyz(o.separator), file, format.writer);
  if (writer) configure(o, writer, format);
  return writer;
}

SRwriter* SRoutputFormat::open_tif(SRwriteOpener& o, FILE* file, const SRoutputFormat& format)
{
  fclose(file);
  // the module sets the compression quality: the writer's own class is the module's
  SRwriter* writer = sr_open_module_writer("tif", o.get_file_name(), o.compression_quality);
  if (writer == nullptr) return nullptr;
  configure(o, writer, format);
  return writer;
}

SRwriter* SRoutputFormat::open_jpg(SRwriteOpener& o, FILE* file, const SRoutputFormat& format)
{
  SRwriter_jpg* writer = open_on_stream(new SRwriter_jpg(), file, format.writer);
  if (writer == nullptr) return nullptr;
  configure(o, writer, format);
  if (o.compression_quality != -1) writer->set_compression_quality(o.compression_quality);
  return writer;
}

SRwriter* SRoutputFormat::open_img(SRwriteOpener& o, FILE* file, const SRoutputFormat&)
{
  fclose(file);
  SRwriter* writer = sr_open_module_writer("img", o.get_file_name());
  if (writer == nullptr) return nullptr;
  if (o.geoprojectionconverter) writer->set_geoprojection_converter(o.geoprojectionconverter);
  if (o.nodata_set) writer->set_nodata(o.nodata);
  return writer;
}

SRwriter* SRoutputFormat::open_tnx(SRwriteOpener& o, FILE* file, const SRoutputFormat& format)
{
  // the file was created empty; the point writer opens it by name
  fclose(file);
  SRwriter_tnx* writer = new SRwriter_tnx();
  if (!writer->open(FALSE, FALSE))
  {
    fprintf(stderr, "ERROR: cannot open SRwriter_tnx\n");
    delete writer;
    return nullptr;
  }
  configure(o, writer, format);
  return writer;
}

// The first CSV raster of a run creates the table; every further one adds its
// column to it.
SRwriter* SRoutputFormat::open_csv(SRwriteOpener& o, FILE* file, const SRoutputFormat&)
{
  const char* column = o.get_appendix() ? o.get_appendix() + (o.get_appendix()[0] ? 1 : 0) : "value";
  SRwriter_csv* writer = new SRwriter_csv();
  if (o.last_csv_writer == nullptr)
  {
    if (!writer->open(file, TRUE, column))
    {
      fprintf(stderr, "ERROR: cannot open SRwriter_csv\n");
      fclose(file);
      delete writer;
      return nullptr;
    }
  }
  else
  {
    if (!writer->open(o.last_csv_writer->get_file(), FALSE, column))
    {
      fprintf(stderr, "ERROR: cannot open next SRwriter_csv\n");
      delete writer;
      return nullptr;
    }
    o.last_csv_writer->set_next(writer);
  }
  writer->set_file_name(o.get_file_name());  // for messages only
  o.last_csv_writer = writer;
  return writer;
}

SRwriter* SRwriteOpener::open()
{
  // a writer that fails to open leaves no file behind that the open created;
  // a file that was there before (also the shared file of CSV writers) stays
  const char* file_name = get_file_name();
  const BOOL existed = (file_name == nullptr) ? TRUE : platform::path_exists(file_name);
  SRwriter* writer = open_writer();
  if (writer == nullptr && !existed) platform::remove_regular_file(file_name);
  return writer;
}

SRwriter* SRwriteOpener::open_writer()
{
  const char* file_name = get_file_name();
  if (file_name == nullptr && tiling_base_name == nullptr)
  {
    fprintf(stderr, "ERROR: neither file name nor base file name was specified\n");
    return nullptr;
  }
  const SRoutputFormat* row = find_output_format(format);
  if (tiling_base_name)
  {
    // every tile of a shared-file raster would land in one shared file
    if (row && row->shared_file)
    {
      fprintf(stderr, "ERROR: tiling is not supported for the format '%s'\n", row->name);
      return nullptr;
    }
    SRwriter_tiling* tiling = new SRwriter_tiling();
    if (!tiling->open(this))
    {
      delete tiling;
      return nullptr;
    }
    tiling->set_base_name(tiling_base_name);
    tiling->set_tile_size(tile_size);
    if (nodata_set) tiling->set_nodata(nodata);
    if (geoprojectionconverter)
    {
      tiling->set_geoprojection_converter(geoprojectionconverter);
      tiling->set_kml(kml);
    }
    tiling->set_world_file(world_file);
    replace(&tiling_base_name, nullptr);
    tile_size = 0;
    return tiling;
  }
  FILE* file = nullptr;
  const BOOL creates_file = row ? row->creates_file : TRUE;
  if (creates_file && !(row && row->shared_file && last_csv_writer))
  {
    // no raster replaces a file the run reads nor one this run has already
    // written; it is noted before the open creates or truncates it: a signal
    // from here on until its writer is done with it (~SRwriter) removes it
    platform::guard_output(file_name);
    file = fopen(file_name, (row && row->text) ? "w" : "wb");
    if (file == nullptr)
    {
      fprintf(stderr, "ERROR: cannot open '%s'\n", file_name);
      platform::forget_output(file_name);
      return nullptr;
    }
  }
  else
  {
    // a table's further columns go into the file its first column created
    // ("nil" creates none): nothing is opened, and nothing may replace a
    // file the run reads
    platform::refuse_output_replacing_input(file_name);
  }
  if (row) return row->open(*this, file, *row);
  fprintf(stderr, "ERROR: cannot determine the writer for format '%s'\n", format);
  if (file) fclose(file);
  return nullptr;
}
