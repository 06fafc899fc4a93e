/*
 * Turns a band-interleaved raster into points, one for each cell of the first band whose value
 * differs from the no-data value. open takes a base name from the raster's name and reads the
 * required header side file, then the optional world file, whose georeference replaces the
 * header's because it is read second. It then derives the byte strides of band 1 from the layout
 * and checks them against the file size. A counting pass over every row fixes npoints before
 * reopen rewinds, and read_point_default walks rows top to bottom and columns left to right,
 * loading one row of band 1 at a time into row_buffer.
 */
#include "formats/lasreader_bil.hpp"

#include "base/filebytes.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "platform/platform.hpp"

namespace
{
enum BilKeyword
{
  BIL_NCOLS,
  BIL_NROWS,
  BIL_NBANDS,
  BIL_NBITS,
  BIL_LAYOUT,
  BIL_PIXELTYPE,
  BIL_NODATA,
  BIL_BYTEORDER,
  BIL_ULXMAP,
  BIL_ULYMAP,
  BIL_XDIM,
  BIL_YDIM,
  BIL_SKIPBYTES,
  BIL_BANDROWBYTES,
  BIL_TOTALROWBYTES,
  BIL_NONE
};

const char* const bil_keywords[BIL_NONE][2] = {
  {"ncols", "NCOLS"},         {"nrows", "NROWS"},         {"nbands", "NBANDS"},
  {"nbits", "NBITS"},         {"layout", "LAYOUT"},       {"pixeltype", "PIXELTYPE"},
  {"nodata", "NODATA"},       {"byteorder", "BYTEORDER"}, {"ulxmap", "ULXMAP"},
  {"ulymap", "ULYMAP"},       {"xdim", "XDIM"},           {"ydim", "YDIM"},
  {"skipbytes", "SKIPBYTES"}, {"bandrowbytes", "BANDROWBYTES"}, {"totalrowbytes", "TOTALROWBYTES"},
};

// Searches the whole line for each keyword in enum order, all lower case or all upper case, and
// returns the first one found anywhere in the line; mixed case such as Ncols matches nothing and
// the line is ignored.
BilKeyword find_keyword(const char* line)
{
  for (int k = 0; k < BIL_NONE; k++)
    if (strstr(line, bil_keywords[k][0]) || strstr(line, bil_keywords[k][1])) return (BilKeyword)k;
  return BIL_NONE;
}

BOOL is_either(const char* value, const char* lower, const char* upper)
{
  return strcmp(value, lower) == 0 || strcmp(value, upper) == 0;
}

const char* const BIL_HDR[2] = {".hdr", ".HDR"};
const char* const BIL_BLW[2] = {".blw", ".BLW"};

// Opens base + lower, else base + upper; NULL when neither opens.
FILE* open_side_file(const std::string& base, const char* lower, const char* upper)
{
  FILE* file = fopen((base + lower).c_str(), "r");
  if (file == nullptr) file = fopen((base + upper).c_str(), "r");
  return file;
}

// The side files share the raster's name up to the last '.' of its own name;
// FALSE when it has none.
BOOL side_file_base(const char* file_name, std::string* base)
{
  const std::string name = file_name;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: a/b.c/grid has no extension and gives
  // FALSE, while a/b.c/grid.bil gives the base a/b.c/grid.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FALSE;
  *base = name.substr(0, dot);
  return TRUE;
}

// Reads the next line into *line; FALSE at the end.
BOOL read_text_line(FILE* file, std::string* line)
{
  char* buffer = nullptr;
  size_t capacity = 0;
  // getline allocates the buffer on each call and it is freed right after, so *line keeps its own
  // copy.
  const ssize_t length = getline(&buffer, &capacity, file);
  if (length >= 0) line->assign(buffer, (size_t)length);
  free(buffer);
  return length >= 0;
}
} // namespace

void LASreaderBIL::reset()
{
  reset_grid();
  nbands = 0;
  nbits = 0;
  skipbytes = 0;
  bandrowbytes = 0;
  totalrowbytes = 0;
  ulxcenter = F64_MAX;
  ulycenter = F64_MAX;
  xdim = 0.0f;
  ydim = 0.0f;
  floating = FALSE;
  is_signed = FALSE;
  is_unsigned = FALSE;
  big_endian = FALSE;
  // A header without a layout entry is read as BIL.
  layout = LAYOUT_BIL;
  // -1 means no row is in the buffer, so the first read_row always loads.
  buffered_row = -1;
  row_cells = 0;
}

