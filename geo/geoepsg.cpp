// EPSG codes: projected coordinate systems (built-in UTM ranges, two
// approximations and pcs.csv), units, vertical datums, the way back from a
// projection to its code, and the codes of a PLANS-PC DTM header.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionkinds.hpp"
#include "geo/geotables.hpp"
#include "geo/geoutil.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

// EPSG support of GeoProjectionConverter. set_epsg_code resolves a code through a table of UTM
// code ranges, then a few built-in codes (geographic, ECEF and two transverse Mercator
// approximations), and otherwise through its pcs.csv line. set_epsg_code_from_line sets the units
// and GCS from that line, collects its parameter triples, converts the ones each method needs with
// angle_to_degrees and length_to_meter, and calls the matching projection setter. The unit and
// vertical keys map between codes and the converter's factors, and on the source side stored geo
// keys take precedence. get_ProjectedCSTypeGeoKey goes back from a projection to a code, and
// get_dtm_projection_parameters turns the same state into PLANS-PC header numbers.
F64 angle_to_degrees(F64 value, I32 unit, BOOL* known)
{
  if (known) *known = TRUE;
  // Unit 9102 is returned as it is and 9105 is scaled by 0.9. known is written only when a pointer
  // is given.
  if (unit == 9102) return value;
  if (unit == 9105) return value * 0.9;
  // Example: 45.3015 gives D = 45, Mp = floor(3015000 + 0.5)·1e-5 = 30.15, M = 30 and S = 15, so
  // the result is 45 + 0.5 + 0.0041667 = 45.5041667. Scaling to whole numbers and adding 0.5
  // before floor absorbs binary error, such as 0.3015 stored as 0.30149999.
  if (unit == 9110)
  {
    // DDD.MMSSsss: degrees, then two digits of minutes, then seconds with fraction
    if (value > 0.0)
    {
      const F64 D = std::floor(value);
      const F64 Mp = std::floor((value - D) * 10000000.0 + 0.5) * 0.00001;
      const F64 M = std::floor(Mp);
      const F64 S = std::floor((Mp - M) * 10000000.0 + 0.5) * 0.00001;
      return S * 0.0002777777777777778 + M * 0.016666666666666666 + D;
    }
    // Zero and negative values come here. ceil moves toward zero, the digits are taken from D −
    // value, and the minutes and seconds are subtracted, so −45.3015 gives −45.5041667 and 0 gives
    // 0.
    const F64 D = std::ceil(value);
    const F64 Mp = std::floor((D - value) * 10000000.0 + 0.5) * 0.00001;
    const F64 M = std::floor(Mp);
    const F64 S = std::floor((Mp - M) * 10000000.0 + 0.5) * 0.00001;
    return D - (M / 60.0 + S / 3600.0);
  }
  // For an unknown unit, 0.0 is returned and known is set FALSE; callers such as
  // set_epsg_code_from_line must check known rather than the value.
  fprintf(stderr, "ERROR: unit %d not known\n", unit);
  if (known) *known = FALSE;
  return 0.0;
}

F64 length_to_meter(F64 value, I32 unit, BOOL* known)
{
  if (known) *known = TRUE;
  // 9001 is returned unchanged, 9002 is scaled by 0.3048, and 9003 by the survey-foot factor that
  // set_survey_feet also stands for. Anything else fails, as in angle_to_degrees.
  if (unit == 9001) return value;
  if (unit == 9002) return value * 0.3048;
  if (unit == 9003) return value * 0.3048006096012;
  fprintf(stderr, "ERROR: unit %d not known\n", unit);
  if (known) *known = FALSE;
  return 0.0;
}

// Each row maps a contiguous run of codes to one GCS and one UTM zone (code − zone_offset), with
// the hemisphere and the mga flag passed on to set_utm_projection_by_zone.
struct UtmCodeRange
{
  I32 first;
  I32 last;
  I32 gcs;
  I32 zone_offset;
  BOOL northern;
  BOOL mga;
};

