/*
 * Codes the RGB, RGB+NIR, wave packet and extra-byte items of a point in separate layers, each
 * with its own arithmetic encoder writing into its own byte array. A writer's chunk_sizes writes
 * one U32 per layer, and chunk_bytes then appends the bytes of the non-empty layers. A reader
 * calls chunk_sizes, then init, which loads only the requested non-empty layers and starts one
 * decoder each. Every codec keeps four contexts, and switch_context picks one at each write or
 * read. The required order per chunk is init, then write or read per point, then (writer)
 * chunk_sizes and chunk_bytes.
 */
#include "compression/compresseditem_layered14.hpp"
#include "compression/decompressselective.hpp"
#include "compression/compresseditem_point14.hpp"

#include <cstdlib>

using namespace codec;

// Thrown as an int by LayeredReaderLayers::init_chunk when a layer's size cannot hold a coded
// stream.
static const int CORRUPT_CHUNK = 4711;

// ---------------------------------------------------------------- layers

LayeredWriterLayers::LayeredWriterLayers(U32 num_layers)
  : num_layers(num_layers), outstream(num_layers, nullptr), enc(num_layers, nullptr), size(num_layers, 0),
    changed(num_layers, 0)
{
}

// An encoder was started on its stream, so each encoder is deleted before its stream; before the
// first init_chunk both are nullptr and the deletes do nothing.
LayeredWriterLayers::~LayeredWriterLayers()
{
  for (U32 i = 0; i < num_layers; i++)
  {
    delete enc[i];
    delete outstream[i];
  }
}

void LayeredWriterLayers::init_chunk()
{
  for (U32 i = 0; i < num_layers; i++)
  {
    // Streams and encoders are created once, at the first chunk, and reused by every later chunk.
    if (outstream[i] == nullptr)
    {
      outstream[i] = new ByteStreamOutArrayLE();
      enc[i] = new ArithmeticEncoder();
    }
    outstream[i]->seek(0);  // the layer starts empty; its size is where it ends
    enc[i]->init(outstream[i]);
    // A layer whose flag is never raised during the chunk reports size 0 in chunk_sizes.
    changed[i] = FALSE;
  }
}

BOOL LayeredWriterLayers::chunk_sizes(ByteStreamOut* out)
{
  // Called before any init_chunk, enc[0] would be nullptr.
  if (num_layers && enc[0] == nullptr) return FALSE;  // no chunk was started
  BOOL ok = (out != nullptr);
  // done() runs on every encoder even when out is nullptr or an earlier write failed, so each
  // layer is finished and its size is known for chunk_bytes. Example: a changed layer that ended
  // at 37 bytes writes 37, and an unchanged one writes 0.
  for (U32 i = 0; i < num_layers; i++)
  {
    enc[i]->done();
    size[i] = changed[i] ? (U32)outstream[i]->tell() : 0;
    if (ok) ok = out->put_32bits_le((const U8*)&size[i]);
  }
  return ok;
}

BOOL LayeredWriterLayers::chunk_bytes(ByteStreamOut* out)
{
  // Relies on the sizes stored by chunk_sizes, so it must come after it; layers of size 0 add no
  // bytes.
  if (out == nullptr || (num_layers && outstream[0] == nullptr)) return FALSE;
  BOOL ok = TRUE;
  for (U32 i = 0; i < num_layers; i++)
  {
    if (size[i] && ok) ok = out->put_bytes(outstream[i]->get_data(), size[i]);
  }
  return ok;
}

LayeredReaderLayers::LayeredReaderLayers(U32 num_layers)
  : num_layers(num_layers), instream(num_layers, nullptr), dec(num_layers, nullptr), size(num_layers, 0),
    requested(num_layers, 0), present(num_layers, 0), bytes(nullptr), num_bytes_allocated(0)
{
  // the decoders exist from the start: the models of a context are created
  // with the decoder of their layer
  for (U32 i = 0; i < num_layers; i++)
  {
    instream[i] = new ByteStreamInArrayLE();
    dec[i] = new ArithmeticDecoder();
  }
}

