#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of them for SECONDS
# (default 60), one after another:
#
#   scripts/fuzz.sh [SECONDS]
#
# Each target starts from its seed corpus fuzz/corpus/<target>/ plus what earlier runs found
# (build-fuzz/fuzz/work/<target>/). A finding stops the target and leaves its input in
# build-fuzz/fuzz/artifacts/; the script then fails. Every input is held to 2 s and 2 GB.
#
#   FUZZ_TARGETS="info load"   only these targets (default: info load statement writer)
#   FUZZ_PROCESSES=N           N processes per target at once (default 1), sharing the corpus
#   FUZZ_BUILD_DIR=DIR         build directory (default build-fuzz)
#
# To replay one input: build-fuzz/fuzz/bin/fuzz_<target> FILE
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
targets=${FUZZ_TARGETS:-info load statement writer}
processes=${FUZZ_PROCESSES:-1}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DEPS_BUILD_FUZZ=ON -DEPS_BUILD_SIBLINGS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target fuzz_targets >/dev/null

# Longest input each target is given: statements and files reach the reader's 5000-character
# limit well within 8 kB; the writer's options and row pattern need far less.
max_len() {
  case "$1" in
    writer) echo 512 ;;
    *) echo 8192 ;;
  esac
}

fuzz_dir=$build_dir/fuzz
mkdir -p "$fuzz_dir/artifacts"
failed=0
for target in $targets; do
  work=$fuzz_dir/work/$target
  mkdir -p "$work"
  pids=()
  for ((i = 1; i <= processes; i++)); do
    log=$fuzz_dir/work/$target.$i.log
    "$fuzz_dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 \
      -max_len="$(max_len "$target")" -seed="$i$RANDOM" -print_final_stats=1 \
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
