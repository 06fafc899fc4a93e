/*
 * Holds the state of the projection panel and turns it into command-line option words. set_type
 * resets which controls are enabled, rebuilds the zone list for a projection type and gives the
 * type its start values, and set_vertical_datum keeps the geoid control tied to the vertical
 * datum. gui_append_projection then reads the same fields and appends option words to a command.
 * The zone ids that set_type builds for the state plane types are decoded again by
 * gui_append_projection, so the two must keep the same id scheme. The user's EPSG list is read by
 * read_my_epsg_file and parse_my_epsg_file and handed to set_type.
 */
#include "frontend/guiprojection.hpp"

#include "geo/geoprojectionconverter.hpp"

#include <cstring>

const GuiListItems& GuiProjection::datum_items()
{
  // Ids 1 to 11 are the datum values that set_type stores and append_datum looks up; id 0 has an
  // empty text and is the no-datum choice, which append_datum skips.
  static const GuiListItems items = {{0, ""},          {1, "wgs84"},      {2, "nad83"},      {3, "etrs89"},
                                     {4, "nad83_2011"}, {5, "nad83_harn"}, {6, "nad83_csrs"}, {7, "nad83_pa11"},
                                     {8, "gda94"},      {9, "gda2020"},    {10, "wgs72"},     {11, "nad27"}};
  return items;
}

const GuiListItems& GuiProjection::vertical_datum_items()
{
  // The ids are the vertical datum codes that the switch at the end of gui_append_projection turns
  // into -vertical_ options; 5103 is the only entry that enables the geoid list.
  static const GuiListItems items = {{0, ""},         {5030, "wgs84"},    {5103, "navd88"},   {5102, "ngvd29"}, {6647, "cgvd2013"},
                                     {5215, "evrf2007"}, {5114, "cgvd28"},   {5206, "dvr90"},    {5941, "nn2000"}, {5776, "nn54"},
                                     {5783, "dhhn92"},   {7837, "dhhn2016"}, {7839, "nzvd2016"}};
  return items;
}

const GuiListItems& GuiProjection::geoid_items()
{
  // The ids are the geoid values gui_append_projection accepts when the vertical datum is 5103;
  // any other geoid, 0 included, gives plain -vertical_navd88.
  static const GuiListItems items = {{0, ""},
                                     {1145103, "geoid12b"},
                                     {1135103, "geoid12a"},
                                     {1125103, "geoid12"},
                                     {1095103, "geoid09"},
                                     {1065103, "geoid06"},
                                     {1035103, "geoid03"},
                                     {995103, "geoid99"},
                                     {965103, "geoid96"}};
  return items;
}

// Linear search: the first entry with the id wins, and nullptr means the id is not in the list.
static const char* item_text(const GuiListItems& items, I32 id)
{
  for (const auto& item : items)
    if (item.first == id) return item.second.c_str();
  return nullptr;
}

void GuiProjection::set_type(I32 new_type, const GeoProjectionConverter* converter, const GuiListItems& my_epsg)
{
  type = new_type;
  // Every control starts disabled, so a control is on only if a case below turns it on; fields not
  // set below, such as northern and elevation_units, keep their earlier values.
  enabled = Enabled();
  enabled.vertical_datum = type != GUI_PROJECTION_NONE;
  // The geoid control follows the vertical datum already chosen, so it is on only when that is
  // 5103, the navd88 entry of vertical_datum_items.
  enabled.geoid = enabled.vertical_datum && vertical_datum == 5103;
  // Types other than UTM, the two state plane types and EPSG leave the list empty.
  zone_list.clear();
  switch (type)
  {
  case GUI_PROJECTION_UTM:
    // Zone ids equal their numbers, 1 to 60, so zone can be written straight into the -utm option.
    for (I32 z = 1; z <= 60; z++) zone_list.emplace_back(z, std::to_string(z));
    zone = 1;
    enabled.zone = enabled.northern = enabled.datum = enabled.elevation_units = TRUE;
    break;
  case GUI_PROJECTION_SP83:
  case GUI_PROJECTION_SP27:
  {
    const BOOL nad83 = type == GUI_PROJECTION_SP83;
    // Without a converter there are no zone names and the list stays empty; gui_append_projection
    // then fails with its no-zone warning.
    if (converter)
    {
      // Lcc zones take ids 0 to 99 in the converter's order, and the loop ends at the first
      // nullptr; gui_append_projection relies on ids below 100 meaning this kind.
      for (I32 i = 0; i < 100; i++)
      {
        const CHAR* name = nad83 ? converter->get_state_plane_nad83_lcc_zone(i) : converter->get_state_plane_nad27_lcc_zone(i);
        if (name == nullptr) break;
        zone_list.emplace_back(i, name);
      }
      for (I32 i = 0; i < 100; i++)
      {
        const CHAR* name = nad83 ? converter->get_state_plane_nad83_tm_zone(i) : converter->get_state_plane_nad27_tm_zone(i);
        if (name == nullptr) break;
        // Tm zones are shifted by 100, so the converter's tm zone 3 gets id 103;
        // gui_append_projection subtracts the 100 again.
        zone_list.emplace_back(100 + i, name);
      }
    }
    zone = 0;
    // unit_word maps 0 to meter and 1 to feet, so nad83 planes start in meter and nad27 planes in
    // feet.
    units = nad83 ? 0 : 1;
    enabled.zone = enabled.units = enabled.elevation_units = TRUE;
    break;
  }
  case GUI_PROJECTION_LONGLAT:
    datum = 1;
    enabled.datum = enabled.elevation_units = TRUE;
    break;
  case GUI_PROJECTION_LCC:
  case GUI_PROJECTION_TM:
    datum = 2;
    enabled.false_easting = enabled.false_northing = enabled.units = enabled.center_long = enabled.nat_origin_lat = TRUE;
    enabled.datum = enabled.elevation_units = TRUE;
    if (type == GUI_PROJECTION_LCC)
      enabled.std_parallel_1 = enabled.std_parallel_2 = TRUE;
    else
      enabled.scale_factor = TRUE;
    break;
  case GUI_PROJECTION_EPSG:
    zone_list = my_epsg;
    // The first user code is preselected; an empty list gives 0, which gui_append_projection
    // rejects as no code chosen.
    zone = my_epsg.empty() ? 0 : my_epsg[0].first;
    enabled.zone = TRUE;
    break;
  case GUI_PROJECTION_ECEF:
    datum = 1;
    enabled.datum = TRUE;
    // Overrides the setting made before the switch, since ECEF takes no vertical datum.
    enabled.vertical_datum = FALSE;
    enabled.geoid = FALSE;
    break;
  default:
    break;
  }
}

