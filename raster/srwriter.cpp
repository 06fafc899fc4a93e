/*
 * Holds what every raster writer shares: the cell buffer, the output name, the grid (llx, lly,
 * urx, ury, stepx, stepy, nrows, ncols), the cell count r_count and the side-file switches. A
 * format's close either goes through standard_close or plays the buffer out itself and then calls
 * finish_encoded_close. Both paths flush and close the stream, remove a raster that failed or came
 * out empty, compare r_count with nrows*ncols and free the buffer. Side files are opened through
 * open_side_file, which claims each name for the run and records it in side_files so the
 * destructor can drop every claim. Any side file that fails to write sets side_file_write_error,
 * and that turns the close result to FALSE.
 */
#include "raster/srwriter.hpp"
#include "platform/platform.hpp"
#include "platform/outputguard.hpp"
#include "platform/runoutputs.hpp"
#include "platform/unfinishedoutputs.hpp"
#include "geo/geoprojectionconverter.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The writer owns its buffer and its copy of the name; the name is forgotten as an output before
// it is freed.
SRwriter::~SRwriter()
{
  delete buffer;
  buffer = nullptr;
  // the writer is done with its raster and side files: finished, or removed
  // after a failure
  platform::forget_output(file_name);
  for (const std::string& side : side_files) platform::forget_output(side.c_str());
  free(file_name);
  file_name = nullptr;
}

void SRwriter::set_buffer(SRbuffer* buffer)
{
  // Handing back the buffer the writer already holds must not destroy it, so only a different old
  // buffer is deleted.
  if (this->buffer != buffer) delete this->buffer;
  this->buffer = buffer;
}

void SRwriter::set_file_name(const char* file_name)
{
  free(this->file_name);
  this->file_name = file_name ? strdup(file_name) : nullptr;
}

// The base close only drops the buffer and succeeds; both flags are ignored here.
BOOL SRwriter::close(BOOL /*close_file*/, BOOL /*remove_empty*/)
{
  delete buffer;
  buffer = nullptr;
  return TRUE;
}

void SRwriter::world_to_raster(const F64 xy[2], F32 colrow[2]) const
{
  // Columns count from llx and rows count down from ury, with cell centres at whole numbers: with
  // llx 100 and stepx 2, x 101 (centre of the first column) gives 0.0 and x 105 gives 2.0.
  colrow[0] = (F32)((xy[0] - llx) / stepx - 0.5);
  colrow[1] = (F32)((ury - xy[1]) / stepy - 0.5);
}

void SRwriter::raster_to_world(const F32 colrow[2], F64 xy[2]) const
{
  // There is no half-cell shift here, so column 0 gives llx (the left edge of the first column)
  // and row 0 gives ury.
  xy[0] = colrow[0] * stepx + llx;
  xy[1] = ury - colrow[1] * stepy;
}

BOOL SRwriter::open_stream(FILE** member, FILE* file, const char* writer)
{
  // The writer's name only labels the message; the member is left untouched on failure.
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: zero file pointer not supported by %s\n", writer);
    return FALSE;
  }
  *member = file;
  // A newly opened stream starts with one band and no cells written, which lets play_out run.
  nbands = 1;
  r_count = 0;
  return TRUE;
}

BOOL SRwriter::init_buffer(I32 rows, I32 cols, I32 bits, BOOL unsigned_cells)
{
  // A buffer given earlier through set_buffer is kept; only a writer without one gets an in-memory
  // buffer.
  if (buffer == nullptr) buffer = new SRbufferInMemory();
  return buffer->init(rows, cols, bits, unsigned_cells);
}

