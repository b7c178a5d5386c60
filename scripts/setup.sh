#!/usr/bin/env bash
# Installs what is missing (Debian packages) and builds everything. Sourced by run.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(g++ cmake ninja-build qt6-base-dev qt6-qpa-plugins libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev nftables iproute2 fping fonts-wine tzdata locales-all clang-format clang-tidy
          libcap2-bin patchelf qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default