void GuiProjection::set_vertical_datum(I32 code)
{
  vertical_datum = code;
  // Enabling the geoid depends only on the new code; the stored geoid value is kept and is only
  // used while the code is 5103.
  enabled.geoid = code == 5103;
}

static const char* unit_word(I32 units)
{
  // 1 gives feet, 2 survey_feet, and every other value, 0 included, meter.
  return units == 1 ? "feet" : (units == 2 ? "survey_feet" : "meter");
}

BOOL GuiProjection::gui_append_projection(const GeoProjectionConverter* converter, GuiCommand& command) const
{
  auto append_datum = [&]() {
    // Datum 0, or an id missing from datum_items, appends nothing; datum 1 appends -wgs84.
    const char* name = datum > 0 ? item_text(datum_items(), datum) : nullptr;
    if (name) command.push_back(std::string("-") + name);
  };
  auto append_elevation_units = [&]() {
    // Meter elevations append nothing, so only 1 gives -elevation_feet and 2 gives
    // -elevation_survey_feet.
    if (elevation_units == 1 || elevation_units == 2) command.push_back(std::string("-elevation_") + unit_word(elevation_units));
  };
  switch (type)
  {
  case GUI_PROJECTION_NONE:
    // With no projection nothing at all is appended, the vertical datum included.
    return TRUE;
  case GUI_PROJECTION_UTM:
    append_datum();
    command.push_back("-utm");
    // Zone and hemisphere form one word: zone 32 with northern FALSE gives 32south.
    command.push_back(std::to_string(zone) + (northern ? "north" : "south"));
    append_elevation_units();
    break;
  case GUI_PROJECTION_SP83:
  case GUI_PROJECTION_SP27:
  {
    const BOOL nad83 = type == GUI_PROJECTION_SP83;
    const CHAR* name = nullptr;
    if (converter)
    {
      // Undoes the id scheme of set_type: zone 105 asks the converter for tm zone 5, zone 7 for
      // lcc zone 7.
      if (zone < 100)
        name = nad83 ? converter->get_state_plane_nad83_lcc_zone(zone) : converter->get_state_plane_nad27_lcc_zone(zone);
      else
        name = nad83 ? converter->get_state_plane_nad83_tm_zone(zone - 100) : converter->get_state_plane_nad27_tm_zone(zone - 100);
    }
    // Returns before anything is pushed, so the command is left as it was.
    if (name == nullptr)
    {
      fprintf(stderr, "WARNING: no state plane zone chosen\n");
      return FALSE;
    }
    command.push_back(nad83 ? "-sp83" : "-sp27");
    command.push_back(name);
    // Unlike LCC and TM, meter is the default here and is not written.
    if (units == 1 || units == 2) command.push_back(std::string("-") + unit_word(units));
    append_elevation_units();
    break;
  }
  case GUI_PROJECTION_LONGLAT:
    append_datum();
    command.push_back("-longlat");
    append_elevation_units();
    break;
  case GUI_PROJECTION_LCC:
    append_datum();
    // The parameters go in a fixed order: false easting, false northing, units word, origin
    // latitude, central longitude and the two standard parallels; the units word is always
    // written, meter included.
    command.insert(command.end(), {"-lcc", gui_number(false_easting, 10), gui_number(false_northing, 10), unit_word(units),
                                   gui_number(nat_origin_lat, 10), gui_number(center_long, 10), gui_number(std_parallel_1, 10),
                                   gui_number(std_parallel_2, 10)});
    append_elevation_units();
    break;
  case GUI_PROJECTION_TM:
    append_datum();
    // Same order as LCC, with the scale factor in place of the two parallels.
    command.insert(command.end(), {"-tm", gui_number(false_easting, 10), gui_number(false_northing, 10), unit_word(units),
                                   gui_number(nat_origin_lat, 10), gui_number(center_long, 10), gui_number(scale_factor, 10)});
    append_elevation_units();
    break;
  case GUI_PROJECTION_EPSG:
    // For EPSG, zone holds the code itself as chosen from the user's list.
    if (zone == 0)
    {
      fprintf(stderr, "WARNING: no EPSG code chosen\n");
      return FALSE;
    }
    // EPSG appends no datum or elevation units but still falls through to the vertical datum
    // below.
    command.push_back("-epsg");
    command.push_back(std::to_string(zone));
    break;
  case GUI_PROJECTION_ECEF:
    // the vertical datum list is off for ECEF: no vertical datum either
    command.push_back("-ecef");
    return TRUE;
  default:
    // An unknown type appends nothing and reports success.
    return TRUE;
  }
  // Reached for UTM, state plane, LONGLAT, LCC, TM and EPSG only; codes not listed, 0 included,
  // append nothing.
  switch (vertical_datum)
  {
  case 5030: command.push_back("-vertical_wgs84"); break;
  case 5102: command.push_back("-vertical_ngvd29"); break;
  case 5114: command.push_back("-vertical_cgvd28"); break;
  case 5206: command.push_back("-vertical_dvr90"); break;
  case 5215: command.push_back("-vertical_evrf2007"); break;
  case 5776: command.push_back("-vertical_nn54"); break;
  case 5783: command.push_back("-vertical_dhhn92"); break;
  case 5941: command.push_back("-vertical_nn2000"); break;
  case 6647: command.push_back("-vertical_cgvd2013"); break;
  case 7837: command.push_back("-vertical_dhhn2016"); break;
  case 7839: command.push_back("-vertical_nzvd2016"); break;
  case 5103:
    switch (geoid)
    {
    case 965103: command.push_back("-vertical_navd88_geoid96"); break;
    case 995103: command.push_back("-vertical_navd88_geoid99"); break;
    case 1035103: command.push_back("-vertical_navd88_geoid03"); break;
    case 1065103: command.push_back("-vertical_navd88_geoid06"); break;
    case 1095103: command.push_back("-vertical_navd88_geoid09"); break;
    case 1125103: command.push_back("-vertical_navd88_geoid12"); break;
    case 1135103: command.push_back("-vertical_navd88_geoid12a"); break;
    case 1145103: command.push_back("-vertical_navd88_geoid12b"); break;
    default: command.push_back("-vertical_navd88"); break;
    }
    break;
  default:
    break;
  }
  return TRUE;
}

