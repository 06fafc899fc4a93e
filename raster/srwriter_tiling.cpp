#include "raster/srwriter_tiling.hpp"
#include "raster/srwriteopener.hpp"
#include "platform/runinputs.hpp"
#include "platform/runoutputs.hpp"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

SRwriter_tiling::SRwriter_tiling()
{
  base_name = strdup("tiling");
}

SRwriter_tiling::~SRwriter_tiling()
{
  release();
  free(base_name);
}

void SRwriter_tiling::release()
{
  if (tiles)
  {
    for (I64 i = 0; i < (I64)ntiles_x * ntiles_y; i++) delete tiles[i];
    free(tiles);
    tiles = nullptr;
  }
}

BOOL SRwriter_tiling::open(SRwriteOpener* opener)
{
  if (opener == nullptr)
  {
    fprintf(stderr, "ERROR: no srwriteopener specified\n");
    return FALSE;
  }
  if (opener->get_format() == nullptr)
  {
    fprintf(stderr, "ERROR: no output format specified\n");
    return FALSE;
  }
  this->opener = opener;
  return TRUE;
}

void SRwriter_tiling::set_base_name(const char* name)
{
  free(base_name);
  base_name = strdup(name ? name : "tiling");
}

BOOL SRwriter_tiling::write_header()
{
  compute_upper_right();
  release();
  if (nrows <= 0 || ncols <= 0)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by SRwriter_tiling\n", nrows, ncols);
    return FALSE;
  }
  if (tile_size <= 0) tile_size = 1024;
  // every tile spills its cells through a simple buffer, which holds at most
  // 65536 rows and columns
  if (tile_size > 65536)
  {
    fprintf(stderr, "ERROR: tile size %d not supported by SRwriter_tiling\n", tile_size);
    return FALSE;
  }
  ntiles_x = (I32)(((I64)ncols + tile_size - 1) / tile_size);
  ntiles_y = (I32)(((I64)nrows + tile_size - 1) / tile_size);
  tiles = (SRwriter**)calloc((size_t)ntiles_x * (size_t)ntiles_y, sizeof(SRwriter*));
  if (tiles == nullptr)
  {
    fprintf(stderr, "ERROR: failed memory alloc for %d x %d tiles in SRwriter_tiling\n", ntiles_x, ntiles_y);
    return FALSE;
  }
  r_count = 0;
  clipped = 0;
  return tiles_may_be_written();
}

// A tile is opened on its first cell, so a tile that would replace a file the
// run reads, or one it has written, would be refused only once the tiles in
// front of it are written. Every tile of the raster (and its side files) is
// looked at here instead, before the first is opened; a tile left empty would
// not be written, but which ones stay empty shows only with the cells.
BOOL SRwriter_tiling::tiles_may_be_written()
{
  std::set<std::string> seen;
  for (I32 b = 0; b < ntiles_y; b++)
  {
    for (I32 a = 0; a < ntiles_x; a++)
    {
      if (!opener->set_file_name(tile_name(a, b).c_str())) return FALSE;
      std::vector<std::string> names = opener->side_file_names(opener->get_file_name());
      names.insert(names.begin(), opener->get_file_name());
      for (const std::string& name : names)
      {
        if (platform::output_replaces_input(name.c_str())) return FALSE;
        const std::string written = platform::run_output_written_as(name.c_str());
        if (!written.empty())
        {
          fprintf(stderr, "ERROR: output '%s' would replace '%s', which this run has already written.\n", name.c_str(), written.c_str());
          return FALSE;
        }
        const std::string identity = platform::output_identity(name.c_str());
        if (!identity.empty() && !seen.insert(identity).second)
        {
          fprintf(stderr, "ERROR: two tiles would both be written to '%s'.\n", name.c_str());
          return FALSE;
        }
      }
    }
  }
  return TRUE;
}

std::string SRwriter_tiling::tile_name(const char* base, I32 a, I32 b, const char* format)
{
  char suffix[64];
  snprintf(suffix, sizeof(suffix), "_%03d_%03d.", a, b);
  return std::string(base) + suffix + format;
}

