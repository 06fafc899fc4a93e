// The command-line options of the projection family: parse takes the options
// it knows and blanks them; unparse writes options that rebuild the settings
// for child processes.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geoprojectionkinds.hpp"
#include "geo/geoutil.hpp"
#include "base/lasoptiontable.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// Reads a C double; FALSE when the text does not scan as one.
static BOOL read_double(const CHAR* text, F64* value)
{
  return text && sscanf(text, "%lf", value) == 1;
}

// These are the row values of the -lcc, -tm and -aeac rows. They select the branch in
// parse_projection_arguments and in print_projection_examples.
enum { KIND_LCC = 0, KIND_TM = 1, KIND_AEAC = 2 };

// TM gets the six-argument examples and the other two kinds get the seven-argument ones. Each
// example line repeats the keyword exactly as it was typed, including any "-target_" form.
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
// word, then the angles (and the scale factor of -tm). args are the option's
// arguments; the table engine has checked that all of them are there.
BOOL GeoProjectionConverter::parse_projection_arguments(int kind, const CHAR* option, char* const* args, BOOL source, BOOL verbose)
{
  // -tm takes six arguments and -lcc and -aeac take seven; the first three are always false
  // easting, false northing and unit word, so v receives three angles and a scale factor for TM,
  // or four angles otherwise.
  const int count = (kind == KIND_TM) ? 6 : 7;
  F64 fe, fn;
  F64 v[4] = { 0, 0, 0, 0 };
  // The && chain stops at the first text that fails to scan, and numbers stays FALSE from there
  // on.
  BOOL numbers = read_double(args[0], &fe) && read_double(args[1], &fn);
  for (int k = 0; k < count - 3; k++) numbers = numbers && read_double(args[3 + k], &v[k]);
  const CHAR* unit = args[2];
  F64 factor;
  int which;
  // Both spellings of each unit are accepted. The factor converts the false easting and northing
  // to meters; survey feet use the US survey foot rather than the 0.3048 international foot.
  if (strcmp(unit, "survey_feet") == 0 || strcmp(unit, "surveyfeet") == 0) { factor = 0.3048006096012; which = 2; }
  else if (strcmp(unit, "feet") == 0 || strcmp(unit, "ft") == 0) { factor = 0.3048; which = 1; }
  else if (strcmp(unit, "meter") == 0 || strcmp(unit, "m") == 0) { factor = 1.0; which = 0; }
  else which = -1;
  // Every check is made before any setter runs. An unknown unit or a bad number therefore prints
  // the examples and leaves the converter unchanged.
  if (which < 0 || !numbers)
  {
    print_projection_examples(kind, option);
    return FALSE;
  }
  // Setting the unit for this side is a side effect of the projection option itself, so a later
  // unit option still overrides it.
  if (which == 2) set_survey_feet(source);
  else if (which == 1) set_feet(source);
  else set_meter(source);
  // Only the two offsets are scaled; the angles and the scale factor are passed through unchanged.
  // For example, "-tm 1500000 0 feet 47 -120.833333 0.99996" gives fe = 1500000 * 0.3048 = 457200
  // meters.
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
  return TRUE;
}

// These are the suffixes that may follow "-vertical_navd88" in a prefix keyword. The navd88
// handler compares each with strcmp, so "_geoid12" does not match "_geoid12b".
static const struct { const CHAR* suffix; I32 geoid; } navd88_geoids[] =
{
  { "_geoid12b", 1145103 }, { "_geoid12a", 1135103 }, { "_geoid12", 1125103 }, { "_geoid09", 1095103 },
  { "_geoid06", 1065103 }, { "_geoid03", 1035103 }, { "_geoid99", 995103 }, { "_geoid96", 965103 },
};

// ---- the keyword table ----

