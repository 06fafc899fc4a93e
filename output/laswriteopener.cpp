#include "output/laswriteopener.hpp"
#include "output/laswriter_bin.hpp"
#include "output/laswriter_qfit.hpp"
#include "output/laswriter_txt.hpp"
#include "output/laswriter_wrl.hpp"
#include "core/laswriter_las.hpp"
#include "platform/platform.hpp"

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

// Index of the last path separator, or -1. Names are POSIX paths here, so
// only '/' separates a directory from the file part.
I32 last_separator(const char* name)
{
  const char* s = strrchr(name, '/');
  return s ? (I32)(s - name) : -1;
}

// Index of the last '.' of the file part that stands at an index above 0
// (or above the separator), else -1.
I32 last_dot_of_file_part(const char* name)
{
  I32 sep = last_separator(name);
  const char* d = strrchr(name + sep + 1, '.');
  if (d == nullptr) return -1;
  I32 i = (I32)(d - name);
  return (i > 0 && i > sep + 1) ? i : -1;
}

// The index of the last '.' or '/' of the name, searching down to index 1; -1 for none.
I32 last_dot_or_separator(const char* name)
{
  for (I32 i = (I32)strlen(name) - 1; i >= 1; i--)
    if (name[i] == '.' || name[i] == '/') return i;
  return -1;
}
} // namespace

LASwriteOpener::LASwriteOpener()
  : io_obuffer_size(262144), directory(nullptr), file_name(nullptr), appendix(nullptr), cut(0),
    opts(FALSE), optx(FALSE), parse_string(nullptr), separator(nullptr), scale_rgb(1.0f), format(0),
    specified(FALSE), force(FALSE), native(TRUE), chunk_size(50000), use_stdout(FALSE), use_nil(FALSE)
{
}

LASwriteOpener::~LASwriteOpener()
{
  free(directory);
  free(file_name);
  free(appendix);
  free(parse_string);
  free(separator);
}

const char* LASwriteOpener::format_extension(I32 format)
{
  if (format < 0 || format > 6) return extensions[0];
  return extensions[format];
}

