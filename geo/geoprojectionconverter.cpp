// The projection converter: life cycle, projection setters, units and the
// conversion of source points to longitude, latitude and elevation.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionkinds.hpp"
#include "geo/geotables.hpp"
#include "geo/geoutil.hpp"

#include <cstdlib>
#include <cstring>

// Unit factors. The survey foot is 0.3048006096012 (not 1200/3937) and its
// inverse the exact reciprocal of that value; units are recognised from a
// factor by exact comparison with these literals.
#define GEO_FEET2METER           0.3048
// The target side stores meter-to-unit factors, so each unit has a pair of literals.
// unit_description matches the feet literal of the side it is asked about.
#define GEO_METER2FEET           3.280839895013123
#define GEO_SURVEYFEET2METER     0.3048006096012
#define GEO_METER2SURVEYFEET     3.28083333333354

// Starts with id -1 and zero radii. start_input compares ids to decide whether the projection
// constants must be recomputed.
GeoProjectionEllipsoid::GeoProjectionEllipsoid()
  : id(-1), name(0), equatorial_radius(0), polar_radius(0), eccentricity_squared(0), inverse_flattening(0),
    eccentricity_prime_squared(0), eccentricity(0), eccentricity_e1(0)
{
}

// The scale factor defaults to 1, and the derived n, aF and rho0 stay 0 until geo_lcc_compute runs
// through set_projection.
GeoProjectionParametersLCC::GeoProjectionParametersLCC()
  : lcc_false_easting_meter(0), lcc_false_northing_meter(0), lcc_lat_origin_degree(0), lcc_long_meridian_degree(0),
    lcc_first_std_parallel_degree(0), lcc_second_std_parallel_degree(0), lcc_lat_origin_radian(0), lcc_long_meridian_radian(0),
    lcc_first_std_parallel_radian(0), lcc_second_std_parallel_radian(0), lcc_scale_factor(1.0), lcc_n(0), lcc_aF(0), lcc_rho0(0)
{
}

// The arc coefficients stay zero until geo_tm_compute fills them through set_projection.
GeoProjectionParametersTM::GeoProjectionParametersTM()
  : tm_false_easting_meter(0), tm_false_northing_meter(0), tm_lat_origin_degree(0), tm_long_meridian_degree(0), tm_scale_factor(1.0),
    tm_lat_origin_radian(0), tm_long_meridian_radian(0), tm_ap(0), tm_bp(0), tm_cp(0), tm_dp(0), tm_ep(0)
{
}

// The derived n, C, rho0 and the other cached values stay zero until geo_aeac_compute runs.
GeoProjectionParametersAEAC::GeoProjectionParametersAEAC()
  : aeac_false_easting_meter(0), aeac_false_northing_meter(0), aeac_lat_center_degree(0), aeac_long_center_degree(0),
    aeac_first_std_parallel_degree(0), aeac_second_std_parallel_degree(0), aeac_lat_center_radian(0), aeac_long_center_radian(0),
    aeac_first_std_parallel_radian(0), aeac_second_std_parallel_radian(0), aeac_n(0), aeac_C(0), aeac_two_e(0), aeac_rho0(0),
    aeac_one_minus_es(0), aeac_a_over_n(0)
{
}

GeoProjectionParametersHOM::GeoProjectionParametersHOM()
  : hom_false_easting_meter(0), hom_false_northing_meter(0), hom_lat_center_degree(0), hom_long_center_degree(0), hom_azimuth_degree(0),
    hom_rectified_grid_angle_degree(0), hom_scale_factor(1.0), hom_lat_center_radian(0), hom_long_center_radian(0), hom_azimuth_radian(0),
    hom_rectified_grid_angle_radian(0), hom_A(0), hom_B(0), hom_H(0), hom_g0(0), hom_l0(0)
{
}

GeoProjectionParametersOS::GeoProjectionParametersOS()
  : os_false_easting_meter(0), os_false_northing_meter(0), os_lat_origin_degree(0), os_long_meridian_degree(0), os_scale_factor(1.0),
    os_lat_origin_radian(0), os_long_meridian_radian(0), os_R2(0), os_C(0), os_phic0(0), os_sinc0(0), os_cosc0(0), os_ratexp(0),
    os_K(0), os_gf(0)
{
}

