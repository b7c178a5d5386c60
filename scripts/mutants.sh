#!/usr/bin/env bash
# Plants each fault of a list (default: scripts/mutants.list) into a scratch copy of the tree,
# builds it, runs the tests the list names for that fault, and prints which faults survive, that
# is, which no test caught. Not part of CI: it builds once per fault.
#
#   scripts/mutants.sh [LIST] [NAME-PATTERN]
#   scripts/mutants.sh --check [LIST]   only whether every fault can still be planted in the
#                                       tree (its text found exactly once); builds nothing
#
# NAME-PATTERN (a Perl regular expression) keeps only the faults whose name matches it.
# MUTANTS_DIR is the scratch copy (default /tmp/vindra-mutants-$USER); it is kept between runs,
# so that each build is an incremental one. JOBS sets the parallelism (default 6).
# The exit status is 0 only when every fault was caught.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
list=$(realpath "${1:-$root/scripts/mutants.list}")
only=${2:-}
scratch=${MUTANTS_DIR:-/tmp/vindra-mutants-${USER:-$(id -un)}}
jobs=${JOBS:-6}
export QT_QPA_PLATFORM=offscreen

# The list: blocks of "key: value" lines, separated by blank lines; "#" starts a comment line.
# Keys: fault (its name), where (a file, or a folder that holds the text in exactly one file),
# find (the text, exactly once there), replace (what takes its place), tests (ctest arguments).
# In find and replace, "\n" stands for a line break.
mutant() { # mutant COMMAND INDEX [ARG]: count | check DIR | get INDEX KEY | plant INDEX DIR | restore DIR
    perl -e '
use strict; use warnings;
my ($list, $command, $index, $arg) = @ARGV;
open(my $fh, "<", $list) or die "cannot read $list: $!\n";
my (@faults, %cur);
my $line = 0;
my $flush = sub { push @faults, {%cur} if %cur; %cur = (); };
while (my $l = <$fh>) {
    $line++;
    chomp $l;
    if ($l =~ /^\s*$/) { $flush->(); next; }
    next if $l =~ /^#/;
    $l =~ /^(fault|where|find|replace|tests): ?(.*)$/ or die "$list:$line: no key: $l\n";
    die "$list:$line: $1 given twice\n" if exists $cur{$1};
    $cur{$1} = $2;
    $cur{line} //= $line;
}
$flush->();
for my $f (@faults) {
    for my $k (qw(fault where find replace tests)) {
        die "$list:$f->{line}: no $k\n" unless defined $f->{$k};
    }
    for my $k (qw(find replace)) { $f->{$k} =~ s/\\n/\n/g; }
}
# The files under the "where" of a fault that hold its text, with the text and the count of each.
sub hits {
    my ($f, $dir) = @_;
    my @files;
    my $where = "$dir/$f->{where}";
    die "$list:$f->{line}: $f->{where} does not exist\n" unless -e $where;
    if (-d $where) {
        require File::Find;
        File::Find::find({no_chdir => 1, wanted => sub {
            push @files, $_ if -f $_ && /\.(cpp|h|txt|sh)$/ && !m{/build[^/]*/};
        }}, $where);
    } else {
        @files = ($where);
    }
    my @hits;
    for my $file (@files) {
        open(my $in, "<:raw", $file) or die "cannot read $file: $!\n";
        local $/; my $text = <$in>; close $in;
        my ($n, $at) = (0, -1);
        while (($at = index($text, $f->{find}, $at + 1)) >= 0) { $n++; }
        push @hits, [$file, $text, $n] if $n;
    }
    my $total = 0; $total += $_->[2] for @hits;
    return ($total, @hits);
}
if ($command eq "count") { print scalar(@faults), "\n"; exit 0; }
if ($command eq "check") {
    my $bad = 0;
    for my $f (@faults) {
        my ($total) = hits($f, $index);
        next if $total == 1;
        print STDERR "$list:$f->{line}: the text of \"$f->{fault}\" occurs $total times under $f->{where}\n";
        $bad++;
    }
    print scalar(@faults) - $bad, " of ", scalar(@faults), " faults can be planted\n";
    exit($bad ? 1 : 0);
}
if ($command eq "restore") {
    my $saved = "$index/.mutant-original";
    exit 0 unless -e "$saved.path";
    open(my $p, "<", "$saved.path") or die; my $path = <$p>; close $p;
    open(my $s, "<:raw", $saved) or die; local $/; my $text = <$s>; close $s;
    open(my $o, ">:raw", $path) or die "cannot restore $path: $!\n"; print $o $text; close $o;
    unlink $saved, "$saved.path";
    exit 0;
}
my $f = $faults[$index] or die "no fault $index\n";
if ($command eq "get") { print $f->{$arg}; exit 0; }
die "unknown command $command\n" unless $command eq "plant";
my $dir = $arg;
my ($total, @hits) = hits($f, $dir);
if ($total != 1) {
    print STDERR "$list:$f->{line}: the text of \"$f->{fault}\" occurs $total times under $f->{where}\n";
    exit 3;
}
my ($file, $text) = @{$hits[0]};
open(my $s, ">:raw", "$dir/.mutant-original") or die; print $s $text; close $s;
open(my $p, ">", "$dir/.mutant-original.path") or die; print $p $file; close $p;
my $at = index($text, $f->{find});
substr($text, $at, length $f->{find}) = $f->{replace};
open(my $o, ">:raw", $file) or die "cannot write $file: $!\n"; print $o $text; close $o;
my $shown = $file; $shown =~ s/^\Q$dir\E\///;
print "$shown\n";
' "$list" "$@"
}

