#!/usr/bin/env bash
# The package as a user gets it: made from the install rules, passed by the field's checks,
# unpacked with dpkg -x into a scratch root, and its host run as cron runs it (env -i: no display,
# no platform chosen, only HOME) inside the test network namespace, with HOME in a temporary
# folder. The sweep must work, PROBE.ini must come from the package's etc/vindra into the user's
# private configuration folder, the history must land in the user's data folder whatever the
# current folder, and nothing may be written into the unpacked program.
#
#   unpacked_package_test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
(($# == 2)) || { sed -n '9p' "$0" | sed 's/^# *//' >&2; exit 2; }
build=$1
source=$2
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the test network namespace needs root"
    exit 77
fi
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

rm -f "$build"/package/vindra_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.txt" 2>&1) || { cat "$scratch/cpack.txt"; fail "cpack failed"; }
debs=("$build"/package/vindra_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
"$source/scripts/check-package.sh" "$deb" >"$scratch/check.txt" 2>&1 ||
    { cat "$scratch/check.txt"; fail "the package checks failed"; }

# What the control files promise.
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks Qt Widgets: $(dpkg-deb -f "$deb" Depends)"
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles) == /etc/vindra/PROBE.ini ]] ||
    fail "/etc/vindra/PROBE.ini is not the one conffile"