// The converter owns the ellipsoid from construction. Both projections start absent, and every
// unit factor starts at 1.
GeoProjectionConverter::GeoProjectionConverter()
  : program_path(0), num_geo_keys(0), geo_keys(0), geo_ascii_params(0), num_geo_ascii_params(0), geo_double_params(0),
    num_geo_double_params(0), gcs_code(0), datum_code(0), ellipsoid_code(0), ellipsoid(new GeoProjectionEllipsoid()),
    source_projection(0), target_projection(0), vertical_geokey(0), vertical_geoid(0), coordinates2meter(1.0),
    meter2coordinates(1.0), elevation2meter(1.0), meter2elevation(1.0), target_precision(0.0), target_elevation_precision(0.0),
    source_from_geo_keys(FALSE)
{
  // The name buffers are emptied and the unit flags cleared before set_gcs runs last.
  gcs_name[0] = '\0';
  datum_name[0] = '\0';
  // Index 0 of each flag array is the source and index 1 the target. The description strings
  // report units until a setter marks a side.
  coordinate_units_set[0] = coordinate_units_set[1] = FALSE;
  elevation_units_set[0] = elevation_units_set[1] = FALSE;
  set_gcs(4326);
}

// Releases everything the converter owns: the strdup copy of the path, the key arrays and both
// projections. Deleting them here is why store_projection must take ownership of what it receives.
GeoProjectionConverter::~GeoProjectionConverter()
{
  free(program_path);
  clear_geo_keys();
  delete ellipsoid;
  delete source_projection;
  delete target_projection;
}

// Keeps a private copy of the path; a null path just clears it.
void GeoProjectionConverter::set_program_path(const CHAR* path)
{
  free(program_path);
  program_path = path ? strdup(path) : 0;
}

// Frees the three key arrays and zeroes their pointers and counts, so a second call frees only
// null pointers.
void GeoProjectionConverter::clear_geo_keys()
{
  free(geo_keys);
  free(geo_ascii_params);
  free(geo_double_params);
  geo_keys = 0;
  geo_ascii_params = 0;
  geo_double_params = 0;
  num_geo_keys = 0;
  num_geo_ascii_params = 0;
  num_geo_double_params = 0;
}

// A source projection that came from GeoTIFF keys is being replaced or
// removed: its stored keys go, and the units and vertical datum return to
// what they were before the keys, so that nothing leaks into the next input.
void GeoProjectionConverter::forget_source_from_geo_keys()
{
  clear_geo_keys();
  // saved_units must have been filled when the keys were applied. Clearing the flag means a second
  // call restores nothing.
  if (source_from_geo_keys)
  {
    set_source_units(saved_units);
    source_from_geo_keys = FALSE;
  }
}

// Collects only the source side of the unit state: the factors to meters, index 0 of both flag
// arrays, and the vertical settings.
GeoProjectionConverter::SourceUnits GeoProjectionConverter::get_source_units() const
{
  SourceUnits units;
  units.coordinates2meter = coordinates2meter;
  units.coordinate_units_set = coordinate_units_set[0];
  units.elevation2meter = elevation2meter;
  units.elevation_units_set = elevation_units_set[0];
  units.vertical_geokey = vertical_geokey;
  units.vertical_geoid = vertical_geoid;
  return units;
}

// Restores exactly the fields that get_source_units reads; the target factors and flags are left
// as they are.
void GeoProjectionConverter::set_source_units(const SourceUnits& units)
{
  coordinates2meter = units.coordinates2meter;
  coordinate_units_set[0] = units.coordinate_units_set;
  elevation2meter = units.elevation2meter;
  elevation_units_set[0] = units.elevation_units_set;
  vertical_geokey = units.vertical_geokey;
  vertical_geoid = units.vertical_geoid;
}

