// The stored reader: keeps every point of the first pass over the reader it
// wraps in memory, as a compressed LAS file, and serves every later pass from
// that memory file. The way to read standard input twice.
#ifndef QUORVANE_LASREADER_STORED_HPP
#define QUORVANE_LASREADER_STORED_HPP

#include "input/lasreader_merged.hpp"

class LASreaderLAS;
class LASwriterLAS;
class ByteStreamOutArrayLE;
class ByteStreamInArrayLE;

class LASreaderStored : public LASreaderInner
{
public:
  // the first allocation of the memory file is at most this large; it grows as needed
  static constexpr I64 MAX_INITIAL_ALLOCATION = 64 * 1024 * 1024;

  LASreaderStored();
  ~LASreaderStored() override;

  // Takes the inner reader (from now on, also when open fails) and its header over.
  BOOL open(LASreader* lasreader);
  // Replays the stored points from the start.
  BOOL reopen();

  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;
  // FALSE while the LAS header box of the input is one that its points cannot
  // reach; the first pass finds their extent, which the memory file keeps.
  BOOL has_exact_bounding_box() const override { return box_exact; }

private:
  void close_writer();

  LASwriterLAS* laswriter;           // owned during the first pass
  ByteStreamOutArrayLE* streamout;   // owned: the memory file being written
  ByteStreamInArrayLE* streamin;     // owned: the memory file being replayed
  U8* data;                          // owned (C allocator): the memory file's bytes once stored
  I64 data_size;
  BOOL box_exact;
};

#endif
