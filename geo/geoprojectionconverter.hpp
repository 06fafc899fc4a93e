// The projection model of the tools: a source projection (the projection of
// the points and of the rasters made from them), an optional target
// projection, one datum with its ellipsoid shared by both sides, horizontal
// and elevation units per side and a vertical datum.
//
// It turns a source point into longitude, latitude and elevation, describes
// the source as GeoTIFF keys, EPSG codes and projection (.prj) text, and is
// filled from command-line options, GeoTIFF keys, EPSG codes or WKT.
//
// No method throws. Every "description" argument is optional (NULL allowed);
// when given it must hold at least GEO_DESCRIPTION_SIZE characters and
// receives a one-line text.
#ifndef QUORVANE_GEOPROJECTIONCONVERTER_HPP
#define QUORVANE_GEOPROJECTIONCONVERTER_HPP

#include "base/mydefs.hpp"

#include <cstdio>
#include <string>
#include <vector>

// Size of the description buffers the setters write into (text plus NUL).
#define GEO_DESCRIPTION_SIZE 256

// One key of a GeoTIFF key directory.
struct GeoKeyEntry
{
  U16 key_id;
  U16 tiff_tag_location;  // 0: value_offset is the value; 34736: index into the doubles
  U16 count;
  U16 value_offset;
};

// The ellipsoid in force (one per converter).
class GeoProjectionEllipsoid
{
public:
  I32 id;                              // row of the ellipsoid table, 1 to 24
  const CHAR* name;                    // the row's name, not owned
  F64 equatorial_radius;               // a [m]
  F64 polar_radius;                    // b = a*sqrt(1 - e^2)
  F64 eccentricity_squared;            // e^2
  F64 inverse_flattening;              // 1/f
  F64 eccentricity_prime_squared;      // e'^2 = e^2/(1 - e^2)
  F64 eccentricity;                    // e
  F64 eccentricity_e1;                 // (1 - sqrt(1 - e^2))/(1 + sqrt(1 - e^2))
  GeoProjectionEllipsoid();
};

// Projection kinds.
#define GEO_PROJECTION_UTM       0
#define GEO_PROJECTION_LCC       1
#define GEO_PROJECTION_TM        2
#define GEO_PROJECTION_LONG_LAT  3
#define GEO_PROJECTION_LAT_LONG  4
#define GEO_PROJECTION_ECEF      5
#define GEO_PROJECTION_AEAC      6
#define GEO_PROJECTION_HOM       7
#define GEO_PROJECTION_OS        8
#define GEO_PROJECTION_NONE      9

// Head of every projection record. Records are plain data; the kind-specific
// records below extend it. LONG_LAT, LAT_LONG, ECEF and NONE are head only.
class GeoProjectionParameters
{
public:
  I32 type;        // GEO_PROJECTION_*, -1 until a setter fills the record
  I16 geokey;      // EPSG projected coordinate-system code, 0 when not set from one
  I16 gcs;         // gcs_code at the moment geokey was stored
  CHAR name[256];  // text shown to the user
  GeoProjectionParameters() : type(-1), geokey(0), gcs(0) { name[0] = '\0'; }
  // records of every kind are owned and deleted through this head
  virtual ~GeoProjectionParameters() {}
};

class GeoProjectionParametersUTM : public GeoProjectionParameters
{
public:
  I32 utm_zone_number;          // -1: choose automatically (target only)
  CHAR utm_zone_letter;         // ' ' when given by number
  BOOL utm_northern_hemisphere;
  I32 utm_long_meridian;        // whole degrees, zone*6 - 183
  GeoProjectionParametersUTM() : utm_zone_number(0), utm_zone_letter(' '), utm_northern_hemisphere(TRUE), utm_long_meridian(0) {}
};

