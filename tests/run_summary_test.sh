#!/usr/bin/env bash
# ./run test's last line: one line for both passes, from their ctest logs.
# Takes pass_result from the run script itself and feeds it the lines ctest
# ends with, in a directory of its own.
set -euo pipefail
root=$1
dir=$(mktemp -d /tmp/lantra-run-summary.XXXXXX)
trap 'rm -rf "$dir"' EXIT
source <(sed -n '/^pass_result() {/,/^}/p' "$root/run")
check() {  # check LOG_TEXT EXPECTED
    printf '%b' "$1" > "$dir/log"
    local got; got=$(pass_result "$dir/log")
    if [ "$got" != "$2" ]; then echo "for '$1': got '$got', want '$2'" >&2; exit 1; fi
}
check 'Test #1 ... Passed\n\n100% tests passed, 0 tests failed out of 534\n\nTotal Test time (real) = 31 sec\n' '534 of 534 passed'
check '99% tests passed, 2 tests failed out of 534\n' '2 of 534 FAILED'
check '0% tests passed, 1 test failed out of 1\n' '1 of 1 FAILED'
check 'make: *** [all] Error 2\n' 'did not run to the end'
echo ok
