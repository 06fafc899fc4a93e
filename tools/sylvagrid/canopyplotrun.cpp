#include "tools/sylvagrid/canopyplotrun.hpp"
#include "platform/platform.hpp"
#include "tools/sylvagrid/canopyaccumulator.hpp"
#include "tools/sylvagrid/canopymetrics.hpp"
#include "tools/sylvagrid/canopyplots.hpp"
#include "tools/sylvagrid/canopyprojection.hpp"
#include "tools/sylvagrid/canopyrun.hpp"
#include "vector/polygonalplot.hpp"
#include "toolsupport/lasheaderprojection.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "core/lasreader.hpp"
#include "input/lasreadopener.hpp"
#include "tools/sylvagrid/canopylayers.hpp"
#include "raster/srwriteopener.hpp"

#include <cstdio>
#include <cstring>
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

namespace
{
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
  LASreader* reader = nullptr;
  std::string base_name;
  std::string input_name;
  FILE* table = nullptr;
  std::string table_name;
  U32 skipped = 0;
  U32 empty = 0;
  BOOL box_found = FALSE;
  F64 exact_box[6] = {0, 0, 0, 0, 0, 0}; // min x, y, z, max x, y, z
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
  if (plots.kind != CANOPY_PLOTS_NONE && !reader->has_exact_bounding_box() && !find_exact_box()) return FALSE;
  warn_about_heights(reader->header, o, input_name.c_str());
  if (!projection_from_command_line) set_projection_from_header(geo, reader->header, input_name.c_str());
  s.quantize_cutoffs(o.height_cutoff, o.cover_cutoff, reader->header.z_scale_factor, reader->header.z_offset);
  if (!sr.active())
  {
    if (sr.get_format() && strcmp(sr.get_format(), "nil") == 0) sr.make_file_name(nullptr);
    else sr.make_file_name(input_name.c_str(), have_kept_appendix ? kept_appendix.c_str() : nullptr, TRUE);
  }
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
  while (reader->read_point()) {}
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
    // the table never replaces one of the inputs
    for (U32 i = 0; i < opener.get_file_name_count(); i++)
    {
      const char* input = opener.get_file_name(i);
      if (input && (table_name == input || platform::same_file(table_name.c_str(), input)))
      {
        fprintf(stderr, "ERROR: plot table '%s' would overwrite the input '%s'\n", table_name.c_str(), input);
        fatal();
      }
    }
    table = fopen(table_name.c_str(), "w");
    if (table == nullptr)
    {
      fprintf(stderr, "ERROR: cannot open '%s'\n", table_name.c_str());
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
  while (reader->read_point())
  {
    const LASpoint& p = reader->point;
    if (polygon && polygon->outside(h.get_x(p.X), h.get_y(p.Y))) continue;
    a.add(p.get_Z(), p.get_intensity(), p.get_return_number(), s);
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
  const BOOL files = (plots.kind == CANOPY_PLOTS_NONE);
  if (!files) opener.set_merged(TRUE);
  PolygonalPlot polygon;

  if (files)
  {
    while (opener.has_more_input())
    {
      F64 start = process_seconds();
      if (!open_input()) fatal();
      char number[32];
      snprintf(number, sizeof(number), "%u", opener.get_file_name_index());
      plot_row(o.plot_names ? csv_field(input_name) : std::string(number), nullptr);
      done_message(0, start);
      close_input();
      if (!projection_from_command_line) canopy_reset_projection(geo);
    }
  }
  else
  {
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
      if (!projection_from_command_line) canopy_reset_projection(geo);
    }
    close_input();
  }

  if (o.verbose)
    fprintf(stderr, "done with all. skipped %u %s and %u %s empty. total time %g sec.\n", skipped,
            skipped == 1 ? "plot" : "plots", empty, empty == 1 ? "was" : "were", process_seconds() - run_start);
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
    table = nullptr;
  }
  // the rows of an input that ended early or was damaged hold what could be read
  exit_program(LASreader::get_read_error_count() != 0);
}
} // namespace

void run_canopy_plots(CanopyOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geo,
                      SRwriteOpener& sr, const char* kept_appendix, F64 run_start)
{
  PlotRun run(options, lasreadopener, geo, sr, kept_appendix);
  run.run(run_start);
}
