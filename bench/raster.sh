#!/usr/bin/env bash
# sylvagrid's raster mode against a plain read pass over the same
# height-normalised LAS file of 20 million points in flight-line order, side by
# side in one run: the read pass (devtools/sylvagrid_readpass), then sylvagrid
# with a typical metric set (the demo's: -step 10 -max -avg -std -p 25 50 75 95
# -cov -dns), alternating, RUNS times each (default 5). Prints the medians of
# the CPU seconds (user + system, which a loaded machine disturbs far less than
# the wall clock) and of the wall seconds, the ratio of the CPU medians, the
# peak memory and the core count. Builds a Release binary in BUILD (default
# build-rel) when there is none. QUORVANE_THREADS limits the threads.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup raster build-rel "${1:-}"
POINTS=${RASTER_BENCH_POINTS:-20000000}
RUNS=${RUNS:-5}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
READPASS="$BUILD/devtools/sylvagrid_readpass"
bench_release "$SYLVAGRID" "$READPASS"
mkdir -p "$WORK/rasters"
F="$WORK/forest_$POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632
N=$(las_point_count "$F")

# one run: "cpu_seconds wall_seconds peak_kilobytes"
measure() {
  /usr/bin/time -f "%U %S %e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
    cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
  read -r u s e m < "$WORK/time.txt"
  awk -v u="$u" -v s="$s" -v e="$e" -v m="$m" 'BEGIN{printf "%.3f %.3f %d\n", u + s, e, m}'
}

cat "$F" > /dev/null
: > "$WORK/read.txt"
: > "$WORK/grid.txt"
for run in $(seq "$RUNS"); do
  measure "$READPASS" -i "$F" >> "$WORK/read.txt"
  measure "$SYLVAGRID" -i "$F" -step 10 -max -avg -std -p 25 50 75 95 -cov -dns -odir "$WORK/rasters" -oasc >> "$WORK/grid.txt"
done
rc=$(cut -d' ' -f1 "$WORK/read.txt" | median); rw=$(cut -d' ' -f2 "$WORK/read.txt" | median)
gc=$(cut -d' ' -f1 "$WORK/grid.txt" | median); gw=$(cut -d' ' -f2 "$WORK/grid.txt" | median)
gm=$(cut -d' ' -f3 "$WORK/grid.txt" | sort -n | tail -1)

awk -v n="$N" -v cores="$(nproc)" -v threads="${QUORVANE_THREADS:-all}" -v runs="$RUNS" -v rc="$rc" -v rw="$rw" \
    -v gc="$gc" -v gw="$gw" -v gm="$gm" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "points: %d, cores: %d, QUORVANE_THREADS: %s, load average at the end: %s\n", n, cores, threads, load
  printf "medians of %d runs           CPU s (user+sys)   wall s\n", runs
  printf "read pass:                   %8.2f          %8.2f\n", rc, rw
  printf "sylvagrid raster, 9 metrics: %8.2f          %8.2f   peak %.0f MiB\n", gc, gw, gm / 1024
  printf "ratio (CPU):                 %8.2f x read pass (target <= 3)\n", gc / rc
  printf "ratio (wall):                %8.2f x read pass\n", gw / rw
}'
