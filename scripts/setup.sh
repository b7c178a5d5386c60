#!/usr/bin/env bash
# Installs what is missing (Debian packages) and builds everything. Sourced by run.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One package a line, so that additions merge cleanly.
packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
    libc-ares-dev
    libpq-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    nftables iproute2 fping
    postgresql
    fonts-wine tzdata locales-all
    clang-format clang-tidy
    libcap2-bin patchelf
    xdg-utils
    dpkg-dev file lintian desktop-file-utils appstream
    systemd
    ieee-data
)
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