// The rows are tried in order and the first match wins. For example, 32633 gives zone 33 north on
// GCS 4326, and 3158 gives zone 14 north on GCS 4617.
static const UtmCodeRange utm_code_ranges[] =
{
  { 32601, 32660, 4326, 32600, TRUE, FALSE },
  { 32701, 32760, 4326, 32700, FALSE, FALSE },
  { 25828, 25838, 4258, 25800, TRUE, FALSE },
  { 26903, 26923, 4269, 26900, TRUE, FALSE },
  { 3154, 3157, 4617, 3147, TRUE, FALSE },
  { 3158, 3160, 4617, 3144, TRUE, FALSE },
  { 7846, 7859, 7844, 7800, FALSE, TRUE },
  { 28348, 28358, 4283, 28300, FALSE, TRUE },
  { 29118, 29122, 4291, 29100, TRUE, FALSE },
  { 29177, 29185, 4291, 29160, FALSE, FALSE },
  { 32201, 32260, 4322, 32200, TRUE, FALSE },
  { 32301, 32360, 4322, 32300, FALSE, FALSE },
  { 32401, 32460, 4324, 32400, TRUE, FALSE },
  { 32501, 32560, 4324, 32500, FALSE, FALSE },
  { 26703, 26723, 4267, 26700, TRUE, FALSE },
};

BOOL GeoProjectionConverter::set_epsg_code(I32 code, CHAR* description, BOOL source)
{
  // Codes outside 1 to 32767 are refused before any state changes, because the geokey is stored as
  // an I16.
  if (code <= 0 || code > 32767)
  {
    fprintf(stderr, "EPSG code %d not found in 'pcs.csv' file\n", code);
    return FALSE;
  }
  for (size_t i = 0; i < sizeof(utm_code_ranges) / sizeof(utm_code_ranges[0]); i++)
  {
    const UtmCodeRange& range = utm_code_ranges[i];
    if (code >= range.first && code <= range.last)
    {
      // Order: the GCS (which sets the ellipsoid) comes first, then the projection and meters, and
      // the geokey last, so that it records the code that was asked for.
      set_gcs(range.gcs);
      set_utm_projection_by_zone(code - range.zone_offset, range.northern, description, source, 0, range.mga);
      // UTM coordinates of these codes are in meters
      set_meter(source);
      set_geokey((I16)code, source);
      return TRUE;
    }
  }
  // 4326 sets long/lat and 4978 sets ECEF; both use GCS 4326.
  if (code == 4326 || code == 4978)
  {
    set_gcs(4326);
    if (code == 4326) set_longlat_projection(description, source);
    else set_ecef_projection(description, source);
    set_geokey((I16)code, source);
    return TRUE;
  }
  // These two are set in meters. The setter gets no description, so the description is filled from
  // gcs_name afterwards.
  if (code == 21781 || code == 23700)
  {
    // approximated by a transverse Mercator projection
    if (code == 21781)
    {
      set_gcs(4149);
      set_transverse_mercator_projection(600000.0, 200000.0, 46.95240555555556, 7.439583333333333, 1.0, 0, source, "CH1903 / LV03");
    }
    else
    {
      set_gcs(4237);
      set_transverse_mercator_projection(650000.0, 200000.0, 47.14439372222222, 19.04857177777778, 0.99993, 0, source,
                                         "EOV / HD72 / Hungarian National Grid");
    }
    set_meter(source);
    geo_describe(description, "%s", gcs_name);
    set_geokey((I16)code, source);
    return TRUE;
  }
  // Every other code within range is looked up in pcs.csv.
  return set_epsg_code_from_pcs(code, description, source);
}

