// The key lists of user-defined projections read by libgeotiff and GDAL: the
// keys are written into a small GeoTIFF with geotifcp (geotiff-bin) and the
// projection that gdalsrsinfo (gdal-bin) finds is compared with ours.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"
#include "geotestutil.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace
{

// Maps a key id to the name that geotifcp reads. map::at throws std::out_of_range for an id that
// is not in the table, so a projection that writes an unlisted key stops the test with an
// exception instead of writing a nameless line.
const char* key_name(int id)
{
  // Function-local static: the table is built once, on the first call.
  static const std::map<int, const char*> names =
  {
    { 1024, "GTModelTypeGeoKey" }, { 2048, "GeographicTypeGeoKey" }, { 3072, "ProjectedCSTypeGeoKey" }, { 3075, "ProjCoordTransGeoKey" },
    { 3076, "ProjLinearUnitsGeoKey" }, { 3078, "ProjStdParallel1GeoKey" }, { 3079, "ProjStdParallel2GeoKey" },
    { 3080, "ProjNatOriginLongGeoKey" }, { 3081, "ProjNatOriginLatGeoKey" }, { 3082, "ProjFalseEastingGeoKey" },
    { 3083, "ProjFalseNorthingGeoKey" }, { 3088, "ProjCenterLongGeoKey" }, { 3089, "ProjCenterLatGeoKey" },
    { 3092, "ProjScaleAtNatOriginGeoKey" }, { 3093, "ProjScaleAtCenterGeoKey" }, { 3094, "ProjAzimuthAngleGeoKey" },
    { 3096, "ProjRectifiedGridAngleGeoKey" }, { 4096, "VerticalCSTypeGeoKey" }, { 4099, "VerticalUnitsGeoKey" },
  };
  return names.at(id);
}

// The table is keyed by the pair of key id and short value, so 9001 is named Linear_Meter under
// both 3076 and 4099. Any pair that is not listed throws from at().
std::string value_name(int id, int value)
{
  static const std::map<std::pair<int, int>, const char*> names =
  {
    { { 1024, 1 }, "ModelTypeProjected" }, { { 3072, 32767 }, "User-Defined" }, { { 3075, 1 }, "CT_TransverseMercator" },
    { { 3075, 3 }, "CT_ObliqueMercator" }, { { 3075, 8 }, "CT_LambertConfConic_2SP" }, { { 3075, 11 }, "CT_AlbersEqualArea" },
    { { 3075, 16 }, "CT_ObliqueStereographic" }, { { 3076, 9001 }, "Linear_Meter" }, { { 3076, 9002 }, "Linear_Foot" },
    { { 3076, 9003 }, "Linear_Foot_US_Survey" }, { { 4099, 9001 }, "Linear_Meter" }, { { 2048, 4326 }, "GCS_WGS_84" },
    { { 2048, 4269 }, "GCS_NAD83" }, { { 2048, 4277 }, "GCS_OSGB_1936" },
  };
  return names.at({ id, value });
}

// The key list in the text form that geotifcp -g reads.
std::string listgeo_text(const GeoKeyEntry* keys, int num_keys, const double* doubles)
{
  std::ostringstream out;
  // Seventeen significant digits print every double so that it reads back to the same value, e.g.
  // 45.30916666666667 keeps all its digits through geotifcp.
  out.precision(17);
  // The tie point puts pixel (0,0) at model 500000, 4000000, and the pixel scale is 10 by 10, so
  // the file carries a complete georeferencing next to the keys.
  out << "Geotiff_Information:\n   Version: 1\n   Key_Revision: 1.0\n   Tagged_Information:\n"
      << "      ModelTiepointTag (2,3):\n         0 0 0\n         500000 4000000 0\n"
      << "      ModelPixelScaleTag (1,3):\n         10 10 0\n      End_Of_Tags.\n   Keyed_Information:\n";
  for (int i = 0; i < num_keys; i++)
  {
    out << "      " << key_name(keys[i].key_id);
    // Keys stored in the double tag 34736 print the double that their value_offset indexes. All
    // others are written as shorts by name, so each key is written with a count of 1.
    if (keys[i].tiff_tag_location == 34736) out << " (Double,1): " << doubles[keys[i].value_offset] << "\n";
    else out << " (Short,1): " << value_name(keys[i].key_id, keys[i].value_offset) << "\n";
  }
  // Closes the key section and the whole GeoTIFF block that geotifcp -g expects.
  out << "      End_Of_Keys.\n   End_Of_Geotiff.\n";
  return out.str();
}

// Collects the numeric +key=value terms of a PROJ.4 string. The +proj value is not a number, so it
// is returned through proj instead of the map.
std::map<std::string, double> proj_numbers(const std::string& text, std::string* proj)
{
  std::map<std::string, double> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
  {
    const size_t eq = word.find('=');
    // Skips every word that is not a +key=value term, such as a flag without '='.
    if (word[0] != '+' || eq == std::string::npos) continue;
    const std::string key = word.substr(1, eq - 1);
    if (key == "proj") *proj = word.substr(eq + 1);
    char* end;
    // strtod must consume the whole value. For "+units=m" end stops at 'm', so it is left out,
    // while "+lat_0=33.75" stores 33.75.
    const double v = strtod(word.c_str() + eq + 1, &end);
    // k_0 is stored under k, so a row expects "k" whichever of the two spellings gdalsrsinfo
    // prints.
    if (*end == '\0') out[key == "k_0" ? "k" : key] = v;
  }
  return out;
}

TEST(GeoKeysGdal, UserDefinedProjectionsSurviveInAGeoTiff)
{
  // Missing tools skip the test rather than fail it, since all three external programs are needed.
  if (!tool_exists("/usr/bin/geotifcp") || !tool_exists("/usr/bin/gdalsrsinfo") || !tool_exists(QUORVANE_PYTHON))
    GTEST_SKIP() << "geotifcp (geotiff-bin), gdalsrsinfo (gdal-bin) or Python GDAL missing";
  // Each row builds a converter, names the +proj value gdalsrsinfo must report, and lists numbers
  // that must appear among its parameters.
  struct Row { const char* name; std::function<void(GeoProjectionConverter&)> setup; const char* proj; std::map<std::string, double> expected; };
  const Row rows[] =
  {
    { "lcc", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_lambert_conformal_conic_projection(609601.22, 0, 33.75, -79, 34.33333, 36.16666, 0); },
      "lcc", { { "lat_0", 33.75 }, { "lon_0", -79 }, { "lat_1", 34.33333 }, { "lat_2", 36.16666 }, { "x_0", 609601.22 }, { "y_0", 0 } } },
    { "tm in survey feet", [](GeoProjectionConverter& g) { g.set_survey_feet(); g.set_transverse_mercator_projection(500000, 100, 47, -120.833333, 0.99996, 0); },
      "tmerc", { { "lat_0", 47 }, { "lon_0", -120.833333 }, { "k", 0.99996 }, { "x_0", 500000 }, { "y_0", 100 } } },
    { "aeac", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_albers_equal_area_conic_projection(100, 200, 23, -96, 29.5, 45.5, 0); },
      "aea", { { "lat_0", 23 }, { "lon_0", -96 }, { "lat_1", 29.5 }, { "lat_2", 45.5 }, { "x_0", 100 }, { "y_0", 200 } } },
    { "hom", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_hotine_oblique_mercator_projection(2546731.496, -4354009.816, 45.30916666666667, -86, 337.25556, 337.25556, 0.9996, 0); },
      "omerc", { { "lat_0", 45.30916666666667 }, { "lonc", -86 }, { "alpha", 337.25556 }, { "gamma", 337.25556 }, { "k", 0.9996 }, { "x_0", 2546731.496 }, { "y_0", -4354009.816 } } },
    { "os", [](GeoProjectionConverter& g) { g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0); },
      "sterea", { { "lat_0", 52.15616055555556 }, { "lon_0", 5.387638888888889 }, { "k", 0.9999079 }, { "x_0", 155000 }, { "y_0", 463000 } } },
    { "utm on airy", [](GeoProjectionConverter& g) { g.set_gcs(4277); g.set_utm_projection("30U", 0); },
      "utm", { { "zone", 30 } } },  // GDAL recognises the zone in the transverse Mercator keys
  };
  // mkdtemp rewrites the XXXXXX in place, so folder must be a writable array. Every file of the
  // test lives inside it.
  char folder[] = "/tmp/geokeysXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string blank = std::string(folder) + "/blank.tif";
  const std::string keys_file = std::string(folder) + "/keys.txt";
  const std::string tif = std::string(folder) + "/keys.tif";
  std::string out;
  // Python GDAL writes a 2 by 2 single-band GeoTIFF without keys, which geotifcp copies with the
  // keys added.
  ASSERT_EQ(run_capture({ QUORVANE_PYTHON, "-c", "import sys\nfrom osgeo import gdal\ngdal.GetDriverByName('GTiff').Create(sys.argv[1], 2, 2, 1)", blank }, &out), 0);
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    GeoProjectionConverter g;
    r.setup(g);
    I32 num_keys, num_doubles;
    GeoKeyEntry* keys;
    F64* doubles;
    // The keys and doubles are allocated by the call and freed right after listgeo_text has read
    // them.
    ASSERT_TRUE(g.get_geo_keys_from_projection(&num_keys, &keys, &num_doubles, &doubles));
    const std::string text = listgeo_text(keys, num_keys, doubles);
    free(keys);
    free(doubles);
    FILE* f = fopen(keys_file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    // Deletes the previous row's output, so each row's geotifcp writes a new file.
    remove(tif.c_str());
    // The key text is printed on failure to show what geotifcp refused.
    ASSERT_EQ(run_capture({ "geotifcp", "-g", keys_file, blank, tif }, &out), 0) << text;
    ASSERT_EQ(run_capture({ "gdalsrsinfo", "-o", "proj4", tif }, &out), 0);
    std::string proj;
    const std::map<std::string, double> numbers = proj_numbers(out, &proj);
    EXPECT_EQ(proj, r.proj) << out;
    for (const auto& kv : r.expected)
    {
      // Asserted first, so at() below never throws on a missing parameter.
      ASSERT_TRUE(numbers.count(kv.first)) << kv.first << " in " << out;
      // The tolerance scales with the value: 1e-7 for a zero false northing, about 0.44 for
      // -4354009.816, and about 0.061 for 609601.22.
      EXPECT_NEAR(numbers.at(kv.first), kv.second, 1e-7 * (1 + std::fabs(kv.second))) << kv.first;
    }
  }
  // The files are removed before rmdir, which only deletes an empty directory.
  remove(tif.c_str());
  remove(keys_file.c_str());
  remove(blank.c_str());
  rmdir(folder);
}

} // namespace