// What the handlers of the projection options see: the converter, the
// verbosity read so far, and the value of the row (a datum, a vertical
// datum, a projection kind, ...).
struct GeoOptionParser : OptionParserState
{
  // Each row lambda copies its value into this payload; value() reads it through payload, which
  // must point at the row being run.
  struct Payload { I32 value = 0; };
  const Payload* payload = nullptr;
  GeoProjectionConverter* geo = nullptr;
  BOOL verbose = FALSE;
  BOOL stop = FALSE;  // -h: the rest of the arguments is not looked at
  CHAR description[GEO_DESCRIPTION_SIZE];

  // The plain keyword sets the source, the "-target_" keyword the target.
  static BOOL source_of(const OptionArgs& a) { return strncmp(a.kw(), "-target_", 8) != 0; }
  static const CHAR* side_of(const OptionArgs& a) { return source_of(a) ? "projection" : "target projection"; }
  I32 value() const { return payload->value; }

  // Returning OPTION_NOT_MINE leaves "-h" for the tool to handle. Setting stop makes parse return
  // TRUE right after this row, so no later option is applied.
  static OptionResult help(GeoOptionParser& p, OptionArgs&)
  {
    p.stop = TRUE;
    return OPTION_NOT_MINE;
  }
  // -v is left for the tool, which reads it too
  static OptionResult verbosity(GeoOptionParser& p, OptionArgs&)
  {
    p.verbose = TRUE;
    return OPTION_NOT_MINE;
  }
  static OptionResult ellipsoid(GeoOptionParser& p, OptionArgs& a)
  {
    // id stays 0 when the text does not scan, so the error message then reports id 0.
    int id = 0;
    if (sscanf(a.text[0], "%d", &id) != 1 || !p.geo->set_ellipsoid_only(id, p.description))
    {
      fprintf(stderr, "ERROR: ellipsoid with id %d is unknown. use one of those: \n", id);
      // A separate converter is used for the listing so that the converter being configured is
      // left untouched. The listing walks ids from 1 upward until set_ellipsoid fails.
      GeoProjectionConverter listing;
      for (int e = 1; listing.set_ellipsoid(e, p.description); e++) fprintf(stderr, "  %s\n", p.description);
      return OPTION_FAILED;
    }
    if (p.verbose) fprintf(stderr, "using ellipsoid '%s'\n", p.description);
    return OPTION_DONE;
  }
  // the WGS 72 datum, reported by its ellipsoid
  static OptionResult wgs72(GeoOptionParser& p, OptionArgs&)
  {
    // The value 4322 comes from the -wgs72 row. unparse finds that row again through keyword_of,
    // which matches on both datum and wgs72.
    p.geo->set_gcs(p.value(), p.description);
    if (p.verbose) fprintf(stderr, "using ellipsoid '%s'\n", p.description);
    return OPTION_DONE;
  }
  static OptionResult grs80(GeoOptionParser& p, OptionArgs&)
  {
    // Only the ellipsoid changes, so gcs_code keeps whatever value it had before.
    p.geo->set_ellipsoid_only(11, p.description);
    if (p.verbose) fprintf(stderr, "using ellipsoid '%s'\n", p.description);
    return OPTION_DONE;
  }
  // the "-nad83" forms no row names
  static OptionResult unknown_datum(GeoOptionParser&, OptionArgs& a)
  {
    fprintf(stderr, "ERROR: unknown datum '%s'.\n", a.kw());
    return OPTION_FAILED;
  }
  // a datum by its GCS code
  static OptionResult datum(GeoOptionParser& p, OptionArgs&)
  {
    p.geo->set_gcs(p.value(), p.description);
    if (p.verbose) fprintf(stderr, "using datum '%s' with ellipsoid '%s'\n", p.description, p.geo->get_ellipsoid_name());
    return OPTION_DONE;
  }
  static OptionResult navd88(GeoOptionParser& p, OptionArgs& a)
  {
    // "-vertical_navd88" is 16 characters long, so rest is whatever the prefix match left over.
    // For example, "-vertical_navd88_geoid12b" gives rest "_geoid12b" and vertical_geoid 1145103.
    const CHAR* rest = a.kw() + 16;
    p.geo->vertical_geokey = 5103;
    // The geoid is cleared first, so a plain "-vertical_navd88" never keeps a geoid left over from
    // an earlier option.
    p.geo->vertical_geoid = 0;
    if (rest[0])
    {
      BOOL known = FALSE;
      for (size_t g = 0; g < sizeof(navd88_geoids) / sizeof(navd88_geoids[0]); g++)
      {
        if (strcmp(rest, navd88_geoids[g].suffix) == 0)
        {
          p.geo->vertical_geoid = navd88_geoids[g].geoid;
          known = TRUE;
        }
      }
      // An unknown suffix only prints a warning; the vertical datum stays at 5103 and the option
      // still succeeds.
      if (!known) fprintf(stderr, "WARNING: unknown specialization of NAVD88 '%s'\n", rest);
    }
    return OPTION_DONE;
  }
  static OptionResult vertical_epsg(GeoOptionParser& p, OptionArgs& a)
  {
    // The "u" scan has already read the code, and epsg_code_in_range has limited it to 32767, so
    // the cast to I32 keeps its value.
    if (!p.geo->set_VerticalCSTypeGeoKey((I32)a.u[0]))
    {
      fprintf(stderr, "ERROR: unknown vertical EPSG code in '%s %s'.\n", a.kw(), a.text[0]);
      return OPTION_FAILED;
    }
    if (p.verbose) fprintf(stderr, "using vertical EPSG code %d\n", (I32)a.u[0]);
    return OPTION_DONE;
  }
  static OptionResult vertical(GeoOptionParser& p, OptionArgs&)
  {
    // Every vertical row's value is an EPSG-style code up to 7839, which fits the I16 geokey.
    p.geo->vertical_geokey = (I16)p.value();
    return OPTION_DONE;
  }
  static OptionResult geographic(GeoOptionParser& p, OptionArgs& a)
  {
    const BOOL source = source_of(a);
    // The row value picks lat/long, long/lat or ECEF. Any value other than the first two becomes
    // ECEF.
    if (p.value() == GEO_PROJECTION_LAT_LONG) p.geo->set_latlong_projection(p.description, source);
    else if (p.value() == GEO_PROJECTION_LONG_LAT) p.geo->set_longlat_projection(p.description, source);
    else p.geo->set_ecef_projection(p.description, source);
    if (p.verbose) fprintf(stderr, "using %s '%s'\n", side_of(a), p.description);
    return OPTION_DONE;
  }
  // zones "32north", "10n", "17U" or (target only) "auto"; "n"/"s" forms are
  // rewritten in place to their latitude bands
  static OptionResult utm(GeoOptionParser& p, OptionArgs& a)
  {
    const BOOL source = source_of(a);
    // The zone is taken from argv rather than from a.text because it is rewritten in place. Any
    // later reader of argv will see the rewritten form.
    CHAR* zone = p.argv[p.i + 1];
    // "auto" is accepted only in the target form; "-utm auto" falls through to set_utm_projection
    // as an ordinary zone name.
    if (!source && strcmp(zone, "auto") == 0)
    {
      p.geo->set_target_utm_projection(p.description);
      if (p.verbose) fprintf(stderr, "using target projection UTM '%s'\n", p.description);
      return OPTION_DONE;
    }
    // The hemisphere word is cut down to a single band letter. "5n" becomes "5U", "10n" and
    // "32north" become "10U" and "32U", "55south" becomes "55L", and "17U" or "32N" match none of
    // the branches and stay as they are.
    if (zone[0] && zone[1] == 'n') { zone[1] = 'U'; zone[2] = '\0'; }
    else if (zone[0] && zone[1] == 's') { zone[1] = 'L'; zone[2] = '\0'; }
    else if (zone[0] && zone[1] && zone[2] == 'n') { zone[2] = 'U'; zone[3] = '\0'; }
    else if (zone[0] && zone[1] && zone[2] == 's') { zone[2] = 'L'; zone[3] = '\0'; }
    if (!p.geo->set_utm_projection(zone, p.description, source))
    {
      fprintf(stderr, "ERROR: utm zone '%s' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n", zone);
      return OPTION_FAILED;
    }
    if (p.verbose) fprintf(stderr, "using %s UTM '%s'\n", side_of(a), p.description);
    return OPTION_DONE;
  }
  static OptionResult epsg(GeoOptionParser& p, OptionArgs& a)
  {
    if (!p.geo->set_epsg_code((I32)a.u[0], 0, source_of(a)))
    {
      fprintf(stderr, "ERROR: unknown EPSG code in '%s %s'.\n", a.kw(), a.text[0]);
      return OPTION_FAILED;
    }
    if (p.verbose) fprintf(stderr, "using %s EPSG code %d\n", side_of(a), (I32)a.u[0]);
    return OPTION_DONE;
  }
  static OptionResult projection(GeoOptionParser& p, OptionArgs& a)
  {
    // The projection's arguments start right after the keyword in argv. The row value tells
    // parse_projection_arguments which projection kind to build.
    if (!p.geo->parse_projection_arguments(p.value(), a.kw(), &p.argv[p.i + 1], source_of(a), p.verbose)) return OPTION_FAILED;
    return OPTION_DONE;
  }
  // value 83 or 27: the datum of the state plane; LCC zones first, then TM zones
  static OptionResult state_plane(GeoOptionParser& p, OptionArgs& a)
  {
    const BOOL source = source_of(a);
    const BOOL nad83 = (p.value() == 83);
    GeoProjectionConverter* g = p.geo;
    const CHAR* zone = a.text[0];
    const CHAR* plane = source ? "state plane" : "target state plane";
    // The LCC zone table is tried before the TM table. A zone name found in neither prints the
    // error and lists both tables for the chosen datum.
    if (nad83 ? g->set_state_plane_nad83_lcc(zone, p.description, source) : g->set_state_plane_nad27_lcc(zone, p.description, source))
    {
      if (p.verbose) fprintf(stderr, "using %s '%s' (%s LCC) '%s'\n", plane, zone, (nad83 ? "NAD83" : "NAD27"), p.description);
    }
    else if (nad83 ? g->set_state_plane_nad83_tm(zone, p.description, source) : g->set_state_plane_nad27_tm(zone, p.description, source))
    {
      if (p.verbose) fprintf(stderr, "using %s '%s' (%s TM) '%s'\n", plane, zone, (nad83 ? "NAD83" : "NAD27"), p.description);
    }
    else
    {
      fprintf(stderr, "ERROR: bad state code in '%s %s'.\n", a.kw(), zone);
      if (nad83)
      {
        g->print_all_state_plane_nad83_lcc();
        g->print_all_state_plane_nad83_tm();
      }
      else
      {
        g->print_all_state_plane_nad27_lcc();
        g->print_all_state_plane_nad27_tm();
      }
      return OPTION_FAILED;
    }
    return OPTION_DONE;
  }
  // These values are used by the unit rows and by the elevation unit rows. Any value other than
  // survey feet or feet means meter.
  enum { UNIT_METER, UNIT_FEET, UNIT_SURVEY_FEET };
  static OptionResult units(GeoOptionParser& p, OptionArgs& a)
  {
    const BOOL source = source_of(a);
    if (p.value() == UNIT_SURVEY_FEET) p.geo->set_survey_feet(source);
    else if (p.value() == UNIT_FEET) p.geo->set_feet(source);
    else p.geo->set_meter(source);
    return OPTION_DONE;
  }
  static OptionResult elevation_units(GeoOptionParser& p, OptionArgs& a)
  {
    const BOOL source = source_of(a);
    if (p.value() == UNIT_SURVEY_FEET) p.geo->set_elevation_survey_feet(source);
    else if (p.value() == UNIT_FEET) p.geo->set_elevation_feet(source);
    else p.geo->set_elevation_meter(source);
    return OPTION_DONE;
  }
  // value 0: the coordinates, 1: the elevation
  static OptionResult precision(GeoOptionParser& p, OptionArgs& a)
  {
    // The "F" scan has already turned the argument into a.lf[0]; a non-number is rejected by the
    // message given to invalid().
    if (p.value() == 0) p.geo->set_target_precision(a.lf[0]);
    else p.geo->set_target_elevation_precision(a.lf[0]);
    return OPTION_DONE;
  }
};

