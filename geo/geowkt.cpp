// Projection (.prj) texts in the ESRI flavour of WKT, and the reader of OGC
// WKT strings that sets the source projection.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionkinds.hpp"
#include "geo/geoutil.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// Printf-style formatting into a std::string; the attribute lets the compiler check each call's
// arguments against its format.
static std::string format(const CHAR* fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const CHAR* fmt, ...)
{
  // Output longer than 1023 characters is cut by vsnprintf without notice; whole texts are built
  // by concatenating the pieces instead.
  CHAR buffer[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  return buffer;
}

// Shared end of the NAD83 variants on GRS 1980. The "]]" after the spheroid closes SPHEROID and
// DATUM, the last "]]" closes UNIT and GEOGCS, and the trailing comma matches every other
// geogcs_text result.
static const CHAR* grs1980_tail =
  "SPHEROID[\"GRS 1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]],";

static std::string spheroid_text(I32 ellipsoid_code, const GeoProjectionEllipsoid* ellipsoid)
{
  // Known EPSG ellipsoid codes get fixed texts; the ellipsoid record is read only for other codes,
  // so it must be non-null then.
  switch (ellipsoid_code)
  {
  case 7001: return "SPHEROID[\"Airy 1830\",6377563.396,299.3249646]";
  case 7004: return "SPHEROID[\"Bessel 1841\",6377397.155,299.1528128]";
  case 7008: return "SPHEROID[\"Clarke 1866\",6378206.4,294.9786982139006]";
  case 7019: return "SPHEROID[\"GRS 1980\",6378137,298.257222101]";
  case 7022: return "SPHEROID[\"International 1924\",6378388,297]";
  case 7030: return "SPHEROID[\"WGS 84\",6378137,298.257223563]";
  case 7036: return "SPHEROID[\"GRS 1967\",6378160,298.247167427]";
  case 7043: return "SPHEROID[\"WGS 72\",6378135,298.26]";
  }
  // any other ellipsoid: its own numbers, so that the datum stays well-formed
  std::string name = ellipsoid->name ? ellipsoid->name : "unknown";
  while (!name.empty() && name[name.size() - 1] == ' ') name.erase(name.size() - 1);
  // Trailing spaces are trimmed first, so the table name "Bessel 1841 (Namibia) " is written as
  // "Bessel 1841 (Namibia)". %.15g keeps 15 significant digits.
  return format("SPHEROID[\"%s\",%.15g,%.15g]", name.c_str(), ellipsoid->equatorial_radius, ellipsoid->inverse_flattening);
}

static std::string linear_unit_text(F64 factor, F64 foot_factor)
{
  // Exact comparisons: 1.0 gives metres and the caller's foot factor gives international feet.
  // Every other factor is written as US survey feet.
  if (factor == 1.0) return "UNIT[\"Meter\",1]";
  if (factor == foot_factor) return "UNIT[\"foot\",0.3048]";
  return "UNIT[\"US survey foot\",0.3048006096012192]";
}

// The GEOGCS part of a projected or geographic text, with its trailing ",".
static std::string geogcs_text(const GeoProjectionConverter& geo)
{
  std::string geogcs;
  // Six GCS codes get fixed texts; any other is built from the converter's GCS, datum and
  // ellipsoid names and codes.
  switch (geo.get_gcs_code())
  {
  case 4326:
    geogcs = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
             "UNIT[\"Degree\",0.017453292519943295]],";
    break;
  case 4269: geogcs = std::string("GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\",") + grs1980_tail; break;
  case 4152: geogcs = std::string("GEOGCS[\"NAD83(HARN)\",DATUM[\"D_North_American_1983_HARN\",") + grs1980_tail; break;
  case 4617: geogcs = std::string("GEOGCS[\"NAD83(CSRS)\",DATUM[\"D_NAD83_Canadian_Spatial_Reference_System\",") + grs1980_tail; break;
  case 6322: geogcs = std::string("GEOGCS[\"NAD83(PA11)\",DATUM[\"D_North_American_1983_PA11\",") + grs1980_tail; break;
  case 6318: geogcs = std::string("GEOGCS[\"NAD83(2011)\",DATUM[\"D_North_American_1983_2011\",") + grs1980_tail; break;
  default:
    // The GCS name goes in verbatim and the datum name gets a D_ prefix, except that datum code
    // 6326 is written D_WGS_1984. The closing text mirrors the fixed branches, so every result
    // ends in "]],".
    geogcs = format("GEOGCS[\"%s\",", geo.get_gcs_name());
    if (geo.get_datum_code() == 6326) geogcs += "DATUM[\"D_WGS_1984\",";
    else geogcs += format("DATUM[\"D_%s\",", geo.get_datum_name());
    geogcs += spheroid_text(geo.get_ellipsoid_code(), geo.get_ellipsoid());
    geogcs += "],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]],";
  }
  return geogcs;
}

// The PROJECTION and PARAMETER parts of a projected text; false easting and
// northing are given in the unit of the coordinates (to_units per meter).
static std::string projection_parameters_text(const GeoProjectionParameters* projection, F64 to_units)
{
  std::string text;
  F64 fe = 0.0, fn = 0.0;
  switch (projection->type)
  {
  case GEO_PROJECTION_UTM:
  {
    // The central meridian is zone * 6 - 183, so zone 32 gives 9. The false easting of 500000 m
    // and, south of the equator, the false northing of 10000000 m are scaled by to_units inline,
    // and UTM is left out of the shared false-origin text further down.
    const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)projection;
    // the false origin is in the projection's unit like that of every other kind
    text += format("PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",%d],"
                   "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",%.15g],PARAMETER[\"false_northing\",%.15g],",
                   utm->utm_zone_number * 6 - 183, 500000.0 * to_units,
                   (utm->utm_northern_hemisphere ? 0.0 : 10000000.0) * to_units);
    break;
  }
  case GEO_PROJECTION_LCC:
  {
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)projection;
    // A scale factor other than exactly 1.0 selects the one-parallel form, which writes no
    // standard parallels; otherwise both parallels are written.
    if (lcc->lcc_scale_factor != 1.0)
    {
      text += format("PROJECTION[\"Lambert_Conformal_Conic_1SP\"],PARAMETER[\"latitude_of_origin\",%.15g],"
                     "PARAMETER[\"central_meridian\",%.15g],PARAMETER[\"scale_factor\",%.15g],",
                     lcc->lcc_lat_origin_degree, lcc->lcc_long_meridian_degree, lcc->lcc_scale_factor);
    }
    else
    {
      text += format("PROJECTION[\"Lambert_Conformal_Conic_2SP\"],PARAMETER[\"standard_parallel_1\",%.15g],"
                     "PARAMETER[\"standard_parallel_2\",%.15g],PARAMETER[\"latitude_of_origin\",%.15g],"
                     "PARAMETER[\"central_meridian\",%.15g],",
                     lcc->lcc_first_std_parallel_degree, lcc->lcc_second_std_parallel_degree, lcc->lcc_lat_origin_degree,
                     lcc->lcc_long_meridian_degree);
    }
    // False easting and northing are stored in metres and are converted to the coordinate unit
    // once, after the switch.
    fe = lcc->lcc_false_easting_meter;
    fn = lcc->lcc_false_northing_meter;
    break;
  }
  case GEO_PROJECTION_TM:
  {
    const GeoProjectionParametersTM* tm = (const GeoProjectionParametersTM*)projection;
    text += format("PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",%.15g],PARAMETER[\"central_meridian\",%.15g],"
                   "PARAMETER[\"scale_factor\",%.15g],",
                   tm->tm_lat_origin_degree, tm->tm_long_meridian_degree, tm->tm_scale_factor);
    fe = tm->tm_false_easting_meter;
    fn = tm->tm_false_northing_meter;
    break;
  }
  case GEO_PROJECTION_AEAC:
  {
    const GeoProjectionParametersAEAC* aeac = (const GeoProjectionParametersAEAC*)projection;
    text += format("PROJECTION[\"Albers_Conic_Equal_Area\"],PARAMETER[\"standard_parallel_1\",%.15g],"
                   "PARAMETER[\"standard_parallel_2\",%.15g],PARAMETER[\"latitude_of_center\",%.15g],"
                   "PARAMETER[\"longitude_of_center\",%.15g],",
                   aeac->aeac_first_std_parallel_degree, aeac->aeac_second_std_parallel_degree, aeac->aeac_lat_center_degree,
                   aeac->aeac_long_center_degree);
    fe = aeac->aeac_false_easting_meter;
    fn = aeac->aeac_false_northing_meter;
    break;
  }
  case GEO_PROJECTION_HOM:
  {
    const GeoProjectionParametersHOM* hom = (const GeoProjectionParametersHOM*)projection;
    text += format("PROJECTION[\"Hotine_Oblique_Mercator\"],PARAMETER[\"latitude_of_center\",%.15g],"
                   "PARAMETER[\"longitude_of_center\",%.15g],PARAMETER[\"azimuth\",%.15g],PARAMETER[\"rectified_grid_angle\",%.15g],"
                   "PARAMETER[\"scale_factor\",%.15g],",
                   hom->hom_lat_center_degree, hom->hom_long_center_degree, hom->hom_azimuth_degree,
                   hom->hom_rectified_grid_angle_degree, hom->hom_scale_factor);
    fe = hom->hom_false_easting_meter;
    fn = hom->hom_false_northing_meter;
    break;
  }
  case GEO_PROJECTION_OS:
  {
    const GeoProjectionParametersOS* os = (const GeoProjectionParametersOS*)projection;
    text += format("PROJECTION[\"Oblique_Stereographic\"],PARAMETER[\"latitude_of_origin\",%.15g],PARAMETER[\"central_meridian\",%.15g],"
                   "PARAMETER[\"scale_factor\",%.15g],",
                   os->os_lat_origin_degree, os->os_long_meridian_degree, os->os_scale_factor);
    fe = os->os_false_easting_meter;
    fn = os->os_false_northing_meter;
    break;
  }
  }
  // A false easting of 609601.2192 m with a source in US survey feet (to_units = 1 /
  // 0.3048006096012192) is written as about 2000000.
  if (projection->type != GEO_PROJECTION_UTM)
  {
    text += format("PARAMETER[\"false_easting\",%.15g],PARAMETER[\"false_northing\",%.15g],", fe * to_units, fn * to_units);
  }
  return text;
}

