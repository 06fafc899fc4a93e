/*
 * Holds raster cells that arrive in any order and plays them out row by row, column by column, to
 * an SRwriter, which gets write_nodata for every cell that was never set. SRbufferInMemory keeps a
 * cell array and a bitmap of the cells that hold a value. SRbufferRows keeps 64 entries per row
 * and delta-codes each full row cache into a bit stream. SRbufferRowBands splits the grid into
 * bands of SRbufferRows. SRbufferSimple writes one entry for each accepted cell and sorts 64-bit
 * keys at output. The order of calls is init, then set, then output with a sort buffer.
 * SRbitWriter keeps the stream in memory and sends it to a spill file once it passes 4 KiB, and
 * SRbitReader reads it back. A failure during output ends the program with status 1.
 */
#include "raster/srbuffer.hpp"
#include "raster/srwriter.hpp"
#include "platform/platform.hpp"
#include "platform/spillfile.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// shared helpers

I32 SRbuffer::cut_to_cell(I32 value, I32 nbits)
{
  // Keeps the low 8 or 16 bits as a signed number, so a cached value equals what the decoder
  // rebuilds; e.g. 300 at 8 bits gives 44, and 200 gives -56.
  if (nbits <= 8) return (I32)(I8)(U8)(U32)value;
  if (nbits <= 16) return (I32)(I16)(U16)(U32)value;
  return value;
}

I32 SRbuffer::widen(I32 value, I32 nbits, BOOL is_unsigned)
{
  // Reads the stored low bits back as unsigned or signed; e.g. -56 at 8 bits becomes 200 when
  // is_unsigned is set.
  if (nbits <= 8) return is_unsigned ? (I32)(U8)(U32)value : (I32)(I8)(U8)(U32)value;
  if (nbits <= 16) return is_unsigned ? (I32)(U16)(U32)value : (I32)(I16)(U16)(U32)value;
  return value;
}

I32 SRbuffer::bits_needed(I64 n)
{
  // Gives the position of the highest set bit: 255 gives 8, 256 gives 9, and 0 or less gives 0. A
  // one-row or one-column grid therefore codes its index in 0 bits, which put and get skip.
  I32 bits = 0;
  while (n > 0)
  {
    n >>= 1;
    bits++;
  }
  return bits;
}

static std::string default_temp_name()
{
  char name[64];
  snprintf(name, sizeof(name), "temp.%d.tmp", platform::process_id());
  return name;
}

// The spill file of name ("x.tmp" becomes "x.XXXXXX.tmp" when it is made),
// so that two buffers never share a file and no planted file is followed.
static platform::SpillFile* new_spill_file(const std::string& name)
{
  // Only a trailing ".tmp" is cut: "temp.7.tmp" gives the prefix "temp.7." and the suffix ".tmp",
  // while a name without that ending keeps all of its text as the prefix.
  std::string prefix = name;
  if (prefix.size() >= 4 && prefix.compare(prefix.size() - 4, 4, ".tmp") == 0) prefix.erase(prefix.size() - 4);
  return new platform::SpillFile(prefix + ".", ".tmp");
}

// Declared ahead of SRbitWriter because the writer's error paths call it before its definition.
[[noreturn]] static void fatal_exit();

