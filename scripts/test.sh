#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, ui, module, db (each test starts a PostgreSQL server
# of its own) and (as root) net; then unit, ui, module and db again under the address and
# undefined-behaviour sanitizers; then the lint gate.
# JOBS sets the parallelism of builds and tests (default: every processor).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
export QT_QPA_PLATFORM=offscreen
jobs=${JOBS:-$(nproc)}

labels="unit|ui|module|db"
if [ "$(id -u)" -eq 0 ]; then
    labels="$labels|net"
else
    echo "Not root: the net tests need a network namespace of their own and are left out."
fi
ctest --preset default -L "^($labels)\$" -j "$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
# A test is run once more when it fails here: now and then, on a loaded machine, the leak check
# at a process's end reports the 152 bytes of thread data of a worker of the thread pool that Qt's
# raster painting draws with, when that worker ends as the process does. A fault of ours fails
# both times; the first failure stays in the output.
ctest --preset sanitize -j "$jobs" --repeat until-pass:2

# The lint gate last, so that a format difference does not hide a failing test.
scripts/lint.sh