LayeredReaderLayers::~LayeredReaderLayers()
{
  for (U32 i = 0; i < num_layers; i++)
  {
    delete dec[i];
    delete instream[i];
  }
  free(bytes);
}

void LayeredReaderLayers::read_sizes(ByteStreamIn* in)
{
  // One little-endian U32 per layer, in layer order, as LayeredWriterLayers::chunk_sizes writes
  // them.
  for (U32 i = 0; i < num_layers; i++) in->get_32bits_le((U8*)&size[i]);
}

void LayeredReaderLayers::init_chunk(ByteStreamIn* in)
{
  // a coded layer holds at least the four bytes of an empty coded stream
  for (U32 i = 0; i < num_layers; i++)
  {
    // Rejected before any layer byte is read; size 0 means the layer has no bytes at all.
    if (size[i] > 0 && size[i] < 4) throw CORRUPT_CHUNK;
  }
  // Requested layers are packed back to back in bytes. Example: sizes 10, 0, 20, all requested,
  // give offsets 0, 10, 10 and total 30, and layer 1 is not present.
  std::vector<size_t> offset(num_layers, 0);
  size_t total = 0;
  for (U32 i = 0; i < num_layers; i++)
  {
    offset[i] = total;
    if (requested[i] && size[i])
    {
      read_layer_bytes(in, bytes, num_bytes_allocated, total, size[i]);
      total += size[i];
      present[i] = TRUE;
    }
    else
    {
      // Unrequested or empty layers are passed over in the input, so the next item's bytes follow
      // correctly.
      skip_layer_bytes(in, size[i]);
      present[i] = FALSE;
    }
  }
  // Pointers into bytes are taken only after every layer has been read, so they point into the
  // final buffer.
  for (U32 i = 0; i < num_layers; i++)
  {
    if (present[i])
    {
      instream[i]->init(bytes + offset[i], size[i]);
      dec[i]->init(instream[i]);
    }
  }
}

// Chooses the item to predict from at the start of a write or read: switches
// to context c (starting it from the previous context's last item when it has
// not been used in this chunk) and returns the last item of the point.
template <class Context, class Start>
static inline Context* switch_context(Context* contexts, U32& current_context, U32 c, U32 version,
                                      decltype(contexts[0].last_item)*& last, Start start)
{
  // By default the prediction comes from the item that was current before this point.
  last = &contexts[current_context].last_item;
  if (c != current_context)
  {
    current_context = c;
    // Example: current context 0 and c = 2, unused in this chunk, so start copies
    // contexts[0].last_item into context 2 and prediction uses context 2's copy.
    if (contexts[c].unused)
    {
      start(c, *last);
      last = &contexts[c].last_item;
    }
    else if (version == 4)
    {
      last = &contexts[c].last_item;
    }
    // version 3: this one point is predicted from and stored into the
    // previous context's last item
  }
  // Even in version 3 the returned context is the new one, so its models code the point while the
  // prediction comes from the old context's item.
  return &contexts[current_context];
}

// ---------------------------------------------------------------- RGB14

static inline void load_u16(U16* v, const U8* item, int n) { memcpy(v, item, 2 * n); }

// A single layer holds all three RGB values.
CompressedItemWriter_RGB14::CompressedItemWriter_RGB14(ArithmeticEncoder* enc, U32 version)
  : enc(enc), version(version), layers(1), current_context(0)
{
}

CompressedItemWriter_RGB14::~CompressedItemWriter_RGB14()
{
  // Models exist only after an init, and only then is layers.enc[0] non-null.
  for (int c = 0; c < 4; c++) if (contexts[c].models.exist()) contexts[c].models.destroy(layers.enc[0]);
}

void CompressedItemWriter_RGB14::start_context(U32 c, const U16* item)
{
  RGB14Context& ctx = contexts[c];
  // Models are created once per context and reset at each chunk start, so every chunk can be
  // decoded on its own.
  if (!ctx.models.exist()) ctx.models.create(layers.enc[0]);
  ctx.models.init(layers.enc[0]);
  memcpy(ctx.last_item, item, 6);
  ctx.unused = FALSE;
}

