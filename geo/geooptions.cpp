// The command-line options of the projection family: parse takes the options
// it knows and blanks them; unparse writes options that rebuild the settings
// for child processes.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionkinds.hpp"
#include "geo/geoutil.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// Reads a C double; FALSE when the text does not scan as one.
static BOOL read_double(const CHAR* text, F64* value)
{
  return text && sscanf(text, "%lf", value) == 1;
}

enum { KIND_LCC = 0, KIND_TM = 1, KIND_AEAC = 2 };

static void print_projection_examples(int kind, const CHAR* option)
{
  if (kind == KIND_TM)
  {
    fprintf(stderr, "ERROR: wrong options for '%s'. use like shown in these examples:\n", option);
    fprintf(stderr, "  %s 500000 0 meter 0 -93 0.99996\n", option);
    fprintf(stderr, "  %s 1500000 0 feet 47 -120.833333 0.99996\n", option);
    fprintf(stderr, "  %s 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n", option);
    return;
  }
  fprintf(stderr, "ERROR: wrong options for '%s'. use like shown in these examples:\n", (kind == KIND_LCC) ? "-lcc" : "-aeac");
  fprintf(stderr, "  %s 609601.22 0 meter 33.75 -79 34.33333 36.16666\n", option);
  fprintf(stderr, "  %s 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n", option);
  fprintf(stderr, "  %s 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n", option);
}

// -lcc, -tm and -aeac with their forms: false easting, false northing, unit
// word, then the angles (and the scale factor of -tm).
BOOL GeoProjectionConverter::parse_projection_arguments(int kind, int argc, char* argv[], int i, BOOL source, BOOL verbose)
{
  const int count = (kind == KIND_TM) ? 6 : 7;
  if (i + count >= argc)
  {
    if (kind == KIND_TM)
      fprintf(stderr, "ERROR: '%s' needs 6 arguments: false_easting false_northing unit latitude_of_origin central_meridian scale_factor\n", argv[i]);
    else if (kind == KIND_LCC)
      fprintf(stderr, "ERROR: '%s' needs 7 arguments: false_easting false_northing unit latitude_of_origin central_meridian first_std_parallel second_std_parallel\n", argv[i]);
    else
      fprintf(stderr, "ERROR: '%s' needs 7 arguments: false_easting false_northing unit latitude_of_center longitude_of_center first_std_parallel second_std_parallel\n", argv[i]);
    return FALSE;
  }
  F64 fe, fn;
  F64 v[4] = { 0, 0, 0, 0 };
  BOOL numbers = read_double(argv[i + 1], &fe) && read_double(argv[i + 2], &fn);
  for (int k = 0; k < count - 3; k++) numbers = numbers && read_double(argv[i + 4 + k], &v[k]);
  const CHAR* unit = argv[i + 3];
  F64 factor;
  int which;
  if (strcmp(unit, "survey_feet") == 0 || strcmp(unit, "surveyfeet") == 0) { factor = 0.3048006096012; which = 2; }
  else if (strcmp(unit, "feet") == 0 || strcmp(unit, "ft") == 0) { factor = 0.3048; which = 1; }
  else if (strcmp(unit, "meter") == 0 || strcmp(unit, "m") == 0) { factor = 1.0; which = 0; }
  else which = -1;
  if (which < 0 || !numbers)
  {
    print_projection_examples(kind, argv[i]);
    return FALSE;
  }
  if (which == 2) set_survey_feet(source);
  else if (which == 1) set_feet(source);
  else set_meter(source);
  fe *= factor;
  fn *= factor;
  CHAR description[GEO_DESCRIPTION_SIZE];
  const CHAR* side = source ? "projection" : "target projection";
  if (kind == KIND_LCC)
  {
    set_lambert_conformal_conic_projection(fe, fn, v[0], v[1], v[2], v[3], description, source);
    if (verbose) fprintf(stderr, "using LCC %s '%s'\n", side, description);
  }
  else if (kind == KIND_TM)
  {
    set_transverse_mercator_projection(fe, fn, v[0], v[1], v[2], description, source);
    if (verbose) fprintf(stderr, "using TM %s '%s'\n", side, description);
  }
  else
  {
    set_albers_equal_area_conic_projection(fe, fn, v[0], v[1], v[2], v[3], description, source);
    if (verbose) fprintf(stderr, "using AEAC %s '%s'\n", side, description);
  }
  for (int k = 0; k <= count; k++) argv[i + k][0] = '\0';
  return TRUE;
}

