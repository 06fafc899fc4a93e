// The layer classes that store no arithmetic-coded values (and the delete
// layer with its single coded bit): header changes, an added VLR, raw
// classification, user data, Z and RGB, deleted points, appended points, and
// a filter or a transform applied again when the layers are read.
#ifndef QUORVANE_LASLAYER_RAW_HPP
#define QUORVANE_LASLAYER_RAW_HPP

#include "layers/laslayer.hpp"
#include "core/laswriter.hpp"

class ArithmeticEncoder;
class ArithmeticDecoder;
class ArithmeticBitModel;
class LASfilter;
class LAStransform;

class LASlayerHeader : public LASlayer
{
public:
  LASlayerHeader(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint*) override { return TRUE; }
  BOOL read_point(LASpoint*) override { return TRUE; }
};

class LASlayerAddVLR : public LASlayer
{
public:
  CHAR user_id[16];
  U16 record_id;
  U16 record_length_after_header;
  U8* data;   // owned
  BOOL add_always;

  LASlayerAddVLR(LASheader* header, const char* user_id, U16 record_id, U16 record_length_after_header, const U8* data,
                 BOOL add_always, U32 modification_mask, const char* description);
  ~LASlayerAddVLR() override;
  BOOL write_point(const LASpoint*) override { return TRUE; }
  BOOL read_point(LASpoint*) override { return TRUE; }
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
  // Puts the VLR into a header: replaces the record with the same user id
  // and record id unless add_always. The layered reader calls it once all
  // layers are loaded, so a failed load leaves the VLRs as they were.
  BOOL add_to_header(LASheader* header) const;
};

class LASlayerReplaceClassificationRaw : public LASlayer
{
public:
  U8 max_value_bits;
  LASlayerReplaceClassificationRaw(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
private:
  LASlayerPalette palette;
};

class LASlayerReplaceUserDataRaw : public LASlayer
{
public:
  U8 few_values;
  U8 max_value_bits;
  LASlayerReplaceUserDataRaw(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
private:
  LASlayerPalette palette;
};

class LASlayerReplaceZRaw : public LASlayer
{
public:
  U8 max_value_bits;   // 32 or 16
  LASlayerReplaceZRaw(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
};

class LASlayerAddRGBRaw : public LASlayer
{
public:
  U8 lower_byte_zero;
  LASlayerAddRGBRaw(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL update_point(LASheader* header, LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
};

class LASlayerDelete : public LASlayer
{
public:
  LASinventory inventory;
  LASlayerDelete(LASheader* header, U32 modification_mask, const char* description);
  ~LASlayerDelete() override;
  BOOL init_writing(ByteStreamOut* stream) override;
  BOOL init_reading(ByteStreamIn* stream) override;
  BOOL write_point(const LASpoint* point) override;
  // TRUE when the bit coded for the last point written was 1 (an ignored
  // point is never deleted, as a reader never deletes it).
  BOOL deletes_point() const override { return deleted; }
  BOOL read_point(LASpoint* point) override;
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL done_reading(ByteStreamIn* stream) override;
  BOOL update_header() override;
private:
  void release();
  ArithmeticEncoder* enc;
  ArithmeticDecoder* dec;
  ArithmeticBitModel* models[2];
  U32 last;
  BOOL deleted;
};

class LASlayerAppend : public LASlayer
{
public:
  LASinventory inventory;
  I64 count;
  I64 first_index;
  I64 end_index;
  LASlayerAppend(LASheader* header, U32 modification_mask, const char* description);
  BOOL init_writing(ByteStreamOut* stream) override;
  BOOL init_reading(ByteStreamIn* stream) override;
  BOOL write_point(const LASpoint* point) override;
  // The points of the point file pass untouched.
  BOOL read_point(LASpoint* point) override;
  // The next appended point, once the point file has ended; FALSE when all
  // were delivered.
  BOOL read_appended_point(LASpoint* point);
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL update_header() override;
private:
  I64 end_index_position;
  I64 appended;
};

class LASlayerFilter : public LASlayer
{
public:
  LASinventory inventory;
  LASlayerFilter(LASheader* header, const char* command, U32 modification_mask, const char* description);
  ~LASlayerFilter() override;
  BOOL init_writing(ByteStreamOut* stream) override;
  BOOL init_reading(ByteStreamIn* stream) override;
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL done_reading(ByteStreamIn* stream) override;
  BOOL update_header() override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
  const std::string& get_command_text() const { return command; }
private:
  std::string command;
  LASfilter* filter;
};

class LASlayerTransform : public LASlayer
{
public:
  LASinventory inventory;
  LASlayerTransform(LASheader* header, const char* command, U32 modification_mask, const char* description);
  ~LASlayerTransform() override;
  BOOL init_writing(ByteStreamOut* stream) override;
  BOOL init_reading(ByteStreamIn* stream) override;
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL done_reading(ByteStreamIn* stream) override;
  BOOL update_header() override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
  const std::string& get_command_text() const { return command; }
private:
  std::string command;
  LAStransform* transform;
};

// Grows a point's layout by RGB (and NIR) when it lacks them: from the
// header's point format when that has them, else by adding the colour item.
BOOL laslayer_add_colour_to_point(LASheader* header, LASpoint* point, BOOL with_nir);

#endif