// Snapshot for start_input: the system codes and names, a copy of the ellipsoid, and the source
// units. The name buffers are copied whole, including the bytes after the terminator.
GeoProjectionConverter::InputStart GeoProjectionConverter::get_input_start() const
{
  InputStart start;
  start.gcs_code = gcs_code;
  memcpy(start.gcs_name, gcs_name, sizeof(gcs_name));
  start.datum_code = datum_code;
  memcpy(start.datum_name, datum_name, sizeof(datum_name));
  start.ellipsoid_code = ellipsoid_code;
  start.ellipsoid = *ellipsoid;
  start.units = get_source_units();
  return start;
}

void GeoProjectionConverter::start_input(const InputStart& start)
{
  // the projection goes first: one from a file gives back the units it replaced
  reset_projection(TRUE);
  gcs_code = start.gcs_code;
  memcpy(gcs_name, start.gcs_name, sizeof(gcs_name));
  datum_code = start.datum_code;
  memcpy(datum_name, start.datum_name, sizeof(datum_name));
  ellipsoid_code = start.ellipsoid_code;
  // The ids are compared before the copy overwrites the current ellipsoid.
  const BOOL other_ellipsoid = (ellipsoid->id != start.ellipsoid.id);
  *ellipsoid = start.ellipsoid;
  // a target projection derives its constants from the ellipsoid again
  if (other_ellipsoid) compute_all_constants();
  // The units come last so that they override whatever reset_projection restored from the key
  // state.
  set_source_units(start.units);
}

// Takes ownership of the projection, which may be null, and deletes the one it replaces unless it
// is the same object. A new source first drops any GeoTIFF key state. Always returns TRUE.
BOOL GeoProjectionConverter::store_projection(GeoProjectionParameters* projection, BOOL source)
{
  if (source)
  {
    forget_source_from_geo_keys();
    if (source_projection != projection) delete source_projection;
    source_projection = projection;
  }
  else
  {
    if (target_projection != projection) delete target_projection;
    target_projection = projection;
  }
  return TRUE;
}

// The kind's constants are derived from the ellipsoid current at this call. A type with no kind
// entry or no compute function is stored unchanged.
BOOL GeoProjectionConverter::set_projection(GeoProjectionParameters* projection, BOOL source)
{
  if (projection)
  {
    const GeoProjectionKind* kind = geo_projection_kind(projection->type);
    if (kind && kind->compute) kind->compute(projection, ellipsoid);
  }
  return store_projection(projection, source);
}

// The returned pointer remains owned by the converter and is deleted when that side is replaced.
GeoProjectionParameters* GeoProjectionConverter::get_projection(BOOL source) const
{
  return source ? source_projection : target_projection;
}

// Deletes the projection of that side; for the source this also restores the units that GeoTIFF
// keys replaced.
void GeoProjectionConverter::reset_projection(BOOL source)
{
  store_projection(0, source);
}

BOOL GeoProjectionConverter::has_projection(BOOL source) const
{
  return (source ? source_projection : target_projection) != 0;
}

const CHAR* GeoProjectionConverter::get_projection_name(BOOL source) const
{
  const GeoProjectionParameters* projection = get_projection(source);
  // Returns null when that side has no projection.
  return projection ? projection->name : 0;
}

static void name_projection(GeoProjectionParameters* projection, const CHAR* name, const CHAR* default_name)
{
  // Uses the given name when there is one and the default otherwise, copied within the size of the
  // name buffer.
  geo_copy_bounded(projection->name, sizeof(projection->name), name ? name : default_name);
}

// The parameter-free setters store directly without computing constants, write the name into
// description, and always return TRUE.
BOOL GeoProjectionConverter::set_longlat_projection(CHAR* description, BOOL source)
{
  GeoProjectionParameters* longlat = new GeoProjectionParameters();
  longlat->type = GEO_PROJECTION_LONG_LAT;
  name_projection(longlat, 0, "longitude/latitude");
  store_projection(longlat, source);
  geo_describe(description, "%s", longlat->name);
  return TRUE;
}

