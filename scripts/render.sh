#!/usr/bin/env bash
# Renders every page of the module window in German and English to docs/*.png under the offscreen
# platform, so the README can show the window: a small sample of settings, a finished sweep
# against the tests' scripted echo and look-up backend (no network: vindra-render is the host
# built with it), a generated report and the entry page with a refused octet. Look at the
# pictures before committing them.
#
# scripts/render.sh --x11 FOLDER renders the same pages on a real X display instead (Xvfb with the
# openbox window manager; it installs them, xdotool and ImageMagick when missing) into FOLDER,
# together with a screenshot of the whole screen after a plain start (x11-<lang>-start.png) and
# one at QT_SCALE_FACTOR=2 (x11-<lang>-scale2.png): the host's window and the module's beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"

out="$root/docs"
x11=""
if [ "${1:-}" = "--x11" ]; then
    out=$(realpath -m "${2:?--x11 needs a folder}")
    x11=yes
    need=()
    for p in xvfb openbox xdotool imagemagick; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
    done
    if [ ${#need[@]} -gt 0 ]; then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
    fi
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# A copy of the built products, so the sample PROBE.ini beside the host stays out of build/.
cp "$root"/build/bin/{vindra-render,vindra-host,Vindra.so,libvindra-platform.so,libvindra-platform-core.so,ZelHelp.so,ZelHelp.txt} "$work/"
printf '[GLOBAL]\r\n(c)=sample\r\n[RANGES]\r\n127.0.0.1=127.0.0.20#1~Loopback\r\n10.1.0.1=10.1.0.254#0~Lab\r\n' \
    >"$work/PROBE.ini"
mkdir -p "$out"
cd "$work"

platform=(QT_QPA_PLATFORM=offscreen)
if [ -n "$x11" ]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    DISPLAY=$display openbox >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    platform=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
fi

# Each language with its own date format where that locale is installed; a fresh history file
# each time. The sweep runs against the scripted backend: no probe leaves the process.
for language in 0 1; do
    if [ "$language" = 1 ]; then locale=en_GB.UTF-8 prefix=en; else locale=de_DE.UTF-8 prefix=de; fi
    locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}" || locale=C.UTF-8
    rm -f "$work/ZelProbeReport.txt"
    env "${platform[@]}" LC_TIME="$locale" VINDRA_REGISTRY="$work/registry.ini" \
        ./vindra-render --language "$language" --render "$out"
    if [ -n "$x11" ]; then
        for scale in 1 2; do
            env "${platform[@]}" QT_SCALE_FACTOR=$scale VINDRA_REGISTRY="$work/registry.ini" \
                ./vindra-host --language "$language" >/dev/null 2>&1 &
            host=$!
            sleep 3
            name=start
            [ "$scale" = 2 ] && name=scale2
            DISPLAY=$display import -window root "$out/x11-$prefix-$name.png"
            kill "$host"
            wait "$host" 2>/dev/null || true
        done
    fi
done
ls "$out"/*.png