I32 LASwriteOpener::format_of_name(const char* name)
{
  if (name == nullptr) return -1;
  I32 len = (I32)strlen(name);
  I32 sep = last_separator(name);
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

void LASwriteOpener::set_file_name(const char* name)
{
  free(file_name);
  file_name = nullptr;
  if (name == nullptr) return;
  size_t len = strlen(name);
  while (len > 0 && name[len - 1] == ' ') len--;
  // room for a '.' and an extension of up to three characters
  file_name = (char*)malloc(len + 5);
  memcpy(file_name, name, len);
  file_name[len] = '\0';
  I32 code = format_of_name(file_name);
  if (code >= 0)
  {
    if (!specified) format = code;
  }
  else
  {
    file_name[len] = '.';
    strcpy(file_name + len + 1, format_extension(format));
  }
  if (directory) add_directory();
  if (cut) cut_characters();
  if (appendix) add_appendix();
}

BOOL LASwriteOpener::set_directory(const char* dir)
{
  free(directory);
  directory = nullptr;
  if (dir == nullptr) return TRUE;
  if (strchr(dir, ';') || strchr(dir, '"'))
  {
    fprintf(stderr, "WARNING: specified '-odir' seems to contain a substring '\\\"' such\n");
    fprintf(stderr, "         as -odir \"D:\\\" or -odir \"..\\tiles\\\". this command will\n");
    fprintf(stderr, "         probably fail. please use -odir \"D:\" or -odir \"..\\tiles\"\n");
    fprintf(stderr, "         instead.\n");
  }
  directory = copy_string(dir);
  size_t len = strlen(directory);
  if (len > 0 && (directory[len - 1] == '\\' || directory[len - 1] == '/')) directory[len - 1] = '\0';
  if (file_name) add_directory();
  if (len == 0) return TRUE;
  if (dir[strlen(dir) - 1] == ':') return TRUE;
  struct stat st;
  return (stat(directory, &st) == 0 && S_ISDIR(st.st_mode)) ? TRUE : FALSE;
}

void LASwriteOpener::set_appendix(const char* app)
{
  free(appendix);
  appendix = copy_string(app);
  if (appendix && file_name) add_appendix();
}

void LASwriteOpener::set_cut(U32 n)
{
  cut = n;
  if (cut && file_name) cut_characters();
}

BOOL LASwriteOpener::set_format(I32 code)
{
  if (code < 0 || code > 6) return FALSE;
  format = code;
  specified = TRUE;
  if (file_name)
  {
    I32 dot = last_dot_of_file_part(file_name);
    if (dot > 0)
    {
      const char* ext = format_extension(code);
      char* name = (char*)malloc(dot + 1 + strlen(ext) + 1);
      memcpy(name, file_name, dot + 1);
      strcpy(name + dot + 1, ext);
      free(file_name);
      file_name = name;
    }
  }
  return TRUE;
}

I32 LASwriteOpener::get_format() const
{
  if (specified || file_name == nullptr) return format;
  I32 code = format_of_name(file_name);
  return (code >= 0) ? code : format;
}

const char* LASwriteOpener::get_format_name() const
{
  // the names of the format codes 0 to 7 as format options use them (7 shapefile)
  const I32 code = get_format();
  return (code >= 0 && code <= 7) ? extensions[code] : extensions[0];
}

void LASwriteOpener::add_directory(const char* dir)
{
  if (dir == nullptr) dir = directory;
  if (file_name == nullptr || dir == nullptr) return;
  I32 sep = last_separator(file_name);
  const char* file_part = file_name + sep + 1;
  size_t n = strlen(dir) + 1 + strlen(file_part) + 1;
  char* name = (char*)malloc(n);
  snprintf(name, n, "%s/%s", dir, file_part);
  free(file_name);
  file_name = name;
}

void LASwriteOpener::add_appendix(const char* app)
{
  if (app == nullptr) app = appendix;
  if (file_name == nullptr || app == nullptr) return;
  size_t len = strlen(file_name);
  size_t alen = strlen(app);
  char* name = (char*)malloc(len + alen + 1);
  I32 i = last_dot_or_separator(file_name);
  if (i > 0 && file_name[i] == '.')
  {
    memcpy(name, file_name, i);
    memcpy(name + i, app, alen);
    strcpy(name + i + alen, file_name + i);
  }
  else
  {
    memcpy(name, file_name, len);
    strcpy(name + len, app);
  }
  free(file_name);
  file_name = name;
}

void LASwriteOpener::cut_characters(U32 n)
{
  if (n == 0) n = cut;
  if (file_name == nullptr || n == 0) return;
  I32 len = (I32)strlen(file_name);
  I32 i = last_dot_or_separator(file_name);
  if (i > 0 && file_name[i] == '.')
  {
    // drop the n characters in front of the '.', but never past the start of the name
    I32 from = ((I32)n > i) ? 0 : i - (I32)n;
    memmove(file_name + from, file_name + i, len - i + 1);
  }
  else
  {
    I32 keep = ((I32)n > len) ? 0 : len - (I32)n;
    file_name[keep] = '\0';
  }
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
  fprintf(stderr, "  -olas -otnx -otxt -obin -oqfit (specify format)\n");
  fprintf(stderr, "  -stdout (pipe to stdout)\n");
  fprintf(stderr, "  -nil    (pipe to NULL)\n");
}

BOOL LASwriteOpener::parse(int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    char* arg = argv[i];
    if (arg[0] == '\0') continue;
    // an option with one argument: FALSE after the message when it is missing
    auto argument = [&](const char* word) -> const char* {
      if (i + 1 >= argc)
      {
        fprintf(stderr, "ERROR: '%s' needs 1 argument: %s\n", arg, word);
        return nullptr;
      }
      return argv[i + 1];
    };
    auto consume = [&](int count) {
      for (int k = 0; k <= count; k++) argv[i + k][0] = '\0';
      i += count;
    };
    if (strcmp(arg, "-h") == 0)
    {
      usage();
      return TRUE;
    }
    else if (strcmp(arg, "-o") == 0)
    {
      const char* a = argument("file_name");
      if (a == nullptr) return FALSE;
      set_file_name(a);
      consume(1);
    }
    else if (strcmp(arg, "-odir") == 0)
    {
      const char* a = argument("directory");
      if (a == nullptr) return FALSE;
      if (!set_directory(a))
      {
        fprintf(stderr, "ERROR: '%s' is not a valid directory\n", a);
        return FALSE;
      }
      consume(1);
    }
    else if (strcmp(arg, "-odix") == 0)
    {
      const char* a = argument("appendix");
      if (a == nullptr) return FALSE;
      set_appendix(a);
      consume(1);
    }
    else if (strcmp(arg, "-ocut") == 0)
    {
      const char* a = argument("number of characters to cut");
      if (a == nullptr) return FALSE;
      set_cut((U32)atoi(a));
      consume(1);
    }
    else if (strcmp(arg, "-oforce") == 0) { force = TRUE; consume(0); }
    else if (strcmp(arg, "-native") == 0) { native = TRUE; consume(0); }
    else if (strcmp(arg, "-compatible") == 0) { native = FALSE; consume(0); }
    else if (strcmp(arg, "-olas") == 0) { set_format(1); consume(0); }
    else if (strcmp(arg, "-otnx") == 0) { set_format(2); consume(0); }
    else if (strcmp(arg, "-otxt") == 0) { format = 6; specified = TRUE; consume(0); }
    else if (strcmp(arg, "-obin") == 0) { set_format(3); consume(0); }
    else if (strcmp(arg, "-oqi") == 0) { set_format(4); consume(0); }
    else if (strcmp(arg, "-owrl") == 0) { set_format(5); consume(0); }
    else if (strcmp(arg, "-stdout") == 0) { use_stdout = TRUE; use_nil = FALSE; consume(0); }
    else if (strcmp(arg, "-nil") == 0) { use_nil = TRUE; use_stdout = FALSE; consume(0); }
    else if (strcmp(arg, "-chunk_size") == 0)
    {
      const char* a = argument("number_points");
      if (a == nullptr) return FALSE;
      chunk_size = (U32)atoi(a);
      consume(1);
    }
    else if (strcmp(arg, "-oparse") == 0)
    {
      const char* a = argument("string");
      if (a == nullptr) return FALSE;
      set_parse_string(a);
      consume(1);
    }
    else if (strcmp(arg, "-osep") == 0)
    {
      const char* a = argument("separator");
      if (a == nullptr) return FALSE;
      set_separator(a);
      consume(1);
    }
    else if (strcmp(arg, "-oscale_rgb") == 0)
    {
      const char* a = argument("scale");
      if (a == nullptr) return FALSE;
      scale_rgb = (F32)atof(a);
      consume(1);
    }
    else if (strcmp(arg, "-opts") == 0) { opts = TRUE; consume(0); }
    else if (strcmp(arg, "-optx") == 0) { optx = TRUE; consume(0); }
    else if (strcmp(arg, "-io_obuffer") == 0)
    {
      const char* a = argument("size");
      if (a == nullptr) return FALSE;
      io_obuffer_size = (U32)atoi(a);
      consume(1);
    }
  }
  return TRUE;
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
  const char* ext = format_extension(format);
  if (input_name == nullptr) return std::string("output.") + ext;
  // the stem ends at the extension's '.' of the file part; a name without one keeps it all
  const I32 len = (I32)strlen(input_name);
  const I32 sep = last_separator(input_name);
  I32 p = last_dot_of_file_part(input_name);
  if (p < 0) p = len;
  if (cut) p = ((I32)cut > p - (sep + 1)) ? sep + 1 : p - (I32)cut;
  const char* insert = appendix ? appendix : ((directory == nullptr && cut == 0) ? "_1" : "");
  std::string name = std::string(input_name, (size_t)p) + insert + "." + ext;
  if (directory) name = std::string(directory) + "/" + name.substr((size_t)(last_separator(name.c_str()) + 1));
  return name;
}

