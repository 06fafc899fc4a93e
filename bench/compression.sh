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
#   CPU:    on one thread pinned to one core, the processor time (user +
#           system) of decoding (.tnx read pass) against that of encoding
#           (LAS -> .tnx), and the same ratio for the baseline when given.
# Targets: compressing <= 6x a plain read pass, decompressing <= 4x, decoding
# on all cores <= 4x, z-only read <= 0.5x a full decode (on all cores);
# one-thread decoding CPU <= 1.1x encoding CPU. Times are medians of
# REPEAT runs (default 3, warm cache); the machine may be shared, so compare
# the ratios, which are measured side by side in one run.
#   [BASELINE=OLD_BUILD] [REPEAT=n] [PIN_CORE=k] bench/compression.sh [BUILD]
#   (Release builds of the tools)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup compression build "${1:-}"
POINTS=${COMPRESSION_BENCH_POINTS:-20000000}
FORMATS=${COMPRESSION_BENCH_FORMATS:-1 3 6 8}
XZ_MB=${COMPRESSION_BENCH_XZ_MB:-100}
LASCOPY="$BUILD/devtools/lascopy"
TNXREAD="$BUILD/devtools/tnxread"
bench_need "$LASCOPY" "$TNXREAD"
BASELINE=${BASELINE:-}
case "$BASELINE" in ""|/*) ;; *) BASELINE="$ROOT/$BASELINE" ;; esac
OLDCOPY=""
if [ -n "$BASELINE" ]; then
  OLDCOPY="$BASELINE/devtools/lascopy"
  [ -x "$OLDCOPY" ] || { echo "missing $OLDCOPY (build the baseline first)"; exit 1; }
fi
CORES=$(nproc)
REPEAT=${REPEAT:-3}
PIN_CORE=${PIN_CORE:-$((CORES - 1))}
echo "cores: $CORES (QUORVANE_THREADS ${QUORVANE_THREADS:-unset}); medians of $REPEAT runs; one-thread CPU pinned to core $PIN_CORE"
for tool in zstd xz taskset; do
  command -v "$tool" > /dev/null || { echo "missing $tool (Debian packages zstd, xz-utils, util-linux)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)"; exit 1; }
mkdir -p "$WORK"


median_time() {   # seconds (wall clock) of a command, median of REPEAT runs
  for run in $(seq "$REPEAT"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null 2> "$WORK/stderr.txt" || { cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    awk "BEGIN{print $t1 - $t0}"
  done | median
}

median_cpu() {   # processor seconds (user + system) of a command on one thread pinned to one core
  for run in $(seq "$REPEAT"); do
    env QUORVANE_THREADS=1 /usr/bin/time -o "$WORK/time.txt" -f "%U %S" taskset -c "$PIN_CORE" "$@" \
      > /dev/null 2> "$WORK/stderr.txt" || { cat "$WORK/stderr.txt"; echo "FAILED: $*" >&2; exit 1; }
    awk '{print $1 + $2}' "$WORK/time.txt"
  done | median
}

for fmt in $FORMATS; do
  F="$WORK/flight_f${fmt}_$POINTS.las"
  [ -f "$F" ] || "$PY" "$ROOT/tests/fixtures/make_flight_las.py" "$F" --format "$fmt" --points "$POINTS"
  T="$WORK/flight_f${fmt}.tnx"
  B="$WORK/back_f${fmt}.las"
  Z="$WORK/flight_f${fmt}.las.zst"
  cat "$F" > /dev/null

  t_read=$(median_time "$LASCOPY" "$F" -readonly)
  t_comp=$(median_time "$LASCOPY" "$F" "$T" -otnx)
  t_decomp=$(median_time "$LASCOPY" "$T" "$B")
  cmp -s "$F" "$B" || { echo "FAILED: the decompressed file differs from $F"; exit 1; }
  rm -f "$B"
  t_decode=$(median_time "$LASCOPY" "$T" -readonly)
  t_decode1=$(median_time env QUORVANE_THREADS=1 "$LASCOPY" "$T" -readonly)
  t_comp1=$(median_time env QUORVANE_THREADS=1 "$LASCOPY" "$F" "$WORK/one.tnx" -otnx)
  cmp -s "$T" "$WORK/one.tnx" || { echo "FAILED: one-core and all-core compression differ"; exit 1; }
  rm -f "$WORK/one.tnx"
  c_decode1=$(median_cpu "$LASCOPY" "$T" -readonly)
  c_comp1=$(median_cpu "$LASCOPY" "$F" "$WORK/one.tnx" -otnx)
  rm -f "$WORK/one.tnx"
  t_old_decode=""; t_old_comp=""; c_old_decode1=""; c_old_comp1=""
  if [ -n "$OLDCOPY" ]; then
    t_old_decode=$(median_time env QUORVANE_THREADS=1 "$OLDCOPY" "$T" -readonly)
    t_old_comp=$(median_time env QUORVANE_THREADS=1 "$OLDCOPY" "$F" "$WORK/old.tnx" -otnx)
    c_old_decode1=$(median_cpu "$OLDCOPY" "$T" -readonly)
    c_old_comp1=$(median_cpu "$OLDCOPY" "$F" "$WORK/old.tnx" -otnx)
    rm -f "$WORK/old.tnx"
  fi
  t_zc=$(median_time zstd -3 -q -f "$F" -o "$Z")
  t_zd=$(median_time zstd -d -q -f "$Z" -o "$B")
  rm -f "$B"
  s_las=$(stat -L -c %s "$F")
  s_tnx=$(stat -L -c %s "$T")
  s_zst=$(stat -L -c %s "$Z")
  rm -f "$Z"
  xz_bytes=$((XZ_MB * 1000000))
  [ "$xz_bytes" -gt "$s_las" ] && xz_bytes=$s_las
  s_xz_part=$(head -c "$xz_bytes" "$F" | xz -6 -c | wc -c)
  t_full=""; t_z=""
  if [ "$fmt" -ge 6 ]; then
    t_full=$(median_time "$TNXREAD" "$T")
    t_z=$(median_time "$TNXREAD" "$T" 0x1)
  fi
  rm -f "$T"

  awk -v f="$fmt" -v n="$POINTS" -v sl="$s_las" -v st="$s_tnx" -v sz="$s_zst" -v sx="$s_xz_part" -v xb="$xz_bytes" \
      -v tr="$t_read" -v tc="$t_comp" -v td="$t_decomp" -v tk="$t_decode" -v tzc="$t_zc" -v tzd="$t_zd" \
      -v tf="$t_full" -v tz="$t_z" -v tk1="$t_decode1" -v tc1="$t_comp1" -v tok="$t_old_decode" -v toc="$t_old_comp" \
      -v cd1="$c_decode1" -v cc1="$c_comp1" -v cod1="$c_old_decode1" -v coc1="$c_old_comp1" -v cores="$CORES" 'BEGIN{
    printf "point format %d, %d points\n", f, n;
    printf "  sizes: LAS %.1f MB; .tnx %.1f MB (%.3f); zstd -3 %.1f MB (%.3f); xz -6 %.3f (first %.0f MB)\n",
           sl / 1e6, st / 1e6, st / sl, sz / 1e6, sz / sl, sx / xb, xb / 1e6;
    printf "  plain LAS read pass %.2f s; zstd -3 %.2f s; zstd -3 -d %.2f s\n", tr, tzc, tzd;
    printf "  compress   %.2f s = %.2f x read pass (target <= 6), %.2f x zstd -3 -d\n", tc, tc / tr, tc / tzd;
    printf "  decompress %.2f s = %.2f x read pass (target <= 4), %.2f x zstd -3 -d\n", td, td / tr, td / tzd;
    printf "  decode     %.2f s = %.2f x read pass on all %d cores (.tnx read pass, no output; target <= 4)\n", tk, tk / tr, cores;
    printf "  one core: compress %.2f s = %.2f x read pass; decode %.2f s = %.2f x read pass\n", tc1, tc1 / tr, tk1, tk1 / tr;
    printf "  one thread CPU: decode %.2f s / encode %.2f s = %.2f (target <= 1.1)\n", cd1, cc1, cd1 / cc1;
    if (cod1 != "")
      printf "  baseline one thread CPU: decode %.2f s / encode %.2f s = %.2f; this version decodes in %.2f of the baseline CPU\n",
             cod1, coc1, cod1 / coc1, cd1 / cod1;
    if (tok != "")
      printf "  baseline one core: decode %.2f s, compress %.2f s; this version %.2f x faster decoding (target >= 1.5), %.2f x faster compressing\n",
             tok, toc, tok / tk1, toc / tc1;
    if (tf != "")
      printf "  z-only read %.2f s = %.2f x full decode %.2f s (target <= 0.5)\n", tz, tz / tf, tf;
  }'
done
