// Test helpers of the golden-vector tests: byte strings written as hex in the
// vector files, readable byte differences for failures, and the folder of the
// vector files.
#ifndef QUORVANE_TESTS_GOLDEN_UTIL_HPP
#define QUORVANE_TESTS_GOLDEN_UTIL_HPP

#include "base/mydefs.hpp"

#include <cstdio>
#include <string>
#include <vector>

typedef std::vector<U8> Bytes;

inline Bytes from_hex(const std::string& s)
{
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back((U8)std::stoul(s.substr(i, 2), nullptr, 16));
  return b;
}

// At most max bytes from byte from on, "..." when more follow.
inline std::string to_hex(const Bytes& b, size_t from = 0, size_t max = 64)
{
  std::string s;
  char t[4];
  for (size_t i = from; i < b.size() && i < from + max; i++)
  {
    snprintf(t, sizeof(t), "%02X", b[i]);
    s += t;
  }
  if (b.size() > from + max) s += "...";
  return s;
}

// Where two byte strings first differ, for readable failures.
inline std::string first_difference(const Bytes& got, const Bytes& want)
{
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  if (i == got.size() && i == want.size()) return "equal";
  size_t from = i >= 8 ? i - 8 : 0;
  return "sizes " + std::to_string(got.size()) + " / " + std::to_string(want.size()) + ", first difference at byte " +
         std::to_string(i) + ": got " + to_hex(got, from, 24) + " want " + to_hex(want, from, 24) + " (from byte " +
         std::to_string(from) + ")";
}

// The path of a vector file in tests/compression/golden/.
inline std::string golden_path(const char* file)
{
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/compression/golden/" + file;
}

#endif