// The temporary bit stream: 32-bit words written little-endian, filled from
// their most significant bit down; a field of n bits holds the n low bits of
// its value, most significant first; the last word is padded with zeros.
// The words stay in memory up to 4 KiB, which then go to the spill file (made
// by the first of them): a small raster never makes one.
class SRbitWriter
{
public:
  // 'owner' names the buffer in the message of a spill file that cannot be
  // opened
  SRbitWriter(platform::SpillFile* spill, const char* owner) : spill(spill), owner(owner) {}
  // Frees only the held words; the spill file belongs to the caller, which deletes it after this
  // writer in close_spill_file.
  ~SRbitWriter() { free(words); }
  void put(U32 value, I32 nbits)
  {
    if (nbits <= 0) return;
    // acc holds fewer than 32 bits between calls, so adding up to 32 more stays within 63 bits.
    // Masking drops any bits above nbits so they cannot spill into earlier fields.
    if (nbits < 32) value &= ((1u << nbits) - 1);
    acc = (acc << nbits) | value;
    acc_bits += nbits;
    if (acc_bits >= 32)
    {
      // The top 32 pending bits form a whole word. For example, with 30 bits pending and 5 more
      // put, 35 bits are held, acc >> 3 is emitted, and the low 3 bits stay pending.
      acc_bits -= 32;
      put_word((U32)(acc >> acc_bits));
      acc &= (acc_bits ? ((((U64)1) << acc_bits) - 1) : 0);
    }
  }
  // writes the last partial word; the words held go to the spill file when
  // it was made. FALSE after a write error.
  BOOL finish()
  {
    if (acc_bits > 0)
    {
      // Shifts the remaining bits to the top of the word, so the zero padding sits in the low
      // bits, where the reader never asks for it.
      put_word((U32)(acc << (32 - acc_bits)));
      acc = 0;
      acc_bits = 0;
    }
    // When no spill file was made, the words stay held and output reads them through held().
    // Otherwise the last words go to the file, so the file holds the whole stream.
    if (spill->created()) flush_words();
    return !error;
  }
  // the words that never went to the spill file
  const U8* held() const { return words; }
  size_t held_bytes() const { return (size_t)nbytes; }

private:
  // The size in bytes at which the held words go to the spill file instead of growing further.
  static const I32 full = 4096;
  void put_word(U32 word)
  {
    if (nbytes == capacity) make_room();
    U8* b = words + nbytes;
    b[0] = (U8)word;
    b[1] = (U8)(word >> 8);
    b[2] = (U8)(word >> 16);
    b[3] = (U8)(word >> 24);
    nbytes += 4;
  }
  void make_room()
  {
    // The capacity doubles 64, 128, and so on up to 4096, which it reaches exactly; after that,
    // every time the buffer fills it is emptied to the spill file.
    if (capacity == full)
    {
      flush_words();
      return;
    }
    const I32 grown = capacity ? capacity * 2 : 64;
    U8* more = (U8*)realloc(words, (size_t)grown);
    if (more == nullptr)
    {
      fprintf(stderr, "ERROR: allocating %d bytes in %s\n", grown, owner);
      fatal_exit();
    }
    words = more;
    capacity = grown;
  }
  void flush_words()
  {
    if (nbytes && !error)
    {
      // The first append makes the spill file. A file that cannot be opened ends the program at
      // once, while a failed write is only recorded and reported by finish.
      const platform::SpillFile::Result result = spill->append(words, (size_t)nbytes);
      if (result == platform::SpillFile::CANNOT_OPEN)
      {
        const std::string cause = spill->open_failure();
        if (cause.empty())
          fprintf(stderr, "ERROR: cannot open file '%s' for write in %s\n", spill->shown_name().c_str(), owner);
        else
          fprintf(stderr, "ERROR: cannot open file '%s' for write in %s: %s\n", spill->shown_name().c_str(), owner, cause.c_str());
        fatal_exit();
      }
      if (result == platform::SpillFile::CANNOT_WRITE) error = TRUE;
    }
    // Reset even after a write error, so later words are dropped instead of growing memory; finish
    // still returns FALSE.
    nbytes = 0;
  }
  platform::SpillFile* spill;
  const char* owner;
  U64 acc = 0;
  I32 acc_bits = 0;
  U8* words = nullptr;
  I32 capacity = 0;
  I32 nbytes = 0;
  BOOL error = FALSE;
};

// Drops the bit stream and removes the spill file.
static void close_spill_file(SRbitWriter** bit_writer, platform::SpillFile** spill)
{
  delete *bit_writer;
  *bit_writer = nullptr;
  delete *spill;
  *spill = nullptr;
}

// Reads the bit stream back from the spill file, or from the words that
// never left memory.
class SRbitReader
{
public:
  // Reads from an open spill file; the other constructor reads held words, whose byte count is
  // always a multiple of 4.
  explicit SRbitReader(FILE* file) : file(file) {}
  SRbitReader(const U8* data, size_t size) : data(data), size(size) {}
  // reads the first word; FALSE when the stream holds fewer than 4 bytes
  BOOL start() { return fill(); }
  U32 get(I32 nbits)
  {
    if (nbits <= 0) return 0;
    // At most 31 bits remain from earlier calls, so one 32-bit fill keeps acc within 63 bits. When
    // the stream runs out, every later get returns 0 and failed() becomes TRUE.
    while (acc_bits < nbits)
    {
      if (!fill()) { error = TRUE; return 0; }
    }
    acc_bits -= nbits;
    U64 value = acc >> acc_bits;
    // Keeps only the bits not yet returned, so the next fill shifts in above nothing stale.
    acc &= (acc_bits ? ((((U64)1) << acc_bits) - 1) : 0);
    return (U32)value;
  }
  BOOL failed() const { return error; }

private:
  BOOL fill()
  {
    U8 b[4];
    if (file)
    {
      if (fread(b, 1, 4, file) != 4) return FALSE;
    }
    else
    {
      if (at + 4 > size) return FALSE;
      memcpy(b, data + at, 4);
      at += 4;
    }
    // Rebuilds the little-endian word that put_word stored and appends it below the pending bits.
    U32 word = (U32)b[0] | ((U32)b[1] << 8) | ((U32)b[2] << 16) | ((U32)b[3] << 24);
    acc = (acc << 32) | word;
    acc_bits += 32;
    return TRUE;
  }
  FILE* file = nullptr;
  const U8* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  U64 acc = 0;
  I32 acc_bits = 0;
  BOOL error = FALSE;
};

