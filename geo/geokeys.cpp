// GeoTIFF keys: reading a key directory into the source projection, building
// the key list of a projection, and the single-key getters of the GeoTIFF
// raster writer.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionkinds.hpp"
#include "geo/geotables.hpp"
#include "geo/geoutil.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

// A key's tiff_tag_location equals this when its value_offset is an index into the double
// parameters rather than the value itself; KeyListBuilder::add_double writes it and the readers
// check it.
#define GEO_DOUBLE_PARAMS_TAG 34736

// Linear search of the kept keys in stored order, so with duplicate ids the first one wins;
// returns 0 when nothing is kept or the id is absent.
const GeoKeyEntry* GeoProjectionConverter::find_geo_key(U16 key_id) const
{
  for (I32 i = 0; i < num_geo_keys; i++)
  {
    if (geo_keys[i].key_id == key_id) return &geo_keys[i];
  }
  return 0;
}

BOOL GeoProjectionConverter::get_double_from_geo_key(U16 key_id, F64* value) const
{
  const GeoKeyEntry* key = find_geo_key(key_id);
  // Only a single double held in the double-parameter array is accepted; a key stored inline
  // (location 0) or with a count above one makes the getter report FALSE.
  if (key == 0 || key->tiff_tag_location != GEO_DOUBLE_PARAMS_TAG || key->count != 1) return FALSE;
  // Guards the index against the kept array, so a directory whose offset points past its doubles
  // yields FALSE instead of reading out of bounds.
  if (geo_double_params == 0 || key->value_offset >= num_geo_double_params) return FALSE;
  *value = geo_double_params[key->value_offset];
  return TRUE;
}

BOOL GeoProjectionConverter::set_GTModelTypeGeoKey(I32 value, CHAR* description)
{
  // Only models 0, 2 and 3 are handled here; model 1 (projected) is skipped by
  // set_projection_from_geo_keys and any other value gives FALSE.
  switch (value)
  {
  case 0: return set_no_projection(description, TRUE);
  case 2: return set_longlat_projection(description, TRUE);
  case 3: return set_ecef_projection(description, TRUE);
  }
  return FALSE;
}

BOOL GeoProjectionConverter::set_ProjectedCSTypeGeoKey(I32 value, CHAR* description)
{
  // The user-defined code sets no projection; it only succeeds here so that the transformation
  // keys can build one later, and the caller revokes that success if they fail to.
  if (value == 32767)
  {
    geo_describe(description, "user-defined");
    return TRUE;
  }
  // Any code other than the user-defined one must be resolved by set_epsg_code; otherwise a
  // message is printed and FALSE returned.
  if (set_epsg_code(value, description, TRUE)) return TRUE;
  fprintf(stderr, "set_ProjectedCSTypeGeoKey: look-up for %d not implemented\n", value);
  return FALSE;
}

// Returns a GCS code to pass to set_gcs, or 0 when there is none, and in *ellipsoid_id an
// ellipsoid id or -1; the caller keeps each result only when it is non-zero or not -1.
static I32 gcs_of_geographic_type(I32 value, I32* ellipsoid_id)
{
  *ellipsoid_id = -1;
  switch (value)
  {
  // codes that only tell the ellipsoid
  case 4001: *ellipsoid_id = 1; return 0;
  // Every code of this group yields 0 with an ellipsoid id, so set_projection_from_geo_keys falls
  // back to set_ellipsoid_only for them.
  case 4002: *ellipsoid_id = 16; return 0;
  case 4003: *ellipsoid_id = 2; return 0;
  case 4004: case 4005: *ellipsoid_id = 3; return 0;
  case 4006: *ellipsoid_id = 4; return 0;
  case 4008: case 4009: *ellipsoid_id = 5; return 0;
  case 4010: case 4011: case 4012: case 4013: case 4014: case 4034: *ellipsoid_id = 6; return 0;
  case 4015: case 4016: case 4017: *ellipsoid_id = 7; return 0;
  case 4018: *ellipsoid_id = 17; return 0;
  case 4019: *ellipsoid_id = 11; return 0;
  case 4020: *ellipsoid_id = 12; return 0;
  case 4022: case 4023: *ellipsoid_id = 14; return 0;
  case 4024: *ellipsoid_id = 15; return 0;
  case 4030: *ellipsoid_id = 23; return 0;
  // datums
  case 4152: case 4957: return 4152;
  // These codes are passed on unchanged, while the surrounding cases fold two codes into one, e.g.
  // 4957 becomes 4152.
  case 4167: case 4267: case 4269: case 4283: case 4322: case 4326: case 4619: case 6322: case 7844: return value;
  case 4759: case 4893: return 4759;
  case 6318: case 6319: return 6318;
  case 6782: case 6783: return 6783;
  // accepted without effect
  case 4140: case 4617: case 32767: return 0;
  }
  // any other code is looked up like a datum option (built-in table, then gcs.csv)
  return value;
}