BOOL SRwriter::play_out(BOOL remove_empty, BOOL* empty)
{
  *empty = FALSE;
  // Cells already written means the raster was produced another way, and play_out does nothing.
  if (r_count != 0) return TRUE;
  if (buffer == nullptr || buffer->unclipped <= 0)
  {
    *empty = TRUE;
    // An empty buffer is still played out (unclipped exactly zero, remove_empty off); a missing
    // buffer or a negative unclipped count returns at once.
    if (remove_empty || buffer == nullptr || buffer->unclipped < 0) return TRUE;
  }
  U8* sort_buffer = nullptr;
  // An empty raster gets no sort buffer, so output receives nullptr.
  const I64 size = (*empty) ? 0 : buffer->get_sort_buffer_size();
  if (size > 0)
  {
    sort_buffer = (U8*)malloc((size_t)size);
    if (sort_buffer == nullptr)
    {
      fprintf(stderr, "ERROR: allocating %" PRId64 " bytes for sort_buffer\n", size);
      return FALSE;
    }
  }
  buffer->output(sort_buffer, this);
  if (buffer->duplicates) fprintf(stderr, "WARNING: there were %" PRId64 " duplicate rasters\n", buffer->duplicates);
  if (buffer->clipped)
  {
    fprintf(stderr, "there were %" PRId64 " clipped rasters (and %" PRId64 " unclipped ones)\n", buffer->clipped, buffer->unclipped);
  }
  free(sort_buffer);
  return TRUE;
}

void SRwriter::remove_empty_raster()
{
  if (file_name == nullptr) return;
  if (platform::remove_regular_file(file_name)) fprintf(stderr, "removed empty raster '%s'\n", file_name);
  else fprintf(stderr, "failed to remove empty raster '%s'\n", file_name);
}

void SRwriter::check_r_count(BOOL remove_empty, BOOL empty)
{
  // -1 marks a count already checked, so a later close path does not warn a second time.
  if (r_count == -1) return;
  const I64 ncells = (I64)nrows * (I64)ncols;
  // With 10 rows and 20 columns, any count other than 200 warns, except a count of 0 for a raster
  // removed as empty.
  if (r_count != ncells && !(r_count == 0 && remove_empty && empty))
  {
    fprintf(stderr, "WARNING: r_count is %" PRId64 " but nrows (%d) * ncols (%d) is %" PRId64 "\n", r_count, nrows, ncols, ncells);
  }
  r_count = -1;
}

BOOL SRwriter::finish_stream(FILE** file, BOOL close_file)
{
  // A stream already finished counts as success.
  if (*file == nullptr) return TRUE;
  BOOL ok = TRUE;
  if (fflush(*file) != 0 || ferror(*file)) ok = FALSE;
  // With close_file FALSE the stream stays open for its owner; the pointer is nulled either way,
  // so it is never closed twice.
  if (close_file && fclose(*file) != 0) ok = FALSE;
  *file = nullptr;
  if (!ok) fprintf(stderr, "ERROR: writing '%s'\n", file_name ? file_name : "raster");
  return ok;
}

// Order matters: cells are played out, then the stream is finished, and only a raster that closed
// well gets its .prj written. A failed raster is deleted and an empty one is removed together with
// its .prj.
BOOL SRwriter::standard_close(FILE** file, BOOL close_file, BOOL remove_empty, BOOL with_prj)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  if (!finish_stream(file, close_file)) ok = FALSE;
  if (!ok)
  {
    // Only a file this writer closed itself is deleted; a stream left open for its owner is kept.
    if (close_file && file_name) platform::remove_regular_file(file_name);
  }
  else if (remove_empty && empty)
  {
    if (file_name)
    {
      remove_empty_raster();
      if (with_prj) remove_prj();
    }
  }
  else if (with_prj && geoprojectionconverter)
  {
    write_prj();
  }
  check_r_count(remove_empty, empty);
  delete buffer;
  buffer = nullptr;
  // A side file that failed turns the result to FALSE even though the raster itself stays.
  if (side_file_write_error) ok = FALSE;
  return ok;
}

BOOL SRwriter::finish_encoded_close(FILE** file, BOOL close_file, BOOL remove_empty, BOOL empty, BOOL complete, BOOL ok,
                                    const char* world_extension)
{
  // stdout is neither flushed nor closed here; only the pointer is dropped.
  if (*file != stdout)
  {
    if (!finish_stream(file, close_file)) ok = FALSE;
  }
  *file = nullptr;
  // An empty raster loses its world file and KML here, but not a .prj.
  if (remove_empty && empty && file_name)
  {
    remove_empty_raster();
    if (world_file) remove_world_file(world_extension);
    if (kml) remove_kml();
  }
  else if ((!complete || !ok) && close_file && file_name)
  {
    // an image without all its rows, or whose bytes did not all reach the
    // file (a full disk), is no image: it goes
    platform::remove_regular_file(file_name);
    ok = FALSE;
  }
  if (r_count != (I64)nrows * ncols && !(remove_empty && empty))
  {
    fprintf(stderr, "WARNING: r_count is %" PRId64 " but nrows (%d) * ncols (%d) is %" PRId64 "\n", r_count, nrows, ncols,
            (I64)nrows * ncols);
  }
  r_count = -1;
  delete buffer;
  buffer = nullptr;
  if (side_file_write_error) ok = FALSE;
  return ok;
}

