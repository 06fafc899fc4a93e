#include "tools/sylvagrid/canopyoptions.hpp"
#include "tools/sylvagrid/chunkedvaluearray.hpp"

#include "input/lasreadopener.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

void print_canopy_version()
{
  fprintf(stderr, "sylvagrid of Quorvane by the Quorvane developers, version 201003\n");
}

void print_canopy_usage()
{
  static const char* const examples[] = {
    "sylvagrid -i *.las -max -avg -qav -p 50 95 -verbose",
    "sylvagrid -i *.tnx -height_in_attribute 0 -p 25 50 75 -kur -obil",
    "sylvagrid -i *.tnx -p 1 5 10 25 50 75 90 95 99",
    "sylvagrid -i *.tnx -c 2.0 5.0 10.0 20.0 -cov -dns -otif",
    "sylvagrid -i *.tnx -min -max -cov -step 10 -grid_ll 5 5 -oasc",
    "sylvagrid -i *.tnx -merged -max -avg -int_p 5 50 95 -o merged.dtm",
    "sylvagrid -i *.tnx -int_p 25 50 75 -dns -gap -fractions -otif",
    "sylvagrid -i plots\\*.tnx -files_are_plots -int_avg -int_std -cov -gap",
    "sylvagrid -i *.tnx -p 25 50 75 95 -loc list_of_circles.txt -very_verbose",
    "sylvagrid -i *.tnx -d 2.0 4.0 6.0 8.0 -fractions -lor list_of_rectangles.txt",
    "sylvagrid -i *.tnx -p 95 -int_p 95 -cov -fractions -lop list_of_polygons.shp",
    "sylvagrid -i 2014_07.tnx -ll 470000 5550000 -step 10 -ncols 500 -nrows 200 -cov -p 50 95",
    "sylvagrid -h",
  };
  fprintf(stderr, "usage:\n");
  for (const char* line : examples) fprintf(stderr, "%s\n", line);
}

namespace
{
// An argument that starts with a digit.
BOOL is_number(const char* arg)
{
  return isdigit((unsigned char)arg[0]) != 0;
}

// An argument that starts with a digit, or with '-' followed by a digit.
BOOL is_signed_number(const char* arg)
{
  return isdigit((unsigned char)arg[0]) || (arg[0] == '-' && isdigit((unsigned char)arg[1]));
}

const I32 ERROR_EXIT = 1;

const ToolTexts canopy_texts = {print_canopy_version, print_canopy_usage, FALSE};

// What the handlers of sylvagrid's own rows see.
struct CanopyOptionParser : ToolOptionParser
{
  CanopyOptions* o;
  MetricSelection* s;
  explicit CanopyOptionParser(CanopyOptions* o) : ToolOptionParser(o, &canopy_texts), o(o), s(&o->selection) {}

  const char* next(int k = 1) const { return argv[i + k]; }

  // "-p", "-b", "-int_p": percentages 1 to 99, at most 100 of them.
  OptionResult percentages(OptionArgs& a, std::vector<I32>& list, const char* what)
  {
    if (missing(1)) return fail("ERROR: '%s' needs at least 1 argument: percentage\n", a.kw());
    while (!missing(extra + 1) && is_number(next(extra + 1)))
    {
      const I32 v = atoi(next(extra + 1));
      if (v < 1 || v > 99)
      {
        fprintf(stderr, "ERROR: '%s' needs a percentage between 0 and 100, not %d\n", a.kw(), v);
        return OPTION_FAILED;
      }
      if (list.size() >= 100) fprintf(stderr, "WARNING: more than 100 %s. omitting %s ... \n", what, next(extra + 1));
      else list.push_back(v);
      took(1);
    }
    return OPTION_DONE;
  }

