#include "tools/sylvagrid/canopyrun.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"
#include "tools/sylvagrid/canopyaccumulator.hpp"
#include "tools/sylvagrid/canopycellworkers.hpp"
#include "tools/sylvagrid/canopypointchunks.hpp"
#include "tools/sylvagrid/canopygrid.hpp"
#include "tools/sylvagrid/canopymetrics.hpp"
#include "tools/sylvagrid/canopyplotrun.hpp"
#include "tools/sylvagrid/canopyprojection.hpp"
#include "compression/decompressselective.hpp"
#include "toolsupport/lasheaderprojection.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "core/lasreader.hpp"
#include "core/lasreader_las.hpp"
#include "tools/sylvagrid/canopylayers.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "input/lasquadtree.hpp"
#include "input/lasreader_merged.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreadopener.hpp"
#include "raster/srbuffer.hpp"
#include "raster/srwriteopener.hpp"
#include "raster/srwriter.hpp"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

void warn_about_heights(const LASheader& h, const CanopyOptions& o, const char* file_name)
{
  warn_about_heights(h.min_z, h.max_z, o, file_name);
}

void warn_about_heights(F64 min_z, F64 max_z, const CanopyOptions& o, const char* file_name)
{
  // standard input has no name: it is named as in the other messages
  if (file_name == nullptr || file_name[0] == '\0') file_name = "standard input";
  if (min_z > o.height_cutoff)
  {
    fprintf(stderr, "WARNING: z coordinates range from %g to %g for '%s'\n", min_z, max_z, file_name);
    fprintf(stderr, "         all values are above the height_cutoff %g.\n", (F64)o.height_cutoff);
    fprintf(stderr, "         maybe normalize the file first so that z holds heights above the ground.\n");
  }
  else if (min_z > o.cover_cutoff)
  {
    fprintf(stderr, "WARNING: z coordinates range from %g to %g for '%s'\n", min_z, max_z, file_name);
    fprintf(stderr, "         all values are above the cover_cutoff %g.\n", (F64)o.cover_cutoff);
    fprintf(stderr, "         maybe normalize the file first so that z holds heights above the ground.\n");
  }
}

CanopyHeights canopy_heights_of(const CanopyOptions& o, const LASreader* reader, const LASreadOpener& opener)
{
  const LAStransform* t = opener.get_transform();
  const LASheader& h = reader->header;
  CanopyHeights heights;
  heights.min_z = h.min_z;
  heights.max_z = h.max_z;
  if (o.height_attribute != -1)
  {
    // the run's copy of the attribute into z is the last operation (once the
    // run has added it): the heights are the attribute's values, as the
    // operations before it left them; without others, as the descriptor
    // declares them
    const BOOL single = !opener.is_buffered() && !(opener.is_merged() && opener.get_file_name_count() > 1);
    BOOL alone = single && (t == nullptr || (!t->filtered && t->filter == nullptr));
    for (U32 i = 0; alone && t && i < t->num_operations; i++)
      alone = (strcmp(t->operations[i]->name(), "copy_attribute_into_z") == 0);
    if (alone && o.height_attribute >= 0 && o.height_attribute < h.number_attributes && h.attributes)
    {
      const LASattribute& a = h.attributes[o.height_attribute];
      if (a.get_type() >= 0 && a.has_min() && a.has_max())
      {
        heights.min_z = a.get_min_value();
        heights.max_z = a.get_max_value();
        return heights;
      }
    }
    heights.pending = TRUE;
    return heights;
  }
  // a transform that moved the header's z range with the points (or a
  // pass that learned it from them) leaves the header's z to judge, as
  // without a transform; other moves of z are seen as the points come
  heights.pending = (t != nullptr && t->changes_z() && !reader->box_after_transform());
  return heights;
}

BOOL warn_about_heights(const CanopyHeights& heights, const CanopyOptions& o, const char* file_name)
{
  if (heights.pending) return TRUE;
  warn_about_heights(heights.min_z, heights.max_z, o, file_name);
  return FALSE;
}

namespace
{
// The open cells of one file, keyed by their global (row, column) index.
class CellMap
{
public:
  ~CellMap() { clear(); }

  // The whole 64-bit row and column: a point far beyond a damaged header's
  // box never shares the cell of another.
  struct Key
  {
    I64 row = 0, col = 0;
    bool operator==(const Key& o) const { return row == o.row && col == o.col; }
  };
  struct KeyHash
  {
    size_t operator()(const Key& k) const { return std::hash<U64>()(((U64)k.row << 32) ^ ((U64)k.row >> 32) ^ (U64)k.col); }
  };
  static Key key(I64 row, I64 col) { return Key{row, col}; }

  // The accumulator of a cell, created when create is TRUE and it is missing.
  CanopyAccumulator* find(const Key& k, BOOL create)
  {
    if (last && k == last_key) return last;
    auto it = cells.find(k);
    CanopyAccumulator* a = nullptr;
    if (it != cells.end()) a = it->second;
    else if (create) cells.emplace(k, a = new CanopyAccumulator());
    last = a;
    last_key = k;
    return a;
  }

  // Removes a cell, handing its accumulator to the caller.
  void release(const Key& k)
  {
    auto it = cells.find(k);
    if (it == cells.end()) return;
    cells.erase(it);
    if (last_key == k) last = nullptr;
  }

