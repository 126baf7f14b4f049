#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $ASAN_BUILD_DIR) and runs it. Any report fails the run; leaks are reported
# at exit. Suppressions, for the libraries the sibling filters run on, are in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR=$build_dir scripts/build.sh -DEPS_SANITIZE=ON -DEPS_WERROR=ON
supp=$PWD/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
