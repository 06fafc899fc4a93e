#!/usr/bin/env bash
# drapehue colouring a 4-million-point tile (in flight-line order, point
# format 1) from a 5000 x 5000 RGB GeoTIFF (8 bits, pixel-interleaved strips,
# covering the tile; DRAPE_BENCH_BANDS bands, default 3, of which the first
# three colour) against a plain copy of the same tile with lascopy,
# both writing LAS. Prints the CPU seconds (user + system) of both, medians
# of REPEAT runs (default 5) measured alternately in this run, their ratio
# and the core count. Target: drapehue at most 5x the copy.
# Then two inputs of DRAPE_BENCH_PLAN_POINTS points (default 200000), each
# with its own DRAPE_BENCH_PLAN_PIXELS square image beside it (default 6000,
# DEFLATE-compressed),
# coloured with '-o' (the first coloured input gets that name: the run
# first finds it by the images' sizes and bands) against '-odix' (no such
# search), as wall seconds; target: '-o' at most 1.1x '-odix'.
#   [REPEAT=n] [DRAPE_BENCH_POINTS=n] [DRAPE_BENCH_PIXELS=n] [DRAPE_BENCH_BANDS=n] [DRAPE_BENCH_PLAN_POINTS=n]
#   [DRAPE_BENCH_PLAN_PIXELS=n] bench/drape.sh [BUILD]
# Builds a Release binary of both tools in BUILD (default build-rel) when
# there is none. KEEP_OUTPUTS=1 leaves the last outputs in the work folder
# (copy.las, drape.las) for comparing runs of two versions.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup drape build-rel "${1:-}"
POINTS=${DRAPE_BENCH_POINTS:-4000000}
PIXELS=${DRAPE_BENCH_PIXELS:-5000}
BANDS=${DRAPE_BENCH_BANDS:-3}
REPEAT=${REPEAT:-5}
DRAPEHUE="$BUILD/tools/drapehue/drapehue"
LASCOPY="$BUILD/devtools/lascopy"
bench_release "$DRAPEHUE" "$LASCOPY"
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)"; exit 1; }
mkdir -p "$WORK"
F="$WORK/forest_$POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632
IMAGE="$WORK/ortho_$PIXELS.tif"
[ "$BANDS" = 3 ] || IMAGE="$WORK/ortho_${PIXELS}_$BANDS.tif"
# ortho_image LAS IMAGE PIXELS [CREATION_OPTION...]: an image of PIXELS x
# PIXELS and BANDS bands over the tile's box, made unless it is there already
ortho_image() {
  [ -f "$2" ] && return 0
  # smooth colour ramps with noise over the tile's box and a margin of 1 %
  BANDS=$BANDS GDAL_PAM_ENABLED=NO "$PY" - "$@" <<'PYEOF'
import os, struct, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
las, path, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(las, "rb") as f:
    head = f.read(227)
max_x, min_x, max_y, min_y = struct.unpack("<4d", head[179:211])
size = max(max_x - min_x, max_y - min_y) * 1.02
step = size / n
x0 = (min_x + max_x - size) / 2
y1 = (min_y + max_y + size) / 2
bands = int(os.environ.get("BANDS", "3"))
ds = gdal.GetDriverByName("GTiff").Create(path, n, n, bands, gdal.GDT_Byte, ["INTERLEAVE=PIXEL"] + sys.argv[4:])
ds.SetGeoTransform((x0, step, 0.0, y1, 0.0, -step))
rng = np.random.default_rng(5)
ramp = np.arange(n, dtype=np.int64)
for b in range(bands):
    data = (ramp[:, None] * (b + 1) + ramp[None, :] * (3 - b % 4)) // 16 + rng.integers(0, 64, size=(n, n))
    ds.GetRasterBand(b + 1).WriteArray((data % 256).astype(np.uint8))
ds = None
PYEOF
}
ortho_image "$F" "$IMAGE" "$PIXELS"

cpu() {   # processor seconds (user + system) of one run
  /usr/bin/time -o "$WORK/time.txt" -f "%U %S" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
    cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
  awk '{printf "%.3f\n", $1 + $2}' "$WORK/time.txt"
}