  size_t size() const { return cells.size(); }

  void clear()
  {
    for (auto& c : cells) delete c.second;
    cells.clear();
    last = nullptr;
  }

private:
  std::unordered_map<Key, CanopyAccumulator*, KeyHash> cells;
  CanopyAccumulator* last = nullptr;
  Key last_key;
};

// The cells of the raster grid in one array, row by row from the lowest row:
// the points still expected of every cell and its open accumulator. Cells
// outside the grid (a point beyond a header's bounding box) stay in a CellMap.
class DenseCells
{
public:
  // The largest grid kept densely: 12 bytes per cell, so a grid of many more
  // cells than points keeps to the CellMap.
  static BOOL fits(const CanopyGrid& g, I64 points)
  {
    const I64 cells = (I64)g.ncols * g.nrows;
    // (a damaged count of more than a quarter of the largest I64 fits any grid)
    if (points > (I64_MAX - 1048576) / 4) return TRUE;
    return cells <= 4 * (points > 0 ? points : 0) + 1048576;
  }

  void reset(const CanopyGrid& grid)
  {
    clear();
    g = grid;
    const size_t cells = (size_t)g.ncols * (size_t)g.nrows;
    expected.assign(cells, 0);
    open.assign(cells, nullptr);
  }

  // The index of the cell (row, col), or -1 outside the grid.
  inline I64 index(I64 row, I64 col) const
  {
    if (row < g.min_row || row > g.max_row || col < g.min_col || col > g.max_col) return -1;
    return (row - g.min_row) * (I64)g.ncols + (col - g.min_col);
  }

  size_t open_count() const
  {
    size_t n = 0;
    for (CanopyAccumulator* a : open)
      if (a) n++;
    return n;
  }

  void clear()
  {
    for (CanopyAccumulator*& a : open)
    {
      delete a;
      a = nullptr;
    }
    expected.clear();
    open.clear();
  }

  ~DenseCells() { clear(); }

  CanopyGrid g;
  std::vector<U32> expected;             // pass one counts, pass two hands them to the accumulator
  std::vector<CanopyAccumulator*> open;  // the accumulators of cells being filled
};

class CanopyRun
{
public:
  CanopyRun(CanopyOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geo, SRwriteOpener& sr)
    : o(options), s(options.selection), opener(lasreadopener), geo(geo), sr(sr)
  {
  }

  [[noreturn]] void run();

private:
  [[noreturn]] void fatal();
  void setup();
  // Returns FALSE when the file was skipped.
  BOOL process_file(LASreader*& reader);
  void read_exact_box(LASreader*& reader, DeliveredZRange& delivered);
  void name_outputs(const char* file_name);
  CanopyGridResult grid_of(const LASreader* reader, const char* file_name, CanopyGrid& grid);
  void set_raster_projection(const LASheader& header, const CanopyGrid& grid, const char* file_name);
  BOOL count_points(LASreader* reader, const CanopyGrid& grid, DeliveredZRange* delivered);
  void take_points(LASreader* reader, const CanopyGrid& grid, BOOL parallel, F64 z_scale, F64 z_offset);
  using CellStore = std::function<void(I32 row, I32 col, const I32* values)>;
  void take_rare_point(const CanopyGrid& grid, I64 i, I64 row, I64 col, I32 Z, U16 intensity, U8 return_number,
                       F64 z_scale, F64 z_offset, const CellStore& store);
  BOOL open_writers(const CanopyGrid& grid, F64 z_scale, F64 z_offset);
  void close_writers();
  void discard_writers();
  void area_query(LASreader* reader, const CanopyGrid& grid);
  std::unique_ptr<CanopyPointChunks> point_chunks(LASreader* reader, const CanopyGrid& grid, BOOL count_cells);
  BOOL nil_output() const { return sr.get_format() && strcmp(sr.get_format(), "nil") == 0; }