[[noreturn]] static void fatal_exit()
{
  // exit, not _exit, so the hooks registered with exit run, such as the removal of unfinished
  // outputs at a non-zero status.
  exit(1);
}

// ---------------------------------------------------------------------------
// SRbufferInMemory

SRbufferInMemory::SRbufferInMemory() {}

SRbufferInMemory::~SRbufferInMemory() { release(); }

void SRbufferInMemory::release()
{
  // free of a null pointer does nothing, so release may run before init and again after it.
  free(cells);
  cells = nullptr;
  free(has_value_bits);
  has_value_bits = nullptr;
}

BOOL SRbufferInMemory::init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned)
{
  // Drops any earlier grid so init can be called again.
  release();
  if (nrows <= 0 || ncols <= 0)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by SRbufferInMemory\n", nrows, ncols);
    return FALSE;
  }
  if (nbits <= 0 || nbits > 32)
  {
    fprintf(stderr, "ERROR: nbits = %d not supported by SRbufferInMemory\n", nbits);
    return FALSE;
  }
  const I64 ncells = (I64)nrows * (I64)ncols;
  bytes_per_cell = cell_bytes(nbits);
  // a grid that cannot fit into the machine's memory is refused at once
  // (cells and has-value bits together take less than 5 bytes per cell)
  const I64 memory = platform::physical_memory();
  // A physical_memory of 0 or less skips this check. With 8,000,000,000 bytes of memory and 2-byte
  // cells, up to 2,666,666,666 cells pass.
  if (memory > 0 && ncells > memory / (bytes_per_cell + 1))
  {
    fprintf(stderr, "ERROR: failed memory alloc for %" PRId64 " rasters in SRbufferInMemory\n", ncells);
    return FALSE;
  }
  const I64 cell_size = ncells * bytes_per_cell;
  // One word more than needed when ncells is a multiple of 32 (64 cells take 3 words), and never
  // too few.
  const I64 flag_words = ncells / 32 + 1;
  // Checked before the cast to size_t, so a huge product cannot wrap into a small allocation.
  if ((U64)cell_size > (U64)SIZE_MAX / 2)
  {
    fprintf(stderr, "ERROR: failed memory alloc for %" PRId64 " rasters in SRbufferInMemory\n", ncells);
    return FALSE;
  }
  cells = (U8*)malloc((size_t)cell_size);
  if (cells == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for %" PRId64 " rasters in SRbufferInMemory\n", ncells);
    return FALSE;
  }
  // calloc starts every cell without a value; set marks the cells that get one.
  has_value_bits = (U32*)calloc((size_t)flag_words, 4);
  if (has_value_bits == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for %" PRId64 " nodata flags in SRbufferInMemory\n", ncells);
    release();
    return FALSE;
  }
  start_grid(nrows, ncols, nbits, is_unsigned);
  return TRUE;
}

void SRbufferInMemory::set(I32 row, I32 col, I32 value)
{
  if (!inside(row, col)) return;
  // Row-major index with one flag bit per cell; e.g. row 2, col 5 with 10 columns gives i 25,
  // which is word 0, bit 25.
  const I64 i = (I64)row * ncols + col;
  U32& word = has_value_bits[i >> 5];
  const U32 bit = 1u << (i & 31);
  // A second set of the same cell counts a duplicate and overwrites the value, so the last value
  // set is kept. unclipped counts every accepted set, duplicates included.
  if (word & bit) duplicates++;
  word |= bit;
  if (bytes_per_cell == 1) cells[i] = (U8)(U32)value;
  else if (bytes_per_cell == 2) ((U16*)cells)[i] = (U16)(U32)value;
  else ((I32*)cells)[i] = value;
  unclipped++;
}

