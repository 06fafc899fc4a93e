// The abstract raster writer and the side files that several formats share
// (world file, projection file, KML ground overlay), and the writer of the
// format "nil" that writes nothing.
//
// Use: the setters, write_header, set for every computed cell (or write_raster
// and write_nodata directly in file order), close, delete. Rows count from the
// north (row 0 is the top row, its upper edge at the upper-right y); column 0 is
// the western column, its left edge at the lower-left x.
#ifndef QUORVANE_SRWRITER_HPP
#define QUORVANE_SRWRITER_HPP

#include "base/mydefs.hpp"
#include "raster/srbuffer.hpp"
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

class GeoProjectionConverter;

class SRwriter
{
public:
  I32 nrows = -1;
  I32 ncols = -1;
  I32 nbits = -1;
  I32 nbands = -1;
  I32 nodata = -9999;
  BOOL is_unsigned = FALSE;
  F64 llx = -1.0;
  F64 lly = -1.0;
  F64 urx = -1.0;
  F64 ury = -1.0;
  F64 stepx = -1.0;
  F64 stepy = -1.0;
  F64 offset = 0.0;
  F64 scale = 1.0;
  SRbuffer* buffer = nullptr;
  char* file_name = nullptr;
  GeoProjectionConverter* geoprojectionconverter = nullptr;
  BOOL kml = FALSE;
  BOOL world_file = FALSE;
  I64 r_count = -1;

  virtual void set_nrows(I32 nrows) { this->nrows = nrows; }
  virtual void set_ncols(I32 ncols) { this->ncols = ncols; }
  virtual void set_nbits(I32 nbits) { this->nbits = nbits; }
  virtual void set_nbands(I32 nbands) { this->nbands = nbands; }
  virtual void set_nodata(I32 nodata) { this->nodata = nodata; }
  virtual void set_unsigned(BOOL is_unsigned) { this->is_unsigned = is_unsigned; }
  virtual void set_lower_left(F64 x, F64 y) { llx = x; lly = y; }
  virtual void set_step(F64 step_x, F64 step_y) { stepx = step_x; stepy = step_y; }
  virtual void set_step(F64 step) { stepx = step; stepy = step; }
  virtual void set_scale(F64 scale) { this->scale = scale; }
  virtual void set_offset(F64 offset) { this->offset = offset; }
  virtual void set_buffer(SRbuffer* buffer);
  virtual void set_file_name(const char* file_name);
  virtual void set_geoprojection_converter(GeoProjectionConverter* converter) { geoprojectionconverter = converter; }
  virtual void set_kml(BOOL kml) { this->kml = kml; }
  virtual void set_world_file(BOOL world_file) { this->world_file = world_file; }
  virtual BOOL write_header() = 0;
  virtual void write_raster(I32 value) = 0;
  virtual void set(I32 row, I32 col, I32 value) { if (buffer) buffer->set(row, col, value); }
  // Counts cells outside the raster that the caller left out instead of
  // setting them, as set counts such cells: the close reports them.
  virtual void add_clipped(I64 cells) { if (buffer && buffer->clipped >= 0) buffer->clipped += cells; }
  // The buffer cell that holds raster cell (row, col): the same, except in
  // writers whose buffer plays the raster out column by column.
  virtual void buffer_cell(I32 row, I32 col, I32* buffer_row, I32* buffer_col) const
  {
    *buffer_row = row;
    *buffer_col = col;
  }
  virtual void write_nodata() = 0;
  // Writes the buffered raster and the side files. FALSE when the raster could
  // not be written completely (a failed write, a missing sort buffer).
  virtual BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE);
  virtual void world_to_raster(const F64 xy[2], F32 colrow[2]) const;
  virtual void raster_to_world(const F32 colrow[2], F64 xy[2]) const;
  virtual ~SRwriter();

  // Side files; a NULL name means the writer's own file name.
  BOOL write_kml(const char* name = nullptr);
  BOOL remove_kml(const char* name = nullptr);
  BOOL write_world_file(const char* extension, const char* name = nullptr);
  BOOL remove_world_file(const char* extension, const char* name = nullptr);
  BOOL write_prj(const char* name = nullptr);
  BOOL remove_prj(const char* name = nullptr);
  // The side files this writer created (world file, .prj, .kml, .hdr).
  const std::vector<std::string>& get_side_files() const { return side_files; }

  // The side-file name: name with its last three characters replaced by
  // extension (a name of fewer than three characters gets ".extension").
  static char* make_side_name(const char* name, const char* extension);
  // Prints value with the pinned format when that keeps the value (within
  // 1e-9 of reference, the cell size), else with 15 significant digits.
  static void print_number(char* text, size_t size, const char* format, F64 value, F64 reference);