  CanopyOptions& o;
  MetricSelection& s;
  LASreadOpener& opener;
  GeoProjectionConverter& geo;
  SRwriteOpener& sr;
  std::vector<MetricOutput> outputs;
  std::vector<SRwriter*> writers;
  CellMap cell_map;
  DenseCells dense;
  BOOL use_dense = FALSE; // the current file's cells are kept in dense
  BOOL clip_to_grid = FALSE; // the passes leave out points of cells off the grid
  // The cells off the grid whose points the first pass left out although the
  // grid's own rectangle delivered them (a transform moved them off it): the
  // writers count them as clipped, as they count cells they are given
  // outside the raster. Points outside an area of the command line are not
  // counted.
  BOOL count_clipped = FALSE;
  std::unordered_set<CellMap::Key, CellMap::KeyHash> clipped_cells;
  std::unique_ptr<CanopyCellWorkers> workers;
  std::string kept_appendix;
  BOOL have_kept_appendix = FALSE;
  BOOL projection_from_command_line = FALSE;
  CanopyProjectionStart projection_start;
  BOOL name_from_input = FALSE; // the current output name was made from the input's name
  std::string named_input;      // ... that input's name
  U32 skipped = 0;
  LASreader* current = nullptr;
};

void CanopyRun::fatal()
{
  workers.reset();
  discard_writers();
  if (current)
  {
    current->close(TRUE);
    delete current;
    current = nullptr;
  }
  cell_map.clear();
  dense.clear();
  exit_program(TRUE);
}

void CanopyRun::setup()
{
  projection_from_command_line = canopy_has_projection(geo);
  projection_start = canopy_projection_start(geo);
  // spill files of tiled rasters go where -temp_files points: the folder
  // itself, or the folder of a base name such as "/scratch/run7_"
  const std::string temp_folder = opener.get_temp_files_folder();
  if (!temp_folder.empty()) sr.set_temp_directory(temp_folder.c_str());
  if (!opener.has_more_input())
  {
    fprintf(stderr, "ERROR: no input specified\n");
    exit_program(TRUE);
  }
  if (o.height_attribute != -1)
  {
    char placeholder[] = "sylvagrid";
    char operation[] = "-copy_attribute_into_z";
    char index[32];
    snprintf(index, sizeof(index), "%d", o.height_attribute);
    char* argv[3] = {placeholder, operation, index};
    LAStransform* transform = opener.get_transform();
    if (transform)
    {
      if (!transform->parse(3, argv)) exit_program(TRUE);
    }
    else
    {
      transform = new LAStransform();
      if (!transform->parse(3, argv))
      {
        delete transform;
        exit_program(TRUE);
      }
      opener.set_transform(transform);
    }
  }
  // after the transform exists, so that the attribute it copies is decoded too
  // layers test their ignore rules and filters on every field: with layers
  // on input everything is decoded
  opener.set_decompress_selective(o.ilay ? DECOMPRESS_SELECTIVE_ALL
                                         : (s.need_intensities ? (DECOMPRESS_SELECTIVE_INTENSITY | DECOMPRESS_SELECTIVE_Z) : DECOMPRESS_SELECTIVE_Z));
  if (sr.get_appendix())
  {
    kept_appendix = sr.get_appendix();
    have_kept_appendix = TRUE;
    sr.set_appendix(nullptr);
  }
  outputs = get_metric_outputs(s);
  workers.reset(new CanopyCellWorkers(s, (I32)outputs.size(), platform::thread_count()));
}

void CanopyRun::area_query(LASreader* reader, const CanopyGrid& g)
{
  // always in double precision, also for square grids
  reader->inside_rectangle(g.ll_x, g.ll_y, g.ll_x + g.ncols * g.step, g.ll_y + g.nrows * g.step);
}

// Several threads read the point records of a plain LAS file when the reader
// would hand them on unchanged or only translated by whole quanta (see
// LAScoordinateShift): no filter, other transform or area, legacy point
// formats, uncompressed, one file at a time. NULL when that does not apply.
// With count_cells, the readers count the points of the dense cells
// themselves when their counters stay small (16 MiB and one byte per point).
std::unique_ptr<CanopyPointChunks> CanopyRun::point_chunks(LASreader* reader, const CanopyGrid& g, BOOL count_cells)
{
  const I32 threads = platform::thread_count();
  // (a transform takes part only where it shifts the stored integers)
  LAStransform* transform = opener.get_transform();
  if (threads < 2 || g.query || opener.is_inside() || opener.get_filter()) return nullptr;
  if (transform && !transform->coordinate_shift()->is_active()) return nullptr;
  if (opener.is_merged() || opener.is_buffered() || opener.is_stdin()) return nullptr;
  if (typeid(*reader) != typeid(LASreaderLAS) || reader->get_format() != 1) return nullptr;
  const LASheader& h = reader->header;
  if ((h.point_data_format & 0x3F) > 5) return nullptr;
  const char* name = static_cast<LASreaderLAS*>(reader)->get_file_name();
  if (name == nullptr) return nullptr;
  CanopyRecordLayout layout;
  layout.offset_to_point_data = h.offset_to_point_data;
  layout.record_length = h.point_data_record_length;
  layout.npoints = reader->npoints;
  layout.x_scale = h.x_scale_factor;
  layout.y_scale = h.y_scale_factor;
  layout.x_offset = h.x_offset;
  layout.y_offset = h.y_offset;
  if (transform)
  {
    // the records' integers under the header's quantizer, which the reader
    // shifts its points under too
    if (reader->point.quantizer != &h) return nullptr;
    layout.shift = *transform->coordinate_shift();
    if (!layout.shift.plan_for(&h)) return nullptr;
  }
  const U64 counters = (U64)g.ncols * (U64)g.nrows * (U64)(threads - 1);
  if (counters > 4194304 + (U64)(layout.npoints > 0 ? layout.npoints : 0) / 4) count_cells = FALSE;
  std::unique_ptr<CanopyPointChunks> chunks(new CanopyPointChunks(name, layout, g, threads, 32768, count_cells));
  if (!chunks->ok()) return nullptr;
  return chunks;
}

BOOL CanopyRun::open_writers(const CanopyGrid& g, F64 z_scale, F64 z_offset)
{
  // no name with a tiled output or the format "nil"
  const BOOL named = (sr.get_file_name() != nullptr);
  const std::string base_name = named ? sr.get_file_name() : "";
  const char* derived_from = (named && name_from_input) ? named_input.c_str() : nullptr;
  if (named && !nil_output() && !sr.side_file_names(base_name.c_str()).empty())
  {
    // a side file that would replace a file the run reads (the header of a
    // raster read as points) is refused before any raster is written
    for (const MetricOutput& m : outputs)
    {
      if (!sr.name_raster(base_name.c_str(), m.appendix.c_str(), derived_from, FALSE)) return FALSE;
      if (sr.get_file_name() == nullptr) continue;
      for (const std::string& side : sr.side_file_names(sr.get_file_name()))
        if (platform::output_replaces_input(side.c_str())) return FALSE;
    }
  }
  for (const MetricOutput& m : outputs)
  {
    if (!nil_output())
    {
      // a name made from the input is compared with the input once it has
      // the raster's appendix: only a raster that would be the input itself
      // gets a temporary name
      if (!sr.name_raster(named ? base_name.c_str() : nullptr, m.appendix.c_str(), derived_from, !sr.shared_file() || &m == &outputs.front()))
        return FALSE;
    }
    SRwriter* writer = sr.open();
    if (writer == nullptr)
    {
      fprintf(stderr, "ERROR: opening %s with name '%s'\n", m.writer_name.c_str(), sr.get_file_name() ? sr.get_file_name() : "");
      return FALSE;
    }
    writers.push_back(writer);
    writer->set_nrows(g.nrows);
    writer->set_ncols(g.ncols);
    writer->set_nbands(1);
    writer->set_nbits(m.nbits);
    if (m.is_unsigned) writer->set_unsigned(TRUE);
    writer->set_lower_left(g.ll_x, g.ll_y);
    writer->set_step(g.step, g.step);
    writer->set_buffer(new SRbufferInMemory());
    if (m.scale != METRIC_SCALE_ONE) writer->set_scale(m.get_scale(z_scale, s.fractions));
    if (m.offset != METRIC_OFFSET_ZERO) writer->set_offset(m.get_offset(z_offset));
  }
  for (SRwriter* writer : writers)
  {
    if (!writer->write_header())
    {
      // a tiled writer has no name of its own and has said which tile it refused
      if (writer->file_name) fprintf(stderr, "ERROR: cannot write header of raster '%s'\n", writer->file_name);
      return FALSE;
    }
  }
  return TRUE;
}

void CanopyRun::close_writers()
{
  BOOL failed = FALSE;
  for (size_t k = 0; k < writers.size(); k++)
  {
    const BOOL remove_empty = (outputs[k].row == 15) ? FALSE : o.remove_empty_raster;
    if (!failed && !writers[k]->close(TRUE, remove_empty))
    {
      // a tiled writer has no name of its own and has named the failed tile
      if (writers[k]->file_name) fprintf(stderr, "ERROR: cannot write raster '%s'\n", writers[k]->file_name);
      failed = TRUE;
    }
    if (failed) continue;
    delete writers[k];
    writers[k] = nullptr;
  }
  if (failed) fatal();
  writers.clear();
}

// After a fatal error: the rasters of this file are incomplete, so they go,
// with the side files that their writers made for them.
void CanopyRun::discard_writers()
{
  for (SRwriter* writer : writers)
  {
    if (writer == nullptr) continue;
    const std::vector<std::string> sides = writer->get_side_files();
    const std::string name = writer->file_name ? writer->file_name : "";
    delete writer;
    // the side files of its name from an earlier run go with it
    if (!name.empty()) sr.remove_unfinished_raster(name.c_str(), sides);
    else for (const std::string& side : sides) platform::remove_regular_file(side.c_str());
  }
  writers.clear();
}

// An input whose header box is only an estimate (sampled from some points, or
// of the first point alone) is read once for its exact box, so that the grid
// covers every point. When the pass cannot find it (an area query that a
// spatial index serves skips points), the z range of the points it delivered
// is the one the height check looks at, not the header's; so is it where the
// heights are known only as the points are delivered.
void CanopyRun::read_exact_box(LASreader*& reader, DeliveredZRange& delivered)
{
  // with -pipe_on the points go on with the first pass over the grid, as
  // those of an input whose box is known do
  LASreaderPipeOn::hold_back_extent_pass(reader);
  while (reader->read_point()) delivered.add(reader->point.get_z());
  const LASheader& e = reader->header;
  F64 box[6] = {e.min_x, e.min_y, e.min_z, e.max_x, e.max_y, e.max_z};
  if (!reader->has_exact_bounding_box())
  {
    box[2] = delivered.min_z;
    box[5] = delivered.max_z;
  }
  if (!canopy_reopen_input(opener, o, reader)) fatal();
  LASheader& r = reader->header;
  r.min_x = box[0]; r.min_y = box[1]; r.min_z = box[2];
  r.max_x = box[3]; r.max_y = box[4]; r.max_z = box[5];
}

void CanopyRun::name_outputs(const char* file_name)
{
  name_from_input = !sr.active();
  if (name_from_input)
  {
    // the format "nil" writes no file: a placeholder name, not one that
    // collides with the input's
    if (nil_output()) sr.make_file_name(nullptr);
    else sr.make_base_name(file_name, have_kept_appendix ? kept_appendix.c_str() : nullptr, TRUE);
    named_input = file_name ? file_name : "";
  }
}

// The lowest (or highest) coordinate that a point at a bound of the box has in
// the header's quantizer. Points rescaled to it (by -rescale, or by a merged
// or buffered reader over files of other scale factors) are rounded to its
// quantum and can move past the box they came from. A reader that rescales
// the points itself tells where the point at the bound goes; otherwise a tie
// rounds outwards.
static F64 quantized_bound(const LASreader* reader, U32 axis, F64 bound, F64 scale, F64 offset, BOOL max, BOOL after_transform)
{
  F64 delivered = bound;
  // (a box found by a pass over the points holds them as delivered already,
  // and so does a box that the transform moved or learned)
  if (after_transform) return bound;
  if (reader->has_exact_bounding_box() && reader->delivered_coordinate(axis, bound, &delivered)) return delivered;
  const F64 q = (bound - offset) / scale;
  if (!(q > -2147483648.0 && q < 2147483647.0)) return bound;
  const F64 k = max ? std::floor(q + 0.5 + 1e-7) : std::ceil(q - 0.5 - 1e-7);
  const F64 v = scale * k + offset;
  return max ? (v > bound ? v : bound) : (v < bound ? v : bound);
}

// The area query whose box the reader's header holds: a wrapper (stored,
// pipe-on) hands the query to the reader it wraps, whose header it copied.
static U32 area_kind_of(const LASreader* reader)
{
  while (reader->get_area_kind() == 0)
  {
    const LASreaderInner* wrapper = dynamic_cast<const LASreaderInner*>(reader);
    if (wrapper == nullptr || wrapper->get_inner() == nullptr) break;
    reader = wrapper->get_inner();
  }
  return reader->get_area_kind();
}

// The grid of a file from its header's box, its tile and its original box;
// quiet leaves out the messages of the derivation. area_kind is the reader's
// area query, whose box the header then holds.
static CanopyGridResult canopy_grid_of(const CanopyOptions& o, const LASreader* reader, const char* file_name, CanopyGrid& g,
                                       BOOL quiet)
{
  const LASheader& h = reader->header;
  const U32 area_kind = area_kind_of(reader);
  CanopyGridInput in;
  in.file_name = file_name;
  in.quiet = quiet;
  // The grid is derived from the box of the points as the run delivers them
  // (after a transform that moves them); a grid placed by the command line
  // (a corner, a size, a box) keeps testing the box as the points are read,
  // as its area query does.
  const BOOL placed = o.ll_given || o.ncols_given || o.nrows_given || o.use_tile_bb || o.use_orig_bb || o.use_bb;
  const BOOL after_transform = reader->box_after_transform() && !placed;
  F64 box[6] = {h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z};
  if (placed && reader->box_after_transform() && area_kind == 0) reader->transforming_reader()->get_box_as_read(box);
  in.min_x = box[0]; in.min_y = box[1]; in.max_x = box[3]; in.max_y = box[4];
  if (area_kind == 0)
  {
    // the box of the points as they are read
    in.min_x = quantized_bound(reader, 0, box[0], h.x_scale_factor, h.x_offset, FALSE, after_transform);
    in.min_y = quantized_bound(reader, 1, box[1], h.y_scale_factor, h.y_offset, FALSE, after_transform);
    in.max_x = quantized_bound(reader, 0, box[3], h.x_scale_factor, h.x_offset, TRUE, after_transform);
    in.max_y = quantized_bound(reader, 1, box[4], h.y_scale_factor, h.y_offset, TRUE, after_transform);
  }
  // the maximum of a rectangle or a circle is outside them
  in.max_excluded = (area_kind == 2 || area_kind == 3);
  in.x_scale_factor = h.x_scale_factor; in.y_scale_factor = h.y_scale_factor;
  in.x_offset = h.x_offset; in.y_offset = h.y_offset;
  if (h.vlr_lastiling)
  {
    LASquadtree quadtree;
    const LASvlr_lastiling* t = h.vlr_lastiling;
    if (quadtree.setup(t->min_x, t->max_x, t->min_y, t->max_y, t->level, t->level_index, 0))
    {
      quadtree.get_cell_bounding_box(t->level_index, in.tile_min, in.tile_max);
      in.has_tile = TRUE;
    }
  }
  if (h.vlr_lasoriginal)
  {
    in.has_original = TRUE;
    in.original_min_x = h.vlr_lasoriginal->min_x; in.original_min_y = h.vlr_lasoriginal->min_y;
    in.original_max_x = h.vlr_lasoriginal->max_x; in.original_max_y = h.vlr_lasoriginal->max_y;
  }
  return derive_canopy_grid(o, in, g);
}

CanopyGridResult CanopyRun::grid_of(const LASreader* reader, const char* file_name, CanopyGrid& g)
{
  return canopy_grid_of(o, reader, file_name, g, FALSE);
}

// The projection of the rasters: the command line's, or the input's.
void CanopyRun::set_raster_projection(const LASheader& h, const CanopyGrid& g, const char* file_name)
{
  if (!projection_from_command_line)
  {
    set_projection_from_header(geo, h, file_name);
    if (!canopy_has_projection(geo) && g.geographic && h.min_x >= -180.0 && h.max_x <= 180.0)
    {
      fprintf(stderr, "WARNING: assuming longitude/latitude projection for georeferencing\n");
      canopy_set_longlat_projection(geo);
    }
  }
  sr.set_geoprojection_converter(canopy_has_projection(geo) ? &geo : nullptr);
}

// First pass: counts the points of every cell. Returns TRUE when several
// threads read the points, which the second pass then does too. With
// delivered, the z range of the points the reader delivers goes there.
BOOL CanopyRun::count_points(LASreader* reader, const CanopyGrid& g, DeliveredZRange* delivered)
{
  const LASheader& h = reader->header;
  use_dense = DenseCells::fits(g, reader->npoints);
  if (use_dense) dense.reset(g);
  clipped_cells.clear();
  const auto count_point = [&](I64 row, I64 col) {
    const I64 i = use_dense ? dense.index(row, col) : -1;
    if (i >= 0) dense.expected[(size_t)i]++;
    else cell_map.find(CellMap::key(row, col), TRUE)->points_expected++;
  };
  // the readers count the points of the dense cells; the chunks then hold
  // only the points outside the grid
  // (the threads read the points as stored: z as delivered is seen here only)
  std::unique_ptr<CanopyPointChunks> chunks = delivered ? nullptr : point_chunks(reader, g, use_dense);
  if (chunks)
  {
    I32 n = 0;
    while (const CanopyCellPoint* c = chunks->next(&n))
      for (I32 j = 0; j < n; j++) count_point(c[j].row, c[j].col);
    if (chunks->failed())
    {
      // the reader reads the file as it is, with its own messages
      chunks.reset();
      cell_map.clear();
      if (use_dense) dense.reset(g);
    }
    else
    {
      chunks->add_counts(dense.expected);
    }
  }
  const BOOL parallel = (chunks != nullptr);
  chunks.reset();
  if (!parallel)
  {
    const BOOL clip = clip_to_grid;
    while (reader->read_point())
    {
      if (delivered) delivered->add(reader->point.get_z());
      const F64 x = h.get_x(reader->point.X), y = h.get_y(reader->point.Y);
      const I64 row = g.row_of(y), col = g.col_of(x);
      if (clip && !g.on_grid(row, col))
      {
        if (count_clipped) clipped_cells.insert(CellMap::key(row, col));
        continue;
      }
      count_point(row, col);
    }
  }
  return parallel;
}

// A point of the second pass that opens its cell, lies outside the dense
// cells or finishes its cell: the finished cell goes to the workers.
void CanopyRun::take_rare_point(const CanopyGrid& g, I64 i, I64 row, I64 col, I32 Z, U16 intensity, U8 return_number,
                                F64 z_scale, F64 z_offset, const CellStore& store)
{
  CanopyAccumulator* a = nullptr;
  CellMap::Key k;
  if (i >= 0)
  {
    a = dense.open[(size_t)i];
    if (a == nullptr && dense.expected[(size_t)i] > 0)
    {
      a = dense.open[(size_t)i] = new CanopyAccumulator();
      a->points_expected = (I32)dense.expected[(size_t)i];
      dense.expected[(size_t)i] = 0;
    }
  }
  else
  {
    k = CellMap::key(row, col);
    a = cell_map.find(k, FALSE);
  }
  if (a == nullptr)
  {
    fprintf(stderr, "ERROR: accumulator at (%d/%d) does not exist\n", (I32)col, (I32)row);
    fatal();
  }
  a->add(Z, intensity, return_number, s);
  if (--a->points_expected == 0)
  {
    if (i >= 0) dense.open[(size_t)i] = nullptr;
    else cell_map.release(k);
    // in floating point: a cell far off the raster (a damaged header) only
    // clamps, and the writers drop it
    const I32 r = checked_cast_from_double<I32>((F64)g.max_row - (F64)row);
    const I32 c = checked_cast_from_double<I32>((F64)col - (F64)g.min_col);
    workers->submit(a, r, c, z_scale, z_offset);
    workers->collect(store, FALSE);
  }
}

// Second pass: hands every point to the accumulator of its cell. The metrics
// of a finished cell are computed by the workers and stored into the rasters
// here, in the order the cells were finished.
void CanopyRun::take_points(LASreader* reader, const CanopyGrid& g, BOOL parallel, F64 z_scale, F64 z_offset)
{
  const LASheader& h = reader->header;
  const I32 count = (I32)outputs.size();
  const CellStore store = [&](I32 r, I32 c, const I32* cell_values) {
    for (I32 w = 0; w < count; w++) writers[w]->set(r, c, cell_values[w]);
  };
  // the common case inline: an open dense cell that is not finished yet
  const BOOL dense_cells = use_dense;
  const CanopyAccumulator::Rules rules(s);
  const auto take_point = [&](I64 row, I64 col, I32 Z, U16 intensity, U8 return_number)
                              __attribute__((always_inline)) {
    const I64 i = dense_cells ? dense.index(row, col) : -1;
    CanopyAccumulator* a = (i >= 0) ? dense.open[(size_t)i] : nullptr;
    if (a == nullptr || a->points_expected <= 1)
    {
      take_rare_point(g, i, row, col, Z, intensity, return_number, z_scale, z_offset, store);
      return;
    }
    a->add(Z, intensity, return_number, rules);
    a->points_expected--;
  };
  std::unique_ptr<CanopyPointChunks> chunks;
  if (parallel) chunks = point_chunks(reader, g, FALSE);
  if (chunks)
  {
    I32 n = 0;
    while (const CanopyCellPoint* c = chunks->next(&n))
      for (I32 j = 0; j < n; j++) take_point(c[j].row, c[j].col, c[j].Z, c[j].intensity, c[j].return_number);
    // a file that changed since the first pass ends where it could be read
    chunks.reset();
  }
  else
  {
    const BOOL clip = clip_to_grid;
    while (reader->read_point())
    {
      const LASpoint& p = reader->point;
      const F64 x = h.get_x(p.X), y = h.get_y(p.Y);
      const I64 row = g.row_of(y), col = g.col_of(x);
      if (clip && !g.on_grid(row, col)) continue;
      take_point(row, col, p.get_Z(), p.get_intensity(), p.get_return_number());
    }
  }
  workers->collect(store, TRUE);
}

BOOL CanopyRun::process_file(LASreader*& reader)
{
  F64 start = process_seconds();
  const std::string input_name = opener.get_file_name() ? opener.get_file_name() : "";
  const char* file_name = input_name.c_str();

  DeliveredZRange delivered;
  const BOOL box_read = !reader->has_exact_bounding_box();
  if (box_read) read_exact_box(reader, delivered);
  const LASheader& h = reader->header;
  // the heights the run grids: those of a transform that moves z, or of an
  // attribute without a declared range, are seen as the points are
  // delivered, by the pass for the box or else by the first pass
  const CanopyHeights heights = canopy_heights_of(o, reader, opener);
  BOOL heights_pending = FALSE;
  if (heights.pending && box_read)
  {
    if (delivered.count) warn_about_heights(delivered.min_z, delivered.max_z, o, file_name);
  }
  else
  {
    heights_pending = warn_about_heights(heights, o, file_name);
  }
  s.quantize_cutoffs(o.height_cutoff, o.cover_cutoff, h.z_scale_factor, h.z_offset);
  const F64 z_scale = h.z_scale_factor, z_offset = h.z_offset;
  name_outputs(file_name);

  CanopyGrid g;
  const CanopyGridResult result = grid_of(reader, file_name, g);
  if (result == CANOPY_GRID_ERROR) fatal();
  if (result == CANOPY_GRID_SKIP) return FALSE;
  // The grid's rectangle narrows an area query of the command line, never
  // widens it: the reader keeps that query. The points of cells off the grid
  // are left out by the passes, also under the grid's own rectangle, whose
  // test the cells decide on a grid line.
  const BOOL grid_query = g.query && !(opener.is_inside() || area_kind_of(reader) != 0);
  clip_to_grid = g.query;
  count_clipped = grid_query;
  if (grid_query) area_query(reader, g);
  set_raster_projection(h, g, file_name);
  if (o.verbose) fprintf(stderr, "gridding points onto %d by %d grid (spacing = %.2f units)\n", g.ncols, g.nrows, g.step);

  const BOOL parallel = count_points(reader, g, heights_pending ? &delivered : nullptr);
  if (heights_pending && delivered.count) warn_about_heights(delivered.min_z, delivered.max_z, o, file_name);

  // second pass over the same points (the opener rewinds the filter's state);
  // a layered input is a new reader now, its header carries the same values
  if (!canopy_reopen_input(opener, o, reader)) fatal();
  if (grid_query)
  {
    reader->inside_none();
    area_query(reader, g);
  }
  if (!open_writers(g, z_scale, z_offset)) fatal();
  take_points(reader, g, parallel, z_scale, z_offset);
  for (SRwriter* writer : writers) writer->add_clipped((I64)clipped_cells.size());
  clipped_cells.clear();

  if (o.verbose)
  {
    fprintf(stderr, "took %g sec. now outputting the raster(s).\n", process_seconds() - start);
    start = process_seconds();
  }
  const size_t unfinalized = cell_map.size() + dense.open_count();
  if (unfinalized)
    fprintf(stderr, "WARNING: still %u unfinalized accumulators\n", (U32)unfinalized);
  cell_map.clear(); // never carried into the next file's cells
  dense.clear();
  close_writers();
  if (o.very_verbose) fprintf(stderr, "done with '%s'. took %g sec.\n", file_name, process_seconds() - start);
  return TRUE;
}

void CanopyRun::run()
{
  const F64 run_start = process_seconds();
  setup();
  if (!o.raster_mode)
    run_canopy_plots(o, opener, geo, sr, have_kept_appendix ? kept_appendix.c_str() : nullptr, run_start);
  while (opener.has_more_input())
  {
    current = canopy_open_input(opener, o);
    if (current == nullptr)
    {
      fprintf(stderr, "ERROR: could not open lasreader\n");
      fatal();
    }
    if (process_file(current))
    {
      // the next file derives its own names (an '-o' name serves one file)
      sr.set_file_name(nullptr);
      sr.set_appendix(nullptr);
    }
    else
    {
      skipped++;
      // a skipped file wrote nothing: an '-o' name goes to the next file,
      // a name made from the skipped file's own name does not
      if (name_from_input) sr.set_file_name(nullptr);
    }
    current->close(TRUE);
    delete current;
    current = nullptr;
    if (!projection_from_command_line) canopy_reset_projection(geo, projection_start);
  }
  if (o.verbose)
    fprintf(stderr, "done with all. skipped %u files. total time %g sec.\n", skipped, process_seconds() - run_start);
  // the rasters of an input that ended early or was damaged hold what could be read
  // (exit code 1); so do the finished outputs of a run whose points passed on
  // to standard output could not all be written
  exit_program(LASreaderPipeOn::end_passing_on() || LASreader::get_read_error_count() != 0);
}
} // namespace