FILE* read_my_epsg_file(const GeoProjectionConverter* converter)
{
  std::string folder;
  // Without a converter or a program path the folder stays empty and the current folder is used.
  if (converter && converter->get_program_path()) folder = geo_csv_folder(converter->get_program_path());
  const std::string path = folder.empty() ? std::string("./my_epsg.csv") : folder + "my_epsg.csv";
  // The caller owns the returned FILE and must close it; the result is nullptr when the file
  // cannot be opened.
  return fopen(path.c_str(), "re");
}

GuiListItems parse_my_epsg_file(FILE* file)
{
  GuiListItems items;
  if (file == nullptr) return items;
  char line[2048];
  // A line longer than the buffer is read in pieces, and each piece is checked as a line of its
  // own.
  while (fgets(line, sizeof(line), file))
  {
    const char* comma = strchr(line, ',');
    // The first comma must lie among the first 15 characters, for example at index 4 in
    // "1234,name".
    if (comma == nullptr || comma - line >= 15) continue;
    int code = 0;
    char after = 0;
    // The number must be followed directly by the comma: "1234, x" passes, "1234 ,x" is skipped
    // because the character after the number is a space, and a code of 0 is skipped because 0
    // means no choice.
    if (sscanf(line, "%d%c", &code, &after) != 2 || after != ',' || code == 0) continue;
    // The text keeps everything after the comma, leading spaces and the line end included; the
    // file is not closed here.
    items.emplace_back(code, std::string(comma + 1));
  }
  return items;
}