BOOL GeoProjectionConverter::set_latlong_projection(CHAR* description, BOOL source)
{
  GeoProjectionParameters* latlong = new GeoProjectionParameters();
  latlong->type = GEO_PROJECTION_LAT_LONG;
  name_projection(latlong, 0, "latitude/longitude");
  store_projection(latlong, source);
  geo_describe(description, "%s", latlong->name);
  return TRUE;
}

BOOL GeoProjectionConverter::set_no_projection(CHAR* description, BOOL source)
{
  GeoProjectionParameters* none = new GeoProjectionParameters();
  none->type = GEO_PROJECTION_NONE;
  name_projection(none, 0, "intentionally no projection");
  store_projection(none, source);
  geo_describe(description, "%s", none->name);
  return TRUE;
}

BOOL GeoProjectionConverter::set_ecef_projection(CHAR* description, BOOL source, const CHAR* name)
{
  GeoProjectionParameters* ecef = new GeoProjectionParameters();
  ecef->type = GEO_PROJECTION_ECEF;
  name_projection(ecef, name, "earth-centered earth-fixed");
  store_projection(ecef, source);
  geo_describe(description, "%s", ecef->name);
  return TRUE;
}

BOOL GeoProjectionConverter::set_utm_projection(const CHAR* zone, CHAR* description, BOOL source, const CHAR* name, BOOL is_mga)
{
  if (zone == 0) return FALSE;
  CHAR* end = 0;
  // strtol accepts leading spaces and a sign. end points just past the digits, so the zone letter
  // must follow them directly.
  const long number = strtol(zone, &end, 10);
  // No digits parsed means no zone number.
  if (end == zone) return FALSE;
  const CHAR letter = *end;
  // Only the letters C to X are accepted, and N or later marks the northern hemisphere. For
  // example, "32N" gives zone 32, north.
  if (letter < 'C' || letter > 'X') return FALSE;
  if (number < -1000 || number > 1000) return FALSE; // keeps the meridian arithmetic in range
  GeoProjectionParametersUTM* utm = new GeoProjectionParametersUTM();
  utm->type = GEO_PROJECTION_UTM;
  utm->utm_zone_number = (I32)number;
  utm->utm_zone_letter = letter;
  utm->utm_northern_hemisphere = (letter >= 'N');
  // For zone 32 the central meridian is 32*6-183 = 9 degrees.
  utm->utm_long_meridian = (I32)number * 6 - 183;
  if (name)
  {
    geo_copy_bounded(utm->name, sizeof(utm->name), name);
  }
  else
  {
    snprintf(utm->name, sizeof(utm->name), "%s zone %d%s", (is_mga ? "MGA" : "UTM"), utm->utm_zone_number,
             (utm->utm_northern_hemisphere ? "N" : "S"));
  }
  store_projection(utm, source);
  geo_describe(description, "%s", utm->name);
  return TRUE;
}

// Like set_utm_projection, but the zone and hemisphere are given directly: there is no range
// check, the letter is blank, and the default name is prefixed with gcs_name.
BOOL GeoProjectionConverter::set_utm_projection_by_zone(I32 zone, BOOL northern, CHAR* description, BOOL source, const CHAR* name,
                                                        BOOL is_mga)
{
  GeoProjectionParametersUTM* utm = new GeoProjectionParametersUTM();
  utm->type = GEO_PROJECTION_UTM;
  utm->utm_zone_number = zone;
  utm->utm_zone_letter = ' ';
  utm->utm_northern_hemisphere = northern;
  utm->utm_long_meridian = zone * 6 - 183;
  if (name)
  {
    geo_copy_bounded(utm->name, sizeof(utm->name), name);
  }
  else
  {
    snprintf(utm->name, sizeof(utm->name), "%s / %s %d%s", gcs_name, (is_mga ? "MGA" : "UTM"), zone, (northern ? "N" : "S"));
  }
  store_projection(utm, source);
  geo_describe(description, "%s", utm->name);
  return TRUE;
}