BOOL LASreaderBIL::read_hdr(const std::string& base)
{
  FILE* hdr = open_side_file(base, BIL_HDR[0], BIL_HDR[1]);
  if (hdr == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open files '%s.hdr' or '%s.HDR'\n", base.c_str(), base.c_str());
    return FALSE;
  }
  F64 ulxmap = F64_MAX;
  F64 ulymap = F64_MAX;
  std::string text;
  while (read_text_line(hdr, &text))
  {
    const char* line = text.c_str();
    // Lines starting with '#' are comments.
    if (line[0] == '#') continue;
    char keyword[64] = "";
    char value[64] = "";
    // fields counts the keyword and the value; with only a keyword on the line, value stays empty.
    const int fields = sscanf(line, "%63s %63s", keyword, value);
    switch (find_keyword(line))
    {
    // %*s skips the keyword; a number that fails to parse leaves the field unchanged, so an ncols
    // entry without a number keeps 0 and fails the check after the loop.
    case BIL_NCOLS: sscanf(line, "%*s %d", &ncols); break;
    case BIL_NROWS: sscanf(line, "%*s %d", &nrows); break;
    case BIL_NBANDS: sscanf(line, "%*s %d", &nbands); break;
    case BIL_NBITS: sscanf(line, "%*s %d", &nbits); break;
    case BIL_LAYOUT:
      if (fields < 2) fprintf(stderr, "WARNING: argument of %s missing for LASreader_bil\n", keyword);
      else if (is_either(value, "bil", "BIL")) layout = LAYOUT_BIL;
      else if (is_either(value, "bip", "BIP")) layout = LAYOUT_BIP;
      else if (is_either(value, "bsq", "BSQ")) layout = LAYOUT_BSQ;
      else fprintf(stderr, "WARNING: %s '%s' not recognized by LASreader_bil\n", keyword, value);
      break;
    case BIL_PIXELTYPE:
      if (is_either(value, "float", "FLOAT")) floating = TRUE;
      else if (is_either(value, "signedint", "SIGNEDINT")) is_signed = TRUE;
      else if (is_either(value, "unsignedint", "UNSIGNEDINT")) is_unsigned = TRUE;
      else fprintf(stderr, "WARNING: pixeltype '%s' not recognized by LASreader_bil\n", value);
      break;
    case BIL_NODATA: sscanf(line, "%*s %f", &nodata); break;
    case BIL_BYTEORDER:
      // i means little-endian order, m big-endian order.
      if (is_either(value, "i", "I")) big_endian = FALSE;
      else if (is_either(value, "m", "M")) big_endian = TRUE;
      else fprintf(stderr, "WARNING: byteorder '%s' not recognized by LASreader_bil\n", value);
      break;
    case BIL_ULXMAP: sscanf(line, "%*s %lf", &ulxmap); break;
    case BIL_ULYMAP: sscanf(line, "%*s %lf", &ulymap); break;
    case BIL_XDIM: sscanf(line, "%*s %f", &xdim); break;
    case BIL_YDIM: sscanf(line, "%*s %f", &ydim); break;
    case BIL_SKIPBYTES: sscanf(line, "%*s %d", &skipbytes); break;
    case BIL_BANDROWBYTES: sscanf(line, "%*s %" SCNd64, &bandrowbytes); break;
    case BIL_TOTALROWBYTES: sscanf(line, "%*s %" SCNd64, &totalrowbytes); break;
    case BIL_NONE: break;
    }
  }
  fclose(hdr);
  // ulxmap and ulymap give the centre of the upper-left cell; F64_MAX marks an entry that never
  // appeared.
  if (ulxmap < F64_MAX) ulxcenter = ulxmap;
  if (ulymap < F64_MAX) ulycenter = ulymap;
  // Only these four entries are required; every other entry has a default.
  if (ncols > 0 && nrows > 0 && nbands > 0 && nbits > 0) return TRUE;
  fprintf(stderr, "WARNING: not able to find all entries in HDR file\n");
  fprintf(stderr, "       ncols  = %d\n", ncols);
  fprintf(stderr, "       nrows  = %d\n", nrows);
  fprintf(stderr, "       nbands = %d\n", nbands);
  fprintf(stderr, "       nbits  = %d\n", nbits);
  return FALSE;
}

