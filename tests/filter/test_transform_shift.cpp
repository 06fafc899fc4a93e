// Translations move the stored integers by whole quanta where that is proven:
// the points come out bit for bit as the operations' arithmetic makes them,
// with the same overflow counts, whatever the scale, offset and amount.
#include <gtest/gtest.h>

#include "core/lascoordinateshift.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "filter_test_util.hpp"

#include <cstdint>
#include <memory>
#include <random>

namespace
{
I64 overflows(const LAStransform& t)
{
  I64 n = 0;
  for (U32 i = 0; i < t.num_operations; i++) n += t.operations[i]->overflow;
  return n;
}

struct Quantizer
{
  F64 scale[3];
  F64 offset[3];
};
}

TEST(TranslationShift, EveryIntegerComesOutAsTheOperationsMakeIt)
{
  const Quantizer quantizers[] = {
    {{0.01, 0.01, 0.01}, {630000, 4834000, 0}},
    {{0.001, 0.001, 0.001}, {-1e6, 5e6, -100}},
    {{0.25, 1, 3}, {0.5, -0.0, 7}},
    {{1e-7, 1e-7, 1e-7}, {0.1, 45, 0.3}},
    {{0.01, 0.01, 0.01}, {1e9, -1e9, 1e9}},
    {{0.1, 0.3, 0.7}, {1e15, 0, 1}},
    {{1e-300, 1, 1}, {0, 0, 0}},
  };
  const char* transforms[] = {
    "-translate_z 1",
    "-translate_xyz 10 10 0",
    "-translate_xyz 0.005 -0.015 0.0049",            // half a quantum at 0.01
    "-translate_x 1e6 -translate_y -3.333 -translate_z 0.123456",
    "-translate_xyz 1e9 -1e9 21474836.47",          // results beyond 32 bits: counted
    "-transform_helmert 1,2,3",
    "-translate_z -0.005 -translate_z 0.01 -translate_x 0 -translate_y 1e-9",
    "-translate_x 0.0049999999 -translate_x 0.0049999999",
    "-translate_xyz 1e300 -1e300 nan",
    "-translate_z 1 -set_classification 2 -translate_x 3",   // not every operation a translation
  };
  std::mt19937 random(17);
  std::vector<I32> integers = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  for (I32 n : {1000, 100000, 100000000, 2147383647, 2147483647 - 1000000})
    for (I32 d = -2; d <= 2; d++) integers.push_back(n + d), integers.push_back(-n + d);
  for (int i = 0; i < 3000; i++) integers.push_back((I32)random());
  for (int i = 0; i < 3000; i++) integers.push_back((I32)(random() % 200001) - 100000);

  for (const Quantizer& q : quantizers)
    for (const char* options : transforms)
    {
      auto shifted = parsed<LAStransform>(options);
      auto reference = parsed<LAStransform>(options);
      TestPoint a, b;
      for (TestPoint* p : {&a, &b})
      {
        p->quantizer.x_scale_factor = q.scale[0];
        p->quantizer.y_scale_factor = q.scale[1];
        p->quantizer.z_scale_factor = q.scale[2];
        p->quantizer.x_offset = q.offset[0];
        p->quantizer.y_offset = q.offset[1];
        p->quantizer.z_offset = q.offset[2];
      }
      int wrong = 0;
      for (size_t i = 0; i < integers.size() && wrong < 5; i++)
      {
        const I32 X = integers[i], Y = integers[(i + 1) % integers.size()], Z = integers[(i + 2) % integers.size()];
        a.point.X = b.point.X = X;
        a.point.Y = b.point.Y = Y;
        a.point.Z = b.point.Z = Z;
        shifted->transform(&a.point);
        // the arithmetic of every operation, one after the other
        for (U32 k = 0; k < reference->num_operations; k++) reference->operations[k]->transform(&b.point);
        if (a.point.X != b.point.X || a.point.Y != b.point.Y || a.point.Z != b.point.Z)
        {
          ADD_FAILURE() << options << " scale " << q.scale[0] << " offset " << q.offset[0] << ": " << X << " " << Y << " " << Z
                        << " gave " << a.point.X << " " << a.point.Y << " " << a.point.Z << " for " << b.point.X << " "
                        << b.point.Y << " " << b.point.Z;
          wrong++;
        }
      }
      EXPECT_EQ(overflows(*reference), overflows(*shifted)) << options << " scale " << q.scale[0];
    }
}

TEST(TranslationShift, QuantaAreProvenOnlyAwayFromHalfAQuantum)
{
  struct Row { F64 s, o, t; BOOL proven; I64 k; };
  const Row rows[] = {
    {0.01, 630000, 10, TRUE, 1000},
    {0.01, 0, -0.0149, TRUE, -1},
    {0.01, 630000, 1, TRUE, 100},
    {0.001, 5e6, 0.1234, TRUE, 123},
    {0.01, 0, 0.005, FALSE, 0},             // t / s = 0.5: the rounding decides
    {0.01, 0, 0.0149999999999, FALSE, 0},   // too near the half for the bound
    {0.01, 0, 1e9, FALSE, 0},               // 10^11 quanta
    {0.0, 0, 1, FALSE, 0},
    {-0.01, 0, 1, FALSE, 0},
    {0.01, 0, NAN, FALSE, 0},
    {1e-9, 1e12, 1, FALSE, 0},              // the offset's rounding is larger than a quantum
  };
  for (const Row& r : rows)
  {
    I64 k = 0, lo = 0, hi = 0;
    EXPECT_EQ(r.proven, LAScoordinateShift::quanta(r.s, r.o, r.t, &k, &lo, &hi)) << r.s << " " << r.o << " " << r.t;
    if (!r.proven) continue;
    EXPECT_EQ(r.k, k) << r.t;
    // the integers whose results fit 32 bits
    EXPECT_EQ(std::max<I64>(INT32_MIN, (I64)INT32_MIN - r.k), lo);
    EXPECT_EQ(std::min<I64>(INT32_MAX, (I64)INT32_MAX - r.k), hi);
  }
}

// A transform whose points' coordinates as read are recorded records them
// for every point: the reader, which tries the shift before the transform,
// is offered none then; a filtered transform offers none either.
TEST(TranslationShift, CoordinatesAsReadAreRecordedForEveryPoint)
{
  auto t = parsed<LAStransform>("-translate_xyz 10 10 0");
  EXPECT_TRUE(t->coordinate_shift()->is_active());
  LAStransform::CoordinatesAsRead as_read;
  t->record_coordinates_as_read(&as_read);
  EXPECT_FALSE(t->coordinate_shift()->is_active());
  TestPoint p;
  p.point.X = 1234;
  p.point.Y = -5678;
  t->transform(&p.point);
  EXPECT_TRUE(as_read.recorded);
  EXPECT_EQ(12.34, as_read.x);
  EXPECT_EQ(-56.78, as_read.y);
  EXPECT_EQ(2234, p.point.X);
  EXPECT_EQ(-4678, p.point.Y);

  auto filtered = parsed<LAStransform>("-translate_z 1");
  LASfilter* keep = new LASfilter();
  char keep_class[] = "-keep_class 2";
  ASSERT_TRUE(keep->parse(keep_class));
  filtered->set_filter(keep);
  EXPECT_FALSE(filtered->coordinate_shift()->is_active());
  filtered->set_filter(nullptr);
  EXPECT_TRUE(filtered->coordinate_shift()->is_active());
}
