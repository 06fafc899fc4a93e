#!/usr/bin/env bash
# Compressed LAS (.tnx) against plain LAS, zstd and xz on airborne-survey-like
# files of 20 million points (flight lines, increasing GPS times, one to four
# returns per pulse), for point formats 1 and 3 (LAS 1.2, chunked items) and
# 6 and 8 (LAS 1.4, layered items). Measured in this run:
#   sizes:  LAS, .tnx, `zstd -3` and `xz -6` of the same LAS, as ratios to LAS
#           (xz on the first XZ_MB megabytes of the file only: it is slow);
#   times:  compressing (lascopy LAS -> .tnx) and decompressing (lascopy .tnx
#           -> LAS) as ratios to one plain read pass of the LAS file (lascopy
#           -readonly) and to `zstd -3 -d` of the same file; decoding alone
#           (.tnx read pass); for LAS 1.4 a z-only selective read as a ratio
#           to a full decode.
#   threads: the machine's core count; compressing and decoding on all cores
#           (the default) and on one (QUORVANE_THREADS=1); with BASELINE set
#           to a build folder of an earlier version of the tools, its
#           one-core decoding and compressing in the same run, and the
#           speed-up of this version's one-core coding over it.
# Targets: compressing <= 6x a plain read pass, decompressing <= 4x, z-only
# read <= 0.5x a full decode (on all cores); one-core decoding >= 1.5x faster
# than the baseline. Times are the best of two runs (warm cache).
#   [BASELINE=OLD_BUILD] bench/compression.sh [BUILD]   (Release builds of the tools)
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
WORK=${BENCH_DIR:-$ROOT/out/bench_compression}
POINTS=${COMPRESSION_BENCH_POINTS:-20000000}
FORMATS=${COMPRESSION_BENCH_FORMATS:-1 3 6 8}
XZ_MB=${COMPRESSION_BENCH_XZ_MB:-100}
PY=/usr/bin/python3
LASCOPY="$BUILD/tests/tools/lascopy"
TNXREAD="$BUILD/tests/tools/tnxread"
for exe in "$LASCOPY" "$TNXREAD"; do
  [ -x "$exe" ] || { echo "missing $exe (build first)"; exit 1; }
done
BASELINE=${BASELINE:-}
case "$BASELINE" in ""|/*) ;; *) BASELINE="$ROOT/$BASELINE" ;; esac
OLDCOPY=""
if [ -n "$BASELINE" ]; then
  OLDCOPY="$BASELINE/tests/tools/lascopy"
  [ -x "$OLDCOPY" ] || { echo "missing $OLDCOPY (build the baseline first)"; exit 1; }
fi
CORES=$(nproc)
echo "cores: $CORES (QUORVANE_THREADS ${QUORVANE_THREADS:-unset})"
for tool in zstd xz; do
  command -v "$tool" > /dev/null || { echo "missing $tool (Debian packages zstd, xz-utils)"; exit 1; }
done
mkdir -p "$WORK"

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

for fmt in $FORMATS; do
  F="$WORK/flight_f${fmt}_$POINTS.las"
  [ -f "$F" ] || "$PY" "$ROOT/tests/fixtures/make_flight_las.py" "$F" --format "$fmt" --points "$POINTS"
  T="$WORK/flight_f${fmt}.tnx"
  B="$WORK/back_f${fmt}.las"
  Z="$WORK/flight_f${fmt}.las.zst"
  cat "$F" > /dev/null

  t_read=$(best_of_two "$LASCOPY" "$F" -readonly)
  t_comp=$(best_of_two "$LASCOPY" "$F" "$T" -otnx)
  t_decomp=$(best_of_two "$LASCOPY" "$T" "$B")
  cmp -s "$F" "$B" || { echo "FAILED: the decompressed file differs from $F"; exit 1; }
  rm -f "$B"
  t_decode=$(best_of_two "$LASCOPY" "$T" -readonly)
  t_decode1=$(best_of_two env QUORVANE_THREADS=1 "$LASCOPY" "$T" -readonly)
  t_comp1=$(best_of_two env QUORVANE_THREADS=1 "$LASCOPY" "$F" "$WORK/one.tnx" -otnx)
  cmp -s "$T" "$WORK/one.tnx" || { echo "FAILED: one-core and all-core compression differ"; exit 1; }
  rm -f "$WORK/one.tnx"
  t_old_decode=""; t_old_comp=""
  if [ -n "$OLDCOPY" ]; then
    t_old_decode=$(best_of_two "$OLDCOPY" "$T" -readonly)
    t_old_comp=$(best_of_two "$OLDCOPY" "$F" "$WORK/old.tnx" -otnx)
    rm -f "$WORK/old.tnx"
  fi
  t_zc=$(best_of_two zstd -3 -q -f "$F" -o "$Z")
  t_zd=$(best_of_two zstd -d -q -f "$Z" -o "$B")
  rm -f "$B"
  s_las=$(stat -c %s "$F")
  s_tnx=$(stat -c %s "$T")
  s_zst=$(stat -c %s "$Z")
  rm -f "$Z"
  xz_bytes=$((XZ_MB * 1000000))
  [ "$xz_bytes" -gt "$s_las" ] && xz_bytes=$s_las
  s_xz_part=$(head -c "$xz_bytes" "$F" | xz -6 -c | wc -c)
  t_full=""; t_z=""
  if [ "$fmt" -ge 6 ]; then
    t_full=$(best_of_two "$TNXREAD" "$T")
    t_z=$(best_of_two "$TNXREAD" "$T" 0x1)
  fi
  rm -f "$T"

  awk -v f="$fmt" -v n="$POINTS" -v sl="$s_las" -v st="$s_tnx" -v sz="$s_zst" -v sx="$s_xz_part" -v xb="$xz_bytes" \
      -v tr="$t_read" -v tc="$t_comp" -v td="$t_decomp" -v tk="$t_decode" -v tzc="$t_zc" -v tzd="$t_zd" \
      -v tf="$t_full" -v tz="$t_z" -v tk1="$t_decode1" -v tc1="$t_comp1" -v tok="$t_old_decode" -v toc="$t_old_comp" 'BEGIN{
    printf "point format %d, %d points\n", f, n;
    printf "  sizes: LAS %.1f MB; .tnx %.1f MB (%.3f); zstd -3 %.1f MB (%.3f); xz -6 %.3f (first %.0f MB)\n",
           sl / 1e6, st / 1e6, st / sl, sz / 1e6, sz / sl, sx / xb, xb / 1e6;
    printf "  plain LAS read pass %.2f s; zstd -3 %.2f s; zstd -3 -d %.2f s\n", tr, tzc, tzd;
    printf "  compress   %.2f s = %.2f x read pass (target <= 6), %.2f x zstd -3 -d\n", tc, tc / tr, tc / tzd;
    printf "  decompress %.2f s = %.2f x read pass (target <= 4), %.2f x zstd -3 -d\n", td, td / tr, td / tzd;
    printf "  decode     %.2f s = %.2f x read pass (.tnx read pass, no output)\n", tk, tk / tr;
    printf "  one core: compress %.2f s = %.2f x read pass; decode %.2f s = %.2f x read pass\n", tc1, tc1 / tr, tk1, tk1 / tr;
    if (tok != "")
      printf "  baseline one core: decode %.2f s, compress %.2f s; this version %.2f x faster decoding (target >= 1.5), %.2f x faster compressing\n",
             tok, toc, tok / tk1, toc / tc1;
    if (tf != "")
      printf "  z-only read %.2f s = %.2f x full decode %.2f s (target <= 0.5)\n", tz, tz / tf, tf;
  }'
done