// The vertical datums a WKT text can name: the geokey, the start of the
// VERT_CS text, its short name, and the EPSG code of heights in metres and in
// feet (they differ for NAVD88 only).
struct VerticalDatumText
{
  // Compared with vertical_geokey. For NN2000, NN54 and CGVD2013 it differs from the datum code in
  // the text, and the reader maps that code back.
  I16 geokey;
  // The VERT_CS opening through the closed VERT_DATUM and its comma; the unit, axis and authority
  // are appended by vertical_text.
  const CHAR* text;
  const CHAR* name;
  // Written as the final AUTHORITY of VERT_CS, which the reader skips because it looks for
  // authorities only at depth 2.
  I32 metre_code;
  I32 foot_code;
};

static const VerticalDatumText vertical_datum_texts[] = {
  {5103, "VERT_CS[\"NAVD88\",VERT_DATUM[\"North American Vertical Datum 1988\",2005,AUTHORITY[\"EPSG\",\"5103\"]],", "NAVD88", 5703, 6360},
  {5102, "VERT_CS[\"NGVD29\",VERT_DATUM[\"National Geodetic Vertical Datum 1929\",2005,AUTHORITY[\"EPSG\",\"5102\"]],", "NGVD29", 5702, 5702},
  {6647, "VERT_CS[\"CGVD2013\",VERT_DATUM[\"Canadian Geodetic Vertical Datum of 2013\",2005,AUTHORITY[\"EPSG\",\"1127\"]],", "CGVD2013", 6647, 6647},
  {5215, "VERT_CS[\"EVRF2007\",VERT_DATUM[\"European Vertical Reference Frame 2007\",2005,AUTHORITY[\"EPSG\",\"5215\"]],", "EVRF2007", 5621, 5621},
  {5114, "VERT_CS[\"CGVD28\",VERT_DATUM[\"Canadian Geodetic Vertical Datum of 1928\",2005,AUTHORITY[\"EPSG\",\"5114\"]],", "CGVD28", 5713, 5713},
  {5206, "VERT_CS[\"DVR90\",VERT_DATUM[\"Dansk Vertikal Reference 1990\",2005,AUTHORITY[\"EPSG\",\"5206\"]],", "DVR90", 5799, 5799},
  {5941, "VERT_CS[\"NN2000\",VERT_DATUM[\"Norway Normal Null 2000\",2005,AUTHORITY[\"EPSG\",\"1096\"]],", "NN2000", 5941, 5941},
  {5776, "VERT_CS[\"NN54\",VERT_DATUM[\"Norway Normal Null 1954\",2005,AUTHORITY[\"EPSG\",\"5174\"]],", "NN54", 5776, 5776},
  {5783, "VERT_CS[\"DHHN92\",VERT_DATUM[\"Deutsches Haupthoehennetz 1992\",2005,AUTHORITY[\"EPSG\",\"5783\"]],", "DHHN92", 5783, 5783},
  {7837, "VERT_CS[\"DHHN2016\",VERT_DATUM[\"Deutsches Haupthoehennetz 2016\",2005,AUTHORITY[\"EPSG\",\"7837\"]],", "DHHN2016", 7837, 7837},
  {7839, "VERT_CS[\"NZVD2016\",VERT_DATUM[\"New Zealand Vertical Datum 2016\",2005,AUTHORITY[\"EPSG\",\"7839\"]],", "NZVD2016", 7839, 7839},
};

