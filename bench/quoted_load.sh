#!/usr/bin/env bash
# Whole requests to zentavo-quoted over loopback, with wrk: requests per
# second on one server core, latency, and the server's memory (RSS) over
# hundreds of thousands of requests. Builds nothing: run it after
# scripts/build.sh, or name the build folder.
#
#   bench/quoted_load.sh [BUILD_DIR]               default: build/
#   QUOTED_LOAD_SECONDS=10 QUOTED_LOAD_CONNECTIONS=64 bench/quoted_load.sh
#
# The server is pinned to one CPU and wrk to up to four others. Requests
# ask for a dozen symbols in turn with the ticker's query (wrk speaks
# HTTP/1.1; the server closes every connection after its response, as it
# does for the ticker, so each request is a new connection).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZENTAVO_BUILD_DIR:-$top/build}}
seconds=${QUOTED_LOAD_SECONDS:-10}
connections=${QUOTED_LOAD_CONNECTIONS:-64}
server_bin=$build/zentavo-quoted

for tool in wrk taskset; do
  command -v "$tool" >/dev/null || { echo "quoted_load.sh: needs $tool" >&2; exit 1; }
done
[[ -x $server_bin ]] || { echo "quoted_load.sh: no $server_bin (run scripts/build.sh first)" >&2; exit 1; }

mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
if ((${#cpus[@]} < 2)); then
  echo "quoted_load.sh: needs two CPUs, one for the server and one for wrk" >&2
  exit 1
fi
server_cpu=${cpus[0]}
client_cpus=$(IFS=,; echo "${cpus[*]:1:4}")
threads=$(( ${#cpus[@]} - 1 < 4 ? ${#cpus[@]} - 1 : 4 ))

work=$(mktemp -d)
server=
# shellcheck disable=SC2317 # called by the EXIT trap
finish() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

taskset -c "$server_cpu" "$server_bin" --listen 127.0.0.1:0 --source sim -q >"$work/ready" &
server=$!
port=
for _ in $(seq 100); do
  line=$(head -n 1 "$work/ready")
  [[ $line == "listening on 127.0.0.1:"* ]] && { port=${line##*:}; break; }
  sleep 0.1
done
[[ -n $port ]] || { echo "quoted_load.sh: the server did not start" >&2; exit 1; }

cat >"$work/symbols.lua" <<'LUA'
local symbols = {"IBM", "AAPL", "MSFT", "GOOG", "AMZN", "TSLA", "NVDA", "INTC", "ORCL", "CSCO", "KO", "DIS"}
local rest = "&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&multi.x=95&multi.y=10"
local i = 0
request = function()
  i = i % #symbols + 1
  return wrk.format("GET", "/quote.dll?mode=stock&symbol=" .. symbols[i] .. rest)
end
LUA

rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$server/status"; }

# Runs wrk for the given seconds; leaves its report in $work/wrk.txt.
load() {
  taskset -c "$client_cpus" wrk -t"$threads" -c"$connections" -d"${1}s" --latency \
    -s "$work/symbols.lua" "http://127.0.0.1:$port/" >"$work/wrk.txt"
}
requests() { awk '/requests in/ { print $1 }' "$work/wrk.txt"; }
field() { awk -v k="$1" '$0 ~ k { print $NF }' "$work/wrk.txt"; }

load 2  # warm-up
rss_start=$(rss_kib)

load "$seconds"
rps=$(field "Requests/sec:")
first=$(requests)
p50=$(awk '$1 == "50%" { print $2 }' "$work/wrk.txt")
p99=$(awk '$1 == "99%" { print $2 }' "$work/wrk.txt")
errors=$(grep -E "Socket errors|Non-2xx" "$work/wrk.txt" || true)
rss_mid=$(rss_kib)

load "$seconds"
second=$(requests)
rss_end=$(rss_kib)

echo "zentavo-quoted, simulated market, server on CPU $server_cpu, wrk on CPUs $client_cpus ($threads threads, $connections connections)"
echo "requests per second: $rps  (latency p50 $p50, p99 $p99; a new connection per request)"
[[ -n $errors ]] && echo "wrk reported: $errors"
echo "RSS after warm-up: $rss_start KiB"
echo "RSS after $first more requests: $rss_mid KiB"
echo "RSS after $second more requests: $rss_end KiB"
if ((first < 100000)); then
  echo "note: fewer than 100000 requests in the first run; raise QUOTED_LOAD_SECONDS"
fi