// This is the checked hook of both EPSG rows. It runs on the scanned unsigned value and rejects
// anything above 32767 before the handler sees it.
static BOOL epsg_code_in_range(OptionArgs& a)
{
  if (a.u[0] > 32767)
  {
    fprintf(stderr, "ERROR: '%s' needs 1 argument: EPSG code but %u is not a valid code\n", a.kw(), a.u[0]);
    return FALSE;
  }
  return TRUE;
}

// This format takes the keyword and the raw argument text, and both EPSG rows pass it to
// invalid().
static const CHAR* const EPSG_CODE_INVALID = "ERROR: '%s' needs 1 argument: EPSG code but '%s' is not a valid code\n";

// One row per keyword. Keywords of both sides name the source in their plain
// form and the target in their "-target_" form.
static std::vector<OptionRow<GeoOptionParser>> geo_option_rows()
{
  typedef GeoOptionParser G;
  // value defaults to 0. This is why rows such as -ellipsoid or -utm, which do not use their
  // value, leave it out.
  auto row = [](const char* keywords, const char* scans, const char* desc, OptionResult (*run)(G&, OptionArgs&), I32 value = 0)
  {
    OptionRow<G> r = option_row<G>(keywords, scans, desc, run);
    r.payload.value = value;
    return r;
  };
  return {
    row("-h -help", "", nullptr, G::help),
    row("-v -verbose", "", nullptr, G::verbosity),
    row("-ellipsoid", "s", "1 argument: ellipsoid_id", G::ellipsoid),
    row("-wgs72", "", nullptr, G::wgs72, 4322),
    row("-grs80", "", nullptr, G::grs80),
    row("-wgs84", "", nullptr, G::datum, 4326),
    row("-nad27", "", nullptr, G::datum, 4267),
    row("-nad83", "", nullptr, G::datum, 4269),
    row("-nad83_2011", "", nullptr, G::datum, 6318),
    row("-nad83_harn", "", nullptr, G::datum, 4152),
    row("-nad83_csrs", "", nullptr, G::datum, 4617),
    row("-nad83_pa11", "", nullptr, G::datum, 6322),
    row("-gda94", "", nullptr, G::datum, 4283),
    row("-gda2020", "", nullptr, G::datum, 7844),
    row("-etrs89", "", nullptr, G::datum, 4258),
    row("-osgb1936", "", nullptr, G::datum, 4277),
    row("-nad83", "", nullptr, G::unknown_datum).as_prefix(),
    row("-vertical_navd88", "", nullptr, G::navd88, 5103).as_prefix(),
    row("-vertical_epsg", "u", "1 argument: EPSG code", G::vertical_epsg).invalid(EPSG_CODE_INVALID).checked(epsg_code_in_range),
    row("-vertical_wgs84", "", nullptr, G::vertical, 5030),
    row("-vertical_ngvd29 -vertical_navd29", "", nullptr, G::vertical, 5102),
    row("-vertical_cgvd2013", "", nullptr, G::vertical, 6647),
    row("-vertical_evrf2007", "", nullptr, G::vertical, 5215),
    row("-vertical_cgvd28", "", nullptr, G::vertical, 5114),
    row("-vertical_dvr90", "", nullptr, G::vertical, 5206),
    row("-vertical_nn2000", "", nullptr, G::vertical, 5941),
    row("-vertical_nn54", "", nullptr, G::vertical, 5776),
    row("-vertical_dhhn92", "", nullptr, G::vertical, 5783),
    row("-vertical_dhhn2016", "", nullptr, G::vertical, 7837),
    row("-vertical_nzvd2016", "", nullptr, G::vertical, 7839),
    row("-latlong -target_latlong", "", nullptr, G::geographic, GEO_PROJECTION_LAT_LONG),
    row("-longlat -target_longlat", "", nullptr, G::geographic, GEO_PROJECTION_LONG_LAT),
    row("-ecef -target_ecef", "", nullptr, G::geographic, GEO_PROJECTION_ECEF),
    row("-utm -target_utm", "s", "1 argument: zone", G::utm),
    row("-epsg -target_epsg", "u", "1 argument: EPSG code", G::epsg).invalid(EPSG_CODE_INVALID).checked(epsg_code_in_range),
    row("-lcc -target_lcc", "sssssss",
        "7 arguments: false_easting false_northing unit latitude_of_origin central_meridian first_std_parallel second_std_parallel",
        G::projection, KIND_LCC),
    row("-tm -target_tm -transverse_mercator", "ssssss",
        "6 arguments: false_easting false_northing unit latitude_of_origin central_meridian scale_factor", G::projection, KIND_TM),
    row("-aeac -target_aeac", "sssssss",
        "7 arguments: false_easting false_northing unit latitude_of_center longitude_of_center first_std_parallel second_std_parallel",
        G::projection, KIND_AEAC),
    row("-sp83 -target_sp83", "s", "1 argument: state plane zone", G::state_plane, 83),
    row("-sp27 -target_sp27", "s", "1 argument: state plane zone", G::state_plane, 27),
    row("-surveyfeet -survey_feet -target_surveyfeet -target_survey_feet", "", nullptr, G::units, G::UNIT_SURVEY_FEET),
    row("-feet -target_feet", "", nullptr, G::units, G::UNIT_FEET),
    row("-meter -target_meter", "", nullptr, G::units, G::UNIT_METER),
    row("-elevation_surveyfeet -elevation_survey_feet -target_elevation_surveyfeet -target_elevation_survey_feet", "", nullptr,
        G::elevation_units, G::UNIT_SURVEY_FEET),
    row("-elevation_feet -target_elevation_feet", "", nullptr, G::elevation_units, G::UNIT_FEET),
    row("-elevation_meter -target_elevation_meter", "", nullptr, G::elevation_units, G::UNIT_METER),
    row("-target_precision", "F", "1 argument: precision", G::precision, 0)
        .invalid("ERROR: '%s' needs 1 argument: precision but '%s' is not a number\n"),
    row("-target_elevation_precision", "F", "1 argument: precision", G::precision, 1)
        .invalid("ERROR: '%s' needs 1 argument: precision but '%s' is not a number\n"),
  };
}

