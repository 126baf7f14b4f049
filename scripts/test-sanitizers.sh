#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $ASAN_BUILD_DIR) and runs it. Any report fails the run; leaks are reported
# at exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR=$build_dir scripts/build.sh -DEPS_SANITIZE=ON -DEPS_WERROR=ON -DEPS_BUILD_TESTS=ON \
  -DEPS_BUILD_SIBLINGS=ON
# intercept_tls_get_addr=0: the sanitizer's record of dynamic TLS blocks takes any 32-byte heap
# block at page offset 16 for a glibc TLS header, reads a size from before it and crashes the
# leak check at exit; libgnutls's destructor, run when the PostScript filter unloads libgs, makes
# such a block, and whether it lands there is a matter of the heap's layout. The blocks stay
# reachable through the thread's TLS vector, so no leak goes unseen for it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j"${EPS_JOBS:-$(nproc)}"