BOOL GeoProjectionConverter::set_epsg_code_from_pcs(I32 code, CHAR* description, BOOL source)
{
  // The file is closed before the line is parsed; line keeps its contents after that.
  FILE* file = open_geo_csv_file(program_path, TRUE, FALSE);
  if (file == 0) return FALSE;
  CHAR line[2048];
  const BOOL found = geo_csv_find_code(file, code, line);
  fclose(file);
  if (!found)
  {
    fprintf(stderr, "EPSG code %d not found in 'pcs.csv' file\n", code);
    return FALSE;
  }
  return set_epsg_code_from_line(code, line, description, source);
}

// One parameter of a pcs.csv line: its EPSG parameter code, value and unit.
struct PcsParameter
{
  I32 code;
  F64 value;
  I32 unit;
};

static const PcsParameter* find_parameter(const PcsParameter* parameters, I32 count, I32 code)
{
  // Linear search by parameter code; the first match wins, and null means the line lacks the
  // parameter.
  for (I32 i = 0; i < count; i++) if (parameters[i].code == code) return &parameters[i];
  return 0;
}

// Parses one pcs.csv line: after the name come five integers (units, GCS, one ignored value,
// transform, one ignored value). Units and GCS are applied before the transform and its parameters
// are checked, so a later failure returns FALSE with those already changed.
BOOL GeoProjectionConverter::set_epsg_code_from_line(I32 code, const CHAR* line, CHAR* description, BOOL source)
{
  CHAR name[256];
  const CHAR* p = geo_csv_name(line, name, sizeof(name));
  int units = 0, gcs = 0, ignored1 = 0, transform = 0, ignored2 = 0;
  if (sscanf(p, "%d,%d,%d,%d,%d", &units, &gcs, &ignored1, &transform, &ignored2) != 5)
  {
    fprintf(stderr, "failed to scan units, gcs, and transform from '%s'", line);
    return FALSE;
  }
  if (!set_ProjLinearUnitsGeoKey(units, source))
  {
    fprintf(stderr, "units %d of EPSG code %d not implemented.\n", units, code);
    return FALSE;
  }
  if (!set_gcs(gcs))
  {
    fprintf(stderr, "GCS %d of EPSG code %d not implemented.\n", gcs, code);
    return FALSE;
  }

  // the parameters: column 10 holds the code of the first one; from column 11
  // on each value is followed by its unit and the code of the next parameter
  PcsParameter parameters[16];
  I32 count = 0;
  // Skipping seven columns from p reaches the code of the first parameter, column 10.
  const CHAR* q = geo_csv_skip_columns(p, 7);
  int next_code = 0;
  if (q && sscanf(q, "%d", &next_code) == 1)
  {
    q = geo_csv_skip_columns(q, 1);
    // Each pass reads a value, its unit and the next code. The loop ends on a missing or
    // non-positive next code, a value that does not parse, or after 16 parameters.
    while (q && next_code > 0 && count < 16)
    {
      F64 value;
      int unit;
      if (sscanf(q, "%lf", &value) != 1) break;
      q = geo_csv_skip_columns(q, 1);
      // A missing unit becomes 0. angle_to_degrees and length_to_meter then reject it, while scale
      // values ignore the unit.
      if (q == 0 || sscanf(q, "%d", &unit) != 1) unit = 0;
      parameters[count].code = next_code;
      parameters[count].value = value;
      parameters[count].unit = unit;
      count++;
      q = q ? geo_csv_skip_columns(q, 1) : 0;
      if (q == 0 || sscanf(q, "%d", &next_code) != 1) next_code = 0;
      q = q ? geo_csv_skip_columns(q, 1) : 0;
    }
  }

  // the parameters each method needs, by EPSG parameter code: 'a' angle, 'l' length, 's' scale
  struct Need { I32 code; CHAR kind; };
  // v[i] follows the order of each list. For tm_needs, v[0] and v[1] are angles, v[2] is the scale
  // and v[3] and v[4] are lengths, which is why the setters below take v[3] and v[4] first.
  static const Need tm_needs[] = { { 8801, 'a' }, { 8802, 'a' }, { 8805, 's' }, { 8806, 'l' }, { 8807, 'l' } };
  static const Need lcc2_needs[] = { { 8821, 'a' }, { 8822, 'a' }, { 8823, 'a' }, { 8824, 'a' }, { 8826, 'l' }, { 8827, 'l' } };
  static const Need hom_needs[] = { { 8811, 'a' }, { 8812, 'a' }, { 8813, 'a' }, { 8814, 'a' }, { 8815, 's' }, { 8806, 'l' }, { 8807, 'l' } };
  const Need* needs = 0;
  I32 num_needs = 0;
  const CHAR* failure = 0;
  // 9807, 9801 and 9809 share tm_needs, 9802 and 9822 share lcc2_needs, and 9812 uses hom_needs;
  // each keeps its own failure message. Any other transform returns FALSE here.
  switch (transform)
  {
  case 9807: needs = tm_needs; num_needs = 5; failure = "failed to scan TM parameters from '%s'\n"; break;
  case 9801: needs = tm_needs; num_needs = 5; failure = "failed to scan LCC(1SP) parameters from '%s'\n"; break;
  case 9802: needs = lcc2_needs; num_needs = 6; failure = "failed to scan LCC(2SP) parameters from '%s'\n"; break;
  case 9822: needs = lcc2_needs; num_needs = 6; failure = "failed to scan AEAC parameters from '%s'\n"; break;
  case 9812: needs = hom_needs; num_needs = 7; failure = "failed to scan HOM parameters from '%s'\n"; break;
  case 9809: needs = tm_needs; num_needs = 5; failure = "failed to scan OS parameters from '%s'\n"; break;
  default:
    fprintf(stderr, "transform %d of EPSG code %d not implemented.\n", transform, code);
    return FALSE;
  }
  // Seven slots are enough for the longest list, hom_needs.
  F64 v[7];
  for (I32 i = 0; i < num_needs; i++)
  {
    const PcsParameter* parameter = find_parameter(parameters, count, needs[i].code);
    // A required parameter that is missing prints the whole line and returns FALSE before any
    // projection is set.
    if (parameter == 0)
    {
      fprintf(stderr, failure, line);
      return FALSE;
    }
    BOOL known = TRUE;
    if (needs[i].kind == 'a') v[i] = angle_to_degrees(parameter->value, parameter->unit, &known);
    else if (needs[i].kind == 'l') v[i] = length_to_meter(parameter->value, parameter->unit, &known);
    else v[i] = parameter->value;
    // An unknown unit aborts the call; the converter has already printed which unit failed.
    if (!known) return FALSE;
  }
  switch (transform)
  {
  case 9807: set_transverse_mercator_projection(v[3], v[4], v[0], v[1], v[2], 0, source, name); break;
  case 9801: set_lambert_conformal_conic_1sp_projection(v[3], v[4], v[0], v[1], v[2], 0, source, name); break;
  case 9802: set_lambert_conformal_conic_projection(v[4], v[5], v[0], v[1], v[2], v[3], 0, source, name); break;
  case 9822: set_albers_equal_area_conic_projection(v[4], v[5], v[0], v[1], v[2], v[3], 0, source, name); break;
  case 9812: set_hotine_oblique_mercator_projection(v[5], v[6], v[0], v[1], v[2], v[3], v[4], 0, source, name); break;
  case 9809: set_oblique_stereographic_projection(v[3], v[4], v[0], v[1], v[2], 0, source, name); break;
  }
  // The geokey records the requested code, and the description is the name read from the line.
  set_geokey((I16)code, source);
  geo_describe(description, "%s", name);
  return TRUE;
}