I32 SRbufferInMemory::get_value(I64 i) const
{
  if (bytes_per_cell == 1) return widen(cells[i], 8, is_unsigned);
  if (bytes_per_cell == 2) return widen(((const U16*)cells)[i], 16, is_unsigned);
  return ((const I32*)cells)[i];
}

void SRbufferInMemory::output_cell(I64 index, SRwriter* writer)
{
  // Plays out a single cell by its row-major index, the same way as output.
  if (has_value(index)) writer->write_raster(get_value(index));
  else writer->write_nodata();
}

void SRbufferInMemory::output(U8* /*sort_buffer*/, SRwriter* writer)
{
  // Nothing is written when init never succeeded.
  if (cells == nullptr) return;
  const I64 ncells = (I64)nrows * ncols;
  for (I64 i = 0; i < ncells; i++)
  {
    if (has_value(i)) writer->write_raster(get_value(i));
    else writer->write_nodata();
  }
}

std::string SRbufferRows::get_spill_file_name() const
{
  // An empty name when no spill file was made, which is the case until the first row cache fills.
  return spill ? spill->name() : std::string();
}

// ---------------------------------------------------------------------------
// SRbufferRows and SRbufferRowsLong
//
// Each row caches 64 (column, value) entries; a full cache is written as one
// block of the bit stream: the row index (bits_rows bits), then runs of
// neighbouring columns (first column in bits_cols bits, length - 1 in 6 bits,
// one coded value per entry). A value is coded against the previous value of
// the row: 0 when equal, else 1, the sign (1 when smaller), k = floor(log2|d|)
// in bits_k bits and |d| in k + 1 bits. bits_k covers every difference of the
// cell width, so any stored value codes without loss.

SRbufferRows::SRbufferRows() : class_name("SRbufferRows"), file_name(default_temp_name()) {}

SRbufferRows::~SRbufferRows()
{
  release();
}

void SRbufferRows::release()
{
  close_spill_file(&bit_writer, &spill);
  free(cache);
  cache = nullptr;
  free(cached);
  cached = nullptr;
  free(blocks);
  blocks = nullptr;
  free(base);
  base = nullptr;
  file_opened = FALSE;
  total_blocks = 0;
}

void SRbufferRows::set_file_name(const char* file_name)
{
  // A null name is refused and the earlier name stays.
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file_name = NULL not supported by %s\n", class_name);
    return;
  }
  this->file_name = file_name;
}

BOOL SRbufferRows::init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned)
{
  release();
  if (nrows <= 0 || ncols <= 0)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by %s\n", nrows, ncols, class_name);
    return FALSE;
  }
  if (nbits <= 0 || nbits > 32)
  {
    fprintf(stderr, "ERROR: nbits = %d not supported by %s\n", nbits, class_name);
    return FALSE;
  }
  // Each row gets room for 64 entries. cached counts a row's entries from 0 to 64, blocks counts
  // the row's flushed caches, and base holds the row's last coded value, starting at 0 for the
  // delta coding.
  cache = (Entry*)malloc((size_t)nrows * 64 * sizeof(Entry));
  cached = (U8*)calloc((size_t)nrows, 1);
  blocks = (I32*)calloc((size_t)nrows, sizeof(I32));
  base = (I32*)calloc((size_t)nrows, sizeof(I32));
  // release frees whichever of the four allocations succeeded.
  if (!cache || !cached || !blocks || !base)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by %s\n", nrows, ncols, class_name);
    release();
    return FALSE;
  }
  start_grid(nrows, ncols, nbits, is_unsigned);
  // With 1000 rows, bits_needed(999) gives 10. bits_k lets k reach width - 1: a 32-bit cell gives
  // bits_needed(31), which is 5 bits.
  bits_rows = bits_needed(nrows - 1);
  bits_cols = bits_needed(ncols - 1);
  bits_k = bits_needed(cell_bytes(nbits) * 8 - 1);
  return TRUE;
}

