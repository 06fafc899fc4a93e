#!/usr/bin/env bash
# LAS reading and copying against `cat FILE > /dev/null` on the same file,
# for a 20-million-point LAS 1.2 file of point format 1 and a LAS 1.4 file of
# point format 6: (a) cat with a warm page cache, (b) reading every point
# through the LAS reader, (c) copying through the reader and the writer.
# Prints points per second and each throughput (file bytes per second) as a
# ratio to cat's, measured in this run. Targets: read >= 1/3, copy >= 1/5.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup las_io build "${1:-}"
POINTS=${LAS_IO_BENCH_POINTS:-20000000}
LASCOPY="$BUILD/devtools/lascopy"
bench_need "$LASCOPY"
mkdir -p "$WORK"

make_file() {   # FORMAT MINOR OUT: POINTS points written in blocks
  "$PY" - "$ROOT/tests/fixtures" "$1" "$2" "$3" "$POINTS" <<'PYEOF'
import sys
sys.path.insert(0, sys.argv[1])
import lasfile, numpy as np
fmt, minor, out, total = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
block = 1000000
proto = lasfile.make(fmt, (1, minor), count=block, seed=7)
h = proto.header
h["number_of_point_records"] = total if fmt <= 5 else 0
if minor >= 4:
    h["extended_number_of_point_records"] = total
proto.points = proto.points[:0]
head = lasfile.write(out + ".head", proto)
import os
os.remove(out + ".head")
with open(out, "wb") as f:
    f.write(head)
    rng = np.random.default_rng(1)
    left = total
    while left > 0:
        n = min(block, left)
        p = lasfile.make(fmt, (1, minor), count=n, seed=int(rng.integers(1 << 30))).points
        f.write(p.tobytes())
        left -= n
PYEOF
}

best_of_two() {   # seconds of the faster of two runs of a command
  local best=""
  for run in 1 2; do
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" > /dev/null 2> "$WORK/stderr.txt" || { cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    t1=$(date +%s.%N)
    t=$(awk "BEGIN{print $t1 - $t0}")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

for spec in "1 2" "6 4"; do
  set -- $spec
  F="$WORK/f$1_$POINTS.las"
  [ -f "$F" ] || make_file "$1" "$2" "$F"
  BYTES=$(stat -c %s "$F")
  cat "$F" > /dev/null
  tc=$(best_of_two cat "$F")
  tr=$(best_of_two "$LASCOPY" "$F" -readonly)
  tw=$(best_of_two "$LASCOPY" "$F" "$WORK/copy.las")
  rm -f "$WORK/copy.las"
  awk -v f="$1" -v n="$POINTS" -v b="$BYTES" -v tc="$tc" -v tr="$tr" -v tw="$tw" 'BEGIN{
    printf "point format %d, %d points, %.0f MB\n", f, n, b / 1e6;
    printf "  cat:  %.3f s  %.0f MB/s\n", tc, b / tc / 1e6;
    printf "  read: %.3f s  %.1f M points/s  ratio to cat %.2f (target >= 0.33)\n", tr, n / tr / 1e6, tc / tr;
    printf "  copy: %.3f s  %.1f M points/s  ratio to cat %.2f (target >= 0.20)\n", tw, n / tw / 1e6, tc / tw;
  }'
done