// ---------------------------------------------------------------------------
// side files

char* SRwriter::make_side_name(const char* name, const char* extension)
{
  // Replaces the last three characters of name with the extension: 'tile.asc' with 'prj' gives
  // 'tile.prj'. A name under three characters gets '.' and the extension appended. The caller
  // frees the result, and the size covers both cases.
  const size_t len = strlen(name);
  const size_t ext = strlen(extension);
  char* side = (char*)malloc(len + ext + 2);
  if (len >= 3)
  {
    memcpy(side, name, len - 3);
    strcpy(side + len - 3, extension);
  }
  else
  {
    sprintf(side, "%s.%s", name, extension);
  }
  return side;
}

void SRwriter::print_number(char* text, size_t size, const char* format, F64 value, F64 reference)
{
  // The text is kept when it reads back within 1e-9 times the reference, a cell step here.
  // Example: stepx 1e-12 prints as 0.0000000000, which misses by 1e-12, so %.15g gives '1e-12'.
  snprintf(text, size, format, value);
  const F64 back = strtod(text, nullptr);
  const F64 tolerance = 1e-9 * ((reference > 0.0) ? reference : 1.0);
  if (std::fabs(back - value) <= tolerance) return;
  snprintf(text, size, "%.15g", value);
}

FILE* SRwriter::open_side_file(const char* name)
{
  // a side file this writer wrote before (a header rewritten at close) is its
  // own: its claim is taken back and made anew; any other file this run wrote
  // is refused
  if (std::find(side_files.begin(), side_files.end(), name) != side_files.end()) platform::release_run_output(name);
  platform::guard_output(name);
  FILE* file = fopen(name, "w");
  if (file)
  {
    // Recording the name lets the destructor release its claim and lets a reopen of the same
    // header be recognised as this writer's own.
    side_files.push_back(name);
    return file;
  }
  fprintf(stderr, "ERROR: cannot open '%s' for write\n", name);
  platform::forget_output(name);
  return nullptr;
}

BOOL SRwriter::close_side_file(FILE* file, const char* name)
{
  // Flush and error state are checked before fclose, so buffered bytes that never reached the disk
  // are still reported.
  BOOL ok = (fflush(file) == 0) && !ferror(file);
  if (fclose(file) != 0) ok = FALSE;
  if (!ok) fprintf(stderr, "ERROR: writing '%s'\n", name);
  return ok;
}

BOOL SRwriter::write_world_file(const char* extension, const char* name)
{
  if (name == nullptr) name = file_name;
  if (name == nullptr)
  {
    fprintf(stderr, "ERROR: cannot produce world file without file name\n");
    return FALSE;
  }
  char* side = make_side_name(name, extension);
  FILE* file = open_side_file(side);
  if (file == nullptr)
  {
    free(side);
    return FALSE;
  }
  char number[64];
  // The six lines are the x step, two zero rotation terms, the negative y step, and the x and y of
  // the upper-left cell centre. Example: llx 1000, lly 2000, step 1 and 100 rows give 1000.5 and
  // 2099.5.
  print_number(number, sizeof(number), "%.10lf", stepx, stepx);
  fprintf(file, "%s\n", number);
  fprintf(file, "0.0\n");
  fprintf(file, "0.0\n");
  print_number(number, sizeof(number), "%.10lf", -stepy, stepy);
  fprintf(file, "%s\n", number);
  print_number(number, sizeof(number), "%.10lf", llx + 0.5 * stepx, stepx);
  fprintf(file, "%s\n", number);
  print_number(number, sizeof(number), "%.10lf", lly + (nrows - 0.5) * stepy, stepy);
  fprintf(file, "%s\n", number);
  BOOL ok = close_side_file(file, side);
  if (!ok) side_file_write_error = TRUE;
  free(side);
  return ok;
}

