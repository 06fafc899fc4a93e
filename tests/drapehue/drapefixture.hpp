// The small fixture that the tests of drapehue's outputs share: an 8-bit RGB
// GeoTIFF in strips (images/strip16_rgb8.tif) and 300 points of format 1
// over it (points.las), made in a fresh folder.
#ifndef QUORVANE_TESTS_DRAPEFIXTURE_HPP
#define QUORVANE_TESTS_DRAPEFIXTURE_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace drapefixture
{
// Makes work/images/strip16_rgb8.tif and work/points.las anew.
inline void make(const std::string& work)
{
  const std::string python = QUORVANE_PYTHON;
  const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
  ASSERT_EQ(0, std::system(("rm -rf " + work + " && mkdir -p " + work + "/images").c_str()));
  ASSERT_EQ(0, std::system((python + " " + fixtures + "make_drape_images.py " + work + "/images strip16_rgb8.tif 2>" + work + "/images.log").c_str()));
  ASSERT_EQ(0, std::system((python + " " + fixtures + "drape_oracle.py make " + work + "/points.las " + work +
                            "/images/strip16_rgb8.tif --format 1 --version 2 --count 300 --extra 0 >/dev/null")
                               .c_str()));
}
} // namespace drapefixture

#endif
