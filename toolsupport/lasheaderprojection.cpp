/*
 * Fills a projection converter from a LAS header in two steps. It tries the GeoTIFF key records
 * first. It tries the WKT record only if the converter still has no projection after that, and it
 * clears any partial WKT result.
 */
#include "toolsupport/lasheaderprojection.hpp"

#include "core/lasheader.hpp"
#include "geo/geoprojectionconverter.hpp"

#include <cstdio>
#include <cstring>
#include <string>

// The key record's raw bytes are cast to GeoKeyEntry, so each entry must be exactly 8 bytes,
// matching the divisions by 8 below.
static_assert(sizeof(GeoKeyEntry) == 4 * sizeof(U16), "a key is four U16");

BOOL set_projection_from_header(GeoProjectionConverter& geo, const LASheader& h, const char* file_name)
{
  if (geo.has_projection(TRUE)) return TRUE;
  if (h.vlr_geo_keys && h.vlr_geo_key_entries)
  {
    // never more keys than the record holds
    I32 number_of_keys = h.vlr_geo_keys->number_of_keys;
    // For example, 10 claimed keys in a 60-byte record are cut to 7.
    if ((I64)number_of_keys * 8 > h.vlr_geo_key_entries_length) number_of_keys = (I32)(h.vlr_geo_key_entries_length / 8);
    const I32 number_of_ascii = h.vlr_geo_ascii_params ? (I32)h.vlr_geo_ascii_params_length : 0;
    // Trailing bytes short of a whole double are dropped.
    const I32 number_of_doubles = h.vlr_geo_double_params ? (I32)(h.vlr_geo_double_params_length / 8) : 0;
    if (number_of_keys > 0)
      geo.set_projection_from_geo_keys(number_of_keys, (const GeoKeyEntry*)h.vlr_geo_key_entries, number_of_ascii, h.vlr_geo_ascii_params,
                                       number_of_doubles, h.vlr_geo_double_params, nullptr);
  }
  if (!geo.has_projection(TRUE) && h.vlr_geo_ogc_wkt && h.vlr_geo_ogc_wkt_length > 0)
  {
    // the record need not end with a zero byte within its length
    const std::string wkt(h.vlr_geo_ogc_wkt, strnlen(h.vlr_geo_ogc_wkt, (size_t)h.vlr_geo_ogc_wkt_length));
    if (!geo.set_projection_from_ogc_wkt(wkt.c_str(), nullptr) || !geo.has_projection(TRUE))
    {
      // Clears whatever the failed WKT parse may have set.
      geo.reset_projection(TRUE);
      fprintf(stderr, "WARNING: cannot use the OGC WKT coordinate system of '%s'\n", file_name ? file_name : "");
    }
  }
  return geo.has_projection(TRUE);
}