protected:
  // The play-out part of the standard close sequence: plays the buffer out
  // (unless the raster is empty and remove_empty is set) and prints the
  // duplicate and clipped reports. Sets *empty. FALSE when a needed sort
  // buffer could not be allocated (nothing is played out then).
  BOOL play_out(BOOL remove_empty, BOOL* empty);
  // Removes the raster file with the messages of the standard sequence.
  void remove_empty_raster();
  // The r_count check of the standard close sequence; r_count becomes -1.
  void check_r_count(BOOL remove_empty, BOOL empty);
  // The open(FILE*) of the writers on a C stream: *member becomes file, with
  // one band and r_count 0; FALSE with "ERROR: zero file pointer not
  // supported by <writer>" when file is NULL.
  BOOL open_stream(FILE** member, FILE* file, const char* writer);
  // Creates an SRbufferInMemory when none was set and initialises the buffer.
  BOOL init_buffer(I32 rows, I32 cols, I32 bits, BOOL unsigned_cells);
  // Closes (with close_file) or forgets a C stream, checking for write errors:
  // FALSE with "ERROR: writing '%s'" when one happened.
  BOOL finish_stream(FILE** file, BOOL close_file);
  // The standard close sequence of the buffered writers on a C stream: play-out
  // and reports, the stream closed (close_file) or forgotten, an empty raster
  // removed (remove_empty) with its .prj, else the .prj written (with_prj and a
  // converter), the r_count check. A raster that could not be completed is
  // removed when its stream was closed. FALSE after a failure.
  BOOL standard_close(FILE** file, BOOL close_file, BOOL remove_empty, BOOL with_prj);
  // The end of the close sequence of the image writers that encode rows as
  // they come, after the encoder was finished (complete) or abandoned and
  // released: the stream closed (close_file) or forgotten unless it is stdout,
  // an empty raster removed (remove_empty) with its world file
  // (world_extension) and KML, else an incomplete raster removed, the r_count
  // report. Returns ok, FALSE after a failure here.
  BOOL finish_encoded_close(FILE** file, BOOL close_file, BOOL remove_empty, BOOL empty, BOOL complete, BOOL ok,
                            const char* world_extension);
  void compute_upper_right() { urx = llx + ncols * stepx; ury = lly + nrows * stepy; }
  // A side file (world file, .prj, .kml, .hdr) opened for writing; NULL
  // after "ERROR: cannot open '%s' for write". A side file that the open
  // creates is noted as unfinished with the raster: until the writer is
  // deleted, a signal removes both.
  FILE* open_side_file(const char* name);
  // Closes the side file: FALSE after "ERROR: writing '%s'" when not all of
  // it reached the disk.
  static BOOL close_side_file(FILE* file, const char* name);
  // TRUE after a side file could not be written completely
  BOOL side_file_write_error = FALSE;
  // the side files opened by open_side_file
  std::vector<std::string> side_files;
};

// The fixed texts that name the suite in the files it writes.
#define SR_CREATOR_TEXT "written by Quorvane (c) 2025 the Quorvane developers"
#define SR_SOFTWARE_TEXT "Quorvane raster output, the Quorvane developers"

// The writer of the format "nil": counts cells, writes nothing.
class SRwriter_nil : public SRwriter
{
public:
  I64 nodata_count = 0;
  BOOL write_header() override { return TRUE; }
  void write_raster(I32) override { r_count++; }
  void write_nodata() override { r_count++; nodata_count++; }
  BOOL close(BOOL, BOOL) override { return TRUE; }
};

// Printing of a cell value v through scale and offset as the text formats do.
// The integer rule for scale 1.0 with an offset differs between the formats.
enum SRintegerRule { SR_TRUNCATE_SUM, SR_ADD_TRUNCATED_OFFSET, SR_ROUND_SUM };
int sr_value_text(char* text, size_t size, I32 v, F64 scale, F64 offset, SRintegerRule rule);

#endif
