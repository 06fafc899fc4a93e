// The raw item writers of the point frame: every item is a block copy from
// the point's field to the stream, except POINT14, whose 30-byte record is
// built field by field from the point (legacy and extended fields).
#ifndef QUORVANE_LASWRITEITEMRAW_HPP
#define QUORVANE_LASWRITEITEMRAW_HPP

#include "base/bytestreamout.hpp"
#include "core/laspoint.hpp"

class LASwriteItemRaw
{
public:
  LASwriteItemRaw() : outstream(nullptr) {}
  virtual ~LASwriteItemRaw() {}
  BOOL init(ByteStreamOut* outstream) { this->outstream = outstream; return outstream != nullptr; }
  // Writes one item; FALSE when the stream fails.
  virtual BOOL write(const U8* item, U32& context) = 0;
protected:
  ByteStreamOut* outstream;
};

// Every item but POINT14: its bytes as one block.
class LASwriteItemRaw_BLOCK : public LASwriteItemRaw
{
public:
  explicit LASwriteItemRaw_BLOCK(U32 size) : size(size) {}
  BOOL write(const U8* item, U32&) override { return outstream->put_bytes(item, size); }
private:
  U32 size;
};

// POINT14: `item` is the LASpoint itself.
class LASwriteItemRaw_POINT14 : public LASwriteItemRaw
{
public:
  BOOL write(const U8* item, U32&) override
  {
    convert((const LASpoint*)item, buffer);
    return outstream->put_bytes(buffer, 30);
  }
  // The conversion of a point into a 30-byte POINT14 record.
  static void convert(const LASpoint* point, U8* record);
private:
  U8 buffer[30];
};

#endif
