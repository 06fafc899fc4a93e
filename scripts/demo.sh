#!/usr/bin/env bash
# The demo: a small LAS file through the point library, then a synthetic forest
# tile (height-normalised, a few hundred thousand points) from which sylvagrid
# computes canopy metric rasters in several formats.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${OUT:-$ROOT/out/demo}
mkdir -p "$OUT"
"$BUILD/devtools/lasdemo" "$OUT/demo.las"

SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
FOREST="$OUT/forest.las"
echo
/usr/bin/python3 "$ROOT/devtools/make_forest_las.py" "$FOREST" --points 300000 --epsg 32632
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

# an "orthophoto" of the tile: the canopy heights in colour, made by GDAL
DRAPEHUE="$BUILD/tools/drapehue/drapehue"
printf '0 40 90 30\n8 60 140 40\n16 150 170 60\n24 200 120 50\n40 250 250 220\n' > "$OUT/tile_ramp.txt"
rm -f "$OUT/tile_ortho.tif" "$OUT/tile_rgb.tnx"
GDAL_PAM_ENABLED=NO gdaldem color-relief -q "$OUT/forest_max.asc" "$OUT/tile_ramp.txt" "$OUT/tile_ortho.tif" -co TILED=YES
set -x
# every point takes the colour of the image pixel under it; format 1 becomes 3
"$DRAPEHUE" -i "$FOREST" -image "$OUT/tile_ortho.tif" -o "$OUT/tile_rgb.tnx" -v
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
echo
echo "drapehue coloured the tile from $OUT/tile_ortho.tif into $OUT/tile_rgb.tnx ($(stat -c %s "$OUT/tile_rgb.tnx") bytes)"
