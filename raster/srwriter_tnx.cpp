/*
 * Turns a raster into a point file with one point per cell that has a value, placed at the cell
 * centre. open() chooses the LAS version and point format and resets the band layout and the cell
 * counter. write_header() then sets up the row buffer, builds the header with its scales, grid
 * record and projection keys, and opens the point writer. write_raster() and write_nodata() must
 * then come in row-major order from the upper left. close() runs play_out, writes the point counts
 * and Z range into the header, and deletes the file if any step failed.
 */
#include "raster/srwriter_tnx.hpp"
#include "platform/runoutputs.hpp"

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "core/laswriter_las.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "platform/platform.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#define TNX_SYSTEM_IDENTIFIER "raster compressed as TNX points"
#define TNX_GENERATING_SOFTWARE "Quorvane, Quorvane developers"
#define TNX_VLR_DESCRIPTION "Quorvane / Quorvane developers"

SRwriter_tnx::~SRwriter_tnx()
{
  // A writer still open at destruction is closed first, so the points written so far reach the
  // file before release() frees the objects.
  if (laswriter) laswriter->close(TRUE);
  release();
}

// Deletes the writer, then the point, then the header, and nulls each pointer, so a second call
// deletes nothing twice.
void SRwriter_tnx::release()
{
  delete laswriter;
  laswriter = nullptr;
  delete point;
  point = nullptr;
  delete header;
  header = nullptr;
}

BOOL SRwriter_tnx::open(BOOL las14, BOOL point_type_6)
{
  this->las14 = las14;
  this->point_type_6 = point_type_6;
  // Drops any writer and header left from an earlier file; the band layout and counter below
  // restart for the new raster.
  release();
  nbands = 1;
  nbits = 32;
  r_count = 0;
  return TRUE;
}

U16 SRwriter_tnx::day_of_year(I32 year, I32 month, I32 day)
{
  // Days before each month in a year without 29 February; for example, day_of_year(2024, 3, 1)
  // gives 59 + 1 + 1 = 61.
  static const I32 days_before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // A month outside 1..12 gives day 0 instead of indexing past the table.
  if (month < 1 || month > 12) return 0;
  I32 d = days_before[month - 1] + day;
  if (month >= 3 && year % 4 == 0) d++;
  return (U16)d;
}

// The value as the header quantises it: (value - offset) / scale rounded half
// away from zero, back to a coordinate.
static F64 quantised(F64 value, F64 scale, F64 offset)
{
  // Example: value 100.3, scale 0.5 and offset 0 give 200.6, which rounds to 201 and so to 100.5.
  return round_half_away((value - offset) / scale) * scale + offset;
}