// Reads the EPSG code after an option: FALSE after printing the message.
static BOOL read_epsg_code(int argc, char* argv[], int i, U32* code)
{
  if (i + 1 >= argc)
  {
    fprintf(stderr, "ERROR: '%s' needs 1 argument: EPSG code\n", argv[i]);
    return FALSE;
  }
  const CHAR* text = argv[i + 1];
  if (sscanf(text, "%u", code) != 1)
  {
    fprintf(stderr, "ERROR: '%s' needs 1 argument: EPSG code but '%s' is not a valid code\n", argv[i], text);
    return FALSE;
  }
  if (*code > 32767)
  {
    fprintf(stderr, "ERROR: '%s' needs 1 argument: EPSG code but %u is not a valid code\n", argv[i], *code);
    return FALSE;
  }
  return TRUE;
}

static const struct { const CHAR* suffix; I32 geoid; } navd88_geoids[] =
{
  { "_geoid12b", 1145103 }, { "_geoid12a", 1135103 }, { "_geoid12", 1125103 }, { "_geoid09", 1095103 },
  { "_geoid06", 1065103 }, { "_geoid03", 1035103 }, { "_geoid99", 995103 }, { "_geoid96", 965103 },
};

static const struct { const CHAR* option; I16 code; } vertical_options[] =
{
  { "-vertical_wgs84", 5030 }, { "-vertical_ngvd29", 5102 }, { "-vertical_navd29", 5102 }, { "-vertical_cgvd2013", 6647 },
  { "-vertical_evrf2007", 5215 }, { "-vertical_cgvd28", 5114 }, { "-vertical_dvr90", 5206 }, { "-vertical_nn2000", 5941 },
  { "-vertical_nn54", 5776 }, { "-vertical_dhhn92", 5783 }, { "-vertical_dhhn2016", 7837 }, { "-vertical_nzvd2016", 7839 },
};

static const struct { const CHAR* option; I32 gcs; } datum_options[] =
{
  { "-nad83", 4269 }, { "-nad83_2011", 6318 }, { "-nad83_harn", 4152 }, { "-nad83_csrs", 4617 }, { "-nad83_pa11", 6322 },
  { "-gda94", 4283 }, { "-gda2020", 7844 }, { "-etrs89", 4258 }, { "-osgb1936", 4277 },
};