// Marks all four contexts unused for the new chunk. The first item is only stored as the
// prediction and is not coded.
BOOL CompressedItemWriter_RGB14::init(const U8* item, U32& context)
{
  layers.init_chunk();
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  U16 rgb[3];
  load_u16(rgb, item, 3);
  start_context(current_context, rgb);
  return TRUE;
}

BOOL CompressedItemWriter_RGB14::write(const U8* item, U32& context)
{
  U16 (*last)[3];
  RGB14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                     [this](U32 c, const U16* l) { start_context(c, l); });
  U16 rgb[3];
  load_u16(rgb, item, 3);
  // changed is raised only on a true return; if no point of the chunk gets one, chunk_sizes writes
  // 0 and the layer is dropped.
  if (rgb12v2_encode(layers.enc[0], ctx->models, *last, rgb)) layers.changed[0] = TRUE;
  // Stored after coding so that the next point predicts from this one; in version 3, right after a
  // switch, this overwrites the previous context's item.
  memcpy(*last, rgb, 6);
  return TRUE;
}

BOOL CompressedItemWriter_RGB14::chunk_sizes()
{
  return layers.chunk_sizes(enc->get_stream());
}

BOOL CompressedItemWriter_RGB14::chunk_bytes()
{
  return layers.chunk_bytes(enc->get_stream());
}

CompressedItemReader_RGB14::CompressedItemReader_RGB14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version)
  : dec(dec), version(version), layers(1), current_context(0)
{
  // A cleared mask bit keeps the layer from being loaded, and present[0] then stays FALSE.
  layers.requested[0] = (decompress_selective & DECOMPRESS_SELECTIVE_RGB) ? 1 : 0;
}

CompressedItemReader_RGB14::~CompressedItemReader_RGB14()
{
  for (int c = 0; c < 4; c++) if (contexts[c].models.exist()) contexts[c].models.destroy(layers.dec[0]);
}

void CompressedItemReader_RGB14::start_context(U32 c, const U16* item)
{
  RGB14Context& ctx = contexts[c];
  // Models exist only for a requested layer; read never touches them otherwise, because present[0]
  // needs requested[0].
  if (layers.requested[0])
  {
    if (!ctx.models.exist()) ctx.models.create(layers.dec[0]);
    ctx.models.init(layers.dec[0]);
  }
  memcpy(ctx.last_item, item, 6);
  ctx.unused = FALSE;
}

// Must come before init, whose init_chunk uses the sizes read here.
BOOL CompressedItemReader_RGB14::chunk_sizes()
{
  layers.read_sizes(dec->get_stream());
  return TRUE;
}

BOOL CompressedItemReader_RGB14::init(const U8* item, U32& context)
{
  layers.init_chunk(dec->get_stream());
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  U16 rgb[3];
  load_u16(rgb, item, 3);
  start_context(current_context, rgb);
  return TRUE;
}

BOOL CompressedItemReader_RGB14::read(U8* item, U32& context)
{
  U16 (*last)[3];
  RGB14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                     [this](U32 c, const U16* l) { start_context(c, l); });
  // Without the layer every point repeats the prediction. For a size-0 layer this is exact, since
  // the writer wrote 0 only if no point changed.
  if (layers.present[0])
  {
    U16 rgb[3];
    rgb12v2_decode(layers.dec[0], ctx->models, *last, rgb);
    memcpy(*last, rgb, 6);
  }
  memcpy(item, *last, 6);
  return TRUE;
}

// ---------------------------------------------------------------- RGBNIR14

template <class Coder>
static void create_nir_models(RGBNIR14Context& ctx, Coder* k)
{
  // Symbol bit 0 flags a changed low NIR byte and bit 1 a changed high byte, so four symbols cover
  // all cases.
  ctx.m_nir_bytes_used = k->create_symbol_model(4);
  ctx.m_nir_diff_0 = k->create_symbol_model(256);
  ctx.m_nir_diff_1 = k->create_symbol_model(256);
}

template <class Coder>
static void init_nir_models(RGBNIR14Context& ctx, Coder* k)
{
  k->init_symbol_model(ctx.m_nir_bytes_used);
  k->init_symbol_model(ctx.m_nir_diff_0);
  k->init_symbol_model(ctx.m_nir_diff_1);
}

