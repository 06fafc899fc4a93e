// The pointwise-compressed layer classes: one point field per point through
// the arithmetic coder, with adaptive models chosen by the point's return
// context or the value coded before, and the integer compressor for Z,
// coordinate differences and the extended scan angle.
#ifndef QUORVANE_LASLAYER_COMPRESSED_HPP
#define QUORVANE_LASLAYER_COMPRESSED_HPP

#include "layers/laslayer.hpp"

#include <vector>

class ArithmeticEncoder;
class ArithmeticDecoder;
class ArithmeticBitModel;
class ArithmeticSymbolModel;
class IntegerCompressor;

// Shared by the compressed classes: the coder on the layer's stream, the
// models it created (lazily), and the end of coding.
class LASlayerCompressed : public LASlayer
{
public:
  LASlayerCompressed(LASheader* header, U32 modification_mask, const char* description);
  ~LASlayerCompressed() override;
  BOOL init_writing(ByteStreamOut* stream) override;
  BOOL init_reading(ByteStreamIn* stream) override;
  BOOL done_writing(ByteStreamOut* stream) override;
  BOOL done_reading(ByteStreamIn* stream) override;
protected:
  // Called once the coder is started (writing and reading).
  virtual BOOL init_models() { return TRUE; }
  ArithmeticBitModel* bit_model(std::vector<ArithmeticBitModel*>& models, U32 index);
  ArithmeticSymbolModel* symbol_model(std::vector<ArithmeticSymbolModel*>& models, U32 index, U32 symbols);
  void encode_bit(std::vector<ArithmeticBitModel*>& models, U32 index, U32 bit);
  U32 decode_bit(std::vector<ArithmeticBitModel*>& models, U32 index);
  void encode_symbol(std::vector<ArithmeticSymbolModel*>& models, U32 index, U32 symbols, U32 symbol);
  U32 decode_symbol(std::vector<ArithmeticSymbolModel*>& models, U32 index, U32 symbols);
  IntegerCompressor* make_integer_compressor(U32 bits, U32 contexts, U32 bits_high);
  // Destroys every model and integer compressor and the coder.
  void release();

  ArithmeticEncoder* enc;
  ArithmeticDecoder* dec;
  // the models of the class (created lazily, destroyed with the coder)
  std::vector<ArithmeticBitModel*> bits;
  std::vector<ArithmeticSymbolModel*> symbols;
  IntegerCompressor* ic;
  U32 last;
};

class LASlayerReplaceClassificationCompressed : public LASlayerCompressed
{
public:
  U32 num_classifications;   // 0: the default list of the classes 0 to 31
  std::vector<U8> classifications;
  BOOL allow_unchanged;
  LASlayerReplaceClassificationCompressed(LASheader* header, U32 modification_mask, const char* description);
  BOOL set_classifications(U32 number, const U32* classifications, BOOL allow_unchanged);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
protected:
  BOOL init_models() override;
private:
  U32 S;
};

// The four flag layers differ in the flag they code and set.
class LASlayerReplaceFlagCompressed : public LASlayerCompressed
{
public:
  LASlayerReplaceFlagCompressed(LASheader* header, U32 modification_mask, const char* description, U32 fields);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
protected:
  BOOL init_models() override;
private:
  U32 get_flag(const LASpoint* point) const;
  void set_flag(LASpoint* point, U32 flag) const;
};

class LASlayerReplaceWithheldFlagCompressed : public LASlayerReplaceFlagCompressed
{
public:
  LASlayerReplaceWithheldFlagCompressed(LASheader* h, U32 m, const char* d) : LASlayerReplaceFlagCompressed(h, m, d, LASLAYER_FIELDS_WITHHELD) {}
};
class LASlayerReplaceSyntheticFlagCompressed : public LASlayerReplaceFlagCompressed
{
public:
  LASlayerReplaceSyntheticFlagCompressed(LASheader* h, U32 m, const char* d) : LASlayerReplaceFlagCompressed(h, m, d, LASLAYER_FIELDS_SYNTHETIC) {}
};
class LASlayerReplaceKeypointFlagCompressed : public LASlayerReplaceFlagCompressed
{
public:
  LASlayerReplaceKeypointFlagCompressed(LASheader* h, U32 m, const char* d) : LASlayerReplaceFlagCompressed(h, m, d, LASLAYER_FIELDS_KEYPOINT) {}
};
class LASlayerReplaceOverlapFlagCompressed : public LASlayerReplaceFlagCompressed
{
public:
  LASlayerReplaceOverlapFlagCompressed(LASheader* h, U32 m, const char* d) : LASlayerReplaceFlagCompressed(h, m, d, LASLAYER_FIELDS_OVERLAP) {}
};