void SRbufferRows::set(I32 row, I32 col, I32 value)
{
  if (!inside(row, col)) return;
  // Appends at the row's next free cache place; values are cut to the cell width first, so every
  // difference fits the coding.
  Entry& e = cache[(I64)row * 64 + cached[row]];
  e.col = col;
  e.value = cut_to_cell(value, nbits);
  unclipped++;
  // A full cache becomes one block. blocks[row] later sizes the row's share of the sort buffer,
  // and total_blocks tells output how many blocks to read.
  if (++cached[row] == 64)
  {
    flush_row(row);
    cached[row] = 0;
    blocks[row]++;
    total_blocks++;
  }
}

void SRbufferRows::flush_row(I32 row)
{
  // The spill file and the bit writer are made only when the first cache fills, so a grid with
  // fewer than 64 cells in every row never makes either.
  if (!file_opened)
  {
    spill = new_spill_file(file_name);
    file_opened = TRUE;
    bit_writer = new SRbitWriter(spill, class_name);
  }
  Entry* e = cache + (I64)row * 64;
  // Sorting by column turns neighbouring columns into runs. Equal columns break a run, so a
  // duplicate starts a new run at the same column.
  std::sort(e, e + 64, [](const Entry& a, const Entry& b) { return a.col < b.col; });
  bit_writer->put((U32)row, bits_rows);
  I64 prev = base[row];
  I32 i = 0;
  while (i < 64)
  {
    I32 len = 1;
    while (i + len < 64 && e[i + len].col == e[i + len - 1].col + 1) len++;
    bit_writer->put((U32)e[i].col, bits_cols);
    bit_writer->put((U32)(len - 1), 6);
    for (I32 j = i; j < i + len; j++)
    {
      const I64 v = e[j].value;
      if (v == prev)
      {
        bit_writer->put(0, 1);
      }
      else
      {
        // For example, prev 10 and v 3 give d 7 and k 2: the bits are 1, then 1 for smaller, then
        // 2 in bits_k bits, then 111. d fits k + 1 bits, and at most 32.
        const U64 d = (U64)((v > prev) ? (v - prev) : (prev - v));
        const I32 k = 63 - __builtin_clzll(d);
        bit_writer->put(1, 1);
        bit_writer->put((v < prev) ? 1 : 0, 1);
        bit_writer->put((U32)k, bits_k);
        bit_writer->put((U32)d, k + 1);
      }
      prev = v;
    }
    i += len;
  }
  // The last value carries to the row's next block. output resets base to 0, so decoding starts
  // from the same value that encoding did.
  base[row] = (I32)prev;
}

