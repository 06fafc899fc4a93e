// Helpers shared by the input tests: a scratch folder, running the fixture
// scripts with the system Python, and writing small files.
#ifndef QUORVANE_TEST_INPUT_SUPPORT_HPP
#define QUORVANE_TEST_INPUT_SUPPORT_HPP

#include "input/lasreadopener.hpp"
#include "tests/support/testfiles.hpp"
#include "tests/support/testparse.hpp"

#include <string>
#include <vector>

namespace testsupport
{
using testparse::Args;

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
