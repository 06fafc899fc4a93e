// One C stream opened for reading and writing, seen as an input and an
// output byte stream at once (the layer-file writer reads an existing LAY
// file's header through it and then appends). It never closes the stream.
#ifndef QUORVANE_BYTESTREAMINOUT_HPP
#define QUORVANE_BYTESTREAMINOUT_HPP

#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"

class ByteStreamInOut : public ByteStreamInFileLE, public ByteStreamOutFileLE
{
public:
  explicit ByteStreamInOut(FILE* file) : ByteStreamInFileLE(file), ByteStreamOutFileLE(file) {}
  ByteStreamIn* as_in() { return this; }
  ByteStreamOut* as_out() { return this; }
  // one position for both directions (a switch between reading and writing
  // on a C stream needs a positioning call, which seek provides)
  I64 tell() const override { return ByteStreamInFileLE::tell(); }
  BOOL is_seekable() const override { return ByteStreamInFileLE::is_seekable(); }
  BOOL seek(const I64 position) override { return ByteStreamOutFileLE::seek(position); }
  BOOL seek_end(const I64 distance = 0) override { return ByteStreamInFileLE::seek_end(distance); }
  BOOL seek_end() override { return ByteStreamInFileLE::seek_end(0); }
};

#endif
