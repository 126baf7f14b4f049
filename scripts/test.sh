#!/usr/bin/env bash
# Sets up, builds and runs every test; then the whole suite again under the sanitizers
# (scripts/test-sanitizers.sh), and the fuzz targets for EPS_FUZZ_SECONDS seconds in all
# (default 240, split over the targets; 0 skips fuzzing) through scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The tests and the siblings they need are switched on whatever build/ was configured with
# before (scripts/demo.sh leaves the tests off), and a run that finds no tests fails.
BUILD_DIR=build scripts/build.sh -DEPS_WERROR=ON -DEPS_BUILD_TESTS=ON -DEPS_BUILD_SIBLINGS=ON \
  -DEPS_SANITIZE=OFF
ctest --test-dir build --output-on-failure --no-tests=error -j"${EPS_JOBS:-$(nproc)}"
scripts/test-sanitizers.sh
fuzz_seconds=${EPS_FUZZ_SECONDS:-240}
if [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds"
fi
