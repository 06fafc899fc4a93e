#!/usr/bin/env bash
# Peak memory (maximum resident set size, /usr/bin/time %M) of runs over many
# inputs against the same run over two inputs, measured in this run.
# drapehue: 2, 100 and 1,000 small tiles (MEMORY_BENCH_POINTS points each,
# default 2000), each coloured from its own RGB GeoTIFF beside it, once with
# images of about 1 MB (600 x 560 pixels) and once of about 3 MB (1000 x 1000);
# target: 1,000 inputs within 1.2x of 2. sylvagrid: the same tiles gridded
# into GeoTIFF rasters (-step 1 -max -avg -all), 2 and 1,000 inputs; target
# within 1.2x. sylvagrid -pipe_on over one forest tile of 3 M and of 15 M
# points (MEMORY_BENCH_HELD_POINTS) whose window cuts a strip off it, onto a
# pipe (the pass is held until its end to patch its counts) against the same
# run onto a regular file; target: the same peak at both sizes. Also prints
# the wall seconds of each run.
# Also: sylvagrid's plan of its outputs: 2, 2,000 and 10,000 inputs
# (links of one tile of 200 points, so that the plan of the names, not the
# points, makes the difference) gridded into 3 GeoTIFF rasters each, the
# median of MEMORY_BENCH_REPEAT runs (default 3); target: the ratios of a
# build that plans the names only for the checks before the run (measured
# 1.64x at 2,000 inputs, 4.1x at 10,000, where a plan kept for the whole run
# gave 1.71x at 2,000). Also prints the wall seconds of each run.
#   [MEMORY_BENCH_POINTS=n] [MEMORY_BENCH_HELD_POINTS="n m"] [MEMORY_BENCH_REPEAT=n] bench/memory.sh [BUILD]
# Builds a Release binary of both tools in BUILD (default build-rel) when
# there is none.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup memory build-rel "${1:-}"
POINTS=${MEMORY_BENCH_POINTS:-2000}
DRAPEHUE="$BUILD/tools/drapehue/drapehue"
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
bench_release "$DRAPEHUE" "$SYLVAGRID"
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)"; exit 1; }
mkdir -p "$WORK"
T="$WORK/tile_$POINTS.las"
forest_tile "$T" "$POINTS" --width 60 --height 40 --epsg 32632

# rgb_image LAS IMAGE COLS ROWS: an RGB image of COLS x ROWS pixels over the
# tile's box, made unless it is there already
rgb_image() {
  [ -f "$2" ] && return 0
  GDAL_PAM_ENABLED=NO "$PY" - "$@" <<'PYEOF'
import struct, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
las, path, cols, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(las, "rb") as f:
    head = f.read(227)
max_x, min_x, max_y, min_y = struct.unpack("<4d", head[179:211])
ds = gdal.GetDriverByName("GTiff").Create(path, cols, rows, 3, gdal.GDT_Byte, ["INTERLEAVE=PIXEL"])
ds.SetGeoTransform((min_x - 1, (max_x - min_x + 2) / cols, 0.0, max_y + 1, 0.0, -(max_y - min_y + 2) / rows))
rng = np.random.default_rng(2)
for b in range(3):
    ds.GetRasterBand(b + 1).WriteArray(rng.integers(0, 256, size=(rows, cols), dtype=np.uint8))
ds = None
PYEOF
}

# tile_folder DIR IMAGE: 1,000 copies of the tile in DIR, each with a link of
# IMAGE beside it, and the lists of the first 2, 100 and 1,000
tile_folder() {
  local dir=$1 image=$2 i name
  mkdir -p "$dir"
  if [ ! -f "$dir/all_1000.txt" ]; then
    for i in $(seq -w 0 999); do
      name="$dir/t$i"
      [ -f "$name.las" ] || cp "$T" "$name.las"
      ln -f "$image" "$name.tif"
      echo "$name.las"
    done > "$dir/list.tmp"
    mv "$dir/list.tmp" "$dir/all_1000.txt"
  fi
  head -n 2 "$dir/all_1000.txt" > "$dir/all_2.txt"
  head -n 100 "$dir/all_1000.txt" > "$dir/all_100.txt"
}

# peak OUT EXE ARG...: the run's peak memory in kilobytes and its wall
# seconds, in a fresh output folder OUT
peak() {
  local out=$1
  shift
  rm -rf "$out"
  mkdir -p "$out"
  /usr/bin/time -o "$WORK/time.txt" -f "%M %e" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
    cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
  rm -rf "$out"
  cat "$WORK/time.txt"
}

# row LABEL BASE_KB KB SECONDS
row() {
  awk -v label="$1" -v base="$2" -v kb="$3" -v s="$4" 'BEGIN {
    printf "%-36s %9.1f MB   %5.2f x   %7.2f s\n", label, kb / 1024, kb / base, s
  }'
}

