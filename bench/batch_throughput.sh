#!/usr/bin/env bash
# Batch throughput: 200 files of the bundled grey sample's size (192x128), converted by one
# epsfilter call at -j 1, by one call at -j (one worker per core), and by xargs -P (one process
# per core) of single conversions; load (EPS to PNG) and save (PNG to EPS). Runs the three ways
# interleaved, ROUNDS times (default 7), and prints each one's median and spread.
# Usage: bench/batch_throughput.sh [BUILD_DIR]   (default build-bench, made by scripts/bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
tool=$build/bin/epsfilter
[ -x "$tool" ] || { echo "batch_throughput: no $tool; run scripts/bench.sh first" >&2; exit 1; }
rounds=${ROUNDS:-7}
cores=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/eps" "$scratch/png"
"$tool" save samples/gradient.png "$scratch/one.eps"
for i in $(seq -w 1 200); do
  cp "$scratch/one.eps" "$scratch/eps/f$i.eps"
  cp samples/gradient.png "$scratch/png/f$i.png"
done

seconds() { # command...: wall seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}

declare -A times
for round in $(seq "$rounds"); do
  for job in load save; do
    if [ $job = load ]; then inputs=("$scratch"/eps/*.eps); ext=png; else inputs=("$scratch"/png/*.png); ext=eps; fi
    for way in j1 jall xargs; do
      out="$scratch/out"
      rm -rf "$out"; mkdir -p "$out"
      case $way in
        j1) t=$(seconds "$tool" $job "${inputs[@]}" -o "$out" -j 1 -q) ;;
        jall) t=$(seconds "$tool" $job "${inputs[@]}" -o "$out" -q) ;;
        xargs)
          # One process per file, given its input and output: no shell between them.
          for f in "${inputs[@]}"; do echo "$f $out/$(basename "$f").$ext"; done >"$scratch/pairs"
          t=$(seconds xargs -a "$scratch/pairs" -P "$cores" -n 2 "$tool" $job) ;;
      esac
      [ "$(ls "$out" | wc -l)" = 200 ] || { echo "batch_throughput: $job $way wrote $(ls "$out" | wc -l) files" >&2; exit 1; }
      times[$job.$way]+="$t "
    done
  done
done

echo "200 files of 192x128, $rounds interleaved rounds, nproc $cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for job in load save; do
  for way in j1 jall xargs; do
    # shellcheck disable=SC2086
    printf '%s %-6s %s\n' "$job" "$way" "$(printf '%s\n' ${times[$job.$way]} | sort -n | awk '
      { v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
        printf "median %.3f s (%.0f files/s), fastest %.3f s, slowest %.3f s", m, 200 / m, v[1], v[NR] }')"
  done
done