void SRbufferRows::output(U8* sort_buffer, SRwriter* writer)
{
  // Flushes the last partial word; a failed write to the spill file ends the program.
  if (file_opened && !bit_writer->finish())
  {
    fprintf(stderr, "ERROR: cannot write file '%s' in %s\n", spill->name().c_str(), class_name);
    fatal_exit();
  }
  if (unclipped == 0)
  {
    const I64 ncells = (I64)nrows * ncols;
    for (I64 i = 0; i < ncells; i++) writer->write_nodata();
  }
  else
  {
    // sort_buffer is taken as room for every entry of the grid, laid out one row after another.
    Entry* sorted = (Entry*)sort_buffer;
    I64* start_entries = (I64*)malloc(sizeof(I64) * ((size_t)nrows + 1));
    I64* fill = (I64*)calloc((size_t)nrows, sizeof(I64));
    if (start_entries == nullptr || fill == nullptr)
    {
      fprintf(stderr, "ERROR: allocating %d for start_entries in %s\n", nrows + 1, class_name);
      fatal_exit();
    }
    start_entries[0] = 0;
    for (I32 r = 0; r < nrows; r++)
    {
      // Prefix sums give each row its slice; e.g. blocks {1, 0} and cached {3, 5} give {0, 67,
      // 72}.
      start_entries[r + 1] = start_entries[r] + (I64)blocks[r] * 64 + cached[r];
      base[r] = 0;
    }
    if (file_opened)
    {
      const std::string& spill_name = spill->name();
      FILE* in = nullptr;
      if (spill->created())
      {
        in = spill->open_for_read();
        if (in == nullptr)
        {
          fprintf(stderr, "ERROR: cannot re-open file '%s' for read in %s\n", spill_name.c_str(), class_name);
          fatal_exit();
        }
      }
      // Reads from the spill file once it exists, or else from the words that never left memory.
      SRbitReader reader = in ? SRbitReader(in) : SRbitReader(bit_writer->held(), bit_writer->held_bytes());
      if (!reader.start())
      {
        fprintf(stderr, "ERROR: cannot read first 4 bytes from file '%s' in %s\n", spill_name.c_str(), class_name);
        fatal_exit();
      }
      for (I64 b = 0; b < total_blocks; b++)
      {
        const I32 row = (I32)reader.get(bits_rows);
        // A row outside the grid, or a block that would overrun its row's slice, is treated as
        // corruption instead of writing past the buffer.
        if (row >= nrows || fill[row] + 64 > start_entries[row + 1] - start_entries[row])
        {
          fprintf(stderr, "ERROR: corrupt block in file '%s' in %s\n", spill_name.c_str(), class_name);
          fatal_exit();
        }
        I64 prev = base[row];
        I32 n = 0;
        while (n < 64)
        {
          const I32 first = (I32)reader.get(bits_cols);
          const I32 len = (I32)reader.get(6) + 1;
          // n < 64 bounds a damaged run length, so one block never yields more than 64 entries.
          for (I32 j = 0; j < len && n < 64; j++, n++)
          {
            I64 v = prev;
            if (reader.get(1))
            {
              const U32 sign = reader.get(1);
              const I32 k = (I32)reader.get(bits_k);
              const I64 d = (I64)reader.get(k + 1);
              v = sign ? prev - d : prev + d;
            }
            // Cut back to the cell width, exactly as set did, so prev matches the encoder's value
            // for the next delta.
            const I32 value = cut_to_cell((I32)(U32)(U64)v, nbits);
            Entry& e = sorted[start_entries[row] + fill[row]++];
            e.col = first + j;
            e.value = value;
            prev = value;
          }
        }
        base[row] = (I32)prev;
        // Checked after each block; a read past the end has returned zeros for the fields of this
        // block.
        if (reader.failed())
        {
          fprintf(stderr, "ERROR: cannot read file '%s' in %s\n", spill_name.c_str(), class_name);
          fatal_exit();
        }
      }
      if (in) fclose(in);
    }
    for (I32 r = 0; r < nrows; r++)
    {
      // The entries still cached, never flushed, fill each row's slice after its decoded blocks,
      // which is exactly what start_entries counted.
      memcpy(sorted + start_entries[r] + fill[r], cache + (I64)r * 64, sizeof(Entry) * cached[r]);
    }
    for (I32 r = 0; r < nrows; r++)
    {
      Entry* e = sorted + start_entries[r];
      const I64 n = start_entries[r + 1] - start_entries[r];
      std::sort(e, e + n, [](const Entry& a, const Entry& b) { return a.col < b.col; });
      I64 k = 0;
      for (I32 c = 0; c < ncols; c++)
      {
        // Columns lie within 0..ncols-1 because set checks inside(). Each column gets its first
        // sorted entry, and further entries of that column count as duplicates and are skipped.
        if (k < n && e[k].col == c)
        {
          writer->write_raster(widen(e[k].value, nbits, is_unsigned));
          k++;
          while (k < n && e[k].col == c)
          {
            duplicates++;
            k++;
          }
        }
        else
        {
          writer->write_nodata();
        }
      }
    }
    free(start_entries);
    free(fill);
  }
  // The spill file goes once the grid is played out.
  close_spill_file(&bit_writer, &spill);
  file_opened = FALSE;
}

// ---------------------------------------------------------------------------
// SRbufferRowBands

SRbufferRowBands::SRbufferRowBands()
{
  char name[64];
  snprintf(name, sizeof(name), "temp.%d", platform::process_id());
  // Each band adds ".NNNNN.tmp" to this base, e.g. "temp.7.00003.tmp" for band 3.
  base_name = name;
}

SRbufferRowBands::~SRbufferRowBands() { release(); }

void SRbufferRowBands::release()
{
  if (bands)
  {
    // Places never filled stay null from the value-initialised array, and deleting null does
    // nothing.
    for (I32 i = 0; i < nbands; i++) delete bands[i];
    delete[] bands;
    bands = nullptr;
  }
  nbands = 0;
}

void SRbufferRowBands::set_file_name(const char* base_name)
{
  if (base_name == nullptr)
  {
    fprintf(stderr, "ERROR: file_name = NULL not supported by SRbufferRowBands\n");
    return;
  }
  this->base_name = base_name;
}

