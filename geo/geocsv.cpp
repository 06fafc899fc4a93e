// Location and opening of the geodetic tables gcs.csv, pcs.csv and vertcs.csv.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoutil.hpp"
#include "platform/datafiles.hpp"
#include "platform/platform.hpp"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

static BOOL is_file(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static BOOL is_folder(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Candidate folders that may hold "zuvo/geo/": the data folders of the
// executable (its folder and up to three folders above it, so that the
// binaries of a build tree share the copy at the build root, each also with
// "share/quorvane/", where <prefix>/bin/sylvagrid finds an installed
// <prefix>/share/quorvane/zuvo/geo/), then the current directory.
static std::vector<std::string> candidate_folders()
{
  std::vector<std::string> folders = platform::data_folders(platform::executable_folder());
  folders.push_back("./");
  return folders;
}

std::string geo_csv_folder(const CHAR*)
{
  const std::vector<std::string> folders = candidate_folders();
  for (size_t i = 0; i < folders.size(); i++)
  {
    const std::string path = folders[i] + "zuvo/geo/";
    if (is_folder(path)) return path;
  }
  return "";
}

FILE* open_geo_csv_file(const CHAR*, BOOL pcs, BOOL vertical)
{
  const CHAR* file_name = vertical ? "vertcs.csv" : (pcs ? "pcs.csv" : "gcs.csv");
  const std::vector<std::string> folders = candidate_folders();
  for (size_t i = 0; i < folders.size(); i++)
  {
    const std::string path = folders[i] + "zuvo/geo/" + file_name;
    if (is_file(path))
    {
      FILE* file = fopen(path.c_str(), "r");
      if (file) return file;
    }
  }
  fprintf(stderr, "ERROR: cannot open '%s' file. maybe your Quorvane distribution\n", file_name);
  fprintf(stderr, "       has no .\\Quorvane\\bin\\zuvo\\geo\\%s file. download the\n", file_name);
  fprintf(stderr, "       latest Quorvane distribution and keep its zuvo/geo folder next to the executable.\n");
  return 0;
}

CHAR* lookup_pcs_name(const CHAR* program_path, I32 code)
{
  FILE* file = open_geo_csv_file(program_path, TRUE, FALSE);
  if (file == 0) return 0;
  CHAR line[2048];
  CHAR* result = 0;
  if (geo_csv_find_code(file, code, line))
  {
    CHAR name[2048];
    geo_csv_name(line, name, sizeof(name));
    result = strdup(name);
  }
  fclose(file);
  return result;
}
