// The projection panel of the window front end: the projection type with
// its zone or parameters, datum, units, vertical datum and geoid, which
// controls the type enables, the user's list of EPSG codes, and the
// projection options these choices compose.
#ifndef QUORVANE_FRONTEND_GUIPROJECTION_HPP
#define QUORVANE_FRONTEND_GUIPROJECTION_HPP

#include "base/mydefs.hpp"
#include "frontend/guicompose.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class GeoProjectionConverter;

enum GuiProjectionType : I32
{
  GUI_PROJECTION_NONE = 0,
  GUI_PROJECTION_UTM = 1,
  GUI_PROJECTION_SP83 = 2,
  GUI_PROJECTION_SP27 = 3,
  GUI_PROJECTION_LONGLAT = 4,
  GUI_PROJECTION_LCC = 6,
  GUI_PROJECTION_TM = 7,
  GUI_PROJECTION_EPSG = 8,
  GUI_PROJECTION_ECEF = 9
};

typedef std::vector<std::pair<I32, std::string>> GuiListItems;

struct GuiProjection
{
  I32 type = 0;
  I32 zone = 0;
  BOOL northern = TRUE;
  I32 units = 0;           // 0 meter, 1 feet, 2 survey feet
  I32 elevation_units = 0; // the same
  I32 datum = 0;           // 0 none, 1 wgs84 ... 11 nad27
  I32 vertical_datum = 0;  // an EPSG code, 0 none
  I32 geoid = 0;           // a geoid code, 0 none
  // typed parameters, kept in full
  F64 false_easting = 0, false_northing = 0, center_long = 0, nat_origin_lat = 0;
  F64 std_parallel_1 = 0, std_parallel_2 = 0, scale_factor = 0;

  // which controls are enabled
  struct Enabled
  {
    BOOL zone = FALSE, northern = FALSE, false_easting = FALSE, false_northing = FALSE, units = FALSE;
    BOOL center_long = FALSE, nat_origin_lat = FALSE, std_parallel_1 = FALSE, std_parallel_2 = FALSE, scale_factor = FALSE;
    BOOL datum = FALSE, elevation_units = FALSE, vertical_datum = FALSE, geoid = FALSE;
  } enabled;
  // the entries of the "zone / name: " list (id, text)
  GuiListItems zone_list;

  // The type changed (id 40): fills the zone list, sets the type's start
  // values and enables its controls. my_epsg holds the user's EPSG list.
  void set_type(I32 type, const GeoProjectionConverter* converter, const GuiListItems& my_epsg);
  // The vertical datum changed (id 41): the geoid for navd88 only.
  void set_vertical_datum(I32 code);
  // Appends the projection options. FALSE (with a warning, nothing
  // appended) when the type needs a choice that was not made.
  BOOL gui_append_projection(const GeoProjectionConverter* converter, GuiCommand& command) const;

  static const GuiListItems& datum_items();
  static const GuiListItems& vertical_datum_items();
  static const GuiListItems& geoid_items();
};

// The user's EPSG list "my_epsg.csv" beside the geodetic tables, or in the
// current folder when they cannot be found. NULL when it cannot be opened.
FILE* read_my_epsg_file(const GeoProjectionConverter* converter);
// Its entries: code and the rest of the line after the first comma (line
// end included) of every line that starts with a non-zero number followed
// by a comma among its first 15 characters.
GuiListItems parse_my_epsg_file(FILE* file);

#endif
