// Ellipsoids, datums (built in or from gcs.csv) and the state-plane zones of
// the projection converter.
#include "geo/geoprojectionconverter.hpp"
#include "geo/geotables.hpp"
#include "geo/geoutil.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Ellipsoid, datum and state-plane settings of GeoProjectionConverter. set_ellipsoid copies one
// row of ellipsoid_list, derives the further radii and eccentricities from its radius and e², and
// then has every projection kind recompute its constants. set_gcs tries the built-in datum table
// first and gcs.csv second; both paths set the ellipsoid before writing the GCS, datum and
// ellipsoid codes together through set_gcs_fields. set_ellipsoid_only marks the datum unknown when
// the ellipsoid changes. The state-plane helpers walk zone tables that end at a row with a null
// zone name, either turning a zone name into an EPSG code for set_epsg_code or printing every row.
BOOL GeoProjectionConverter::set_ellipsoid(I32 id, CHAR* description)
{
  // Only ids 1 to GEO_ELLIPSOID_ROWS-1 are accepted; row 0 and anything beyond the table are
  // refused before ellipsoid_list is indexed, so nothing changes on a bad id.
  if (id < 1 || id >= GEO_ELLIPSOID_ROWS) return FALSE;
  const Ellipsoid& row = ellipsoid_list[id];
  ellipsoid->id = row.id;
  ellipsoid->name = row.name;
  ellipsoid->equatorial_radius = row.equatorial_radius;
  ellipsoid->eccentricity_squared = row.eccentricity_squared;
  ellipsoid->inverse_flattening = row.inverse_flattening;
  // The derived values depend only on the radius a and e²: b = a·sqrt(1−e²), e'² = e²/(1−e²) and
  // e1 = (1−sqrt(1−e²))/(1+sqrt(1−e²)). For a sphere (e² = 0) this gives b = a and e'² = e1 = 0.
  ellipsoid->polar_radius = row.equatorial_radius * std::sqrt(1.0 - row.eccentricity_squared);
  ellipsoid->eccentricity_prime_squared = row.eccentricity_squared / (1.0 - row.eccentricity_squared);
  ellipsoid->eccentricity = std::sqrt(row.eccentricity_squared);
  const F64 root = std::sqrt(1.0 - row.eccentricity_squared);
  ellipsoid->eccentricity_e1 = (1.0 - root) / (1.0 + root);
  // every projection kind keeps its parameters and derives its constants anew
  compute_all_constants();
  // The id is padded to two places, so id 1 gives " 1 - " followed by the name, the radius and e².
  geo_describe(description, "%2d - %s (%g %g)", row.id, row.name, row.equatorial_radius, row.eccentricity_squared);
  return TRUE;
}

const CHAR* GeoProjectionConverter::get_ellipsoid_name() const
{
  return ellipsoid->name;
}

// Maps an EPSG ellipsoid code to an ellipsoid_list id. Several codes share one id, and any code
// that is not listed returns -1, which set_gcs_from_csv reports as unsupported.
I32 GeoProjectionConverter::ellipsoid_id_from_epsg_code(I32 code)
{
  switch (code)
  {
  case 7001: return 1;
  case 7002: return 16;
  case 7003: return 2;
  case 7004: case 7005: return 3;
  case 7006: case 7046: return 4;
  case 7008: case 7009: return 5;
  case 7010: case 7011: case 7012: case 7013: case 7014: case 7034: return 6;
  case 7015: case 7016: case 7017: return 7;
  case 7018: return 17;
  case 7019: return 11;
  case 7020: return 12;
  case 7021: return 24;
  case 7022: case 7023: return 14;
  case 7024: return 15;
  case 7030: return 23;
  case 7043: return 22;
  }
  return -1;
}

// Reverses ellipsoid_id_from_epsg_code with one code per id, so id 6 maps back to 7034 even though
// 7010 to 7014 also map to 6. Ids with no entry here, such as 17, 22 and 24, return 0.
I32 geo_ellipsoid_epsg_code(I32 id)
{
  switch (id)
  {
  case 1: return 7001;
  case 2: return 7003;
  case 3: return 7004;
  case 4: return 7006;
  case 5: return 7008;
  case 6: return 7034;
  case 11: return 7019;
  case 12: return 7020;
  case 14: return 7022;
  case 15: return 7024;
  case 16: return 7002;
  case 23: return 7030;
  }
  return 0;
}

// Writes all five naming fields at once so that the GCS, datum and ellipsoid codes always come
// from the same source. The names are copied bounded by the size of each member array.
void GeoProjectionConverter::set_gcs_fields(I32 code, const CHAR* name, I32 datum, const CHAR* datum_name_text, I32 ellipsoid_epsg)
{
  gcs_code = code;
  geo_copy_bounded(gcs_name, sizeof(gcs_name), name);
  datum_code = datum;
  geo_copy_bounded(datum_name, sizeof(datum_name), datum_name_text);
  ellipsoid_code = ellipsoid_epsg;
}

