#include "tools/sylvagrid/canopyoptions.hpp"
#include "tools/sylvagrid/chunkedvaluearray.hpp"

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

class OptionLoop
{
public:
  OptionLoop(int argc, char* argv[], CanopyOptions& o) : argc(argc), argv(argv), o(o), s(o.selection) {}

  I32 run()
  {
    for (i = 1; i < argc; i++)
    {
      if (argv[i][0] == '\0') continue;
      const I32 result = one(argv[i]);
      if (result != CANOPY_CONTINUE) return result;
    }
    return CANOPY_CONTINUE;
  }

private:
  // TRUE when fewer than count arguments follow the current one.
  BOOL missing(int count) const { return i + count >= argc; }

  I32 fail(const char* format, const char* option)
  {
    fprintf(stderr, format, option);
    return ERROR_EXIT;
  }

  // "-p", "-b", "-int_p": percentages 1 to 99, at most 100 of them.
  I32 percentages(std::vector<I32>& list, const char* what)
  {
    const char* option = argv[i];
    if (missing(1)) return fail("ERROR: '%s' needs at least 1 argument: percentage\n", option);
    while (i + 1 < argc && is_number(argv[i + 1]))
    {
      const I32 v = atoi(argv[i + 1]);
      if (v < 1 || v > 99)
      {
        fprintf(stderr, "ERROR: '%s' needs a percentage between 0 and 100, not %d\n", option, v);
        return ERROR_EXIT;
      }
      if (list.size() >= 100) fprintf(stderr, "WARNING: more than 100 %s. omitting %s ... \n", what, argv[i + 1]);
      else list.push_back(v);
      i++;
    }
    return CANOPY_CONTINUE;
  }

  // "-c", "-d", "-vc": heights or bin sizes as F32.
  I32 heights(std::vector<F32>& list, size_t limit, const char* warning, BOOL positive)
  {
    const char* option = argv[i];
    while (i + 1 < argc && is_signed_number(argv[i + 1]))
    {
      const F32 v = (F32)atof(argv[i + 1]);
      if (positive && !(v > 0.0f))
      {
        // a bin that is not wider than zero would never advance
        fprintf(stderr, "ERROR: '%s' needs positive bin sizes but %g is not\n", option, (F64)v);
        return ERROR_EXIT;
      }
      if (list.size() >= limit) fprintf(stderr, warning, argv[i + 1]);
      else list.push_back(v);
      i++;
    }
    return CANOPY_CONTINUE;
  }

  // "-int_c", "-int_d": integer intensities.
  I32 intensities(std::vector<I32>& list, const char* warning)
  {
    while (i + 1 < argc && is_signed_number(argv[i + 1]))
    {
      if (list.size() >= 101) fprintf(stderr, warning, argv[i + 1]);
      else list.push_back(atoi(argv[i + 1]));
      i++;
    }
    return CANOPY_CONTINUE;
  }

  I32 upper_percentage(F32& value)
  {
    const char* option = argv[i];
    if (missing(1)) return fail("ERROR: '%s' needs at least 1 argument: percentage\n", option);
    F32 v;
    if (sscanf(argv[i + 1], "%g", &v) != 1)
    {
      fprintf(stderr, "ERROR: '%s' needs at least 1 argument: percentage but '%s' is not a valid percentage\n", option,
              argv[i + 1]);
      return ERROR_EXIT;
    }
    if (!(v > 0.0f && v < 100.0f))
    {
      fprintf(stderr, "ERROR: '%s' needs a percentage between 0.0 and 100.0, not %g\n", option, (F64)v);
      return ERROR_EXIT;
    }
    value = v;
    i++;
    return CANOPY_CONTINUE;
  }

  I32 one(const char* arg);

  int argc;
  char** argv;
  CanopyOptions& o;
  MetricSelection& s;
  int i = 0;
};