// Returns the ellipsoid id for a datum key, or -1 when the datum sets no ellipsoid here, either
// because it is listed below or because the datum table knows it and the geographic-type or
// projection key sets it instead.
static I32 ellipsoid_of_geodetic_datum(I32 value)
{
  switch (value)
  {
  case 6001: return 1;
  case 6002: return 16;
  case 6003: case 6202: case 6203: return 2;
  case 6004: case 6005: return 3;
  case 6006: return 4;
  case 6008: case 6009: return 5;
  case 6010: case 6011: case 6012: case 6013: case 6014: case 6034: return 6;
  case 6015: case 6016: case 6017: return 7;
  case 6018: return 17;
  case 6019: return 11;
  case 6020: return 12;
  case 6022: case 6023: return 14;
  case 6024: return 15;
  case 6030: return 23;
  case 6140: case 6167: case 6267: case 6269: case 6283: case 6322: case 6326: case 6619: case 9844: case 32767: return -1;
  }
  // the datum of a geographic system of the datum table (6152 of NAD83(HARN),
  // ...): its GeographicTypeGeoKey or projection code gives that datum
  if (find_geo_datum_by_datum_code(value)) return -1;
  fprintf(stderr, "GeogGeodeticDatumGeoKey: look-up for %d not implemented\n", value);
  return -1;
}

// Names only the transformation codes that are not built, for the message of
// set_projection_from_geo_keys; unlisted codes give 0 and the numeric message is printed instead.
static const CHAR* coord_trans_name(I32 value)
{
  switch (value)
  {
  case 2: return "CT_TransvMercator_Modified_Alaska";
  case 4: return "CT_ObliqueMercator_Laborde";
  case 5: return "CT_ObliqueMercator_Rosenmund";
  case 6: return "CT_ObliqueMercator_Spherical";
  case 7: return "CT_Mercator";
  case 9: return "CT_LambertConfConic_Helmert";
  case 10: return "CT_LambertAzimEqualArea";
  case 12: return "CT_AzimuthalEquidistant";
  case 13: return "CT_EquidistantConic";
  case 14: return "CT_Stereographic";
  case 15: return "CT_PolarStereographic";
  case 17: return "CT_Equirectangular";
  case 18: return "CT_CassiniSoldner";
  case 19: return "CT_Gnomonic";
  case 20: return "CT_MillerCylindrical";
  case 21: return "CT_Orthographic";
  case 22: return "CT_Polyconic";
  case 23: return "CT_Robinson";
  case 24: return "CT_Sinusoidal";
  case 25: return "CT_VanDerGrinten";
  case 26: return "CT_NewZealandMapGrid";
  case 27: return "CT_TransvMercator_SouthOriented";
  }
  return 0;
}

