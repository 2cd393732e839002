#!/usr/bin/env bash
# The README's run command: installs the missing Debian packages that the
# programs need to build and run, builds the two programs it runs (no tests,
# no benchmarks), starts our quote server on a free loopback port and runs
# the ticker against it.
#
#   scripts/run.sh [ticker arguments...]
#   ZENTAVO_PROGRAM=zentavo-pulse scripts/run.sh    the pulse-driven program
#   ZENTAVO_QUOTED_ARGS="--fractions" scripts/run.sh    options for the server
#   ZENTAVO_QUOTED_ARGS="--source yahoo" scripts/run.sh  real quotes
#
# A starter myquotes.txt (dist/myquotes.txt, the one an installation
# carries) is copied beside the programs when there is none.
# The server logs to zentavo-quoted.log in the build directory and is
# stopped when the ticker exits; the script exits with the ticker's status.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTAVO_BUILD_DIR:-$top/build}
program=${ZENTAVO_PROGRAM:-zentavo}
case "$program" in
  zentavo | zentavo-pulse) ;;
  *) echo "run.sh: ZENTAVO_PROGRAM is zentavo or zentavo-pulse, not \"$program\"" >&2; exit 2 ;;
esac

"$top/scripts/deps.sh"
ZENTAVO_CMAKE_ARGS="-DZENTAVO_BUILD_TESTS=OFF -DZENTAVO_BUILD_BENCH=OFF${ZENTAVO_CMAKE_ARGS:+ $ZENTAVO_CMAKE_ARGS}" \
  ZENTAVO_BUILD_TARGETS="$program zentavo-quoted" "$top/scripts/build.sh"

for built in "$build/$program" "$build/zentavo-quoted"; do
  [[ -x $built ]] || { echo "run.sh: $built was not built" >&2; exit 1; }
done

symbols=$build/myquotes.txt
if [[ ! -e $symbols ]]; then
  cp "$top/dist/myquotes.txt" "$symbols"
  echo "run.sh: wrote a starter $symbols"
fi

ready=$(mktemp)
log=$build/zentavo-quoted.log
server=
ticker=
# shellcheck disable=SC2317 # called by the EXIT trap
stop_server() {
  if [[ -n $server ]] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -f "$ready"
}
trap stop_server EXIT

# shellcheck disable=SC2086 # the server's options are words
"$build/zentavo-quoted" --listen 127.0.0.1:0 ${ZENTAVO_QUOTED_ARGS:-} >"$ready" 2>"$log" &
server=$!
address=
for _ in $(seq 100); do
  line=$(head -n 1 "$ready")
  if [[ $line == "listening on "* ]]; then
    address=${line#listening on }
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $address ]]; then
  echo "run.sh: the quote server did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "run.sh: quotes from zentavo-quoted at $address (log: $log)"

# The ticker runs as a child we wait for, so that a signal to this script
# reaches it and it quits the usual way; the status is the ticker's own.
export ZENTAVO_QUOTE_HOST=$address
"$build/$program" "$@" &
ticker=$!
trap 'kill -INT "$ticker" 2>/dev/null || true' INT
trap 'kill -TERM "$ticker" 2>/dev/null || true' TERM HUP
# A trap cuts a wait short; bash keeps the status of an ended child, so the
# last wait gives the ticker's own.
while kill -0 "$ticker" 2>/dev/null; do wait "$ticker" || true; done
status=0
wait "$ticker" || status=$?
exit "$status"
