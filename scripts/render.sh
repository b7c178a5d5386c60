#!/usr/bin/env bash
# Renders every page of the module window in German and English to docs/*.png under the offscreen
# platform, with a small sample of settings, so the README can show the window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the built products, so the sample PROBE.ini beside the host stays out of build/.
cp "$root"/build/bin/{vindra-host,Vindra.so,libvindra-platform.so,libvindra-platform-core.so,ZelHelp.so,ZelHelp.txt} "$work/"
printf '[GLOBAL]\r\n(c)=sample\r\n[RANGES]\r\n127.0.0.1=127.0.0.20#1~Loopback\r\n10.1.0.1=10.1.0.254#0~Lab\r\n' \
    >"$work/PROBE.ini"
mkdir -p "$root/docs"
cd "$work"
for language in 0 1; do
    VINDRA_REGISTRY="$work/registry.ini" QT_QPA_PLATFORM=offscreen \
        ./vindra-host --language "$language" --render "$root/docs"
done
ls "$root"/docs/*.png