// Builds the source projection of a user-defined coordinate transformation
// from its parameter keys (parameter[k]: the index into doubles of key
// 3078 + k, or -1). FALSE when a parameter it needs is missing.
BOOL GeoProjectionConverter::set_projection_from_transform_keys(I32 transform, const I32* parameter, const F64* doubles, CHAR* description)
{
  // One slot per key id from 3078 to 3096, 19 in all; ids such as 3090, 3091 and 3095 have slots
  // but are never filled by the caller.
  F64 v[3097 - 3078];
  BOOL has[3097 - 3078];
  for (I32 k = 0; k < 3097 - 3078; k++)
  {
    has[k] = (parameter[k] >= 0);
    // Example: key 3082 stored with value_offset 2 gives parameter[4] == 2, so v[4] = doubles[2];
    // the caller only stores indices below num_doubles, which keeps this read in range.
    v[k] = has[k] ? doubles[parameter[k]] : 0.0;
  }
#define HAS(id) has[(id) - 3078]
#define VAL(id) v[(id) - 3078]
  // False easting and northing arrive in the source's coordinate units and are multiplied by
  // coordinates2meter into meters; angles and scale factors are passed unchanged.
  F64 fe = 0, fn = 0, lat = 0, lon = 0;
  BOOL ok = FALSE;
  switch (transform)
  {
  case 1: // transverse Mercator: the central meridian in 3088, else 3080
    // Each case first checks that every required parameter is present and calls no setter
    // otherwise, so a missing key leaves the source unset and ok FALSE.
    ok = HAS(3082) && HAS(3083) && HAS(3081) && (HAS(3088) || HAS(3080)) && HAS(3092);
    if (ok)
    {
      lon = HAS(3088) ? VAL(3088) : VAL(3080);
      set_transverse_mercator_projection(VAL(3082) * coordinates2meter, VAL(3083) * coordinates2meter, VAL(3081), lon, VAL(3092), 0);
      geo_describe(description, "generic transverse mercator");
    }
    break;
  case 8: // Lambert conformal conic with two parallels
    // Each value may come from either of two keys, for example the false easting from 3082 or else
    // 3086, and the longitude from 3088, 3080 or 3084 in that order.
    ok = (HAS(3082) || HAS(3086)) && (HAS(3083) || HAS(3087)) && (HAS(3081) || HAS(3085)) &&
         (HAS(3088) || HAS(3080) || HAS(3084)) && HAS(3078) && HAS(3079);
    if (ok)
    {
      fe = HAS(3082) ? VAL(3082) : VAL(3086);
      fn = HAS(3083) ? VAL(3083) : VAL(3087);
      lat = HAS(3081) ? VAL(3081) : VAL(3085);
      lon = HAS(3088) ? VAL(3088) : (HAS(3080) ? VAL(3080) : VAL(3084));
      // A longitude of exactly 0.0 from 3088 is replaced by 3080 when that key exists; e.g. 3088 =
      // 0.0 and 3080 = -96.0 gives lon = -96.0.
      if (lon == 0.0 && HAS(3080)) lon = VAL(3080);
      set_lambert_conformal_conic_projection(fe * coordinates2meter, fn * coordinates2meter, lat, lon, VAL(3078), VAL(3079), 0);
      geo_describe(description, "generic lambert conformal conic");
    }
    break;
  case 11: // Albers equal area
    ok = HAS(3082) && HAS(3083) && HAS(3081) && (HAS(3088) || HAS(3080)) && HAS(3078) && HAS(3079);
    if (ok)
    {
      lon = HAS(3088) ? VAL(3088) : VAL(3080);
      if (lon == 0.0 && HAS(3080)) lon = VAL(3080);
      set_albers_equal_area_conic_projection(VAL(3082) * coordinates2meter, VAL(3083) * coordinates2meter, VAL(3081), lon, VAL(3078),
                                             VAL(3079), 0);
      geo_describe(description, "generic albers equal area");
    }
    break;
  case 16: // oblique stereographic
    ok = HAS(3082) && HAS(3083) && HAS(3081) && (HAS(3088) || HAS(3080)) && HAS(3092);
    if (ok)
    {
      lon = HAS(3088) ? VAL(3088) : VAL(3080);
      set_oblique_stereographic_projection(VAL(3082) * coordinates2meter, VAL(3083) * coordinates2meter, VAL(3081), lon, VAL(3092), 0);
      geo_describe(description, "generic oblique stereographic");
    }
    break;
  case 3: // Hotine oblique Mercator; the rectified grid angle defaults to the azimuth
    // Hotine uses 3089 as latitude of the centre, 3094 as azimuth and 3093 as scale, matching what
    // get_geo_keys_from_projection writes for that projection.
    ok = HAS(3082) && HAS(3083) && HAS(3089) && HAS(3088) && HAS(3094) && HAS(3093);
    if (ok)
    {
      const F64 angle = HAS(3096) ? VAL(3096) : VAL(3094);
      set_hotine_oblique_mercator_projection(VAL(3082) * coordinates2meter, VAL(3083) * coordinates2meter, VAL(3089), VAL(3088),
                                             VAL(3094), angle, VAL(3093), 0);
      geo_describe(description, "generic hotine oblique mercator");
    }
    break;
  }
#undef HAS
#undef VAL
  // A transformation code other than 1, 3, 8, 11 and 16 reaches here with ok still FALSE.
  return ok;
}