if [ "$check" -eq 1 ]; then
    mutant check "$root"
    exit
fi

# The list as it is now: editing it while a run goes on changes nothing of that run.
mkdir -p "$scratch"
cp "$list" "$scratch/.mutants.list"
list=$scratch/.mutants.list
count=$(mutant count)
echo "Scratch copy: $scratch ($count faults)"
# A fault left planted by a run that was stopped goes first; the file then is newer than what
# was built from it, so the next build sees it.
mutant restore "$scratch"
find "$scratch" -mindepth 1 -maxdepth 1 ! -name build ! -name .mutants.list -exec rm -rf {} +
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xpf - -C "$scratch"
trap 'mutant restore "$scratch"' EXIT

cd "$scratch"
log=$scratch/build/mutants.log
# The copy keeps the tree's times, so a file restored after a fault would look older than what
# was built from the fault: every file a fault was planted in is built again.
planted=$scratch/build/mutants.planted
mkdir -p build
if [ -f "$planted" ]; then
    sort -u "$planted" | while IFS= read -r f; do [ -e "$f" ] && touch "$f"; done
fi
cmake --preset default >/dev/null
echo "Building the tree as it is ..."
cmake --build --preset default -j "$jobs" >"$log" 2>&1 || {
    tail -30 "$log"
    echo "The tree itself does not build."
    exit 2
}
rm -f "$planted"

survived=()
broken=()
for ((i = 0; i < count; i++)); do
    name=$(mutant get "$i" fault)
    if [ -n "$only" ] && ! perl -e 'exit(($ARGV[0] =~ /$ARGV[1]/) ? 0 : 1)' "$name" "$only"; then
        continue
    fi
    read -r -a tests <<<"$(mutant get "$i" tests)"
    if ! file=$(mutant plant "$i" "$scratch"); then
        broken+=("$name (its text is not found once)")
        continue
    fi
    echo "$file" >>"$planted"
    if ! cmake --build --preset default -j "$jobs" >"$log" 2>&1; then
        grep -m3 -E "error" "$log" || true
        broken+=("$name (does not build)")
        printf '%-9s %s  [%s]\n' "BROKEN" "$name" "$file"
        mutant restore "$scratch"
        continue
    fi
    if ctest --preset default -j "$jobs" --no-tests=error --stop-on-failure "${tests[@]}" >"$log" 2>&1; then
        survived+=("$name")
        printf '%-9s %s  [%s]\n' "SURVIVED" "$name" "$file"
    elif grep -q "No tests were found" "$log"; then
        broken+=("$name (no test matches: ${tests[*]})")
        printf '%-9s %s  [%s]\n' "BROKEN" "$name" "$file"
    else
        caught=$(sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' |
            sed -E 's/^\s+[0-9]+ - ([^ ]+).*/\1/' | head -3 | paste -sd ' ' -)
        printf '%-9s %s  [%s] by %s\n' "CAUGHT" "$name" "$file" "$caught"
    fi
    mutant restore "$scratch"
done

echo
if [ ${#broken[@]} -gt 0 ]; then
    printf 'Not planted: %s\n' "${broken[@]}"
fi
if [ ${#survived[@]} -gt 0 ]; then
    printf 'Survived: %s\n' "${survived[@]}"
    exit 1
fi
[ ${#broken[@]} -eq 0 ] || exit 2
echo "Every planted fault was caught."
