// Codecs of the POINT10 item (the 20-byte core of LAS point formats 0 to 5):
// version 1 (median-of-three coordinate predictions) and version 2 (return
// map contexts, running medians, per-return intensity and height predictions).
// The item pointer is the point record, whose first 20 bytes are the POINT10
// record: X, Y, Z (I32), intensity (U16), bit byte, classification byte,
// scan angle rank, user data (U8 each), point source ID (U16).
#ifndef QUORVANE_COMPRESSEDITEM_POINT10_HPP
#define QUORVANE_COMPRESSEDITEM_POINT10_HPP

#include "compression/compresseditem.hpp"

class CompressedItemWriter_POINT10_v1 : public CompressedItemWriter
{
public:
  CompressedItemWriter_POINT10_v1(ArithmeticEncoder* enc);
  ~CompressedItemWriter_POINT10_v1() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  // The previous POINT10 record, the reference for every prediction and for the change mask; it is
  // replaced at the end of each write.
  U8 last_item[20];
  // Ring of the last three X differences; last_incr is the slot the next difference overwrites and
  // cycles through 0, 1, 2.
  I32 last_x_diff[3];
  I32 last_y_diff[3];
  I32 last_incr;
  IntegerCompressor* ic_dx;
  IntegerCompressor* ic_dy;
  IntegerCompressor* ic_z;
  IntegerCompressor* ic_intensity;
  IntegerCompressor* ic_scan_angle_rank;
  IntegerCompressor* ic_point_source_ID;
  ArithmeticSymbolModel* m_changed_values;
  // One model per previous value of the byte, null until lazy_model creates it at first use.
  ArithmeticSymbolModel* m_bit_byte[256];
  ArithmeticSymbolModel* m_classification[256];
  ArithmeticSymbolModel* m_user_data[256];
};

// Holds the same state as the version 1 writer; both must receive the same calls for their state
// to stay equal.
class CompressedItemReader_POINT10_v1 : public CompressedItemReader
{
public:
  CompressedItemReader_POINT10_v1(ArithmeticDecoder* dec);
  ~CompressedItemReader_POINT10_v1() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U8 last_item[20];
  I32 last_x_diff[3];
  I32 last_y_diff[3];
  I32 last_incr;
  IntegerCompressor* ic_dx;
  IntegerCompressor* ic_dy;
  IntegerCompressor* ic_z;
  IntegerCompressor* ic_intensity;
  IntegerCompressor* ic_scan_angle_rank;
  IntegerCompressor* ic_point_source_ID;
  ArithmeticSymbolModel* m_changed_values;
  ArithmeticSymbolModel* m_bit_byte[256];
  ArithmeticSymbolModel* m_classification[256];
  ArithmeticSymbolModel* m_user_data[256];
};

class CompressedItemWriter_POINT10_v2 : public CompressedItemWriter
{
public:
  CompressedItemWriter_POINT10_v2(ArithmeticEncoder* enc);
  ~CompressedItemWriter_POINT10_v2() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  U8 last_item[20];
  // Last intensity per return context m from the return tables; the change flag compares with this
  // slot rather than with the previous record.
  U16 last_intensity[16];
  // Running medians of recent X differences, one per return context m.
  RunningMedian5 last_x_diff_median5[16];
  RunningMedian5 last_y_diff_median5[16];
  // Last Z per return level l, the prediction for the next point of the same level.
  I32 last_height[8];
  ArithmeticSymbolModel* m_changed_values;
  IntegerCompressor* ic_intensity;
  // Two models of the scan angle rank difference, picked by bit 6 of the current bit byte.
  ArithmeticSymbolModel* m_scan_angle_rank[2];
  IntegerCompressor* ic_point_source_ID;
  ArithmeticSymbolModel* m_bit_byte[256];
  ArithmeticSymbolModel* m_classification[256];
  ArithmeticSymbolModel* m_user_data[256];
  IntegerCompressor* ic_dx;
  IntegerCompressor* ic_dy;
  IntegerCompressor* ic_z;
};

// Mirrors the version 2 writer's state; its init also zeroes the intensity of last_item.
class CompressedItemReader_POINT10_v2 : public CompressedItemReader
{
public:
  CompressedItemReader_POINT10_v2(ArithmeticDecoder* dec);
  ~CompressedItemReader_POINT10_v2() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U8 last_item[20];
  U16 last_intensity[16];
  RunningMedian5 last_x_diff_median5[16];
  RunningMedian5 last_y_diff_median5[16];
  I32 last_height[8];
  ArithmeticSymbolModel* m_changed_values;
  IntegerCompressor* ic_intensity;
  ArithmeticSymbolModel* m_scan_angle_rank[2];
  IntegerCompressor* ic_point_source_ID;
  ArithmeticSymbolModel* m_bit_byte[256];
  ArithmeticSymbolModel* m_classification[256];
  ArithmeticSymbolModel* m_user_data[256];
  IntegerCompressor* ic_dx;
  IntegerCompressor* ic_dy;
  IntegerCompressor* ic_z;
};

#endif