// Keeps own copies of the keys and their parameters.
void GeoProjectionConverter::keep_geo_keys(I32 num_keys, const GeoKeyEntry* keys, I32 num_ascii, const CHAR* ascii, I32 num_doubles,
                                           const F64* doubles)
{
  // The copies are made with malloc; counts are only set for non-empty arrays, so this relies on
  // clear_geo_keys having emptied the previous copies beforehand.
  geo_keys = (GeoKeyEntry*)malloc(sizeof(GeoKeyEntry) * num_keys);
  memcpy(geo_keys, keys, sizeof(GeoKeyEntry) * num_keys);
  num_geo_keys = num_keys;
  if (num_ascii > 0)
  {
    // One extra byte holds a terminating zero, so the ASCII parameters can be read as a C string
    // even when the input was not terminated.
    geo_ascii_params = (CHAR*)malloc(num_ascii + 1);
    memcpy(geo_ascii_params, ascii, num_ascii);
    geo_ascii_params[num_ascii] = '\0';
    num_geo_ascii_params = num_ascii;
  }
  if (num_doubles > 0)
  {
    geo_double_params = (F64*)malloc(sizeof(F64) * num_doubles);
    memcpy(geo_double_params, doubles, sizeof(F64) * num_doubles);
    num_geo_double_params = num_doubles;
  }
}

