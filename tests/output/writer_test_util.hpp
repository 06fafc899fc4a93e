// Small headers and points for the writer tests, files in a scratch folder,
// and little-endian field access for decoding what the writers wrote.
#ifndef QUORVANE_WRITER_TEST_UTIL_HPP
#define QUORVANE_WRITER_TEST_UTIL_HPP

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "tests/support/testfiles.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace writertest
{
inline const U16 base_sizes[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// A header of a point format with the given quantizer; `attributes` extra-bytes
// descriptors lengthen the records.
inline void make_header(LASheader& h, U8 format, F64 scale, F64 offset_x, F64 offset_y, F64 offset_z, U32 count,
                        const std::vector<LASattribute>& attributes = {})
{
  h.point_data_format = format;
  h.version_minor = (format > 5) ? 4 : 2;
  h.x_scale_factor = h.y_scale_factor = h.z_scale_factor = scale;
  h.x_offset = offset_x;
  h.y_offset = offset_y;
  h.z_offset = offset_z;
  h.number_of_point_records = (format > 5) ? 0 : count;
  h.extended_number_of_point_records = count;
  h.point_data_record_length = base_sizes[format];
  for (const LASattribute& a : attributes)
  {
    h.add_attribute(a);
    h.point_data_record_length = (U16)(h.point_data_record_length + a.get_size());
  }
}

inline void make_point(LASpoint& p, const LASheader& h)
{
  ASSERT_TRUE(p.init(&h, h.point_data_format, h.point_data_record_length, &h));
}

inline std::vector<U8> read_bytes(const std::string& name)
{
  const std::string s = testfiles::read_file(name);
  return std::vector<U8>(s.begin(), s.end());
}

inline std::string read_text(const std::string& name) { return testfiles::read_file(name); }

template <typename T>
inline T field(const std::vector<U8>& b, size_t at)
{
  T v;
  memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

struct Scratch : testfiles::ScratchDir
{
  Scratch() : testfiles::ScratchDir("output") {}
};
} // namespace writertest

#endif
