#!/usr/bin/env bash
# Sets up, builds and runs every test; then the whole suite again under the sanitizers
# (scripts/test-sanitizers.sh), and each fuzz target for EPS_FUZZ_SECONDS seconds (default 60;
# 0 skips fuzzing) through scripts/fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=build scripts/build.sh -DEPS_WERROR=ON
ctest --test-dir build --output-on-failure -j"$(nproc)"
scripts/test-sanitizers.sh
fuzz_seconds=${EPS_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds"
fi
