#!/usr/bin/env bash
# The lint gate over the project's own sources (not build trees, not generated files):
#   scripts/lint.sh                 clang-format difference or clang-tidy finding fails
#   scripts/lint.sh --format-only   only the format check (no build needed)
#   scripts/lint.sh --tidy-only     only clang-tidy (needs build/compile_commands.json)
# Files may follow the option to check only those. JOBS sets clang-tidy's parallelism.
# Without files, and but for --tidy-only, every fault of scripts/mutants.list must still be
# plantable (its text found exactly once), so that a rename cannot retire one unnoticed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

format=1
tidy=1
case "${1:-}" in
--format-only) tidy=0; shift ;;
--tidy-only) format=0; shift ;;
-*) echo "usage: $0 [--format-only|--tidy-only] [FILE...]" >&2; exit 2 ;;
esac

folders=(platform vindra host helptext icmp-socket history-tool packaging tests bench)
if [ $# -gt 0 ]; then
    files=("$@")
else
    # Tracked files and new ones not yet added, as a commit would take them.
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
        "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}" | sort -u)
fi

status=0

if [ "$format" -eq 1 ]; then
    unformatted=()
    for f in "${files[@]}"; do
        [ -f "$f" ] || continue
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if [ ${#unformatted[@]} -gt 0 ]; then
        echo "clang-format: ${#unformatted[@]} file(s) differ from .clang-format:"
        printf '  %s\n' "${unformatted[@]}"
        echo "fix with: clang-format -i FILE..."
        status=1
    else
        echo "clang-format: ${#files[@]} file(s) as .clang-format wants them"
    fi
fi

if [ "$format" -eq 1 ] && [ $# -eq 0 ]; then
    scripts/mutants.sh --check || status=1
fi

if [ "$tidy" -eq 1 ]; then
    db=build/compile_commands.json
    if [ ! -f "$db" ]; then
        echo "clang-tidy: $db is missing; build first (cmake --preset default)" >&2
        exit 2
    fi
    # Only sources the build compiles; the layering probes are meant not to compile.
    units=()
    for f in "${files[@]}"; do
        case "$f" in *.cpp) ;; *) continue ;; esac
        case "$f" in tests/layering/*) continue ;; esac
        grep -qF "\"file\": \"$root/$f\"" "$db" && units+=("$f")
    done
    jobs=${JOBS:-$(nproc)}
    filter="^$root/($(IFS='|'; echo "${folders[*]}"))/"
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    if printf '%s\0' "${units[@]}" |
        xargs -0 -P "$jobs" -n 4 clang-tidy -p build --quiet --header-filter="$filter" \
            >"$report" 2>&1; then
        echo "clang-tidy: ${#units[@]} unit(s), no findings"
    else
        grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|warnings? treated as errors$' \
            "$report" || true
        echo "clang-tidy: findings above (checks in .clang-tidy)"
        status=1
    fi
fi

exit "$status"
