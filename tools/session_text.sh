#!/usr/bin/env bash
# Lists the input sections of the door's functions that a session runs (the
# list, a display, the list again, the end; plain and on /TELNET /UTF8), as
# callgrind sees them run in the built door, for the build to keep together:
#   tools/session_text.sh BUILD_DIR > cmake/door_session_text.txt
# A function the list does not name still links, only farther away: run
# this again when the session's code has changed much (the memory figure of
# bench/display_bench memory says when).
set -euo pipefail
BUILD=$(cd "${1:?usage: tools/session_text.sh BUILD_DIR}" && pwd)
command -v valgrind >/dev/null || { echo "session_text.sh: needs valgrind" >&2; exit 1; }
[ -f "$BUILD/lantra.map" ] || { echo "session_text.sh: no $BUILD/lantra.map (a sanitizer build?)" >&2; exit 1; }
work=$(mktemp -d /tmp/lantra-session-text.XXXXXX)
trap 'rm -rf "$work"' EXIT
LANTRA_BENCH_WRAPPER="valgrind --tool=callgrind --demangle=no --callgrind-out-file=$work/callgrind.%p" \
    "$BUILD/bench/display_bench" sessions >&2
door=$(readlink -f "$BUILD/lantra")
echo "# The door's functions that a session runs, by input section: the build puts"
echo "# them side by side ahead of the rest of its text (see CMakeLists.txt)."
echo "# Made by tools/session_text.sh; a name no longer built is passed over."
# Every function with a cost of its own in the door's program: callgrind
# names each object (ob=) and function (fn=) once, by number after that.
awk -v door="$door" '
    function named(line, kind,    id, rest) {
        id = line; sub(/^[a-z]+=\(/, "", id); rest = id; sub(/\).*/, "", id)
        sub(/^[0-9]+\) ?/, "", rest)
        if (rest != "") names[kind, id] = rest
        return names[kind, id]
    }
    /^ob=/ { inDoor = (named($0, "ob") == door); next }
    /^cob=/ { named($0, "ob"); next }
    /^cfn=/ { named($0, "fn"); next }
    /^fn=/ { f = named($0, "fn"); if (inDoor) print f }
' "$work"/callgrind.* >"$work/run"
# A thunk callgrind saw run stands for the function it adjusts "this" for.
{ cat "$work/run"; sed -n 's/^_ZThn[0-9]*_/_Z/p' "$work/run"; } | sort -u >"$work/functions"
# Their addresses in the program, and the input sections (the link map the
# build leaves beside it) that hold them: a constructor's two names, or a
# thunk beside its function, are one section. Whole-object .text sections
# (libgcc's) cannot be moved and stay where they are.
nm --defined-only "$door" | awk '{ print $NF, $1 }' | sort >"$work/addresses"
join "$work/functions" "$work/addresses" | awk '{ print $2 }' | sort -u >"$work/touched"
awk '
    function hex(s,    v, i) {
        sub(/^0x/, "", s); v = 0
        for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return v
    }
    FNR == NR { touched[NR] = hex($1); n = NR; next }
    /^Linker script and memory map/ { mapped = 1; next }
    !mapped { next }
    /^ \.text\.[^ ]*$/ { pending = $1; next }
    {
        name = ""
        if ($1 ~ /^\.text\./ && $2 ~ /^0x/) { name = $1; at = $2; size = $3 }
        else if (pending != "" && $1 ~ /^0x/) { name = pending; at = $1; size = $2 }
        pending = ""
        if (name == "" || name ~ /^\.text\.(unlikely|startup)/) next
        lo = hex(at); hi = lo + hex(size)
        if (lo == 0) next
        for (i = 1; i <= n; i++)
            if (touched[i] >= lo && touched[i] < hi) { print name; break }
    }
' "$work/touched" "$BUILD/lantra.map" | sort -u
