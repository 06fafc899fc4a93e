// Helpers shared by the input tests: a scratch folder, running the fixture
// scripts with the system Python, and writing small files.
#ifndef QUORVANE_TEST_INPUT_SUPPORT_HPP
#define QUORVANE_TEST_INPUT_SUPPORT_HPP

#include "input/lasreadopener.hpp"
#include "tests/support/testfiles.hpp"

#include <string>
#include <vector>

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
struct ScratchDir : testfiles::ScratchDir
{
  ScratchDir() : testfiles::ScratchDir("input") {}
};

using testfiles::fixture_script;
using testfiles::run_python;
using testfiles::write_file;
} // namespace testsupport

#endif