// An ellipsoid given without a datum: the datum becomes user-defined, so that
// no stale datum code travels into projection files, keys or child processes.
BOOL GeoProjectionConverter::set_ellipsoid_only(I32 id, CHAR* description)
{
  // The comparison uses the id already in force, before any set_ellipsoid call. When the ids
  // match, the datum codes are kept, while the constants and the description are still refreshed.
  if (id == ellipsoid->id)
  {
    // the ellipsoid of the datum in force: the datum stays
    return set_ellipsoid(id, description);
  }
  // A rejected id returns before set_gcs_fields runs, so the old datum codes stay as they were.
  if (!set_ellipsoid(id, description)) return FALSE;
  // The GCS and datum become -1 and "unknown", and the ellipsoid code is the one for the new id,
  // or 0 when geo_ellipsoid_epsg_code has no entry for it.
  set_gcs_fields(-1, "unknown", -1, "unknown", geo_ellipsoid_epsg_code(id));
  return TRUE;
}

BOOL GeoProjectionConverter::set_gcs(I32 code, CHAR* description)
{
  // Stored first, so gcs_code keeps the requested code even when both lookups fail and FALSE is
  // returned. The other fields then keep their earlier values.
  gcs_code = code;
  const GeoDatum* datum = find_geo_datum(code);
  if (datum)
  {
    // The result of set_ellipsoid is not checked, and no description is passed to it. The datum
    // row's own codes then overwrite every naming field, including gcs_code.
    set_ellipsoid(datum->ellipsoid_id);
    set_gcs_fields(datum->gcs_code, datum->gcs_name, datum->datum_code, datum->datum_name, datum->ellipsoid_code);
    geo_describe(description, "%s", gcs_name);
    return TRUE;
  }
  if (set_gcs_from_csv(code, description)) return TRUE;
  geo_describe(description, "unknown");
  return FALSE;
}

// Finds the gcs.csv line for the code. After the name it reads the datum code, then the datum name
// (quoted or plain), skips two columns and reads the EPSG ellipsoid code. The ellipsoid and fields
// are set only when all of these parse and the ellipsoid is supported; the file is closed on every
// path once it has been opened.
BOOL GeoProjectionConverter::set_gcs_from_csv(I32 code, CHAR* description)
{
  FILE* file = open_geo_csv_file(program_path, FALSE, FALSE);
  if (file == 0) return FALSE;
  CHAR line[2048];
  BOOL found = FALSE;
  if (geo_csv_find_code(file, code, line))
  {
    CHAR name[256];
    CHAR datum_text[256];
    const CHAR* p = geo_csv_name(line, name, sizeof(name));
    int datum = 0;
    if (sscanf(p, "%d,", &datum) == 1)
    {
      // column 4, the datum name, quoted or plain
      p = strchr(p, ',');
      // p moves to the comma after the datum code; a null here means the line ends there, and
      // found stays FALSE.
      if (p)
      {
        p++;
        const CHAR* end;
        if (*p == '"')
        {
          p++;
          end = strchr(p, '"');
          // When a quote is never closed, the name runs to the end of the line.
          if (end == 0) end = p + strlen(p);
        }
        else
        {
          // A plain name ends at the next comma or at the end of the line.
          end = p;
          while (*end && *end != ',' && *end != '\n' && *end != '\r') end++;
        }
        size_t len = (size_t)(end - p);
        // Longer names are cut to fit the buffer, so a name of 300 characters keeps its first 255.
        if (len > sizeof(datum_text) - 1) len = sizeof(datum_text) - 1;
        memcpy(datum_text, p, len);
        datum_text[len] = '\0';
        // columns 5 and 6 are skipped; column 7 is the ellipsoid code
        const CHAR* q = (*end == '"') ? end + 1 : end;
        // After the closing quote is stepped over, q sits on the comma that ends column 4 in both
        // cases, and three columns are skipped from there.
        q = geo_csv_skip_columns(q, 3);
        int ellipsoid_epsg = 0;
        if (q && sscanf(q, "%d", &ellipsoid_epsg) == 1)
        {
          const I32 id = ellipsoid_id_from_epsg_code(ellipsoid_epsg);
          // An ellipsoid code that is not mapped only prints a message; found stays FALSE and
          // nothing is set.
          if (id == -1)
          {
            fprintf(stderr, "ERROR: ellipsoid with EPSG code %d for '%s' not supported\n", ellipsoid_epsg, name);
          }
          else
          {
            // The ellipsoid is set first, which recomputes the projection constants, and only then
            // are the names and codes written.
            set_ellipsoid(id);
            set_gcs_fields(code, name, datum, datum_text, ellipsoid_epsg);
            geo_describe(description, "%s", gcs_name);
            found = TRUE;
          }
        }
      }
    }
  }
  fclose(file);
  return found;
}

