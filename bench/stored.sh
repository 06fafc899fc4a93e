#!/usr/bin/env bash
# -stored with a filter: CPU seconds (user + system, best of REPEAT) and peak
# memory of standard input stored in memory, against one or two other builds
# measured in the same run (BASE: the build the cost is compared with, e.g.
# one from before the stored points kept every point as read; OLD: any other,
# e.g. the build before a change). Rows: sylvagrid rasters (-step 10 -max
# -p 50) without a filter, with -keep_class 2 (a filter that keeps no state),
# -keep_every_nth 10 and -thin_with_grid 1 (filters that do); lascopy copies
# with -thin_with_grid 1 and -keep_every_nth 2 -thin_with_grid 1; a table of
# 100 circular plots with -keep_every_nth 2 (every plot read on its own,
# its filter from its start). Every row's outputs are compared with BASE's
# and OLD's: "same" or "differs" (the plot table through -stored differs from
# a build whose replays applied no filter: each plot counts its own every
# n-th point there).
#   [REPEAT=n] [STORED_POINTS=n] [PLOT_POINTS=n] bench/stored.sh [BUILD] [BASE] [OLD]
# BUILD (default build-rel) gets a Release sylvagrid and lascopy when they
# are missing; BASE and OLD are build folders with both binaries.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup stored build-rel "${1:-}"
BASE=${2:-}
OLD=${3:-}
REPEAT=${REPEAT:-3}
POINTS=${STORED_POINTS:-5000000}
PLOT_POINTS=${PLOT_POINTS:-2000000}
bench_release "$BUILD/tools/sylvagrid/sylvagrid" "$BUILD/devtools/lascopy"
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)"; exit 1; }
BUILDS=("$BUILD")
NAMES=(new)
[ -n "$BASE" ] && { bench_need "$BASE/tools/sylvagrid/sylvagrid" "$BASE/devtools/lascopy"; BUILDS+=("$BASE"); NAMES+=(base); }
[ -n "$OLD" ] && { bench_need "$OLD/tools/sylvagrid/sylvagrid" "$OLD/devtools/lascopy"; BUILDS+=("$OLD"); NAMES+=(old); }
mkdir -p "$WORK"
F="$WORK/forest_$POINTS.las"
P="$WORK/forest_$PLOT_POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632
forest_tile "$P" "$PLOT_POINTS" --epsg 32632
"$PY" - "$P" "$WORK/circles_100.txt" <<'PYEOF'
import random, struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(227)
max_x, min_x, max_y, min_y = struct.unpack("<4d", head[179:211])
rnd = random.Random(1)
with open(sys.argv[2], "w") as f:
    for i in range(100):
        f.write("%.2f %.2f 11.28\n" % (rnd.uniform(min_x, max_x), rnd.uniform(min_y, max_y)))
PYEOF

# measure OUT INPUT EXE ARGS...: "cpu_seconds peak_kilobytes" of the best of
# REPEAT runs reading INPUT from standard input, each into a fresh folder OUT
measure() {
  local out=$1 input=$2 best="" mem=0
  shift 2
  for run in $(seq "$REPEAT"); do
    rm -rf "$out"; mkdir -p "$out"
    (cd "$out" && /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" "$@" < "$input" >/dev/null 2>"$WORK/stderr.txt") || {
      cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    read -r u s m < "$WORK/time.txt"
    t=$(awk -v u="$u" -v s="$s" 'BEGIN{printf "%.3f", u + s}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$mem" ] && mem=$m
  done
  echo "$best $mem"
}

ROWS=(
  "S|$F|-step 10 -max -p 50 -oasc -o g.asc|raster, no filter"
  "S|$F|-step 10 -max -p 50 -oasc -o g.asc -keep_class 2|raster -keep_class 2"
  "S|$F|-step 10 -max -p 50 -oasc -o g.asc -keep_every_nth 10|raster -keep_every_nth 10"
  "S|$F|-step 10 -max -p 50 -oasc -o g.asc -thin_with_grid 1|raster -thin_with_grid 1"
  "L|$F|-thin_with_grid 1 -o c.las|lascopy -thin_with_grid 1"
  "L|$F|-keep_every_nth 2 -thin_with_grid 1 -o c.las|lascopy -keep_every_nth 2 -thin_with_grid 1"
  "S|$P|-loc $WORK/circles_100.txt -max -avg -keep_every_nth 2 -o t.csv|100 plots -keep_every_nth 2"
)
cat "$F" "$P" > /dev/null
printf "points: %d (rows 1-6), %d (plots); CPU seconds (user + system, best of %d), peak MiB\n" \
  "$(las_point_count "$F")" "$(las_point_count "$P")" "$REPEAT"
printf "%-40s %9s %6s" row "new s" MiB
[ -n "$BASE" ] && printf " %9s %6s %9s %8s" "base s" MiB "new/base" outputs
[ -n "$OLD" ] && printf " %9s %6s %9s %8s" "old s" MiB "new/old" outputs
printf "\n"
k=0
for row in "${ROWS[@]}"; do
  IFS='|' read -r tool input args label <<< "$row"
  k=$((k + 1))
  line=$(printf "%-40s" "$label")
  for i in "${!BUILDS[@]}"; do
    b=${BUILDS[$i]}
    exe="$b/tools/sylvagrid/sylvagrid"; [ "$tool" = L ] && exe="$b/devtools/lascopy"
    # shellcheck disable=SC2086
    read -r t m < <(measure "$WORK/out_${k}_${NAMES[$i]}" "$input" "$exe" -stdin -stored $args)
    if [ "$i" -eq 0 ]; then
      tn=$t
      line="$line $(printf "%9.2f %6.0f" "$t" "$((m / 1024))")"
    else
      same=same; diff -r "$WORK/out_${k}_new" "$WORK/out_${k}_${NAMES[$i]}" >/dev/null || same=differs
      line="$line $(printf "%9.2f %6.0f %9.2f %8s" "$t" "$((m / 1024))" "$(awk -v a="$tn" -v b="$t" 'BEGIN{print (b > 0) ? a / b : 0}')" "$same")"
    fi
  done
  echo "$line"
done
