#!/usr/bin/env bash
# Renders every page of the module window in German and English to docs/*.png under the offscreen
# platform, so the README can show the window: a small sample of settings, a finished sweep
# against the host's scripted echo and look-up backend (no network), a generated report and the
# entry page with a refused octet. Look at the pictures before committing them.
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
# Each language with its own date format where that locale is installed; a fresh history file
# each time. The sweep runs against the host's scripted backend: no probe leaves the process.
for language in 0 1; do
    if [ "$language" = 1 ]; then locale=en_GB.UTF-8; else locale=de_DE.UTF-8; fi
    locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}" || locale=C.UTF-8
    rm -f "$work/ZelProbeReport.txt"
    LC_TIME="$locale" VINDRA_REGISTRY="$work/registry.ini" QT_QPA_PLATFORM=offscreen \
        ./vindra-host --language "$language" --render "$root/docs"
done
ls "$root"/docs/*.png