I32 OptionLoop::one(const char* arg)
{
  // options without arguments that only set a flag
  struct Flag { const char* name; BOOL* flag; };
  const Flag flags[] = {
    {"-gui", &o.gui}, {"-use_bb", &o.use_bb}, {"-use_tile_bb", &o.use_tile_bb}, {"-use_orig_bb", &o.use_orig_bb},
    {"-remove_empty_raster", &o.remove_empty_raster},
    {"-abv", &s.abv}, {"-all", &s.all}, {"-min", &s.min}, {"-max", &s.max}, {"-avg", &s.avg}, {"-qav", &s.qav},
    {"-std", &s.std}, {"-ske", &s.ske}, {"-kur", &s.kur}, {"-hom", &s.hom},
    {"-int_min", &s.int_min}, {"-int_max", &s.int_max}, {"-int_avg", &s.int_avg}, {"-int_qav", &s.int_qav},
    {"-int_std", &s.int_std}, {"-int_ske", &s.int_ske}, {"-int_kur", &s.int_kur},
    {"-cov", &s.cov}, {"-dns", &s.dns}, {"-gap", &s.gap}, {"-fractions", &s.fractions},
    {"-stdout", &o.table_stdout}, {"-centroids", &o.centroids}, {"-names", &o.plot_names},
  };
  for (const Flag& f : flags)
  {
    if (strcmp(arg, f.name) == 0)
    {
      *f.flag = TRUE;
      return CANOPY_CONTINUE;
    }
  }

  if (strcmp(arg, "-h") == 0 || strcmp(arg, "-help") == 0)
  {
    print_canopy_version();
    print_canopy_usage();
    return 0;
  }
  if (strcmp(arg, "-v") == 0 || strcmp(arg, "-verbose") == 0)
  {
    o.verbose = TRUE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-vv") == 0 || strcmp(arg, "-very_verbose") == 0)
  {
    o.verbose = o.very_verbose = TRUE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-version") == 0)
  {
    print_canopy_version();
    return 0;
  }
  if (strcmp(arg, "-cores") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: number\n", arg);
    o.cores = atoi(argv[i + 1]);
    argv[i][0] = '\0';
    argv[i + 1][0] = '\0';
    i++;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-cpu64") == 0)
  {
    o.cpu64 = TRUE;
    argv[i][0] = '\0';
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-loc") == 0)
  {
    if (o.plots.kind == CANOPY_PLOTS_RECTANGLES || o.plots.kind == CANOPY_PLOTS_POLYGONS)
      return fail("ERROR: cannot mix circular ('-loc') with rectangular or polygonal ('-lor' or '-lop') plots.\n", arg);
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: name of file with list of circular plots\n", arg);
    if (!o.plots.read_circular_plots(argv[++i], o.plot_names)) return ERROR_EXIT;
    o.raster_mode = FALSE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-loc_radius") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: radius\n", arg);
    o.loc_radius = atof(argv[++i]);
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-lor") == 0)
  {
    if (o.plots.kind == CANOPY_PLOTS_CIRCLES || o.plots.kind == CANOPY_PLOTS_POLYGONS)
      return fail("ERROR: cannot mix rectangular ('-lor') with circular or polygonal ('-loc' or '-lop') plots.\n", arg);
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: name of file with list of rectangular plots\n", arg);
    if (!o.plots.read_rectangular_plots(argv[++i], o.plot_names)) return ERROR_EXIT;
    o.raster_mode = FALSE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-lop") == 0)
  {
    if (o.plots.kind == CANOPY_PLOTS_CIRCLES || o.plots.kind == CANOPY_PLOTS_RECTANGLES)
      return fail("ERROR: cannot mix polygonal ('-lop') with circular or rectangular ('-loc' or '-lor') plots.\n", arg);
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: name of file with list of polygonal plots\n", arg);
    const char* file_name = argv[++i];
    // an optional attribute: a number (its index) or a name; none when empty
    // or when the next option follows
    I32 attribute_index = -1;
    const char* attribute_name = nullptr;
    if (i + 1 < argc && argv[i + 1][0] != '\0' && argv[i + 1][0] != '-')
    {
      if (is_number(argv[i + 1])) attribute_index = atoi(argv[++i]);
      else attribute_name = argv[++i];
      o.plot_names = TRUE;
    }
    if (!o.plots.read_polygonal_plots(file_name, attribute_index, attribute_name, o.very_verbose)) return ERROR_EXIT;
    o.raster_mode = FALSE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-files_are_plots") == 0)
  {
    o.files_are_plots = TRUE;
    o.raster_mode = FALSE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-nrows") == 0 || strcmp(arg, "-ncols") == 0)
  {
    const BOOL rows = (arg[2] == 'r');
    if (missing(1)) return fail(rows ? "ERROR: '%s' needs 1 argument: rows\n" : "ERROR: '%s' needs 1 argument: cols\n", arg);
    (rows ? o.nrows : o.ncols) = atoi(argv[++i]);
    (rows ? o.nrows_given : o.ncols_given) = TRUE;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-mem") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: maximal memory in MB\n", arg);
    U32 mem;
    if (sscanf(argv[i + 1], "%u", &mem) != 1)
    {
      fprintf(stderr, "ERROR: '%s' needs 1 argument: maximal memory in MB but '%s' is not valid\n", arg, argv[i + 1]);
      return ERROR_EXIT;
    }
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
    o.mem = mem;
    i++;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-ll") == 0)
  {
    if (missing(2)) return fail("ERROR: '%s' needs 2 arguments: llx lly\n", arg);
    o.ll_x = atof(argv[i + 1]);
    o.ll_y = atof(argv[i + 2]);
    o.ll_given = TRUE;
    i += 2;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-step") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: spacing\n", arg);
    F64 step;
    if (sscanf(argv[i + 1], "%lf", &step) != 1)
    {
      fprintf(stderr, "ERROR: '%s' needs 1 argument: spacing but '%s' in not a valid spacing\n", arg, argv[i + 1]);
      return ERROR_EXIT;
    }
    if (!(step > 0.0) || std::isinf(step))
    {
      fprintf(stderr, "ERROR: '%s' needs 1 argument: spacing but %g in not a valid value\n", arg, step);
      return ERROR_EXIT;
    }
    o.step = step;
    o.step_given = TRUE;
    i++;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-grid_ll") == 0)
  {
    if (missing(2)) return fail("ERROR: '%s' needs 2 arguments: x y\n", arg);
    o.grid_ll_x = atof(argv[i + 1]);
    o.grid_ll_y = atof(argv[i + 2]);
    i += 2;
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-height_in_attribute") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: value\n", arg);
    o.height_attribute = atoi(argv[++i]);
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-height_cutoff") == 0 || strcmp(arg, "-cover_cutoff") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: threshold\n", arg);
    const F32 v = (F32)atof(argv[++i]);
    if (arg[1] == 'h') o.height_cutoff = v;
    else
    {
      o.cover_cutoff = v;
      o.cover_cutoff_given = TRUE;
    }
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-p") == 0) return percentages(s.height_percentiles, "height percentiles");
  if (strcmp(arg, "-b") == 0) return percentages(s.height_bincentiles, "height bincentiles");
  if (strcmp(arg, "-b_upper") == 0) return upper_percentage(s.b_upper);
  if (strcmp(arg, "-s_upper") == 0) return upper_percentage(s.s_upper);
  if (strcmp(arg, "-c") == 0 || strcmp(arg, "-d") == 0)
  {
    if (missing(2)) return fail("ERROR: '%s' needs at least 2 arguments: height0, height1, ...\n", arg);
    if (arg[1] == 'c') return heights(s.height_count_breaks, 101, "WARNING: more than 100 height counts. omitting %s ... \n", FALSE);
    return heights(s.height_density_breaks, 101, "WARNING: more than 100 height densities. omitting %s ... \n", FALSE);
  }
  if (strcmp(arg, "-vc") == 0 || strcmp(arg, "-vci") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs at least 1 argument: height_bin_size_0, ...\n", arg);
    return heights(s.vci_bin_sizes, 10, "WARNING: more than 10 height bin sizes. omitting %s ... \n", TRUE);
  }
  if (strcmp(arg, "-int_p") == 0) return percentages(s.intensity_percentiles, "intensity percentiles");
  if (strcmp(arg, "-int_c") == 0 || strcmp(arg, "-int_d") == 0)
  {
    if (missing(2)) return fail("ERROR: '%s' needs at least 2 arguments: intensity0, intensity1, ...\n", arg);
    if (arg[5] == 'c') return intensities(s.intensity_count_breaks, "WARNING: more than 100 intensity counts. omitting %s ... \n");
    return intensities(s.intensity_density_breaks, "WARNING: more than 100 intensity densities. omitting %s ... \n");
  }
  if (strcmp(arg, "-ilaydir") == 0)
  {
    if (missing(1)) return fail("ERROR: '%s' needs 1 argument: directory name\n", arg);
    o.ilay = TRUE;
    o.ilay_dir = argv[++i];
    return CANOPY_CONTINUE;
  }
  if (strcmp(arg, "-ilay") == 0)
  {
    o.ilay = TRUE;
    if (i + 1 < argc && is_signed_number(argv[i + 1])) o.ilay_count = atoi(argv[++i]);
    return CANOPY_CONTINUE;
  }
  fprintf(stderr, "ERROR: cannot understand argument '%s'\n", arg);
  return ERROR_EXIT;
}
} // namespace

I32 parse_canopy_options(int argc, char* argv[], CanopyOptions& options)
{
  OptionLoop loop(argc, argv, options);
  return loop.run();
}

I32 check_canopy_options(CanopyOptions& o, const CanopyInputFacts& inputs)
{
  MetricSelection& s = o.selection;

  // 1. layers on input
  if (o.ilay)
  {
    fprintf(stderr, "WARNING: do not expect LAY files to work across different versions\n");
    fprintf(stderr, "         of Quorvane because the development of DARezidud is still\n");
    fprintf(stderr, "         not completed. this is just an awesome prototype as proof\n");
    fprintf(stderr, "         of concept. we continue to gather community input ... (-;\n");
    if (inputs.buffered)
    {
      fprintf(stderr, "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n");
      return ERROR_EXIT;
    }
    if (inputs.piped)
    {
      fprintf(stderr, "ERROR: cannot use '-ilay' for piped input\n");
      return ERROR_EXIT;
    }
    // layers hold raw integers of the file's own scale and offset
    if (inputs.requantized)
    {
      fprintf(stderr, "ERROR: '-ilay' cannot be combined with '-rescale', '-reoffset' or '-auto_reoffset'\n");
      return ERROR_EXIT;
    }
  }

  // 2. the window front end
  if (o.gui) return CANOPY_GUI;

  // 3. and 4. the multi-core hand-over
  BOOL handed_over = FALSE;
  if (o.cores > 1)
  {
    if (inputs.file_count < 2)
      fprintf(stderr, "WARNING: only %u input file(s). ignoring '-cores %d' ...\n", inputs.file_count, o.cores);
    else if (inputs.merged)
      fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", o.cores);
    else
      handed_over = TRUE;
  }
  if (handed_over) return CANOPY_HAND_OVER;
  if (o.cpu64)
  {
    o.cores = 1;
    return CANOPY_HAND_OVER;
  }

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

  // 6. the cover cutoff defaults to the height cutoff
  if (!o.cover_cutoff_given) o.cover_cutoff = o.height_cutoff;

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

  // 10. sorted lists (the vertical complexity bin sizes keep their order)
  auto sort_i32 = [](std::vector<I32>& v) {
    if (v.size() > 1) sort_values(v.data(), 0, (I32)v.size() - 1);
  };
  sort_i32(s.height_percentiles);
  sort_i32(s.height_bincentiles);
  sort_i32(s.intensity_percentiles);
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

  return CANOPY_CONTINUE;
}