static BOOL remove_side_file(const char* name, const char* extension, const char* message)
{
  // The message is printed only when there is no name; a failed removal returns FALSE silently.
  if (name == nullptr)
  {
    fprintf(stderr, "%s", message);
    return FALSE;
  }
  char* side = SRwriter::make_side_name(name, extension);
  BOOL ok = (platform::remove_regular_file(side));
  free(side);
  return ok;
}

BOOL SRwriter::remove_world_file(const char* extension, const char* name)
{
  return remove_side_file(name ? name : file_name, extension, "ERROR: cannot produce world file without file name\n");
}

BOOL SRwriter::write_prj(const char* name)
{
  if (name == nullptr) name = file_name;
  if (geoprojectionconverter == nullptr)
  {
    fprintf(stderr, "ERROR: cannot produce prj file without geoprojectionconverter\n");
    return FALSE;
  }
  if (!geoprojectionconverter->has_projection(TRUE))
  {
    fprintf(stderr, "ERROR: cannot produce prj file without geoprojectionconverter having projection\n");
    return FALSE;
  }
  // Converter, projection and prj text are checked before the name, and the prj text is freed on
  // every return path.
  I32 length = 0;
  char* prj = nullptr;
  if (!geoprojectionconverter->get_prj_from_projection(&length, &prj, TRUE) || prj == nullptr)
  {
    fprintf(stderr, "ERROR: cannot get prj string from geoprojectionconverter\n");
    free(prj);
    return FALSE;
  }
  if (name == nullptr)
  {
    fprintf(stderr, "ERROR: cannot produce prj file without file name\n");
    free(prj);
    return FALSE;
  }
  char* side = make_side_name(name, "prj");
  FILE* file = open_side_file(side);
  if (file == nullptr)
  {
    free(side);
    free(prj);
    return FALSE;
  }
  fputs(prj, file);
  free(prj);
  BOOL ok = close_side_file(file, side);
  if (!ok) side_file_write_error = TRUE;
  free(side);
  return ok;
}

BOOL SRwriter::remove_prj(const char* name)
{
  return remove_side_file(name ? name : file_name, "prj", "ERROR: cannot produce prj file without file name\n");
}