BOOL LASreaderBIL::read_blw(const std::string& base)
{
  FILE* blw = open_side_file(base, BIL_BLW[0], BIL_BLW[1]);
  if (blw == nullptr)
  {
    fprintf(stderr, "WARNING: cannot open files '%s.blw' or '%s.BLW'\n", base.c_str(), base.c_str());
    return FALSE;
  }
  std::string lines[6];
  BOOL complete = TRUE;
  // Reads exactly six lines and stops at the first one that is missing.
  for (int i = 0; i < 6 && complete; i++) complete = read_text_line(blw, &lines[i]);
  fclose(blw);
  F32 width = 0.0f, height = 0.0f;
  F64 x = 0.0, y = 0.0;
  if (!complete || sscanf(lines[0].c_str(), "%f", &width) != 1 || sscanf(lines[3].c_str(), "%f", &height) != 1 ||
      sscanf(lines[4].c_str(), "%lf", &x) != 1 || sscanf(lines[5].c_str(), "%lf", &y) != 1 ||
      // "nan" and "inf" parse as numbers but place no cell; a step of 0 puts every cell on one line
      !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(x) || !std::isfinite(y) || width == 0.0f || height == 0.0f)
  {
    fprintf(stderr, "WARNING: corrupt world file\n");
    return FALSE;
  }
  xdim = width;
  ydim = -height;
  ulxcenter = x;
  ulycenter = y;
  return TRUE;
}

BOOL LASreaderBIL::setup_layout(const char* file_name)
{
  // Only 8-, 16- and 32-bit cells are decoded by cell_value.
  if (nbits != 8 && nbits != 16 && nbits != 32)
  {
    fprintf(stderr, "ERROR: nbits %d of '%s' not supported by LASreader_bil\n", nbits, file_name);
    return FALSE;
  }
  if (floating && nbits != 32)
  {
    fprintf(stderr, "ERROR: pixeltype float with nbits %d of '%s' not supported by LASreader_bil\n", nbits, file_name);
    return FALSE;
  }
  if (skipbytes < 0 || bandrowbytes < 0 || totalrowbytes < 0)
  {
    fprintf(stderr, "ERROR: negative skipbytes, bandrowbytes or totalrowbytes in HDR file of '%s'\n", file_name);
    return FALSE;
  }
  // For 100 columns in 3 bands of 16 bits: BIL gives cell_stride 2, bandrowbytes 200 and
  // row_stride 600; BIP gives cell_stride 6 and row_stride 600; BSQ reads only band 1's plane, so
  // cell_stride 2 and row_stride 200.
  cell_bytes = nbits / 8;
  // every size below comes from the header: a product that does not fit into
  // 64 bits is a damaged header, not a raster
  BOOL overflow = FALSE;
  I64 packed_row = 0;
  overflow |= __builtin_mul_overflow((I64)ncols, (I64)cell_bytes, &packed_row);
  switch (layout)
  {
  case LAYOUT_BIL:
    cell_stride = cell_bytes;
    // An explicit bandrowbytes or totalrowbytes allows padded rows; without them the rows are
    // packed.
    if (bandrowbytes == 0) bandrowbytes = packed_row;
    if (totalrowbytes != 0) row_stride = totalrowbytes;
    else overflow |= __builtin_mul_overflow((I64)nbands, bandrowbytes, &row_stride);
    break;
  case LAYOUT_BIP:
    overflow |= __builtin_mul_overflow((I64)nbands, (I64)cell_bytes, &cell_stride);
    overflow |= __builtin_mul_overflow((I64)ncols, cell_stride, &row_stride);
    break;
  case LAYOUT_BSQ:
    cell_stride = cell_bytes;
    row_stride = packed_row;
    break;
  }
  // bytes that hold the cells of one row (the last row needs no more)
  I64 row_cells_bytes = 0;
  // ncols is at least 1 here, so ncols - 1 is not negative. For the BIP example above this gives
  // 99 * 6 + 2 = 596 bytes, where the last cell of band 1 ends.
  overflow |= __builtin_mul_overflow((I64)(ncols - 1), cell_stride, &row_cells_bytes);
  overflow |= __builtin_add_overflow(row_cells_bytes, (I64)cell_bytes, &row_cells_bytes);
  if (overflow)
  {
    fprintf(stderr, "ERROR: layout of %d cols in %d bands of %d bits in HDR file of '%s' is too large\n", ncols, nbands, nbits,
            file_name);
    return FALSE;
  }
  // Explicit row sizes may add padding but must not cut into the cells they hold.
  if (layout == LAYOUT_BIL && (bandrowbytes < packed_row || row_stride < bandrowbytes))
  {
    fprintf(stderr, "ERROR: rows of %" PRId64 " and %" PRId64 " bytes cannot hold %d cells of %d bits in '%s'\n",
            bandrowbytes, row_stride, ncols, nbits, file_name);
    return FALSE;
  }
  // the reader buffers one row: a row that the whole file cannot hold is a
  // header that does not describe this raster (a raster that merely ends
  // early is read up to its end)
  const I64 first_row = (nrows > 1) ? row_stride : row_cells_bytes;
  const I64 size = platform::file_size(file_name);
  // A negative size skips this check.
  if (size >= 0 && (size < skipbytes || size - skipbytes < first_row))
  {
    fprintf(stderr, "ERROR: raster '%s' of %" PRId64 " bytes cannot hold a row of %" PRId64 " bytes after %d skipped bytes\n",
            file_name, size, first_row, skipbytes);
    return FALSE;
  }
  // The buffer is allocated once here and reused for every row.
  row_buffer.assign((size_t)first_row, 0);
  return TRUE;
}