BOOL GeoProjectionConverter::set_projection_from_geo_keys(I32 num_keys, const GeoKeyEntry* keys, I32 num_ascii, const CHAR* ascii,
                                                          I32 num_doubles, const F64* doubles, CHAR* description)
{
  // the keys replace whatever the source had, including what earlier keys set
  reset_projection(TRUE);
  // Cleared before the early return, so an empty or null key list leaves neither a projection nor
  // stale keys behind, and nothing is kept.
  clear_geo_keys();
  if (num_keys < 1 || keys == 0) return FALSE;
  // The source units are saved before any key can change them.
  saved_units = get_source_units();
  // A null or negative array becomes an empty one, so with no doubles every parameter key is
  // rejected below and parameter[] stays -1.
  if (doubles == 0 || num_doubles < 0) num_doubles = 0;
  if (ascii == 0 || num_ascii < 0) num_ascii = 0;

  BOOL result = FALSE;
  I32 gcs = 0;
  I32 ellipsoid_id = -1;
  I32 transform = 0;
  BOOL user_defined = FALSE;
  BOOL built = FALSE;
  I32 geog_linear_units = 0;
  I32 proj_linear_units = 0;
  I32 parameter[3097 - 3078];
  for (I32 k = 0; k < 3097 - 3078; k++) parameter[k] = -1;

  // Keys are only collected in this loop, except models, projected codes and vertical keys, which
  // set state at once; a later key of the same id overwrites an earlier one, so the last wins.
  for (I32 i = 0; i < num_keys; i++)
  {
    const GeoKeyEntry& key = keys[i];
    const I32 value = key.value_offset;
    switch (key.key_id)
    {
    case 1024:
      // a projected model (1) takes its projection from the other keys, whatever their order
      if (value != 1) result = set_GTModelTypeGeoKey(value, description);
      break;
    case 2048:
    {
      I32 id;
      const I32 found = gcs_of_geographic_type(value, &id);
      // A non-zero GCS or a valid ellipsoid id overrides what an earlier key set; a later datum or
      // ellipsoid key can still replace the ellipsoid id.
      if (found) gcs = found;
      if (id != -1) ellipsoid_id = id;
      break;
    }
    case 2050:
    {
      const I32 id = ellipsoid_of_geodetic_datum(value);
      if (id != -1) ellipsoid_id = id;
      break;
    }
    case 2052:
      // Only three unit codes are accepted; any other prints a message and leaves
      // geog_linear_units at 0, so no unit is applied for it.
      if (value == 9001 || value == 9002 || value == 9003)
        geog_linear_units = value;
      else
        fprintf(stderr, "GeogLinearUnitsGeoKey: look-up for %d not implemented\n", value);
      break;
    case 2056:
    {
      const I32 id = ellipsoid_id_from_epsg_code(value);
      if (id != -1) ellipsoid_id = id;
      break;
    }
    case 3072:
      result = set_ProjectedCSTypeGeoKey(value, description);
      user_defined = (value == 32767);
      break;
    case 3075:
      // Only these five transformations can be built by set_projection_from_transform_keys; any
      // other resets transform to 0, which also cancels an earlier supported one.
      if (value == 1 || value == 3 || value == 8 || value == 11 || value == 16)
      {
        transform = value;
      }
      else
      {
        transform = 0;
        const CHAR* name = coord_trans_name(value);
        if (name) fprintf(stderr, "ProjCoordTransGeoKey: %s not implemented\n", name);
        else fprintf(stderr, "ProjCoordTransGeoKey: look-up for %d not implemented\n", value);
      }
      break;
    case 3076:
      proj_linear_units = value;
      break;
    // Each parameter key is recorded by its index into doubles, in the slot key_id - 3078, and
    // read only after the loop.
    case 3078: case 3079: case 3080: case 3081: case 3082: case 3083: case 3084: case 3085: case 3086: case 3087: case 3088:
    case 3089: case 3092: case 3093: case 3094: case 3096:
      // a parameter is used only when it really points into the given doubles
      if (key.tiff_tag_location == GEO_DOUBLE_PARAMS_TAG && key.count == 1 && value < num_doubles)
        parameter[key.key_id - 3078] = value;
      else
        fprintf(stderr, "WARNING: ignoring GeoTIFF key %d whose value is not one of the %d double parameters\n", key.key_id, num_doubles);
      break;
    case 4096:
      set_VerticalCSTypeGeoKey(value);
      break;
    case 4099:
      set_VerticalUnitsGeoKey(value);
      break;
    default:
      break;
    }
  }

  // units are applied after all keys, so that they hold whatever the key order
  if (geog_linear_units) set_ProjLinearUnitsGeoKey(geog_linear_units, TRUE);
  // Applied after the geographic units, so when both keys are present the projected linear unit is
  // the one that remains.
  if (proj_linear_units) set_ProjLinearUnitsGeoKey(proj_linear_units, TRUE);

  // A GCS code takes precedence; the ellipsoid id is used alone only when no GCS was found and it
  // differs from the current ellipsoid.
  if (gcs)
  {
    if (!set_gcs(gcs)) fprintf(stderr, "GeographicTypeGeoKey: look-up for %d not implemented\n", gcs);
  }
  else if (ellipsoid_id != -1 && ellipsoid_id != ellipsoid->id)
  {
    set_ellipsoid_only(ellipsoid_id, 0);
  }

  // Built after units and datum are applied, so coordinates2meter already holds the final unit
  // when the false easting and northing are converted.
  if (transform && set_projection_from_transform_keys(transform, parameter, doubles, description)) result = built = TRUE;

  // a user-defined projection that could not be built is no success
  if (user_defined && !built) result = FALSE;

  // a key list that sets no projection leaves none behind
  if (!has_projection(TRUE)) result = FALSE;
  // On failure the projection is cleared again, but the keys are still kept below, so the
  // single-key getters can report them either way.
  if (!result) reset_projection(TRUE);

  keep_geo_keys(num_keys, keys, num_ascii, ascii, num_doubles, doubles);
  source_from_geo_keys = TRUE;
  return result;
}

// ---- building the key list of a projection ----

