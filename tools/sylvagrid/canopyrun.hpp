// The run of sylvagrid: in raster mode per input file a grid, two passes over
// the points and one raster per selected metric; in plot mode one table row per
// plot.
#ifndef QUORVANE_CANOPYRUN_HPP
#define QUORVANE_CANOPYRUN_HPP

#include "tools/sylvagrid/canopygrid.hpp"
#include "tools/sylvagrid/canopyoptions.hpp"

class LASheader;
class LASreader;

class LASreadOpener;
class GeoProjectionConverter;
class SRwriteOpener;

// Runs over all inputs and ends the process through exit_program (exit code 0,
// or 1 after an "ERROR: " message).
[[noreturn]] void run_canopy(CanopyOptions& options, LASreadOpener& lasreadopener,
                             GeoProjectionConverter& geoprojectionconverter, SRwriteOpener& srwriteopener);

// The index of the first input that a run in one process writes rasters for:
// the inputs before it lie outside the grid that the options fix (-ll,
// -ncols, -nrows) and are skipped. Tested as the run tests each input (its
// header box, made exact where it is only an estimate), without messages; the
// opener is reset afterwards. An input that cannot be opened or gridded ends
// the search (the run ends there). 0 when no input would be processed.
U32 canopy_first_processed_input(const CanopyOptions& options, LASreadOpener& lasreadopener);

// TRUE after the run's messages when the grid of the first input that the
// run processes is refused (a given size below one cell, an area of too
// many cells): the run would end there having written nothing. Looked at
// only when the options can refuse the grid whatever the input (-ncols,
// -nrows, an area query); the opener is reset afterwards.
BOOL canopy_grid_refused(const CanopyOptions& options, LASreadOpener& lasreadopener);

// TRUE when the run skips input 'index' because it lies outside the grid that
// the options fix, tested as canopy_first_processed_input tests it; FALSE
// without a fixed grid (every input is processed) and for an input that
// cannot be opened or gridded. The opener is reset afterwards.
BOOL canopy_input_skipped(const CanopyOptions& options, LASreadOpener& lasreadopener, U32 index);

// The grid that the run derives for input 'index' (the one merged input when
// the opener merges its inputs): the input opened as the run opens it, an
// estimated box made exact by a pass over the points, the grid derived
// without messages; the opener is reset afterwards. CANOPY_GRID_ERROR when
// the input cannot be opened.
CanopyGridResult canopy_input_grid(const CanopyOptions& options, LASreadOpener& lasreadopener, U32 index, CanopyGrid* grid);

// The warning about an input whose lowest z lies above a cutoff (its z are
// probably not heights above the ground).
void warn_about_heights(const LASheader& header, const CanopyOptions& options, const char* file_name);
void warn_about_heights(F64 min_z, F64 max_z, const CanopyOptions& options, const char* file_name);

// The z range of the points a pass delivered, for the height check where the
// header's box tells nothing (0 to 0 before the first point).
struct DeliveredZRange
{
  F64 min_z = 0.0, max_z = 0.0;
  I64 count = 0;
  void add(F64 z)
  {
    if (count == 0 || z < min_z) min_z = z;
    if (count == 0 || z > max_z) max_z = z;
    count++;
  }
};

// The heights that the height check of an input judges: those the run grids.
// Without a transform that stores z, and with one that moved the header's
// z range with the points (translations, scalings and clamps of z, whose
// effect follows from the box), they are the header's z range. With
// -height_in_attribute as the only transform they are the range that the
// attribute's descriptor declares, where it declares both ends (of a single
// input: the descriptor of files merged is the first file's). Otherwise
// (a transform that moves z, an attribute without a declared range) they
// are known only as the points are delivered: pending.
struct CanopyHeights
{
  BOOL pending = FALSE;
  F64 min_z = 0.0, max_z = 0.0;
};
CanopyHeights canopy_heights_of(const CanopyOptions& options, const LASreader* reader, const LASreadOpener& lasreadopener);
// The warning of those heights unless they are pending; TRUE when they are.
BOOL warn_about_heights(const CanopyHeights& heights, const CanopyOptions& options, const char* file_name);

#endif
