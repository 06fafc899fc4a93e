#include "tools/sylvagrid/canopygui.hpp"

#include "frontend/guiprojection.hpp"

#include <cstdio>
#include <cstdlib>

const char* const CanopyPanel::output_formats[9] = {"asc", "img", "bil", "dtm", "tif", "xyz", "flt", "csv", "tnx"};

void CanopyPanel::control(I32 id)
{
  switch (id)
  {
  case 122: // polygon plots
    enabled.step = enabled.files_are_plots = !polygon_plots;
    enabled.plot_browse = enabled.plot_file = polygon_plots;
    break;
  case 123: // each file is a plot
    enabled.step = enabled.polygon_plots = !files_are_plots;
    break;
  case 124: // use orig bounding box
  case 125: // use tile bounding box
  {
    const BOOL on = id == 124 ? use_orig_bb : use_tile_bb;
    BOOL& other = id == 124 ? enabled.use_tile_bb : enabled.use_orig_bb;
    if (on)
    {
      other = FALSE;
      enabled.specify_raster_size = enabled.ncols = enabled.nrows = FALSE;
      enabled.specify_lower_left = enabled.llx = enabled.lly = FALSE;
    }
    else
    {
      other = TRUE;
      enabled.specify_raster_size = enabled.specify_lower_left = TRUE;
    }
    break;
  }
  case 126: // specify raster size
    if (specify_raster_size)
    {
      enabled.use_orig_bb = enabled.use_tile_bb = FALSE;
      enabled.ncols = enabled.nrows = TRUE;
    }
    else
    {
      if (!specify_lower_left) enabled.use_orig_bb = enabled.use_tile_bb = TRUE;
      enabled.ncols = enabled.nrows = FALSE;
    }
    break;
  case 127: // specify lower left
    if (specify_lower_left)
    {
      enabled.use_orig_bb = enabled.use_tile_bb = FALSE;
      enabled.llx = enabled.lly = TRUE;
    }
    else
    {
      if (!specify_raster_size) enabled.use_orig_bb = enabled.use_tile_bb = TRUE;
      enabled.llx = enabled.lly = FALSE;
    }
    break;
  case 128: // cov or dns
    enabled.gap = cov || dns;
    break;
  default:
    break;
  }
}

GuiCommand CanopyPanel::compose_view(GuiState& state) const
{
  GuiCommand command = {"peekpoint"};
  gui_append_verbose(state, command);
  gui_append_input(state, command, FALSE, TRUE);
  gui_append_filter_transform_clip(state, command, TRUE, TRUE, TRUE);
  if (sample_points != 5000000)
  {
    command.push_back("-points");
    command.push_back(std::to_string(sample_points));
  }
  return command;
}

static void append_values(GuiCommand& command, const char* option, const BOOL* on, const int* values)
{
  BOOL any = FALSE;
  for (int i = 0; i < 9; i++) any = any || on[i];
  if (!any) return;
  command.push_back(option);
  for (int i = 0; i < 9; i++)
    if (on[i]) command.push_back(std::to_string(values[i]));
}

static void append_text(GuiCommand& command, const char* option, const std::string& text)
{
  if (text.empty()) return;
  command.push_back(option);
  // a list of numbers typed into one field: one argument each
  GuiCommand words = gui_split_command(text);
  command.insert(command.end(), words.begin(), words.end());
}

GuiCommand CanopyPanel::compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                                    const GeoProjectionConverter* converter) const
{
  static const int percentile_values[9] = {1, 5, 10, 25, 50, 75, 90, 95, 99};
  static const int bincentile_values[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  GuiCommand command = {"sylvagrid"};
  if (cpu64) command.push_back("-cpu64");
  gui_append_verbose(state, command);
  gui_append_input(state, command, FALSE, TRUE);
  gui_append_filter_transform_clip(state, command, TRUE, TRUE, TRUE);
  // 1. plots or step
  if (files_are_plots)
  {
    command.push_back("-files_are_plots");
  }
  else if (polygon_plots && !plot_file.empty())
  {
    command.push_back("-lop");
    command.push_back(plot_file);
  }
  else if (step != 20.0f)
  {
    command.push_back("-step");
    command.push_back(gui_number_f32(step, 6));
  }
  // 2. and 3. cover and cutoffs, compared as the F32 values they are
  if (cov || dns)
  {
    if (cov) command.push_back("-cov");
    if (dns) command.push_back("-dns");
    if (gap) command.push_back("-gap");
    if (cover_cutoff != 1.37f || cover_cutoff != height_cutoff)
    {
      command.push_back("-cover_cutoff");
      command.push_back(gui_number_f32(cover_cutoff, 6));
    }
  }
  if (height_cutoff != 1.37f)
  {
    command.push_back("-height_cutoff");
    command.push_back(gui_number_f32(height_cutoff, 6));
  }
  // 4. height metrics
  const BOOL flags[10] = {height_all, height_abv, height_min, height_max, height_avg,
                          height_std, height_ske, height_kur, height_qav, height_hom};
  const char* const names[10] = {"-all", "-abv", "-min", "-max", "-avg", "-std", "-ske", "-kur", "-qav", "-hom"};
  for (int i = 0; i < 10; i++)
    if (flags[i]) command.push_back(names[i]);
  // 5. to 7.
  append_values(command, "-p", percentiles, percentile_values);
  append_values(command, "-b", bincentiles, bincentile_values);
  append_text(command, "-c", counts);
  append_text(command, "-d", densities);
  append_text(command, "-vc", vci_bins);
  // 8. intensity metrics
  const BOOL int_flags[7] = {int_min, int_max, int_avg, int_std, int_ske, int_kur, int_qav};
  const char* const int_names[7] = {"-int_min", "-int_max", "-int_avg", "-int_std", "-int_ske", "-int_kur", "-int_qav"};
  for (int i = 0; i < 7; i++)
    if (int_flags[i]) command.push_back(int_names[i]);
  append_values(command, "-int_p", int_percentiles, percentile_values);
  append_text(command, "-int_c", int_counts);
  append_text(command, "-int_d", int_densities);
  // 9. and 10.
  if (fractions) command.push_back("-fractions");
  if (use_orig_bb)
  {
    command.push_back("-use_orig_bb");
  }
  else if (use_tile_bb)
  {
    command.push_back("-use_tile_bb");
  }
  else
  {
    if (specify_raster_size)
      command.insert(command.end(), {"-ncols", std::to_string(ncols), "-nrows", std::to_string(nrows)});
    if (specify_lower_left)
      command.insert(command.end(), {"-ll", gui_number(atof(llx.c_str()), 8), gui_number(atof(lly.c_str()), 8)});
  }
  // 11. output and projection
  if (files_are_plots || polygon_plots)
    gui_append_output(state, command, "csv", TRUE, FALSE);
  else
    gui_append_output(state, command, output_formats[(output_format >= 0 && output_format < 9) ? output_format : 0], FALSE, FALSE);
  if (projection) projection->gui_append_projection(converter, command);
  return command;
}