BOOL LASreaderBIL::skip_to_data()
{
  // skipbytes counts from the start of the file.
  return skipbytes == 0 || platform::fseek64(file, skipbytes, SEEK_SET);
}

BOOL LASreaderBIL::read_row()
{
  // the last row need not hold the other bands' bytes behind its own cells
  const size_t wanted = (row == nrows - 1) ? (size_t)((ncols - 1) * cell_stride + cell_bytes) : (size_t)row_stride;
  const size_t got = fread(row_buffer.data(), 1, wanted, file);
  // A short read keeps only complete cells: with 2-byte cells at a stride of 6, 301 bytes give
  // (301 - 2) / 6 + 1 = 50 cells, capped at ncols.
  row_cells = (got < (size_t)cell_bytes) ? 0 : (I32)std::min<I64>(ncols, (I64)(got - cell_bytes) / cell_stride + 1);
  buffered_row = row;
  return row_cells > 0;
}

F32 LASreaderBIL::cell_value(I32 c) const
{
  const U8* b = row_buffer.data() + (size_t)c * (size_t)cell_stride;
  U8 v[4];
  // Big-endian bytes are reversed into v, so the decoding below always reads little-endian order;
  // only the first cell_bytes entries of v are set.
  for (int i = 0; i < cell_bytes; i++) v[i] = big_endian ? b[cell_bytes - 1 - i] : b[i];
  switch (nbits)
  {
  case 32:
  {
    const U32 u = decode_u32_le(v);
    if (floating)
    {
      F32 f;
      memcpy(&f, &u, 4);
      return f;
    }
    // 32-bit integers default to signed unless unsignedint was given, while 16- and 8-bit cells
    // default to unsigned unless signedint was given.
    if (is_unsigned) return (F32)u;
    return (F32)(I32)u;
  }
  case 16:
  {
    const U16 u = (U16)(v[0] | (v[1] << 8));
    return is_signed ? (F32)(I16)u : (F32)u;
  }
  default:
    return is_signed ? (F32)(I8)v[0] : (F32)v[0];
  }
}

void LASreaderBIL::populate_quantization()
{
  // A box within ±360 in x and y is taken as degrees and left wholly to populate_scale_and_offset.
  if (header.min_x > -360 && header.min_y > -360 && header.max_x < 360 && header.max_y < 360)
  {
    populate_scale_and_offset();
    return;
  }
  // outside the geographic range the cell size chooses the x and y scale
  // factors; requested ones still win
  F64 own[3] = {(xdim < 0.5f) ? 0.001 : 0.01, (ydim < 0.5f) ? 0.001 : 0.01, 0.0};
  F64 requested[3] = {0.0, 0.0, 0.0};
  const BOOL had_request = (scale_factor != nullptr);
  if (had_request)
    for (int i = 0; i < 3; i++)
    {
      requested[i] = scale_factor[i];
      if (requested[i] != 0.0) own[i] = requested[i];
    }
  // The reader's own factors are set only for this call; the requested ones, or none, are put back
  // afterwards, so later calls see the request unchanged.
  set_scale_factor(own);
  populate_scale_and_offset();
  set_scale_factor(had_request ? requested : nullptr);
}

std::vector<std::string> LASreaderBIL::side_files_read(const char* file_name)
{
  std::vector<std::string> names;
  std::string base;
  if (file_name == nullptr || !side_file_base(file_name, &base)) return names;
  // as open_side_file opens them: the lower-case spelling when it opens
  for (const char* const* extension : {BIL_HDR, BIL_BLW})
  {
    const std::string lower = base + extension[0];
    FILE* file = fopen(lower.c_str(), "r");
    if (file) fclose(file);
    // The upper-case name is reported whenever the lower-case one does not open, even if neither
    // file exists.
    names.push_back(file ? lower : base + extension[1]);
  }
  return names;
}

