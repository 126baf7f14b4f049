#!/usr/bin/env bash
# Builds the benchmarks (optimised, without the tests, into build-bench/) and runs every one of them; extra
# arguments go to each benchmark binary, e.g. --benchmark_repetitions=3.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=build-bench scripts/build.sh -DEPS_BUILD_BENCH=ON -DEPS_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release
for bench in build-bench/bin/*_bench; do
  echo "== ${bench#build-bench/bin/}"
  "$bench" "$@"
done