// ---- state planes ----

const CHAR* GeoProjectionConverter::get_state_plane_nad83_lcc_zone(I32 index) const
{
  if (index < 0) return 0;
  // Every row before index is walked to detect the end of the table. A null zone before index
  // returns null, and index equal to the end row returns that row's null zone: in a three-row
  // table, index 3 and index 5 both give null. The other three getters work the same way.
  for (I32 i = 0; i < index; i++) if (state_plane_lcc_nad83_list[i].zone == 0) return 0;
  return state_plane_lcc_nad83_list[index].zone;
}

const CHAR* GeoProjectionConverter::get_state_plane_nad83_tm_zone(I32 index) const
{
  if (index < 0) return 0;
  for (I32 i = 0; i < index; i++) if (state_plane_tm_nad83_list[i].zone == 0) return 0;
  return state_plane_tm_nad83_list[index].zone;
}

const CHAR* GeoProjectionConverter::get_state_plane_nad27_lcc_zone(I32 index) const
{
  if (index < 0) return 0;
  for (I32 i = 0; i < index; i++) if (state_plane_lcc_nad27_list[i].zone == 0) return 0;
  return state_plane_lcc_nad27_list[index].zone;
}

const CHAR* GeoProjectionConverter::get_state_plane_nad27_tm_zone(I32 index) const
{
  if (index < 0) return 0;
  for (I32 i = 0; i < index; i++) if (state_plane_tm_nad27_list[i].zone == 0) return 0;
  return state_plane_tm_nad27_list[index].zone;
}

template <typename Row>
static I32 find_zone_code(const Row* table, const CHAR* zone)
{
  // A linear strcmp search up to the row with a null zone. A null zone argument or no match
  // returns 0, and the callers below treat 0 as failure without calling set_epsg_code.
  if (zone == 0) return 0;
  for (I32 i = 0; table[i].zone; i++)
  {
    if (strcmp(table[i].zone, zone) == 0) return table[i].epsg_code;
  }
  return 0;
}

BOOL GeoProjectionConverter::set_state_plane_nad83_lcc(const CHAR* zone, CHAR* description, BOOL source)
{
  const I32 code = find_zone_code(state_plane_lcc_nad83_list, zone);
  // A match is passed to set_epsg_code, which sets the GCS, projection, units and geokey from that
  // code.
  return code ? set_epsg_code(code, description, source) : FALSE;
}

BOOL GeoProjectionConverter::set_state_plane_nad83_tm(const CHAR* zone, CHAR* description, BOOL source)
{
  const I32 code = find_zone_code(state_plane_tm_nad83_list, zone);
  return code ? set_epsg_code(code, description, source) : FALSE;
}

BOOL GeoProjectionConverter::set_state_plane_nad27_lcc(const CHAR* zone, CHAR* description, BOOL source)
{
  const I32 code = find_zone_code(state_plane_lcc_nad27_list, zone);
  return code ? set_epsg_code(code, description, source) : FALSE;
}

BOOL GeoProjectionConverter::set_state_plane_nad27_tm(const CHAR* zone, CHAR* description, BOOL source)
{
  const I32 code = find_zone_code(state_plane_tm_nad27_list, zone);
  return code ? set_epsg_code(code, description, source) : FALSE;
}

static void print_lcc_zones(const StatePlaneLCC* table)
{
  // Prints one line per zone to stderr until the row with a null zone.
  for (I32 i = 0; table[i].zone; i++)
  {
    fprintf(stderr, "%s - false east/north: %g/%g [m], origin lat/meridian long: %g/%g, parallel 1st/2nd: %g/%g\n", table[i].zone,
            table[i].falseEastingMeter, table[i].falseNorthingMeter, table[i].latOriginDegree, table[i].longMeridianDegree,
            table[i].firstStdParallelDegree, table[i].secondStdParallelDegree);
  }
}

static void print_tm_zones(const StatePlaneTM* table)
{
  for (I32 i = 0; table[i].zone; i++)
  {
    fprintf(stderr, "%s - false east/north: %g/%g [m], origin lat/meridian long: %g/%g, scale factor: %g\n", table[i].zone,
            table[i].falseEastingMeter, table[i].falseNorthingMeter, table[i].latOriginDegree, table[i].longMeridianDegree,
            table[i].scaleFactor);
  }
}

// Each printer takes the table of its datum and projection kind.
void GeoProjectionConverter::print_all_state_plane_nad83_lcc() const { print_lcc_zones(state_plane_lcc_nad83_list); }
void GeoProjectionConverter::print_all_state_plane_nad83_tm() const { print_tm_zones(state_plane_tm_nad83_list); }
void GeoProjectionConverter::print_all_state_plane_nad27_lcc() const { print_lcc_zones(state_plane_lcc_nad27_list); }
void GeoProjectionConverter::print_all_state_plane_nad27_tm() const { print_tm_zones(state_plane_tm_nad27_list); }
