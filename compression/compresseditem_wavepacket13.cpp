/*
 * Codes wave packet items: the descriptor index under one 256-symbol model, the 64-bit offset as
 * one of four cases, and the size, return point and X, Y, Z bit patterns as 32-bit integers
 * predicted from the same fields of the last item. WavePacketCoder holds the models, the
 * compressors and the two pieces of offset state, while each version-1 writer and reader owns one
 * coder plus the 28-byte last item that encode and decode overwrite. create must run before init,
 * and init before encode or decode. Encoder and decoder make the same calls in the same order, so
 * a change on one side must be mirrored on the other.
 */
#include "compression/compresseditem_wavepacket13.hpp"

using namespace codec;

// offsets in the 28 bytes after the descriptor index
enum { WP_OFFSET = 0, WP_SIZE = 8, WP_RETURN_POINT = 12, WP_X = 16, WP_Y = 20, WP_Z = 24 };

// Everything starts null, so exist() is false and destroy returns at once until create has run.
WavePacketCoder::WavePacketCoder()
  : last_diff_32(0), sym_last_offset_diff(0), enc(nullptr), dec(nullptr), m_packet_index(nullptr),
    ic_offset_diff(nullptr), ic_packet_size(nullptr), ic_return_point(nullptr), ic_xyz(nullptr)
{
  for (int i = 0; i < 4; i++) m_offset_diff[i] = nullptr;
}

WavePacketCoder::~WavePacketCoder()
{
  destroy();
}

// One offset-case model per previous case (four), and 32-bit compressors; ic_xyz has three
// contexts, so X, Y and Z keep separate length models.
void WavePacketCoder::create(ArithmeticEncoder* enc)
{
  this->enc = enc;
  m_packet_index = enc->create_symbol_model(256);
  for (int i = 0; i < 4; i++) m_offset_diff[i] = enc->create_symbol_model(4);
  ic_offset_diff = new IntegerCompressor(enc, 32);
  ic_packet_size = new IntegerCompressor(enc, 32);
  ic_return_point = new IntegerCompressor(enc, 32);
  ic_xyz = new IntegerCompressor(enc, 32, 3);
}

void WavePacketCoder::create(ArithmeticDecoder* dec)
{
  this->dec = dec;
  m_packet_index = dec->create_symbol_model(256);
  for (int i = 0; i < 4; i++) m_offset_diff[i] = dec->create_symbol_model(4);
  ic_offset_diff = new IntegerCompressor(dec, 32);
  ic_packet_size = new IntegerCompressor(dec, 32);
  ic_return_point = new IntegerCompressor(dec, 32);
  ic_xyz = new IntegerCompressor(dec, 32, 3);
}

// Frees through the encoder when create was given one, else through the decoder, then nulls every
// pointer so that a second call returns at once.
void WavePacketCoder::destroy()
{
  if (m_packet_index == nullptr) return;
  if (enc)
  {
    enc->destroy_symbol_model(m_packet_index);
    for (int i = 0; i < 4; i++) enc->destroy_symbol_model(m_offset_diff[i]);
  }
  else
  {
    dec->destroy_symbol_model(m_packet_index);
    for (int i = 0; i < 4; i++) dec->destroy_symbol_model(m_offset_diff[i]);
  }
  delete ic_offset_diff;
  delete ic_packet_size;
  delete ic_return_point;
  delete ic_xyz;
  m_packet_index = nullptr;
  for (int i = 0; i < 4; i++) m_offset_diff[i] = nullptr;
  ic_offset_diff = ic_packet_size = ic_return_point = ic_xyz = nullptr;
}

// The models already exist and are only reset here, so each chunk starts from the same state on
// both sides.
void WavePacketCoder::init()
{
  last_diff_32 = 0;
  sym_last_offset_diff = 0;
  if (enc)
  {
    enc->init_symbol_model(m_packet_index);
    for (int i = 0; i < 4; i++) enc->init_symbol_model(m_offset_diff[i]);
    ic_offset_diff->init_compressor();
    ic_packet_size->init_compressor();
    ic_return_point->init_compressor();
    ic_xyz->init_compressor();
  }
  else
  {
    dec->init_symbol_model(m_packet_index);
    for (int i = 0; i < 4; i++) dec->init_symbol_model(m_offset_diff[i]);
    ic_offset_diff->init_decompressor();
    ic_packet_size->init_decompressor();
    ic_return_point->init_decompressor();
    ic_xyz->init_decompressor();
  }
}

