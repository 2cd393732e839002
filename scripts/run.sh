#!/usr/bin/env bash
# The README's run command: installs the missing Debian packages that the
# programs need to build and run, builds what an installation carries (the
# programs, icons and manual pages; no tests, no benchmarks), so that the
# README's install and package steps work after it, starts our quote server on a free loopback port and runs
# the ticker against it.
#
#   scripts/run.sh [ticker arguments...]
#   ZENTAVO_PROGRAM=zentavo-pulse scripts/run.sh    the pulse-driven program
#   ZENTAVO_QUOTED_ARGS="--source sim" scripts/run.sh   the simulated market
#   ZENTAVO_QUOTED_ARGS="--source yahoo" scripts/run.sh  real quotes, even offline
#
# The server gives real quotes (Yahoo, then Twelve Data when its key is
# there). When no real quote has come within ZENTAVO_REAL_QUOTES_WAIT
# seconds (default 8; a machine without internet) and no --source was
# asked for, the server is started again with the simulated market, so
# that the ticker still moves, and the terminal says so.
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
  ZENTAVO_BUILD_TARGETS=zentavo_installed "$top/scripts/build.sh"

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
# shellcheck disable=SC2317 # called by the EXIT trap and below
stop_server() {
  if [[ -n $server ]] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  server=
}
trap 'stop_server; rm -f "$ready"' EXIT

started=0
# Starts the server with the options given and sets address.
start_server() {
  started=$((started + 1))
  : >"$ready"
  "$build/zentavo-quoted" --listen 127.0.0.1:0 "$@" >"$ready" 2>>"$log" &
  server=$!
  address=
  for _ in $(seq 100); do
    line=$(head -n 1 "$ready")
    if [[ $line == "listening on "* ]]; then
      address=${line#listening on }
      return 0
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "run.sh: the quote server did not start:" >&2
  cat "$log" >&2
  exit 1
}

# The server's page at path. Plain bash, so that nothing beyond the build
# packages is needed.
page_of() {
  # shellcheck disable=SC2016 # expanded by the inner bash
  timeout 3 bash -c 'exec 3<>"/dev/tcp/${1%:*}/${1##*:}" || exit 1
    printf "GET %s HTTP/1.0\r\n\r\n" "$2" >&3
    cat <&3' _ "$address" "$1" 2>/dev/null
}

# Whether the server has a quote for symbol: a page whose last sale is a
# price (it starts with a digit; the reason for no quote, with a letter).
has_quote() {
  local page
  page=$(page_of "/quote.dll?mode=stock&symbol=$1") || return 1
  [[ $page == *'Last Sale:</td><td>&nbsp;</td><td><font face="Arial"><b>'[0-9]* ]]
}

# What the server says of the options it was given that its source does
# not take (--change percent with the simulated market), once its start
# line, which comes after it, is in the log.
tell_unused() {
  for _ in $(seq 30); do
    (($(grep -c '; images at ' "$log") >= started)) && break
    sleep 0.1
  done
  local said="zentavo-quoted: not used by --source $1: " line
  line=$(grep -F -- "$said" "$log" | tail -n 1) || true
  if [[ -n $line ]]; then
    echo "run.sh: options that $2 does not take, and that do nothing: ${line#"$said"}"
  fi
}

# shellcheck disable=SC2206 # the server's options are words
extra=(${ZENTAVO_QUOTED_ARGS:-})
simulated=
# The source asked for, if any (a later --source wins, as in the server).
chosen=
for ((i = 0; i < ${#extra[@]}; i++)); do
  case ${extra[i]} in
    --source) chosen=${extra[i + 1]:-} ;;
    --source=*) chosen=${extra[i]#--source=} ;;
  esac
done
: >"$log"
start_server "${extra[@]}"

if [[ -z $chosen ]]; then
  # The first symbol of the file, when it can go into a URL as it stands.
  probe=$(tr -s ' \t\r\n' '\n' <"$symbols" | sed -n '/./{p;q}')
  [[ $probe =~ ^[A-Za-z0-9.^=_-]+$ ]] || probe=IBM
  wait_for=${ZENTAVO_REAL_QUOTES_WAIT:-8}
  echo "run.sh: asking for real quotes (Yahoo Finance) ..."
  real=
  deadline=$((SECONDS + wait_for))
  while ((SECONDS < deadline)); do
    if has_quote "$probe"; then real=1; break; fi
    sleep 0.5
  done
  if [[ -z $real ]]; then
    stop_server
    start_server --source sim "${extra[@]}"
    echo "run.sh: no real quote service answered within ${wait_for} s (no internet?)."
    echo "run.sh: SIMULATED MARKET: the prices shown are made up, not real quotes."
    echo "run.sh: for real quotes, run it again once online, or keep asking Yahoo without this fallback:"
    echo "run.sh:   ZENTAVO_QUOTED_ARGS=\"--source yahoo\" bash scripts/run.sh"
    tell_unused sim "the simulated market"
    simulated=1
  fi
else
  tell_unused "$chosen" "--source $chosen"
fi
# Whatever source was asked for, the server's own pages say whether its
# prices are made up.
if [[ -z $simulated && $(page_of / || true) == *"simulated market"* ]]; then simulated=1; fi
if [[ -n $simulated ]]; then
  echo "run.sh: simulated quotes (not real prices) from zentavo-quoted at $address (log: $log)"
else
  echo "run.sh: quotes from zentavo-quoted at $address (log: $log)"
fi
echo "run.sh: Ctrl+C (or Quit in the strip's menu) stops the ticker and its server"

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