namespace
{
// Collects keys and their doubles; add stores the value inline with location 0 (truncated to 16
// bits), while add_double stores the index the double gets, so the first double has offset 0, the
// next 1, and so on.
struct KeyListBuilder
{
  std::vector<GeoKeyEntry> keys;
  std::vector<F64> doubles;
  void add(U16 id, I32 value)
  {
    GeoKeyEntry key = { id, 0, 1, (U16)value };
    keys.push_back(key);
  }
  void add_double(U16 id, F64 value)
  {
    GeoKeyEntry key = { id, GEO_DOUBLE_PARAMS_TAG, 1, (U16)doubles.size() };
    keys.push_back(key);
    doubles.push_back(value);
  }
};
}

// Outputs are zeroed first so a caller sees empty arrays on FALSE; on TRUE the arrays come from
// malloc and are not kept, so the caller owns and frees them, and *doubles stays 0 when no double
// was added.
BOOL GeoProjectionConverter::get_geo_keys_from_projection(I32* num_keys, GeoKeyEntry** keys, I32* num_doubles, F64** doubles,
                                                          BOOL source) const
{
  *num_keys = 0;
  *keys = 0;
  *num_doubles = 0;
  *doubles = 0;
  const GeoProjectionParameters* projection = get_projection(source);
  if (projection == 0 || projection->type == GEO_PROJECTION_NONE) return FALSE;

  // false easting and northing in that side's units
  const F64 to_units = source ? 1.0 / coordinates2meter : meter2coordinates;
  const I16 vertical = get_VerticalCSTypeGeoKey();
  KeyListBuilder b;
  switch (projection->type)
  {
  case GEO_PROJECTION_ECEF:
    b.add(1024, 3);
    b.add(2048, get_GeographicTypeGeoKey());
    break;
  case GEO_PROJECTION_LONG_LAT:
  case GEO_PROJECTION_LAT_LONG:
    b.add(1024, 2);
    b.add(2048, get_GeographicTypeGeoKey());
    b.add(4099, get_VerticalUnitsGeoKey(source));
    if (vertical) b.add(4096, vertical);
    break;
  default:
  {
    const I16 code = get_ProjectedCSTypeGeoKey(source);
    // A projection with a usable code is written as that code alone, without transformation
    // parameters.
    if (code != 0 && code != 32767)
    {
      b.add(1024, 1);
      b.add(3072, code);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      b.add(4099, get_VerticalUnitsGeoKey(source));
      if (vertical) b.add(4096, vertical);
      break;
    }
    // Without a usable code the projection is written as user-defined, with its transformation and
    // parameters, which set_projection_from_geo_keys can read back.
    b.add(1024, 1);
    b.add(3072, 32767);
    if (projection->type == GEO_PROJECTION_LCC)
    {
      const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)projection;
      b.add(3075, 8);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      // The keys are appended in the order of these calls and are not sorted by id.
      b.add_double(3078, lcc->lcc_first_std_parallel_degree);
      b.add_double(3079, lcc->lcc_second_std_parallel_degree);
      b.add_double(3088, lcc->lcc_long_meridian_degree);
      b.add_double(3081, lcc->lcc_lat_origin_degree);
      b.add_double(3082, lcc->lcc_false_easting_meter * to_units);
      b.add_double(3083, lcc->lcc_false_northing_meter * to_units);
    }
    else if (projection->type == GEO_PROJECTION_TM)
    {
      const GeoProjectionParametersTM* tm = (const GeoProjectionParametersTM*)projection;
      b.add(3075, 1);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      b.add_double(3088, tm->tm_long_meridian_degree);
      b.add_double(3081, tm->tm_lat_origin_degree);
      b.add_double(3092, tm->tm_scale_factor);
      b.add_double(3082, tm->tm_false_easting_meter * to_units);
      b.add_double(3083, tm->tm_false_northing_meter * to_units);
    }
    else if (projection->type == GEO_PROJECTION_AEAC)
    {
      const GeoProjectionParametersAEAC* aeac = (const GeoProjectionParametersAEAC*)projection;
      b.add(3075, 11);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      b.add_double(3078, aeac->aeac_first_std_parallel_degree);
      b.add_double(3079, aeac->aeac_second_std_parallel_degree);
      b.add_double(3088, aeac->aeac_long_center_degree);
      b.add_double(3081, aeac->aeac_lat_center_degree);
      b.add_double(3082, aeac->aeac_false_easting_meter * to_units);
      b.add_double(3083, aeac->aeac_false_northing_meter * to_units);
    }
    else if (projection->type == GEO_PROJECTION_HOM)
    {
      const GeoProjectionParametersHOM* hom = (const GeoProjectionParametersHOM*)projection;
      b.add(3075, 3);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      b.add_double(3088, hom->hom_long_center_degree);
      b.add_double(3089, hom->hom_lat_center_degree);
      b.add_double(3094, hom->hom_azimuth_degree);
      b.add_double(3096, hom->hom_rectified_grid_angle_degree);
      b.add_double(3093, hom->hom_scale_factor);
      b.add_double(3082, hom->hom_false_easting_meter * to_units);
      b.add_double(3083, hom->hom_false_northing_meter * to_units);
    }
    else if (projection->type == GEO_PROJECTION_OS)
    {
      // written like the transverse Mercator, so that the projection is not lost
      const GeoProjectionParametersOS* os = (const GeoProjectionParametersOS*)projection;
      b.add(3075, 16);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      b.add_double(3088, os->os_long_meridian_degree);
      b.add_double(3081, os->os_lat_origin_degree);
      b.add_double(3092, os->os_scale_factor);
      b.add_double(3082, os->os_false_easting_meter * to_units);
      b.add_double(3083, os->os_false_northing_meter * to_units);
    }
    else if (projection->type == GEO_PROJECTION_UTM && ((const GeoProjectionParametersUTM*)projection)->utm_zone_number >= 0)
    {
      // a UTM zone on a datum without code: the transverse Mercator it is
      const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)projection;
      b.add(3075, 1);
      b.add(3076, get_ProjLinearUnitsGeoKey(source));
      b.add_double(3088, (F64)utm->utm_long_meridian);
      b.add_double(3081, 0.0);
      b.add_double(3092, 0.9996);
      b.add_double(3082, 500000.0 * to_units);
      // The southern hemisphere gets a false northing of 10000000 m, the northern one 0, both
      // converted to the side's units.
      b.add_double(3083, (utm->utm_northern_hemisphere ? 0.0 : 10000000.0) * to_units);
    }
    else
    {
      fprintf(stderr, "get_geo_keys_from_projection for generic projection not implemented\n");
      // Returns FALSE with the outputs still zero, as set on entry.
      return FALSE;
    }
    // Every user-defined projection also gets the geographic type, the vertical units and, when
    // non-zero, the vertical system.
    b.add(2048, get_GeographicTypeGeoKey());
    b.add(4099, get_VerticalUnitsGeoKey(source));
    if (vertical) b.add(4096, vertical);
  }
  }

  *num_keys = (I32)b.keys.size();
  *keys = (GeoKeyEntry*)malloc(sizeof(GeoKeyEntry) * b.keys.size());
  memcpy(*keys, b.keys.data(), sizeof(GeoKeyEntry) * b.keys.size());
  // Projections with a usable code or no projected model add no doubles, so *num_doubles and
  // *doubles stay 0.
  if (!b.doubles.empty())
  {
    *num_doubles = (I32)b.doubles.size();
    *doubles = (F64*)malloc(sizeof(F64) * b.doubles.size());
    memcpy(*doubles, b.doubles.data(), sizeof(F64) * b.doubles.size());
  }
  return TRUE;
}