  // "-c", "-d", "-vc": heights or bin sizes as F32, after at least `least` arguments.
  OptionResult heights(OptionArgs& a, int least, const char* missing_fmt, std::vector<F32>& list, size_t limit,
                       const char* warning, BOOL positive)
  {
    if (missing(least)) return fail(missing_fmt, a.kw());
    while (!missing(extra + 1) && is_signed_number(next(extra + 1)))
    {
      const F32 v = (F32)atof(next(extra + 1));
      if (positive && !(v > 0.0f))
      {
        // a bin that is not wider than zero would never advance
        fprintf(stderr, "ERROR: '%s' needs positive bin sizes but %g is not\n", a.kw(), (F64)v);
        return OPTION_FAILED;
      }
      if (list.size() >= limit) fprintf(stderr, warning, next(extra + 1));
      else list.push_back(v);
      took(1);
    }
    return OPTION_DONE;
  }

  // "-int_c", "-int_d": integer intensities.
  OptionResult intensities(OptionArgs& a, std::vector<I32>& list, const char* warning)
  {
    if (missing(2)) return fail("ERROR: '%s' needs at least 2 arguments: intensity0, intensity1, ...\n", a.kw());
    while (!missing(extra + 1) && is_signed_number(next(extra + 1)))
    {
      if (list.size() >= 101) fprintf(stderr, warning, next(extra + 1));
      else list.push_back(atoi(next(extra + 1)));
      took(1);
    }
    return OPTION_DONE;
  }

  // "-loc", "-lor", "-lop": one kind of plot list, read at once.
  OptionResult plot_list(OptionArgs& a, I32 kind, const char* mixed, const char* missing_fmt)
  {
    if (o->plots.kind != CANOPY_PLOTS_NONE && o->plots.kind != kind) return fail(mixed, a.kw());
    if (missing(1)) return fail(missing_fmt, a.kw());
    const char* file_name = next();
    took(1);
    BOOL read = FALSE;
    if (kind == CANOPY_PLOTS_CIRCLES) read = o->plots.read_circular_plots(file_name, o->plot_names);
    else if (kind == CANOPY_PLOTS_RECTANGLES) read = o->plots.read_rectangular_plots(file_name, o->plot_names);
    else
    {
      // an optional attribute: a number (its index) or a name; none when
      // empty or when the next option follows
      I32 attribute_index = -1;
      const char* attribute_name = nullptr;
      if (!missing(2) && next(2)[0] != '\0' && next(2)[0] != '-')
      {
        if (is_number(next(2))) attribute_index = atoi(next(2));
        else attribute_name = next(2);
        o->plot_names = TRUE;
        took(1);
      }
      read = o->plots.read_polygonal_plots(file_name, attribute_index, attribute_name, o->very_verbose);
    }
    if (!read) return OPTION_FAILED;
    o->raster_mode = FALSE;
    return OPTION_DONE;
  }

  static OptionResult memory(CanopyOptionParser& p, OptionArgs& a)
  {
    U32 mem = a.u[0];
    if (mem < 200)
    {
      fprintf(stderr, "WARNING: requesting less than 200 MB of memory not possible. using 500.\n");
      mem = 500;
    }
    else if (mem > 2000)
    {
      fprintf(stderr, "WARNING: requesting more than 2000 MB of memory not possible. using 2000.\n");
      mem = 2000;
    }
    if (mem == 2000) fprintf(stderr, "WARNING: using 2000 MB of memory is sometimes too much. try 1900 instead.\n");
    p.o->mem = mem;
    return OPTION_DONE;
  }