BOOL GeoProjectionConverter::parse(int argc, char* argv[])
{
  if (argc > 0 && argv[0]) set_program_path(argv[0]);
  BOOL verbose = FALSE;
  CHAR description[GEO_DESCRIPTION_SIZE];
  for (int i = 1; i < argc; i++)
  {
    CHAR* arg = argv[i];
    if (arg[0] == '\0') continue;
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "-help") == 0) return TRUE;
    if (strcmp(arg, "-v") == 0 || strcmp(arg, "-verbose") == 0)
    {
      verbose = TRUE;
      continue;
    }
    if (strcmp(arg, "-ellipsoid") == 0)
    {
      if (i + 1 >= argc)
      {
        fprintf(stderr, "ERROR: '%s' needs 1 argument: ellipsoid_id\n", arg);
        return FALSE;
      }
      int id = 0;
      if (sscanf(argv[i + 1], "%d", &id) != 1 || !set_ellipsoid_only(id, description))
      {
        fprintf(stderr, "ERROR: ellipsoid with id %d is unknown. use one of those: \n", id);
        GeoProjectionConverter listing;
        for (int e = 1; listing.set_ellipsoid(e, description); e++) fprintf(stderr, "  %s\n", description);
        return FALSE;
      }
      if (verbose) fprintf(stderr, "using ellipsoid '%s'\n", description);
      arg[0] = '\0';
      argv[i + 1][0] = '\0';
      i++;
      continue;
    }
    if (strcmp(arg, "-wgs72") == 0)
    {
      set_gcs(4322, description);
      if (verbose) fprintf(stderr, "using ellipsoid '%s'\n", description);
      arg[0] = '\0';
      continue;
    }
    if (strcmp(arg, "-grs80") == 0)
    {
      set_ellipsoid_only(11, description);
      if (verbose) fprintf(stderr, "using ellipsoid '%s'\n", description);
      arg[0] = '\0';
      continue;
    }
    if (strcmp(arg, "-wgs84") == 0 || strcmp(arg, "-nad27") == 0 || strncmp(arg, "-nad83", 6) == 0 || strcmp(arg, "-gda94") == 0 ||
        strcmp(arg, "-gda2020") == 0 || strcmp(arg, "-etrs89") == 0 || strcmp(arg, "-osgb1936") == 0)
    {
      I32 gcs = 0;
      if (strcmp(arg, "-wgs84") == 0) gcs = 4326;
      else if (strcmp(arg, "-nad27") == 0) gcs = 4267;
      else
      {
        for (size_t d = 0; d < sizeof(datum_options) / sizeof(datum_options[0]); d++)
          if (strcmp(arg, datum_options[d].option) == 0) gcs = datum_options[d].gcs;
      }
      if (gcs == 0)
      {
        fprintf(stderr, "ERROR: unknown datum '%s'.\n", arg);
        return FALSE;
      }
      set_gcs(gcs, description);
      if (verbose) fprintf(stderr, "using datum '%s' with ellipsoid '%s'\n", description, get_ellipsoid_name());
      arg[0] = '\0';
      continue;
    }
    if (strncmp(arg, "-vertical_", 10) == 0)
    {
      if (strncmp(arg, "-vertical_navd88", 16) == 0)
      {
        const CHAR* rest = arg + 16;
        vertical_geokey = 5103;
        vertical_geoid = 0;
        if (rest[0])
        {
          BOOL known = FALSE;
          for (size_t g = 0; g < sizeof(navd88_geoids) / sizeof(navd88_geoids[0]); g++)
          {
            if (strcmp(rest, navd88_geoids[g].suffix) == 0)
            {
              vertical_geoid = navd88_geoids[g].geoid;
              known = TRUE;
            }
          }
          if (!known) fprintf(stderr, "WARNING: unknown specialization of NAVD88 '%s'\n", rest);
        }
        arg[0] = '\0';
        continue;
      }
      if (strcmp(arg, "-vertical_epsg") == 0)
      {
        U32 code;
        if (!read_epsg_code(argc, argv, i, &code)) return FALSE;
        if (!set_VerticalCSTypeGeoKey((I32)code))
        {
          fprintf(stderr, "ERROR: unknown vertical EPSG code in '%s %s'.\n", arg, argv[i + 1]);
          return FALSE;
        }
        if (verbose) fprintf(stderr, "using vertical EPSG code %d\n", (I32)code);
        arg[0] = '\0';
        argv[i + 1][0] = '\0';
        i++;
        continue;
      }
      BOOL known = FALSE;
      for (size_t v = 0; v < sizeof(vertical_options) / sizeof(vertical_options[0]); v++)
      {
        if (strcmp(arg, vertical_options[v].option) == 0)
        {
          vertical_geokey = vertical_options[v].code;
          known = TRUE;
        }
      }
      // any other -vertical_ option is left for the tool to report
      if (known) arg[0] = '\0';
      continue;
    }

    // options of both sides: the plain form for the source, "-target_" for the target;
    // anything that does not begin with '-' is no option of ours
    if (arg[0] != '-') continue;
    BOOL source = TRUE;
    const CHAR* option = arg + 1;
    if (strncmp(arg, "-target_", 8) == 0)
    {
      source = FALSE;
      option = arg + 8;
    }
    const CHAR* side = source ? "projection" : "target projection";

    if (strcmp(option, "latlong") == 0 || strcmp(option, "longlat") == 0 || strcmp(option, "ecef") == 0)
    {
      if (strcmp(option, "latlong") == 0) set_latlong_projection(description, source);
      else if (strcmp(option, "longlat") == 0) set_longlat_projection(description, source);
      else set_ecef_projection(description, source);
      if (verbose) fprintf(stderr, "using %s '%s'\n", side, description);
      arg[0] = '\0';
      continue;
    }
    if (strcmp(option, "utm") == 0)
    {
      if (i + 1 >= argc)
      {
        fprintf(stderr, "ERROR: '%s' needs 1 argument: zone\n", arg);
        return FALSE;
      }
      CHAR* zone = argv[i + 1];
      if (!source && strcmp(zone, "auto") == 0)
      {
        set_target_utm_projection(description);
        if (verbose) fprintf(stderr, "using target projection UTM '%s'\n", description);
      }
      else
      {
        if (zone[0] && zone[1] == 'n') { zone[1] = 'U'; zone[2] = '\0'; }
        else if (zone[0] && zone[1] == 's') { zone[1] = 'L'; zone[2] = '\0'; }
        else if (zone[0] && zone[1] && zone[2] == 'n') { zone[2] = 'U'; zone[3] = '\0'; }
        else if (zone[0] && zone[1] && zone[2] == 's') { zone[2] = 'L'; zone[3] = '\0'; }
        if (!set_utm_projection(zone, description, source))
        {
          fprintf(stderr, "ERROR: utm zone '%s' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n", zone);
          return FALSE;
        }
        if (verbose) fprintf(stderr, "using %s UTM '%s'\n", side, description);
      }
      arg[0] = '\0';
      zone[0] = '\0';
      i++;
      continue;
    }
    if (strcmp(option, "epsg") == 0)
    {
      U32 code;
      if (!read_epsg_code(argc, argv, i, &code)) return FALSE;
      if (!set_epsg_code((I32)code, 0, source))
      {
        fprintf(stderr, "ERROR: unknown EPSG code in '%s %s'.\n", arg, argv[i + 1]);
        return FALSE;
      }
      if (verbose) fprintf(stderr, "using %s EPSG code %d\n", side, (I32)code);
      arg[0] = '\0';
      argv[i + 1][0] = '\0';
      i++;
      continue;
    }
    if (strcmp(option, "lcc") == 0 || strcmp(option, "tm") == 0 || strcmp(option, "aeac") == 0 ||
        (source && strcmp(option, "transverse_mercator") == 0))
    {
      const int kind = (strcmp(option, "lcc") == 0) ? KIND_LCC : ((strcmp(option, "aeac") == 0) ? KIND_AEAC : KIND_TM);
      if (!parse_projection_arguments(kind, argc, argv, i, source, verbose)) return FALSE;
      i += (kind == KIND_TM) ? 6 : 7;
      continue;
    }
    if (strcmp(option, "sp83") == 0 || strcmp(option, "sp27") == 0)
    {
      if (i + 1 >= argc)
      {
        fprintf(stderr, "ERROR: '%s' needs 1 argument: state plane zone\n", arg);
        return FALSE;
      }
      const BOOL nad83 = (strcmp(option, "sp83") == 0);
      const CHAR* zone = argv[i + 1];
      const CHAR* plane = source ? "state plane" : "target state plane";
      if (nad83 ? set_state_plane_nad83_lcc(zone, description, source) : set_state_plane_nad27_lcc(zone, description, source))
      {
        if (verbose) fprintf(stderr, "using %s '%s' (%s LCC) '%s'\n", plane, zone, (nad83 ? "NAD83" : "NAD27"), description);
      }
      else if (nad83 ? set_state_plane_nad83_tm(zone, description, source) : set_state_plane_nad27_tm(zone, description, source))
      {
        if (verbose) fprintf(stderr, "using %s '%s' (%s TM) '%s'\n", plane, zone, (nad83 ? "NAD83" : "NAD27"), description);
      }
      else
      {
        fprintf(stderr, "ERROR: bad state code in '%s %s'.\n", arg, zone);
        if (nad83)
        {
          print_all_state_plane_nad83_lcc();
          print_all_state_plane_nad83_tm();
        }
        else
        {
          print_all_state_plane_nad27_lcc();
          print_all_state_plane_nad27_tm();
        }
        return FALSE;
      }
      arg[0] = '\0';
      argv[i + 1][0] = '\0';
      i++;
      continue;
    }
    if (strcmp(option, "surveyfeet") == 0 || strcmp(option, "survey_feet") == 0) { set_survey_feet(source); arg[0] = '\0'; continue; }
    if (strcmp(option, "feet") == 0) { set_feet(source); arg[0] = '\0'; continue; }
    if (strcmp(option, "meter") == 0) { set_meter(source); arg[0] = '\0'; continue; }
    if (strcmp(option, "elevation_surveyfeet") == 0 || strcmp(option, "elevation_survey_feet") == 0)
    {
      set_elevation_survey_feet(source);
      arg[0] = '\0';
      continue;
    }
    if (strcmp(option, "elevation_feet") == 0) { set_elevation_feet(source); arg[0] = '\0'; continue; }
    if (strcmp(option, "elevation_meter") == 0) { set_elevation_meter(source); arg[0] = '\0'; continue; }
    if (strcmp(arg, "-target_precision") == 0 || strcmp(arg, "-target_elevation_precision") == 0)
    {
      F64 precision;
      if (i + 1 >= argc || !read_double(argv[i + 1], &precision))
      {
        if (i + 1 >= argc) fprintf(stderr, "ERROR: '%s' needs 1 argument: precision\n", arg);
        else fprintf(stderr, "ERROR: '%s' needs 1 argument: precision but '%s' is not a number\n", arg, argv[i + 1]);
        return FALSE;
      }
      if (strcmp(arg, "-target_precision") == 0) set_target_precision(precision);
      else set_target_elevation_precision(precision);
      arg[0] = '\0';
      argv[i + 1][0] = '\0';
      i++;
      continue;
    }
  }
  return TRUE;
}

