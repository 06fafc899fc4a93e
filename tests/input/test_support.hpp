// Helpers shared by the input tests: a scratch folder, running the fixture
// scripts with the system Python, and writing small files.
#ifndef QUORVANE_TEST_INPUT_SUPPORT_HPP
#define QUORVANE_TEST_INPUT_SUPPORT_HPP

#include "input/lasreadopener.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace testsupport
{
// An argument vector the parsers may blank; argv[0] is the program name.
struct Args
{
  std::vector<std::string> storage;
  std::vector<char*> argv;
  explicit Args(const std::vector<std::string>& args)
  {
    storage.push_back("tool");
    storage.insert(storage.end(), args.begin(), args.end());
    for (std::string& s : storage) argv.push_back(&s[0]);
  }
  int argc() const { return (int)argv.size(); }
  // '1' for every blanked argument after the program name
  std::string blanks() const
  {
    std::string mask;
    for (size_t i = 1; i < argv.size(); i++) mask += (argv[i][0] == '\0') ? '1' : '0';
    return mask;
  }
};

inline BOOL parse(LASreadOpener& opener, const std::vector<std::string>& args, BOOL accept_ignore = FALSE)
{
  Args a(args);
  return opener.parse(a.argc(), a.argv.data(), accept_ignore);
}

// A fresh folder below the build tree, removed at the end of the test.
class ScratchDir
{
public:
  ScratchDir()
  {
    std::string templ = std::string(QUORVANE_BINARY_DIR) + "/tests/input/scratchXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    path_ = made ? made : "";
  }
  ~ScratchDir()
  {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline std::string fixture_script(const char* name)
{
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// Runs a fixture script with the system Python (which has numpy); returns its exit status.
inline int run_python(const std::vector<std::string>& args)
{
  std::vector<std::string> argv;
  argv.push_back(QUORVANE_PYTHON);
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::run_and_wait(argv);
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
} // namespace testsupport

#endif