// The rows are built once, on the first call, and then shared by parse, keyword_of and
// option_keywords.
static const std::vector<OptionRow<GeoOptionParser>>& geo_rows()
{
  static const std::vector<OptionRow<GeoOptionParser>> rows = geo_option_rows();
  return rows;
}

// The first keyword of the row with this handler (or the second handler)
// and value, followed by a blank; "" when there is none. unparse names
// datums and vertical datums with the keywords that parse reads.
static std::string keyword_of(OptionResult (*run)(GeoOptionParser&, OptionArgs&), OptionResult (*other)(GeoOptionParser&, OptionArgs&),
                              I32 value)
{
  for (const OptionRow<GeoOptionParser>& row : geo_rows())
  {
    // The first row that matches wins, in table order. For vertical value 5102 the row is
    // "-vertical_ngvd29 -vertical_navd29", and the result is "-vertical_ngvd29 ".
    if ((row.run == run || row.run == other) && row.payload.value == value)
    {
      const std::string keywords = row.keywords;
      // When keywords has no blank, find returns npos, and substr then takes the whole string.
      return keywords.substr(0, keywords.find(' ')) + " ";
    }
  }
  return "";
}

std::vector<std::string> GeoProjectionConverter::option_keywords()
{
  // A new table is built from the shared rows on every call. parse, by contrast, keeps its own
  // static table.
  return OptionTable<GeoOptionParser>(geo_rows()).keywords();
}