  static OptionResult ilay(CanopyOptionParser& p, OptionArgs&)
  {
    p.o->ilay = TRUE;
    if (!p.missing(1) && is_signed_number(p.next()))
    {
      p.o->ilay_count = atoi(p.next());
      p.took(1);
    }
    return OPTION_DONE;
  }
};

using P = CanopyOptionParser;
using Row = OptionRow<P>;

BOOL spacing_valid(OptionArgs& a)
{
  if (!(a.lf[0] > 0.0) || std::isinf(a.lf[0]))
  {
    fprintf(stderr, "ERROR: '%s' needs 1 argument: spacing but %g in not a valid value\n", a.kw(), a.lf[0]);
    return FALSE;
  }
  return TRUE;
}

BOOL upper_percentage_valid(OptionArgs& a)
{
  if (!(a.f[0] > 0.0f && a.f[0] < 100.0f))
  {
    fprintf(stderr, "ERROR: '%s' needs a percentage between 0.0 and 100.0, not %g\n", a.kw(), (F64)a.f[0]);
    return FALSE;
  }
  return TRUE;
}

#define CANOPY_SET(keywords, statement) option_row<P>(keywords, "", nullptr, [](P& p, OptionArgs&) { CanopyOptions& o = *p.o; MetricSelection& s = *p.s; (void)o; (void)s; statement; return OPTION_DONE; })
#define CANOPY_ROW(keywords, scans, desc, statement) option_row<P>(keywords, scans, desc, [](P& p, OptionArgs& a) { CanopyOptions& o = *p.o; statement; return OPTION_DONE; })
#define CANOPY_RUN(keywords, call) option_row<P>(keywords, "", nullptr, [](P& p, OptionArgs& a) { MetricSelection& s = *p.s; (void)s; return p.call; })

// One row per keyword of sylvagrid's own options (the common ones come first).
std::vector<Row> canopy_option_rows()
{
  return tool_option_rows<P>({
    CANOPY_SET("-use_bb", o.use_bb = TRUE), CANOPY_SET("-use_tile_bb", o.use_tile_bb = TRUE),
    CANOPY_SET("-use_orig_bb", o.use_orig_bb = TRUE), CANOPY_SET("-remove_empty_raster", o.remove_empty_raster = TRUE),
    CANOPY_SET("-abv", s.abv = TRUE), CANOPY_SET("-all", s.all = TRUE), CANOPY_SET("-min", s.min = TRUE),
    CANOPY_SET("-max", s.max = TRUE), CANOPY_SET("-avg", s.avg = TRUE), CANOPY_SET("-qav", s.qav = TRUE),
    CANOPY_SET("-std", s.std = TRUE), CANOPY_SET("-ske", s.ske = TRUE), CANOPY_SET("-kur", s.kur = TRUE),
    CANOPY_SET("-hom", s.hom = TRUE),
    CANOPY_SET("-int_min", s.int_min = TRUE), CANOPY_SET("-int_max", s.int_max = TRUE), CANOPY_SET("-int_avg", s.int_avg = TRUE),
    CANOPY_SET("-int_qav", s.int_qav = TRUE), CANOPY_SET("-int_std", s.int_std = TRUE), CANOPY_SET("-int_ske", s.int_ske = TRUE),
    CANOPY_SET("-int_kur", s.int_kur = TRUE),
    CANOPY_SET("-cov", s.cov = TRUE), CANOPY_SET("-dns", s.dns = TRUE), CANOPY_SET("-gap", s.gap = TRUE),
    CANOPY_SET("-fractions", s.fractions = TRUE),
    CANOPY_SET("-stdout", o.table_stdout = TRUE), CANOPY_SET("-centroids", o.centroids = TRUE), CANOPY_SET("-names", o.plot_names = TRUE),
    CANOPY_RUN("-loc", plot_list(a, CANOPY_PLOTS_CIRCLES,
                                 "ERROR: cannot mix circular ('-loc') with rectangular or polygonal ('-lor' or '-lop') plots.\n",
                                 "ERROR: '%s' needs 1 argument: name of file with list of circular plots\n")),
    CANOPY_RUN("-lor", plot_list(a, CANOPY_PLOTS_RECTANGLES,
                                 "ERROR: cannot mix rectangular ('-lor') with circular or polygonal ('-loc' or '-lop') plots.\n",
                                 "ERROR: '%s' needs 1 argument: name of file with list of rectangular plots\n")),
    CANOPY_RUN("-lop", plot_list(a, CANOPY_PLOTS_POLYGONS,
                                 "ERROR: cannot mix polygonal ('-lop') with circular or rectangular ('-loc' or '-lor') plots.\n",
                                 "ERROR: '%s' needs 1 argument: name of file with list of polygonal plots\n")),
    CANOPY_ROW("-loc_radius", "A", "1 argument: radius", o.loc_radius = a.lf[0]),
    CANOPY_SET("-files_are_plots", o.files_are_plots = TRUE; o.raster_mode = FALSE),
    CANOPY_ROW("-nrows", "a", "1 argument: rows", o.nrows = a.d[0]; o.nrows_given = TRUE),
    CANOPY_ROW("-ncols", "a", "1 argument: cols", o.ncols = a.d[0]; o.ncols_given = TRUE),
    option_row<P>("-mem", "u", "1 argument: maximal memory in MB", P::memory)
      .invalid("ERROR: '%s' needs 1 argument: maximal memory in MB but '%s' is not valid\n"),
    CANOPY_ROW("-ll", "AA", "2 arguments: llx lly", o.ll_x = a.lf[0]; o.ll_y = a.lf[1]; o.ll_given = TRUE),
    CANOPY_ROW("-step", "F", "1 argument: spacing", o.step = a.lf[0]; o.step_given = TRUE)
      .invalid("ERROR: '%s' needs 1 argument: spacing but '%s' in not a valid spacing\n").checked(spacing_valid),
    CANOPY_ROW("-grid_ll", "AA", "2 arguments: x y", o.grid_ll_x = a.lf[0]; o.grid_ll_y = a.lf[1]),
    CANOPY_ROW("-height_in_attribute", "a", "1 argument: value", o.height_attribute = a.d[0]),
    CANOPY_ROW("-height_cutoff", "A", "1 argument: threshold", o.height_cutoff = (F32)a.lf[0]),
    CANOPY_ROW("-cover_cutoff", "A", "1 argument: threshold", o.cover_cutoff = (F32)a.lf[0]; o.cover_cutoff_given = TRUE),
    CANOPY_RUN("-p", percentages(a, s.height_percentiles, "height percentiles")),
    CANOPY_RUN("-b", percentages(a, s.height_bincentiles, "height bincentiles")),
    CANOPY_ROW("-b_upper", "f", "at least 1 argument: percentage", o.selection.b_upper = a.f[0])
      .invalid("ERROR: '%s' needs at least 1 argument: percentage but '%s' is not a valid percentage\n").checked(upper_percentage_valid),
    CANOPY_ROW("-s_upper", "f", "at least 1 argument: percentage", o.selection.s_upper = a.f[0])
      .invalid("ERROR: '%s' needs at least 1 argument: percentage but '%s' is not a valid percentage\n").checked(upper_percentage_valid),
    CANOPY_RUN("-c", heights(a, 2, "ERROR: '%s' needs at least 2 arguments: height0, height1, ...\n", s.height_count_breaks, 101,
                             "WARNING: more than 100 height counts. omitting %s ... \n", FALSE)),
    CANOPY_RUN("-d", heights(a, 2, "ERROR: '%s' needs at least 2 arguments: height0, height1, ...\n", s.height_density_breaks, 101,
                             "WARNING: more than 100 height densities. omitting %s ... \n", FALSE)),
    CANOPY_RUN("-vc -vci", heights(a, 1, "ERROR: '%s' needs at least 1 argument: height_bin_size_0, ...\n", s.vci_bin_sizes, 10,
                                   "WARNING: more than 10 height bin sizes. omitting %s ... \n", TRUE)),
    CANOPY_RUN("-int_p", percentages(a, s.intensity_percentiles, "intensity percentiles")),
    CANOPY_RUN("-int_c", intensities(a, s.intensity_count_breaks, "WARNING: more than 100 intensity counts. omitting %s ... \n")),
    CANOPY_RUN("-int_d", intensities(a, s.intensity_density_breaks, "WARNING: more than 100 intensity densities. omitting %s ... \n")),
    CANOPY_ROW("-ilaydir", "s", "1 argument: directory name", o.ilay = TRUE; o.ilay_dir = a.text[0]),
    option_row<P>("-ilay", "", nullptr, P::ilay),
  });
}
#undef CANOPY_SET
#undef CANOPY_ROW
#undef CANOPY_RUN
} // namespace

