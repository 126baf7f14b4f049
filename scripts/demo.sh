#!/usr/bin/env bash
# Sets up, builds, converts the bundled samples to EPS, shows what the filter finds in them
# and loads them back. Results go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build}
# The tests are not needed here; scripts/test.sh turns them on again in the same build.
BUILD_DIR=$build_dir scripts/build.sh -DEPS_BUILD_TESTS=OFF
tool=$build_dir/bin/epsfilter
mkdir -p out

echo
echo "== save: samples/gradient.png and samples/colour.png to EPS"
"$tool" save samples/gradient.png out/gradient.eps
"$tool" save samples/colour.png out/colour.eps
ls -l out/gradient.eps out/colour.eps
echo
echo "== the start of out/gradient.eps"
head -n 22 out/gradient.eps
echo "..."
echo
echo "== info"
"$tool" info out/gradient.eps out/colour.eps
"$tool" info --json out/gradient.eps
echo
echo "== load back"
"$tool" load out/gradient.eps out/gradient-loaded.png
"$tool" load out/gradient.eps out/gradient-loaded.pgm
"$tool" load out/colour.eps out/colour-loaded.png
ls -l out/gradient-loaded.png out/gradient-loaded.pgm out/colour-loaded.png
if command -v pngtopnm >/dev/null; then
    pngtopnm samples/gradient.png >out/gradient-original.pgm
    if cmp -s out/gradient-original.pgm out/gradient-loaded.pgm; then
        echo "round trip: out/gradient-loaded.pgm has exactly the pixels of samples/gradient.png"
    else
        echo "round trip: the pixels differ" >&2
        exit 1
    fi
fi
