#!/usr/bin/env bash
# The README's commands: deps, build, test, demo, bench.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES="cmake g++ make libgtest-dev zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libgeotiff-dev \
libgdal-dev freeglut3-dev libglu1-mesa-dev proj-data proj-bin sqlite3 python3 python3-numpy python3-gdal \
gdal-bin geotiff-bin libtiff-tools gzip unzip zip p7zip-full xvfb xclip zstd xz-utils parallel strace time"

deps() {
  local missing=""
  for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "installing:$missing"
    if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing >/dev/null
  fi
}

# build DIR [cmake options...]
build_in() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j "$JOBS"
}

# The Release build of the programs and the drivers in devtools/ (the demo and
# the benchmarks need nothing else): the tests are left out.
build() {
  build_in build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_SANITIZE=OFF -DQUORVANE_TESTS=OFF
}

test_all() {
  deps
  python3 "$ROOT/scripts/check_layering.py" "$ROOT"
  build_in build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$ROOT/build-asan" && ctest -j "$JOBS" --output-on-failure --timeout 600)
  tsan
}

# The race detector: builds only the test programs with tests labelled
# "threads" (see tests/CMakeLists.txt) with -fsanitize=thread and runs those.
tsan() {
  cmake -S "$ROOT" -B "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TSAN=ON >/dev/null
  cmake --build "$ROOT/build-tsan" -j "$JOBS" --target quorvane_threads_tests
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  (cd "$ROOT/build-tsan" && ctest -L threads --output-on-failure --timeout 600)
}

demo() {
  deps
  build
  bash "$ROOT/scripts/demo.sh" "$ROOT/build"
}

bench() {
  deps
  build
  for b in "$ROOT"/bench/*.sh; do
    [ -e "$b" ] || continue
    [ "$(basename "$b")" = common.sh ] && continue  # the helpers the scripts source
    echo "== $(basename "$b")"
    bash "$b" "$ROOT/build"
  done
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test) test_all ;;
  tsan) deps; tsan ;;
  demo) demo ;;
  bench) bench ;;
  *) echo "usage: ./run.sh deps|build|test|tsan|demo|bench" >&2; exit 2 ;;
esac
