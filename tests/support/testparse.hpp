// Option parsers run from tests: an opener's parse on "tool ARGS..." with its
// standard error caught, and which arguments the parser blanked.
#ifndef QUORVANE_TEST_SUPPORT_TESTPARSE_HPP
#define QUORVANE_TEST_SUPPORT_TESTPARSE_HPP

#include "base/mydefs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testparse
{
// A row of an opener's option table: the arguments, what parse returns and
// prints, which arguments it blanks, and a check of the opener afterwards.
template <class Opener>
struct ParseRow
{
  std::vector<std::string> args;
  BOOL result;
  std::string message;  // the whole standard error
  std::string blanks;   // '1' for each argument the parser blanked
  std::function<void(const Opener&)> check;
};

// An argument vector "TOOL ARGS..." that the parsers may blank.
struct Args
{
  std::vector<std::string> storage;
  std::vector<char*> argv;
  explicit Args(const std::vector<std::string>& args, const char* tool = "tool")
  {
    storage.push_back(tool);
    storage.insert(storage.end(), args.begin(), args.end());
    for (std::string& s : storage) argv.push_back(&s[0]);
  }
  int argc() const { return (int)argv.size(); }
  // '1' for each argument after the program name the parser blanked, '0' for each it left
  std::string blanks() const
  {
    std::string mask;
    for (size_t i = 1; i < argv.size(); i++) mask += (argv[i][0] == '\0') ? '1' : '0';
    return mask;
  }
};

// Runs opener.parse(argc, argv, extra...) on "tool ARGS..."; *result is what
// parse returned and *message all it printed to standard error. Returns a
// '1' for each argument the parser blanked and a '0' for each it left.
template <class Opener, class... Extra>
std::string run_parse(Opener& opener, const std::vector<std::string>& args, BOOL* result, std::string* message, Extra... extra)
{
  Args a(args);
  testing::internal::CaptureStderr();
  *result = opener.parse(a.argc(), a.argv.data(), extra...);
  *message = testing::internal::GetCapturedStderr();
  return a.blanks();
}

// Parses a row's arguments (args, result, message, blanks, check) with a
// fresh opener and checks what it returned, printed and blanked, then the
// row's own check.
template <class Opener, class Row, class... Extra>
void check_parse_row(const Row& r, Extra... extra)
{
  std::string joined;
  for (const std::string& a : r.args) joined += a + " ";
  SCOPED_TRACE(joined);
  Opener opener;
  BOOL result;
  std::string message;
  const std::string blanks = run_parse(opener, r.args, &result, &message, extra...);
  EXPECT_EQ(r.message, message);
  EXPECT_EQ(r.result, result);
  EXPECT_EQ(r.blanks, blanks);
  r.check(opener);
}
} // namespace testparse

#endif
