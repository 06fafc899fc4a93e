#!/usr/bin/env bash
# sylvagrid against a plain read pass over the same height-normalised LAS file
# of 20 million points in flight-line order: (a) the read pass, (b) a handful
# of metrics, (c) every metric of the catalogue, and the numpy script a user
# would write instead of (b) (bench/sylvagrid_numpy.py, first checked against
# sylvagrid's rasters of a small tile). Prints the core count, the times of
# (b) and (c) as ratios to (a) and of the script to (b), measured in this
# run, and the peak memory per point. QUORVANE_THREADS limits the threads.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup sylvagrid build "${1:-}"
POINTS=${SYLVAGRID_BENCH_POINTS:-20000000}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
READPASS="$BUILD/devtools/sylvagrid_readpass"
bench_need "$SYLVAGRID" "$READPASS"
mkdir -p "$WORK/b" "$WORK/c"
F="$WORK/forest_$POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632
N=$(las_point_count "$F")

# best of two runs: "seconds peak_kilobytes"
measure() {
  local best="" mem=0
  for run in 1 2; do
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
      cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    read -r t m < "$WORK/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$mem" ] && mem=$m
  done
  echo "$best $mem"
}

# the script agrees with sylvagrid on a small tile
SMALL="$WORK/small.las"
forest_tile "$SMALL" 200000 --epsg 32632
mkdir -p "$WORK/check"
"$SYLVAGRID" -i "$SMALL" -step 20 -max -avg -std -p 25 50 75 95 -cov -dns -oasc -odir "$WORK/check"
"$PY" "$ROOT/bench/sylvagrid_numpy.py" "$SMALL" --step 20 --check "$WORK/check"

cat "$F" > /dev/null
read -r ta ma < <(measure "$READPASS" -i "$F")
read -r tb mb < <(measure "$SYLVAGRID" -i "$F" -step 20 -max -avg -std -p 25 50 75 95 -cov -dns -oasc -odir "$WORK/b")
read -r tc mc < <(measure "$SYLVAGRID" -i "$F" -step 20 -abv -all -min -max -avg -qav -std -ske -kur -hom \
  -p 5 25 50 75 95 -b 25 50 75 -c 2 5 10 20 -d 2 5 10 20 -vc 1 5 -int_min -int_max -int_avg -int_qav \
  -int_std -int_ske -int_kur -int_p 25 50 75 -int_c 0 100 200 500 -int_d 0 100 200 500 -cov -dns -oasc -odir "$WORK/c")

read -r tn mn < <(measure "$PY" "$ROOT/bench/sylvagrid_numpy.py" "$F" --step 20)

awk -v n="$N" -v ta="$ta" -v tb="$tb" -v tc="$tc" -v ma="$ma" -v mb="$mb" -v mc="$mc" -v tn="$tn" -v mn="$mn" \
    -v cores="$(nproc)" -v threads="${QUORVANE_THREADS:-all}" 'BEGIN {
  printf "points: %d, cores: %d, QUORVANE_THREADS: %s\n", n, cores, threads
  printf "(a) read pass:      %.2f s (baseline), peak %.0f MiB\n", ta, ma / 1024
  limit = (12 * n + 67108864) / 1048576
  printf "(b) six metrics:    %.2f x read pass (target <= 3), peak %.0f MiB (limit %.0f MiB = 12 bytes/point + 64 MiB)\n", tb / ta, mb / 1024, limit
  printf "(c) every metric:   %.2f x read pass (target <= 5), peak %.0f MiB (limit %.0f MiB = 12 bytes/point + 64 MiB)\n", tc / ta, mc / 1024, limit
  printf "numpy script:       %.2f s, peak %.0f MiB: (b) is %.1f x faster (target >= 10)\n", tn, mn / 1024, tn / tb
  printf "seconds: (a) %.2f (b) %.2f (c) %.2f numpy %.2f\n", ta, tb, tc, tn
}'
