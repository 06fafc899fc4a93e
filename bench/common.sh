# Sourced by the scripts of bench/: the folders, the binaries, the test tiles
# and the medians they share.

# bench_setup NAME DEFAULT_BUILD [BUILD]: ROOT (the checkout), BUILD (the
# argument, else the default; below ROOT when relative), WORK ($BENCH_DIR,
# else out/bench_NAME) and PY (the system Python, which has numpy).
bench_setup() {
  ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  BUILD=${3:-$2}
  case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
  WORK=${BENCH_DIR:-$ROOT/out/bench_$1}
  PY=/usr/bin/python3
}

# bench_need EXE...: stops the script when a binary is missing.
bench_need() {
  local exe
  for exe in "$@"; do
    [ -x "$exe" ] || { echo "missing $exe (build first)"; exit 1; }
  done
}

# bench_release EXE...: builds the binaries that are missing in BUILD, for
# Release without sanitizers or tests; a binary's name is its build target.
bench_release() {
  local exe targets=()
  for exe in "$@"; do
    [ -x "$exe" ] || targets+=("$(basename "$exe")")
  done
  [ ${#targets[@]} -eq 0 ] && return 0
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_SANITIZE=OFF -DQUORVANE_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}" >/dev/null
}

# forest_tile FILE POINTS [OPTION...]: a test tile of the forest fixture,
# made unless it is there already.
forest_tile() {
  local file=$1 points=$2
  shift 2
  [ -f "$file" ] || "$PY" "$ROOT/devtools/make_forest_las.py" "$file" --points "$points" "$@" >/dev/null
}

# las_point_count FILE: the legacy point count of a LAS header.
las_point_count() {
  "$PY" -c "import struct,sys; f=open(sys.argv[1],'rb'); f.seek(107); print(struct.unpack('<I', f.read(4))[0])" "$1"
}

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# small_image LAS TIF: a 16 x 16 RGB GeoTIFF over the header box of LAS (one
# colour a band, a unit wider on every side), made unless it is there already.
small_image() {
  [ -f "$2" ] || GDAL_PAM_ENABLED=NO "$PY" - "$1" "$2" <<'PYEOF'
import struct, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
with open(sys.argv[1], "rb") as f:
    head = f.read(227)
max_x, min_x, max_y, min_y = struct.unpack("<4d", head[179:211])
n = 16
ds = gdal.GetDriverByName("GTiff").Create(sys.argv[2], n, n, 3, gdal.GDT_Byte, ["INTERLEAVE=PIXEL"])
ds.SetGeoTransform((min_x - 1, (max_x - min_x + 2) / n, 0.0, max_y + 1, 0.0, -(max_y - min_y + 2) / n))
for b in range(3):
    ds.GetRasterBand(b + 1).WriteArray(np.full((n, n), 50 * (b + 1), dtype=np.uint8))
ds = None
PYEOF
}
