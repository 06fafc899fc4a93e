#include "tools/sylvagrid/canopyplotrun.hpp"
#include "platform/platform.hpp"
#include "platform/outputguard.hpp"
#include "platform/runinputs.hpp"
#include "platform/unfinishedoutputs.hpp"
#include "tools/sylvagrid/canopyaccumulator.hpp"
#include "tools/sylvagrid/canopymetrics.hpp"
#include "tools/sylvagrid/canopyplots.hpp"
#include "tools/sylvagrid/canopyprojection.hpp"
#include "tools/sylvagrid/canopyrun.hpp"
#include "vector/polygonalplot.hpp"
#include "toolsupport/lasheaderprojection.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "core/lasreader.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreadopener.hpp"
#include "tools/sylvagrid/canopylayers.hpp"
#include "raster/srwriteopener.hpp"

#include "filter/lastransform.hpp"
#include "input/lasindex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

std::string canopy_table_name(const char* output_name)
{
  std::string name = output_name ? output_name : "";
  const size_t n = name.size();
  if (n >= 4 && name.compare(n - 4, 4, ".asc") == 0) return name.substr(0, n - 4) + ".csv";
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  const BOOL has_extension = (dot != std::string::npos && (slash == std::string::npos || dot > slash));
  if (has_extension && name.compare(dot, std::string::npos, ".csv") != 0) return "";
  return has_extension ? name : name + ".csv";
}

void canopy_name_plot_table(SRwriteOpener& sr, const char* input_name, const char* appendix)
{
  if (sr.get_format() && strcmp(sr.get_format(), "nil") == 0) sr.make_file_name(nullptr);
  else sr.make_file_name(input_name, appendix, TRUE);
}

std::string canopy_plot_table_file(const SRwriteOpener& sr, const char* first_input)
{
  if (sr.get_file_name()) return canopy_table_name(sr.get_file_name());
  if (sr.active()) return "";
  // an opener with the naming options of the run's, which names as the run's
  // does once the run has taken the appendix from it
  SRwriteOpener naming;
  naming.set_format(sr.get_format());
  naming.set_directory(sr.get_directory());
  naming.set_force(sr.get_force());
  naming.set_quiet_naming(TRUE);
  canopy_name_plot_table(naming, first_input, sr.get_appendix());
  return naming.get_file_name() ? canopy_table_name(naming.get_file_name()) : "";
}

namespace
{
// One plot of a batch: what it prints, which points it takes and what it has
// collected so far.
struct BatchPlot
{
  size_t index = 0;
  BOOL skipped = FALSE;
  std::string messages;
  F64 box[4] = {0.0, 0.0, 0.0, 0.0}; // the area its points come from (a little wider for circles)
  F64 r2 = 0.0;                      // squared radius of a circle
  I32 cluster = 0;
  std::unique_ptr<PolygonalPlot> polygon;
  std::unique_ptr<CanopyAccumulator> accumulator;
  // Prepared before the input's box is known: what passing over the polygon
  // as a skipped plot prints, and whether each of the two ways succeeded.
  std::string skipped_messages;
  BOOL taken_ok = TRUE;
  BOOL skipped_ok = TRUE;
};

// The vertices of one polygon, read once from the polygon reader and handed
// out again as often as asked.
class PolygonReplay : public PolygonReader
{
public:
  // Takes what triangulating or passing over the polygon reads: up to count
  // vertices, ending with the last vertex of its ring.
  void take(PolygonReader& from, I32 count)
  {
    vertices.clear();
    at = 0;
    while ((I32)vertices.size() < count && from.read_point())
    {
      vertices.push_back(Vertex{{from.point[0], from.point[1], from.point[2]}, from.is_first, from.is_last});
      if (from.is_last) break;
    }
  }
  BOOL reopen() override
  {
    at = 0;
    return TRUE;
  }
  BOOL read_point() override
  {
    if (at >= vertices.size()) return FALSE;
    const Vertex& v = vertices[at++];
    for (int i = 0; i < 3; i++) point[i] = v.xyz[i];
    is_first = v.first;
    is_last = v.last;
    return TRUE;
  }
  BOOL close() override { return TRUE; }

private:
  struct Vertex
  {
    F64 xyz[3];
    BOOL first, last;
  };
  std::vector<Vertex> vertices;
  size_t at = 0;
};

// Clamped cell index of a coordinate (a coordinate that is not a number
// falls into cell 0; the plot tests then refuse it).
static inline I64 grid_cell(F64 v, F64 origin, F64 size, I64 n)
{
  const F64 c = std::floor((v - origin) / size);
  if (!(c >= 0.0)) return 0;
  if (c >= (F64)(n - 1)) return n - 1;
  return (I64)c;
}

// The grid of the boxes of a batch's plots over the part of the input they
// cover: per cell, the plots whose box reaches into it.
struct PlotGrid
{
  F64 ex[4] = {0.0, 0.0, 0.0, 0.0}; // min x, min y, max x, max y of the covered part
  F64 cell = 1.0;
  I64 ncols = 1, nrows = 1;
  std::vector<I64> first; // per cell, the start of its plots in `members`
  std::vector<U32> members;

  size_t cell_of(F64 x, F64 y) const
  {
    return (size_t)(grid_cell(y, ex[1], cell, nrows) * ncols + grid_cell(x, ex[0], cell, ncols));
  }
};

// A batch ends when its plots are expected to collect more than this many
// points or its polygons hold more than this many vertices.
const F64 batch_points = 16.0 * 1024 * 1024;
const I64 batch_vertices = 1024 * 1024;
// With a spatial index, the plots are grouped into this many clusters per side.
const I32 clusters_per_side = 8;

class PlotRun
{
public:
  PlotRun(CanopyOptions& options, LASreadOpener& opener, GeoProjectionConverter& geo, SRwriteOpener& sr,
          const char* kept_appendix)
    : o(options), s(options.selection), plots(options.plots), opener(opener), geo(geo), sr(sr),
      metrics(options.selection), outputs(get_metric_outputs(options.selection)),
      kept_appendix(kept_appendix ? kept_appendix : ""), have_kept_appendix(kept_appendix != nullptr)
  {
  }

