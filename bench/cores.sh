#!/usr/bin/env bash
# sylvagrid over 16 tiles of 2 million points: one process (-cores 1) against
# -cores 4 and -cores <processors>. Prints the speed-ups measured in this run
# and checks that every raster is byte-identical to the single-process run.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup cores build "${1:-}"
TILES=${CORES_BENCH_TILES:-16}
POINTS=${CORES_BENCH_POINTS:-2000000}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
bench_need "$SYLVAGRID"
CPUS=$(nproc)
mkdir -p "$WORK/tiles"
for i in $(seq 1 "$TILES"); do
  f="$WORK/tiles/tile_$(printf %02d "$i").las"
  forest_tile "$f" "$POINTS" --seed "$i" --origin $((500000 + 1000 * (i % 4))) $((5400000 + 1000 * (i / 4))) --epsg 32632
done
cat "$WORK"/tiles/*.las > /dev/null

METRICS="-step 10 -max -avg -std -p 25 50 75 95 -cov -dns -otif"
run() { # cores outdir -> seconds
  local cores=$1 out=$2
  rm -rf "$out"; mkdir -p "$out"
  local start end
  start=$(date +%s.%N)
  "$SYLVAGRID" -i "$WORK/tiles/*.las" $METRICS -odir "$out" -cores "$cores" 2>"$WORK/stderr.txt" || {
    cat "$WORK/stderr.txt"; echo "FAILED: -cores $cores"; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{printf "%.3f", e - s}'
}
best() { # cores outdir -> best of two
  local a b
  a=$(run "$1" "$2"); b=$(run "$1" "$2")
  awk -v a="$a" -v b="$b" 'BEGIN{printf "%.3f", (a < b) ? a : b}'
}
t1=$(best 1 "$WORK/out1")
t4=$(best 4 "$WORK/out4")
tn=$(best "$CPUS" "$WORK/outn")
for d in out4 outn; do
  diff -r "$WORK/out1" "$WORK/$d" >/dev/null || { echo "outputs of $d differ from the single-process run"; exit 1; }
done
awk -v t1="$t1" -v t4="$t4" -v tn="$tn" -v c="$CPUS" -v n="$TILES" 'BEGIN {
  printf "tiles: %d, processors: %d\n", n, c
  printf "-cores 1: %.2f s (baseline)\n", t1
  m4 = (4 < n) ? 4 : n; mn = (c < n) ? c : n
  printf "-cores 4: speed-up %.2f (target >= %.1f = 0.7 x min(4, tiles))\n", t1 / t4, 0.7 * m4
  printf "-cores %d: speed-up %.2f (target >= %.1f = 0.7 x min(cores, tiles))\n", c, t1 / tn, 0.7 * mn
  printf "outputs byte-identical to -cores 1: yes\n"
}'
