#!/usr/bin/env bash
# '-buffered' over many inputs: sylvagrid over a lattice of 10 m tiles of 50
# points each with '-buffered 25', for 500 and 2,000 inputs, given as a plain
# list ('-lof' of names, as '-i tiles/*.las' gives them) and as a list with
# boxes, in one process and with '-cores 3'. Beside each row the same run
# without '-buffered' (the reading and gridding alone). Printed: wall
# seconds, seconds per 1,000 inputs (a linear run keeps this figure as the
# inputs quadruple) and the ratio to the run without '-buffered'. Every
# buffered run's rasters must equal those of the one-process run of the plain
# list.
#   [REPEAT=n] [BUFFERED_SIZES="500 2000"] bench/buffered.sh [BUILD]
# Builds a Release sylvagrid in BUILD (default build-rel) when there is none.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup buffered build-rel "${1:-}"
REPEAT=${REPEAT:-1}
SIZES=${BUFFERED_SIZES:-"500 2000"}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
bench_release "$SYLVAGRID"
mkdir -p "$WORK"

# seconds DIR COMMAND...: the best wall time of REPEAT runs, each into a fresh DIR
seconds() {
  local dir=$1 best="" start end t
  shift
  for run in $(seq "$REPEAT"); do
    rm -rf "$dir"; mkdir -p "$dir"
    start=$(date +%s.%N)
    "$@" -odir "$dir" >/dev/null 2>"$WORK/stderr.txt" || { tail -5 "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    end=$(date +%s.%N)
    t=$(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.3f", e - s}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

printf "%-6s %-6s %-6s %10s %12s %10s\n" inputs list cores seconds "s/1000 in" "x plain"
for n in $SIZES; do
  side=$(awk -v n="$n" 'BEGIN{s = int(sqrt(n)); while (n % s) s--; print s}')
  tiles="$WORK/tiles_$n"
  [ -f "$tiles/boxed.lof" ] || "$PY" "$ROOT/tests/fixtures/make_tile_grid.py" "$tiles" "$side" $((n / side)) --size 10 --points 50 >/dev/null
  for cores in 1 3; do
    plain=$(seconds "$WORK/out_${n}_nobuf_$cores" "$SYLVAGRID" -lof "$tiles/plain.lof" -step 5 -max -oasc -cores "$cores")
    for list in plain boxed; do
      out="$WORK/out_${n}_${list}_$cores"
      t=$(seconds "$out" "$SYLVAGRID" -lof "$tiles/$list.lof" -buffered 25 -step 5 -max -oasc -cores "$cores")
      if [ "$list" != plain ] || [ "$cores" != 1 ]; then
        diff -r "$WORK/out_${n}_plain_1" "$out" >/dev/null || { echo "rasters of $list -cores $cores differ from the plain list in one process"; exit 1; }
      fi
      awk -v n="$n" -v l="$list" -v c="$cores" -v t="$t" -v p="$plain" \
        'BEGIN{printf "%-6d %-6s %-6d %10.2f %12.2f %10.2f\n", n, l, c, t, t * 1000 / n, (p > 0) ? t / p : 0}'
    done
    awk -v n="$n" -v c="$cores" -v p="$plain" 'BEGIN{printf "%-6d %-6s %-6d %10.2f %12.2f  (without -buffered)\n", n, "-", c, p, p * 1000 / n}'
  done
done
