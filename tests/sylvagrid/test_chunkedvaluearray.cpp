// Value arrays across block boundaries, narrowing, and the in-place sorts.
#include "tools/sylvagrid/chunkedvaluearray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct ArrayCase
{
  I32 element_size;
  BOOL is_unsigned;
  I32 count;         // values added: 1, 2, 3, ... (or the narrowing inputs)
  I32 blocks;        // blocks expected afterwards
};

// Sizes a buffer of get_number() elements of type T and passes get_all its length in bytes. It
// then widens each value to I64, so arrays of any width compare against one expected vector. A
// refused get_all is recorded as a test failure, but the buffer is still returned.
template <typename T>
std::vector<I64> read_back(const ChunkedValueArray& a)
{
  std::vector<T> buffer(a.get_number());
  EXPECT_TRUE(a.get_all(buffer.data(), (I32)(buffer.size() * sizeof(T))));
  return std::vector<I64>(buffer.begin(), buffer.end());
}

// Picks the element type from element_size and is_unsigned. Any size other than 4 or 2 is read as
// bytes.
std::vector<I64> read_all(const ChunkedValueArray& a)
{
  if (a.element_size == 4) return read_back<I32>(a);
  if (a.element_size == 2) return a.is_unsigned ? read_back<U16>(a) : read_back<I16>(a);
  return a.is_unsigned ? read_back<U8>(a) : read_back<I8>(a);
}
} // namespace

// Values go in through add() and come back through get_all() via read_all(). The test checks the
// block count and the element count for each row.
TEST(ChunkedValueArray, BlocksOpenAtCapacityAndValuesComeBackInOrder)
{
  // In every row the largest count that still needs one block uses 1020 bytes of values: 255*4,
  // 510*2 and 1020*1. One value more opens a second block, and 765*4 = 3060 fills exactly three
  // blocks.
  const ArrayCase cases[] = {
    {4, FALSE, 0, 0},   {4, FALSE, 1, 1},   {4, FALSE, 255, 1}, {4, FALSE, 256, 2},
    {4, FALSE, 765, 3}, {2, TRUE, 510, 1},  {2, TRUE, 511, 2},  {1, TRUE, 1020, 1},
    {1, TRUE, 1021, 2},
  };
  for (const ArrayCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "size " << c.element_size << " count " << c.count);
    ChunkedValueArray a(c.element_size, c.is_unsigned);
    // A new array holds no block until the first add, so the zero-count row expects block_count 0.
    EXPECT_EQ(a.first_block, nullptr);
    std::vector<I64> expected;
    for (I32 i = 0; i < c.count; i++)
    {
      // One-byte rows are unsigned and stay in 0..255 through (i*7)%256, so no value is clamped.
      // Wider rows use i*13, at most 764*13 = 9932, which fits every width tested.
      const I32 v = (c.element_size == 1) ? (i * 7) % 256 : i * 13;
      ASSERT_TRUE(a.add(v));
      expected.push_back(v);
    }
    EXPECT_EQ(a.block_count, c.blocks);
    EXPECT_EQ(a.get_number(), c.count);
    // Comparing the whole vector also checks that order survives each block boundary.
    EXPECT_EQ(read_all(a), expected);
  }
}

TEST(ChunkedValueArray, NarrowingClampsToTheElementRange)
{
  // Each row gives the input to add and the value read back. Inputs outside the element range
  // saturate at the nearest bound instead of wrapping: 70000 gives 65535 for unsigned 16-bit, and
  // -200 gives -128 for a signed byte.
  struct Narrow { I32 size; BOOL is_unsigned; I32 in; I64 out; } cases[] = {
    {2, TRUE, 65535, 65535},  {2, TRUE, 70000, 65535},   {2, TRUE, -5, 0},     {2, TRUE, 1234, 1234},
    {2, FALSE, 40000, 32767}, {2, FALSE, -40000, -32768}, {2, FALSE, -7, -7},
    {1, TRUE, 300, 255},      {1, TRUE, -1, 0},           {1, FALSE, 200, 127}, {1, FALSE, -200, -128},
    {4, FALSE, I32_MIN, I32_MIN}, {4, FALSE, I32_MAX, I32_MAX},
  };
  for (const Narrow& c : cases)
  {
    ChunkedValueArray a(c.size, c.is_unsigned);
    ASSERT_TRUE(a.add(c.in));
    EXPECT_EQ(read_all(a), std::vector<I64>{c.out}) << c.size << " " << c.is_unsigned << " " << c.in;
  }
  // An element size of 3 makes add return FALSE.
  ChunkedValueArray odd(3, FALSE);
  EXPECT_FALSE(odd.add(1));
}