  [[noreturn]] void run(F64 run_start);

private:
  [[noreturn]] void fatal();
  BOOL open_input();
  void close_input();
  BOOL reopen_input();
  // Area options of the read opener do not apply to plot lists: each plot
  // reads the points inside it whatever the reader path (standard input,
  // stored, piped on, merged). One warning per option set.
  void ignore_area_options();
  // An input whose reader knows its bounding box only after reading (text
  // without -populate, ...) is read once for it; the box then stands in the
  // header for every plot's skip test and area query.
  BOOL find_exact_box();
  void put_exact_box();
  void open_table();
  void write_row(const std::string& row);
  // One plot: the points the reader delivers (inside a polygon when one is
  // given) into one accumulator and one row.
  void plot_row(const std::string& prefix, PolygonalPlot* polygon);
  void empty_fields(std::string& row) const;
  void done_message(size_t index, F64 start) const;

  // The plot lists in passes that serve many plots at once (see the comment
  // at run_batches). FALSE when the points a plot sees could depend on
  // reading it alone: a filter or transform of the user (counting filters,
  // moved coordinates) or layers on the input.
  BOOL batches_possible() const;
  BOOL input_has_index() const;
  // Standard input that is not stored can be read only once: its plots go
  // into one batch, and a header box that counts as unknown is found by that
  // pass instead of a pass of its own.
  // A single input that is not a regular file (a FIFO) is read as standard input is.
  BOOL read_once() const { return read_once_name() != nullptr || (opener.get_file_name_count() == 0 && !opener.is_stored()); }
  // That input's name; nullptr for standard input or any other input.
  const char* read_once_name() const
  {
    if (opener.is_stored() || opener.get_file_name_count() != 1) return nullptr;
    return LASreadOpener::is_read_once_file(opener.get_file_name(0)) ? opener.get_file_name(0) : nullptr;
  }
  [[noreturn]] void run_batches(F64 run_start);
  void prepare_batch(size_t& next);
  BOOL prepare_plot(BatchPlot& b, const CanopyPlotBox& input_box);
  void prepare_polygon_both_ways(BatchPlot& b);
  void settle_skips();
  void set_plot_box(BatchPlot& b) const;
  // The input's box in x and y, or the whole plane while it is unknown
  // until the batch's pass.
  CanopyPlotBox known_input_box() const;
  void grid_of_boxes(std::vector<size_t>& taken, PlotGrid& grid) const;
  void fill_grid(const std::vector<size_t>& taken, PlotGrid& grid) const;
  void cluster_plots(const std::vector<size_t>& taken, std::vector<std::vector<F64>>& cluster_box);
  void batch_pass(I32 pass, const std::vector<F64>* cluster_box, const PlotGrid& grid);
  void emit_batch(size_t n, BOOL rows);
  void run_one_by_one();
  [[noreturn]] void finish(F64 run_start);