wall() {   # elapsed seconds of one run
  /usr/bin/time -o "$WORK/time.txt" -f "%e" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
    cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
  cat "$WORK/time.txt"
}

cat "$F" "$IMAGE" > /dev/null
: > "$WORK/copy.txt"
: > "$WORK/drape.txt"
for run in $(seq "$REPEAT"); do
  cpu "$LASCOPY" "$F" "$WORK/copy.las" >> "$WORK/copy.txt"
  cpu "$DRAPEHUE" -i "$F" -image "$IMAGE" -o "$WORK/drape.las" >> "$WORK/drape.txt"
done
tc=$(median < "$WORK/copy.txt")
td=$(median < "$WORK/drape.txt")
[ "${KEEP_OUTPUTS:-0}" = 1 ] || rm -f "$WORK/copy.las" "$WORK/drape.las"
N=$(las_point_count "$F")
awk -v n="$N" -v px="$PIXELS" -v bands="$BANDS" -v cores="$(nproc)" -v repeat="$REPEAT" -v tc="$tc" -v td="$td" \
    -v runs_c="$(tr '\n' ' ' < "$WORK/copy.txt")" -v runs_d="$(tr '\n' ' ' < "$WORK/drape.txt")" 'BEGIN {
  printf "points: %d, image: %d x %d, %d bands, cores: %d (CPU seconds, user + system, median of %d)\n", n, px, px, bands, cores, repeat
  printf "lascopy LAS -> LAS:            %.3f s (baseline)   runs: %s\n", tc, runs_c
  printf "drapehue -image, LAS -> LAS:   %.3f s              runs: %s\n", td, runs_d
  printf "drapehue / lascopy:            %.2f x (target <= 5)\n", td / tc
}'

# '-o' against '-odix' for two inputs with an image beside each
PLAN_POINTS=${DRAPE_BENCH_PLAN_POINTS:-200000}
PLAN_PIXELS=${DRAPE_BENCH_PLAN_PIXELS:-6000}
P="$WORK/plan_${PLAN_POINTS}_${PLAN_PIXELS}_deflate"
mkdir -p "$P"
forest_tile "$P/a.las" "$PLAN_POINTS" --epsg 32632
# compressed, as orthophotos often are: decoding an image costs more than reading it
BANDS=3 ortho_image "$P/a.las" "$P/a.tif" "$PLAN_PIXELS" COMPRESS=DEFLATE
[ -f "$P/b.las" ] || cp "$P/a.las" "$P/b.las"
[ -f "$P/b.tif" ] || cp "$P/a.tif" "$P/b.tif"
cat "$P/a.las" "$P/b.las" "$P/a.tif" "$P/b.tif" > /dev/null
: > "$WORK/named.txt"
: > "$WORK/odix.txt"
for run in $(seq "$REPEAT"); do
  wall "$DRAPEHUE" -i "$P/a.las" "$P/b.las" -o "$P/named.las" -quiet >> "$WORK/named.txt"
  wall "$DRAPEHUE" -i "$P/a.las" "$P/b.las" -odix _odix -quiet >> "$WORK/odix.txt"
done
tn=$(median < "$WORK/named.txt")
tx=$(median < "$WORK/odix.txt")
rm -f "$P/named.las" "$P/b_1.las" "$P/a_odix.las" "$P/b_odix.las"
awk -v n="$PLAN_POINTS" -v px="$PLAN_PIXELS" -v repeat="$REPEAT" -v tn="$tn" -v tx="$tx" \
    -v runs_n="$(tr '\n' ' ' < "$WORK/named.txt")" -v runs_x="$(tr '\n' ' ' < "$WORK/odix.txt")" 'BEGIN {
  printf "2 inputs of %d points, each with a %d x %d RGB image (DEFLATE) beside it (wall seconds, median of %d)\n", n, px, px, repeat
  printf "drapehue -odix:                %.3f s (baseline)   runs: %s\n", tx, runs_x
  printf "drapehue -o:                   %.3f s              runs: %s\n", tn, runs_n
  printf "-o / -odix:                    %.2f x (target <= 1.1)\n", tn / tx
}'