BOOL GeoProjectionConverter::parse(int argc, char* argv[])
{
  // The static table is built on the first call. Because geo_rows is a static local too, both are
  // built once.
  static const OptionTable<GeoOptionParser> table(geo_rows());
  if (argc > 0 && argv[0]) set_program_path(argv[0]);
  GeoOptionParser p;
  p.geo = this;
  for (int i = 1; i < argc; i++)
  {
    // Empty arguments are skipped. They include arguments the tool has already blanked out, which
    // would otherwise reach find.
    if (argv[i][0] == '\0') continue;
    const OptionRow<GeoOptionParser>* row = table.find(argv[i]);
    // Arguments that match no row, and the arguments of rows that return OPTION_NOT_MINE, are left
    // in argv for the tool.
    if (row == nullptr) continue;  // not ours: left for the tool
    // Parsing stops at the first failed option, and earlier options stay applied to the converter.
    if (table.run(*row, p, i, argc, argv) == OPTION_FAILED) return FALSE;
    if (p.stop) return TRUE;
  }
  return TRUE;
}

// ---- unparse ----

// A number as "%lf" when that reads back exactly, else with as many digits as
// it takes to read back exactly, so that child processes rebuild the same values.
static std::string number(F64 value)
{
  CHAR text[64];
  // "%lf" writes six decimals. For example, 0.99996 prints as "0.999960", reads back equal, and is
  // returned as it is.
  snprintf(text, sizeof(text), "%lf", value);
  F64 back;
  if (sscanf(text, "%lf", &back) == 1 && back == value) return text;
  // Otherwise more significant digits are tried until the text reads back equal. For example,
  // 0.1+0.2 fails at 15 and 16 digits, which read back as 0.3, and succeeds at 17 with
  // "0.30000000000000004".
  for (int digits = 15; digits <= 17; digits++)
  {
    snprintf(text, sizeof(text), "%.*g", digits, value);
    if (sscanf(text, "%lf", &back) == 1 && back == value) break;
  }
  return text;
}

