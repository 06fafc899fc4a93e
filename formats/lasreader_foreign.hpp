// The frame of the readers of foreign point formats (Terrasolid BIN, QFIT,
// text, shapefile, PLY, ASCII grid, BIL, PLANS-PC DTM): what they share in
// building a LAS header for a file that has none, in choosing a default
// quantization and requantizing the bounding box, in quantizing raster cells
// with overflow counts, in opening and closing their input, and the rescale,
// reoffset and rescale-reoffset variants of every format.
//
// A reader's open calls, in this order: begin_open (the header returned to
// its initial state, the identification fields, the creation date, and for
// the formats that take them before the open the variant's requested values),
// then its own header reading, then finish_open (the variant's new scale
// factors and offsets for the formats that patch their header after the
// open). Formats whose records hold integers in the file's own quantization
// (BIN, QFIT) call convert_point on every point they deliver.
#ifndef QUORVANE_LASREADER_FOREIGN_HPP
#define QUORVANE_LASREADER_FOREIGN_HPP

#include "core/lasreader.hpp"

#include <cstdio>

// The identification texts of the headers the foreign readers build.
#define LAS_FOREIGN_SYSTEM_IDENTIFIER "Quorvane by Quorvane developers"
#define LAS_FOREIGN_VERSION 201003

// Input buffer sizes of the readers.
#define LAS_FOREIGN_BUFFER_BINARY 524288   // BIN, BIL, DTM
#define LAS_FOREIGN_BUFFER_TEXT 2621440    // text, PLY, ASCII grid
#define LAS_FOREIGN_BUFFER_DEFAULT 0       // the C library's own (shapefile, QFIT)

class LASreaderForeign : public LASreader
{
public:
  // When the variant's requested values reach the header.
  enum VariantTiming
  {
    VARIANT_BEFORE_OPEN = 0,    // handed to set_scale_factor / set_offset (ASC, BIL, DTM)
    VARIANT_AFTER_OPEN = 1,     // header patched after open, points quantized with it (SHP, text, PLY)
    VARIANT_AFTER_OPEN_CONVERT = 2  // header patched, every point's integers converted (BIN, QFIT)
  };

  explicit LASreaderForeign(VariantTiming timing);
  ~LASreaderForeign() override;

  // The requested quantization for the reader's own default one (each scale
  // factor that is not 0, all three offsets); copied, NULL clears. Readers
  // whose default quantization takes them: ASC, BIL, DTM, text, PLY.
  void set_scale_factor(const F64* scale_factor);
  void set_offset(const F64* offset);
  const F64* get_scale_factor() const { return scale_factor; }
  const F64* get_offset() const { return offset; }

  // The variant's requests, given by the variant constructors.
  void request_rescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor);
  void request_reoffset(F64 x_offset, F64 y_offset, F64 z_offset);
  BOOL has_rescale_request() const { return variant_rescale; }
  BOOL has_reoffset_request() const { return variant_reoffset; }

  // Default quantization from the header's bounding box: scale factors 1e-7
  // for x and y when the box lies strictly within +-360 (else 0.01), 0.01 for
  // z, unless requested; offsets the centre of the range truncated to a
  // multiple of 10^7 units, unless requested.
  void populate_scale_and_offset();
  // The offsets of the default quantization alone, for the header's scale
  // factors: the requested ones, else the centre of the range truncated to a
  // multiple of 10^7 units.
  void populate_offsets();
  // The offset of the default quantization of one coordinate: the centre of
  // [min, max] in units of scale, truncated toward zero to a multiple of 10^7
  // units; 0 when a bound is not within +-2e307.
  static F64 default_offset(F64 min, F64 max, F64 scale);
  // Replaces each bound by the value a quantized point takes, unless its
  // sign would flip (then a warning).
  void populate_bounding_box();

  // Overflow counts of the raster readers' quantization.
  I64 get_overflow_count(U32 axis) const { return overflow_I32[axis]; }

  // The day of the year (1-based) of a date, without a century rule
  // (1 March 2100 is day 61).
  static U16 creation_day_of_year(I32 year, I32 month, I32 day);

  // Opens the same input again for another pass, positioned before the first
  // point. Readers without a reopen of their own open again.
  virtual BOOL reopen(const char* file_name) = 0;

  // Closes the input, reports the overflow counts. The header stays valid.
  void close(BOOL close_stream = TRUE) override;

  BOOL has_exact_box_as_read() const override { return bounding_box_exact; }

