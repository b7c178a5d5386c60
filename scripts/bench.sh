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

# Benchmarks that send probes (the sweep) run as root inside the test network namespace,
# through tests/net/netns-run.sh, after the plain ones: add them here.

exit "$status"
