#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need. Quick when they
# are already there: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev libisal-dev libjpeg62-turbo-dev libtiff-dev libwmf-dev libgs-dev
  libcairo2-dev
  libcli11-dev
  nlohmann-json3-dev gnuplot-nox scdoc bash-completion
  ghostscript libtiff-tools epstool netpbm imagemagick valgrind pngcheck python3-pil python3-cairo
  gnuplot-nox groff-base
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