BOOL SRwriter::write_kml(const char* name)
{
  if (name == nullptr) name = file_name;
  if (geoprojectionconverter == nullptr)
  {
    fprintf(stderr, "ERROR: cannot produce KML file without geoprojectionconverter\n");
    return FALSE;
  }
  if (!geoprojectionconverter->has_projection(TRUE))
  {
    fprintf(stderr, "ERROR: cannot produce KML file without geoprojectionconverter having projection\n");
    return FALSE;
  }
  if (name == nullptr)
  {
    fprintf(stderr, "ERROR: cannot produce KML file without file name\n");
    return FALSE;
  }
  // the corners first, so that a failed conversion leaves no file behind
  const F64 corners[4][3] = {{llx, lly, 0.0}, {llx, ury, 0.0}, {urx, lly, 0.0}, {urx, ury, 0.0}};
  F64 lon[4], lat[4];
  // The corners are lower-left, upper-left, lower-right and upper-right at elevation 0, indexed by
  // LL, UL, LR and UR below.
  for (int i = 0; i < 4; i++)
  {
    F64 ele;
    if (!geoprojectionconverter->to_lon_lat_ele(corners[i], &lon[i], &lat[i], &ele) || !std::isfinite(lon[i]) || !std::isfinite(lat[i]))
    {
      fprintf(stderr, "ERROR: cannot produce KML file because a raster corner does not convert to longitude and latitude\n");
      return FALSE;
    }
  }
  const int LL = 0, UL = 1, LR = 2, UR = 3;
  char* side = make_side_name(name, "kml");
  FILE* file = open_side_file(side);
  if (file == nullptr)
  {
    free(side);
    return FALSE;
  }
  // the icon is the raster's own name without its folder
  const char* icon = name;
  for (size_t i = strlen(name); i-- > 1;)
  {
    if (name[i] == '\\' || name[i] == '/')
    {
      icon = name + i + 1;
      break;
    }
  }
  // rotation: the mean of the angles of the left-to-right direction against
  // east and of the bottom-to-top direction against north, signed by the lean
  // of the left edge
  const F64 L_lon = lon[UL] + lon[LL], L_lat = lat[UL] + lat[LL];
  const F64 R_lon = lon[UR] + lon[LR], R_lat = lat[UR] + lat[LR];
  const F64 B_lon = lon[LL] + lon[LR], B_lat = lat[LL] + lat[LR];
  const F64 T_lon = lon[UL] + lon[UR], T_lat = lat[UL] + lat[UR];
  const F64 h_lon = R_lon - L_lon, h_lat = R_lat - L_lat;
  const F64 v_lon = T_lon - B_lon, v_lat = T_lat - B_lat;
  const F64 h_len = std::sqrt(h_lon * h_lon + h_lat * h_lat);
  const F64 v_len = std::sqrt(v_lon * v_lon + v_lat * v_lat);
  // 57.29577951308232 converts radians to degrees. In a north-up grid h points east and v points
  // north, so a1 = a2 = 0 and rotation is 0. If both turn by 2 degrees, rotation is plus or minus
  // 2.
  const F64 a1 = (h_len > 0.0) ? std::acos(std::fmax(-1.0, std::fmin(1.0, h_lon / h_len))) * 57.29577951308232 : 0.0;
  const F64 a2 = (v_len > 0.0) ? std::acos(std::fmax(-1.0, std::fmin(1.0, v_lat / v_len))) * 57.29577951308232 : 0.0;
  const F64 sum = 2.0 * (a1 + a2);
  const F64 rotation = (lon[UL] > lon[LL]) ? sum * -0.25 : sum * 0.25;

  fprintf(file, "<GroundOverlay>\n");
  // The overlay is named by llx and lly in thousands: llx 512000 gives 'E512.000k'.
  fprintf(file, "  <name>E%.3fk N%.3fk</name>\n", llx * 0.001, lly * 0.001);
  fprintf(file, "  <Icon><href>%s</href></Icon>\n", icon);
  fprintf(file, "  <LatLonBox>\n");
  // Each bound is the mean of two corners, widened by 0.00000025 degrees outward.
  fprintf(file, "  <south>%.10lf</south>\n", (lat[LL] + lat[LR] - 0.0000005) * 0.5);
  fprintf(file, "  <west>%.10lf</west>\n", (lon[UL] + lon[LL] - 0.0000005) * 0.5);
  fprintf(file, "  <north>%.10lf</north>\n", (lat[UR] + lat[UL] + 0.0000005) * 0.5);
  fprintf(file, "  <east>%.10lf</east>\n", (lon[UR] + lon[LR] + 0.0000005) * 0.5);
  fprintf(file, "  <rotation>%.10lf</rotation>\n", rotation);
  fprintf(file, "  </LatLonBox>\n");
  fprintf(file, "</GroundOverlay>\n");
  BOOL ok = close_side_file(file, side);
  if (!ok) side_file_write_error = TRUE;
  free(side);
  return ok;
}

BOOL SRwriter::remove_kml(const char* name)
{
  return remove_side_file(name ? name : file_name, "kml", "ERROR: cannot produce KML file without file name\n");
}

// ---------------------------------------------------------------------------
// value text of the text formats

int sr_value_text(char* text, size_t size, I32 v, F64 scale, F64 offset, SRintegerRule rule)
{
  // A unit scale prints integers; a nonzero offset is applied by the rule, either by converting
  // the sum, by converting the offset before adding it, or by I64_QUANTIZE.
  if (scale == 1.0)
  {
    if (offset == 0.0) return snprintf(text, size, "%d", v);
    I64 value;
    if (rule == SR_TRUNCATE_SUM) value = checked_cast_from_double<I64>((F64)v + offset);
    else if (rule == SR_ADD_TRUNCATED_OFFSET) value = (I64)v + checked_cast_from_double<I64>(offset);
    else value = I64_QUANTIZE((F64)v + offset);
    return snprintf(text, size, "%" PRId64, value);
  }
  // The number of decimals follows the scale by exact comparison: v 1234 with scale 0.01 and
  // offset 100 gives '112.34'. Any other scale, including one that only nearly equals these,
  // prints four decimals. The return value is snprintf's count.
  const F64 value = (offset == 0.0) ? v * scale : v * scale + offset;
  if (scale == 0.01) return snprintf(text, size, "%.2f", value);
  if (scale == 0.1) return snprintf(text, size, "%.1f", value);
  if (scale == 0.001) return snprintf(text, size, "%.3f", value);
  if (scale == 0.00025) return snprintf(text, size, "%.5f", value);
  return snprintf(text, size, "%.4f", value);
}