template <class Coder>
static void destroy_nir_models(RGBNIR14Context& ctx, Coder* k)
{
  // A context never started has no NIR models, and the pointers are nulled so a second call does
  // nothing.
  if (ctx.m_nir_bytes_used == nullptr) return;
  k->destroy_symbol_model(ctx.m_nir_bytes_used);
  k->destroy_symbol_model(ctx.m_nir_diff_0);
  k->destroy_symbol_model(ctx.m_nir_diff_1);
  ctx.m_nir_bytes_used = ctx.m_nir_diff_0 = ctx.m_nir_diff_1 = nullptr;
}

CompressedItemWriter_RGBNIR14::CompressedItemWriter_RGBNIR14(ArithmeticEncoder* enc, U32 version)
  : enc(enc), version(version), layers(2), current_context(0)
{
}

CompressedItemWriter_RGBNIR14::~CompressedItemWriter_RGBNIR14()
{
  for (int c = 0; c < 4; c++)
  {
    if (contexts[c].models.exist()) contexts[c].models.destroy(layers.enc[0]);
    // The NIR models belong to layer 1 and are destroyed with its encoder.
    destroy_nir_models(contexts[c], layers.enc[1]);
  }
}

void CompressedItemWriter_RGBNIR14::start_context(U32 c, const U16* item)
{
  RGBNIR14Context& ctx = contexts[c];
  if (!ctx.models.exist())
  {
    ctx.models.create(layers.enc[0]);
    create_nir_models(ctx, layers.enc[1]);
  }
  ctx.models.init(layers.enc[0]);
  init_nir_models(ctx, layers.enc[1]);
  memcpy(ctx.last_item, item, 8);
  ctx.unused = FALSE;
}

BOOL CompressedItemWriter_RGBNIR14::init(const U8* item, U32& context)
{
  layers.init_chunk();
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  U16 rgbnir[4];
  load_u16(rgbnir, item, 4);
  start_context(current_context, rgbnir);
  return TRUE;
}

BOOL CompressedItemWriter_RGBNIR14::write(const U8* item, U32& context)
{
  U16 (*last)[4];
  RGBNIR14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                        [this](U32 c, const U16* l) { start_context(c, l); });
  U16 v[4];
  load_u16(v, item, 4);
  // The RGB part goes to layer 0 and the NIR part to layer 1, so a reader can load either one
  // alone.
  if (rgb12v2_encode(layers.enc[0], ctx->models, *last, v)) layers.changed[0] = TRUE;

  const U16 nir = v[3], last_nir = (*last)[3];
  // Example: last_nir 0x1234 and nir 0x1240 give an unchanged high byte and a changed low byte, so
  // sym = 1 and only the low-byte difference 0x40 - 0x34 = 12 is coded.
  const U32 sym = (((last_nir & 0xFF00) != (nir & 0xFF00)) << 1) | ((last_nir & 0x00FF) != (nir & 0x00FF));
  ArithmeticEncoder* e = layers.enc[1];
  e->encode_symbol(ctx->m_nir_bytes_used, sym);
  // The reader adds the decoded symbol to the old byte and keeps the low 8 bits.
  if (sym & 1) e->encode_symbol(ctx->m_nir_diff_0, fold((I32)(nir & 0xFF) - (I32)(last_nir & 0xFF)));
  if (sym & 2) e->encode_symbol(ctx->m_nir_diff_1, fold((I32)(nir >> 8) - (I32)(last_nir >> 8)));
  // sym is coded for every point, but the layer counts as changed only when a NIR byte differs.
  if (sym) layers.changed[1] = TRUE;

  memcpy(*last, v, 8);
  return TRUE;
}

BOOL CompressedItemWriter_RGBNIR14::chunk_sizes()
{
  return layers.chunk_sizes(enc->get_stream());
}

BOOL CompressedItemWriter_RGBNIR14::chunk_bytes()
{
  return layers.chunk_bytes(enc->get_stream());
}

