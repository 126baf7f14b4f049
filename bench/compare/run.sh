#!/usr/bin/env bash
# The side-by-side comparison in one command: installs what it needs, builds the tool, the filter
# modules and the benchmarks optimised (into build-bench/, or $BUILD_DIR), then runs
# bench/compare/compare.py: results in a scratch directory, or with --update in bench/results.md,
# bench/results.png and the README's performance section. Extra arguments go to compare.py, e.g.
# --update, --runs 9, --sizes 640x480,4000x3000, --skip-peers, --skip-realworld.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
scripts/setup-bench.sh
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DEPS_BUILD_BENCH=ON -DEPS_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
exec /usr/bin/python3 bench/compare/compare.py --build "$build_dir" "$@"