void run_canopy(CanopyOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                SRwriteOpener& srwriteopener)
{
  CanopyRun run(options, lasreadopener, geoprojectionconverter, srwriteopener);
  run.run();
}

// Opens input 'index' (or the merged input) as the run opens it and derives
// its grid quietly; the opener is left to the caller to reset. What the
// readers print while they open is the run's to print, once.
// With say, the derivation's own messages (a skip, a refusal) are printed as
// the run prints them; *opened tells whether the input could be opened.
static CanopyGridResult open_input_grid(const CanopyOptions& o, LASreadOpener& opener, U32 index, CanopyGrid* g,
                                        BOOL say = FALSE, BOOL* opened = nullptr)
{
  if (opened) *opened = FALSE;
  LASreader* reader = nullptr;
  {
    const platform::SilencedStandardError quiet;
    if (!opener.is_merged() && !opener.set_file_name_index(index)) return CANOPY_GRID_ERROR;
    // a trial open passes nothing on to standard output: the points go
    // there once, when the run reads them (a header here would be taken for
    // the stream's by its reader)
    const BOOL pipe_on = opener.pipe_on;
    opener.set_pipe_on(FALSE);
    reader = canopy_open_input(opener, o);
    opener.set_pipe_on(pipe_on);
    if (reader == nullptr) return CANOPY_GRID_ERROR;
    // an estimated box is made exact by a pass over the points, as the run does
    reader->read_for_exact_box();
  }
  if (opened) *opened = TRUE;
  const std::string name = opener.get_file_name() ? opener.get_file_name() : "";
  // (heights seen only as the points are delivered are not judged here: a
  // refused grid ends the run before they are read)
  if (say) warn_about_heights(canopy_heights_of(o, reader, opener), o, name.c_str());
  const CanopyGridResult result = canopy_grid_of(o, reader, name.c_str(), *g, !say);
  {
    const platform::SilencedStandardError quiet;
    reader->close(TRUE);
    delete reader;
  }
  return result;
}

