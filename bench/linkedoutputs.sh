#!/usr/bin/env bash
# The identities of a run's files when its earlier outputs have a second
# link: drapehue rerun over 2,000 and 8,000 small tiles, each in a folder of
# its own, half of them with their image beside them (the missing images are
# names that a later look-up may find made), over the outputs of a first run
# written beside each tile. Each row against the same rerun over outputs of
# one link; the linked case is the same outputs once they also have a second
# link ('cp -al' of the tree, as a snapshot backup makes). Rows stay near 1 x
# when a look-up costs the same however many folders hold a missing image.
#   [REPEAT=n] [COUNTS="2000 8000"] bench/linkedoutputs.sh [BUILD [OTHER_BUILD]]
# OTHER_BUILD (optional): a second build measured on the same data, printed as
# its own rows (e.g. the build before a change).
# Builds a Release binary of drapehue in BUILD (default build-rel) when there
# is none.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup linkedoutputs build-rel "${1:-}"
REPEAT=${REPEAT:-3}
COUNTS=${COUNTS:-"2000 8000"}
DRAPEHUE="$BUILD/tools/drapehue/drapehue"
bench_release "$DRAPEHUE"
BUILDS=("$BUILD")
if [ -n "${2:-}" ]; then
  bench_need "$2/tools/drapehue/drapehue"
  BUILDS+=("$2")
fi
mkdir -p "$WORK"

# seconds DIR COMMAND...: the best wall time of REPEAT runs in DIR, each after
# the caller's 'prepare' (which makes DIR as the run finds it)
seconds() {
  local dir=$1 best="" start end t repeat
  shift
  for repeat in $(seq "$REPEAT"); do
    prepare
    start=$(date +%s.%N)
    (cd "$dir" && "$@" >/dev/null 2>"$WORK/stderr.txt") || { cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

SMALL="$WORK/small.las"
forest_tile "$SMALL" 200 --width 10 --height 10 --epsg 32632
IMAGE="$WORK/small.tif"
small_image "$SMALL" "$IMAGE"

echo "cores: $(nproc), best of $REPEAT runs (wall seconds; ratio to the rerun over outputs of one link of the same build)"
for n in $COUNTS; do
  # the tiles, one a folder, every second one with its image, listed in list.txt
  src="$WORK/tiles_$n"
  if [ ! -f "$src/list.txt" ]; then
    rm -rf "$src"; mkdir -p "$src"
    for i in $(seq -f "%05g" 1 "$n"); do
      mkdir "$src/d$i"
      cp "$SMALL" "$src/d$i/t$i.las"
      [ $((10#$i % 2)) = 0 ] && cp "$IMAGE" "$src/d$i/t$i.tif"
      echo "d$i/t$i.las" >> "$src/list.tmp"
    done
    mv "$src/list.tmp" "$src/list.txt"
  fi
  for build in "${BUILDS[@]}"; do
    exe="$build/tools/drapehue/drapehue"
    # the outputs of a first run beside their tiles (name_1.las)
    first="$WORK/first_${n}"
    rm -rf "$first"; cp -r "$src" "$first"
    (cd "$first" && "$exe" -lof list.txt -olas -odix _1 -quiet 2>/dev/null)
    rundir="$WORK/run"
    prepare() { rm -rf "$rundir" "$WORK/run_links"; cp -r "$first" "$rundir"; }
    tb=$(seconds "$rundir" "$exe" -lof list.txt -olas -odix _1 -quiet)
    prepare() { rm -rf "$rundir" "$WORK/run_links"; cp -r "$first" "$rundir"; cp -al "$rundir" "$WORK/run_links"; }
    t=$(seconds "$rundir" "$exe" -lof list.txt -olas -odix _1 -quiet)
    unset -f prepare
    awk -v l="drapehue rerun, $n per-folder tiles, outputs of two links" -v b="$build" -v tb="$tb" -v t="$t" 'BEGIN {
      printf "%-58s %8.2f s %6.2f x (one link %6.2f s)  %s\n", l, t, t / (tb > 0.01 ? tb : 0.01), tb, b }'
  done
done
rm -rf "$WORK/run" "$WORK/run_links" "$WORK"/first_*
