#!/usr/bin/env bash
# Start-up of the two programs (`-version`, which loads and links the program
# and exits) against a trivial C program built here: the median of 20 runs
# each, started in turn, as wall time and as the children's own CPU time
# (wait4's accounting, so the timing loop's own cost is not counted); prints
# the ratios and the shared libraries each program loads at start.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_setup startup build "${1:-}"
RUNS=${STARTUP_BENCH_RUNS:-20}
mkdir -p "$WORK"
SYLVAGRID="$BUILD/tools/sylvagrid/sylvagrid"
DRAPEHUE="$BUILD/tools/drapehue/drapehue"
bench_need "$SYLVAGRID" "$DRAPEHUE"
printf 'int main(void) { return 0; }\n' > "$WORK/trivial.c"
cc -O2 "$WORK/trivial.c" -o "$WORK/trivial"

echo "cores: $(nproc)"
for exe in "$SYLVAGRID" "$DRAPEHUE"; do
  echo "$(basename "$exe") loads $(ldd "$exe" | wc -l) shared objects at start"
done

/usr/bin/python3 - "$RUNS" "$WORK/trivial" "$SYLVAGRID" "$DRAPEHUE" <<'PYEOF'
import os, statistics, sys, time
runs = int(sys.argv[1])
trivial, programs = sys.argv[2], sys.argv[3:]
devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]

def once(argv):
    t0 = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("FAILED: " + " ".join(argv))
    return wall, usage.ru_utime + usage.ru_stime

commands = [[trivial]] + [[p, "-version"] for p in programs]
for c in commands:  # warm the page cache
    once(c)
walls = {i: [] for i in range(len(commands))}
cpus = {i: [] for i in range(len(commands))}
for _ in range(runs):
    for i, c in enumerate(commands):
        w, u = once(c)
        walls[i].append(w)
        cpus[i].append(u)
base_wall = statistics.median(walls[0])
base_cpu = statistics.median(cpus[0])
print("trivial C program: median wall %.2f ms, cpu %.2f ms (%d runs)" % (base_wall * 1e3, base_cpu * 1e3, runs))
for i, c in enumerate(commands[1:], 1):
    w, u = statistics.median(walls[i]), statistics.median(cpus[i])
    print("%s -version: median wall %.2f ms, cpu %.2f ms; ratio to the trivial program: wall %.2fx, cpu %.2fx"
          % (os.path.basename(c[0]), w * 1e3, u * 1e3, w / base_wall, u / max(base_cpu, 1e-6)))
PYEOF
