#!/usr/bin/env bash
# Rendering PostScript at 300 dpi with anti-aliasing: epsfilter load against the same gs command,
# as whole processes, interleaved, on a vector page (gnuplot) and a 4000 x 3000 raster page (an
# ImageMagick plasma written by its eps2 coder at 300 dpi, rendered through the PostScript filter
# with --render), each to PNG and to PPM. Builds optimised into build-bench/ first; extra arguments go to
# compare_render.py (--runs N, --update to rewrite bench/render/results.md). Other work on the
# machine moves the figures: say what ran beside it when you quote them.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DEPS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"${JOBS:-8}" >/dev/null
exec /usr/bin/python3 bench/render/compare_render.py --build "$build_dir" "$@"
