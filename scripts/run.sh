#!/usr/bin/env bash
# Sets up, builds and starts the host with the module. Arguments go to the host
# (see `build/bin/vindra-host --help`).
#
# The host runs as installed (into build/installed, the package's layout), so that the user's
# files live where an installed program keeps them, not in build/, which a clean build deletes:
# PROBE.ini in ~/.config/vindra, the history in ~/.local/share/vindra (README, "Where files live").
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
stage=$root/build/installed
cmake --install "$root/build" --prefix "$stage" --component program >/dev/null
exec "$stage/bin/vindra-host" --in-data-folder "$@"
