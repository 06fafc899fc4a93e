#!/usr/bin/env bash
# The demo: a small LAS file through the point library, then a synthetic forest
# tile (height-normalised, a few hundred thousand points) from which sylvagrid
# computes canopy metric rasters in several formats.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${OUT:-$ROOT/out/demo}
mkdir -p "$OUT"
"$BUILD/tests/tools/lasdemo" "$OUT/demo.las"

SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
FOREST="$OUT/forest.las"
echo
/usr/bin/python3 "$ROOT/tests/fixtures/make_forest_las.py" "$FOREST" --points 300000 --epsg 32632
rm -f "$OUT"/forest_*

set -x
# heights, percentiles, canopy cover and density as ASCII grids (verbose)
"$SYLVAGRID" -i "$FOREST" -step 10 -max -avg -std -p 25 50 75 95 -cov -dns -v -odir "$OUT" -oasc
# shares of the points in height strata as fractions, GeoTIFF
"$SYLVAGRID" -i "$FOREST" -step 10 -d 2.0 5.0 10.0 20.0 -fractions -odir "$OUT" -otif
# intensity percentiles and the gap form of the density, BIL (the percentiles
# are unsigned 16-bit integers: 65535 marks the empty cells)
"$SYLVAGRID" -i "$FOREST" -step 10 -int_p 25 50 75 -dns -gap -fractions -nodata 65535 -odir "$OUT" -obil
{ set +x; } 2>/dev/null

echo
echo "sylvagrid wrote:"
(cd "$OUT" && ls -1 forest_* | tr '\n' ' ' && echo)
echo
echo "the first rows of $OUT/forest_max.asc (highest return per 10 m cell):"
head -9 "$OUT/forest_max.asc" | cut -c1-100
if command -v gdalinfo >/dev/null 2>&1; then
  echo
  echo "gdalinfo $OUT/forest_d01.tif (share of the points between 5 and 10 m):"
  GDAL_PAM_ENABLED=NO gdalinfo -stats "$OUT/forest_d01.tif" 2>/dev/null | grep -E "Size is|Origin|Pixel Size|UTM|STATISTICS_(MINIMUM|MAXIMUM|MEAN)"
fi