CompressedItemReader_RGBNIR14::CompressedItemReader_RGBNIR14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version)
  : dec(dec), version(version), layers(2), current_context(0)
{
  layers.requested[0] = (decompress_selective & DECOMPRESS_SELECTIVE_RGB) ? 1 : 0;
  layers.requested[1] = (decompress_selective & DECOMPRESS_SELECTIVE_NIR) ? 1 : 0;
}

CompressedItemReader_RGBNIR14::~CompressedItemReader_RGBNIR14()
{
  for (int c = 0; c < 4; c++)
  {
    if (contexts[c].models.exist()) contexts[c].models.destroy(layers.dec[0]);
    destroy_nir_models(contexts[c], layers.dec[1]);
  }
}

void CompressedItemReader_RGBNIR14::start_context(U32 c, const U16* item)
{
  RGBNIR14Context& ctx = contexts[c];
  if (layers.requested[0])
  {
    if (!ctx.models.exist()) ctx.models.create(layers.dec[0]);
    ctx.models.init(layers.dec[0]);
  }
  if (layers.requested[1])
  {
    // Tested through the pointer, not models.exist(), because the NIR layer can be requested
    // without the RGB layer.
    if (ctx.m_nir_bytes_used == nullptr) create_nir_models(ctx, layers.dec[1]);
    init_nir_models(ctx, layers.dec[1]);
  }
  memcpy(ctx.last_item, item, 8);
  ctx.unused = FALSE;
}

BOOL CompressedItemReader_RGBNIR14::chunk_sizes()
{
  layers.read_sizes(dec->get_stream());
  return TRUE;
}

BOOL CompressedItemReader_RGBNIR14::init(const U8* item, U32& context)
{
  layers.init_chunk(dec->get_stream());
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  U16 rgbnir[4];
  load_u16(rgbnir, item, 4);
  start_context(current_context, rgbnir);
  return TRUE;
}

BOOL CompressedItemReader_RGBNIR14::read(U8* item, U32& context)
{
  U16 (*last)[4];
  RGBNIR14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                        [this](U32 c, const U16* l) { start_context(c, l); });
  U16 v[4];
  // Without the RGB layer only the three RGB values are copied, and v[3] is filled below.
  if (layers.present[0]) rgb12v2_decode(layers.dec[0], ctx->models, *last, v);
  else memcpy(v, *last, 6);

  const U16 last_nir = (*last)[3];
  if (layers.present[1])
  {
    ArithmeticDecoder* d = layers.dec[1];
    const U32 sym = d->decode_symbol(ctx->m_nir_bytes_used);
    U32 lo = last_nir & 0xFF, hi = last_nir >> 8;
    if (sym & 1) lo = (lo + d->decode_symbol(ctx->m_nir_diff_0)) & 0xFF;
    if (sym & 2) hi = (hi + d->decode_symbol(ctx->m_nir_diff_1)) & 0xFF;
    // Example: last_nir 0x1234, sym 1 and a decoded symbol of 12 give lo = 0x40 and v[3] = 0x1240.
    v[3] = (U16)((hi << 8) | lo);
  }
  else
  {
    v[3] = last_nir;
  }
  // Stored as the next prediction and returned, so a missing layer simply repeats its last values.
  memcpy(*last, v, 8);
  memcpy(item, v, 8);
  return TRUE;
}

// ---------------------------------------------------------------- WAVEPACKET14

CompressedItemWriter_WAVEPACKET14::CompressedItemWriter_WAVEPACKET14(ArithmeticEncoder* enc, U32 version)
  : enc(enc), version(version), layers(1), current_context(0)
{
}

CompressedItemWriter_WAVEPACKET14::~CompressedItemWriter_WAVEPACKET14()
{
  for (int c = 0; c < 4; c++) contexts[c].coder.destroy();
}

void CompressedItemWriter_WAVEPACKET14::start_context(U32 c, const U8* item)
{
  WavePacket14Context& ctx = contexts[c];
  // The coder is bound to the layer's encoder at creation and reset at each chunk start.
  if (!ctx.coder.exist()) ctx.coder.create(layers.enc[0]);
  ctx.coder.init();
  memcpy(ctx.last_item, item, 29);
  ctx.unused = FALSE;
}

BOOL CompressedItemWriter_WAVEPACKET14::init(const U8* item, U32& context)
{
  layers.init_chunk();
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  start_context(current_context, item);
  return TRUE;
}