// ---- units ----

BOOL GeoProjectionConverter::set_ProjLinearUnitsGeoKey(I32 value, BOOL source)
{
  // Only these three codes are mapped; any other prints a message and returns FALSE with the units
  // unchanged.
  switch (value)
  {
  case 9001: set_meter(source); return TRUE;
  case 9002: set_feet(source); return TRUE;
  case 9003: set_survey_feet(source); return TRUE;
  }
  fprintf(stderr, "set_ProjLinearUnitsGeoKey: look-up for %d not implemented\n", value);
  return FALSE;
}

// Exact comparison: 1.0 gives 9001, the foot factor gives 9002, and any other factor, for example
// 0.5, is reported as 9003.
static I16 unit_code(F64 factor, F64 foot_factor)
{
  if (factor == 1.0) return 9001;
  if (factor == foot_factor) return 9002;
  return 9003;
}

I16 GeoProjectionConverter::get_ProjLinearUnitsGeoKey(BOOL source) const
{
  // the source side answers with a stored ProjLinearUnitsGeoKey (also a unit we cannot convert)
  if (source)
  {
    const GeoKeyEntry* key = find_geo_key(3076);
    // A stored key counts only when its value is held inline (tiff_tag_location 0); it wins even
    // for a unit the converter cannot convert.
    if (key && key->tiff_tag_location == 0) return (I16)key->value_offset;
  }
  const GeoProjectionParameters* projection = get_projection(source);
  // Geographic projections report 9000 whatever the factor is.
  if (projection && (projection->type == GEO_PROJECTION_LONG_LAT || projection->type == GEO_PROJECTION_LAT_LONG)) return 9000;
  // The source side checks coordinates2meter against 0.3048, and the target side checks
  // meter2coordinates against 1/0.3048 = 3.280839895013123.
  return source ? unit_code(coordinates2meter, 0.3048) : unit_code(meter2coordinates, 3.280839895013123);
}

