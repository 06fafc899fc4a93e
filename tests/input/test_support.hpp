// Helpers shared by the input tests: a scratch folder, running the fixture
// scripts with the system Python, and writing small files.
#ifndef QUORVANE_TEST_INPUT_SUPPORT_HPP
#define QUORVANE_TEST_INPUT_SUPPORT_HPP

#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace testsupport
{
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