// item29 is the whole 29-byte item; last_item is the previous item's 28 bytes after its descriptor
// index and ends up holding this item's.
void WavePacketCoder::encode(const U8* item29, U8* last_item)
{
  const U8* item = item29 + 1;
  enc->encode_symbol(m_packet_index, item29[0]);

  const U64 offset = get_u64(item + WP_OFFSET);
  const U64 last_offset = get_u64(last_item + WP_OFFSET);
  const U32 last_size = get_u32(last_item + WP_SIZE);
  // Subtracting as U64 and reading the result as I64 makes an offset below the last one a negative
  // difference.
  const I64 diff_64 = (I64)(offset - last_offset);

  U32 sym;
  // Cases: 0 the same offset, 1 the offset right after the last packet, 2 any other difference
  // that fits an I32, 3 the raw offset. Example: last offset 1000, last size 200, offset 1200
  // gives difference 200, equal to the size, so case 1 and nothing more is coded for the offset.
  if (fits_i32(diff_64))
  {
    const I32 diff_32 = (I32)diff_64;
    // compare as exact integers: a packet size of 2^31 or more never equals
    // a difference that fits in an I32
    if (diff_32 == 0) sym = 0;
    else if ((I64)diff_32 == (I64)last_size) sym = 1;
    else sym = 2;
    // The model is picked by the previous item's case, so repeated cases get their own statistics.
    enc->encode_symbol(m_offset_diff[sym_last_offset_diff], sym);
    if (sym == 2)
    {
      // last_diff_32 changes only in case 2, so the prediction is the last explicitly coded
      // difference, not the last difference of any case.
      ic_offset_diff->compress(last_diff_32, diff_32);
      last_diff_32 = diff_32;
    }
  }
  else
  {
    sym = 3;
    enc->encode_symbol(m_offset_diff[sym_last_offset_diff], sym);
    // Case 3 writes the whole offset with write_int64 instead of a difference.
    enc->write_int64(offset);
  }
  sym_last_offset_diff = sym;

  // Each remaining field is predicted by the same field of the last item; the F32 fields go in as
  // their 32-bit patterns read as I32.
  ic_packet_size->compress(get_i32(last_item + WP_SIZE), get_i32(item + WP_SIZE));
  ic_return_point->compress(get_i32(last_item + WP_RETURN_POINT), get_i32(item + WP_RETURN_POINT));
  ic_xyz->compress(get_i32(last_item + WP_X), get_i32(item + WP_X), 0);
  ic_xyz->compress(get_i32(last_item + WP_Y), get_i32(item + WP_Y), 1);
  ic_xyz->compress(get_i32(last_item + WP_Z), get_i32(item + WP_Z), 2);

  memcpy(last_item, item, 28);
}

void WavePacketCoder::decode(U8* item29, U8* last_item)
{
  U8 item[28];
  item29[0] = (U8)dec->decode_symbol(m_packet_index);

  const U64 last_offset = get_u64(last_item + WP_OFFSET);
  const U32 last_size = get_u32(last_item + WP_SIZE);
  U64 offset;

  // The decoded case also becomes the model index for the next item, as the encoder's update after
  // coding.
  sym_last_offset_diff = dec->decode_symbol(m_offset_diff[sym_last_offset_diff]);
  if (sym_last_offset_diff == 0)
  {
    offset = last_offset;
  }
  else if (sym_last_offset_diff == 1)
  {
    offset = last_offset + last_size;
  }
  else if (sym_last_offset_diff == 2)
  {
    last_diff_32 = ic_offset_diff->decompress(last_diff_32);
    // The signed difference is widened to I64 before U64, so a negative difference lowers the
    // offset.
    offset = last_offset + (U64)(I64)last_diff_32;
  }
  else
  {
    offset = dec->read_int64();
  }
  put_u64(item + WP_OFFSET, offset);

  // Fields are decoded in the encoder's order; any reordering on one side desynchronises the
  // arithmetic stream.
  put_i32(item + WP_SIZE, ic_packet_size->decompress(get_i32(last_item + WP_SIZE)));
  put_i32(item + WP_RETURN_POINT, ic_return_point->decompress(get_i32(last_item + WP_RETURN_POINT)));
  put_i32(item + WP_X, ic_xyz->decompress(get_i32(last_item + WP_X), 0));
  put_i32(item + WP_Y, ic_xyz->decompress(get_i32(last_item + WP_Y), 1));
  put_i32(item + WP_Z, ic_xyz->decompress(get_i32(last_item + WP_Z), 2));

  // The item is built locally and then copied to both the prediction and the caller's item after
  // the descriptor index.
  memcpy(last_item, item, 28);
  memcpy(item29 + 1, item, 28);
}

CompressedItemWriter_WAVEPACKET13_v1::CompressedItemWriter_WAVEPACKET13_v1(ArithmeticEncoder* enc)
{
  // Zeroed only so the bytes are defined before init, which overwrites all 28.
  memset(last_item, 0, sizeof(last_item));
  coder.create(enc);
}

CompressedItemWriter_WAVEPACKET13_v1::~CompressedItemWriter_WAVEPACKET13_v1() {}

BOOL CompressedItemWriter_WAVEPACKET13_v1::init(const U8* item, U32& /*context*/)
{
  coder.init();
  // The first item is not coded; its bytes after the descriptor index become the prediction for
  // the next item.
  memcpy(last_item, item + 1, 28);
  return TRUE;
}

BOOL CompressedItemWriter_WAVEPACKET13_v1::write(const U8* item, U32& /*context*/)
{
  coder.encode(item, last_item);
  return TRUE;
}

CompressedItemReader_WAVEPACKET13_v1::CompressedItemReader_WAVEPACKET13_v1(ArithmeticDecoder* dec)
{
  memset(last_item, 0, sizeof(last_item));
  coder.create(dec);
}

CompressedItemReader_WAVEPACKET13_v1::~CompressedItemReader_WAVEPACKET13_v1() {}

BOOL CompressedItemReader_WAVEPACKET13_v1::init(const U8* item, U32& /*context*/)
{
  coder.init();
  // Mirrors the writer's init, so both sides predict the second item from the same bytes.
  memcpy(last_item, item + 1, 28);
  return TRUE;
}

BOOL CompressedItemReader_WAVEPACKET13_v1::read(U8* item, U32& /*context*/)
{
  coder.decode(item, last_item);
  return TRUE;
}
