#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs them one after another,
# SECONDS in all (default 240), split evenly over the targets:
#
#   scripts/fuzz.sh [SECONDS]
#
# The targets are those the build registers (eps_add_filter_module's FUZZ names and
# eps_add_fuzz_target, cmake/filter_modules.cmake), listed with their longest input in
# build-fuzz/fuzz/targets.txt. Each target starts from its seed corpus fuzz/corpus/<target>/
# plus what earlier runs found (build-fuzz/fuzz/work/<target>/). A finding stops the target and
# leaves its input in build-fuzz/fuzz/artifacts/; the script then fails. Every input is held to
# 2 s and 2 GB.
#
#   FUZZ_TARGETS="info load"   only these targets (they then share SECONDS)
#   FUZZ_PROCESSES=N           N processes per target at once (default 1), sharing the corpus
#   FUZZ_BUILD_DIR=DIR         build directory (default build-fuzz)
#
# To replay one input: build-fuzz/fuzz/bin/fuzz_<target> FILE
set -euo pipefail
cd "$(dirname "$0")/.."
total_seconds=${1:-240}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
processes=${FUZZ_PROCESSES:-1}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEPS_BUILD_FUZZ=ON -DEPS_BUILD_SIBLINGS=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target fuzz_targets >/dev/null

declare -A max_len
while read -r name length; do
  max_len[$name]=$length
done <"$build_dir/fuzz/targets.txt"
targets=${FUZZ_TARGETS:-$(cut -d' ' -f1 "$build_dir/fuzz/targets.txt" | tr '\n' ' ')}
count=$(wc -w <<<"$targets")
seconds=$((total_seconds / count))
if [ "$seconds" -lt 1 ]; then
  seconds=1
fi
echo "fuzz: $count targets, $seconds s each"

fuzz_dir=$build_dir/fuzz
mkdir -p "$fuzz_dir/artifacts"
failed=0
for target in $targets; do
  work=$fuzz_dir/work/$target
  mkdir -p "$work"
  pids=()
  if [ -z "${max_len[$target]:-}" ]; then
    echo "fuzz: no target $target (see $build_dir/fuzz/targets.txt)"
    failed=1
    continue
  fi
  for ((i = 1; i <= processes; i++)); do
    log=$fuzz_dir/work/$target.$i.log
    "$fuzz_dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 \
      -max_len="${max_len[$target]}" -seed="$i$RANDOM" -print_final_stats=1 \
      -artifact_prefix="$fuzz_dir/artifacts/$target-" "$work" "fuzz/corpus/$target" \
      >"$log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  for ((i = 1; i <= processes; i++)); do
    log=$fuzz_dir/work/$target.$i.log
    summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    echo "fuzz $target [$i]: ${summary:-no summary, see $log}"
  done
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $target: FINDING, see the logs in $fuzz_dir/work/ and the inputs in $fuzz_dir/artifacts/"
    for ((i = 1; i <= processes; i++)); do
      grep -E 'ERROR|property does not hold|runtime error|Test unit written' \
        "$fuzz_dir/work/$target.$i.log" | head -5 || true
    done
  fi
done
exit "$failed"