  CanopyOptions& o;
  MetricSelection& s;
  CanopyPlots& plots;
  LASreadOpener& opener;
  GeoProjectionConverter& geo;
  SRwriteOpener& sr;
  CanopyMetrics metrics;
  std::vector<MetricOutput> outputs;
  std::string kept_appendix;
  BOOL have_kept_appendix;
  BOOL projection_from_command_line = FALSE;
  CanopyProjectionStart projection_start;
  LASreader* reader = nullptr;
  std::string base_name;
  std::string input_name;
  FILE* table = nullptr;
  std::string table_name;
  U32 skipped = 0;
  U32 empty = 0;
  BOOL box_found = FALSE;
  BOOL box_after_pass = FALSE; // the box is known once the batch's pass has read every point
  // the coordinates as read of the point the transform was last handed
  LAStransform::CoordinatesAsRead polygon_as_read;
  F64 exact_box[6] = {0, 0, 0, 0, 0, 0}; // min x, y, z, max x, y, z
  // the plots of the current batch, and the state of the batched passes
  std::vector<BatchPlot> work;
  F64 last_done = 0.0;
  BOOL fresh = TRUE; // nothing read since the input was opened
  BOOL heights_pending = FALSE; // the height check waits for the points' extent
  BOOL heights_as_read = FALSE; // ... of the z they are delivered with (a transform moves z)
  DeliveredZRange heights_seen; // the z range of a pass over every point of the input
};

void PlotRun::fatal()
{
  if (table && table != stdout)
  {
    // a table cut short is of no use
    fclose(table);
    platform::remove_regular_file(table_name.c_str());
  }
  table = nullptr;
  close_input();
  exit_program(TRUE);
}

BOOL PlotRun::open_input()
{
  reader = canopy_open_input(opener, o);
  if (reader == nullptr)
  {
    fprintf(stderr, "ERROR: could not open lasreader\n");
    return FALSE;
  }
  input_name = opener.get_file_name() ? opener.get_file_name() : "";
  // heights that a transform moves are seen as the points are delivered
  heights_as_read = canopy_heights_of(o, reader, opener).pending;
  heights_seen = DeliveredZRange();
  BOOL passed = FALSE; // a pass has seen every point
  if (plots.kind != CANOPY_PLOTS_NONE && !reader->has_exact_bounding_box())
  {
    box_after_pass = read_once() && batches_possible();
    if (!box_after_pass && !find_exact_box()) return FALSE;
    passed = box_found;
  }
  // a stored input replays what its first pass delivered: that pass reads
  // every point before the area query of a plot or of a cluster limits it
  if (plots.kind != CANOPY_PLOTS_NONE && opener.is_stored() && !box_found)
  {
    while (reader->read_point()) heights_seen.add(reader->point.get_z());
    if (!reopen_input()) return FALSE;
    passed = TRUE;
  }
  // the plots of a list see a part of the points: the heights are seen by a
  // pass over all of them where the input can be read again
  if (plots.kind != CANOPY_PLOTS_NONE && heights_as_read && !passed && !read_once())
  {
    if (!find_exact_box()) return FALSE;
    passed = TRUE;
  }
  // the height check looks at the extent the run uses: a header box that
  // counts as unknown tells nothing about the points, whose extent the pass
  // of a file's row (or of a batch) finds, nor do moved heights
  heights_pending = (plots.kind == CANOPY_PLOTS_NONE && !reader->has_exact_bounding_box()) || (heights_as_read && !passed);
  if (heights_as_read && passed)
  {
    if (heights_seen.count) warn_about_heights(heights_seen.min_z, heights_seen.max_z, o, input_name.c_str());
  }
  else if (!box_after_pass && !heights_pending)
  {
    // (of the header's box as the passes above left it)
    warn_about_heights(canopy_heights_of(o, reader, opener), o, input_name.c_str());
  }
  if (!projection_from_command_line) set_projection_from_header(geo, reader->header, input_name.c_str());
  s.quantize_cutoffs(o.height_cutoff, o.cover_cutoff, reader->header.z_scale_factor, reader->header.z_offset);
  if (!sr.active()) canopy_name_plot_table(sr, input_name.c_str(), have_kept_appendix ? kept_appendix.c_str() : nullptr);
  base_name = sr.get_file_name() ? sr.get_file_name() : "";
  return TRUE;
}

void PlotRun::close_input()
{
  if (reader == nullptr) return;
  reader->close(TRUE);
  delete reader;
  reader = nullptr;
}

BOOL PlotRun::reopen_input()
{
  return canopy_reopen_input(opener, o, reader);
}

BOOL PlotRun::find_exact_box()
{
  // with -pipe_on the points go on with the first pass of the plots, as
  // those of an input whose box is known do; a stored input passes them on
  // with its first pass, which reads every point (see open_input)
  if (!opener.is_stored()) LASreaderPipeOn::hold_back_extent_pass(reader);
  while (reader->read_point()) heights_seen.add(reader->point.get_z());
  const LASheader& h = reader->header;
  const F64 box[6] = {h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z};
  for (int i = 0; i < 6; i++) exact_box[i] = box[i];
  if (!reopen_input()) return FALSE;
  box_found = TRUE;
  put_exact_box();
  return TRUE;
}

void PlotRun::put_exact_box()
{
  LASheader& h = reader->header;
  h.min_x = exact_box[0]; h.min_y = exact_box[1]; h.min_z = exact_box[2];
  h.max_x = exact_box[3]; h.max_y = exact_box[4]; h.max_z = exact_box[5];
}

void PlotRun::open_table()
{
  if (o.table_stdout)
  {
    // standard output redirected onto a file the run reads is refused as a
    // named table onto it is
    platform::refuse_standard_output_replacing_input();
    table = stdout;
    table_name = "stdout";
  }
  else
  {
    table_name = canopy_table_name(base_name.c_str());
    if (base_name.empty() || table_name.empty())
    {
      fprintf(stderr, "ERROR: cannot write the plot table into '%s'. use '-o NAME.csv' or '-stdout'\n",
              base_name.c_str());
      fatal();
    }
    // the table never replaces one of the inputs, nor another file the run
    // reads (the plot list, a list of files)
    std::string replaced;
    for (U32 i = 0; i < opener.get_file_name_count() && replaced.empty(); i++)
    {
      const char* input = opener.get_file_name(i);
      if (input && (table_name == input || platform::same_file(table_name.c_str(), input))) replaced = input;
    }
    if (replaced.empty()) replaced = platform::input_replaced_by(table_name.c_str());
    if (!replaced.empty())
    {
      fprintf(stderr, "ERROR: plot table '%s' would overwrite the input '%s'\n", table_name.c_str(), replaced.c_str());
      fatal();
    }
    // nor a file this run has already written; the table is noted before
    // the open creates or truncates it: a signal from here on until it is
    // complete removes it
    platform::guard_output(table_name.c_str());
    table = fopen(table_name.c_str(), "w");
    if (table == nullptr)
    {
      fprintf(stderr, "ERROR: cannot open '%s'\n", table_name.c_str());
      platform::forget_output(table_name.c_str());
      fatal();
    }
  }
  std::string header = plots.header(o.plot_names, o.centroids);
  for (const MetricOutput& m : outputs) header += m.column;
  write_row(header + "\n");
}

void PlotRun::write_row(const std::string& row)
{
  if (fwrite(row.data(), 1, row.size(), table) != row.size())
  {
    fprintf(stderr, "ERROR: cannot write plot table '%s'\n", table_name.c_str());
    fatal();
  }
}

void PlotRun::empty_fields(std::string& row) const
{
  // the counts are 0, every other field of a plot without points is empty
  for (const MetricOutput& m : outputs)
    row += (m.row == 1 || m.row == 2 || m.row == 13 || m.row == 24) ? ",0" : ",";
}

void PlotRun::plot_row(const std::string& prefix, PolygonalPlot* polygon)
{
  const LASheader& h = reader->header;
  CanopyAccumulator a;
  if (table == nullptr) open_table();
  DeliveredZRange delivered;
  polygon_as_read.recorded = FALSE;
  while (reader->read_point())
  {
    const LASpoint& p = reader->point;
    if (heights_pending) delivered.add(p.get_z());
    if (polygon)
    {
      // a polygon selects by the coordinates as read, as the area query of
      // its box and the other plots do: those the transform was handed
      const BOOL as_read = polygon_as_read.recorded;
      polygon_as_read.recorded = FALSE;
      if (polygon->outside(as_read ? polygon_as_read.x : h.get_x(p.X), as_read ? polygon_as_read.y : h.get_y(p.Y))) continue;
    }
    a.add(p.get_Z(), p.get_intensity(), p.get_return_number(), s);
  }
  if (heights_pending)
  {
    // the points' extent once the pass read every point in order, else
    // (an area query that a spatial index serves) that of the points it delivered
    heights_pending = FALSE;
    if (reader->has_exact_bounding_box() && !heights_as_read) warn_about_heights(h, o, input_name.c_str());
    else if (delivered.count) warn_about_heights(delivered.min_z, delivered.max_z, o, input_name.c_str());
  }
  std::string row = prefix;
  if (a.num_all > 0) metrics.compute(&a, h.z_scale_factor, h.z_offset, nullptr, &row);
  else
  {
    empty_fields(row);
    empty++;
  }
  write_row(row + "\n");
}

void PlotRun::done_message(size_t i, F64 start) const
{
  if (!o.very_verbose) return;
  const F64 took = process_seconds() - start;
  if (plots.kind == CANOPY_PLOTS_NONE)
  {
    fprintf(stderr, "done with '%s'. took %g sec.\n", input_name.c_str(), took);
    return;
  }
  const CanopyPlot& p = plots.plots[i];
  const char* what = (plots.kind == CANOPY_PLOTS_CIRCLES) ? "circular"
                     : (plots.kind == CANOPY_PLOTS_RECTANGLES) ? "rectangular" : "polygonal";
  if (p.has_name) fprintf(stderr, "done with %d %s plot '%s'. took %g sec.\n", (I32)i, what, p.name.c_str(), took);
  else if (plots.kind == CANOPY_PLOTS_CIRCLES)
    fprintf(stderr, "done with %d circular plot [%.10g/%.10g]. took %g sec.\n", (I32)i, p.v[0], p.v[1], took);
  else
    fprintf(stderr, "done with %d %s plot [%.10g/%.10g] [%.10g/%.10g]. took %g sec.\n", (I32)i, what, p.v[0], p.v[1],
            p.v[2], p.v[3], took);
}

void PlotRun::run(F64 run_start)
{
  projection_from_command_line = canopy_has_projection(geo);
  projection_start = canopy_projection_start(geo);
  const BOOL files = (plots.kind == CANOPY_PLOTS_NONE);
  if (!files)
  {
    opener.set_merged(TRUE);
    // merged files are each read more than once: a FIFO among them is refused here
    if (opener.refuse_read_once_files()) fatal();
    ignore_area_options();
  }

  if (files)
  {
    U32 file_number = 0;
    while (opener.has_more_input())
    {
      F64 start = process_seconds();
      if (!open_input()) fatal();
      // the inputs are numbered from 1 in the order they are read; standard
      // input, and all files merged into one, are the first and only one
      char number[32];
      snprintf(number, sizeof(number), "%u", ++file_number);
      plot_row(o.plot_names ? csv_field(input_name) : std::string(number), nullptr);
      done_message(0, start);
      close_input();
      if (!projection_from_command_line) canopy_reset_projection(geo, projection_start);
    }
    finish(run_start);
  }
  if (batches_possible()) run_batches(run_start);
  // one plot after the other reopens the input after every plot but the
  // last: standard input that is not stored cannot be, which is refused
  // before anything is read or passed on
  if (read_once() && plots.plots.size() > 1)
  {
    print_canopy_read_once_error(read_once_name());
    opener.release_read_once_files();
    fatal();
  }
  run_one_by_one();
  finish(run_start);
}

void PlotRun::ignore_area_options()
{
  // every plot of a list is its own area query, over all points of the input
  const char* list = (plots.kind == CANOPY_PLOTS_CIRCLES) ? "c" : (plots.kind == CANOPY_PLOTS_RECTANGLES) ? "r" : "p";
  const char* names[3] = {"-inside_tile", "-inside_circle", "-inside"};
  const BOOL set[3] = {opener.inside_tile != nullptr, opener.inside_circle != nullptr, opener.inside_rectangle != nullptr};
  for (int k = 0; k < 3; k++)
    if (set[k]) fprintf(stderr, "WARNING: '%s' does not work with '-lo%s'. ignoring ... \n", names[k], list);
  opener.inside_tile.reset();
  opener.inside_circle.reset();
  opener.inside_rectangle.reset();
}

void PlotRun::run_one_by_one()
{
  PolygonalPlot polygon;
  LAStransform* transform = opener.get_transform();
  if (transform && plots.kind == CANOPY_PLOTS_POLYGONS) transform->record_coordinates_as_read(&polygon_as_read);
  if (!open_input()) fatal();
  const size_t count = plots.plots.size();
  for (size_t i = 0; i < count; i++)
  {
    F64 start = process_seconds();
    reader->inside_none();
    if (box_found) put_exact_box();
    const LASheader& h = reader->header;
    const CanopyPlotBox box{h.min_x, h.min_y, h.max_x, h.max_y};
    const BOOL skip = plots.skip(i, box, o.loc_radius, o.very_verbose);
    const CanopyPlot& p = plots.plots[i];
    // the vertices of a skipped polygon are read too, so that the polygon
    // reader keeps in step, but only a processed one is triangulated
    if (plots.kind == CANOPY_PLOTS_POLYGONS)
    {
      PolygonReader& r = *plots.polygon_reader;
      const BOOL ok = skip ? polygon.pass_over(r, (I32)i, p.vertices, p.v[0], p.v[1])
                           : polygon.triangulate(r, (I32)i, p.vertices, p.v[0], p.v[1], p.v[2], p.v[3]);
      if (!ok || r.damaged()) fatal();
    }
    if (skip) skipped++;
    else
    {
      if (plots.kind == CANOPY_PLOTS_CIRCLES) reader->inside_circle(p.v[0], p.v[1], plots.radius(i, o.loc_radius));
      else reader->inside_rectangle(p.v[0], p.v[1], p.v[2], p.v[3]);
      plot_row(plots.row_prefix(i, o.plot_names, o.centroids, o.loc_radius),
               plots.kind == CANOPY_PLOTS_POLYGONS ? &polygon : nullptr);
      if (i + 1 < count && !reopen_input()) fatal();
    }
    done_message(i, start);
    if (!projection_from_command_line) canopy_reset_projection(geo, projection_start);
  }
  close_input();
}

void PlotRun::finish(F64 run_start)
{
  if (o.verbose)
    fprintf(stderr, "done with all. skipped %u %s and %u %s empty. total time %g sec.\n", skipped,
            skipped == 1 ? "plot" : "plots", empty, empty == 1 ? "was" : "were", process_seconds() - run_start);
  // the table is opened at its first row: a list whose every plot was
  // skipped leaves none, which the user would otherwise learn only from -v
  if (table == nullptr && plots.kind != CANOPY_PLOTS_NONE)
    fprintf(stderr, "WARNING: no plot overlaps any input. no table was written.\n");
  if (table)
  {
    const BOOL failed = (table == stdout) ? (fflush(stdout) != 0 || ferror(stdout)) : (fclose(table) != 0);
    if (failed)
    {
      table = nullptr;
      fprintf(stderr, "ERROR: cannot write plot table '%s'\n", table_name.c_str());
      if (!o.table_stdout) platform::remove_regular_file(table_name.c_str());
      exit_program(TRUE);
    }
    if (!o.table_stdout) platform::forget_output(table_name.c_str());
    table = nullptr;
  }
  // the rows of an input that ended early or was damaged hold what could be read
  // (exit code 1); so do the finished outputs of a run whose points passed on
  // to standard output could not all be written
  exit_program(LASreaderPipeOn::end_passing_on() || LASreader::get_read_error_count() != 0);
}

BOOL PlotRun::batches_possible() const
{
  if (o.ilay || opener.get_filter()) return FALSE;
  const LAStransform* t = opener.get_transform();
  if (t == nullptr) return TRUE;
  // only the run's own copy of an attribute into z, which leaves x and y be
  return o.height_attribute != -1 && t->num_operations == 1 && !t->filtered && t->filter == nullptr;
}

BOOL PlotRun::input_has_index() const
{
  if (reader && reader->get_index()) return TRUE;
  for (U32 i = 0; i < opener.get_file_name_count(); i++)
  {
    const char* name = opener.get_file_name(i);
    if (name && platform::file_exists(LASindex::get_lax_file_name(name).c_str())) return TRUE;
  }
  return FALSE;
}

// Everything that the preparation of one plot prints (the skip warning, the
// messages of the polygon reader and of the triangulation) is kept until the
// plot's row is written, so that standard error reads as when every plot was
// read on its own.
class MessageCapture
{
public:
  MessageCapture()
  {
    file = open_memstream(&buffer, &size);
    if (file)
    {
      saved = stderr;
      stderr = file;
    }
  }
  ~MessageCapture() { take(); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;
  std::string take()
  {
    std::string text;
    if (file == nullptr) return text;
    stderr = saved;
    fclose(file);
    file = nullptr;
    text.assign(buffer, size);
    free(buffer);
    buffer = nullptr;
    return text;
  }

private:
  FILE* file = nullptr;
  FILE* saved = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
};

// The plot lists are read in batches: the plots of a batch are prepared in
// list order (skip test, polygons triangulated), then one pass over the input
// hands every point to the plots whose box covers it through a grid of the
// boxes, the exact tests decide as the area queries would, and the rows are
// written in list order. A batch ends when its plots are expected to collect
// more than batch_points points (from the share of the input's box they
// cover) or its polygons hold more than batch_vertices vertices, so that
// memory stays bounded by these two figures whatever the number of plots.
// With a spatial index the pass is split into one query per cluster of
// nearby plots, so that the index still limits what is read. A plot sees the
// same points in the same order as a query of its own would deliver.
void PlotRun::run_batches(F64 run_start)
{
  if (!open_input()) fatal();
  const BOOL indexed = input_has_index();
  const size_t count = plots.plots.size();
  fresh = TRUE;
  last_done = process_seconds();
  size_t next = 0;
  while (next < count)
  {
    reader->inside_none();
    if (box_found) put_exact_box();
    prepare_batch(next);
    std::vector<size_t> taken;
    PlotGrid grid;
    grid_of_boxes(taken, grid);
    if (!taken.empty())
    {
      // one pass, or with an index one query per cluster of nearby plots
      if (indexed)
      {
        std::vector<std::vector<F64>> cluster_box;
        cluster_plots(taken, cluster_box);
        for (I32 pass = 0; pass < clusters_per_side * clusters_per_side; pass++)
          if (!cluster_box[(size_t)pass].empty()) batch_pass(pass, &cluster_box[(size_t)pass], grid);
      }
      else
      {
        batch_pass(0, nullptr, grid);
      }
    }
    reader->inside_none();
    if (heights_pending)
    {
      // the pass of standard input read once saw every point
      heights_pending = FALSE;
      if (heights_seen.count) warn_about_heights(heights_seen.min_z, heights_seen.max_z, o, input_name.c_str());
    }
    if (box_after_pass) settle_skips();
    emit_batch(work.size(), TRUE);
  }
  close_input();
  finish(run_start);
}

// Prepares the plots from next on in list order until the batch is full.
void PlotRun::prepare_batch(size_t& next)
{
  const size_t count = plots.plots.size();
  const LASheader& h = reader->header;
  // a box still unknown skips no plot before the pass (settle_skips decides)
  const CanopyPlotBox input_box = known_input_box();
  const F64 input_area = box_after_pass ? 0.0 : (h.max_x - h.min_x) * (h.max_y - h.min_y);
  const F64 input_points = (F64)h.get_number_of_point_records();
  const BOOL one_batch = read_once();
  work.clear();
  F64 expected = 0.0;
  I64 vertices = 0;
  while (next < count && (work.empty() || one_batch || (expected <= batch_points && vertices <= batch_vertices)))
  {
    const size_t i = next++;
    work.emplace_back();
    BatchPlot& b = work.back();
    b.index = i;
    if (!prepare_plot(b, input_box))
    {
      // as when plots were read one by one: what the plots before printed,
      // then this plot's messages
      b.skipped = TRUE;
      emit_batch(work.size() - 1, FALSE);
      fputs(b.messages.c_str(), stderr);
      fatal();
    }
    if (b.skipped) continue;
    set_plot_box(b);
    if (plots.kind == CANOPY_PLOTS_POLYGONS) vertices += plots.plots[i].vertices;
    if (input_area > 0.0 && input_points > 0.0)
    {
      const F64 w = std::min(b.box[2], h.max_x) - std::max(b.box[0], h.min_x);
      const F64 d = std::min(b.box[3], h.max_y) - std::max(b.box[1], h.min_y);
      if (w > 0.0 && d > 0.0) expected += input_points * (w * d) / input_area;
    }
  }
}

// The skip test of one plot and, for a polygon, its triangulation (or the
// reader passed over it), with what they print kept in the plot. FALSE when
// the polygons cannot be read on.
BOOL PlotRun::prepare_plot(BatchPlot& b, const CanopyPlotBox& input_box)
{
  const size_t i = b.index;
  const CanopyPlot& p = plots.plots[i];
  BOOL ok = TRUE;
  MessageCapture capture;
  b.skipped = plots.skip(i, input_box, o.loc_radius, o.very_verbose);
  if (plots.kind == CANOPY_PLOTS_POLYGONS && box_after_pass && !b.skipped)
  {
    b.messages = capture.take();
    prepare_polygon_both_ways(b);
    return TRUE;
  }
  if (plots.kind == CANOPY_PLOTS_POLYGONS)
  {
    PolygonReader& r = *plots.polygon_reader;
    if (b.skipped) ok = PolygonalPlot().pass_over(r, (I32)i, p.vertices, p.v[0], p.v[1]);
    else
    {
      b.polygon.reset(new PolygonalPlot());
      ok = b.polygon->triangulate(r, (I32)i, p.vertices, p.v[0], p.v[1], p.v[2], p.v[3]);
      if (ok) b.polygon->compact();
    }
    ok = ok && !r.damaged();
  }
  b.messages = capture.take();
  return ok;
}

// A polygon whose skip test waits for the input's box: its vertices are read
// once, then triangulated and passed over as a skipped polygon would be, each
// with what it prints. settle_skips takes one of the two.
void PlotRun::prepare_polygon_both_ways(BatchPlot& b)
{
  const size_t i = b.index;
  const CanopyPlot& p = plots.plots[i];
  PolygonReader& r = *plots.polygon_reader;
  PolygonReplay replay;
  std::string read_messages;
  {
    MessageCapture capture;
    replay.take(r, p.vertices);
    read_messages = capture.take();
  }
  const BOOL damaged = r.damaged();
  {
    MessageCapture capture;
    b.skipped_ok = PolygonalPlot().pass_over(replay, (I32)i, p.vertices, p.v[0], p.v[1]) && !damaged;
    b.skipped_messages = read_messages + capture.take();
  }
  replay.reopen();
  MessageCapture capture;
  b.polygon.reset(new PolygonalPlot());
  b.taken_ok = b.polygon->triangulate(replay, (I32)i, p.vertices, p.v[0], p.v[1], p.v[2], p.v[3]) && !damaged;
  if (b.taken_ok) b.polygon->compact();
  else b.polygon.reset();
  b.messages += read_messages + capture.take();
}

// After the pass over an input whose box was unknown: the points' box now
// stands in the header, and the skip test of every plot of the batch is made
// against it as it would have been before the pass. A polygon then keeps what
// the way it is taken (triangulated or passed over) printed; one that cannot
// be read that way ends the run as it would have before the pass.
void PlotRun::settle_skips()
{
  box_after_pass = FALSE;
  const LASheader& h = reader->header;
  if (!heights_as_read) warn_about_heights(h, o, input_name.c_str());
  const CanopyPlotBox box{h.min_x, h.min_y, h.max_x, h.max_y};
  for (size_t k = 0; k < work.size(); k++)
  {
    BatchPlot& b = work[k];
    if (b.skipped) continue; // its test fails against every box
    MessageCapture capture;
    b.skipped = plots.skip(b.index, box, o.loc_radius, o.very_verbose);
    std::string messages = capture.take();
    const BOOL ok = b.skipped ? b.skipped_ok : b.taken_ok;
    messages += b.skipped ? b.skipped_messages : b.messages;
    b.messages = messages;
    if (b.skipped)
    {
      // its box misses every point: nothing was collected
      b.accumulator.reset();
      b.polygon.reset();
    }
    if (!ok)
    {
      b.skipped = TRUE;
      emit_batch(k, FALSE);
      fputs(b.messages.c_str(), stderr);
      fatal();
    }
  }
}

CanopyPlotBox PlotRun::known_input_box() const
{
  const F64 inf = std::numeric_limits<F64>::infinity();
  const LASheader& h = reader->header;
  return box_after_pass ? CanopyPlotBox{-inf, -inf, inf, inf} : CanopyPlotBox{h.min_x, h.min_y, h.max_x, h.max_y};
}

// The area the points of a plot come from.
void PlotRun::set_plot_box(BatchPlot& b) const
{
  const CanopyPlot& p = plots.plots[b.index];
  if (plots.kind == CANOPY_PLOTS_CIRCLES)
  {
    const F64 r = plots.radius(b.index, o.loc_radius);
    b.r2 = r * r;
    const F64 a = std::fabs(r);
    // wide enough for every point the circle test can take
    const F64 m = 1e-9 * (a + std::fabs(p.v[0]) + std::fabs(p.v[1])) + 1e-9;
    b.box[0] = p.v[0] - a - m;
    b.box[1] = p.v[1] - a - m;
    b.box[2] = p.v[0] + a + m;
    b.box[3] = p.v[1] + a + m;
  }
  else
  {
    for (int k = 0; k < 4; k++) b.box[k] = p.v[k];
  }
}

static BOOL box_is_nan(const BatchPlot& b)
{
  return b.box[0] != b.box[0] || b.box[1] != b.box[1] || b.box[2] != b.box[2] || b.box[3] != b.box[3];
}

// The plots of the batch that are not skipped (into taken) and the grid of
// their boxes: cells about the median box side, coarser while the boxes would
// reach into too many cells.
void PlotRun::grid_of_boxes(std::vector<size_t>& taken, PlotGrid& grid) const
{
  // the part of the input's box the plots cover (all of their boxes while
  // the input's box is unknown)
  const CanopyPlotBox in = known_input_box();
  const F64 in_min_x = in.min_x, in_min_y = in.min_y, in_max_x = in.max_x, in_max_y = in.max_y;
  F64* ex = grid.ex;
  ex[0] = in_max_x;
  ex[1] = in_max_y;
  ex[2] = in_min_x;
  ex[3] = in_min_y;
  std::vector<F64> sides;
  for (size_t k = 0; k < work.size(); k++)
  {
    const BatchPlot& b = work[k];
    if (b.skipped) continue;
    taken.push_back(k);
    ex[0] = std::min(ex[0], std::max(b.box[0], in_min_x));
    ex[1] = std::min(ex[1], std::max(b.box[1], in_min_y));
    ex[2] = std::max(ex[2], std::min(b.box[2], in_max_x));
    ex[3] = std::max(ex[3], std::min(b.box[3], in_max_y));
    const F64 side = std::max(b.box[2] - b.box[0], b.box[3] - b.box[1]);
    if (std::isfinite(side) && side > 0.0) sides.push_back(side);
  }
  if (taken.empty()) return;
  if (!(ex[2] >= ex[0])) ex[2] = ex[0];
  if (!(ex[3] >= ex[1])) ex[3] = ex[1];
  const F64 width = ex[2] - ex[0], height = ex[3] - ex[1];
  F64 cell = 1.0;
  if (!sides.empty())
  {
    std::nth_element(sides.begin(), sides.begin() + sides.size() / 2, sides.end());
    cell = sides[sides.size() / 2];
  }
  cell = std::max(cell, std::max(width, height) / 2048.0);
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  // an extent without bounds (infinite plot boxes over an infinite header
  // box) has no cells to count: every plot goes into one cell
  const BOOL unbounded = !std::isfinite(width) || !std::isfinite(height);
  for (;;)
  {
    grid.ncols = unbounded ? 1 : (I64)std::floor(width / cell) + 1;
    grid.nrows = unbounded ? 1 : (I64)std::floor(height / cell) + 1;
    I64 refs = 0;
    for (size_t k : taken)
    {
      const BatchPlot& b = work[k];
      if (box_is_nan(b)) continue;
      refs += (grid_cell(b.box[2], ex[0], cell, grid.ncols) - grid_cell(b.box[0], ex[0], cell, grid.ncols) + 1) *
              (grid_cell(b.box[3], ex[1], cell, grid.nrows) - grid_cell(b.box[1], ex[1], cell, grid.nrows) + 1);
    }
    if (refs <= 16 * (I64)taken.size() + 1024 * 1024 || (grid.ncols == 1 && grid.nrows == 1)) break;
    cell *= 2.0;
  }
  grid.cell = cell;
  fill_grid(taken, grid);
}

// Lists the plots of every cell, in batch order.
void PlotRun::fill_grid(const std::vector<size_t>& taken, PlotGrid& grid) const
{
  std::vector<I64>& first = grid.first;
  first.assign((size_t)(grid.ncols * grid.nrows + 1), 0);
  for (int fill = 0; fill < 2; fill++)
  {
    for (size_t k : taken)
    {
      const BatchPlot& b = work[k];
      if (box_is_nan(b)) continue;
      const I64 c0 = grid_cell(b.box[0], grid.ex[0], grid.cell, grid.ncols);
      const I64 c1 = grid_cell(b.box[2], grid.ex[0], grid.cell, grid.ncols);
      const I64 r0 = grid_cell(b.box[1], grid.ex[1], grid.cell, grid.nrows);
      const I64 r1 = grid_cell(b.box[3], grid.ex[1], grid.cell, grid.nrows);
      for (I64 r = r0; r <= r1; r++)
        for (I64 c = c0; c <= c1; c++)
        {
          if (fill == 0) first[(size_t)(r * grid.ncols + c + 1)]++;
          else grid.members[(size_t)first[(size_t)(r * grid.ncols + c)]++] = (U32)k;
        }
    }
    if (fill == 0)
    {
      for (size_t c = 1; c < first.size(); c++) first[c] += first[c - 1];
      grid.members.resize((size_t)first.back());
    }
    else
    {
      // the fill moved every start to the next cell's start
      for (size_t c = first.size() - 1; c > 0; c--) first[c] = first[c - 1];
      first[0] = 0;
    }
  }
}

// With a spatial index: each taken plot joins the cluster of the input's
// clusters_per_side by clusters_per_side parts that holds the middle of its
// box; cluster_box gets the box around the plots of every cluster.
void PlotRun::cluster_plots(const std::vector<size_t>& taken, std::vector<std::vector<F64>>& cluster_box)
{
  const LASheader& h = reader->header;
  cluster_box.assign((size_t)(clusters_per_side * clusters_per_side), std::vector<F64>());
  const F64 cw = (h.max_x - h.min_x) / clusters_per_side, ch = (h.max_y - h.min_y) / clusters_per_side;
  for (size_t k : taken)
  {
    BatchPlot& b = work[k];
    const F64 mx = 0.5 * (std::max(b.box[0], h.min_x) + std::min(b.box[2], h.max_x));
    const F64 my = 0.5 * (std::max(b.box[1], h.min_y) + std::min(b.box[3], h.max_y));
    const I64 kx = (cw > 0.0) ? grid_cell(mx, h.min_x, cw, clusters_per_side) : 0;
    const I64 ky = (ch > 0.0) ? grid_cell(my, h.min_y, ch, clusters_per_side) : 0;
    b.cluster = (I32)(ky * clusters_per_side + kx);
    std::vector<F64>& cb = cluster_box[(size_t)b.cluster];
    if (cb.empty()) cb.assign(b.box, b.box + 4);
    else
    {
      cb[0] = std::min(cb[0], b.box[0]);
      cb[1] = std::min(cb[1], b.box[1]);
      cb[2] = std::max(cb[2], b.box[2]);
      cb[3] = std::max(cb[3], b.box[3]);
    }
  }
}

// One pass over the input (with a cluster box, a query of the index for the
// plots of that cluster) that hands every point to the plots whose exact test
// takes it.
void PlotRun::batch_pass(I32 pass, const std::vector<F64>* cluster_box, const PlotGrid& grid)
{
  const BOOL indexed = (cluster_box != nullptr);
  const BOOL circles = (plots.kind == CANOPY_PLOTS_CIRCLES);
  const BOOL polygons = (plots.kind == CANOPY_PLOTS_POLYGONS);
  if (!fresh && !reopen_input()) fatal();
  fresh = FALSE;
  reader->inside_none();
  if (box_found) put_exact_box();
  const LASheader& h = reader->header;
  if (indexed)
  {
    // the query covers the cluster's boxes with room for rounding; the tests
    // below decide
    const std::vector<F64>& cb = *cluster_box;
    const F64 room = 1.0 + (h.max_x - h.min_x) + (h.max_y - h.min_y);
    const F64 q0 = std::isfinite(cb[0]) ? cb[0] - 1e-6 : h.min_x - room;
    const F64 q1 = std::isfinite(cb[1]) ? cb[1] - 1e-6 : h.min_y - room;
    const F64 q2 = std::isfinite(cb[2]) ? cb[2] + 1e-6 : h.max_x + room;
    const F64 q3 = std::isfinite(cb[3]) ? cb[3] + 1e-6 : h.max_y + room;
    reader->inside_rectangle(q0, q1, q2, q3);
  }
  const LASheader& rh = reader->header;
  const BOOL seen = heights_pending;
  while (reader->read_point())
  {
    const LASpoint& pt = reader->point;
    if (seen) heights_seen.add(pt.get_z());
    const F64 x = rh.get_x(pt.X), y = rh.get_y(pt.Y);
    const size_t c = grid.cell_of(x, y);
    for (I64 m = grid.first[c]; m < grid.first[c + 1]; m++)
    {
      BatchPlot& b = work[grid.members[(size_t)m]];
      if (b.cluster != pass && indexed) continue;
      const F64* v = plots.plots[b.index].v;
      if (circles)
      {
        const F64 dx = v[0] - x;
        const F64 dy = v[1] - y;
        if (!((dx * dx + dy * dy) < b.r2)) continue;
      }
      else
      {
        if (!((v[0] <= x) && (x < v[2]) && (v[1] <= y) && (y < v[3]))) continue;
        // a polygon that could not be triangulated takes no point: the run
        // ends at it, unless the points' box turns out to skip it
        if (polygons && (!b.polygon || b.polygon->outside(x, y))) continue;
      }
      if (!b.accumulator) b.accumulator.reset(new CanopyAccumulator());
      b.accumulator->add(pt.get_Z(), pt.get_intensity(), pt.get_return_number(), s);
    }
  }
}

// The messages and rows of plots [0, n) of the batch.
void PlotRun::emit_batch(size_t n, BOOL rows)
{
  for (size_t k = 0; k < n; k++)
  {
    BatchPlot& b = work[k];
    fputs(b.messages.c_str(), stderr);
    if (b.skipped) skipped++;
    else if (table == nullptr) open_table();
    if (!b.skipped && rows)
    {
      const LASheader& h = reader->header;
      std::string row = plots.row_prefix(b.index, o.plot_names, o.centroids, o.loc_radius);
      if (b.accumulator && b.accumulator->num_all > 0)
        metrics.compute(b.accumulator.get(), h.z_scale_factor, h.z_offset, nullptr, &row);
      else
      {
        empty_fields(row);
        empty++;
      }
      write_row(row + "\n");
    }
    b.accumulator.reset();
    b.polygon.reset();
    done_message(b.index, last_done);
    last_done = process_seconds();
    if (!projection_from_command_line) canopy_reset_projection(geo, projection_start);
  }
}
} // namespace

void run_canopy_plots(CanopyOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geo,
                      SRwriteOpener& sr, const char* kept_appendix, F64 run_start)
{
  // plots and their clusters are planned with the box of the points as read
  // (a plot tests the points before the transform)
  lasreadopener.set_boxes_as_read(TRUE);
  PlotRun run(options, lasreadopener, geo, sr, kept_appendix);
  run.run(run_start);
}