// Target side only: stores zone number -1, the northern hemisphere and meridian 0, and describes
// itself as auto select.
BOOL GeoProjectionConverter::set_target_utm_projection(CHAR* description, const CHAR* name)
{
  GeoProjectionParametersUTM* utm = new GeoProjectionParametersUTM();
  utm->type = GEO_PROJECTION_UTM;
  utm->utm_zone_number = -1;
  utm->utm_zone_letter = ' ';
  utm->utm_northern_hemisphere = TRUE;
  utm->utm_long_meridian = 0;
  name_projection(utm, name, "auto select");
  store_projection(utm, FALSE);
  geo_describe(description, "auto select");
  return TRUE;
}

// Two-parallel form: stores degrees and radians side by side and forces scale 1. set_projection
// then computes n, aF and rho0.
BOOL GeoProjectionConverter::set_lambert_conformal_conic_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree,
                                                                    F64 longMeridianDegree, F64 firstStdParallelDegree,
                                                                    F64 secondStdParallelDegree, CHAR* description, BOOL source,
                                                                    const CHAR* name)
{
  GeoProjectionParametersLCC* lcc = new GeoProjectionParametersLCC();
  lcc->type = GEO_PROJECTION_LCC;
  name_projection(lcc, name, "Lambert Conformal Conic");
  lcc->lcc_false_easting_meter = falseEasting;
  lcc->lcc_false_northing_meter = falseNorthing;
  lcc->lcc_lat_origin_degree = latOriginDegree;
  lcc->lcc_long_meridian_degree = longMeridianDegree;
  lcc->lcc_first_std_parallel_degree = firstStdParallelDegree;
  lcc->lcc_second_std_parallel_degree = secondStdParallelDegree;
  lcc->lcc_lat_origin_radian = GEO_DEG2RAD * latOriginDegree;
  lcc->lcc_long_meridian_radian = GEO_DEG2RAD * longMeridianDegree;
  lcc->lcc_first_std_parallel_radian = GEO_DEG2RAD * firstStdParallelDegree;
  lcc->lcc_second_std_parallel_radian = GEO_DEG2RAD * secondStdParallelDegree;
  lcc->lcc_scale_factor = 1.0;
  set_projection(lcc, source);
  geo_describe(description, "false east/north: %g/%g [m], origin lat/ meridian long: %g/%g, parallel 1st/2nd: %g/%g", falseEasting,
               falseNorthing, latOriginDegree, longMeridianDegree, firstStdParallelDegree, secondStdParallelDegree);
  return TRUE;
}

// One-parallel form: both standard parallels equal the latitude of origin, so geo_lcc_compute
// takes its sin(phi1) branch, and the given scale factor goes into aF.
BOOL GeoProjectionConverter::set_lambert_conformal_conic_1sp_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree,
                                                                        F64 longMeridianDegree, F64 scaleFactor, CHAR* description,
                                                                        BOOL source, const CHAR* name)
{
  GeoProjectionParametersLCC* lcc = new GeoProjectionParametersLCC();
  lcc->type = GEO_PROJECTION_LCC;
  name_projection(lcc, name, "Lambert Conformal Conic");
  lcc->lcc_false_easting_meter = falseEasting;
  lcc->lcc_false_northing_meter = falseNorthing;
  lcc->lcc_lat_origin_degree = latOriginDegree;
  lcc->lcc_long_meridian_degree = longMeridianDegree;
  lcc->lcc_first_std_parallel_degree = latOriginDegree;
  lcc->lcc_second_std_parallel_degree = latOriginDegree;
  lcc->lcc_lat_origin_radian = GEO_DEG2RAD * latOriginDegree;
  lcc->lcc_long_meridian_radian = GEO_DEG2RAD * longMeridianDegree;
  lcc->lcc_first_std_parallel_radian = lcc->lcc_lat_origin_radian;
  lcc->lcc_second_std_parallel_radian = lcc->lcc_lat_origin_radian;
  lcc->lcc_scale_factor = scaleFactor;
  set_projection(lcc, source);
  geo_describe(description, "false east/north: %g/%g [m], origin lat/ meridian long: %g/%g, scale: %g", falseEasting, falseNorthing,
               latOriginDegree, longMeridianDegree, scaleFactor);
  return TRUE;
}

