#!/bin/bash
# Runs a command in a private network namespace whose only interface is loopback, set up as the
# net tests set up theirs, both from netns.conf: its own hosts file and resolv.conf, and echo
# requests to the silent addresses dropped on arrival. No probe and no name query can leave it,
# and it vanishes with the command. Needs root.
#
#   netns-run.sh [--silent ADDRESS[-ADDRESS]]... [--host ADDRESS NAME]... [--no-defaults]
#                [--ping-group] -- COMMAND [ARGUMENT]...
#
# Defaults (dropped by --no-defaults): the hosts and silent addresses of netns.conf beside this
# script, which also gives the resolver's lines. 127.0.0.1 is always localhost.
# --ping-group lets every group open ICMP datagram sockets; without it the namespace allows
# none, and an echo needs a raw socket (root has one).
set -euo pipefail

usage() {
    sed -n '7,8p' "$0" | sed 's/^# *//' >&2
    exit 2
}
die() {
    echo "netns-run: $1" >&2
    exit "${2:-1}"
}

octet='(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])'
is_address() { [[ $1 =~ ^$octet\.$octet\.$octet\.$octet$ ]]; }
is_name() { [[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9.-]*$ ]]; }
# An address, or a range of them: FIRST-LAST.
is_silent() { is_address "$1" || { is_address "${1%%-*}" && is_address "${1#*-}"; }; }

# The namespace's description, shared with the net tests' harness.
description="$(dirname "$(readlink -f "$0")")/netns.conf"
default_hosts=()
default_silent=()
resolver=()
while read -r what first rest; do
    case $what in
    host)
        is_address "$first" && is_name "$rest" || die "$description: not an address and a name: $first $rest"
        default_hosts+=("$first $rest")
        ;;
    silent)
        is_address "$first" || die "$description: not a dotted IPv4 address: $first"
        default_silent+=("$first")
        ;;
    resolver) resolver+=("$first${rest:+ $rest}") ;;
    nameless | '' | '#'*) ;;
    *) die "$description: unknown entry: $what" ;;
    esac
done <"$description"

original=("$@")
silent=()
hosts=()
defaults=1
ping_group=0
while (($#)); do
    case $1 in
    --silent)
        (($# >= 2)) || usage
        is_silent "$2" || die "neither a dotted IPv4 address nor two joined by -: $2" 2
        silent+=("$2")
        shift 2
        ;;
    --host)
        (($# >= 3)) || usage
        is_address "$2" || die "not a dotted IPv4 address: $2" 2
        is_name "$3" || die "not a host name: $3" 2
        hosts+=("$2 $3")
        shift 3
        ;;
    --no-defaults) defaults=0; shift ;;
    --ping-group) ping_group=1; shift ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
(($#)) || usage
if ((defaults)); then
    hosts=(${default_hosts[@]+"${default_hosts[@]}"} ${hosts[@]+"${hosts[@]}"})
    silent=(${default_silent[@]+"${default_silent[@]}"} ${silent[@]+"${silent[@]}"})
fi

if [[ -z ${VINDRA_NETNS_OUTER:-} ]]; then
    ((EUID == 0)) || die "needs root to make a private network namespace"
    for tool in unshare nft ip mount; do
        command -v "$tool" >/dev/null || die "$tool is missing (Debian packages util-linux, nftables, iproute2)"
    done
    export VINDRA_NETNS_OUTER="$(readlink /proc/self/ns/net) $(readlink /proc/self/ns/mnt)"
    exec unshare --net --mount -- "$0" "${original[@]}"
fi

# Inside: the namespaces must really be new, or the steps below would change the host's own.
read -r outer_net outer_mnt <<<"$VINDRA_NETNS_OUTER"
[[ $(readlink /proc/self/ns/net) != "$outer_net" && $(readlink /proc/self/ns/mnt) != "$outer_mnt" ]] ||
    die "not inside a fresh network and mount namespace"
unset VINDRA_NETNS_OUTER

mount --make-rprivate /
ip link set lo up
dir=$(mktemp -d /tmp/vindra-netns.XXXXXX)
trap 'rm -rf "$dir"' EXIT
{
    echo "127.0.0.1 localhost"
    for entry in ${hosts[@]+"${hosts[@]}"}; do echo "$entry"; done
} >"$dir/hosts"
printf '%s\n' ${resolver[@]+"${resolver[@]}"} >"$dir/resolv.conf"
printf '%s: files\n' passwd group shadow networks protocols services ethers rpc >"$dir/nsswitch.conf"
echo "hosts: files dns" >>"$dir/nsswitch.conf"
for file in hosts resolv.conf nsswitch.conf; do
    # Under another such namespace the file there is bound from a deleted one, which cannot be
    # mounted over: drop that binding (in this namespace only) and bind again.
    mount --bind "$dir/$file" "/etc/$file" 2>/dev/null ||
        { umount -l "/etc/$file" && mount --bind "$dir/$file" "/etc/$file"; }
done
# A set of ranges needs intervals; a set of addresses stays as the net tests' harness makes it.
kind="type ipv4_addr;"
[[ " ${silent[*]-} " == *-* ]] && kind="type ipv4_addr; flags interval; auto-merge;"
set_line="  set silent { $kind }"
if ((${#silent[@]})); then
    set_line="  set silent { $kind elements = { $(IFS=,; echo "${silent[*]}") }; }"
fi
{
    echo "table inet vindra_net {"
    echo "$set_line"
    echo "  chain input {"
    echo "    type filter hook input priority filter;"
    echo "    ip daddr @silent icmp type echo-request drop"
    echo "  }"
    echo "}"
} >"$dir/rules.nft"
nft -f "$dir/rules.nft"
if ((ping_group)); then
    echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range
fi
rm -rf "$dir"
trap - EXIT
exec "$@"