// ---- single-key getters of the GeoTIFF raster writer ----

#define STORED_SHORT(id) \
  { const GeoKeyEntry* key = find_geo_key(id); if (key && key->tiff_tag_location == 0) return (I16)key->value_offset; }
// Returns the kept double only when get_double_from_geo_key finds a single in-range double
// parameter; otherwise execution continues to the getter's own fallback.
#define STORED_DOUBLE(id) \
  { F64 value; if (get_double_from_geo_key(id, &value)) return value; }

I16 GeoProjectionConverter::get_GTModelTypeGeoKey() const
{
  // A key kept from set_projection_from_geo_keys is reported first; only without it is the value
  // derived from the current source projection.
  STORED_SHORT(1024);
  if (source_projection == 0) return 0;
  switch (source_projection->type)
  {
  case GEO_PROJECTION_UTM: case GEO_PROJECTION_LCC: case GEO_PROJECTION_TM: case GEO_PROJECTION_AEAC: case GEO_PROJECTION_HOM:
  case GEO_PROJECTION_OS:
    return 1;
  case GEO_PROJECTION_LONG_LAT: case GEO_PROJECTION_LAT_LONG:
    return 2;
  case GEO_PROJECTION_ECEF:
    return 3;
  }
  // Types not listed, and a projection of none, give 0.
  return 0;
}

