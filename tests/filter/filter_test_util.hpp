// Helpers of the filter and transform tests: argument vectors from strings,
// points with a quantizer, and running Python oracles.
#ifndef QUORVANE_FILTER_TEST_UTIL_HPP
#define QUORVANE_FILTER_TEST_UTIL_HPP

#include "core/laspoint.hpp"
#include "core/lasquantizer.hpp"
#include "base/lasoptionscan.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// An argument vector ("prog" first) built from the blank-separated words of
// a text; words stay writable so parsers can blank them.
struct ArgVector
{
  std::vector<std::string> words;
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;

  explicit ArgVector(const std::string& text)
  {
    words.push_back("prog");
    size_t start = 0;
    while (start < text.size())
    {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) words.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    build();
  }
  explicit ArgVector(const std::vector<std::string>& list)
  {
    words.push_back("prog");
    words.insert(words.end(), list.begin(), list.end());
    build();
  }
  void build()
  {
    for (const auto& w : words) storage.emplace_back(w.begin(), w.end()), storage.back().push_back('\0');
    for (auto& s : storage) argv.push_back(s.data());
  }
  int argc() const { return (int)argv.size(); }
  // The arguments left unblanked, joined by blanks (argv[0] excluded).
  std::string left() const
  {
    std::string s;
    for (size_t i = 1; i < argv.size(); i++)
      if (argv[i][0]) { if (!s.empty()) s += " "; s += argv[i]; }
    return s;
  }
};

// A filter or transform parsed from the blank-separated options of a text
// (a failure to parse fails the test).
template <class Parsed>
std::unique_ptr<Parsed> parsed(const char* options)
{
  std::unique_ptr<Parsed> made(new Parsed());
  ArgVector args(options);
  EXPECT_TRUE(made->parse(args.argc(), args.argv.data())) << options;
  return made;
}

// A point of a given point data format with the quantizer of the fixture.
struct TestPoint
{
  LASquantizer quantizer;
  LASpoint point;
  explicit TestPoint(U8 format = 3, U16 size = 0)
  {
    quantizer.x_scale_factor = 0.01;
    quantizer.y_scale_factor = 0.01;
    quantizer.z_scale_factor = 0.01;
    static const U16 base[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
    point.init(&quantizer, format, size ? size : base[format], nullptr);
  }
};

// Runs the Python with numpy on a script; returns its standard output.
inline std::string run_python(const std::string& script)
{
  std::string out;
  testfiles::run_python_script(script, {}, &out);
  return out;
}

#endif