BOOL SRwriter_tnx::write_header()
{
  compute_upper_right();
  // A buffer already set from outside is kept; otherwise one is made here and deleted in close().
  if (buffer == nullptr)
  {
    // Rasters up to 8191 cells each way are held in memory; larger ones go to row bands in files
    // named after the output.
    if (nrows <= 8191 && ncols <= 8191)
    {
      buffer = new SRbufferInMemory();
    }
    else
    {
      // the bands of rows spill beside the raster
      SRbufferRowBands* bands = new SRbufferRowBands();
      if (file_name)
      {
        std::string base = file_name;
        // Searching for '.' or '/' means a dot inside a folder name is not cut: "out.d/grid" stays
        // whole, while "grid.tnx" becomes "grid".
        const size_t dot = base.find_last_of("./");
        if (dot != std::string::npos && base[dot] == '.') base.erase(dot);
        bands->set_file_name(base.c_str());
      }
      buffer = bands;
    }
  }
  // The buffer is set up before any file work, so a failure here returns before a header exists.
  if (!buffer->init(nrows, ncols, nbands * nbits, is_unsigned)) return FALSE;
  // A writer from an earlier write_header() is closed and freed, so the header can be built again.
  if (laswriter) laswriter->close(TRUE);
  release();
  write_failed = FALSE;
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open SRwriter_tnx. no filename.\n");
    return FALSE;
  }

  header = new LASheader();
  las_copy_text_field(header->system_identifier, 32, TNX_SYSTEM_IDENTIFIER);
  las_copy_text_field(header->generating_software, 32, TNX_GENERATING_SOFTWARE);
  const time_t now = time(nullptr);
  struct tm utc;
  // If the UTC conversion fails, the creation day and year keep the header's defaults.
  if (gmtime_r(&now, &utc))
  {
    header->file_creation_day = day_of_year(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    header->file_creation_year = (U16)(utc.tm_year + 1900);
  }
  // The legacy point count is 32 bits, so a raster with U32_MAX cells or more needs LAS 1.4;
  // format 6 records are 30 bytes and format 0 records 20.
  if (las14 || (I64)nrows * (I64)ncols >= (I64)U32_MAX)
  {
    header->version_minor = 4;
    header->header_size = LAS_HEADER_SIZE_14;
    header->offset_to_point_data = LAS_HEADER_SIZE_14;
    header->point_data_format = point_type_6 ? 6 : 0;
    header->point_data_record_length = point_type_6 ? 30 : 20;
  }
  else
  {
    header->version_minor = 2;
    header->header_size = LAS_HEADER_SIZE_10;
    header->offset_to_point_data = LAS_HEADER_SIZE_10;
    header->point_data_format = 0;
    header->point_data_record_length = 20;
  }
  // Half the cell step as the XY scale puts cell centres on whole units: with llx 0 and step 1,
  // the scale is 0.5 and the centre 2.5 stores as 5.
  header->x_scale_factor = stepx / 2;
  header->y_scale_factor = stepy / 2;
  // The raster's own scale and offset make the stored Z integer the raw cell value.
  header->z_scale_factor = scale;
  // Any corner beyond ±360 is taken as projected; llx 350000 and urx 370000 give a midpoint of
  // 360000, so 3.6 truncates to 3 and the offset is 300000.
  if (llx <= -360.0 || lly <= -360.0 || urx >= 360.0 || ury >= 360.0)
  {
    // projected coordinates: offsets at whole 100000 units near the centre
    header->x_offset = std::trunc((llx + urx) * 0.000005) * 100000.0;
    header->y_offset = std::trunc((lly + ury) * 0.000005) * 100000.0;
  }
  else
  {
    header->x_offset = 0.0;
    header->y_offset = 0.0;
  }
  // the values keep their own offset: a point's Z decodes to the cell value
  header->z_offset = offset;
  header->min_x = quantised(llx, header->x_scale_factor, header->x_offset);
  header->min_y = quantised(lly, header->y_scale_factor, header->y_offset);
  header->max_x = quantised(urx, header->x_scale_factor, header->x_offset);
  header->max_y = quantised(ury, header->y_scale_factor, header->y_offset);
  // Until points arrive, both Z bounds sit at the offset, the value of a raw 0; close() replaces
  // them.
  header->min_z = quantised(offset, header->z_scale_factor, header->z_offset);
  header->max_z = header->min_z;

  // the description of the grid
  if (!LASvlrRasterTNX::add_to_header(header, ncols, nrows, stepx, stepy, llx, lly, TNX_VLR_DESCRIPTION))
  {
    fprintf(stderr, "ERROR: cannot add the raster record to '%s'\n", file_name);
    release();
    return FALSE;
  }

  // the projection as GeoTIFF keys
  if (geoprojectionconverter && geoprojectionconverter->has_projection(TRUE))
  {
    I32 number_of_keys = 0;
    GeoKeyEntry* keys = nullptr;
    I32 number_of_doubles = 0;
    F64* doubles = nullptr;
    if (geoprojectionconverter->get_geo_keys_from_projection(&number_of_keys, &keys, &number_of_doubles, &doubles, TRUE))
    {
      // Eight bytes of directory head plus eight per key; the record length field is 16 bits, so
      // the size is checked below 65535.
      const I64 size = 8 * (I64)number_of_keys + 8;
      if (number_of_keys > 0 && size < 65535)
      {
        U8* directory = LASheader::alloc_payload(size);
        if (directory)
        {
          // The head holds key directory version 1, revision 1.0 and the key count.
          const LASvlr_geo_keys head = {1, 1, 0, (U16)number_of_keys};
          memcpy(directory, &head, 8);
          memcpy(directory + 8, keys, 8 * (size_t)number_of_keys);
          header->add_vlr(LASF_PROJECTION_USER_ID, GEO_KEY_DIRECTORY_RECORD_ID, (U16)size, directory);
        }
      }
      if (number_of_doubles > 0 && 8 * (I64)number_of_doubles < 65536)
      {
        U8* params = LASheader::alloc_payload(8 * (I64)number_of_doubles);
        if (params)
        {
          memcpy(params, doubles, 8 * (size_t)number_of_doubles);
          header->add_vlr(LASF_PROJECTION_USER_ID, GEO_DOUBLE_PARAMS_RECORD_ID, (U16)(8 * number_of_doubles), params);
        }
      }
    }
    // The key and double arrays are freed whether or not the conversion succeeded.
    free(keys);
    free(doubles);
  }

  // Starting at the extremes lets the first written value set both bounds.
  smallest = INT_MAX;
  largest = INT_MIN;
  point = new LASpoint();
  if (!point->init(header, header->point_data_format, header->point_data_record_length, header))
  {
    fprintf(stderr, "ERROR: cannot initialise a point of format %d\n", (I32)header->point_data_format);
    release();
    return FALSE;
  }
  // every cell is a single return
  point->set_return_number(1);
  point->set_number_of_returns(1);
  point->set_extended_return_number(1);
  point->set_extended_number_of_returns(1);
  laswriter = new LASwriterLAS();
  // the opener created the file; the point writer opens it again by name
  platform::release_run_output(file_name);
  if (!laswriter->open(file_name, header, point_type_6 ? 3 : 2, 0, 50000, 262144))
  {
    fprintf(stderr, "ERROR: cannot open '%s' for write\n", file_name);
    release();
    return FALSE;
  }
  return TRUE;
}

