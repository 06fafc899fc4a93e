/*
 * Writes each cell as a raw 4-byte float to a stream that open takes over, and at close writes a
 * text .hdr file with grid size, nodata, lower-left corner and cell size, plus a .prj file when a
 * converter is set. The calls must come in order: open, write_header, one write_raster or
 * write_nodata per cell, then close.
 */
#include "raster/srwriter_flt.hpp"
#include "platform/platform.hpp"

#include <cstdlib>

SRwriter_flt::~SRwriter_flt()
{
  if (file) fclose(file);
}

BOOL SRwriter_flt::open(FILE* file)
{
  if (!open_stream(&this->file, file, "SRwriter_flt")) return FALSE;
  nbits = 32;
  return TRUE;
}

BOOL SRwriter_flt::write_header()
{
  compute_upper_right();
  return init_buffer(nrows, ncols, 32, is_unsigned);
}

void SRwriter_flt::write_raster(I32 v)
{
  F32 f;
  // The cell is scaled and then offset. For example, scale 0.01, offset 100 and v 250 give 102.5.
  // With scale 1 only the offset is added, so v 7 with offset 0.5 gives 7.5.
  if (scale != 1.0) f = (F32)((offset != 0.0) ? offset + v * scale : v * scale);
  else f = (F32)((offset != 0.0) ? offset + v : (F64)v);
  fwrite(&f, 4, 1, file);
  r_count++;
}

void SRwriter_flt::write_nodata()
{
  // The integer nodata is written as the same value in float, so -9999 becomes -9999.0.
  const F32 f = (F32)nodata;
  fwrite(&f, 4, 1, file);
  r_count++;
}

BOOL SRwriter_flt::close(BOOL close_file, BOOL remove_empty)
{
  BOOL empty = FALSE;
  BOOL ok = play_out(remove_empty, &empty);
  if (!finish_stream(&file, close_file)) ok = FALSE;
  if (!ok)
  {
    // A failed raster is deleted only when this writer closes the file and has a name for it.
    if (close_file && file_name) platform::remove_regular_file(file_name);
  }
  else if (remove_empty && empty)
  {
    if (file_name)
    {
      remove_empty_raster();
      remove_prj();
    }
  }
  else if (file_name)
  {
    char* name = make_side_name(file_name, "hdr");
    FILE* hdr = open_side_file(name);
    // If the header cannot be opened, the call returns at once, without check_r_count or the .prj
    // file.
    if (hdr == nullptr)
    {
      free(name);
      delete buffer;
      buffer = nullptr;
      return FALSE;
    }
    char number[64];
    fprintf(hdr, "# %s\n", SR_CREATOR_TEXT);
    fprintf(hdr, "NCOLS %d\n", ncols);
    fprintf(hdr, "NROWS %d\n", nrows);
    fprintf(hdr, "NODATA_VALUE %d\n", nodata);
    // A corner of -1.0 is written as 0.
    if (llx == -1.0) fprintf(hdr, "XLLCORNER 0\n");
    else
    {
      print_number(number, sizeof(number), "%lf", llx, stepx);
      fprintf(hdr, "XLLCORNER %s\n", number);
    }
    if (lly == -1.0) fprintf(hdr, "YLLCORNER 0\n");
    else
    {
      print_number(number, sizeof(number), "%lf", lly, stepy);
      fprintf(hdr, "YLLCORNER %s\n", number);
    }
    // The cell size is taken from stepx, or from stepy when stepx is -1.0, or is 1.0 when both are
    // -1.0.
    if (stepx != -1.0)
    {
      print_number(number, sizeof(number), "%g", stepx, stepx);
      fprintf(hdr, "CELLSIZE %s\n", number);
    }
    else if (stepy != -1.0)
    {
      print_number(number, sizeof(number), "%g", stepy, stepy);
      fprintf(hdr, "CELLSIZE %s\n", number);
    }
    else fprintf(hdr, "CELLSIZE 1.0\n");
    fprintf(hdr, "BYTEORDER LSBFIRST\n");
    if (!close_side_file(hdr, name)) ok = FALSE;
    free(name);
    if (geoprojectionconverter) write_prj();
  }
  check_r_count(remove_empty, empty);
  delete buffer;
  buffer = nullptr;
  if (side_file_write_error) ok = FALSE;
  return ok;
}
