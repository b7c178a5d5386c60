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
    time
    dbus-daemon
)
# Those of the packages named that are not installed, one a line.
not_installed() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
mapfile -t missing < <(not_installed "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The name service's modules that the resolver's tests compare with, and systemd-resolved, which
# libnss-resolve needs. Their scripts would change the machine: each adds its source to the
# hosts line of /etc/nsswitch.conf, and systemd-resolved turns /etc/resolv.conf into a link to
# its own stub file and enables itself. Here both files are put back byte for byte (as links
# where they were links), the service is started by nobody (a policy-rc.d that refuses, where
# there is none) and disabled again. The tests bind files of their own over these in a private
# mount namespace.
nss_packages=(libnss-mdns libnss-myhostname libnss-resolve systemd-resolved)
mapfile -t nss_missing < <(not_installed "${nss_packages[@]}")
if [ ${#nss_missing[@]} -gt 0 ]; then
    echo "Installing, keeping /etc/nsswitch.conf and /etc/resolv.conf: ${nss_missing[*]}"
    kept=$(mktemp -d)
    for f in nsswitch.conf resolv.conf; do
        [ -e "/etc/$f" ] || [ -L "/etc/$f" ] && $sudo cp -P --preserve=all "/etc/$f" "$kept/$f"
    done
    had_backup=0
    [ -e /etc/.resolv.conf.systemd-resolved.bak ] && had_backup=1
    policy=0
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
        $sudo chmod 755 /usr/sbin/policy-rc.d
        policy=1
    fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${nss_missing[@]}" || status=$?
    for f in nsswitch.conf resolv.conf; do
        [ -e "$kept/$f" ] || [ -L "$kept/$f" ] || continue
        if [ -L "/etc/$f" ] || [ -L "$kept/$f" ] || ! cmp -s "$kept/$f" "/etc/$f"; then
            $sudo rm -f "/etc/$f"
            $sudo cp -P --preserve=all "$kept/$f" "/etc/$f"
        fi
    done
    ((had_backup)) || $sudo rm -f /etc/.resolv.conf.systemd-resolved.bak
    ((policy)) && $sudo rm -f /usr/sbin/policy-rc.d
    if [[ " ${nss_missing[*]} " == *" systemd-resolved "* ]]; then
        $sudo deb-systemd-helper disable systemd-resolved.service >/dev/null 2>&1 || true
    fi
    $sudo rm -rf "$kept"
    [ -z "${status:-}" ] || exit "$status"
fi

cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default