// The intensity coding (two bytes or one), shared by the intensity and NIR layers.
class LASlayerTwoByteCoding
{
public:
  BOOL uses_both_bytes = TRUE;
  BOOL uses_lower_byte = FALSE;
  U16 last_value = 0;
  // neither flag: both bytes; one: one byte (the low one unless lower_byte_zero); both: refused
  BOOL set_zero_bytes(BOOL lower_byte_zero, BOOL upper_byte_zero);
};

class LASlayerReplaceIntensityCompressed : public LASlayerCompressed, public LASlayerTwoByteCoding
{
public:
  LASlayerReplaceIntensityCompressed(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
protected:
  BOOL init_models() override;
  // symbols: 4 symbols, low (or single) byte, high byte
  void encode_value(U16 value);
  U16 decode_value();
};

class LASlayerReplaceUserDataCompressed : public LASlayerCompressed
{
public:
  U8 min_value;
  U8 max_value;
  LASlayerReplaceUserDataCompressed(LASheader* header, U32 modification_mask, const char* description);
  BOOL set_range(U8 min_value, U8 max_value);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
protected:
  BOOL init_models() override;
};

class LASlayerReplaceExtendedCompressed : public LASlayerCompressed
{
public:
  LASlayerReplaceExtendedCompressed(LASheader* header, U32 modification_mask, const char* description);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL update_point(LASheader* header, LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
protected:
  BOOL init_models() override;
};

// Z replace and the coordinate difference layers: the integer compressor
// with per-context predictions and the bounds of the changed axes.
class LASlayerCoordinatesCompressed : public LASlayerCompressed
{
public:
  LASlayerCoordinatesCompressed(LASheader* header, U32 modification_mask, const char* description, U32 type, U32 fields, U32 mod_bits);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL update_header() override;
protected:
  BOOL init_models() override;
private:
  void bound(U32 axis, I32 value);
  I32 last_values[3][4];   // per axis and return context
  I32 last_diff_z;         // the Z difference layer predicts from the last difference alone
  BOOL have_bounds;
  I32 max_v[3], min_v[3];
};

class LASlayerReplaceZCompressed : public LASlayerCoordinatesCompressed
{
public:
  LASlayerReplaceZCompressed(LASheader* h, U32 m, const char* d) : LASlayerCoordinatesCompressed(h, m, d, LASLAYER_TYPE_REPLACE, LASLAYER_FIELDS_Z, 0x400000) {}
};
class LASlayerDiffZCompressed : public LASlayerCoordinatesCompressed
{
public:
  LASlayerDiffZCompressed(LASheader* h, U32 m, const char* d) : LASlayerCoordinatesCompressed(h, m, d, LASLAYER_TYPE_DIFF, LASLAYER_FIELDS_Z, 0x400000) {}
};
class LASlayerDiffXYCompressed : public LASlayerCoordinatesCompressed
{
public:
  LASlayerDiffXYCompressed(LASheader* h, U32 m, const char* d) : LASlayerCoordinatesCompressed(h, m, d, LASLAYER_TYPE_DIFF, LASLAYER_FIELDS_XY, 0x300000) {}
};
class LASlayerDiffXYZCompressed : public LASlayerCoordinatesCompressed
{
public:
  LASlayerDiffXYZCompressed(LASheader* h, U32 m, const char* d) : LASlayerCoordinatesCompressed(h, m, d, LASLAYER_TYPE_DIFF, LASLAYER_FIELDS_XYZ, 0x700000) {}
};

class LASlayerAddRGBCompressed : public LASlayerCompressed, public LASlayerTwoByteCoding
{
public:
  BOOL zero_if_ignored;
  LASlayerAddRGBCompressed(LASheader* header, U32 modification_mask, const char* description);
  BOOL set_zero_bytes(BOOL lower_byte_zero, BOOL upper_byte_zero, BOOL zero_if_ignored);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL update_point(LASheader* header, LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
protected:
  BOOL init_models() override;
private:
  U16 last_rgb[3];
};

class LASlayerAddNIRCompressed : public LASlayerReplaceIntensityCompressed
{
public:
  BOOL zero_if_ignored;
  LASlayerAddNIRCompressed(LASheader* header, U32 modification_mask, const char* description);
  BOOL set_zero_bytes(BOOL lower_byte_zero, BOOL upper_byte_zero, BOOL zero_if_ignored);
  BOOL write_point(const LASpoint* point) override;
  BOOL read_point(LASpoint* point) override;
  BOOL update_point(LASheader* header, LASpoint* point) override;
  BOOL write_specialized_header(ByteStreamOut* stream) override;
  BOOL read_specialized_header(ByteStreamIn* stream) override;
};

#endif
