#include "output/laswriteopener.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
