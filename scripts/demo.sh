#!/usr/bin/env bash
# Makes a small sample and runs the main job on it.
set -euo pipefail
BUILD=${1:-build}
OUT=${OUT:-$(dirname "$0")/../out/demo}
mkdir -p "$OUT"
"$BUILD/tests/tools/lasdemo" "$OUT/demo.las"
