#!/usr/bin/env bash
# Sets up, builds and starts the host with the module. Arguments go to the host
# (see `build/bin/vindra-host --help`).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/build/bin/vindra-host" "$@"
