#include "tools/sylvagrid/chunkedvaluearray.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>


ChunkedValueArray::ChunkedValueArray(I32 element_size, BOOL is_unsigned)
  : element_size(element_size), is_unsigned(is_unsigned), block_used(0), block_capacity(0), block_count(0),
    first_block(nullptr), current_block(nullptr)
{
  block_capacity = (element_size > 0) ? 1020 / element_size : 0;
  block_used = block_capacity; // the first add allocates the first block
}

ChunkedValueArray::~ChunkedValueArray()
{
  ChunkedValueBlock* block = first_block;
  while (block)
  {
    ChunkedValueBlock* next = block->next;
    delete block;
    block = next;
  }
}

void ChunkedValueArray::new_block()
{
  ChunkedValueBlock* block = new ChunkedValueBlock();
  memset(block, 0, sizeof(ChunkedValueBlock));
  if (current_block) current_block->next = block;
  else first_block = block;
  current_block = block;
  block_used = 0;
  block_count++;
}

BOOL ChunkedValueArray::get_all(void* buffer, I32 size) const
{
  const I64 needed = (I64)get_number() * element_size;
  if (needed > size)
  {
    fprintf(stderr, "ERROR: get_all() needs %d bytes but only %d provided\n", (I32)needed, size);
    return FALSE;
  }
  U8* out = (U8*)buffer;
  I64 copied = 0;
  for (const ChunkedValueBlock* block = first_block; block; block = block->next)
  {
    const I64 bytes = (I64)((block->next ? block_capacity : block_used)) * element_size;
    if (copied + bytes > size)
    {
      fprintf(stderr, "ERROR: get_all() incremental memcpy copies more than %d bytes\n", size);
      return FALSE;
    }
    memcpy(out + copied, block->values, (size_t)bytes);
    copied += bytes;
  }
  return TRUE;
}

// One quicksort for all value types: pivot in the middle, the two scans, a swap
// while the scans have not crossed, and the step past the crossing point that
// the last round always takes (undone when it went one too far on both sides).
// The two parts are independent, so the smaller one is sorted by recursion and
// the larger one by the loop, which bounds the depth of the recursion.
template <typename T, typename C>
static void quicksort(T* a, C* companion, I32 lo, I32 hi)
{
  while (lo < hi)
  {
    I32 i = lo;
    I32 j = hi;
    const T pivot = a[(i + j) / 2];
    do
    {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i < j)
      {
        std::swap(a[i], a[j]);
        if (companion) std::swap(companion[i], companion[j]);
      }
      i++;
      j--;
    } while (i <= j);
    if (i == j + 3)
    {
      i--;
      j++;
    }
    if ((j - lo) < (hi - i))
    {
      if (j > lo) quicksort(a, companion, lo, j);
      lo = i;
    }
    else
    {
      if (i < hi) quicksort(a, companion, i, hi);
      hi = j;
    }
  }
}

void sort_values(F32* values, I32 lo, I32 hi) { quicksort<F32, U8>(values, nullptr, lo, hi); }
void sort_values(I32* values, I32 lo, I32 hi) { quicksort<I32, U8>(values, nullptr, lo, hi); }
void sort_values(I32* values, U16* companion, I32 lo, I32 hi) { quicksort<I32, U16>(values, companion, lo, hi); }
void sort_values(U16* values, I32 lo, I32 hi) { quicksort<U16, U8>(values, nullptr, lo, hi); }

// Sorts n values of the range [lo, lo + 65535] by their offsets from lo, by the
// low then by the high byte (two stable passes through scratch).
template <typename T>
static void radix_sort_16(T* values, I32 n, T lo, std::vector<U32>& scratch)
{
  U32 low[256] = {0}, high[256] = {0};
  for (I32 i = 0; i < n; i++)
  {
    const U32 key = (U32)((I64)values[i] - (I64)lo);
    low[key & 0xFF]++;
    high[key >> 8]++;
  }
  U32 sum_low = 0, sum_high = 0;
  for (int b = 0; b < 256; b++)
  {
    const U32 l = low[b], h = high[b];
    low[b] = sum_low;
    high[b] = sum_high;
    sum_low += l;
    sum_high += h;
  }
  scratch.resize((size_t)n);
  U32* keys = scratch.data();
  for (I32 i = 0; i < n; i++)
  {
    const U32 key = (U32)((I64)values[i] - (I64)lo);
    keys[low[key & 0xFF]++] = key;
  }
  for (I32 i = 0; i < n; i++)
  {
    const U32 key = keys[i];
    values[high[key >> 8]++] = (T)((I64)lo + (I64)key);
  }
}

// Insertion sort for a handful of values; counting sort over [min, max] when
// that range is not much wider than the number of values; else a radix sort
// over a range of up to 65536 values, the library's sort beyond.
template <typename T>
static void sort_ascending_values(T* values, I32 n, std::vector<U32>& bins)
{
  if (n < 2) return;
  if (n <= 32)
  {
    for (I32 i = 1; i < n; i++)
    {
      const T v = values[i];
      I32 j = i;
      for (; j > 0 && values[j - 1] > v; j--) values[j] = values[j - 1];
      values[j] = v;
    }
    return;
  }
  T lo = values[0], hi = values[0];
  for (I32 i = 1; i < n; i++)
  {
    if (values[i] < lo) lo = values[i];
    else if (values[i] > hi) hi = values[i];
  }
  const U64 range = (U64)((I64)hi - (I64)lo) + 1;
  if (range > (U64)n + 256)
  {
    if (range <= 65536) radix_sort_16(values, n, lo, bins);
    else std::sort(values, values + n);
    return;
  }
  bins.assign((size_t)range, 0);
  for (I32 i = 0; i < n; i++) bins[(size_t)((I64)values[i] - (I64)lo)]++;
  T* out = values;
  for (size_t b = 0; b < (size_t)range; b++)
  {
    const U32 c = bins[b];
    if (c) out = std::fill_n(out, c, (T)((I64)lo + (I64)b));
  }
}

void sort_ascending(I32* values, I32 n, std::vector<U32>& bins) { sort_ascending_values(values, n, bins); }
void sort_ascending(U16* values, I32 n, std::vector<U32>& bins) { sort_ascending_values(values, n, bins); }