protected:
  VariantTiming variant_timing;
  F64* scale_factor;   // requested for the default quantization, or NULL
  F64* offset;

  BOOL variant_rescale;
  BOOL variant_reoffset;
  F64 variant_scale[3];
  F64 variant_offset[3];

  // The integer conversion of BIN and QFIT variants: the file's own
  // quantization and the axes to convert, armed by finish_open.
  BOOL convert_armed;
  BOOL convert_axis[3];
  LASquantizer file_quantizer;

  I64 overflow_I32[3];

  // FALSE while the header's box is an estimate that reading widens (set by
  // the readers that sample their box, and TRUE again when a pass has read
  // to the end).
  BOOL bounding_box_exact;

  // The FILE of the reader's input (NULL when none), and whether it is the
  // pipe of a decompressor.
  FILE* file;
  BOOL piped;

  // The start of every open: the header returned to its initial state (not
  // when clean_header is FALSE: BIL and DTM rely on the constructor), system
  // identifier, "via <reader_name> (201003)", the creation date of the file
  // (day 0 and year 0 when unknown or no name), and the variant's values when
  // they are handed over before the open.
  void begin_open(const char* reader_name, const char* file_name, BOOL clean_header = TRUE);
  // The end of a successful open: the variant's header changes when they come
  // after the open; p_count 0.
  void finish_open();
  // Converts the point's integers from the file's quantization to the
  // header's when a variant asked for it (no-op otherwise).
  inline void convert_point()
  {
    if (convert_armed) convert_point_quantization();
  }
  void convert_point_quantization();

  // Quantizes a cell coordinate of the raster readers: rounded half away
  // from zero into 64 bits, of which the low 32 are kept; a value that does
  // not fit counts as an overflow of its axis.
  I32 quantize_x(F64 x) { return quantize(x, 0, header.x_offset, header.x_scale_factor); }
  I32 quantize_y(F64 y) { return quantize(y, 1, header.y_offset, header.y_scale_factor); }
  I32 quantize_z(F64 z) { return quantize(z, 2, header.z_offset, header.z_scale_factor); }
  I32 quantize(F64 value, U32 axis, F64 offset, F64 scale);
  // Prints the non-zero overflow counts and resets them.
  void report_overflows();

  // Opens the input for reading into `file`: "ERROR: file name pointer is
  // zero" for NULL, "ERROR: cannot open file '%s'" (or "cannot reopen" when
  // reopening) when it fails. Packed names (.gz, .zip, .7z, .rar) go through a
  // decompressor when `packed` is TRUE. buffer_size 0 keeps the C library's
  // buffer; a buffer that cannot be set is only a warning. Whatever input was
  // still open is closed first.
  BOOL open_file(const char* file_name, const char* mode, I32 buffer_size, BOOL packed, BOOL reopening = FALSE);
  // Closes `file`; a decompressor's pipe is read to its end first so that it
  // can finish. FALSE when the decompressor failed.
  BOOL close_file();
};

// The variants of a foreign reader. They take the plain reader virtually, so
// that the rescale-reoffset variant is one reader with both requests.
template <class PLAIN>
class LASreaderForeignRescale : public virtual PLAIN
{
public:
  LASreaderForeignRescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor)
  {
    this->request_rescale(x_scale_factor, y_scale_factor, z_scale_factor);
  }
};

template <class PLAIN>
class LASreaderForeignReoffset : public virtual PLAIN
{
public:
  LASreaderForeignReoffset(F64 x_offset, F64 y_offset, F64 z_offset)
  {
    this->request_reoffset(x_offset, y_offset, z_offset);
  }
};

template <class PLAIN>
class LASreaderForeignRescaleReoffset : public LASreaderForeignRescale<PLAIN>, public LASreaderForeignReoffset<PLAIN>
{
public:
  LASreaderForeignRescaleReoffset(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor, F64 x_offset, F64 y_offset, F64 z_offset)
    : LASreaderForeignRescale<PLAIN>(x_scale_factor, y_scale_factor, z_scale_factor), LASreaderForeignReoffset<PLAIN>(x_offset, y_offset, z_offset)
  {
  }
};

// Creates the plain reader or the variant that the requested scale factors
// and offsets (each NULL when not requested) call for.
template <class PLAIN>
PLAIN* create_foreign_reader(const F64* scale_factor, const F64* offset)
{
  if (scale_factor && offset)
    return new LASreaderForeignRescaleReoffset<PLAIN>(scale_factor[0], scale_factor[1], scale_factor[2], offset[0], offset[1], offset[2]);
  if (scale_factor) return new LASreaderForeignRescale<PLAIN>(scale_factor[0], scale_factor[1], scale_factor[2]);
  if (offset) return new LASreaderForeignReoffset<PLAIN>(offset[0], offset[1], offset[2]);
  return new PLAIN();
}

#endif
