#!/usr/bin/env bash
# Sets up, builds and runs every benchmark: each build/bin/*_bench in turn, printing its output.
# Arguments go to every one of them (Google Benchmark flags, e.g. --benchmark_filter=Write).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"

shopt -s nullglob
benches=(build/bin/*_bench)
if [ ${#benches[@]} -eq 0 ]; then
    echo "No benchmark was built: the build needs libbenchmark-dev." >&2
    exit 1
fi
status=0
for bench in "${benches[@]}"; do
    echo "== ${bench#build/bin/}"
    "$bench" "$@" || status=1
done

echo "== vindra-history"
bench/history-tool-bench.sh || status=1

# The sweep benchmark sends probes: as root only, inside a network namespace of its own
# (bench/sweep-bench.sh, through tests/net/netns-run.sh).
if [ "$(id -u)" -eq 0 ]; then
    echo "== sweep"
    bench/sweep-bench.sh || status=1
    echo "== second look"
    bench/second-look-bench.sh || status=1
else
    echo "Not root: the sweep benchmarks need network namespaces of their own and are left out."
fi

exit "$status"