I16 GeoProjectionConverter::get_GeogLinearUnitsGeoKey() const
{
  const GeoKeyEntry* key = find_geo_key(2052);
  if (key && key->tiff_tag_location == 0) return (I16)key->value_offset;
  // Without a stored inline key, the answer follows coordinates2meter alone; there is no source
  // flag here.
  return unit_code(coordinates2meter, 0.3048);
}

BOOL GeoProjectionConverter::set_VerticalUnitsGeoKey(I32 value)
{
  switch (value)
  {
  // All three always set the source side (TRUE).
  case 9001: set_elevation_meter(TRUE); return TRUE;
  case 9002: set_elevation_feet(TRUE); return TRUE;
  case 9003: set_elevation_survey_feet(TRUE); return TRUE;
  }
  fprintf(stderr, "set_VerticalUnitsGeoKey: look-up for %d not implemented\n", value);
  return FALSE;
}

I16 GeoProjectionConverter::get_VerticalUnitsGeoKey(BOOL source) const
{
  if (source)
  {
    const GeoKeyEntry* key = find_geo_key(4099);
    if (key && key->tiff_tag_location == 0) return (I16)key->value_offset;
  }
  // Same rule as get_ProjLinearUnitsGeoKey, applied to the elevation factors.
  return source ? unit_code(elevation2meter, 0.3048) : unit_code(meter2elevation, 3.280839895013123);
}

// ---- vertical datums ----

static const CHAR* vertical_datum_name(I32 code)
{
  // Listed codes come before the range check below, so 5030 keeps its own name rather than the
  // generic one.
  switch (code)
  {
  case 5030: return "WGS 84 Ellipsoid";
  case 5102: return "National Geodetic Vertical Datum 1929";
  case 5103: return "North American Vertical Datum 1988";
  case 5114: return "Canadian Geodetic Vertical Datum of 1928";
  case 5206: return "Dansk Vertikal Reference 1990";
  case 5215: return "European Vertical Reference Frame 2007";
  case 5776: return "Norway Normal Null 1954";
  case 5783: return "Deutsches Haupthoehennetz 1992";
  case 5941: return "Norway Normal Null 2000";
  case 6647: return "Canadian Geodetic Vertical Datum of 2013";
  case 7837: return "Deutsches Haupthoehennetz 2016";
  case 7839: return "New Zealand Vertical Datum 2016";
  }
  // Any other code from 5000 to 5099 gets a generic name; everything else returns null and goes to
  // vertcs.csv.
  if (code >= 5000 && code <= 5099) return "Some Ellipsoid Vertical Datum";
  return 0;
}

