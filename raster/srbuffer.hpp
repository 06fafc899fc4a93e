// Cell buffers: they take raster cells in any order from a tool and replay the
// whole grid to a raster writer in file order (row 0 first, columns ascending),
// calling write_raster for every cell that got a value and write_nodata for the
// others. SRbufferInMemory keeps the grid in memory; SRbufferRows,
// SRbufferRowsLong, SRbufferRowBands and SRbufferSimple spill the cells into a
// compact bit stream in a temporary file and sort them on output.
//
// Values are kept in the cell width that nbits asks for (8, 16 or 32 bits) and
// handed back widened by is_unsigned: zero-extended for unsigned rasters,
// sign-extended otherwise. Every buffer follows this one rule.
#ifndef QUORVANE_SRBUFFER_HPP
#define QUORVANE_SRBUFFER_HPP

#include "base/mydefs.hpp"
#include <cstdio>
#include <string>

class SRwriter;
namespace platform
{
class SpillFile;
}

class SRbuffer
{
public:
  I32 nrows = -1;
  I32 ncols = -1;
  I32 nbits = -1;
  BOOL is_unsigned = FALSE;
  I64 unclipped = -1;   // cells accepted by set
  I64 clipped = -1;     // set calls outside the grid (dropped)
  I64 duplicates = -1;  // cells that got more than one value

  virtual BOOL init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned) = 0;
  virtual void set(I32 row, I32 col, I32 value) = 0;
  // bytes of scratch memory that output needs; 0 when none
  virtual I64 get_sort_buffer_size() = 0;
  virtual void output(U8* sort_buffer, SRwriter* writer) = 0;
  virtual ~SRbuffer() {}

  // bytes of one stored cell for nbits: 1, 2 or 4
  static I32 cell_bytes(I32 nbits) { return (nbits <= 8) ? 1 : ((nbits <= 16) ? 2 : 4); }
  // the value as a cell of the given width keeps it (sign-extended)
  static I32 cut_to_cell(I32 value, I32 nbits);
  // a stored cell value widened for the writer by is_unsigned
  static I32 widen(I32 value, I32 nbits, BOOL is_unsigned);
  // number of bits needed to write n (halvings of n until it reaches 0)
  static I32 bits_needed(I64 n);

protected:
  // takes the grid's dimensions and cell type and zeroes the counters
  void start_grid(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned)
  {
    this->nrows = nrows;
    this->ncols = ncols;
    this->nbits = nbits;
    this->is_unsigned = is_unsigned;
    unclipped = 0;
    clipped = 0;
    duplicates = 0;
  }
  // FALSE for a cell outside the grid, which is counted as clipped
  BOOL inside(I32 row, I32 col)
  {
    if (row < 0 || row >= nrows || col < 0 || col >= ncols)
    {
      clipped++;
      return FALSE;
    }
    return TRUE;
  }
};

class SRbufferInMemory : public SRbuffer
{
public:
  SRbufferInMemory();
  ~SRbufferInMemory() override;
  BOOL init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned) override;
  void set(I32 row, I32 col, I32 value) override;
  I64 get_sort_buffer_size() override { return 0; }
  void output(U8* sort_buffer, SRwriter* writer) override;
  // emits the single cell number index (row x ncols + col) as output would
  void output_cell(I64 index, SRwriter* writer);
  BOOL has_value(I64 index) const { return (has_value_bits[index >> 5] >> (index & 31)) & 1; }
  I32 get_value(I64 index) const;

private:
  void release();
  I32 bytes_per_cell = 0;
  U8* cells = nullptr;
  U32* has_value_bits = nullptr;
};

// Common part of the two row buffers; the only difference between them is the
// class name in their messages (columns are held as I32 in both).
class SRbufferRows : public SRbuffer
{
public:
  SRbufferRows();
  ~SRbufferRows() override;
  // the name of the spill file: a unique name is made from it ("temp.tmp"
  // becomes "temp.XXXXXX.tmp"); NULL keeps the old one
  void set_file_name(const char* file_name);
  BOOL init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned) override;
  void set(I32 row, I32 col, I32 value) override;
  I64 get_sort_buffer_size() override { return unclipped * 8; }
  void output(U8* sort_buffer, SRwriter* writer) override;
  // the spill file made so far ("" for none)
  std::string get_spill_file_name() const;

protected:
  const char* class_name;

private:
  struct Entry { I32 col; I32 value; };
  void flush_row(I32 row);
  void release();
  std::string file_name;
  platform::SpillFile* spill = nullptr;
  BOOL file_opened = FALSE;  // a block was written
  class SRbitWriter* bit_writer = nullptr;
  Entry* cache = nullptr;     // 64 entries per row
  U8* cached = nullptr;       // entries cached per row
  I32* blocks = nullptr;      // blocks written per row
  I32* base = nullptr;        // delta base per row
  I64 total_blocks = 0;
  I32 bits_rows = 0;
  I32 bits_cols = 0;
  I32 bits_k = 0;
};

class SRbufferRowsLong : public SRbufferRows
{
public:
  SRbufferRowsLong() { class_name = "SRbufferRowsLong"; }
};

class SRbufferRowBands : public SRbuffer
{
public:
  SRbufferRowBands();
  ~SRbufferRowBands() override;
  // base of the band spill names "%s.%05d.tmp"
  void set_file_name(const char* base_name);
  BOOL init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned) override;
  void set(I32 row, I32 col, I32 value) override;
  I64 get_sort_buffer_size() override;
  void output(U8* sort_buffer, SRwriter* writer) override;

private:
  void release();
  I32 rows_per_band = 64;
  std::string base_name;
  I32 nbands = 0;
  SRbufferRows** bands = nullptr;
};

// The cells of a simple buffer go into a bit stream as they come; a buffer
// whose stream stays below 4 KiB makes no spill file, and the spill files of
// many buffers share a few open descriptors (platform::SpillFile): many
// simple buffers, one per tile of a raster, can be filled side by side.
class SRbufferSimple : public SRbuffer
{
public:
  SRbufferSimple();
  ~SRbufferSimple() override;
  void set_file_name(const char* file_name);
  BOOL init(I32 nrows, I32 ncols, I32 nbits, BOOL is_unsigned) override;
  // Fills the buffer before its writer exists (a tile of a larger raster
  // whose file is opened only once its cells are all set): after this call,
  // the cells set keep their whole values, and the next init of the same
  // size (also with rows and columns swapped) keeps them and gives only the
  // cell width and signedness they are played out with; the positions are
  // raster cells, which output places as the writer places them in its
  // buffer (SRwriter::buffer_cell).
  void keep_cells();
  void set(I32 row, I32 col, I32 value) override;
  I64 get_sort_buffer_size() override { return unclipped * 8; }
  void output(U8* sort_buffer, SRwriter* writer) override;
  // the spill file made so far ("" for none)
  std::string get_spill_file_name() const;

private:
  void release();
  std::string file_name;
  platform::SpillFile* spill = nullptr;
  class SRbitWriter* bit_writer = nullptr;
  I32 bits_rows = 0;
  I32 bits_cols = 0;
  I32 bits_value = 0;
  BOOL keeping = FALSE;      // keep_cells was called: the next init keeps the cells
  BOOL raster_cells = FALSE; // the positions are raster cells of the writer
};

#endif