root=$scratch/root
dpkg -x "$deb" "$root"
host=$root/usr/bin/vindra-host
helper=$root/usr/libexec/vindra/vindra-icmp-socket
modules=("$root"/usr/lib/*/vindra/Vindra.so)
[[ -x $host ]] || fail "no host in usr/bin"
[[ -x $root/usr/bin/vindra-history ]] || fail "no vindra-history in usr/bin"
[[ -f $root/usr/share/man/man1/vindra-history.1.gz ]] || fail "no man page of vindra-history"
[[ -f ${modules[0]} ]] || fail "no module in the private library folder"
[[ -x $helper ]] || fail "no socket helper in usr/libexec/vindra"
[[ -z $(getcap "$helper") ]] || fail "the socket helper holds a capability: $(getcap "$helper")"
# An empty entry of a run path is the current folder to the loader.
while IFS= read -r -d '' file; do
    runpath=$({ readelf -d "$file" 2>/dev/null || true; } | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [[ ! $runpath =~ (^:|::|:$) ]] || fail "${file#"$root"} has an empty run path entry: $runpath"
done < <(find "$root" -type f -print0)
readelf -d "$host" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib/.*/vindra' || fail "the host's run path is not the private folder"

# The system's settings, which seed the user's: 127.0.0.2 and .3 answer, .9 and .10 are silent.
printf '[GLOBAL]\r\n(c)=test\r\nTimeOut=200\r\n[RANGES]\r\n127.0.0.2=127.0.0.3#1~answer\r\n127.0.0.9=127.0.0.10#1~silent\r\n' \
    >"$root/etc/vindra/PROBE.ini"
listing() { (cd "$root" && find . -printf '%p %m %s %T@\n' | sort); }
before=$(listing)

home=$scratch/home
mkdir -m 700 "$home" "$scratch/elsewhere"
config=$home/.config/vindra
data=$home/.local/share/vindra
history=$data/ZelProbeReport.txt
for run in first second; do
    # The second run starts in another folder: the history is still the one in the data folder.
    folder=/
    [[ $run == second ]] && folder=$scratch/elsewhere
    status=0
    (cd "$folder" && "$source/tests/net/netns-run.sh" -- env -i HOME="$home" PATH=/usr/bin:/bin \
        "$host" /AUTO --quit-after-create --in-data-folder >"$scratch/out" 2>"$scratch/err") || status=$?
    ((status == 0)) || fail "$run run: exit status $status: $(cat "$scratch/err")"
    [[ ! -s $scratch/err ]] || fail "$run run: the error stream has: $(cat "$scratch/err")"
    expected="vindra-host: swept 4, answered 2, present without echo 0, silent 2, history file $history"
    [[ $(cat "$scratch/out") == "$expected" ]] || fail "$run run printed: $(cat "$scratch/out")"
done
[[ -z $(ls -A "$scratch/elsewhere") ]] || fail "files in the current folder: $(ls -A "$scratch/elsewhere")"
grep -q $'^127.0.0.2=.*\r$' "$history" || fail "no answer of 127.0.0.2 in the history: $(cat "$history")"
# The history tool of the package reads that history as cron would run it.
listed=$(env -i HOME="$home" PATH=/usr/bin:/bin "$root/usr/bin/vindra-history" report --never "$history") ||
    fail "vindra-history report failed: $listed"
[[ $listed == *"127.0.0.9  never answered"* ]] || fail "vindra-history report listed: $listed"
cmp -s "$config/PROBE.ini" "$root/etc/vindra/PROBE.ini" || fail "PROBE.ini was not seeded from etc/vindra"
for private in "$config" "$data"; do
    [[ $(stat -c %a "$private") == 700 ]] || fail "$private has mode $(stat -c %a "$private"), not 700"
done
[[ $(stat -c %a "$config/PROBE.ini") == 600 ]] || fail "PROBE.ini has mode $(stat -c %a "$config/PROBE.ini")"
[[ $(listing) == "$before" ]] || fail "the run changed the unpacked program: $(diff <(echo "$before") <(listing) || true)"

# Given a capability, the unpacked host does not even start for another user: the loader of a
# privileged program ignores $ORIGIN, so it finds none of our libraries (and nothing else runs).
copy=$scratch/privileged
cp -a "$root" "$copy"
setcap cap_net_raw+ep "$copy/usr/bin/vindra-host"
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups "$copy/usr/bin/vindra-host" --unattended \
    >/dev/null 2>"$scratch/err" || status=$?
((status == 127)) && grep -q 'libvindra-platform' "$scratch/err" ||
    fail "the privileged host ended with $status: $(cat "$scratch/err")"

# The user units of contrib/ as written, but for the unpacked host: systemd's own check.
units=$scratch/units
mkdir -m 700 "$units" "$scratch/runtime"
for unit in vindra-sweep vindra-sweep-push; do
    sed -e "s|/usr/bin/vindra-host|$host|" -e "s|/usr/bin/vindra-history|$root/usr/bin/vindra-history|" \
        "$source/contrib/$unit.service" >"$units/$unit.service"
    cp "$source/contrib/$unit.timer" "$units/"
    grep -q "^ExecStart=$host " "$units/$unit.service" || fail "$unit.service does not start /usr/bin/vindra-host"
done
grep -q "^ExecStart=$root/usr/bin/vindra-history push " "$units/vindra-sweep-push.service" ||
    fail "vindra-sweep-push.service does not push"
(cd "$units" && XDG_RUNTIME_DIR=$scratch/runtime systemd-analyze verify --user \
    ./vindra-sweep.service ./vindra-sweep.timer ./vindra-sweep-push.service ./vindra-sweep-push.timer) ||
    fail "systemd-analyze verify found faults in the units"
# Their sandbox, as systemd rates it without a running user manager: at most 3.0 ("OK").
for unit in vindra-sweep vindra-sweep-push; do
    exposure=$(cd "$units" && XDG_RUNTIME_DIR=$scratch/runtime systemd-analyze security --offline=true \
        --user --threshold=30 ./$unit.service 2>&1) ||
        fail "systemd-analyze security rates $unit.service above 3.0: $(tail -1 <<<"$exposure")"
    for option in TimeoutStartSec UMask=0077 NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths \
        ProtectHome=read-only PrivateTmp=yes PrivateDevices=yes RestrictNamespaces=yes \
        LockPersonality=yes MemoryDenyWriteExecute=yes SystemCallFilter=@system-service \
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK"; do
        grep -q "^$option" "$units/$unit.service" || fail "$unit.service lacks $option"
    done
    grep -qx 'CapabilityBoundingSet=' "$units/$unit.service" || fail "$unit.service keeps capabilities"
done
echo "the unpacked package swept into $config and $data"
