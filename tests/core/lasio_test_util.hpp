// Small helpers shared by the tests of the LAS reader, writer and point frame.
#ifndef QUORVANE_LASIO_TEST_UTIL_HPP
#define QUORVANE_LASIO_TEST_UTIL_HPP

#include "tests/support/testrun.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lasio_test
{
using testfiles::make_temp_dir;

// Sets the number of threads that readers and writers set up meanwhile may
// use (QUORVANE_THREADS); the former value comes back at the end of the scope.
class ScopedThreads
{
public:
  explicit ScopedThreads(int threads)
  {
    const char* v = getenv("QUORVANE_THREADS");
    had = (v != nullptr);
    if (had) saved = v;
    setenv("QUORVANE_THREADS", std::to_string(threads).c_str(), 1);
  }
  ~ScopedThreads()
  {
    if (had) setenv("QUORVANE_THREADS", saved.c_str(), 1);
    else unsetenv("QUORVANE_THREADS");
  }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;

private:
  bool had;
  std::string saved;
};

using testfiles::sh;

inline std::string python() { return QUORVANE_PYTHON; }

inline std::string fixtures() { return std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures"; }

// Runs the Python LAS module (tests/fixtures/lasfile.py) with arguments.
inline int lasfile(const std::string& args)
{
  return sh(python() + " " + fixtures() + "/lasfile.py " + args + " >/dev/null");
}

using testfiles::read_file;
using testfiles::write_file;

using testfiles::capture;

inline std::string lascopy() { return std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy"; }
} // namespace lasio_test

#endif
