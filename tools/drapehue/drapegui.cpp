#include "tools/drapehue/drapegui.hpp"

#include "frontend/guiprojection.hpp"

const char* const DrapePanel::modes[8] = {"rgb", "nir", "rgbnir", "grey", "red", "green", "blue", "classify_as"};
const char* const DrapePanel::pixel_colours[4] = {"black", "non_black", "white", "non_white"};
const char* const DrapePanel::ignore_option_names[9] = {"",           "ignore_synthetic",     "ignore_withheld",
                                                        "ignore_keypoint", "ignore_overlap", "ignore_first",
                                                        "ignore_first_of_many", "ignore_last", "ignore_last_of_many"};
const char* const DrapePanel::output_formats[4] = {"las", "tnx", "bin", "txt"};

void DrapePanel::set_mode(I32 new_mode)
{
  mode = (new_mode >= MODE_RGB && new_mode <= MODE_CLASSIFY_AS) ? new_mode : MODE_RGB;
  enabled = Enabled();
  switch (mode)
  {
  case MODE_NIR:
    enabled.band = enabled.store_into_intensity = TRUE;
    break;
  case MODE_RGBNIR:
    enabled.store_into_intensity = TRUE;
    break;
  case MODE_GREY:
  case MODE_RED:
  case MODE_GREEN:
  case MODE_BLUE:
    enabled.band = TRUE;
    break;
  case MODE_CLASSIFY_AS:
    enabled.classify_code = enabled.pixel_colour = TRUE;
    break;
  default:
    break;
  }
}

GuiCommand DrapePanel::compose_view(GuiState& state) const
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

GuiCommand DrapePanel::compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                                   const GeoProjectionConverter* converter) const
{
  GuiCommand command = {"drapehue"};
  if (cpu64) command.push_back("-cpu64");
  gui_append_verbose(state, command);
  gui_append_input(state, command, FALSE, TRUE);
  gui_append_filter_transform_clip(state, command, TRUE, TRUE, TRUE);
  // 1. and 2. points to ignore
  BOOL any_class = FALSE;
  for (I32 c : ignored_classes) any_class = any_class || (c > 0 && c < 20);
  if (any_class)
  {
    command.push_back("-ignore_class");
    for (I32 c : ignored_classes)
      if (c > 0 && c < 20) command.push_back(std::to_string(c - 1));
  }
  for (I32 o : ignore_options)
    if (o > 0 && o < 9) command.push_back(std::string("-") + ignore_option_names[o]);
  // 3. the mode with the fields it uses
  const I32 m = (mode >= MODE_RGB && mode <= MODE_CLASSIFY_AS) ? mode : MODE_RGB;
  if (m == MODE_CLASSIFY_AS)
  {
    command.push_back("-classify_as");
    command.push_back(std::to_string(classify_code));
    command.push_back(std::string("-classify_") + pixel_colours[(pixel_colour >= 0 && pixel_colour < 4) ? pixel_colour : 0]);
  }
  else if (m != MODE_RGB)
  {
    // the near infrared stored into the intensity targets the intensity
    // instead of the nir channel (the tool refuses both target fields)
    if (m == MODE_NIR && store_into_intensity)
    {
      command.push_back("-intensity");
    }
    else
    {
      command.push_back(std::string("-") + modes[m]);
      if (m == MODE_RGBNIR && store_into_intensity) command.push_back("-intensity");
    }
    if (m != MODE_RGBNIR && band != 0)
    {
      command.push_back("-band");
      command.push_back(std::to_string(band));
    }
  }
  // 4. and 5.
  if (!image_name.empty())
  {
    command.push_back("-image");
    command.push_back(image_name);
  }
  gui_append_output(state, command, output_formats[(output_format >= 0 && output_format < 4) ? output_format : 1], FALSE, FALSE);
  if (projection) projection->gui_append_projection(converter, command);
  return command;
}