I16 GeoProjectionConverter::get_GeographicTypeGeoKey() const
{
  STORED_SHORT(2048);
  // An explicit GCS code wins over the ellipsoid; gcs_code is -1 when none is set.
  if (gcs_code != -1) return (I16)gcs_code;
  switch (ellipsoid->id)
  {
  case 1: return 4001;
  case 2: return 4003;
  case 3: return 4004;
  case 4: return 4006;
  case 5: return 4267;
  case 6: return 4034;
  case 11: return 4269;
  case 12: return 4020;
  case 14: return 4022;
  case 15: return 4024;
  case 16: return 4002;
  case 17: return 4018;
  case 22: return 4322;
  case 23: return 4326;
  }
  // An ellipsoid without a listed code gives 0 after a message.
  fprintf(stderr, "GeographicTypeGeoKey: look-up for ellipsoid with id %d not implemented\n", ellipsoid->id);
  return 0;
}

I16 GeoProjectionConverter::get_GeogGeodeticDatumGeoKey() const
{
  STORED_SHORT(2050);
  // Without a GCS there is no datum code to report, so 0 is returned.
  if (gcs_code == -1) return 0;
  // the datum's own code (NAD83(CSRS), (2011) and (PA11) differ from the GCS code + 2000)
  return (I16)datum_code;
}

// Each of these getters reports only a kept key and otherwise returns 0 or 0.0, so they derive
// nothing from the current projection.
I16 GeoProjectionConverter::get_GeogPrimeMeridianGeoKey() const { STORED_SHORT(2051); return 0; }
F64 GeoProjectionConverter::get_GeogLinearUnitSizeGeoKey() const { STORED_DOUBLE(2053); return 0.0; }
I16 GeoProjectionConverter::get_GeogAngularUnitsGeoKey() const { STORED_SHORT(2054); return 0; }
F64 GeoProjectionConverter::get_GeogAngularUnitSizeGeoKey() const { STORED_DOUBLE(2055); return 0.0; }
F64 GeoProjectionConverter::get_GeogSemiMajorAxisGeoKey() const { STORED_DOUBLE(2057); return 0.0; }
F64 GeoProjectionConverter::get_GeogSemiMinorAxisGeoKey() const { STORED_DOUBLE(2058); return 0.0; }
F64 GeoProjectionConverter::get_GeogInvFlatteningGeoKey() const { STORED_DOUBLE(2059); return 0.0; }
I16 GeoProjectionConverter::get_GeogAzimuthUnitsGeoKey() const { STORED_SHORT(2060); return 0; }
F64 GeoProjectionConverter::get_GeogPrimeMeridianLongGeoKey() const { STORED_DOUBLE(2061); return 0.0; }

I16 GeoProjectionConverter::get_GeogEllipsoidGeoKey() const
{
  STORED_SHORT(2056);
  // A code of 0 from geo_ellipsoid_epsg_code means no code is known for this ellipsoid, which
  // leads to the message and a result of 0.
  const I32 code = geo_ellipsoid_epsg_code(ellipsoid->id);
  if (code != 0) return (I16)code;
  fprintf(stderr, "GeogEllipsoidGeoKey: look-up for ellipsoid with id %d not implemented\n", ellipsoid->id);
  return 0;
}