CanopyGridResult canopy_input_grid(const CanopyOptions& o, LASreadOpener& opener, U32 index, CanopyGrid* grid)
{
  const CanopyGridResult result = open_input_grid(o, opener, index, grid);
  opener.reset();
  return result;
}

// Only a grid of fixed corner or size can miss a file; every other raster
// run and every plot run processes all its inputs.
static BOOL grid_can_miss_inputs(const CanopyOptions& o, const LASreadOpener& opener)
{
  if (!o.raster_mode || opener.is_merged() || opener.is_stdin()) return FALSE;
  return !(o.use_tile_bb || o.use_orig_bb || !(o.ll_given || o.ncols_given || o.nrows_given));
}

BOOL canopy_input_skipped(const CanopyOptions& o, LASreadOpener& opener, U32 index)
{
  if (!grid_can_miss_inputs(o, opener) || index >= opener.get_file_name_count()) return FALSE;
  CanopyGrid g;
  const BOOL skipped = open_input_grid(o, opener, index, &g) == CANOPY_GRID_SKIP;
  opener.reset();
  return skipped;
}

BOOL canopy_grid_refused(const CanopyOptions& o, LASreadOpener& opener)
{
  if (!o.raster_mode || !(o.ncols_given || o.nrows_given || opener.is_inside())) return FALSE;
  // a grid of given corner and size is refused for nothing an input holds:
  // no input is read (a text input would be parsed whole for its box)
  if (canopy_grid_refusal_needs_no_input(o)) return FALSE;
  const U32 count = opener.is_merged() ? 1 : opener.get_file_name_count();
  U32 refused = count;
  for (U32 i = 0; i < count && refused == count; i++)
  {
    CanopyGrid g;
    BOOL opened = FALSE;
    const CanopyGridResult result = open_input_grid(o, opener, i, &g, FALSE, &opened);
    if (result == CANOPY_GRID_SKIP) continue;
    if (result != CANOPY_GRID_ERROR || !opened) break;
    refused = i;
  }
  // the run's messages up to the refusal: the inputs it skips, then the refusal
  for (U32 i = 0; i <= refused && refused < count; i++)
  {
    CanopyGrid g;
    open_input_grid(o, opener, i, &g, TRUE);
  }
  opener.reset();
  return refused < count;
}

U32 canopy_first_processed_input(const CanopyOptions& o, LASreadOpener& opener)
{
  if (!grid_can_miss_inputs(o, opener)) return 0;
  const U32 count = opener.get_file_name_count();
  U32 first = 0;
  for (; first < count; first++)
  {
    CanopyGrid g;
    // an input that cannot be opened or gridded ends the search: the run ends there
    if (open_input_grid(o, opener, first, &g) != CANOPY_GRID_SKIP) break;
  }
  opener.reset();
  return first < count ? first : 0;
}
