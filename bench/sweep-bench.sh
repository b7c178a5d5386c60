#!/usr/bin/env bash
# The sweep benchmark: the host with "/AUTO" under the offscreen platform sweeps loopback ranges
# inside a network namespace of its own (tests/net/netns-run.sh), and fping sweeps the same
# addresses there in the same run: a /24 with 200 silent addresses, 1 024 answering addresses
# (alone, with a name server that answers NXDOMAIN after 1 ms, with every core busy, against
# unpaced fping), a /20 95 % silent at 1 000 ms, 8 192 answering with the result list in view
# and hidden, 16 384 answering unpaced and, unless --quick, a /16 99 % silent at 1 000 and
# 4 000 ms and 65 536 answering addresses. Prints wall times, the ratio to fping, UI-thread and
# whole-process CPU per address, peak memory (also per address above a run that probes nothing)
# and the event loop's worst gap. Needs root. Uses the build in build/ (scripts/bench.sh builds
# it first), or the folder given as BUILD.
# Reverse look-ups: 1 024 answering addresses with the test name server answering after 1, 50 and
# 200 ms and never (time-out 1 s, 1 attempt), and a /24 with the C library's default resolver
# options against a silent one; --names-only runs these alone. The distributions' hosts lines
# (Debian, Ubuntu, Fedora, systemd's) and one that the look-up pool serves, each with a name
# server answering after 200 ms and with one that never answers, beside "files dns": with the
# name server cases, or alone with --lines-only. --huge runs only 65 536 and 1 048 576 answering
# addresses, without fping (some minutes; not for CI), the history holding them already. The
# step cases (--step runs them alone): 1 024 and 16 384 addresses, each named by a name server
# that answers after 1 ms and already in the history, at the built-in pace beside fping -i0.25
# (the same pace) and -i1, and unpaced beside fping -i0.
#
#   bench/sweep-bench.sh [--quick] [--repeats N] [--names-only] [--lines-only] [--huge]
#                        [--step] [--only TEXT]
#
# --only TEXT runs only the small cases whose names hold TEXT, e.g. --only ProbeInterval=0.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build}
runner=$build/bin/sweep_runner
[[ -x $runner ]] || { echo "sweep-bench: $runner is missing: build first (scripts/bench.sh)" >&2; exit 1; }
((EUID == 0)) || { echo "sweep-bench: needs root for its network namespace" >&2; exit 1; }
fping=$(command -v fping || true)
[[ -n $fping ]] || { echo "sweep-bench: fping is missing (Debian package fping)" >&2; exit 1; }

mapfile -t netns < <("$runner" --netns-args)
exec "$root/tests/net/netns-run.sh" "${netns[@]}" -- \
    "$runner" --bin "$build/bin" --fping "$fping" "$@"
