#!/usr/bin/env bash
# Gives the socket helper vindra-icmp-socket the raw-socket capability (CAP_NET_RAW), for users
# whom net.ipv4.ping_group_range does not allow ICMP datagram sockets. Only the helper gets it,
# never the host: the helper opens one raw ICMP socket for the host that started it and exits.
# Run it again after a build that relinked the helper: a new file has no capability.
#
#   scripts/grant-icmp-helper.sh [FOLDER]
#
# FOLDER holds the host and the helper; by default build/bin of this tree, and then also the helper
# of the copy that scripts/run.sh installs (build/installed). Needs root or sudo. For the
# package: sudo setcap cap_net_raw+ep /usr/libexec/vindra/vindra-icmp-socket
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

(($# <= 1)) || { sed -n '7p' "$0" | sed 's/^# *//' >&2; exit 2; }
folder=${1:-$root/build/bin}
staged=$root/build/installed/libexec/vindra/vindra-icmp-socket
helper=$folder/vindra-icmp-socket
host=$folder/vindra-host
if [[ ! -f $helper || -L $helper ]]; then
    echo "grant-icmp-helper: no helper at $helper: build first (cmake --build --preset default)" >&2
    exit 1
fi
PATH=$PATH:/usr/sbin:/sbin # setcap and getcap, for a user whose path lacks them
command -v setcap >/dev/null || { echo "grant-icmp-helper: setcap is missing (Debian package libcap2-bin)" >&2; exit 1; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo setcap cap_net_raw+ep "$helper"
getcap "$helper"
if (($# == 0)) && [[ -f $staged && ! -L $staged ]]; then
    $sudo setcap cap_net_raw+ep "$staged"
    getcap "$staged"
fi
# An earlier recipe gave the host itself the capability; it now refuses to start with one.
if [[ -f $host && -n $(getcap "$host") ]]; then
    $sudo setcap -r "$host"
    echo "grant-icmp-helper: removed the capability from $host"
fi
