#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and runs each for SECONDS (default 600).
# Usage: tests/fuzz/run.sh [SECONDS]
set -eu
cd "$(dirname "$0")/../.."
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: the fuzz targets are built with clang's libFuzzer only." >&2
  exit 0
fi
seconds=${1:-600}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8 --target ini_fuzz history_fuzz
for target in ini_fuzz history_fuzz; do
  mkdir -p build-fuzz/corpus/$target
  build-fuzz/bin/$target -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus/$target
done
