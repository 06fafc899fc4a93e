#!/usr/bin/env bash
# sylvagrid's plot mode against one raster run of the same metrics over the
# same 4-million-point tile (in flight-line order): 1,000 and 10,000 circular
# plots and 2,000 polygonal plots of 50-500 vertices, each as a ratio of CPU
# seconds (user + system) to the raster run, with the peak memory; then the
# same with a spatial index (LAX) beside the tile, and the cost per plot of
# reading every plot on its own (which a filter on the input still asks for)
# from a run of 100 circles. Builds a Release binary in BUILD (default
# build-rel) when there is none. Prints the core count.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup plots build-rel "${1:-}"
POINTS=${PLOTS_BENCH_POINTS:-4000000}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
bench_release "$SYLVAGRID"
mkdir -p "$WORK/raster" "$WORK/idx"
F="$WORK/forest_$POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632
[ -f "$WORK/idx/forest.las" ] || cp "$F" "$WORK/idx/forest.las"
[ -f "$WORK/idx/forest.lax" ] || "$PY" "$ROOT/tests/fixtures/make_lax.py" "$WORK/idx/forest.las" "$WORK/idx/forest.lax" \
  --levels 8 --max-points 5000 >/dev/null

# plot lists over the tile's box: circles of 400 m2 (r = 11.28), polygons
# around random centres with 50-500 vertices and radii of 8-20 m
"$PY" - "$F" "$WORK" <<'PYEOF'
import math, random, struct, sys
las, work = sys.argv[1], sys.argv[2]
with open(las, "rb") as f:
    head = f.read(227)
max_x, min_x, max_y, min_y = struct.unpack("<4d", head[179:211])
rnd = random.Random(1)
def centre():
    return rnd.uniform(min_x, max_x), rnd.uniform(min_y, max_y)
for n in (100, 1000, 10000):
    with open("%s/circles_%d.txt" % (work, n), "w") as f:
        for i in range(n):
            x, y = centre()
            f.write("%.2f %.2f 11.28\n" % (x, y))
with open(work + "/polygons.txt", "w") as f:
    for i in range(2000):
        x, y = centre()
        n = rnd.randint(50, 500)
        r = rnd.uniform(8.0, 20.0)
        ring = []
        for k in range(n):
            a = -2.0 * math.pi * k / n
            rr = r * rnd.uniform(0.8, 1.0)
            ring.append((x + rr * math.cos(a), y + rr * math.sin(a)))
        ring.append(ring[0])
        f.write("".join("%.3f %.3f\n" % v for v in ring) + "\n")
PYEOF

M="-max -avg -std -p 25 50 75 95 -cov -dns"
# best of two runs: "cpu_seconds peak_kilobytes"
measure() {
  local best="" mem=0
  for run in 1 2; do
    /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
      cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    read -r u s m < "$WORK/time.txt"
    t=$(awk -v u="$u" -v s="$s" 'BEGIN{printf "%.3f", u + s}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$mem" ] && mem=$m
  done
  echo "$best $mem"
}

cat "$F" > /dev/null
read -r tr mr < <(measure "$SYLVAGRID" -i "$F" -step 20 $M -oasc -odir "$WORK/raster")
read -r t1 m1 < <(measure "$SYLVAGRID" -i "$F" -loc "$WORK/circles_1000.txt" $M -o "$WORK/c1000.csv")
read -r t10 m10 < <(measure "$SYLVAGRID" -i "$F" -loc "$WORK/circles_10000.txt" $M -o "$WORK/c10000.csv")
read -r tp mp < <(measure "$SYLVAGRID" -i "$F" -lop "$WORK/polygons.txt" $M -o "$WORK/p2000.csv")
read -r ti1 mi1 < <(measure "$SYLVAGRID" -i "$WORK/idx/forest.las" -loc "$WORK/circles_1000.txt" $M -o "$WORK/i1000.csv")
read -r ti10 mi10 < <(measure "$SYLVAGRID" -i "$WORK/idx/forest.las" -loc "$WORK/circles_10000.txt" $M -o "$WORK/i10000.csv")
read -r tip mip < <(measure "$SYLVAGRID" -i "$WORK/idx/forest.las" -lop "$WORK/polygons.txt" $M -o "$WORK/ip2000.csv")
# a filter that keeps every point makes every plot be read on its own
read -r t100 m100 < <(measure "$SYLVAGRID" -i "$F" -keep_z -1000 1000 -loc "$WORK/circles_100.txt" $M -o "$WORK/c100.csv")
cmp -s "$WORK/c1000.csv" "$WORK/i1000.csv" || { echo "FAILED: tables with and without the index differ"; exit 1; }
cmp -s "$WORK/p2000.csv" "$WORK/ip2000.csv" || { echo "FAILED: polygon tables with and without the index differ"; exit 1; }

N=$(las_point_count "$F")
awk -v n="$N" -v cores="$(nproc)" -v tr="$tr" -v mr="$mr" -v t1="$t1" -v m1="$m1" -v t10="$t10" -v m10="$m10" \
    -v tp="$tp" -v mp="$mp" -v ti1="$ti1" -v ti10="$ti10" -v tip="$tip" -v t100="$t100" 'BEGIN {
  printf "points: %d, cores: %d (CPU seconds, user + system, best of two)\n", n, cores
  printf "raster run, same metrics:     %.2f s (baseline), peak %.0f MiB\n", tr, mr / 1024
  printf "1,000 circles:                %.2f x raster run (target <= 3), peak %.0f MiB\n", t1 / tr, m1 / 1024
  printf "10,000 circles:               %.2f x raster run, peak %.0f MiB\n", t10 / tr, m10 / 1024
  printf "2,000 polygons (50-500 v.):   %.2f x raster run, peak %.0f MiB\n", tp / tr, mp / 1024
  printf "with LAX: 1,000 circles %.2f x, 10,000 circles %.2f x, 2,000 polygons %.2f x raster run\n", ti1 / tr, ti10 / tr, tip / tr
  printf "one plot at a time (100 circles behind a filter): %.4f s per plot = %.2f x raster run per 100 plots\n", t100 / 100, t100 / tr
  printf "seconds: raster %.2f, 1000c %.2f, 10000c %.2f, 2000p %.2f, lax %.2f/%.2f/%.2f, 100c one by one %.2f\n", tr, t1, t10, tp, ti1, ti10, tip, t100
}'
