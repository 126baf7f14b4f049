#!/usr/bin/env bash
# epsfilter save of a 4000 x 3000 RGB PPM (the colour writer) beside netpbm's pnmtops on the same
# file, as whole processes, interleaved, RUNS times each (default 9): the median seconds, the
# peak memory and the ratio. Then the peak memory of both at 4000 x 1500, 3000 and 6000, and the
# colour writer in process (bench/colour_save_bench.cpp: rows from a streaming source at three
# heights). Checks first that epsfilter's EPS loads back to the source's pixels. Builds optimised
# into build-bench/. Other work on the machine moves the figures: say what ran beside it (the
# load averages printed) when you quote them.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-9}
scripts/setup.sh
scripts/setup-bench.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DEPS_BUILD_TESTS=OFF -DEPS_BUILD_BENCH=ON \
  >/dev/null
cmake --build build-bench -j"${JOBS:-8}" >/dev/null
tool=build-bench/bin/epsfilter
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A picture whose every channel changes from pixel to pixel, so that no run is uniform.
picture() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import sys
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
red = bytes(x * 255 // (w - 1) for x in range(w))
with open(path, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        row = bytearray(3 * w)
        row[0::3] = red
        row[1::3] = bytes([y * 255 // (h - 1)]) * w
        row[2::3] = bytes((x * 7 + y * 13) % 256 for x in range(w))
        f.write(row)
PY
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
picture 4000 3000 "$work/source.ppm"
"$tool" save "$work/source.ppm" "$work/check.eps"
"$tool" load "$work/check.eps" "$work/back.ppm"
cmp -s "$work/back.ppm" "$work/source.ppm" ||
  { echo "bench: the saved EPS does not load back to the source" >&2; exit 1; }
for height in 1500 6000; do
  picture 4000 "$height" "$work/h$height.ppm"
done
ln -s source.ppm "$work/h3000.ppm"

# Whole processes: wall time by the clock, peak memory by GNU time.
/usr/bin/python3 - "$tool" "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
tool, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

# GNU time reports the peak of the program itself, not of the Python process it was forked
# from; both programs pay for its start alike.
def run(argv, out):
    account = os.path.join(work, "time")
    with open(out, "wb") as sink:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", account] + argv,
                                 stdout=sink, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("bench: %s failed" % argv[0])
    with open(account) as f:
        return seconds, int(f.read().split()[-1]) / 1024

def ours(source, out):
    if os.path.exists(out):
        os.remove(out)  # a new file each time, as pnmtops's output is
    return run([tool, "save", source, out], os.devnull)

def theirs(source, out):
    return run(["pnmtops", "-noturn", "-nocenter", source], out)

source = os.path.join(work, "source.ppm")
times = {"ours": [], "theirs": []}
peaks = {"ours": [], "theirs": []}
for _ in range(runs):
    for name, job, out in (("ours", ours, "out.eps"), ("theirs", theirs, "out.ps")):
        seconds, peak = job(source, os.path.join(work, out))
        times[name].append(seconds)
        peaks[name].append(peak)
size = {n: os.path.getsize(os.path.join(work, f)) / 1e6 for n, f in (("ours", "out.eps"), ("theirs", "out.ps"))}
print("\n4000 x 3000 RGB, median of %d interleaved runs\n" % runs)
print("| program | output MB | s | MB/s of output | peak MB |\n|---|---:|---:|---:|---:|")
for name, label in (("ours", "epsfilter save"), ("theirs", "pnmtops -noturn -nocenter")):
    t = statistics.median(times[name])
    print("| %s | %.1f | %.4f | %.0f | %.1f |" % (label, size[name], t, size[name] / t, statistics.median(peaks[name])))
print("\nepsfilter save is %.1f times as fast as pnmtops" % (statistics.median(times["theirs"]) / statistics.median(times["ours"])))

print("\nPeak memory by height (4000 wide), MB\n\n| height | epsfilter save | pnmtops |\n|---:|---:|---:|")
for height in (1500, 3000, 6000):
    picture = os.path.join(work, "h%d.ppm" % height)
    print("| %d | %.1f | %.1f |" % (height, ours(picture, os.path.join(work, "h.eps"))[1],
                                   theirs(picture, os.path.join(work, "h.ps"))[1]))
PY

printf '\nThe colour writer in process\n\n'
build-bench/bin/colour_save_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
