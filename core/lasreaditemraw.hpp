// The raw item readers of the point frame: every item is a block copy from
// the stream into the point's field, except POINT14, whose 30-byte record is
// converted field by field into the point (legacy and extended fields).
#ifndef QUORVANE_LASREADITEMRAW_HPP
#define QUORVANE_LASREADITEMRAW_HPP

#include "base/bytestreamin.hpp"
#include "core/laspoint.hpp"

class LASreadItemRaw
{
public:
  LASreadItemRaw() : instream(nullptr) {}
  virtual ~LASreadItemRaw() {}
  BOOL init(ByteStreamIn* instream) { this->instream = instream; return instream != nullptr; }
  // Reads one item into `item`; the end of the stream throws the int -1.
  virtual BOOL read(U8* item, U32& context) = 0;
protected:
  ByteStreamIn* instream;
};

// POINT10, GPSTIME11, RGB12, RGB14, RGBNIR14, WAVEPACKET13, WAVEPACKET14,
// BYTE and BYTE14: the item's bytes as one block.
class LASreadItemRaw_BLOCK : public LASreadItemRaw
{
public:
  explicit LASreadItemRaw_BLOCK(U32 size) : size(size) {}
  BOOL read(U8* item, U32&) override { instream->get_bytes(item, size); return TRUE; }
private:
  U32 size;
};

// POINT14: `item` is the LASpoint itself.
class LASreadItemRaw_POINT14 : public LASreadItemRaw
{
public:
  BOOL read(U8* item, U32&) override
  {
    instream->get_bytes(buffer, 30);
    convert(buffer, (LASpoint*)item);
    return TRUE;
  }
  // The conversion of a 30-byte POINT14 record into a point.
  static void convert(const U8* record, LASpoint* point);
private:
  U8 buffer[30];
};

#endif
