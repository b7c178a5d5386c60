#!/usr/bin/env bash
# The second look's benchmark: a /24 on a link (a veth pair to a namespace that holds 198.18.1.2
# to .254, of which .2 to .201 drop echo requests), swept by the host with "/AUTO" under the
# offscreen platform with SecondLook=0 and SecondLook=1 in turn, the neighbour table emptied
# before each run, and fping over the same addresses in the same namespace in the same run.
# Prints the medians of wall time, the sweep's time, the UI thread's and the whole process's CPU,
# the neighbour look's CPU per address (the difference, over the 254 addresses), the ratio to
# fping, and what each level found; ends with 1 when the look slows the sweep by more than 5 %.
# Needs root (for the namespaces). Uses the build in build/, or the folder given as BUILD.
#
#   bench/second-look-bench.sh [--repeats N]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build}
repeats=5
if [[ ${1:-} == --inside ]]; then
    shift
    inside=1
fi
while (($#)); do
    case $1 in
    --repeats) repeats=$2; shift 2 ;;
    *) echo "usage: $0 [--repeats N]" >&2; exit 2 ;;
    esac
done
((EUID == 0)) || { echo "second-look-bench: needs root for its namespaces" >&2; exit 1; }
fping=$(command -v fping || true)
[[ -n $fping ]] || { echo "second-look-bench: fping is missing (Debian package fping)" >&2; exit 1; }
for f in vindra-host Vindra.so libvindra-platform.so libvindra-platform-core.so ZelHelp.so ZelHelp.txt; do
    [[ -e $build/bin/$f ]] || { echo "second-look-bench: $build/bin/$f is missing: build first" >&2; exit 1; }
done
# Everything below runs in a network and mount namespace of its own: no packet leaves it.
[[ -n ${inside:-} ]] || exec unshare --net --mount -- "$0" --inside --repeats "$repeats"

mount --make-rprivate /
ip link set lo up
work=$(mktemp -d /tmp/vindra-second-look-XXXXXX)
holder=
cleanup() {
    [[ -n $holder ]] && kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The namespace of the hosts, held by a sleeping process.
unshare --net sleep 100000 &
holder=$!
while [[ $(readlink /proc/$holder/ns/net) == $(readlink /proc/self/ns/net) ]]; do sleep 0.01; done
in_hosts() { nsenter --net=/proc/$holder/ns/net -- "$@"; }
ip link add vb0 type veth peer name vb1
ip link set vb1 netns "$holder"
ip addr add 198.18.1.1/24 dev vb0
ip link set vb0 up
{
    for n in $(seq 2 254); do echo "addr add 198.18.1.$n/32 dev vb1"; done
    echo "link set vb1 up"
    echo "link set lo up"
} | in_hosts ip -batch -
in_hosts ip route add 198.18.1.0/24 dev vb1
in_hosts nft -f - <<'EOF'
table inet hosts {
    chain input {
        type filter hook input priority 0; policy accept;
        ip daddr 198.18.1.2-198.18.1.201 icmp type echo-request drop
    }
}
EOF

for f in vindra-host Vindra.so libvindra-platform.so libvindra-platform-core.so ZelHelp.so ZelHelp.txt; do
    cp "$build/bin/$f" "$work/"
done
export QT_QPA_PLATFORM=offscreen HOME=$work VINDRA_REGISTRY=$work/registry.ini LC_ALL=C

# One sweep at a level: "wall_s sweep_s ui_cpu_s proc_cpu_s" and the summary line in $work/out.
sweep() {
    printf '[GLOBAL]\r\nTimeOut=1000\r\nSecondLook=%s\r\n[RANGES]\r\n198.18.1.1=198.18.1.254#1~link\r\n' "$1" \
        >"$work/PROBE.ini"
    rm -f "$work/ZelProbeReport.txt" "$work/latency.txt"
    ip neigh flush dev vb0
    local TIMEFORMAT='%R %U %S'
    local times
    times=$( { time (cd "$work" && ./vindra-host /AUTO --quit-after-create \
        --measure-latency "$work/latency.txt" >"$work/out" 2>&1); } 2>&1)
    read -r wall user sys <<<"$times"
    local latency
    latency=$(cat "$work/latency.txt")
    local sweep_ms=${latency#*create_ms=}
    sweep_ms=${sweep_ms%% *}
    local ui_ms=${latency#*create_cpu_ms=}
    ui_ms=${ui_ms%% *}
    echo "$wall $(awk -v s="$sweep_ms" -v u="$ui_ms" -v a="$user" -v b="$sys" \
        'BEGIN { printf "%.3f %.4f %.4f", s / 1000, u / 1000, a + b }')"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A wall sweep_s ui proc
summary=()
fping_s=()
for ((i = 0; i < repeats; i++)); do
    for level in 0 1; do
        read -r w s u p <<<"$(sweep "$level")"
        wall[$level]+="$w "
        sweep_s[$level]+="$s "
        ui[$level]+="$u "
        proc[$level]+="$p "
        summary[$level]=$(grep -o 'swept .*silent [0-9]*' "$work/out" || echo "no summary: $(cat "$work/out")")
    done
    ip neigh flush dev vb0
    TIMEFORMAT='%R'
    f=$( { time "$fping" -C1 -q -r0 -t1000 -i1 -g 198.18.1.1 198.18.1.254 >/dev/null 2>&1 || true; } 2>&1)
    fping_s+=("$f")
done

fping_median=$(printf '%s\n' "${fping_s[@]}" | median)
echo "a /24 on a link, 200 of its addresses dropping echo, time-out 1000 ms, $repeats runs each (medians)"
printf '%-13s %8s %8s %9s %11s %8s  %s\n' level wall_s sweep_s ui_cpu_ms proc_cpu_ms ratio found
for level in 0 1; do
    w=$(tr ' ' '\n' <<<"${wall[$level]}" | grep . | median)
    s=$(tr ' ' '\n' <<<"${sweep_s[$level]}" | grep . | median)
    u=$(tr ' ' '\n' <<<"${ui[$level]}" | grep . | median)
    p=$(tr ' ' '\n' <<<"${proc[$level]}" | grep . | median)
    eval "w$level=$w s$level=$s u$level=$u p$level=$p"
    printf '%-13s %8.3f %8.3f %9.1f %11.1f %8.2f  %s\n' "SecondLook=$level" "$w" "$s" \
        "$(awk -v u="$u" 'BEGIN { print u * 1000 }')" "$(awk -v p="$p" 'BEGIN { print p * 1000 }')" \
        "$(awk -v w="$w" -v f="$fping_median" 'BEGIN { print w / f }')" "${summary[$level]}"
done
printf '%-13s %8.3f\n' "fping -i1" "$fping_median"
awk -v u0="$u0" -v u1="$u1" -v p0="$p0" -v p1="$p1" -v s0="$s0" -v s1="$s1" 'BEGIN {
    printf "neighbour look: %+.1f us UI-thread CPU, %+.1f us process CPU per address; sweep %+.1f %%\n",
        (u1 - u0) * 1e6 / 254, (p1 - p0) * 1e6 / 254, (s1 / s0 - 1) * 100
    exit (s1 > s0 * 1.05) ? 1 : 0
}'