BOOL GeoProjectionConverter::set_VerticalCSTypeGeoKey(I32 value, CHAR* description)
{
  // A built-in name sets only vertical_geokey and the description; the elevation units are left as
  // they are.
  const CHAR* name = vertical_datum_name(value);
  if (name)
  {
    vertical_geokey = (I16)value;
    geo_describe(description, "%s", name);
    return TRUE;
  }
  FILE* file = open_geo_csv_file(program_path, FALSE, TRUE);
  if (file == 0) return FALSE;
  CHAR line[2048];
  // The range check keeps the code within an I16 before the lookup; the file is closed before
  // parsing.
  const BOOL found = (value > 0 && value <= 32767) && geo_csv_find_code(file, value, line);
  fclose(file);
  if (!found)
  {
    fprintf(stderr, "EPSG code %d not found in 'vertcs.csv' file\n", value);
    fprintf(stderr, "set_VerticalCSTypeGeoKey: look-up for %d not implemented\n", value);
    return FALSE;
  }
  CHAR vertical_name[256];
  const CHAR* p = geo_csv_name(line, vertical_name, sizeof(vertical_name));
  geo_describe(description, "%s", vertical_name);
  // The units code is two columns past the name, and a second integer must follow it.
  p = geo_csv_skip_columns(p, 2);
  int units = 0, other = 0;
  if (p == 0 || sscanf(p, "%d,%d", &units, &other) != 2)
  {
    fprintf(stderr, "failed to scan units from '%s'", line);
    return FALSE;
  }
  if (!set_VerticalUnitsGeoKey(units))
  {
    fprintf(stderr, "units %d of EPSG code %d not implemented.\n", units, value);
    return FALSE;
  }
  // The geokey is stored only once the units are accepted, although the description was already
  // written above.
  vertical_geokey = (I16)value;
  return TRUE;
}

I16 GeoProjectionConverter::get_VerticalCSTypeGeoKey() const
{
  // An inline stored key takes precedence over vertical_geokey.
  const GeoKeyEntry* key = find_geo_key(4096);
  if (key && key->tiff_tag_location == 0) return (I16)key->value_offset;
  return vertical_geokey;
}

// ---- the way back ----