BOOL CompressedItemWriter_WAVEPACKET14::write(const U8* item, U32& context)
{
  U8 (*last)[29];
  WavePacket14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                            [this](U32 c, const U8* l) { start_context(c, l); });
  // All 29 bytes, byte 0 included, decide whether the layer has anything to send.
  if (memcmp(item, *last, 29) != 0) layers.changed[0] = TRUE;
  // Bytes from 1 on of the last item go to the coder as its prediction; only byte 0 is copied into
  // the last item here.
  ctx->coder.encode(item, *last + 1);
  (*last)[0] = item[0];
  return TRUE;
}

BOOL CompressedItemWriter_WAVEPACKET14::chunk_sizes()
{
  return layers.chunk_sizes(enc->get_stream());
}

BOOL CompressedItemWriter_WAVEPACKET14::chunk_bytes()
{
  return layers.chunk_bytes(enc->get_stream());
}

CompressedItemReader_WAVEPACKET14::CompressedItemReader_WAVEPACKET14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version)
  : dec(dec), version(version), layers(1), current_context(0)
{
  layers.requested[0] = (decompress_selective & DECOMPRESS_SELECTIVE_WAVEPACKET) ? 1 : 0;
}

CompressedItemReader_WAVEPACKET14::~CompressedItemReader_WAVEPACKET14()
{
  for (int c = 0; c < 4; c++) contexts[c].coder.destroy();
}

void CompressedItemReader_WAVEPACKET14::start_context(U32 c, const U8* item)
{
  WavePacket14Context& ctx = contexts[c];
  if (layers.requested[0])
  {
    if (!ctx.coder.exist()) ctx.coder.create(layers.dec[0]);
    ctx.coder.init();
  }
  memcpy(ctx.last_item, item, 29);
  ctx.unused = FALSE;
}

BOOL CompressedItemReader_WAVEPACKET14::chunk_sizes()
{
  layers.read_sizes(dec->get_stream());
  return TRUE;
}

BOOL CompressedItemReader_WAVEPACKET14::init(const U8* item, U32& context)
{
  layers.init_chunk(dec->get_stream());
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  start_context(current_context, item);
  return TRUE;
}

BOOL CompressedItemReader_WAVEPACKET14::read(U8* item, U32& context)
{
  U8 (*last)[29];
  WavePacket14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                            [this](U32 c, const U8* l) { start_context(c, l); });
  // without the layer the point's wave packet bytes stay as they are
  if (layers.present[0])
  {
    // The coder writes the decoded values into the point's item, and byte 0 is then kept as the
    // next prediction.
    ctx->coder.decode(item, *last + 1);
    (*last)[0] = item[0];
  }
  return TRUE;
}

// ---------------------------------------------------------------- BYTE14

CompressedItemWriter_BYTE14::CompressedItemWriter_BYTE14(ArithmeticEncoder* enc, U32 number, U32 version)
  : enc(enc), number(number), version(version), layers(number), current_context(0)
{
}

// Every layer model was created for each started context, so each non-empty m_bytes is destroyed
// in full with its layer's encoder.
CompressedItemWriter_BYTE14::~CompressedItemWriter_BYTE14()
{
  for (int c = 0; c < 4; c++)
  {
    for (U32 i = 0; i < contexts[c].m_bytes.size(); i++) layers.enc[i]->destroy_symbol_model(contexts[c].m_bytes[i]);
  }
}

void CompressedItemWriter_BYTE14::start_context(U32 c, const U8* item)
{
  Byte14Context& ctx = contexts[c];
  // An empty m_bytes marks a context never started, which then gets one 256-symbol model per extra
  // byte, each bound to that byte's layer encoder.
  if (ctx.m_bytes.empty())
  {
    ctx.m_bytes.resize(number);
    for (U32 i = 0; i < number; i++) ctx.m_bytes[i] = layers.enc[i]->create_symbol_model(256);
    ctx.last_item.resize(number);
  }
  for (U32 i = 0; i < number; i++) layers.enc[i]->init_symbol_model(ctx.m_bytes[i]);
  memcpy(ctx.last_item.data(), item, number);
  ctx.unused = FALSE;
}