class GeoProjectionParametersLCC : public GeoProjectionParameters
{
public:
  F64 lcc_false_easting_meter;
  F64 lcc_false_northing_meter;
  F64 lcc_lat_origin_degree;
  F64 lcc_long_meridian_degree;
  F64 lcc_first_std_parallel_degree;
  F64 lcc_second_std_parallel_degree;
  F64 lcc_lat_origin_radian;
  F64 lcc_long_meridian_radian;
  F64 lcc_first_std_parallel_radian;
  F64 lcc_second_std_parallel_radian;
  F64 lcc_scale_factor;         // 1.0 for the two-parallel form; k0 of the one-parallel form
  // derived constants
  F64 lcc_n;
  F64 lcc_aF;
  F64 lcc_rho0;
  GeoProjectionParametersLCC();
};

class GeoProjectionParametersTM : public GeoProjectionParameters
{
public:
  F64 tm_false_easting_meter;
  F64 tm_false_northing_meter;
  F64 tm_lat_origin_degree;
  F64 tm_long_meridian_degree;
  F64 tm_scale_factor;
  F64 tm_lat_origin_radian;
  F64 tm_long_meridian_radian;
  // derived constants: the meridional-arc coefficients A', B', C', D', E'
  F64 tm_ap;
  F64 tm_bp;
  F64 tm_cp;
  F64 tm_dp;
  F64 tm_ep;
  GeoProjectionParametersTM();
};

class GeoProjectionParametersAEAC : public GeoProjectionParameters
{
public:
  F64 aeac_false_easting_meter;
  F64 aeac_false_northing_meter;
  F64 aeac_lat_center_degree;
  F64 aeac_long_center_degree;
  F64 aeac_first_std_parallel_degree;
  F64 aeac_second_std_parallel_degree;
  F64 aeac_lat_center_radian;
  F64 aeac_long_center_radian;
  F64 aeac_first_std_parallel_radian;
  F64 aeac_second_std_parallel_radian;
  // derived constants
  F64 aeac_n;
  F64 aeac_C;
  F64 aeac_two_e;
  F64 aeac_rho0;
  F64 aeac_one_minus_es;
  F64 aeac_a_over_n;
  GeoProjectionParametersAEAC();
};

class GeoProjectionParametersHOM : public GeoProjectionParameters
{
public:
  F64 hom_false_easting_meter;
  F64 hom_false_northing_meter;
  F64 hom_lat_center_degree;
  F64 hom_long_center_degree;
  F64 hom_azimuth_degree;
  F64 hom_rectified_grid_angle_degree;
  F64 hom_scale_factor;
  F64 hom_lat_center_radian;
  F64 hom_long_center_radian;
  F64 hom_azimuth_radian;
  F64 hom_rectified_grid_angle_radian;
  // derived constants
  F64 hom_A;
  F64 hom_B;
  F64 hom_H;
  F64 hom_g0;
  F64 hom_l0;
  GeoProjectionParametersHOM();
};

class GeoProjectionParametersOS : public GeoProjectionParameters
{
public:
  F64 os_false_easting_meter;
  F64 os_false_northing_meter;
  F64 os_lat_origin_degree;
  F64 os_long_meridian_degree;
  F64 os_scale_factor;
  F64 os_lat_origin_radian;
  F64 os_long_meridian_radian;
  // derived constants
  F64 os_R2;
  F64 os_C;
  F64 os_phic0;
  F64 os_sinc0;
  F64 os_cosc0;
  F64 os_ratexp;
  F64 os_K;
  F64 os_gf;
  GeoProjectionParametersOS();
};

