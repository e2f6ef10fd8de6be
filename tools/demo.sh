#!/usr/bin/env bash
# Generates a living demo board and runs the door on it in this terminal.
#   [MESSAGE_EVERY=seconds] tools/demo.sh BUILD_DIR BOARD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
mkdir -p "$2"; DIR=$(cd "$2" && pwd)
shift 2
mkdir -p "$DIR"
NODE=1
# The built-in board, with this node's caller sitting at the sysop's
# keyboard (a local session: speed 0).
"$BUILD/bbsgen" default | sed -E "/^$NODE /s/speed=[0-9]+/speed=0/" >"$DIR/demo.txt"
"$BUILD/bbsgen" make "$DIR" --nodes 12 --node "$NODE" --desc "$DIR/demo.txt" >/dev/null
# The other nodes come and go while the door runs; one of their callers
# writes to this node at most every MESSAGE_EVERY seconds (180).
"$BUILD/bbsgen" play "$DIR" --this-node "$NODE" --interval-ms 1500 \
    --message-every-s "${MESSAGE_EVERY:-180}" --quiet &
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
