#!/usr/bin/env bash
# Checks a Debian package of Vindra with lintian (fails on an error; warnings and infos are
# shown), desktop-file-validate and appstreamcli validate --no-net.
#
#   scripts/check-package.sh PACKAGE.deb
set -euo pipefail
(($# == 1)) && [[ -f $1 ]] || { sed -n '5p' "$0" | sed 's/^# *//' >&2; exit 2; }
deb=$(readlink -f "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Every tag down to the infos is shown; only an error fails. (As root lintian says it should not
# be run so; nothing of the package runs.)
status=0
out=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
grep -v '^running with root privileges is not recommended!$' <<<"$out" || true
((status == 0)) || { echo "check-package: lintian failed ($status)" >&2; exit 1; }
dpkg -x "$deb" "$scratch"
for entry in "$scratch"/usr/share/applications/*.desktop; do
    desktop-file-validate "$entry"
done
for info in "$scratch"/usr/share/metainfo/*.xml; do
    appstreamcli validate --no-net --no-color "$info"
done
echo "check-package: $(basename "$deb") passed lintian, desktop-file-validate and appstreamcli"