// The VERT_CS of a vertical datum, or "" when it has none; vertical_name is
// its short name for the compound name.
static std::string vertical_text(I16 vertical_geokey, F64 elevation_factor, F64 foot_factor, const CHAR** vertical_name_out)
{
  const VerticalDatumText* datum = 0;
  // There is no break, so the last matching row would win; with unique geokeys that row is the
  // only one.
  for (const VerticalDatumText& d : vertical_datum_texts)
    if (d.geokey == vertical_geokey) datum = &d;
  // An unknown or zero geokey returns an empty text and leaves *vertical_name_out untouched, so
  // the caller skips the compound wrapper.
  if (datum == 0) return "";
  *vertical_name_out = datum->name;
  // Any factor other than exactly 1.0 takes the foot code, so for NAVD88 both international and US
  // survey feet give 6360, while the UNIT below still tells them apart.
  I32 height_code = (elevation_factor == 1.0) ? datum->metre_code : datum->foot_code;
  std::string vert = datum->text;
  if (elevation_factor == 1.0) vert += "UNIT[\"metre\",1.0],";
  else if (elevation_factor == foot_factor) vert += "UNIT[\"foot\",0.3048],";
  else vert += "UNIT[\"US survey foot\",0.3048006096012192],";
  vert += format("AXIS[\"Gravity-related height\",UP],AUTHORITY[\"EPSG\",\"%d\"]]", height_code);
  return vert;
}