// The geodetic tables (gcs.csv, pcs.csv, vertcs.csv) lie in "zuvo/geo/" in the
// folder of the running executable; binaries of a build tree find the one
// copy at the build root by also looking up to three folders above their own.
// Opens the table for reading or prints the three-line missing-table message
// and returns NULL. The caller closes the stream.
FILE* open_geo_csv_file(const CHAR* program_path, BOOL pcs, BOOL vertical);
// The folder that holds the tables ("…/zuvo/geo/"), or "" when none is found.
std::string geo_csv_folder(const CHAR* program_path);
// The name column of the pcs.csv line of that code as a new string (free()),
// NULL when the table is missing or has no such line.
CHAR* lookup_pcs_name(const CHAR* program_path, I32 code);
// Number after the first "UNIT[" and the comma that follows it.
BOOL get_wkt_unit_value(const CHAR* text, F64* value);
// Number after the first occurrence of the name and the comma that follows it.
BOOL get_wkt_parameter_value(const CHAR* text, const CHAR* name, F64* value);
// EPSG angle units 9102 (degree), 9105 (grad), 9110 (sexagesimal DDD.MMSSsss).
// Unknown unit: message and 0; *known (when given) tells which.
F64 angle_to_degrees(F64 value, I32 unit, BOOL* known = 0);
// EPSG length units 9001, 9002, 9003. Unknown unit: message and 0.
F64 length_to_meter(F64 value, I32 unit, BOOL* known = 0);

class GeoProjectionConverter
{
public:
  GeoProjectionConverter();
  ~GeoProjectionConverter();

  // ---- options (command line) ----
  // Takes the projection options from argv and blanks them; keeps a copy of
  // argv[0] as the program path. FALSE after printing an "ERROR: " message.
  BOOL parse(int argc, char* argv[]);
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();
  // Options that rebuild the converter's settings, each followed by a blank.
  std::string unparse() const;
  // The datum (or ellipsoid) other than WGS 84 and the vertical datum that
  // the options set without a projection, each followed by a blank: the
  // datum that an input's projection without one of its own takes.
  std::string unparse_datums() const;
  // The same into a caller's buffer of buffer_size bytes (NUL-terminated);
  // returns the number of characters written, or -1 (and an empty text) when
  // they do not fit.
  I32 unparse(CHAR* buffer, I32 buffer_size) const;
  const CHAR* get_program_path() const { return program_path; }
  void set_program_path(const CHAR* path);

  // ---- projections ----
  BOOL set_projection(GeoProjectionParameters* projection, BOOL source = TRUE);  // takes ownership
  GeoProjectionParameters* get_projection(BOOL source = TRUE) const;
  void reset_projection(BOOL source = TRUE);
  BOOL has_projection(BOOL source = TRUE) const;
  const CHAR* get_projection_name(BOOL source = TRUE) const;

