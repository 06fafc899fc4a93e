#!/usr/bin/env bash
# What a transform that moves the points costs sylvagrid's raster mode, whose
# grid is derived from the box of the points as the transform delivers them:
# over a LAS file of 10 million points (a forest tile in flight-line order),
# `sylvagrid -i big.las TRANSFORM -step 10 -max -o n.asc` with -translate_z 1
# and -translate_xyz 10 10 0 (whose box follows from the header's: no pass
# over the points for it; the stored integers move by whole quanta) and
# -rotate_xy 10 X Y about the tile's centre (whose box a pass over the
# transformed points learns first), against the same run without a
# transform, in turn RUNS times each (default 5), once on one thread
# (QUORVANE_THREADS=1) and once with the threads a run takes by default (one
# a processor). Prints the medians of the CPU seconds (user + system) and of
# the wall seconds, and the ratio of each transformed run to the plain one
# (targets: CPU at most 1.1 for the first two).
#
#   bench/transform_box.sh [BUILD]
#
# BUILD defaults to build-rel (a Release binary is built there when missing).
# TRANSFORM_BOX_POINTS sets the points (default 10000000); TRANSFORM_BOX_THREADS
# the thread settings (default "1 default"). The one-thread runs stay on one
# processor (TRANSFORM_BOX_CPU, default the last one): on a machine whose
# processors run at different speeds a run that moves between them says
# more about the processor than about the transform.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup transform_box build-rel "${1:-}"
POINTS=${TRANSFORM_BOX_POINTS:-10000000}
RUNS=${RUNS:-5}
THREAD_SETTINGS=${TRANSFORM_BOX_THREADS:-1 default}
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
bench_release "$SYLVAGRID"
mkdir -p "$WORK"
F="$WORK/forest_$POINTS.las"
forest_tile "$F" "$POINTS" --epsg 32632
N=$(las_point_count "$F")
# the centre of the tile's box
read -r CX CY < <("$PY" -c "import struct,sys; f=open(sys.argv[1],'rb'); f.seek(179); a=struct.unpack('<4d', f.read(32)); print((a[0]+a[1])/2, (a[2]+a[3])/2)" "$F")

# one run: CPU seconds (user + system) and wall seconds
measure() {
  (cd "$WORK" && /usr/bin/time -f "%U %S %e" -o time.txt "$@" >/dev/null 2>stderr.txt) || {
    cat "$WORK/stderr.txt"; echo "FAILED: $*"; exit 1; }
  awk '{printf "%.3f %.3f\n", $1 + $2, $3}' "$WORK/time.txt"
}

NAMES=(plain translate_z translate_xyz rotate_xy)
TRANSFORMS=("" "-translate_z 1" "-translate_xyz 10 10 0" "-rotate_xy 10 $CX $CY")
cat "$F" > /dev/null
CPU=${TRANSFORM_BOX_CPU:-$(( $(nproc) - 1 ))}
for threads in $THREAD_SETTINGS; do
  if [ "$threads" = default ]; then unset QUORVANE_THREADS; else export QUORVANE_THREADS=$threads; fi
  PIN=()
  [ "$threads" = 1 ] && command -v taskset >/dev/null && PIN=(taskset -c "$CPU")
  for name in "${NAMES[@]}"; do : > "$WORK/$name.txt"; done
  for run in $(seq "$RUNS"); do
    for i in "${!NAMES[@]}"; do
      # shellcheck disable=SC2206
      words=(${TRANSFORMS[$i]})
      measure "${PIN[@]}" "$SYLVAGRID" -i "$F" "${words[@]}" -step 10 -max -o n.asc >> "$WORK/${NAMES[$i]}.txt"
    done
  done
  label_threads=$threads
  [ "$threads" = default ] && label_threads="default ($(nproc) processors)"
  [ ${#PIN[@]} -gt 0 ] && label_threads="$threads (on processor $CPU)"
  echo "points: $N, threads: $label_threads, runs: $RUNS, load average at the end: $(cut -d' ' -f1 /proc/loadavg)"
  plain_cpu=$(cut -d' ' -f1 "$WORK/plain.txt" | median)
  plain_wall=$(cut -d' ' -f2 "$WORK/plain.txt" | median)
  printf "%-28s %9s %9s %9s %9s\n" "run" "CPU s" "ratio" "wall s" "ratio"
  for i in "${!NAMES[@]}"; do
    cpu=$(cut -d' ' -f1 "$WORK/${NAMES[$i]}.txt" | median)
    wall=$(cut -d' ' -f2 "$WORK/${NAMES[$i]}.txt" | median)
    label=${TRANSFORMS[$i]:-no transform}
    [ "$i" = 3 ] && label="-rotate_xy 10 X Y"
    awk -v l="$label" -v c="$cpu" -v pc="$plain_cpu" -v w="$wall" -v pw="$plain_wall" \
      'BEGIN { printf "%-28s %9.2f %9.3f %9.2f %9.3f\n", l, c, c / pc, w, w / pw }'
  done
  echo
done
echo "(targets: -translate_z and -translate_xyz at most 1.1 x the CPU of the run without a transform)"
