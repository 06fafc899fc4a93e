#!/usr/bin/env bash
# Builds the libFuzzer target of the compressed-point decoder with clang
# (address and undefined-behaviour sanitizers, fuzzer coverage) and runs it.
#   tests/fuzz/run_fuzz.sh [SECONDS] [BUILD_DIR]
# SECONDS (default 600) is the run time; FUZZ_WORKERS (default 4) parallel
# workers in libFuzzer's fork mode (1: one plain process). Seeds are
# compressed LAS files of every point format 0-10 made in BUILD_DIR (default
# build-fuzz) from tests/fixtures/make_flight_las.py; new inputs collect in
# BUILD_DIR/fuzz_corpus, crashes in BUILD_DIR/fuzz_artifacts. Re-run a crash
# with: BUILD_DIR/fuzz_chunk_decoder FILE
# Not part of the tests or CI.
set -euo pipefail
RUN_SECONDS=${1:-600}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
B=${2:-$ROOT/build-fuzz}
case "$B" in /*) ;; *) B="$ROOT/$B" ;; esac
WORKERS=${FUZZ_WORKERS:-4}
CXX=${CXX_FUZZ:-clang++}
PY=/usr/bin/python3
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$ROOT" -B "$B" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_TESTS=OFF -DQUORVANE_SANITIZE=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $SAN" > /dev/null
cmake --build "$B" -j 4 --target core compression base platform > /dev/null
LIBS="$B/core/libcore.a $B/compression/libcompression.a $B/base/libbase.a $B/platform/libplatform.a"
# shellcheck disable=SC2086
"$CXX" -std=c++17 -O1 -g -ffp-contract=off -I"$ROOT" -fsanitize=fuzzer $SAN "$ROOT/tests/fuzz/fuzz_chunk_decoder.cpp" \
  -Wl,--start-group $LIBS -Wl,--end-group -o "$B/fuzz_chunk_decoder"
# shellcheck disable=SC2086
"$CXX" -std=c++17 -O1 -g -ffp-contract=off -I"$ROOT" -fsanitize=fuzzer-no-link $SAN "$ROOT/tests/fuzz/make_seeds.cpp" \
  -Wl,--start-group $LIBS -Wl,--end-group -o "$B/make_seeds"

SEEDS="$B/fuzz_seeds"
if [ ! -d "$SEEDS" ]; then
  mkdir -p "$SEEDS.tmp"
  for fmt in 0 1 2 3 4 5 6 7 8 9 10; do
    "$PY" "$ROOT/tests/fixtures/make_flight_las.py" "$SEEDS.tmp/f$fmt.las" --format "$fmt" --points 150 \
      --extra $((fmt % 3)) --seed $((fmt + 1))
  done
  "$B/make_seeds" "$SEEDS.tmp" "$SEEDS.tmp"/f*.las
  rm -f "$SEEDS.tmp"/*.las
  mv "$SEEDS.tmp" "$SEEDS"
fi
mkdir -p "$B/fuzz_corpus" "$B/fuzz_artifacts"
echo "seeds: $(ls "$SEEDS" | wc -l) files, $(du -sk "$SEEDS" | cut -f1) KB; running $RUN_SECONDS s"

ARGS=(-max_total_time="$RUN_SECONDS" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1
      -max_len=65536 -artifact_prefix="$B/fuzz_artifacts/")
if [ "$WORKERS" -gt 1 ]; then ARGS+=(-fork="$WORKERS" -ignore_crashes=1); fi
cd "$B"
"$B/fuzz_chunk_decoder" "${ARGS[@]}" "$B/fuzz_corpus" "$SEEDS" 2>&1 | tee "$B/fuzz.log" | grep -E "^#|INFO: seed|ERROR|SUMMARY|stat::|crash|timeout|oom|Done" | tail -40
echo "artifacts: $(ls "$B/fuzz_artifacts" | wc -l) (in $B/fuzz_artifacts); log: $B/fuzz.log"