BOOL LASwriteOpener::make_file_name(const char* input_name)
{
  free(file_name);
  file_name = copy_string(derived_file_name(input_name).c_str());
  if (input_name == nullptr) return TRUE;
  if (!force && (strcmp(file_name, input_name) == 0 || platform::same_file(file_name, input_name)))
  {
    fprintf(stderr, "ERROR: generated output name '%s'\n", file_name);
    fprintf(stderr, "       names the input file '%s'.\n", input_name);
    fprintf(stderr, "       you can override this safety measure with '-oforce'.\n");
    free(file_name);
    file_name = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL LASwriteOpener::active() const
{
  return (file_name != nullptr) || use_stdout || use_nil;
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
  if (file_name == nullptr && !use_stdout)
  {
    fprintf(stderr, "ERROR: no laswriter output specified\n");
    return nullptr;
  }
  // a file when named, standard output otherwise
  const char* name = file_name;
  switch (format)
  {
  case 0: case 1: case 2:
  {
    LASwriterLAS* writer = new LASwriterLAS();
    return opened(writer,
                  name ? writer->open(name, header, compressor, 2, (I32)chunk_size, (I32)io_obuffer_size)
                       : writer->open(stdout, header, compressor, 2, (I32)chunk_size),
                  "laswriterlas", name);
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