// The name of a projected system: its own, that of its EPSG code, or the
// default name of its kind (a header keeps the brackets balanced).
static std::string projected_name(const GeoProjectionParameters* projection, const CHAR* program_path)
{
  // The order is the record's own name, then the name looked up for its geokey, then the kind's
  // default name, and "unnamed" for a type outside the registry.
  if (projection->name[0]) return projection->name;
  CHAR* pcs_name = projection->geokey ? lookup_pcs_name(program_path, projection->geokey) : 0;
  if (pcs_name)
  {
    std::string name = pcs_name;
    free(pcs_name);
    return name;
  }
  const GeoProjectionKind* kind = geo_projection_kind(projection->type);
  return kind ? kind->default_name : "unnamed";
}

// Fixed WGS 84 geocentric text, written for every ECEF projection whatever datum or ellipsoid the
// converter holds.
static const CHAR* const geocentric_wgs84_text =
  "GEOCCS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",SPHEROID[\"WGS 84\",6378137.0,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
  "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0.0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"m\",1.0],AXIS[\"Geocentric X\",OTHER],"
  "AXIS[\"Geocentric Y\",EAST],AXIS[\"Geocentric Z\",NORTH],AUTHORITY[\"EPSG\",\"4978\"]]";

BOOL GeoProjectionConverter::get_prj_from_projection(I32* length, CHAR** prj, BOOL source) const
{
  *length = 0;
  *prj = 0;
  const GeoProjectionParameters* projection = get_projection(source);
  // Returns FALSE with *prj null and *length 0 when there is no projection or it is NONE.
  if (projection == 0 || projection->type == GEO_PROJECTION_NONE) return FALSE;
  // Source factors convert coordinates to metres and target factors convert metres to coordinates,
  // so to_units is metres-to-unit either way. A foot unit matches foot_factor as 0.3048 in a
  // source and as 3.280839895013123 in a target.
  const F64 to_units = source ? 1.0 / coordinates2meter : meter2coordinates;
  const F64 factor = source ? coordinates2meter : meter2coordinates;
  const F64 foot_factor = source ? 0.3048 : 3.280839895013123;

  std::string text;
  std::string horizontal_name;
  if (projection->type == GEO_PROJECTION_ECEF)
  {
    // The geocentric text stands alone and gets no vertical part below.
    text = geocentric_wgs84_text;
  }
  else if (projection->type == GEO_PROJECTION_LONG_LAT || projection->type == GEO_PROJECTION_LAT_LONG)
  {
    horizontal_name = gcs_name;
    const std::string geogcs = geogcs_text(*this);
    // Dropping the last two characters "]," leaves GEOGCS open after its UNIT, so the axes go
    // inside it before the final "]".
    text += geogcs.substr(0, geogcs.size() - 2);
    if (projection->type == GEO_PROJECTION_LONG_LAT) text += ",AXIS[\"Longitude\",EAST],AXIS[\"Latitude\",NORTH]]";
    else text += ",AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST]]";
  }
  else
  {
    // The PROJCS pieces come in order: name, GEOGCS, PROJECTION and PARAMETERs, each ending in a
    // comma, then the linear UNIT and the closing bracket.
    horizontal_name = projected_name(projection, program_path);
    text += "PROJCS[\"" + horizontal_name + "\",";
    text += geogcs_text(*this);
    text += projection_parameters_text(projection, to_units);
    text += linear_unit_text(factor, foot_factor);
    text += "]";
  }

  // the vertical datum; a compound wrapper lets other software read both parts
  // (a geocentric system has no vertical part)
  if (projection->type != GEO_PROJECTION_ECEF)
  {
    // Same direction rule as for the coordinates: a source factor is unit-to-metres, a target
    // factor is metres-to-unit, and both are compared against the same foot_factor.
    const F64 elevation_factor = source ? elevation2meter : meter2elevation;
    const CHAR* vertical_name = 0;
    const std::string vert = vertical_text(vertical_geokey, elevation_factor, foot_factor, &vertical_name);
    // With a known vertical datum the whole text becomes the first child of COMPD_CS, named like
    // "horizontal name + NAVD88".
    if (!vert.empty()) text = "COMPD_CS[\"" + horizontal_name + " + " + vertical_name + "\"," + text + "," + vert + "]";
  }

  // at least the 4096 bytes callers expect, zero-filled
  const size_t size = (text.size() + 1 > 4096) ? text.size() + 1 : 4096;
  *prj = (CHAR*)calloc(size, 1);
  // The calloc buffer is at least 4096 bytes and zero-filled, so the copy needs no terminator of
  // its own. *length counts the text plus one zero, not the buffer size, and the caller owns *prj
  // and frees it.
  memcpy(*prj, text.c_str(), text.size());
  *length = (I32)text.size() + 1;
  return TRUE;
}

// ---- WKT reader ----

static BOOL scan_number_after_comma(const CHAR* p, F64* value)
{
  // Looks only inside the current bracket, since any [ or ] ends the search. At each comma it
  // tries to read a number, so after "UNIT[" in UNIT["Meter",1] the quoted name is passed over and
  // 1 is read.
  while (*p)
  {
    if (*p == '[' || *p == ']') return FALSE;
    if (*p == ',')
    {
      if (sscanf(p + 1, "%lf", value) == 1) return TRUE;
    }
    p++;
  }
  return FALSE;
}

BOOL get_wkt_unit_value(const CHAR* text, F64* value)
{
  // Finds the first UNIT after text. read_ogc_wkt passes a position after the projection name, so
  // the degree unit of GEOGCS, which comes earlier, is not found.
  const CHAR* p = strstr(text, "UNIT[");
  if (p == 0) return FALSE;
  return scan_number_after_comma(p + 5, value);
}

BOOL get_wkt_parameter_value(const CHAR* text, const CHAR* name, F64* value)
{
  // strstr matches the name anywhere after text, not only as a whole quoted parameter name.
  const CHAR* p = strstr(text, name);
  if (p == 0) return FALSE;
  return scan_number_after_comma(p + strlen(name), value);
}

// A parameter by its lower-case name, else with capitals after each underscore.
static BOOL get_parameter(const CHAR* text, const CHAR* name, F64* value)
{
  // "false_easting" is tried as it is, then as "False_Easting"; names up to 63 characters fit the
  // buffer.
  if (get_wkt_parameter_value(text, name, value)) return TRUE;
  CHAR capitalised[64];
  geo_copy_bounded(capitalised, sizeof(capitalised), name);
  for (size_t i = 0; capitalised[i]; i++)
  {
    if (i == 0 || capitalised[i - 1] == '_')
    {
      if (capitalised[i] >= 'a' && capitalised[i] <= 'z') capitalised[i] = (CHAR)(capitalised[i] - 'a' + 'A');
    }
  }
  return get_wkt_parameter_value(text, capitalised, value);
}

// After an AUTHORITY word: the integer after the "EPSG" that follows it, or -1.
static I32 epsg_code_after(const CHAR* p)
{
  // AUTHORITY["EPSG","26915"] yields 26915: the search finds the quoted EPSG, the next comma and
  // the next quote, then reads the integer. Any failed step gives -1.
  const CHAR* epsg = strstr(p, "\"EPSG\"");
  if (epsg == 0) return -1;
  const CHAR* comma = strchr(epsg, ',');
  if (comma == 0) return -1;
  const CHAR* quote = strchr(comma, '"');
  if (quote == 0) return -1;
  int code;
  if (sscanf(quote + 1, "%d", &code) != 1) return -1;
  return code;
}

BOOL GeoProjectionConverter::set_projection_from_ogc_wkt(const CHAR* wkt, CHAR* description)
{
  if (wkt == 0) return FALSE;
  // The units and vertical datum before any projection taken from a file
  // (keys or WKT): they return when this projection is reset or replaced, as
  // they do for keys, so that nothing of one input leaks into the next.
  const SourceUnits before = source_from_geo_keys ? saved_units : get_source_units();
  // a text that gives no projection changes nothing
  const SourceUnits entry = get_source_units();
  // read_ogc_wkt can change elevation units from a VERT_CS before it fails on a missing PROJCS, so
  // the units at entry are put back on failure.
  if (!read_ogc_wkt(wkt, description))
  {
    set_source_units(entry);
    return FALSE;
  }
  // before, not entry, is kept, so a second WKT read in a row still restores the units from before
  // the first.
  saved_units = before;
  source_from_geo_keys = TRUE;
  return TRUE;
}

BOOL GeoProjectionConverter::read_ogc_wkt(const CHAR* wkt, CHAR* description)
{

  // the vertical part
  const CHAR* vert = strstr(wkt, "VERT_CS[");
  if (vert)
  {
    // Reset first, so a VERT_CS without a usable EPSG authority clears a previous vertical datum;
    // this part is read whether or not a projection follows.
    vertical_geokey = 0;
    I32 depth = 1;
    // Depth 1 is inside VERT_CS and depth 2 is inside one of its children, such as VERT_DATUM; the
    // loop ends at the bracket that closes VERT_CS.
    for (const CHAR* p = vert + 8; *p && depth > 0; p++)
    {
      if (*p == '[') depth++;
      else if (*p == ']') depth--;
      else if (depth == 2 && strncmp(p, "AUTHORITY", 9) == 0)
      {
        const I32 code = epsg_code_after(p);
        // Codes are kept only if they fit the 16-bit geokey.
        if (code > 0 && code <= 32767)
        {
          // the datum codes that our own projection files write for these systems
          if (code == 1096) vertical_geokey = 5941;
          else if (code == 5174) vertical_geokey = 5776;
          else if (code == 1127) vertical_geokey = 6647;
          else vertical_geokey = (I16)code;
        }
      }
      else if (depth == 1 && strncmp(p, "UNIT[", 5) == 0)
      {
        F64 unit;
        // This is the height unit. Survey feet and feet are matched within 1e-9, and any other
        // unit leaves the elevation unit as it was.
        if (scan_number_after_comma(p + 5, &unit))
        {
          if (unit == 1.0) set_elevation_meter(TRUE);
          else if (std::fabs(unit - 0.3048006096012192) < 1e-9) set_elevation_survey_feet(TRUE);
          else if (std::fabs(unit - 0.3048) < 1e-9) set_elevation_feet(TRUE);
        }
      }
    }
  }

  const CHAR* projcs = strstr(wkt, "PROJCS[");
  // Without PROJCS, geographic or purely vertical texts are refused here.
  if (projcs == 0) return FALSE;

  // an EPSG authority at the top level of the projected system
  {
    // Depth 1 takes only the AUTHORITY of PROJCS itself, not those of GEOGCS, DATUM or the
    // parameters. An EPSG code found there sets the whole projection and skips the parameter
    // parsing.
    I32 depth = 1;
    for (const CHAR* p = projcs + 7; *p && depth > 0; p++)
    {
      if (*p == '[') depth++;
      else if (*p == ']') depth--;
      else if (depth == 1 && strncmp(p, "AUTHORITY", 9) == 0)
      {
        const I32 code = epsg_code_after(p);
        if (code > 0) return set_epsg_code(code, description, TRUE);
      }
    }
  }

  const CHAR* projection = strstr(projcs, "PROJECTION[");
  if (projection == 0) return FALSE;
  const CHAR* name = strchr(projection, '"');
  if (name == 0) return FALSE;
  name++;
  enum { LCC, TM, AEAC } kind;
  // Prefix comparisons, so both Lambert_Conformal_Conic_1SP and _2SP count as LCC; any other
  // projection name is refused.
  if (strncmp(name, "Lambert_Conformal_Conic", 23) == 0) kind = LCC;
  else if (strncmp(name, "Transverse_Mercator", 19) == 0) kind = TM;
  else if (strncmp(name, "Albers_Conic_Equal_Area", 23) == 0) kind = AEAC;
  else return FALSE;

  // fourth stays 0 for TM, which has no second standard parallel.
  F64 fe, fn, lat, lon, third, fourth = 0.0;
  // Parameters are searched from the projection name onward, so numbers in GEOGCS are never taken;
  // a missing required parameter refuses the text.
  if (!get_parameter(name, "false_easting", &fe) || !get_parameter(name, "false_northing", &fn)) return FALSE;
  if (kind == AEAC)
  {
    if (!get_parameter(name, "latitude_of_center", &lat) || !get_parameter(name, "longitude_of_center", &lon)) return FALSE;
  }
  else
  {
    if (!get_parameter(name, "latitude_of_origin", &lat) || !get_parameter(name, "central_meridian", &lon)) return FALSE;
  }
  if (kind == TM)
  {
    if (!get_parameter(name, "scale_factor", &third)) return FALSE;
  }
  else
  {
    if (!get_parameter(name, "standard_parallel_1", &third) || !get_parameter(name, "standard_parallel_2", &fourth)) return FALSE;
  }
  F64 unit = 1.0;
  // The linear unit in metres per unit, or 1 when the text has none after the projection.
  if (!get_wkt_unit_value(name, &unit)) unit = 1.0;

  switch (kind)
  {
  // False origins are converted to metres: 2000000 US survey feet times 0.3048006096012192 gives
  // about 609601.22 m. Angles are passed in degrees unchanged.
  case LCC: set_lambert_conformal_conic_projection(fe * unit, fn * unit, lat, lon, third, fourth, description, TRUE); break;
  case TM: set_transverse_mercator_projection(fe * unit, fn * unit, lat, lon, third, description, TRUE); break;
  case AEAC: set_albers_equal_area_conic_projection(fe * unit, fn * unit, lat, lon, third, fourth, description, TRUE); break;
  }
  // the coordinates are in the projection's linear unit
  if (unit == 1.0) set_meter(TRUE);
  else if (std::fabs(unit - 0.3048) < 1e-9) set_feet(TRUE);
  else if (std::fabs(unit - 0.3048006096012192) < 1e-9) set_survey_feet(TRUE);
  return TRUE;
}
