#!/usr/bin/env bash
# Generates a living demo board and runs the door on it in this terminal.
#   tools/demo.sh BUILD_DIR BOARD_DIR
set -euo pipefail
BUILD=$1
DIR=$2
shift 2
mkdir -p "$DIR"
NODE=1
"$BUILD/bbsgen" make "$DIR" --nodes 12 --node "$NODE" >/dev/null
# The other nodes come and go while the door runs.
"$BUILD/bbsgen" play "$DIR" --this-node "$NODE" --interval-ms 1500 &
PLAYER=$!
trap 'kill "$PLAYER" 2>/dev/null || true; wait "$PLAYER" 2>/dev/null || true' EXIT
set -a
# shellcheck disable=SC1091
. "$DIR/lantra.env"
set +a
cd "$DIR/RA/NODE$NODE"
set +e
"$BUILD/lantra" "$@"
CODE=$?
set -e
echo "lantra ended with exit code $CODE; the board is in $DIR"
exit "$CODE"
