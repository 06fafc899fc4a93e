// Files for tests: a scratch folder below the build tree, the fixture
// scripts run with the system Python, and small files written whole.
#ifndef QUORVANE_TEST_SUPPORT_TESTFILES_HPP
#define QUORVANE_TEST_SUPPORT_TESTFILES_HPP

#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace testfiles
{
// What is left of a stream, read to its end.
inline std::string read_stream(FILE* f)
{
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  return s;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& name)
{
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return std::string();
  const std::string s = read_stream(f);
  fclose(f);
  return s;
}

inline bool write_file(const std::string& name, const std::string& content)
{
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
  return fclose(f) == 0 && ok;
}

inline bool write_file(const std::string& name, const std::vector<unsigned char>& content)
{
  return write_file(name, std::string(content.begin(), content.end()));
}

// A new folder from a template ending in XXXXXX; "" when none could be made.
inline std::string make_unique_dir(const std::string& templ)
{
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

// Removes a folder with its files; nothing for "".
inline void remove_dir(const std::string& path)
{
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// A fresh folder below the build tree's tests/<area>, removed at the end of the test.
class ScratchDir
{
public:
  explicit ScratchDir(const char* area)
      : path_(make_unique_dir(std::string(QUORVANE_BINARY_DIR) + "/tests/" + area + "/scratchXXXXXX"))
  {
  }
  ~ScratchDir() { remove_dir(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// A fresh folder /tmp/qv_<tag>XXXXXX, removed with its files at the end of
// the scope (path is "" when none could be made).
class TempDir
{
public:
  explicit TempDir(const char* tag = "tmp") : path(make_unique_dir(std::string("/tmp/qv_") + tag + "XXXXXX")) {}
  ~TempDir() { remove_dir(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // Writes a file of the folder whole; returns its path.
  std::string write(const std::string& name, const std::string& content) const
  {
    const std::string full = path + "/" + name;
    write_file(full, content);
    return full;
  }
  // The names of the files in the folder, sorted.
  std::vector<std::string> files() const
  {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string path;
};

// A fresh folder /tmp/quorvane_<tag>_XXXXXX that stays after the test; "" (or
// fallback) when none can be made.
inline std::string make_temp_dir(const char* tag, const char* fallback = "")
{
  const std::string made = make_unique_dir(std::string("/tmp/quorvane_") + tag + "_XXXXXX");
  return made.empty() ? std::string(fallback) : made;
}

inline std::string fixture_script(const char* name)
{
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// The forest tile maker the demo and the benchmarks use as well.
inline std::string forest_maker()
{
  return std::string(QUORVANE_SOURCE_DIR) + "/devtools/make_forest_las.py";
}

// Runs a fixture script with the system Python (which has numpy); returns its exit status.
inline int run_python(const std::vector<std::string>& args)
{
  std::vector<std::string> argv;
  argv.push_back(QUORVANE_PYTHON);
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::run_and_wait(argv);
}

} // namespace testfiles

#endif