// Only degrees and radians are stored here; the arc coefficients come from geo_tm_compute inside
// set_projection.
BOOL GeoProjectionConverter::set_transverse_mercator_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree,
                                                                F64 longMeridianDegree, F64 scaleFactor, CHAR* description,
                                                                BOOL source, const CHAR* name)
{
  GeoProjectionParametersTM* tm = new GeoProjectionParametersTM();
  tm->type = GEO_PROJECTION_TM;
  name_projection(tm, name, "Transverse Mercator");
  tm->tm_false_easting_meter = falseEasting;
  tm->tm_false_northing_meter = falseNorthing;
  tm->tm_lat_origin_degree = latOriginDegree;
  tm->tm_long_meridian_degree = longMeridianDegree;
  tm->tm_scale_factor = scaleFactor;
  tm->tm_lat_origin_radian = GEO_DEG2RAD * latOriginDegree;
  tm->tm_long_meridian_radian = GEO_DEG2RAD * longMeridianDegree;
  set_projection(tm, source);
  geo_describe(description, "false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale: %g", falseEasting, falseNorthing,
               latOriginDegree, longMeridianDegree, scaleFactor);
  return TRUE;
}

// No scale factor is set here; the Albers constants depend only on the parallels, the centre
// latitude and the ellipsoid.
BOOL GeoProjectionConverter::set_albers_equal_area_conic_projection(F64 falseEasting, F64 falseNorthing, F64 latCenterDegree,
                                                                    F64 longCenterDegree, F64 firstStdParallelDegree,
                                                                    F64 secondStdParallelDegree, CHAR* description, BOOL source,
                                                                    const CHAR* name)
{
  GeoProjectionParametersAEAC* aeac = new GeoProjectionParametersAEAC();
  aeac->type = GEO_PROJECTION_AEAC;
  name_projection(aeac, name, "Albers Equal Area Conic");
  aeac->aeac_false_easting_meter = falseEasting;
  aeac->aeac_false_northing_meter = falseNorthing;
  aeac->aeac_lat_center_degree = latCenterDegree;
  aeac->aeac_long_center_degree = longCenterDegree;
  aeac->aeac_first_std_parallel_degree = firstStdParallelDegree;
  aeac->aeac_second_std_parallel_degree = secondStdParallelDegree;
  aeac->aeac_lat_center_radian = GEO_DEG2RAD * latCenterDegree;
  aeac->aeac_long_center_radian = GEO_DEG2RAD * longCenterDegree;
  aeac->aeac_first_std_parallel_radian = GEO_DEG2RAD * firstStdParallelDegree;
  aeac->aeac_second_std_parallel_radian = GEO_DEG2RAD * secondStdParallelDegree;
  set_projection(aeac, source);
  geo_describe(description, "false east/north: %g/%g [m], center lat/long: %g/%g, parallel 1st/2nd: %g/%g", falseEasting, falseNorthing,
               latCenterDegree, longCenterDegree, firstStdParallelDegree, secondStdParallelDegree);
  return TRUE;
}