static const OptionTable<CanopyOptionParser>& canopy_option_table()
{
  static const OptionTable<CanopyOptionParser> table(canopy_option_rows());
  return table;
}

I32 parse_canopy_options(int argc, char* argv[], CanopyOptions& options)
{
  CanopyOptionParser parser(&options);
  return run_tool_options(canopy_option_table(), parser, argc, argv);
}

std::vector<std::string> canopy_option_keywords()
{
  return canopy_option_table().keywords();
}

I32 check_canopy_options(CanopyOptions& o, const CanopyInputFacts& inputs)
{
  MetricSelection& s = o.selection;

  // 1. layers on input
  if (o.ilay)
  {
    tool_print_layer_warning();
    if (!tool_layer_inputs_valid(inputs)) return ERROR_EXIT;
  }

  // 2. the window front end
  if (o.gui) return CANOPY_GUI;

  auto sort_i32 = [](std::vector<I32>& v) {
    if (v.size() > 1) sort_values(v.data(), 0, (I32)v.size() - 1);
  };
  // a percentage given twice is one metric, computed and written once: the
  // outputs that the run plans (and, with -cores, hands to its children)
  // hold it once
  auto sort_unique = [&sort_i32](std::vector<I32>& v) {
    sort_i32(v);
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  sort_unique(s.height_percentiles);
  sort_unique(s.height_bincentiles);
  sort_unique(s.intensity_percentiles);

  // 6. the cover cutoff defaults to the height cutoff; taken before the
  // hand-over too, whose checks print the warnings of one process
  if (!o.cover_cutoff_given) o.cover_cutoff = o.height_cutoff;

  // 3. and 4. the multi-core hand-over; plots are one table over every input,
  // which children that take one input each would split
  CanopyInputFacts facts = inputs;
  if (!o.raster_mode && facts.one_process == nullptr) facts.one_process = "plots are one table over all input files";
  tool_keep_one_process(o, facts);
  const BOOL cores_hand_over = tool_cores_hand_over(o, inputs);
  if (!cores_hand_over && o.cpu64) o.cores = 1;
  const BOOL hand_over = cores_hand_over || o.cpu64;
  // the rasters asked for, which the parent's checks and plan count as one
  // process does; a run that asks for none is refused below, once, before
  // any child starts
  s.set_interval_counts();
  // a child that takes a FIFO would refuse it while the others write: the
  // parent refuses it first (as 11. below does for one process)
  if (hand_over && s.any_selected() && o.raster_mode && inputs.read_once_input && !inputs.stored)
  {
    print_canopy_read_once_error(inputs.read_once_input);
    return ERROR_EXIT;
  }
  if (hand_over && s.any_selected()) return CANOPY_HAND_OVER;

  // 5. bounding-box options have no effect on plots
  if (!o.raster_mode)
  {
    const char* names[3] = {"-use_bb", "-use_tile_bb", "-use_orig_bb"};
    const BOOL set[3] = {o.use_bb, o.use_tile_bb, o.use_orig_bb};
    const char* list = (o.plots.kind == CANOPY_PLOTS_CIRCLES) ? "c"
                       : (o.plots.kind == CANOPY_PLOTS_RECTANGLES) ? "r"
                       : (o.plots.kind == CANOPY_PLOTS_POLYGONS) ? "p" : nullptr;
    for (int k = 0; k < 3; k++)
    {
      if (!set[k]) continue;
      if (list) fprintf(stderr, "WARNING: '%s' does not work with '-lo%s'. ignoring ... \n", names[k], list);
      else fprintf(stderr, "WARNING: '%s' does not work with '-files_are_plots'. ignoring ... \n", names[k]);
    }
  }

  // 6. (below, the cover cutoff's default is taken before the hand-over)

  // 7. n + 1 breaks give n intervals
  const char* const one_value[4] = {
    "WARNING: need at least two height values to compute height count rasters.\n",
    "WARNING: need at least two height values to compute height density rasters.\n",
    "WARNING: need at least two intensity values to compute intensity count rasters.\n",
    "WARNING: need at least two intensity values to compute intensity density rasters.\n"};
  const size_t sizes[4] = {s.height_count_breaks.size(), s.height_density_breaks.size(),
                           s.intensity_count_breaks.size(), s.intensity_density_breaks.size()};
  for (int k = 0; k < 4; k++)
    if (sizes[k] == 1) fprintf(stderr, "%s", one_value[k]);
  s.set_interval_counts();

  // 8. the needed values, sums and sorts (s_upper below 100 sorts the heights)
  s.set_needed_flags();

  // 9. something to compute
  if (!s.any_selected())
  {
    fprintf(stderr, "ERROR: no metrics for output selected.\n");
    return ERROR_EXIT;
  }

  // 10. sorted lists (the vertical complexity bin sizes keep their order);
  // breaks given twice stay: each interval is a raster of its own, the one
  // between equal breaks counts nothing
  if (s.num_height_counts > 0)
  {
    sort_values(s.height_count_breaks.data(), 0, (I32)s.height_count_breaks.size() - 1);
    if (s.height_count_breaks[0] < o.height_cutoff)
      fprintf(stderr, "WARNING: lowest height count below height cutoff (%g < %g).\n", (F64)s.height_count_breaks[0],
              (F64)o.height_cutoff);
  }
  if (s.num_height_densities > 0)
  {
    sort_values(s.height_density_breaks.data(), 0, (I32)s.height_density_breaks.size() - 1);
    if (s.height_density_breaks[0] < o.height_cutoff)
      fprintf(stderr, "WARNING: lowest height density below height cutoff (%g < %g).\n",
              (F64)s.height_density_breaks[0], (F64)o.height_cutoff);
  }
  if (s.num_intensity_counts > 0) sort_i32(s.intensity_count_breaks);
  if (s.num_intensity_densities > 0) sort_i32(s.intensity_density_breaks);

  // 11. a raster run reads its points twice: from standard input only when
  // the first pass keeps them for the second
  if (o.raster_mode && inputs.piped && !inputs.stored)
  {
    print_canopy_stdin_passes_error();
    return ERROR_EXIT;
  }
  // so is a named input that is not a regular file (a FIFO)
  if (o.raster_mode && inputs.read_once_input && !inputs.stored)
  {
    print_canopy_read_once_error(inputs.read_once_input);
    return ERROR_EXIT;
  }

  return CANOPY_CONTINUE;
}

void print_canopy_stdin_passes_error()
{
  fprintf(stderr, "ERROR: this run reads the points more than once but standard input can be read only once. "
                  "add '-stored' to keep them in memory or give them as a file\n");
}

void print_canopy_read_once_error(const char* file_name)
{
  if (file_name == nullptr)
  {
    print_canopy_stdin_passes_error();
    return;
  }
  // a name without a point-file extension (/dev/stdin) is read as text, also
  // with -stored: the cure for points of another format is another name; a
  // name with one (".las", ".ply") is read in its format, -stored or not
  if (LASreadOpener::get_kind_by_name(file_name) == LAS_READ_OPENER_KIND_TXT)
  {
    fprintf(stderr, "ERROR: this run reads the points more than once but '%s' is not a regular file and can be read only once. "
                    "its name has no point file extension, so it is read as text: add '-stored' to keep text points in memory, "
                    "give points of another format through '-stdin -stored' or a FIFO named for their format (such as "
                    "'points.las'), or give them as a regular file\n",
            file_name);
    return;
  }
  fprintf(stderr, "ERROR: this run reads the points more than once but '%s' is not a regular file and can be read only once. "
                  "add '-stored' to keep them in memory or give them as a regular file\n",
          file_name);
}

void print_canopy_layer_file_read_once_error(const char* lay_file_name)
{
  fprintf(stderr, "ERROR: this run reads the layers more than once but '%s' is not a regular file and can be read only once. "
                  "give it as a regular file\n",
          lay_file_name);
}