I16 GeoProjectionConverter::get_ProjectedCSTypeGeoKey(BOOL source) const
{
  // On the source side, an inline stored key is returned before the projection is considered.
  if (source)
  {
    const GeoKeyEntry* key = find_geo_key(3072);
    if (key && key->tiff_tag_location == 0) return (I16)key->value_offset;
  }
  const GeoProjectionParameters* projection = get_projection(source);
  if (projection == 0) return 0;
  switch (projection->type)
  {
  case GEO_PROJECTION_LONG_LAT:
  case GEO_PROJECTION_LAT_LONG:
    return 4326;
  case GEO_PROJECTION_ECEF:
    return 4978;
  case GEO_PROJECTION_NONE:
    return 0;
  case GEO_PROJECTION_LCC:
  case GEO_PROJECTION_TM:
  case GEO_PROJECTION_AEAC:
  case GEO_PROJECTION_HOM:
  case GEO_PROJECTION_OS:
    // These kinds return the geokey set with the projection, or 32767 when there is none;
    // get_dtm_projection_parameters treats 32767 like 0.
    return projection->geokey ? projection->geokey : 32767;
  case GEO_PROJECTION_UTM:
    break;
  default:
    return 0;
  }
  // UTM without a recorded geokey derives the code from gcs_code first and from the ellipsoid
  // second.
  if (projection->geokey) return projection->geokey;
  const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)projection;
  const I32 zone = utm->utm_zone_number;
  const BOOL north = utm->utm_northern_hemisphere;
  // Northern ranges specific to each datum, e.g. GCS 4269 zone 17 gives 26917.
  if (north)
  {
    switch (gcs_code)
    {
    case 4152:
      if (zone >= 10 && zone <= 19) return (I16)(3730 + zone);
      if (zone >= 4 && zone <= 5) return (I16)(3746 + zone);
      break;
    case 4269:
      if (zone >= 1 && zone <= 23) return (I16)(26900 + zone);
      if (zone >= 59 && zone <= 60) return (I16)(3313 + zone);
      break;
    case 4617:
      if (zone >= 7 && zone <= 22)
      {
        // Indexed by zone − 7 over zones 7 to 22, so zone 10 gives csrs[3] = 3157.
        static const I16 csrs[16] = { 3154, 3155, 3156, 3157, 2955, 2956, 2957, 3158, 3159, 3160, 2958, 2959, 2960, 2961, 2962, 3761 };
        return csrs[zone - 7];
      }
      break;
    case 4759:
      if (zone >= 1 && zone <= 19) return (I16)(3707 + zone);
      if (zone >= 59 && zone <= 60) return (I16)(3647 + zone);
      break;
    case 6318:
      if (zone >= 1 && zone <= 19) return (I16)(6329 + zone);
      if (zone >= 59 && zone <= 60) return (I16)(6269 + zone);
      break;
    }
  }
  else if (gcs_code == 4152 && zone == 2)
  {
    // The only southern zone with a datum-specific code here.
    return 2195;
  }
  // Fallback by ellipsoid. Each case prints a message and returns 0 when the zone is outside its
  // range, except WGS72 and WGS84, which break to the general message below.
  switch (ellipsoid->id)
  {
  case GEO_ELLIPSOID_Clarke1866:
    if (north)
    {
      if (zone >= 3 && zone <= 22) return (I16)(26700 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: northern UTM zone %d for NAD27 out-of-range\n", zone);
    }
    else
    {
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern UTM zone %d for NAD27 does not exist\n", zone);
    }
    return 0;
  case GEO_ELLIPSOID_GRS1967:
    if (north)
    {
      if (zone >= 18 && zone <= 22) return (I16)(29100 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: northern UTM zone %d for SAD69 out-of-range\n", zone);
    }
    else
    {
      if (zone >= 17 && zone <= 25) return (I16)(29160 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern UTM zone %d for SAD69 out-of-range\n", zone);
    }
    return 0;
  case GEO_ELLIPSOID_GRS1980:
    if (north)
    {
      if (zone >= 3 && zone <= 23) return (I16)(26900 + zone);
      if (zone >= 28 && zone <= 38) return (I16)(25800 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: northern UTM zone %d for NAD83 out-of-range\n", zone);
    }
    else if (gcs_code == 4283)
    {
      if (zone >= 48 && zone <= 58) return (I16)(28300 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern MGA zone %d for GDA94 does not exist\n", zone);
    }
    else if (gcs_code == 7844)
    {
      if (zone >= 46 && zone <= 59) return (I16)(7800 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern MGA zone %d for GDA2020 does not exist\n", zone);
    }
    else
    {
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern UTM zone %d for NAD83 does not exist\n", zone);
    }
    return 0;
  case GEO_ELLIPSOID_Inter:
    if (north)
    {
      if (zone >= 28 && zone <= 38) return (I16)(23000 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: northern UTM zone %d for ED50 out-of-range\n", zone);
    }
    else
    {
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern UTM zone %d for ED50 does not exist\n", zone);
    }
    return 0;
  case GEO_ELLIPSOID_WGS72:
    // Northern zones add 32200 and southern zones add 32300, so zone 5 south gives 32305.
    if (zone >= 1 && zone <= 60) return (I16)((north ? 32200 : 32300) + zone);
    break;
  case GEO_ELLIPSOID_WGS84:
    if (zone >= 1 && zone <= 60) return (I16)((north ? 32600 : 32700) + zone);
    break;
  case GEO_ELLIPSOID_ID74:
    if (north)
    {
      if (zone >= 46 && zone <= 53) return (I16)(23800 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: northern UTM zone %d for ID74 out-of-range\n", zone);
    }
    else
    {
      if (zone >= 46 && zone <= 54) return (I16)(23840 + zone);
      fprintf(stderr, "get_ProjectedCSTypeGeoKey: southern UTM zone %d for ID74 out-of-range\n", zone);
    }
    return 0;
  }
  fprintf(stderr, "get_ProjectedCSTypeGeoKey: look-up for UTM zone %d and ellipsoid with id %d not implemented\n", zone, ellipsoid->id);
  return 0;
}

// ---- PLANS-PC DTM header codes ----

static I16 dtm_units(I16 code)
{
  // 9001 gives 1, both foot codes give 0, and anything else, including the 9000 of geographic
  // projections, gives 2.
  if (code == 9001) return 1;
  if (code == 9002 || code == 9003) return 0;
  return 2;
}

// Fills the PLANS-PC header numbers and always returns TRUE. The coordinate system is 0 for none,
// 2 for UTM and 3 for state plane.
BOOL GeoProjectionConverter::get_dtm_projection_parameters(I16* horizontal_units, I16* vertical_units, I16* coordinate_system,
                                                           I16* coordinate_zone, I16* horizontal_datum, I16* vertical_datum,
                                                           BOOL source) const
{
  *horizontal_units = dtm_units(get_ProjLinearUnitsGeoKey(source));
  *vertical_units = dtm_units(get_VerticalUnitsGeoKey(source));

  const GeoProjectionParameters* projection = get_projection(source);
  if (projection == 0)
  {
    *coordinate_system = 0;
    *coordinate_zone = 0;
  }
  else if (projection->type == GEO_PROJECTION_UTM)
  {
    // Southern zones are offset by 100, so zone 33 south gives 133.
    const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)projection;
    *coordinate_system = 2;
    *coordinate_zone = (I16)(utm->utm_northern_hemisphere ? utm->utm_zone_number : utm->utm_zone_number + 100);
  }
  else if (projection->type == GEO_PROJECTION_LCC || projection->type == GEO_PROJECTION_TM)
  {
    // LCC and TM need a projected code that state_plane_fips_zone can map to a FIPS zone.
    const I16 code = get_ProjectedCSTypeGeoKey(source);
    if (code != 0 && code != 32767)
    {
      const I32 fips = state_plane_fips_zone(code);
      if (fips >= 0)
      {
        *coordinate_system = 3;
        *coordinate_zone = (I16)fips;
      }
      else
      {
        fprintf(stderr, "state plane with geotiff tag %d not implemented\n", code);
        *coordinate_zone = 0;
      }
    }
  }
  else
  {
    *coordinate_system = 0;
    *coordinate_zone = 0;
  }

  // Listed GCS codes decide first; any other GCS falls back to its ellipsoid.
  switch (gcs_code)
  {
  case 4152: case 4269: case 4617: case 4759: case 6318: case 6322: *horizontal_datum = 2; break;
  case 4267: *horizontal_datum = 1; break;
  case 4326: *horizontal_datum = 3; break;
  default:
    if (ellipsoid->id == GEO_ELLIPSOID_Clarke1866) *horizontal_datum = 1;
    else if (ellipsoid->id == GEO_ELLIPSOID_GRS1980) *horizontal_datum = 2;
    else if (ellipsoid->id == GEO_ELLIPSOID_WGS84) *horizontal_datum = 3;
    else *horizontal_datum = 0;
  }

  // Read from the vertical_geokey member, not from a stored key as get_VerticalCSTypeGeoKey does.
  switch (vertical_geokey)
  {
  case 5103: *vertical_datum = 2; break;
  case 5030: *vertical_datum = 3; break;
  case 5102: *vertical_datum = 1; break;
  default: *vertical_datum = 0;
  }
  return TRUE;
}
