// Extra-bytes attributes of every data type as the filter criteria and the
// transform operations read and write them, with scale and offset, and with
// descriptors that promise more bytes than a point carries.
#include <gtest/gtest.h>

#include "core/lasattributer.hpp"
#include "filter/lasattributevalue.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "filter_test_util.hpp"

#include <cstring>

namespace
{
// starts: u8 0, i16s 1, u32so 3, i32 7, u64 11, f32 19, f64 23, i8x2 31, raw 33 (3 bytes)
struct AttributeFixture
{
  LASattributer attributer;
  TestPoint t;
  I32 starts[9];

  explicit AttributeFixture(U16 extra = 36) : t(1, (U16)(28 + extra))
  {
    LASattribute list[9] = {
      LASattribute(LAS_ATTRIBUTE_U8, "u8"),
      LASattribute(LAS_ATTRIBUTE_I16, "i16s"),
      LASattribute(LAS_ATTRIBUTE_U32, "u32so"),
      LASattribute(LAS_ATTRIBUTE_I32, "i32"),
      LASattribute(LAS_ATTRIBUTE_U64, "u64"),
      LASattribute(LAS_ATTRIBUTE_F32, "f32"),
      LASattribute(LAS_ATTRIBUTE_F64, "f64"),
      LASattribute(LAS_ATTRIBUTE_I8, "i8x2"),
      LASattribute(),
    };
    list[1].options |= LAS_ATTRIBUTE_OPTION_SCALE;
    list[1].scale[0] = 0.1;
    list[2].options |= LAS_ATTRIBUTE_OPTION_SCALE | LAS_ATTRIBUTE_OPTION_OFFSET;
    list[2].scale[0] = 0.1;
    list[2].offset[0] = 100.0;
    list[7].data_type = 12;    // a pair of I8
    list[8].data_type = 0;     // undocumented bytes
    list[8].options = 3;
    attributer.init_attributes(9, list);
    for (int k = 0; k < 9; k++) starts[k] = attributer.attribute_starts[k];
    t.point.attributer = &attributer;
  }
  template <typename T> void put(int index, T value) { memcpy(t.point.extra_bytes + starts[index], &value, sizeof(T)); }
  template <typename T> T get(int index) const { T v; memcpy(&v, t.point.extra_bytes + starts[index], sizeof(T)); return v; }
};

TEST(Attributes, ValuesOfEveryTypeWithScaleAndOffset)
{
  AttributeFixture f;
  ASSERT_EQ(36, f.t.point.extra_bytes_number);
  EXPECT_EQ(33, f.starts[8]);
  f.put<U8>(0, 200);
  f.put<I16>(1, -25);
  f.put<U32>(2, 7);
  f.put<I32>(3, -7);
  f.put<U64>(4, 0xFFFFFFFFFFFFFFFFull);
  f.put<F32>(5, 1.5f);
  f.put<F64>(6, -3.25);
  f.put<I8>(7, -5);
  const F64 expected[8] = {200.0, -2.5, 7 * 0.1 + 100.0, -7.0, -1.0, 1.5, -3.25, -5.0};
  for (int k = 0; k < 8; k++)
  {
    F64 v = 99.0;
    EXPECT_TRUE(lasattr::read(&f.t.point, k, &v)) << k;
    EXPECT_EQ(expected[k], v) << k;
  }
  // no value: undocumented bytes, indices beyond the list, negative indices, no attributer
  for (I64 index : {8LL, 9LL, -1LL, 2147483648LL})
  {
    F64 v = 99.0;
    EXPECT_FALSE(lasattr::read(&f.t.point, index, &v)) << index;
    EXPECT_EQ(0.0, v);
  }
  TestPoint bare;
  EXPECT_EQ(0.0, lasattr::value(&bare.point, 0));
}

TEST(Attributes, StoresRoundClampAtZeroAndKeepLowBytes)
{
  AttributeFixture f;
  struct Row { int index; F64 v; I64 raw; };
  const Row rows[] = {
    {0, 300.0, 44}, {0, -1.0, 0}, {0, 2.5, 3}, {0, 2.49, 2},
    {3, -2.6, -3}, {3, 2.5, 3}, {3, -2.5, -3},
    {1, -2.5, -25},                 // divided by the scale 0.1
    {2, 100.7, 7}, {2, -2.6, 0},    // minus the offset 100, divided by 0.1; below 0 stores 0
    {7, -300.0, (I8)(-300)},        // the low byte of -300
  };
  for (const Row& r : rows)
  {
    ASSERT_TRUE(lasattr::store(&f.t.point, r.index, r.v)) << r.index << " " << r.v;
    I64 raw = 0;
    switch (r.index)
    {
    case 0: raw = f.get<U8>(0); break;
    case 1: raw = f.get<I16>(1); break;
    case 2: raw = f.get<U32>(2); break;
    case 3: raw = f.get<I32>(3); break;
    case 7: raw = f.get<I8>(7); break;
    }
    EXPECT_EQ(r.raw, raw) << r.index << " " << r.v;
  }
  ASSERT_TRUE(lasattr::store(&f.t.point, 5, 1e40));
  EXPECT_TRUE(std::isinf(f.get<F32>(5)));
  ASSERT_TRUE(lasattr::store(&f.t.point, 4, 1e19));   // above the signed range, within U64
  EXPECT_EQ(10000000000000000000ull, f.get<U64>(4));
  ASSERT_TRUE(lasattr::store(&f.t.point, 4, std::nan("")));   // defined, no undefined conversion
  f.put<U8>(8, 0xAB);
  EXPECT_FALSE(lasattr::store(&f.t.point, 8, 1.0));
  EXPECT_EQ(0xAB, f.get<U8>(8)) << "undocumented bytes are never written";
}

// The descriptors promise 36 bytes, the records carry 10: attributes beyond
// them are missing and never written (the sanitizer sees any stray access).
TEST(Attributes, DescriptorsBeyondTheRecordAreMissing)
{
  AttributeFixture f(10);
  ASSERT_EQ(10, f.t.point.extra_bytes_number);
  f.put<U8>(0, 9);
  EXPECT_EQ(9.0, lasattr::value(&f.t.point, 0));
  F64 v;
  EXPECT_TRUE(lasattr::read(&f.t.point, 2, &v));     // bytes 3 to 6
  EXPECT_FALSE(lasattr::read(&f.t.point, 3, &v));    // bytes 7 to 10
  EXPECT_FALSE(lasattr::store(&f.t.point, 3, 5.0));
  EXPECT_FALSE(lasattr::store(&f.t.point, 6, 5.0));

  LAStransform transform;
  char options[] = "-set_attribute 6 5 -copy_z_into_attribute 4 -scale_attribute 3 2 -copy_register_into_attribute 0 6";
  ASSERT_TRUE(transform.parse(options));
  transform.transform(&f.t.point);
}

TEST(Attributes, FilterCriteriaCompareTheValue)
{
  AttributeFixture f;
  f.put<I16>(1, -25);   // -2.5
  struct Row { const char* options; const char* command; BOOL drops; };
  const Row rows[] = {
    {"-keep_attribute_below 1 -2.0", "-keep_attribute_below 1 -2.000000 ", FALSE},
    {"-keep_attribute_below 1 -2.5", "-keep_attribute_below 1 -2.500000 ", TRUE},
    {"-keep_attribute_above 1 -2.5", "-keep_attribute_above 1 -2.500000 ", TRUE},
    {"-keep_attribute_between 1 -3 -2.5", "-keep_attribute_between 1 -3.000000 -2.500000 ", FALSE},
    {"-drop_attribute_below 1 -2.4", "-drop_attribute_below 1 -2.400000 ", TRUE},
    {"-drop_attribute_above 1 -2.6", "-drop_attribute_above 1 -2.600000 ", TRUE},
    {"-drop_attribute_between 1 -2.5 -2.5", "-drop_attribute_between 1 -2.500000 -2.500000 ", TRUE},
    // a missing attribute reads 0
    {"-keep_attribute_below 20 5.0", "-keep_attribute_below 20 5.000000 ", FALSE},
    {"-keep_attribute_above -1 -1", "-keep_attribute_above 4294967295 -1.000000 ", FALSE},
    {"-drop_attribute_below 8 0.5", "-drop_attribute_below 8 0.500000 ", TRUE},
    // a threshold that "%lf" cannot write survives the option text
    {"-drop_attribute_above 1 1e-7", "-drop_attribute_above 1 1e-07 ", FALSE},
  };
  for (const Row& r : rows)
  {
    ArgVector args(r.options);
    LASfilter filter;
    ASSERT_TRUE(filter.parse(args.argc(), args.argv.data())) << r.options;
    EXPECT_EQ(r.command, filter.get_command());
    EXPECT_EQ(r.drops, filter.filter(&f.t.point)) << r.options;
    std::string command = filter.get_command();
    LASfilter again;
    ASSERT_TRUE(again.parse(&command[0]));
    EXPECT_EQ(r.command, again.get_command());
    EXPECT_EQ(r.drops, again.filter(&f.t.point)) << r.options;
  }
}
} // namespace
