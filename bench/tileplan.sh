#!/usr/bin/env bash
# The checks before a run writes: the plan of the tiles of '-tiling_ns' and
# the identities of the files a run reads and writes.
# (1) Tiles: four points over a 4 km extent at step 1 with tile sizes 14 and
#     1 (82 thousand and 16 million possible tiles, 4 written), and a dense
#     tile at step 1 with tile size 10 (2,500 tiles written; once into a fresh
#     folder, once over the tiles of the run before). Each against the same run
#     writing no raster ('-nil': the reading and gridding alone), as wall
#     seconds and peak memory (the check costs what the files there are and
#     the tiles written cost: the sparse runs stay near their baseline).
#     A dense 2 km block at step 1 in tiles of 40 cells (2,500 tiles written
#     side by side), also under 'ulimit -n 64'.
# (2) Identities: drapehue over 1,000, 2,000 and 4,000 small tiles of which
#     half have their image beside them, and sylvagrid over as many tiles
#     listed with '-lof', '-keep_class 9 -remove_empty_raster' (no tile holds
#     class 9: each raster is dropped). Each against the same inputs without
#     the missing names (every image present; no '-remove_empty_raster'), and
#     as seconds per 1,000 inputs: linear runs keep that figure as the inputs
#     double.
# (3) Identities over outputs of two links: drapehue's rerun of (2) over its
#     outputs once they also have a second link ('cp -al').
#   [REPEAT=n] [TILEPLAN_SKIP_SIZE1=1] bench/tileplan.sh [BUILD]
# TILEPLAN_SKIP_SIZE1=1 leaves out tile size 1 over the 4 km extent (a build
# that looks at every possible tile takes most of an hour for it).
# Builds a Release binary of both tools in BUILD (default build-rel) when
# there is none.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup tileplan build-rel "${1:-}"
REPEAT=${REPEAT:-3}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
DRAPEHUE="$BUILD/tools/drapehue/drapehue"
bench_release "$SYLVAGRID" "$DRAPEHUE"
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)"; exit 1; }
mkdir -p "$WORK"

# measure DIR COMMAND...: "seconds peak_kilobytes", best time and largest
# peak of REPEAT runs, each in a fresh folder DIR (made by the caller's
# 'prepare' function when there is one)
measure() {
  local dir=$1 best="" mem=0 t m
  shift
  for run in $(seq "$REPEAT"); do
    rm -rf "$dir"; mkdir -p "$dir"
    if declare -F prepare >/dev/null; then prepare "$dir"; fi
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt") || {
      cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    read -r t m < "$WORK/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$mem" ] && mem=$m
  done
  echo "$best $mem"
}

# row LABEL BASELINE_SECONDS BASELINE_KB SECONDS KB [NOTE]
row() {
  awk -v l="$1" -v tb="$2" -v mb="$3" -v t="$4" -v m="$5" -v note="${6:-}" 'BEGIN {
    printf "%-44s %8.2f s %6.2f x   peak %6.1f MiB (baseline %6.2f s, %6.1f MiB) %s\n", l, t, t / (tb > 0.01 ? tb : 0.01), m / 1024, tb, mb / 1024, note }'
}

echo "build: $BUILD, cores: $(nproc), best of $REPEAT runs (wall seconds; ratio to the baseline of the same row)"

# (1) the tile plan
SPARSE="$WORK/sparse.txt"
printf '0.5 0.5 5\n3999.5 0.5 6\n0.5 3999.5 7\n3999.5 3999.5 8\n' > "$SPARSE"
unset -f prepare
read -r tb mb < <(measure "$WORK/run" "$SYLVAGRID" -i "$SPARSE" -iparse xyz -step 1 -max -nil)
read -r t m < <(measure "$WORK/run" "$SYLVAGRID" -i "$SPARSE" -iparse xyz -step 1 -max -tiling_ns tl 14)
row "sparse 4 km, tile size 14 (4 of 82k tiles)" "$tb" "$mb" "$t" "$m"
if [ "${TILEPLAN_SKIP_SIZE1:-0}" = 1 ]; then
  echo "sparse 4 km, tile size 1: left out (TILEPLAN_SKIP_SIZE1=1)"
else
  read -r t m < <(measure "$WORK/run" "$SYLVAGRID" -i "$SPARSE" -iparse xyz -step 1 -max -tiling_ns tl 1)
  row "sparse 4 km, tile size 1 (4 of 16M tiles)" "$tb" "$mb" "$t" "$m"
fi

DENSE="$WORK/dense.las"
forest_tile "$DENSE" 1000000 --width 500 --height 500 --epsg 32632
cat "$DENSE" > /dev/null
read -r tb mb < <(measure "$WORK/run" "$SYLVAGRID" -i "$DENSE" -step 1 -max -nil)
read -r t m < <(measure "$WORK/run" "$SYLVAGRID" -i "$DENSE" -step 1 -max -tiling_ns tl 10)
row "dense 500 m, tile size 10 (2,500 tiles)" "$tb" "$mb" "$t" "$m"
# the same over the tiles of the run before: every tile is a file there
mkdir -p "$WORK/tiles_before"
(cd "$WORK/tiles_before" && rm -f tl_* && "$SYLVAGRID" -i "$DENSE" -step 1 -max -tiling_ns tl 10 2>/dev/null)
prepare() { cp "$WORK"/tiles_before/tl_* "$1"; }
read -r t m < <(measure "$WORK/run" "$SYLVAGRID" -i "$DENSE" -step 1 -max -tiling_ns tl 10)
unset -f prepare
row "dense 500 m, tile size 10, over its tiles" "$tb" "$mb" "$t" "$m"