  BOOL set_longlat_projection(CHAR* description, BOOL source = TRUE);
  BOOL set_latlong_projection(CHAR* description, BOOL source = TRUE);
  BOOL set_no_projection(CHAR* description, BOOL source = TRUE);
  BOOL set_ecef_projection(CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  BOOL set_utm_projection(const CHAR* zone, CHAR* description, BOOL source = TRUE, const CHAR* name = 0, BOOL is_mga = FALSE);
  BOOL set_utm_projection_by_zone(I32 zone, BOOL northern, CHAR* description, BOOL source = TRUE, const CHAR* name = 0, BOOL is_mga = FALSE);
  BOOL set_target_utm_projection(CHAR* description, const CHAR* name = 0);
  BOOL set_lambert_conformal_conic_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree, F64 longMeridianDegree,
                                              F64 firstStdParallelDegree, F64 secondStdParallelDegree,
                                              CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  BOOL set_transverse_mercator_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree, F64 longMeridianDegree,
                                          F64 scaleFactor, CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  BOOL set_albers_equal_area_conic_projection(F64 falseEasting, F64 falseNorthing, F64 latCenterDegree, F64 longCenterDegree,
                                              F64 firstStdParallelDegree, F64 secondStdParallelDegree,
                                              CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  BOOL set_hotine_oblique_mercator_projection(F64 falseEasting, F64 falseNorthing, F64 latCenterDegree, F64 longCenterDegree,
                                              F64 azimuthDegree, F64 rectifiedGridAngleDegree, F64 scaleFactor,
                                              CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  BOOL set_oblique_stereographic_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree, F64 longMeridianDegree,
                                            F64 scaleFactor, CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  // Lambert conformal conic with one standard parallel (the latitude of
  // origin) and a scale factor there.
  BOOL set_lambert_conformal_conic_1sp_projection(F64 falseEasting, F64 falseNorthing, F64 latOriginDegree, F64 longMeridianDegree,
                                                  F64 scaleFactor, CHAR* description, BOOL source = TRUE, const CHAR* name = 0);
  void set_geokey(I16 geokey, BOOL source = TRUE);

  // ---- units ----
  void set_meter(BOOL source = TRUE);
  void set_feet(BOOL source = TRUE);
  void set_survey_feet(BOOL source = TRUE);
  void set_elevation_meter(BOOL source = TRUE);
  void set_elevation_feet(BOOL source = TRUE);
  void set_elevation_survey_feet(BOOL source = TRUE);
  BOOL has_coordinate_units(BOOL source = TRUE) const;
  BOOL has_elevation_units(BOOL source = TRUE) const;
  // "units" when not set; else "meter"/"m", "feet"/"ft" or "surveyfeet"/"sft".
  const CHAR* get_coordinate_unit_description_string(BOOL abbreviated = TRUE, BOOL source = TRUE) const;
  const CHAR* get_elevation_unit_description_string(BOOL abbreviated = TRUE, BOOL source = TRUE) const;
  F64 get_coordinates2meter() const { return coordinates2meter; }
  F64 get_meter2coordinates() const { return meter2coordinates; }
  F64 get_elevation2meter() const { return elevation2meter; }
  F64 get_meter2elevation() const { return meter2elevation; }
  void set_target_precision(F64 precision) { target_precision = precision; }
  F64 get_target_precision() const { return target_precision; }
  void set_target_elevation_precision(F64 precision) { target_elevation_precision = precision; }
  F64 get_target_elevation_precision() const { return target_elevation_precision; }

  // ---- conversion ----
  // Source point (x, y, z in source units) to longitude and latitude in
  // degrees and elevation in meters. FALSE (outputs untouched) without a
  // source projection, for the NONE kind, and when the inverse refuses the point.
  BOOL to_lon_lat_ele(const F64* point, F64* longitude, F64* latitude, F64* elevation_in_meter) const;

  // ---- ellipsoids, datums, state planes ----
  BOOL set_ellipsoid(I32 id, CHAR* description = 0);
  const CHAR* get_ellipsoid_name() const;
  const GeoProjectionEllipsoid* get_ellipsoid() const { return ellipsoid; }
  static I32 ellipsoid_id_from_epsg_code(I32 code);
  BOOL set_gcs(I32 code, CHAR* description = 0);
  I32 get_gcs_code() const { return gcs_code; }
  const CHAR* get_gcs_name() const { return gcs_name; }
  I32 get_datum_code() const { return datum_code; }
  const CHAR* get_datum_name() const { return datum_name; }
  I32 get_ellipsoid_code() const { return ellipsoid_code; }

  const CHAR* get_state_plane_nad83_lcc_zone(I32 index) const;
  const CHAR* get_state_plane_nad83_tm_zone(I32 index) const;
  const CHAR* get_state_plane_nad27_lcc_zone(I32 index) const;
  const CHAR* get_state_plane_nad27_tm_zone(I32 index) const;
  BOOL set_state_plane_nad83_lcc(const CHAR* zone, CHAR* description = 0, BOOL source = TRUE);
  BOOL set_state_plane_nad83_tm(const CHAR* zone, CHAR* description = 0, BOOL source = TRUE);
  BOOL set_state_plane_nad27_lcc(const CHAR* zone, CHAR* description = 0, BOOL source = TRUE);
  BOOL set_state_plane_nad27_tm(const CHAR* zone, CHAR* description = 0, BOOL source = TRUE);
  void print_all_state_plane_nad83_lcc() const;
  void print_all_state_plane_nad83_tm() const;
  void print_all_state_plane_nad27_lcc() const;
  void print_all_state_plane_nad27_tm() const;

  // ---- EPSG codes ----
  BOOL set_epsg_code(I32 code, CHAR* description = 0, BOOL source = TRUE);
  // Code of that side's projection: 0 when none or unknown, 32767 for a
  // projection without code.
  I16 get_ProjectedCSTypeGeoKey(BOOL source = TRUE) const;
  BOOL set_ProjLinearUnitsGeoKey(I32 value, BOOL source = TRUE);
  I16 get_ProjLinearUnitsGeoKey(BOOL source = TRUE) const;
  BOOL set_VerticalUnitsGeoKey(I32 value);
  I16 get_VerticalUnitsGeoKey(BOOL source = TRUE) const;
  BOOL set_VerticalCSTypeGeoKey(I32 value, CHAR* description = 0);
  I16 get_VerticalCSTypeGeoKey() const;
  I32 get_vertical_geoid() const { return vertical_geoid; }
  // Codes of a PLANS-PC DTM header.
  BOOL get_dtm_projection_parameters(I16* horizontal_units, I16* vertical_units, I16* coordinate_system, I16* coordinate_zone,
                                     I16* horizontal_datum, I16* vertical_datum, BOOL source = TRUE) const;

  // ---- GeoTIFF keys ----
  // Sets the source projection from a key directory. The converter keeps its
  // own copies of the keys and of the ASCII and double parameters (counts are
  // the number of characters and of doubles given). A parameter key is used
  // only when it points into the given doubles.
  BOOL set_projection_from_geo_keys(I32 num_geo_keys, const GeoKeyEntry* geo_keys,
                                    I32 num_geo_ascii_params, const CHAR* geo_ascii_params,
                                    I32 num_geo_double_params, const F64* geo_double_params,
                                    CHAR* description = 0);
  // Key list of that side's projection in two new arrays (malloc; the caller
  // frees both; doubles NULL when none). FALSE without a usable projection.
  BOOL get_geo_keys_from_projection(I32* num_geo_keys, GeoKeyEntry** geo_keys, I32* num_geo_double_params, F64** geo_double_params,
                                    BOOL source = TRUE) const;
  BOOL set_GTModelTypeGeoKey(I32 value, CHAR* description = 0);
  BOOL set_ProjectedCSTypeGeoKey(I32 value, CHAR* description = 0);
  I16 get_GTModelTypeGeoKey() const;
  I16 get_GeographicTypeGeoKey() const;
  I16 get_GeogGeodeticDatumGeoKey() const;
  I16 get_GeogPrimeMeridianGeoKey() const;
  I16 get_GeogLinearUnitsGeoKey() const;
  F64 get_GeogLinearUnitSizeGeoKey() const;
  I16 get_GeogAngularUnitsGeoKey() const;
  F64 get_GeogAngularUnitSizeGeoKey() const;
  I16 get_GeogEllipsoidGeoKey() const;
  F64 get_GeogSemiMajorAxisGeoKey() const;
  F64 get_GeogSemiMinorAxisGeoKey() const;
  F64 get_GeogInvFlatteningGeoKey() const;
  I16 get_GeogAzimuthUnitsGeoKey() const;
  F64 get_GeogPrimeMeridianLongGeoKey() const;

  // ---- projection files and WKT ----
  // ESRI-flavoured WKT of that side in a new zero-filled buffer (malloc;
  // caller frees) and its length + 1. FALSE (0, NULL) without a projection
  // and for the NONE kind.
  BOOL get_prj_from_projection(I32* length, CHAR** prj, BOOL source = TRUE) const;
  // Sets the source projection from OGC WKT text. Like keys, the projection
  // takes its units and vertical datum along when it is reset or replaced.
  BOOL set_projection_from_ogc_wkt(const CHAR* wkt, CHAR* description = 0);

  // ---- the state an input starts from ----
  // The source side's units and vertical datum, which a projection taken
  // from a file brings along and takes away again.
  struct SourceUnits
  {
    F64 coordinates2meter = 1.0;
    BOOL coordinate_units_set = FALSE;
    F64 elevation2meter = 1.0;
    BOOL elevation_units_set = FALSE;
    I16 vertical_geokey = 0;
    I32 vertical_geoid = 0;
  };
  // The geographic coordinate system with its datum and ellipsoid, and the
  // source side's units and vertical datum: what the keys or the WKT of an
  // input change besides the projection itself.
  struct InputStart
  {
    I32 gcs_code = 0;
    CHAR gcs_name[28] = {};
    I32 datum_code = 0;
    CHAR datum_name[60] = {};
    I32 ellipsoid_code = 0;
    GeoProjectionEllipsoid ellipsoid;
    SourceUnits units;
  };
  // A run that takes each input's projection from the input keeps this state
  // before its first input and returns to it (start_input) before every later
  // one, so that each input is georeferenced as if it were the only one.
  InputStart get_input_start() const;
  // Removes the source projection and returns to the state kept.
  void start_input(const InputStart& start);

private:
  GeoProjectionConverter(const GeoProjectionConverter&) = delete;
  // the keyword of the datum in force, or -ellipsoid with the ellipsoid's id
  std::string datum_words() const;
  // the keyword of the vertical datum, or -vertical_epsg with its code; "" without one
  std::string vertical_words() const;
  GeoProjectionConverter& operator=(const GeoProjectionConverter&) = delete;

  void set_gcs_fields(I32 code, const CHAR* name, I32 datum, const CHAR* datum_name_text, I32 ellipsoid_epsg);
  BOOL set_ellipsoid_only(I32 id, CHAR* description);
  void compute_all_constants();
  void clear_geo_keys();
  void forget_source_from_geo_keys();
  SourceUnits get_source_units() const;
  void set_source_units(const SourceUnits& units);
  // The projection of a WKT text without the bookkeeping of its units.
  BOOL read_ogc_wkt(const CHAR* wkt, CHAR* description);
  const GeoKeyEntry* find_geo_key(U16 key_id) const;
  BOOL get_double_from_geo_key(U16 key_id, F64* value) const;
  BOOL store_projection(GeoProjectionParameters* projection, BOOL source);
  BOOL set_epsg_code_from_pcs(I32 code, CHAR* description, BOOL source);
  BOOL set_epsg_code_from_line(I32 code, const CHAR* line, CHAR* description, BOOL source);
  BOOL set_gcs_from_csv(I32 code, CHAR* description);
  BOOL parse_projection_arguments(int kind, const CHAR* option, char* const* args, BOOL source, BOOL verbose);
  friend struct GeoOptionParser;  // the handlers of the option table
  BOOL set_projection_from_transform_keys(I32 transform, const I32* parameter, const F64* doubles, CHAR* description);
  void keep_geo_keys(I32 num_keys, const GeoKeyEntry* keys, I32 num_ascii, const CHAR* ascii, I32 num_doubles, const F64* doubles);

  CHAR* program_path;
  I32 num_geo_keys;
  GeoKeyEntry* geo_keys;
  CHAR* geo_ascii_params;
  I32 num_geo_ascii_params;
  F64* geo_double_params;
  I32 num_geo_double_params;
  I32 gcs_code;
  CHAR gcs_name[28];
  I32 datum_code;
  CHAR datum_name[60];
  I32 ellipsoid_code;
  GeoProjectionEllipsoid* ellipsoid;
  GeoProjectionParameters* source_projection;
  GeoProjectionParameters* target_projection;
  I16 vertical_geokey;
  I32 vertical_geoid;
  BOOL coordinate_units_set[2];   // [0] source, [1] target
  F64 coordinates2meter;
  F64 meter2coordinates;
  BOOL elevation_units_set[2];
  F64 elevation2meter;
  F64 meter2elevation;
  F64 target_precision;
  F64 target_elevation_precision;
  // the source projection (with its units and vertical datum) came from a file: stored GeoTIFF keys or a WKT;
  // the settings before the keys, restored when that projection goes
  BOOL source_from_geo_keys;
  SourceUnits saved_units;
};

#endif
