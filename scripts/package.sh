#!/usr/bin/env bash
# Sets up and builds like the other scripts, then makes the Debian package
# build/package/vindra_VERSION_ARCH.deb from the install rules (CPack) and checks it with the
# field's tools: lintian (fails on an error), desktop-file-validate and appstreamcli.
# Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root/build"
rm -f package/vindra_*.deb
cpack -G DEB >/dev/null
debs=(package/vindra_*.deb)
((${#debs[@]} == 1)) || { echo "package: expected one package, found: ${debs[*]}" >&2; exit 1; }
deb=$root/build/${debs[0]}
"$root/scripts/check-package.sh" "$deb"
echo "$deb"