BOOL SRbufferRowBands::init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned)
{
  release();
  if (nrows <= 0 || ncols <= 0)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by SRbufferRowBands\n", nrows, ncols);
    return FALSE;
  }
  if (nbits <= 0 || nbits > 32)
  {
    fprintf(stderr, "ERROR: nbits = %d not supported by SRbufferRowBands\n", nbits);
    return FALSE;
  }
  // Rounds up, so a last, shorter band takes the rows that remain.
  nbands = nrows / rows_per_band + ((nrows % rows_per_band) ? 1 : 0);
  bands = new SRbufferRows*[nbands]();
  for (I32 i = 0; i < nbands; i++)
  {
    // SRbufferRowsLong is chosen once ncols reaches 65536.
    bands[i] = (ncols < 65536) ? new SRbufferRows() : new SRbufferRowsLong();
    char name[32];
    snprintf(name, sizeof(name), ".%05d.tmp", i);
    bands[i]->set_file_name((base_name + name).c_str());
    // Every full band gets rows_per_band rows and the last band gets the rest; e.g. 2 ×
    // rows_per_band + 7 rows give three bands, the last one with 7 rows.
    const I32 rows = (i < nrows / rows_per_band) ? rows_per_band : nrows % rows_per_band;
    if (!bands[i]->init(rows, ncols, nbits, is_unsigned))
    {
      // Deletes the bands made so far and leaves nbands at 0.
      release();
      return FALSE;
    }
  }
  start_grid(nrows, ncols, nbits, is_unsigned);
  return TRUE;
}

void SRbufferRowBands::set(I32 row, I32 col, I32 value)
{
  if (!inside(row, col)) return;
  // The band gets its local row; unclipped is counted here as well as in the band.
  bands[row / rows_per_band]->set(row % rows_per_band, col, value);
  unclipped++;
}

I64 SRbufferRowBands::get_sort_buffer_size()
{
  I64 size = 0;
  // The bands play out one after another and share the one sort buffer, so the largest band sets
  // its size.
  for (I32 i = 0; i < nbands; i++) size = std::max(size, bands[i]->get_sort_buffer_size());
  return size;
}

void SRbufferRowBands::output(U8* sort_buffer, SRwriter* writer)
{
  // Bands play out in order, so the rows reach the writer from top to bottom.
  for (I32 i = 0; i < nbands; i++)
  {
    bands[i]->output(sort_buffer, writer);
    duplicates += bands[i]->duplicates;
  }
}

// ---------------------------------------------------------------------------
// SRbufferSimple: one entry per accepted cell in set order: row (bits_rows
// bits), column (bits_cols bits), value (the cell width in bits).

SRbufferSimple::SRbufferSimple() : file_name(default_temp_name()) {}

SRbufferSimple::~SRbufferSimple() { release(); }

void SRbufferSimple::release()
{
  close_spill_file(&bit_writer, &spill);
  keeping = FALSE;
  raster_cells = FALSE;
}

std::string SRbufferSimple::get_spill_file_name() const
{
  return spill ? spill->name() : std::string();
}

void SRbufferSimple::set_file_name(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file_name = NULL not supported by SRbufferSimple\n");
    return;
  }
  this->file_name = file_name;
}

BOOL SRbufferSimple::init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned)
{
  // A grid of the same size, or with rows and columns swapped, that follows keep_cells takes over
  // the stream written so far. bits_rows and bits_cols stay as they were written, and output sends
  // every position through writer->buffer_cell.
  if (keeping && bit_writer && nbits > 0 && nbits <= 32 &&
      ((nrows == this->nrows && ncols == this->ncols) || (nrows == this->ncols && ncols == this->nrows)))
  {
    // the writer of the cells set so far takes them: they are played out
    // with its cell width and signedness
    keeping = FALSE;
    raster_cells = TRUE;
    this->nrows = nrows;
    this->ncols = ncols;
    this->nbits = nbits;
    this->is_unsigned = is_unsigned;
    return TRUE;
  }
  release();
  // Output packs the row and the column into 16 bits each of its sort key, so each may reach 65536
  // rows or columns, which means indices up to 65535.
  if (nrows <= 0 || ncols <= 0 || nrows > 65536 || ncols > 65536)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by SRbufferSimple\n", nrows, ncols);
    return FALSE;
  }
  if (nbits <= 0 || nbits > 32)
  {
    fprintf(stderr, "ERROR: nbits = %d not supported by SRbufferSimple\n", nbits);
    return FALSE;
  }
  // Unlike SRbufferRows, the spill file object and the bit writer exist from init onward.
  spill = new_spill_file(file_name);
  bit_writer = new SRbitWriter(spill, "SRbufferSimple");
  start_grid(nrows, ncols, nbits, is_unsigned);
  bits_rows = bits_needed(nrows - 1);
  bits_cols = bits_needed(ncols - 1);
  bits_value = cell_bytes(nbits) * 8;
  return TRUE;
}