echo "peak memory (maximum resident set), ratio against 2 inputs of the same kind (target <= 1.2 x at 1,000)"
for size in 1mb 3mb; do
  case $size in
    1mb) cols=600 rows=560 ;;
    3mb) cols=1000 rows=1000 ;;
  esac
  IMAGE="$WORK/image_${cols}x${rows}.tif"
  rgb_image "$T" "$IMAGE" "$cols" "$rows"
  D="$WORK/tiles_$size"
  tile_folder "$D" "$IMAGE"
  base=""
  for n in 2 100 1000; do
    cat "$D/all_$n.txt" | xargs cat > /dev/null
    read -r kb s < <(peak "$WORK/out" "$DRAPEHUE" -lof "$D/all_$n.txt" -odir "$WORK/out" -odix _c -olas -quiet)
    [ -n "$base" ] || base=$kb
    row "drapehue, $n inputs, ${cols}x${rows} RGB" "$base" "$kb" "$s"
  done
done

D="$WORK/tiles_1mb"
base=""
for n in 2 1000; do
  read -r kb s < <(peak "$WORK/out" "$SYLVAGRID" -lof "$D/all_$n.txt" -step 1 -max -avg -all -odir "$WORK/out" -odix _g -otif)
  [ -n "$base" ] || base=$kb
  row "sylvagrid, $n inputs, 3 rasters each" "$base" "$kb" "$s"
done

# passed_on ONTO OUT EXE ARG...: as peak, with standard output a regular
# file (ONTO file) or a pipe into cat (ONTO pipe)
passed_on() {
  local onto=$1 out=$2
  shift 2
  rm -rf "$out" "$WORK/passed_on.las"
  mkdir -p "$out"
  if [ "$onto" = file ]; then
    /usr/bin/time -o "$WORK/time.txt" -f "%M %e" "$@" >"$WORK/passed_on.las" 2>"$WORK/stderr.txt" || {
      cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
  else
    { /usr/bin/time -o "$WORK/time.txt" -f "%M %e" "$@" 2>"$WORK/stderr.txt" || echo failed > "$WORK/failed.txt"; } | cat > /dev/null
    [ ! -f "$WORK/failed.txt" ] || { rm -f "$WORK/failed.txt"; cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
  fi
  rm -rf "$out" "$WORK/passed_on.las"
  cat "$WORK/time.txt"
}

echo "peak memory of -pipe_on with a window that cuts the input, ratio against the same run onto a regular file (target: the same at every size)"
for points in ${MEMORY_BENCH_HELD_POINTS:-3000000 15000000}; do
  H="$WORK/held_$points.las"
  forest_tile "$H" "$points" --width 1000 --height 1000 --origin 632000 5340000
  cat "$H" > /dev/null
  window=(-step 5 -max -ll 632010 5340000 -ncols 200 -nrows 200 -odir "$WORK/out" -oasc -pipe_on)
  read -r kb s < <(passed_on file "$WORK/out" "$SYLVAGRID" -i "$H" "${window[@]}")
  base=$kb
  row "-pipe_on, $((points / 1000000)) M points, onto a file" "$base" "$kb" "$s"
  read -r kb s < <(passed_on pipe "$WORK/out" "$SYLVAGRID" -i "$H" "${window[@]}")
  row "-pipe_on, $((points / 1000000)) M points, onto a pipe" "$base" "$kb" "$s"
done

# the plan of the outputs: many inputs, each its own name (links of one file)
P="$WORK/plan_tile.las"
forest_tile "$P" 200 --width 60 --height 40 --epsg 32632
D="$WORK/plan_tiles"
if [ ! -f "$D/all_10000.txt" ]; then
  mkdir -p "$D"
  for i in $(seq -w 0 9999); do
    ln -f "$P" "$D/t$i.las"
    echo "$D/t$i.las"
  done > "$D/list.tmp"
  mv "$D/list.tmp" "$D/all_10000.txt"
fi
head -n 2 "$D/all_10000.txt" > "$D/all_2.txt"
head -n 2000 "$D/all_10000.txt" > "$D/all_2000.txt"
REPEAT=${MEMORY_BENCH_REPEAT:-3}
base=""
for n in 2 2000 10000; do
  kbs=() secs=()
  for r in $(seq "$REPEAT"); do
    read -r kb s < <(peak "$WORK/out" "$SYLVAGRID" -lof "$D/all_$n.txt" -step 1 -max -avg -all -odir "$WORK/out" -odix _g -otif)
    kbs+=("$kb") secs+=("$s")
  done
  kb=$(printf "%s\n" "${kbs[@]}" | median)
  s=$(printf "%s\n" "${secs[@]}" | median)
  [ -n "$base" ] || base=$kb
  row "sylvagrid plan, $n inputs, 3 rasters" "$base" "$kb" "$s"
done