// The rectified grid angle is read only by the inverse; the compute step derives A, B, H, g0 and
// l0 from the other values.
BOOL GeoProjectionConverter::set_hotine_oblique_mercator_projection(F64 falseEasting, F64 falseNorthing, F64 latCenterDegree,
                                                                    F64 longCenterDegree, F64 azimuthDegree, F64 rectifiedGridAngleDegree,
                                                                    F64 scaleFactor, CHAR* description, BOOL source, const CHAR* name)
{
  GeoProjectionParametersHOM* hom = new GeoProjectionParametersHOM();
  hom->type = GEO_PROJECTION_HOM;
  name_projection(hom, name, "Hotine Oblique Mercator");
  hom->hom_false_easting_meter = falseEasting;
  hom->hom_false_northing_meter = falseNorthing;
  hom->hom_lat_center_degree = latCenterDegree;
  hom->hom_long_center_degree = longCenterDegree;
  hom->hom_azimuth_degree = azimuthDegree;
  hom->hom_rectified_grid_angle_degree = rectifiedGridAngleDegree;
  hom->hom_scale_factor = scaleFactor;
  hom->hom_lat_center_radian = GEO_DEG2RAD * latCenterDegree;
  hom->hom_long_center_radian = GEO_DEG2RAD * longCenterDegree;
  hom->hom_azimuth_radian = GEO_DEG2RAD * azimuthDegree;
  hom->hom_rectified_grid_angle_radian = GEO_DEG2RAD * rectifiedGridAngleDegree;
  set_projection(hom, source);
  geo_describe(description, "false east/north: %g/%g [m], center lat/long: %g/%g, azimuth: %g angle: %g scale: %g", falseEasting,
               falseNorthing, latCenterDegree, longCenterDegree, azimuthDegree, rectifiedGridAngleDegree, scaleFactor);
  return TRUE;
}

// The scale factor enters only os_gf = a*k0, which divides the offsets in the inverse.
BOOL GeoProjectionConverter::set_oblique_stereographic_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree,
                                                                  F64 longMeridianDegree, F64 scaleFactor, CHAR* description,
                                                                  BOOL source, const CHAR* name)
{
  GeoProjectionParametersOS* os = new GeoProjectionParametersOS();
  os->type = GEO_PROJECTION_OS;
  name_projection(os, name, "Oblique Stereographic");
  os->os_false_easting_meter = falseEasting;
  os->os_false_northing_meter = falseNorthing;
  os->os_lat_origin_degree = latOriginDegree;
  os->os_long_meridian_degree = longMeridianDegree;
  os->os_scale_factor = scaleFactor;
  os->os_lat_origin_radian = GEO_DEG2RAD * latOriginDegree;
  os->os_long_meridian_radian = GEO_DEG2RAD * longMeridianDegree;
  set_projection(os, source);
  geo_describe(description, "false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale: %g", falseEasting, falseNorthing,
               latOriginDegree, longMeridianDegree, scaleFactor);
  return TRUE;
}

// Tags the projection of that side with the key and the current gcs code, narrowed to I16. Without
// a projection it only prints a warning to stderr.
void GeoProjectionConverter::set_geokey(I16 geokey, BOOL source)
{
  GeoProjectionParameters* projection = get_projection(source);
  if (projection == 0)
  {
    fprintf(stderr, "WARNING: %s not set despite geokey %d\n", (source ? "source_projection" : "target_projection"), geokey);
    return;
  }
  projection->geokey = geokey;
  projection->gcs = (I16)gcs_code;
}

// Recomputes the derived constants of the projections of both sides, after
// the ellipsoid changed.
void GeoProjectionConverter::compute_all_constants()
{
  // Empty sides and types with no compute function are skipped. Both sides use the one shared
  // ellipsoid.
  GeoProjectionParameters* sides[2] = { source_projection, target_projection };
  for (int i = 0; i < 2; i++)
  {
    if (sides[i] == 0) continue;
    const GeoProjectionKind* kind = geo_projection_kind(sides[i]->type);
    if (kind && kind->compute) kind->compute(sides[i], ellipsoid);
  }
}

// ---- units ----

void GeoProjectionConverter::set_meter(BOOL source)
{
  // Source factors convert to meters and target factors convert from meters; index 0 of the flag
  // arrays is the source and index 1 the target.
  if (source) coordinates2meter = 1.0; else meter2coordinates = 1.0;
  coordinate_units_set[source ? 0 : 1] = TRUE;
}

void GeoProjectionConverter::set_feet(BOOL source)
{
  // A source value of 100 ft becomes 30.48 m, while the target side stores the reciprocal factor.
  if (source) coordinates2meter = GEO_FEET2METER; else meter2coordinates = GEO_METER2FEET;
  coordinate_units_set[source ? 0 : 1] = TRUE;
}