std::string SRwriter_tiling::tile_name(I32 a, I32 b) const
{
  return tile_name(base_name, a, b, opener->get_format());
}

// The writer of tile (a, b), opened through the opener on its first cell.
SRwriter* SRwriter_tiling::tile(I32 a, I32 b)
{
  SRwriter*& writer = tiles[a + (I64)ntiles_x * b];
  if (writer) return writer;
  const std::string name = tile_name(a, b);
  opener->set_file_name(name.c_str());
  writer = opener->open();
  if (writer == nullptr) exit(1);
  writer->set_nrows(tile_size);
  writer->set_ncols(tile_size);
  if (nbits > 0) writer->set_nbits(nbits);
  if (nbands > 0) writer->set_nbands(nbands);
  writer->set_step(stepx, stepy);
  writer->set_lower_left(llx + (F64)a * tile_size * stepx, lly + (F64)b * tile_size * stepy);
  // every tile keeps the values' scale, offset and signedness
  writer->set_scale(scale);
  writer->set_offset(offset);
  writer->set_unsigned(is_unsigned);
  // the spill file lies in the temporary folder, else beside the tile
  std::string spill = writer->file_name ? writer->file_name : name;
  const size_t dot = spill.find_last_of("./\\");
  if (dot != std::string::npos && spill[dot] == '.') spill.erase(dot);
  if (opener->get_temp_directory())
  {
    const size_t slash = spill.find_last_of("/\\");
    spill = std::string(opener->get_temp_directory()) + "/" + ((slash == std::string::npos) ? spill : spill.substr(slash + 1));
  }
  SRbufferSimple* buffer = new SRbufferSimple();
  buffer->set_file_name((spill + ".tmp").c_str());
  writer->set_buffer(buffer);
  if (!writer->write_header())
  {
    fprintf(stderr, "ERROR: cannot write header of tile '%s'\n", writer->file_name ? writer->file_name : name.c_str());
    exit(1);
  }
  return writer;
}

void SRwriter_tiling::set(I32 row, I32 col, I32 value)
{
  if (tiles == nullptr) return;  // before write_header
  if (row < 0 || row >= nrows || col < 0 || col >= ncols)
  {
    clipped++;
    return;
  }
  const I32 k = nrows - 1 - row;
  tile(col / tile_size, k / tile_size)->set(tile_size - 1 - (k % tile_size), col % tile_size, value);
}

// Cells written in raster order go through the tile's buffer as well: tiles
// on the raster's northern edge start below their first row.
void SRwriter_tiling::write_raster(I32 value)
{
  if (tiles == nullptr) return;
  const I32 r = (I32)(r_count / ncols);
  const I32 c = (I32)(r_count % ncols);
  set(r, c, value);
  r_count++;
}

void SRwriter_tiling::write_nodata()
{
  if (tiles == nullptr) return;
  const I32 r = (I32)(r_count / ncols);
  const I32 c = (I32)(r_count % ncols);
  const I32 k = nrows - 1 - r;
  tile(c / tile_size, k / tile_size);
  r_count++;
}

BOOL SRwriter_tiling::close(BOOL close_file, BOOL remove_empty)
{
  BOOL ok = TRUE;
  I64 unclipped = 0;
  if (tiles)
  {
    for (I64 i = 0; i < (I64)ntiles_x * ntiles_y; i++)
    {
      if (tiles[i] == nullptr) continue;
      if (tiles[i]->buffer) unclipped += tiles[i]->buffer->unclipped;
      if (!tiles[i]->close(close_file, remove_empty)) ok = FALSE;
      delete tiles[i];
      tiles[i] = nullptr;
    }
  }
  release();
  if (clipped > 0) fprintf(stderr, "there were %" PRId64 " clipped rasters (and %" PRId64 " unclipped ones)\n", clipped, unclipped);
  if (r_count > 0)
  {
    const I64 ncells = (I64)nrows * ncols;
    if (r_count != ncells)
    {
      fprintf(stderr, "WARNING: r_count is %" PRId64 " but nrows (%d) * ncols (%d) is %" PRId64 "\n", r_count, nrows, ncols, ncells);
    }
    r_count = -1;
  }
  return ok;
}