// ---- unparse ----

// A number as "%lf" when that reads back exactly, else with as many digits as
// it takes to read back exactly, so that child processes rebuild the same values.
static std::string number(F64 value)
{
  CHAR text[64];
  snprintf(text, sizeof(text), "%lf", value);
  F64 back;
  if (sscanf(text, "%lf", &back) == 1 && back == value) return text;
  for (int digits = 15; digits <= 17; digits++)
  {
    snprintf(text, sizeof(text), "%.*g", digits, value);
    if (sscanf(text, "%lf", &back) == 1 && back == value) break;
  }
  return text;
}

static void append(std::string& text, const CHAR* fmt, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string& text, const CHAR* fmt, ...)
{
  CHAR buffer[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  text += buffer;
}

static void append_projection(std::string& text, const GeoProjectionParameters* projection, const CHAR* prefix)
{
  switch (projection->type)
  {
  case GEO_PROJECTION_LCC:
  {
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)projection;
    text += std::string(prefix) + "lcc " + number(lcc->lcc_false_easting_meter) + " " + number(lcc->lcc_false_northing_meter) + " m " +
            number(lcc->lcc_lat_origin_degree) + " " + number(lcc->lcc_long_meridian_degree) + " " +
            number(lcc->lcc_first_std_parallel_degree) + " " + number(lcc->lcc_second_std_parallel_degree) + " ";
    break;
  }
  case GEO_PROJECTION_TM:
  {
    const GeoProjectionParametersTM* tm = (const GeoProjectionParametersTM*)projection;
    text += std::string(prefix) + "tm " + number(tm->tm_false_easting_meter) + " " + number(tm->tm_false_northing_meter) + " m " +
            number(tm->tm_lat_origin_degree) + " " + number(tm->tm_long_meridian_degree) + " " + number(tm->tm_scale_factor) + " ";
    break;
  }
  case GEO_PROJECTION_AEAC:
  {
    const GeoProjectionParametersAEAC* aeac = (const GeoProjectionParametersAEAC*)projection;
    text += std::string(prefix) + "aeac " + number(aeac->aeac_false_easting_meter) + " " + number(aeac->aeac_false_northing_meter) +
            " m " + number(aeac->aeac_lat_center_degree) + " " + number(aeac->aeac_long_center_degree) + " " +
            number(aeac->aeac_first_std_parallel_degree) + " " + number(aeac->aeac_second_std_parallel_degree) + " ";
    break;
  }
  case GEO_PROJECTION_LONG_LAT: text += std::string(prefix) + "longlat "; break;
  case GEO_PROJECTION_LAT_LONG: text += std::string(prefix) + "latlong "; break;
  case GEO_PROJECTION_ECEF: text += std::string(prefix) + "ecef "; break;
  }
}

