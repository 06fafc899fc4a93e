// What the fuzz target does with one input, shared with the test that
// replays the inputs the fuzzer once found faults with (tests/fuzz/regressions):
// the input is a whole (compressed) LAS file, read from memory through the
// LAS reader with its chunk table, chunk decoders and corrupt-chunk recovery.
// Bytes of the project GUID, which the reader ignores, steer the read: byte
// 8 picks a decompress-selective mask, byte 9 asks for seeks and byte 10
// says where.
#ifndef QUORVANE_FUZZ_READ_STEERED_HPP
#define QUORVANE_FUZZ_READ_STEERED_HPP

#include "base/bytestreamin.hpp"
#include "core/lasreader_las.hpp"

#include <cstddef>
#include <cstdint>

inline void read_steered(const uint8_t* data, size_t size)
{
  static const U32 masks[4] = {0xFFFFFFFF, 0x1, 0x9, 0x0};
  const U8 steer_mask = size > 8 ? data[8] : 0;
  const U8 steer_seek = size > 9 ? data[9] : 0;
  const U8 seek_where = size > 10 ? data[10] : 0;
  LASreaderLAS reader;
  // the reader owns the stream from here on
  if (!reader.open(new ByteStreamInArrayLE(data, (I64)size), FALSE, masks[steer_mask & 3])) return;
  // a damaged header may announce any number of points: read a bounded number
  I64 budget = 100000;
  if ((steer_seek & 1) && reader.npoints > 0)
  {
    reader.seek((I64)((reader.npoints - 1) * (U64)seek_where / 255));
  }
  while (budget-- > 0 && reader.read_point())
  {
  }
  if (steer_seek & 2)
  {
    // back to the start after reading, as a reopen would
    if (reader.seek(0))
    {
      budget = 1000;
      while (budget-- > 0 && reader.read_point())
      {
      }
    }
  }
  reader.close();
}

#endif