BOOL LASreaderBIL::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  // reset runs first so that nothing from an earlier open carries over.
  reset();
  std::string base;
  if (!side_file_base(file_name, &base))
  {
    fprintf(stderr, "ERROR: file name '%s' is not a valid BIL file\n", file_name);
    return FALSE;
  }
  if (!read_hdr(base))
  {
    fprintf(stderr, "ERROR: reading the *.hdr file for '%s'\n", file_name);
    return FALSE;
  }
  // A missing or damaged world file only warns; the header's georeference or the defaults below
  // are used instead.
  if (!read_blw(base)) fprintf(stderr, "WARNING: reading the *.blw file for '%s'\n", file_name);
  // The layout checks come before the defaults for cell size, because they do not depend on xdim
  // or ydim.
  if (!setup_layout(file_name)) return FALSE;
  if (!(xdim > 0.0f))
  {
    xdim = 1.0f;
    fprintf(stderr, "WARNING: xdim was not set. setting to %g\n", xdim);
  }
  if (!(ydim > 0.0f))
  {
    ydim = 1.0f;
    fprintf(stderr, "WARNING: ydim was not set. setting to %g\n", ydim);
  }
  if (ulxcenter == F64_MAX)
  {
    ulxcenter = xdim * 0.5;
    fprintf(stderr, "WARNING: ulxcenter was not set. setting to %g\n", ulxcenter);
  }
  if (ulycenter == F64_MAX)
  {
    // The default puts the lowest row's centre half a cell above 0, as on x: with 10 rows and ydim
    // 1 it is 9.5, and the lowest centre is 9.5 - 9 = 0.5.
    ulycenter = (nrows - 0.5) * ydim;
    fprintf(stderr, "WARNING: ulycenter was not set. setting to %g\n", ulycenter);
  }
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_BINARY, FALSE)) return FALSE;
  begin_open("LASreaderBIL", file_name);
  // The bounds span cell centres; the minimum y is ulycenter - (nrows - 1) * ydim, which is 0.5 in
  // the example above.
  begin_header(ulxcenter, (F64)(ncols - 1) * (F64)xdim + ulxcenter, ulycenter - (F64)(nrows - 1) * (F64)ydim, ulycenter);

  // the counting pass; a raster shorter than announced ends it silently
  if (skip_to_data())
  {
    for (row = 0; row < nrows; row++)
    {
      if (!read_row()) break;
      for (I32 c = 0; c < row_cells; c++)
      {
        const F32 value = cell_value(c);
        if (value != nodata) count_value(value);
      }
      // A short row means the data has ended, so no later row is tried.
      if (row_cells < ncols) break;
    }
  }
  close_file();
  finish_counting("BIL");
  // The raster VLR gets the outer lower-left corner of the grid: with ulycenter 9.5, 10 rows and
  // ydim 1, y is 9.5 + (0.5 - 10) = 0.
  if (!add_raster_vlr(xdim, ydim, ulxcenter - (F64)xdim * 0.5, ulycenter + (0.5 - nrows) * (F64)ydim)) return FALSE;
  finish_open();
  // The counting pass left the file at its end; reopen rewinds to the first cell for reading
  // points.
  return reopen(file_name);
}

BOOL LASreaderBIL::reopen(const char* file_name)
{
  // The counters are reset so reading starts again at the first cell; buffered_row -1 forces row 0
  // to be loaded again.
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_BINARY, FALSE, TRUE)) return FALSE;
  p_count = 0;
  row = 0;
  col = 0;
  buffered_row = -1;
  row_cells = 0;
  return skip_to_data();
}

BOOL LASreaderBIL::read_point_default()
{
  // npoints comes from the counting pass, so reading stops after the last valued cell without
  // scanning the rest of the grid.
  if (p_count >= npoints) return FALSE;
  while (TRUE)
  {
    // col wraps to the next row before the row check, so moving past the last row is caught below.
    if (col == ncols)
    {
      col = 0;
      row++;
    }
    // A row is loaded only when the walk reaches it. If the rows or bytes run out before npoints,
    // npoints is cut to the points already delivered.
    if (buffered_row != row && (row >= nrows || !read_row()))
    {
      warn_end_of_file(p_count);
      npoints = p_count;
      return FALSE;
    }
    // A short row ends the data at its last complete cell.
    if (col >= row_cells)
    {
      warn_end_of_file(p_count);
      npoints = p_count;
      return FALSE;
    }
    const F32 value = cell_value(col);
    if (value == nodata)
    {
      col++;
      if (p_count >= npoints) return FALSE;
      continue;
    }
    // y falls as row grows, because row 0 is the top row.
    set_point((F64)col * (F64)xdim + ulxcenter, ulycenter - (F64)row * (F64)ydim, value);
    col++;
    p_count++;
    return TRUE;
  }
}
