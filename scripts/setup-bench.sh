#!/usr/bin/env bash
# Installs the Debian packages that only the side-by-side comparison (bench/compare/run.sh)
# needs: the peer tools it times, GNU time, Python with Pillow and matplotlib for the driver and
# the plot, and the producers that make its real-world EPS set (bench/compare/corpus.py). Quick
# when they are already there: only missing packages are installed.
set -euo pipefail

packages=(
  netpbm imagemagick ghostscript epstool libtiff-tools time
  python3 python3-pil python3-matplotlib
  gnuplot-nox graphviz groff poppler-utils fig2dev potrace plotutils python3-cairo ps2eps inkscape
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-bench: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