void SRwriter_tnx::write_raster(I32 value)
{
  if (laswriter)
  {
    // Example: with 4 columns, cell 9 is row 2, column 1, so x = llx + 1.5·stepx and y = ury −
    // 2.5·stepy.
    const I64 row = r_count / ncols;
    const I64 col = r_count % ncols;
    const F64 x = (col + 0.5) * stepx + llx;
    const F64 y = (ury - stepy / 2) - row * stepy;
    BOOL in_range = TRUE;
    point->X = checked_cast_from_double<I32>(round_half_away((x - header->x_offset) / header->x_scale_factor), &in_range);
    // Y is converted only when X fitted, so a cell out of range gives one message.
    if (in_range) point->Y = checked_cast_from_double<I32>(round_half_away((y - header->y_offset) / header->y_scale_factor), &in_range);
    point->Z = value;
    if (!in_range)
    {
      // Only the first failing cell is reported; write_failed then marks the whole file as failed
      // in close().
      if (!write_failed) fprintf(stderr, "ERROR: cell centre (%g, %g) cannot be stored in '%s'\n", x, y, file_name);
      write_failed = TRUE;
    }
    else if (!laswriter->write_point(point))
    {
      write_failed = TRUE;
    }
    else
    {
      // Only points actually written count towards the inventory and the Z bounds.
      laswriter->update_inventory(point);
      if (value < smallest) smallest = value;
      if (value > largest) largest = value;
    }
  }
  // The counter advances even without a writer, for example after a failed header, so later cells
  // keep their grid position.
  r_count++;
}

BOOL SRwriter_tnx::close(BOOL /*close_file*/, BOOL remove_empty)
{
  BOOL empty = FALSE;
  // Buffered cells are played out before the counts are read from the writer.
  BOOL ok = play_out(remove_empty, &empty);
  if (laswriter)
  {
    const I64 count = laswriter->p_count;
    if (count > 0)
    {
      // Raw bounds are decoded with the Z scale and offset; with scale 0.01, offset 100 and
      // smallest 250, min_z is 102.5.
      header->min_z = smallest * header->z_scale_factor + header->z_offset;
      header->max_z = largest * header->z_scale_factor + header->z_offset;
    }
    // Legacy counts are filled only when they fit in 32 bits; the extended counts always are.
    if (count <= (I64)U32_MAX)
    {
      header->number_of_point_records = (U32)count;
      header->number_of_points_by_return[0] = (U32)count;
    }
    header->extended_number_of_point_records = (U64)count;
    header->extended_number_of_points_by_return[0] = (U64)count;
    // without points the header keeps the raster's extent
    if (!laswriter->update_header(header, count > 0, FALSE)) ok = FALSE;
    if (laswriter->close(TRUE) == 0) ok = FALSE;
    release();
  }
  else
  {
    // Without a writer the header was never opened, so the close counts as failed.
    ok = FALSE;
  }
  if (write_failed) ok = FALSE;
  // Removing an empty raster on request takes precedence over the removal of a failed file.
  if (remove_empty && empty && file_name)
  {
    remove_empty_raster();
  }
  else if (!ok && file_name)
  {
    // a point file that could not be completed is not left behind; the
    // point writer's messages do not name it
    fprintf(stderr, "ERROR: writing '%s'\n", file_name);
    platform::remove_regular_file(file_name);
  }
  check_r_count(remove_empty, empty);
  // Deleting and nulling the buffer makes the next write_header() create a fresh one.
  delete buffer;
  buffer = nullptr;
  return ok;
}