void SRbufferSimple::keep_cells()
{
  keeping = TRUE;
  // Values set from now on keep all 32 bits, whatever the cell width.
  bits_value = 32;
}

void SRbufferSimple::set(I32 row, I32 col, I32 value)
{
  if (!inside(row, col)) return;
  bit_writer->put((U32)row, bits_rows);
  bit_writer->put((U32)col, bits_cols);
  // put keeps the low bits_value bits, so a negative value keeps its two's-complement bits.
  bit_writer->put((U32)value, bits_value);
  unclipped++;
}

void SRbufferSimple::output(U8* sort_buffer, SRwriter* writer)
{
  if (bit_writer && !bit_writer->finish())
  {
    fprintf(stderr, "ERROR: cannot write file '%s' in SRbufferSimple\n", spill->name().c_str());
    fatal_exit();
  }
  if (unclipped == 0)
  {
    const I64 ncells = (I64)nrows * ncols;
    for (I64 i = 0; i < ncells; i++) writer->write_nodata();
  }
  else
  {
    FILE* in = nullptr;
    if (spill->created())
    {
      in = spill->open_for_read();
      if (in == nullptr)
      {
        fprintf(stderr, "ERROR: cannot re-open file '%s' for read in SRbufferSimple\n", spill->name().c_str());
        fatal_exit();
      }
    }
    SRbitReader reader = in ? SRbitReader(in) : SRbitReader(bit_writer->held(), bit_writer->held_bytes());
    // one sort key per entry: row, column, then the value bits of the cell
    // width (kept cells hold whole values, and raster positions that the
    // writer places in its buffer)
    U64* keys = (U64*)sort_buffer;
    // Takes the low bits of the cell width, e.g. 0xFFFF for 2-byte cells. The 4-byte case is
    // written out because a shift by 64 is undefined.
    const U64 value_mask = (cell_bytes(nbits) == 4) ? 0xFFFFFFFFull : ((1ull << (cell_bytes(nbits) * 8)) - 1);
    for (I64 i = 0; i < unclipped; i++)
    {
      U64 row = reader.get(bits_rows);
      U64 col = reader.get(bits_cols);
      const U64 value = reader.get(bits_value) & value_mask;
      if (raster_cells)
      {
        I32 r = 0, c = 0;
        writer->buffer_cell((I32)row, (I32)col, &r, &c);
        row = (U64)(U32)r;
        col = (U64)(U32)c;
      }
      // The row goes in bits 48 to 63, the column in bits 32 to 47 and the value in the low 32
      // bits; e.g. row 3, col 7, value 9 gives 0x0003000700000009.
      keys[i] = (row << 48) | (col << 32) | value;
    }
    if (in) fclose(in);
    // Checked once, after all entries have been read; a short stream has given zeros for the
    // entries it lacked.
    if (reader.failed())
    {
      fprintf(stderr, "ERROR: cannot read file '%s' in SRbufferSimple\n", spill->name().c_str());
      fatal_exit();
    }
    // The keys sort row-major and then by the value bits, so within a duplicated cell the entry
    // with the lowest unsigned value bits comes first and is the one written.
    std::sort(keys, keys + unclipped);
    I64 k = 0;
    for (I32 r = 0; r < nrows; r++)
    {
      for (I32 c = 0; c < ncols; c++)
      {
        const U64 cell = ((U64)r << 16) | (U64)c;
        // Compares the position part of the key; e.g. r 3, c 7 gives 0x30007.
        if (k < unclipped && (keys[k] >> 32) == cell)
        {
          writer->write_raster(widen((I32)(U32)keys[k], nbits, is_unsigned));
          k++;
          while (k < unclipped && (keys[k] >> 32) == cell)
          {
            fprintf(stderr, "DUPLICATE RASTER: r %d c %d (%" PRId64 " %" PRId64 " %" PRId64 ")\n", r, c, k, unclipped,
                    writer->r_count);
            duplicates++;
            k++;
          }
        }
        else
        {
          writer->write_nodata();
        }
      }
    }
  }
  // The spill file is removed once the grid is played out.
  close_spill_file(&bit_writer, &spill);
}