BOOL CompressedItemWriter_BYTE14::init(const U8* item, U32& context)
{
  layers.init_chunk();
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  start_context(current_context, item);
  return TRUE;
}

BOOL CompressedItemWriter_BYTE14::write(const U8* item, U32& context)
{
  std::vector<U8>* last;
  Byte14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                      [this](U32 c, const std::vector<U8>& l) { start_context(c, l.data()); });
  U8* l = last->data();
  for (U32 i = 0; i < number; i++)
  {
    // Every byte is coded for every point, unchanged ones as a zero difference; only a real change
    // marks its layer for output.
    layers.enc[i]->encode_symbol(ctx->m_bytes[i], fold((I32)item[i] - (I32)l[i]));
    if (item[i] != l[i])
    {
      layers.changed[i] = TRUE;
      l[i] = item[i];
    }
  }
  return TRUE;
}

BOOL CompressedItemWriter_BYTE14::chunk_sizes()
{
  return layers.chunk_sizes(enc->get_stream());
}

BOOL CompressedItemWriter_BYTE14::chunk_bytes()
{
  return layers.chunk_bytes(enc->get_stream());
}

CompressedItemReader_BYTE14::CompressedItemReader_BYTE14(ArithmeticDecoder* dec, U32 number, U32 decompress_selective, U32 version)
  : dec(dec), number(number), version(version), layers(number), current_context(0)
{
  // Bytes below 16 each have their own mask bit, and later ones are always requested. Example:
  // with number 20, bytes 16 to 19 are loaded whatever the mask says.
  for (U32 i = 0; i < number; i++) layers.requested[i] = (i >= 16) || (decompress_selective & (DECOMPRESS_SELECTIVE_BYTE0 << i));
}

CompressedItemReader_BYTE14::~CompressedItemReader_BYTE14()
{
  for (int c = 0; c < 4; c++)
  {
    for (U32 i = 0; i < contexts[c].m_bytes.size(); i++)
    {
      if (contexts[c].m_bytes[i]) layers.dec[i]->destroy_symbol_model(contexts[c].m_bytes[i]);
    }
  }
}

void CompressedItemReader_BYTE14::start_context(U32 c, const U8* item)
{
  Byte14Context& ctx = contexts[c];
  if (ctx.m_bytes.empty())
  {
    // Unrequested bytes keep a nullptr model, which the destructor and the reset below skip.
    ctx.m_bytes.assign(number, nullptr);
    for (U32 i = 0; i < number; i++)
    {
      if (layers.requested[i]) ctx.m_bytes[i] = layers.dec[i]->create_symbol_model(256);
    }
    ctx.last_item.resize(number);
  }
  for (U32 i = 0; i < number; i++)
  {
    if (ctx.m_bytes[i]) layers.dec[i]->init_symbol_model(ctx.m_bytes[i]);
  }
  memcpy(ctx.last_item.data(), item, number);
  ctx.unused = FALSE;
}

BOOL CompressedItemReader_BYTE14::chunk_sizes()
{
  layers.read_sizes(dec->get_stream());
  return TRUE;
}

BOOL CompressedItemReader_BYTE14::init(const U8* item, U32& context)
{
  layers.init_chunk(dec->get_stream());
  for (int c = 0; c < 4; c++) contexts[c].unused = TRUE;
  current_context = context;
  start_context(current_context, item);
  return TRUE;
}

BOOL CompressedItemReader_BYTE14::read(U8* item, U32& context)
{
  std::vector<U8>* last;
  Byte14Context* ctx = switch_context(contexts, current_context, context, version, last,
                                      [this](U32 c, const std::vector<U8>& l) { start_context(c, l.data()); });
  U8* l = last->data();
  for (U32 i = 0; i < number; i++)
  {
    // A byte whose layer is absent repeats its last value; for a present one the symbol is added
    // to the last value modulo 256.
    if (layers.present[i]) l[i] = (U8)((l[i] + layers.dec[i]->decode_symbol(ctx->m_bytes[i])) & 0xFF);
    item[i] = l[i];
  }
  return TRUE;
}