std::string GeoProjectionConverter::unparse() const
{
  std::string text;
  // the datum is shared by both sides: a target without code needs it too
  const BOOL target_needs_datum = (source_projection == 0 && target_projection && target_projection->geokey == 0);
  if (source_projection || target_needs_datum)
  {
    if (source_projection && source_projection->geokey)
    {
      append(text, "-epsg %u ", (U32)(U16)source_projection->geokey);
    }
    else
    {
      switch (gcs_code)
      {
      case 4269: text += "-nad83 "; break;
      case 4326: text += "-wgs84 "; break;
      case 6318: text += "-nad83_2011 "; break;
      case 4152: text += "-nad83_harn "; break;
      case 4617: text += "-nad83_csrs "; break;
      case 6322: text += "-nad83_pa11 "; break;
      case 4258: text += "-etrs89 "; break;
      case 4283: text += "-gda94 "; break;
      case 7844: text += "-gda2020 "; break;
      case 4322: text += "-wgs72 "; break;
      case 4267: text += "-nad27 "; break;
      case 4277: text += "-osgb1936 "; break;
      default: append(text, "-ellipsoid %d ", ellipsoid->id);
      }
      if (source_projection == 0)
      {
        // the target alone
      }
      else if (source_projection->type == GEO_PROJECTION_UTM)
      {
        const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)source_projection;
        append(text, "-utm %d%c ", utm->utm_zone_number, (utm->utm_northern_hemisphere ? 'n' : 's'));
      }
      else
      {
        append_projection(text, source_projection, "-");
      }
    }
  }
  if (coordinate_units_set[0] && coordinates2meter != 1.0) text += (coordinates2meter == 0.3048) ? "-feet " : "-surveyfeet ";
  if (elevation_units_set[0] && elevation2meter != 1.0) text += (elevation2meter == 0.3048) ? "-elevation_feet " : "-elevation_surveyfeet ";
  switch (vertical_geokey)
  {
  case 0: break;
  case 5030: text += "-vertical_wgs84 "; break;
  case 5102: text += "-vertical_ngvd29 "; break;
  case 5103: text += "-vertical_navd88 "; break;
  case 5114: text += "-vertical_cgvd28 "; break;
  case 5206: text += "-vertical_dvr90 "; break;
  case 5215: text += "-vertical_evrf2007 "; break;
  case 5776: text += "-vertical_nn54 "; break;
  case 5783: text += "-vertical_dhhn92 "; break;
  case 5941: text += "-vertical_nn2000 "; break;
  case 6647: text += "-vertical_cgvd2013 "; break;
  case 7837: text += "-vertical_dhhn2016 "; break;
  case 7839: text += "-vertical_nzvd2016 "; break;
  default: append(text, "-vertical_epsg %d ", vertical_geokey);
  }
  if (target_projection)
  {
    if (target_projection->geokey)
    {
      append(text, "-target_epsg %u ", (U32)(U16)target_projection->geokey);
    }
    else if (target_projection->type == GEO_PROJECTION_UTM)
    {
      const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)target_projection;
      if (utm->utm_zone_number == -1) text += "-target_utm auto ";
      else append(text, "-target_utm %d%c ", utm->utm_zone_number, (utm->utm_northern_hemisphere ? 'N' : 'K'));
    }
    else
    {
      append_projection(text, target_projection, "-target_");
    }
  }
  if (meter2coordinates != 1.0) text += (meter2coordinates == 3.280839895013123) ? "-target_feet " : "-target_surveyfeet ";
  if (meter2elevation != 1.0)
    text += (meter2elevation == 3.280839895013123) ? "-target_elevation_feet " : "-target_elevation_surveyfeet ";
  if (target_precision != 0.0) text += "-target_precision " + number(target_precision) + " ";
  if (target_elevation_precision != 0.0) text += "-target_elevation_precision " + number(target_elevation_precision) + " ";
  return text;
}

I32 GeoProjectionConverter::unparse(CHAR* buffer, I32 buffer_size) const
{
  if (buffer == 0 || buffer_size <= 0) return -1;
  const std::string text = unparse();
  if ((I32)text.size() + 1 > buffer_size)
  {
    buffer[0] = '\0';
    return -1;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return (I32)text.size();
}