# (1b) many tiles at once: a 2 km block at step 1 in tiles of 40 cells (2,500
# tiles, each a few KiB of cells that spill; the points come in no order, so
# every tile is written to again and again), at the usual open-file limit and
# under 'ulimit -n 64' (a run whose files grow with its tiles fails there).
BLOCK="$WORK/block.las"
forest_tile "$BLOCK" 4000000 --width 2000 --height 2000 --epsg 32632
cat "$BLOCK" > /dev/null
read -r tb mb < <(measure "$WORK/run" "$SYLVAGRID" -i "$BLOCK" -step 1 -max -nil)
read -r t m < <(measure "$WORK/run" "$SYLVAGRID" -i "$BLOCK" -step 1 -max -tiling_ns tl 40)
row "dense 2 km, tile size 40 (2,500 tiles)" "$tb" "$mb" "$t" "$m"
if low=$(measure "$WORK/run" bash -c 'ulimit -n 64 && exec "$@"' low "$SYLVAGRID" -i "$BLOCK" -step 1 -max -tiling_ns tl 40); then
  read -r t m <<< "$low"
  row "dense 2 km, tile size 40, ulimit -n 64" "$tb" "$mb" "$t" "$m"
else
  echo "dense 2 km, tile size 40, ulimit -n 64: FAILED"
fi

# (2) the identity sets
SMALL="$WORK/small.las"
forest_tile "$SMALL" 200 --width 10 --height 10 --epsg 32632
IMAGE="$WORK/small.tif"
small_image "$SMALL" "$IMAGE"

# inputs N: a folder of N copies of the small tile (copies: a file of several
# links is another case) with the image of every second one, listed in list.txt
inputs() {
  local n=$1 d="$WORK/inputs_$1"
  if [ ! -f "$d/list.txt" ]; then
    rm -rf "$d"; mkdir -p "$d"
    for i in $(seq -f "%05g" 1 "$n"); do
      cp "$SMALL" "$d/t$i.las"
      [ $((10#$i % 2)) = 0 ] && cp "$IMAGE" "$d/t$i.tif"
      echo "$d/t$i.las" >> "$d/list.tmp"
    done
    mv "$d/list.tmp" "$d/list.txt"
  fi
  echo "$d"
}

for n in 1000 2000 4000; do
  d=$(inputs "$n")
  # every image present: beside a copy of each tile
  full="$WORK/inputs_${n}_full"
  if [ ! -f "$full/list.txt" ]; then
    rm -rf "$full"; mkdir -p "$full"
    for f in "$d"/t*.las; do cp "$f" "$full/"; cp "$IMAGE" "$full/$(basename "$f" .las).tif"; done
    ls "$full"/t*.las > "$full/list.txt"
  fi
  cat "$d"/* "$full"/* > /dev/null
  read -r tb mb < <(measure "$WORK/run" "$DRAPEHUE" -lof "$full/list.txt" -odir . -olas -quiet)
  read -r t m < <(measure "$WORK/run" "$DRAPEHUE" -lof "$d/list.txt" -odir . -olas -quiet)
  row "drapehue, $n inputs, half the images missing" "$tb" "$mb" "$t" "$m" \
    "$(awk -v t="$t" -v n="$n" 'BEGIN{printf "%.2f s per 1,000 inputs", t * 1000 / n}')"
  read -r tb mb < <(measure "$WORK/run" "$SYLVAGRID" -lof "$d/list.txt" -step 10 -max -oasc -odir . -keep_class 9)
  read -r t m < <(measure "$WORK/run" "$SYLVAGRID" -lof "$d/list.txt" -step 10 -max -oasc -odir . -keep_class 9 -remove_empty_raster)
  row "sylvagrid -lof, $n inputs, empty rasters dropped" "$tb" "$mb" "$t" "$m" \
    "$(awk -v t="$t" -v n="$n" 'BEGIN{printf "%.2f s per 1,000 inputs", t * 1000 / n}')"
done

# (3) Identities over outputs of two links: drapehue again over the outputs of
#     a first run once they also have a second link ('cp -al' of them, as a
#     snapshot backup makes), over 1,000, 2,000 and 4,000 small tiles of which
#     half have their image beside them. Each against the same rerun over
#     outputs of one link, and as seconds per 1,000 inputs: linear runs keep
#     that figure as the inputs double.
for n in 1000 2000 4000; do
  d=$(inputs "$n")
  first="$WORK/outputs_${n}"
  if [ ! -d "$first" ]; then
    rm -rf "$first.tmp"; mkdir -p "$first.tmp"
    (cd "$first.tmp" && "$DRAPEHUE" -lof "$d/list.txt" -odir . -olas -quiet 2>/dev/null)
    mv "$first.tmp" "$first"
  fi
  prepare() { cp "$first"/* "$1/"; }
  read -r tb mb < <(measure "$WORK/run" "$DRAPEHUE" -lof "$d/list.txt" -odir . -olas -quiet)
  prepare() { cp "$first"/* "$1/"; rm -rf "$WORK/run_links"; cp -al "$1" "$WORK/run_links"; }
  read -r t m < <(measure "$WORK/run" "$DRAPEHUE" -lof "$d/list.txt" -odir . -olas -quiet)
  unset -f prepare
  row "drapehue, $n inputs, outputs of two links" "$tb" "$mb" "$t" "$m" \
    "$(awk -v t="$t" -v n="$n" 'BEGIN{printf "%.2f s per 1,000 inputs", t * 1000 / n}')"
done
rm -rf "$WORK/run_links"
rm -rf "$WORK/run"
