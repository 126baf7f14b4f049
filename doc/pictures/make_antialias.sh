#!/usr/bin/env bash
# Draws doc/pictures/antialias.png, the README's before/after picture: a crop of 10 pt Times set
# by groff (made EPS by ps2epsi), loaded by epsfilter at 96 dpi without anti-aliasing (left) and
# with it, the default (right), each enlarged four times without smoothing so that the pixels
# show. Needs a built tool (build/bin/epsfilter, or $EPSFILTER) and scripts/setup.sh's packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=${EPSFILTER:-build/bin/epsfilter}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '.ps 10\n.vs 12\n.ft R\nThe quick brown fox jumps over the lazy dog.\n.br\nHamburgefonstiv: AVAVA, fi, fl, 0123456789.\n' |
  groff -Tps >"$work/text.ps"
ps2epsi "$work/text.ps" "$work/text.eps"
"$tool" load --no-antialias "$work/text.eps" "$work/aliased.png"
"$tool" load "$work/text.eps" "$work/smooth.png"

crop=128x34+0+0
for kind in aliased smooth; do
  convert-im6.q16 "$work/$kind.png" -crop "$crop" +repage -filter point -resize 400% \
    -bordercolor '#888888' -border 2 "$work/$kind-big.png"
done
convert-im6.q16 "$work/aliased-big.png" "$work/smooth-big.png" -background white -splice 0x0 \
  +append -strip doc/pictures/antialias.png
echo "wrote doc/pictures/antialias.png"
