#!/usr/bin/env bash
# What a point filter costs sylvagrid's raster mode, run from folders whose
# paths differ in length (the heap's layout follows the working folder's
# path, so a cost that depends on where objects land shows as a spread over
# the folders). In each folder, with a relative input and output as a user
# runs it: `sylvagrid -i big.las FILTER -step 10 -max -p 50 95 -cov -o n.asc`
# (FILTER default "-keep_class 5") against the same run without the filter,
# and, given a baseline sylvagrid, both runs of the baseline, in turn RUNS
# times each (default 9). Prints per folder the medians of the CPU seconds
# (user + system) and the ratios filtered / unfiltered and this build /
# baseline, then the largest of each over the folders.
#
#   bench/raster_filter.sh [BUILD [BASELINE_SYLVAGRID]]
#
# (or the baseline in BASELINE_SYLVAGRID). BUILD defaults to build-rel (a Release binary is built there when missing).
# The tile has RASTER_FILTER_POINTS points (default 6000000, a forest tile in
# flight-line order); FOLDERS folders (default 8, at most 8) of path lengths
# that differ by 7 to 19 characters. QUORVANE_THREADS defaults to 1 here.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup raster_filter build-rel "${1:-}"
BASELINE=${2:-${BASELINE_SYLVAGRID:-}}
POINTS=${RASTER_FILTER_POINTS:-6000000}
RUNS=${RUNS:-9}
FOLDERS=${FOLDERS:-8}
FILTER=${FILTER:--keep_class 5}
export QUORVANE_THREADS=${QUORVANE_THREADS:-1}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
bench_release "$SYLVAGRID"
[ -z "$BASELINE" ] || bench_need "$BASELINE"
mkdir -p "$WORK"
F="$WORK/forest_$POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632

# the folders: d, then d with 7, 15, 24, 37, 46, 61 and 80 more characters
PADS=(0 7 15 24 37 46 61 80)
DIRS=()
for i in $(seq 0 $((FOLDERS - 1))); do
  d="$WORK/folders/d$(printf '%*s' "${PADS[$i]}" '' | tr ' ' x)"
  mkdir -p "$d"
  ln -f "$F" "$d/big.las" 2>/dev/null || cp "$F" "$d/big.las"
  DIRS+=("$d")
done

# one run in folder $1 of the remaining arguments: CPU seconds (user + system)
measure() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f "%U %S" -o time.txt "$@" >/dev/null 2>stderr.txt) || {
    cat "$dir/stderr.txt"; echo "FAILED in $dir: $*"; exit 1; }
  awk '{printf "%.3f\n", $1 + $2}' "$dir/time.txt"
}

# shellcheck disable=SC2206
FILTER_WORDS=($FILTER)
METRICS=(-step 10 -max -p 50 95 -cov -o n.asc)
cat "$F" > /dev/null
for d in "${DIRS[@]}"; do
  : > "$d/new_f.txt"; : > "$d/new_u.txt"; : > "$d/base_f.txt"; : > "$d/base_u.txt"
done
for run in $(seq "$RUNS"); do
  for d in "${DIRS[@]}"; do
    measure "$d" "$SYLVAGRID" -i big.las "${FILTER_WORDS[@]}" "${METRICS[@]}" >> "$d/new_f.txt"
    measure "$d" "$SYLVAGRID" -i big.las "${METRICS[@]}" >> "$d/new_u.txt"
    if [ -n "$BASELINE" ]; then
      measure "$d" "$BASELINE" -i big.las "${FILTER_WORDS[@]}" "${METRICS[@]}" >> "$d/base_f.txt"
      measure "$d" "$BASELINE" -i big.las "${METRICS[@]}" >> "$d/base_u.txt"
    fi
  done
done

echo "points: $(las_point_count "$F"), filter: $FILTER, QUORVANE_THREADS: $QUORVANE_THREADS, runs: $RUNS, load average at the end: $(cut -d' ' -f1 /proc/loadavg)"
echo "medians of the CPU seconds (user + system) per folder"
if [ -n "$BASELINE" ]; then
  printf "%6s %9s %9s %9s %9s %13s %13s %13s\n" path filtered plain base_f base_u filt/plain base:filt/pl filt/base_f
else
  printf "%6s %9s %9s %13s\n" path filtered plain filt/plain
fi
for d in "${DIRS[@]}"; do
  nf=$(median < "$d/new_f.txt"); nu=$(median < "$d/new_u.txt")
  if [ -n "$BASELINE" ]; then
    bf=$(median < "$d/base_f.txt"); bu=$(median < "$d/base_u.txt")
    awk -v l=${#d} -v nf="$nf" -v nu="$nu" -v bf="$bf" -v bu="$bu" \
      'BEGIN{printf "%6d %9.3f %9.3f %9.3f %9.3f %13.2f %13.2f %13.2f\n", l, nf, nu, bf, bu, nf / nu, bf / bu, nf / bf}'
  else
    awk -v l=${#d} -v nf="$nf" -v nu="$nu" 'BEGIN{printf "%6d %9.3f %9.3f %13.2f\n", l, nf, nu, nf / nu}'
  fi
done | tee "$WORK/table.txt"
if [ -n "$BASELINE" ]; then
  awk '{ r = $6; if (r > m) m = r; b = $8; if (b > mb) mb = b } END {printf "largest filtered / unfiltered: %.2f (target <= 1.2); largest filtered / baseline filtered: %.2f\n", m, mb}' "$WORK/table.txt"
else
  awk '{ r = $4; if (r > m) m = r } END {printf "largest filtered / unfiltered: %.2f (target <= 1.2)\n", m}' "$WORK/table.txt"
fi
