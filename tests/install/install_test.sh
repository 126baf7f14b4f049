#!/usr/bin/env bash
# Installs the build into a temporary prefix and under DESTDIR; checks the installed files, that
# the installed tool finds its modules without options from any directory and uses nothing of
# the build tree, its man page and bash completion, and that host programs built against the
# installation with pkg-config and with find_package load an EPS file through its modules.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR LIBDIR
set -euo pipefail
build=$1
source=$2
libdir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}
unset EPSFILTER_FILTERS

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/epsfilter "$libdir/libobrilk.so" "$libdir/libobrilk.so.0" \
  "$libdir/epsfilter/libepsfilter_png.so" "$libdir/epsfilter/libepsfilter_tiff.so" \
  "$libdir/epsfilter/modules/libepsfilter.so" "$libdir/epsfilter/modules/libepsraster.so" \
  "$libdir/epsfilter/modules/VANTRICE.DLL" "$libdir/epsfilter/modules/QUELLOR.DLL" \
  "$libdir/epsfilter/modules/DRUMBEY.DLL" include/epsfilter/eps/filter/filter_types.h \
  include/epsfilter/eps/kernel/kernel.h include/epsfilter/host/obrilk.h \
  include/epsfilter/host/filter_chain.h "$libdir/pkgconfig/epsfilter.pc" \
  "$libdir/cmake/epsfilter/epsfilterConfig.cmake" share/man/man1/epsfilter.1 \
  share/bash-completion/completions/epsfilter; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done
readelf -d "$prefix/$libdir/libobrilk.so.0" | grep -q 'Library soname: \[libobrilk.so.0\]' ||
  fail "libobrilk.so.0 has no soname libobrilk.so.0"
# No search path of the build tree's or the installation's binaries may name the current
# directory (an empty or relative entry): the loader would take libraries from wherever the tool
# is run.
for elf in "$build"/bin/epsfilter "$build"/lib/*.so "$build"/modules/* "$prefix/bin/epsfilter" \
  "$prefix/$libdir"/libobrilk.so.0 "$prefix/$libdir"/epsfilter/*.so \
  "$prefix/$libdir"/epsfilter/modules/*; do
  path=$(readelf -d "$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ -z "$path" ] && continue
  IFS=: read -ra entries <<<"$path:"
  for entry in "${entries[@]}"; do
    case $entry in
    /* | '$ORIGIN'*) ;;
    *) fail "$elf searches the current directory for libraries (RUNPATH $path)" ;;
    esac
  done
done
head -c 400 "$prefix/share/man/man1/epsfilter.1" | grep -q '^\.TH "epsfilter" "1"' ||
  fail "the man page is no troff page"

# The installed tool, from another directory, without options: its own modules and libraries.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$prefix/bin/epsfilter" save "$source/samples/gradient.png" g.eps
loaded=$(LD_DEBUG=libs "$prefix/bin/epsfilter" load g.eps g.png 2>&1 | grep 'calling init:' || true)
[ -s g.png ] || fail "the installed tool did not load g.eps"
for library in libobrilk.so.0 libepsfilter.so libepsfilter_png.so; do
  grep -q "calling init: $prefix/.*/$library\$" <<<"$loaded" ||
    fail "$library did not come from the installation: $(grep "$library" <<<"$loaded")"
done
grep -q "$build" <<<"$loaded" && fail "the installed tool loaded from the build tree: $loaded"
"$prefix/bin/epsfilter" load g.eps g.pgm
[ "$(head -c 14 g.pgm)" = $'P5\n192 128\n255' ] || fail "the installed tool wrote $(head -c 15 g.pgm)"

# Host programs: with pkg-config and with find_package.
expected="libepsfilter.so 192 x 128, 8 bits per pixel"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror "$source/tests/install/host/host.c" -o host-pkgconfig \
  $(pkg-config --cflags --libs epsfilter) -Wl,-rpath,"$(pkg-config --variable=libdir epsfilter)"
got=$(./host-pkgconfig "$(pkg-config --variable=modulesdir epsfilter)" g.eps)
[ "$got" = "$expected" ] || fail "pkg-config host printed: $got"
cmake -S "$source/tests/install/host" -B "$work/host-build" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null
cmake --build "$work/host-build" >/dev/null
got=$("$work/host-build/host" "$(cat "$work/host-build/modules_dir.txt")" g.eps)
[ "$got" = "$expected" ] || fail "find_package host printed: $got"

# The completion, as bash-completion loads it, asks the installed tool for the options.
completions=$(PATH=$prefix/bin:$PATH bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  for line in "epsfilter lo" "epsfilter load --t" "epsfilter load g.eps --to t" "epsfilter info --j"; do
    read -ra COMP_WORDS <<<"$line"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _epsfilter
    echo "${COMPREPLY[*]}"
  done' _ "$prefix/share/bash-completion/completions/epsfilter")
[ "$completions" = $'load\n--transparent --timeout --to\ntif tiff\n--json' ] ||
  fail "completions: $completions"

# Staged under DESTDIR, the tree runs where it lies.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/epsfilter >/dev/null
staged=$work/stage/opt/epsfilter
"$staged/bin/epsfilter" load g.eps staged.png || fail "the staged tool did not load g.eps"
cmp -s g.png staged.png || fail "the staged tool wrote another image"
grep -q '^prefix=${pcfiledir}/' "$staged/$libdir/pkgconfig/epsfilter.pc" ||
  fail "the pkg-config file is not relocatable"

# The Debian package: it holds the tree and names the libraries it needs, and unpacked anywhere
# its tool loads a file.
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
debs=("$work"/package/epsfilter_*.deb)
[ -f "${debs[0]}" ] || fail "cpack wrote no package"
depends=$(dpkg-deb -f "${debs[0]}" Depends)
for needed in libgs libtiff libpng; do
  grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
dpkg-deb -x "${debs[0]}" "$work/unpacked"
"$work/unpacked/usr/bin/epsfilter" load g.eps packaged.png ||
  fail "the packaged tool did not load g.eps"
cmp -s g.png packaged.png || fail "the packaged tool wrote another image"
echo "install_test: installed tree, tool, completion, host programs and package all fine"
