#!/usr/bin/env bash
# Loads a 4000 x 3000 RGB raster EPS written by pnmtops, ImageMagick (eps3:, and epsf:'s level 1
# colour packets, plain and run-length encoded) and Pillow, with the native raster module
# (epsfilter load to PPM) and with gs -dEPSCrop at the image's own resolution (ppmraw), as whole
# processes, interleaved, RUNS times each (default 9); also epsfilter info (the probe through the
# chain) alone. Prints the medians, the peak memory and the ratio, checks that the native load
# equals the source, and writes the table with the machine's state to bench/raster/results.md.
# Builds optimised into build-bench/ first. Other work on the machine moves the figures: say what
# ran beside it when you quote them.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-9}
scripts/setup.sh
scripts/setup-bench.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DEPS_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"${JOBS:-4}" >/dev/null
tool=build-bench/bin/epsfilter
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/source.ppm" <<'PY'
import sys
w, h = 4000, 3000
red = bytes(x * 255 // (w - 1) for x in range(w))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        row = bytearray(3 * w)
        row[0::3] = red
        row[1::3] = bytes([y * 255 // (h - 1)]) * w
        row[2::3] = bytes((x * 7 + y * 13) % 256 for x in range(w))
        f.write(row)
PY

pnmtops -noturn "$work/source.ppm" >"$work/pnmtops.eps" 2>/dev/null
convert-im6.q16 "$work/source.ppm" "eps3:$work/imagemagick.eps"
convert-im6.q16 "$work/source.ppm" "epsf:$work/imagemagick-epsf.eps"
convert-im6.q16 "$work/source.ppm" -compress RLE "epsf:$work/imagemagick-epsf-rle.eps"
/usr/bin/python3 -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'EPS')" \
  "$work/source.ppm" "$work/pillow.eps"

# The image's own resolution: its pixels over the bounding box's width in points.
resolution() {
  awk '/^%%BoundingBox:/ { printf "%.4f", 4000 * 72 / ($4 - $2); exit }' "$1"
}

# Seconds of one run, from the shell's clock to the microsecond, with both outputs removed
# first (untimed), as the comparison does; the process is timed alone, so that a wrapper's own
# start is not counted with it.
measure() {
  rm -f "$work/native.ppm" "$work/gs.ppm"
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local stop=$EPOCHREALTIME
  awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f\n", b - a }'
}

# Peak resident megabytes of one more, untimed run, from GNU time.
peak() {
  rm -f "$work/native.ppm" "$work/gs.ppm"
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1
  awk -v kb="$(cat "$work/time")" 'BEGIN { printf "%.1f\n", kb / 1024 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
table=$work/table.md
{
  printf '| writer | file MB | native load s | native peak MB | native info s | gs s | gs peak MB | gs / native load |\n'
  printf '|---|---:|---:|---:|---:|---:|---:|---:|\n'
} >"$table"
for writer in pnmtops imagemagick imagemagick-epsf imagemagick-epsf-rle pillow; do
  eps="$work/$writer.eps"
  "$tool" load "$eps" "$work/native.ppm"
  cmp -s <(tail -c 36000000 "$work/native.ppm") <(tail -c 36000000 "$work/source.ppm") ||
    { echo "bench: $writer: the native load differs from the source" >&2; exit 1; }
  dpi=$(resolution "$eps")
  : >"$work/native.t"
  : >"$work/info.t"
  : >"$work/gs.t"
  for _ in $(seq "$runs"); do
    measure "$tool" load "$eps" "$work/native.ppm" >>"$work/native.t"
    measure gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r"$dpi" -sDEVICE=ppmraw \
      -sOutputFile="$work/gs.ppm" "$eps" >>"$work/gs.t"
    measure "$tool" info "$eps" >>"$work/info.t"
  done
  n=$(median <"$work/native.t")
  nm=$(peak "$tool" load "$eps" "$work/native.ppm")
  i=$(median <"$work/info.t")
  g=$(median <"$work/gs.t")
  gm=$(peak gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r"$dpi" -sDEVICE=ppmraw \
    -sOutputFile="$work/gs.ppm" "$eps")
  size=$(awk -v b="$(stat -c %s "$eps")" 'BEGIN { printf "%.1f", b / 1e6 }')
  ratio=$(awk -v a="$g" -v b="$n" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }')
  printf '| %s | %s | %s | %s | %s | %s | %s | %sx |\n' "$writer" "$size" "$n" "$nm" "$i" "$g" \
    "$gm" "$ratio" >>"$table"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cat "$table"
echo "load average before: $load_before, after: $load_after; runs: $runs; $(nproc) cores"

{
  echo "# Native raster loads against gs"
  echo
  echo "\`bench/raster/run.sh\`, $(date -u '+%Y-%m-%d %H:%M UTC'): a 4000 x 3000 RGB picture written"
  echo "by each writer, loaded by \`epsfilter load FILE OUT.ppm\` (the native raster module) and by"
  echo "\`gs -dEPSCrop -r<own resolution> -sDEVICE=ppmraw\`, whole processes, interleaved, median of"
  echo "$runs runs each, outputs removed before each run; peak memory from one more run under GNU"
  echo "time; \`epsfilter info\` is the probe through the filter chain alone. CPU"
  echo "\"$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')\", $(nproc) cores;"
  echo "load average $load_before before, $load_after after (other work on the machine"
  echo "moves these figures)."
  echo
  cat "$table"
} >bench/raster/results.md