void GeoProjectionConverter::set_survey_feet(BOOL source)
{
  if (source) coordinates2meter = GEO_SURVEYFEET2METER; else meter2coordinates = GEO_METER2SURVEYFEET;
  coordinate_units_set[source ? 0 : 1] = TRUE;
}

void GeoProjectionConverter::set_elevation_meter(BOOL source)
{
  if (source) elevation2meter = 1.0; else meter2elevation = 1.0;
  elevation_units_set[source ? 0 : 1] = TRUE;
}

void GeoProjectionConverter::set_elevation_feet(BOOL source)
{
  if (source) elevation2meter = GEO_FEET2METER; else meter2elevation = GEO_METER2FEET;
  elevation_units_set[source ? 0 : 1] = TRUE;
}

void GeoProjectionConverter::set_elevation_survey_feet(BOOL source)
{
  if (source) elevation2meter = GEO_SURVEYFEET2METER; else meter2elevation = GEO_METER2SURVEYFEET;
  elevation_units_set[source ? 0 : 1] = TRUE;
}

// Tells whether a unit setter ran for that side, not whether the factor differs from 1.
BOOL GeoProjectionConverter::has_coordinate_units(BOOL source) const
{
  return coordinate_units_set[source ? 0 : 1];
}

BOOL GeoProjectionConverter::has_elevation_units(BOOL source) const
{
  return elevation_units_set[source ? 0 : 1];
}

// Names a unit from its factor: exactly 1 is meters, the feet literal of that side is feet, and
// any other factor is reported as survey feet.
static const CHAR* unit_description(F64 factor, BOOL source, BOOL abbreviated)
{
  if (factor == 1.0) return abbreviated ? "m" : "meter";
  if (factor == (source ? GEO_FEET2METER : GEO_METER2FEET)) return abbreviated ? "ft" : "feet";
  return abbreviated ? "sft" : "surveyfeet";
}

const CHAR* GeoProjectionConverter::get_coordinate_unit_description_string(BOOL abbreviated, BOOL source) const
{
  // Reports "units" while no unit was set for that side, even though the factor defaults to 1.
  if (!coordinate_units_set[source ? 0 : 1]) return "units";
  return unit_description(source ? coordinates2meter : meter2coordinates, source, abbreviated);
}

const CHAR* GeoProjectionConverter::get_elevation_unit_description_string(BOOL abbreviated, BOOL source) const
{
  if (!elevation_units_set[source ? 0 : 1]) return "units";
  return unit_description(source ? elevation2meter : meter2elevation, source, abbreviated);
}

// ---- conversion ----

BOOL GeoProjectionConverter::to_lon_lat_ele(const F64* point, F64* longitude, F64* latitude, F64* elevation_in_meter) const
{
  // point holds three values in source units. Returns FALSE without a source projection, for a
  // kind with no inverse, or when the inverse fails, and leaves the outputs untouched in each of
  // these cases.
  if (source_projection == 0) return FALSE;
  const GeoProjectionKind* kind = geo_projection_kind(source_projection->type);
  // the NONE kind has no coordinates to convert
  if (kind == 0 || kind->inverse == 0) return FALSE;
  F64 lon, lat;
  BOOL ok;
  // Scaled kinds receive x and y in meters. z is scaled by the coordinate factor only for ECEF,
  // where it is a coordinate, and is passed raw otherwise. Unscaled kinds receive all three raw
  // values.
  if (kind->scaled)
  {
    const F64 z = (source_projection->type == GEO_PROJECTION_ECEF) ? point[2] * coordinates2meter : point[2];
    ok = kind->inverse(source_projection, ellipsoid, point[0] * coordinates2meter, point[1] * coordinates2meter, z, &lon, &lat);
  }
  else
  {
    ok = kind->inverse(source_projection, ellipsoid, point[0], point[1], point[2], &lon, &lat);
  }
  // The elevation is always point[2] times elevation2meter, whatever the kind; for ECEF that is
  // the z coordinate scaled by the elevation factor.
  if (!ok) return FALSE;
  *longitude = lon;
  *latitude = lat;
  *elevation_in_meter = point[2] * elevation2meter;
  return TRUE;
}
