#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $ASAN_BUILD_DIR) and runs it. Any report fails the run; leaks are reported
# at exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR=$build_dir scripts/build.sh -DEPS_SANITIZE=ON -DEPS_WERROR=ON -DEPS_BUILD_TESTS=ON \
  -DEPS_BUILD_SIBLINGS=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j"${EPS_JOBS:-$(nproc)}"
