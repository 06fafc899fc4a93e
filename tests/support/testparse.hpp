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

// Runs opener.parse(argc, argv, extra...) on "tool ARGS..."; *result is what
// parse returned and *message all it printed to standard error. Returns a
// '1' for each argument the parser blanked and a '0' for each it left.
template <class Opener, class... Extra>
std::string run_parse(Opener& opener, const std::vector<std::string>& args, BOOL* result, std::string* message, Extra... extra)
{
  std::vector<std::string> words = {"tool"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  testing::internal::CaptureStderr();
  *result = opener.parse((int)argv.size(), argv.data(), extra...);
  *message = testing::internal::GetCapturedStderr();
  std::string blanks;
  for (size_t i = 1; i < argv.size(); i++) blanks += argv[i][0] ? '0' : '1';
  return blanks;
}
} // namespace testparse

#endif