TEST(ChunkedValueArray, GetAllRefusesASmallBuffer)
{
  ChunkedValueArray a(4, FALSE);
  for (int i = 0; i < 300; i++) a.add(i);
  std::vector<I32> buffer(300, -1);
  testing::internal::CaptureStderr();
  // 300 four-byte values need 1200 bytes. A buffer announced as 299*4 = 1196 bytes is refused, and
  // the message names both sizes.
  EXPECT_FALSE(a.get_all(buffer.data(), 299 * 4));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: get_all() needs 1200 bytes but only 1196 provided\n");
  // The first slot still holds -1, so the size check runs before any copying.
  EXPECT_EQ(buffer[0], -1); // nothing copied
}

TEST(SortValues, SortsLikeTheStandardLibraryAndMovesTheCompanion)
{
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++)
  {
    const int n = 1 + (int)(rng() % 300);
    // With range 3 the keys are rng%3 - 1, that is -1, 0 or 1, which gives long runs of equal
    // keys.
    const int range = (round % 3 == 0) ? 3 : 100000; // many ties in every third round
    std::vector<I32> keys(n);
    std::vector<U16> companion(n);
    std::vector<std::pair<I32, U16>> pairs(n);
    for (int i = 0; i < n; i++)
    {
      keys[i] = (I32)(rng() % range) - range / 2;
      companion[i] = (U16)(keys[i] * 3 + 7); // a function of the key, so ties stay consistent
      pairs[i] = {keys[i], companion[i]};
    }
    std::vector<I32> plain = keys;
    std::vector<U16> u16(companion);
    std::vector<F32> f32(keys.begin(), keys.end());
    // The companion overload permutes the U16 array alongside the keys. Equal keys carry equal
    // companions, so the result matches std::sort of the pairs whether or not the sort is stable.
    sort_values(keys.data(), companion.data(), 0, n - 1);
    sort_values(plain.data(), 0, n - 1);
    // The U16 companions wrap modulo 65536 and so are not in key order. This copy is only checked
    // for being sorted.
    sort_values(u16.data(), 0, n - 1);
    // The keys lie within plus or minus 50000, so their F32 copies are exact and the float sort
    // must reproduce the integer order.
    sort_values(f32.data(), 0, n - 1);
    std::sort(pairs.begin(), pairs.end());
    for (int i = 0; i < n; i++)
    {
      ASSERT_EQ(keys[i], pairs[i].first);
      ASSERT_EQ(companion[i], pairs[i].second);
      ASSERT_EQ(plain[i], pairs[i].first);
      ASSERT_EQ(f32[i], (F32)pairs[i].first);
    }
    ASSERT_TRUE(std::is_sorted(u16.begin(), u16.end()));
  }
  // an already sorted run of a million values stays shallow and fast
  std::vector<I32> big(1000000);
  for (size_t i = 0; i < big.size(); i++) big[i] = (I32)i;
  sort_values(big.data(), 0, (I32)big.size() - 1);
  EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
}

// The counting sort and its fallbacks give the quicksort's order: values of a
// narrow range (ties), ranges too wide to count (the radix sort up to 65536
// values, negative ones too, the library's sort beyond), both ends of the
// 32-bit range, runs at the insertion-sort threshold and 16-bit values.
TEST(SortAscending, OrdersLikeTheQuicksort)
{
  std::mt19937 rng(11);
  const struct
  {
    int n;
    I64 lo, hi;
  } cases[] = {{1, 0, 0},         {2, 3, 5},         {32, -3, 3},        {33, -3, 3},
               {500, 137, 3300},  {5000, 0, 4000},   {5000, -40, 40},    {300, -2147483647 - 1, 2147483647},
               {3000, 0, 1000000}, {40, -2147483647 - 1, -2147483647 - 1}, {2000, -30000, 35535},
               {700, -40000, 25536}, {700, -40000, 25537}};
  // One bins vector is handed to every sort_ascending call across all cases.
  std::vector<U32> bins;
  for (const auto& c : cases)
  {
    std::vector<I32> a(c.n);
    std::vector<U16> u(c.n);
    // The span is the count of values in [lo, hi], computed in U64 because the full 32-bit range
    // has 2^32 of them. The last three rows span 65536, 65537 and 65538 values.
    const U64 span = (U64)(c.hi - c.lo) + 1;
    for (int i = 0; i < c.n; i++)
    {
      // Two 32-bit draws of mt19937 make one 64-bit number, which is reduced modulo the span and
      // offset by lo.
      a[i] = (I32)(c.lo + (I64)(((U64)rng() << 32 | rng()) % span));
      // The U16 array takes the low 16 bits of each I32 value.
      u[i] = (U16)(a[i] & 0xFFFF);
    }
    std::vector<I32> expected_a = a;
    std::vector<U16> expected_u = u;
    sort_values(expected_a.data(), 0, c.n - 1);
    sort_values(expected_u.data(), 0, c.n - 1);
    sort_ascending(a.data(), c.n, bins);
    sort_ascending(u.data(), c.n, bins);
    EXPECT_EQ(a, expected_a) << c.n << " values in [" << c.lo << ", " << c.hi << "]";
    EXPECT_EQ(u, expected_u) << c.n << " values in [" << c.lo << ", " << c.hi << "]";
  }
}