// The format attribute lets the compiler check each call's arguments against its printf format.
static void append(std::string& text, const CHAR* fmt, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string& text, const CHAR* fmt, ...)
{
  // Each call formats at most 255 characters, because vsnprintf cuts off anything longer in the
  // buffer.
  CHAR buffer[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  text += buffer;
}

static void append_projection(std::string& text, const GeoProjectionParameters* projection, const CHAR* prefix)
{
  // Only the LCC, TM, AEAC and the three geographic types write anything; other types such as UTM
  // add nothing. Callers therefore handle UTM before they get here.
  switch (projection->type)
  {
  case GEO_PROJECTION_LCC:
  {
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)projection;
    // The stored offsets are in meters, so the unit word is always "m". The prefix "-" or
    // "-target_" turns "lcc" into the source or target keyword.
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

std::string GeoProjectionConverter::datum_words() const
{
  // A known datum or WGS 72 code is written back as its keyword, such as "-nad83 " for 4269.
  // Otherwise only the ellipsoid id can be written.
  std::string text = keyword_of(GeoOptionParser::datum, GeoOptionParser::wgs72, gcs_code);
  if (text.empty()) append(text, "-ellipsoid %d ", ellipsoid->id);
  return text;
}

std::string GeoProjectionConverter::vertical_words() const
{
  // A vertical geokey of 0 means no vertical datum was set, so nothing is written.
  if (vertical_geokey == 0) return "";
  std::string text = keyword_of(GeoOptionParser::vertical, GeoOptionParser::navd88, vertical_geokey);
  // A code that no vertical row carries is written through -vertical_epsg, which parse reads back
  // the same way.
  if (text.empty()) append(text, "-vertical_epsg %d ", vertical_geokey);
  return text;
}

std::string GeoProjectionConverter::unparse_datums() const
{
  // WGS 84 is where a converter starts
  return (gcs_code == 4326 ? std::string() : datum_words()) + vertical_words();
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
      // Going through U16 keeps the geokey's 16-bit value non-negative when it is printed with %u.
      append(text, "-epsg %u ", (U32)(U16)source_projection->geokey);
    }
    else
    {
      text += datum_words();
      if (source_projection == 0)
      {
        // the target alone
      }
      else if (source_projection->type == GEO_PROJECTION_UTM)
      {
        const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)source_projection;
        // The zone is written as, for example, "-utm 10n", which the utm handler rewrites back to
        // "10U" when it reads it.
        append(text, "-utm %d%c ", utm->utm_zone_number, (utm->utm_northern_hemisphere ? 'n' : 's'));
      }
      else
      {
        append_projection(text, source_projection, "-");
      }
    }
  }
  // Index 0 is tested for the source unit flag. Any factor other than 1.0 or exactly 0.3048 is
  // written as survey feet.
  if (coordinate_units_set[0] && coordinates2meter != 1.0) text += (coordinates2meter == 0.3048) ? "-feet " : "-surveyfeet ";
  if (elevation_units_set[0] && elevation2meter != 1.0) text += (elevation2meter == 0.3048) ? "-elevation_feet " : "-elevation_surveyfeet ";
  text += vertical_words();
  if (target_projection)
  {
    if (target_projection->geokey)
    {
      append(text, "-target_epsg %u ", (U32)(U16)target_projection->geokey);
    }
    else if (target_projection->type == GEO_PROJECTION_UTM)
    {
      const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)target_projection;
      // A zone number of -1 is what "-target_utm auto" leaves behind. Band letters such as "32N"
      // or "17K" pass through the rewrite in utm unchanged.
      if (utm->utm_zone_number == -1) text += "-target_utm auto ";
      else append(text, "-target_utm %d%c ", utm->utm_zone_number, (utm->utm_northern_hemisphere ? 'N' : 'K'));
    }
    else
    {
      append_projection(text, target_projection, "-target_");
    }
  }
  // Any factor other than 1.0 or the exact feet value shown here is written as
  // "-target_surveyfeet".
  if (meter2coordinates != 1.0) text += (meter2coordinates == 3.280839895013123) ? "-target_feet " : "-target_surveyfeet ";
  if (meter2elevation != 1.0)
    text += (meter2elevation == 3.280839895013123) ? "-target_elevation_feet " : "-target_elevation_surveyfeet ";
  // A precision of 0.0 means none was set, so the option is left out.
  if (target_precision != 0.0) text += "-target_precision " + number(target_precision) + " ";
  if (target_elevation_precision != 0.0) text += "-target_elevation_precision " + number(target_elevation_precision) + " ";
  return text;
}

I32 GeoProjectionConverter::unparse(CHAR* buffer, I32 buffer_size) const
{
  // The return value is -1 when the buffer is missing, has no room, or is too small; otherwise it
  // is the text length without the terminator.
  if (buffer == 0 || buffer_size <= 0) return -1;
  const std::string text = unparse();
  // The text needs one more byte for its terminator. For example, a 10-character text needs a
  // buffer_size of at least 11, and a smaller buffer gets an empty string.
  if ((I32)text.size() + 1 > buffer_size)
  {
    buffer[0] = '\0';
    return -1;
  }
  memcpy(buffer, text.c_str(), text.size() + 1);
  return (I32)text.size();
}
