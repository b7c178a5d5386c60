#!/usr/bin/env bash
# vindra-history over long histories: `report --never` over one file of 1 000 000 and one of
# 8 000 000 addresses (10.0.0.0 up; a third never answered, the others at times spread over a
# year), in text and CSV. Prints the wall time and the peak resident size of each run. Uses the
# build in build/ (scripts/bench.sh builds it first), or the folder given as BUILD.
#
#   bench/history-tool-bench.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build}
tool=$build/bin/vindra-history
[[ -x $tool ]] || { echo "history-tool-bench: $tool is missing: build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "history-tool-bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

history() { # LINES FILE
    awk -v n="$1" 'BEGIN {
        printf "[REPORT]\r\n"
        for (i = 0; i < n; i++) {
            a = 167772160 + i
            printf "%d.%d.%d.%d=", int(a / 16777216), int(a / 65536) % 256, int(a / 256) % 256, a % 256
            if (i % 3)
                printf "%02d.%02d.2003 %02d:%02d:%02d", 1 + int(i / 86400) % 28, 1 + int(i / 1000) % 12,
                    int(i / 3600) % 24, int(i / 60) % 60, i % 60
            printf "\r\n"
        }
    }' > "$2"
}

echo "LANG=de_DE.UTF-8 TZ=Europe/Berlin; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %9s %8s %9s\n' case lines wall_s peak_MB
for lines in 1000000 8000000; do
    history "$lines" "$work/h.txt"
    for format in text csv; do
        /usr/bin/time -f '%e %M' -o "$work/time" env LANG=de_DE.UTF-8 TZ=Europe/Berlin \
            "$tool" report --never --format "$format" "$work/h.txt" > /dev/null
        read -r wall kb < "$work/time"
        awk -v c="report --never ($format)" -v l="$lines" -v w="$wall" -v k="$kb" \
            'BEGIN { printf "%-28s %9d %8.2f %9.1f\n", c, l, w, k / 1024 }'
    done
done
