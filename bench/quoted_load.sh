#!/usr/bin/env bash
# zentavo-quoted beside nginx serving the same pages as static files, each
# pinned to the same one CPU and taken in turn, under wrk and ab at several
# numbers of concurrent clients: requests a second, the 99th percentile of
# the answer times, answers other than 200, errors, and the server's memory.
# A new connection per request, as the ticker makes (the servers close
# every connection after its answer). Builds nothing: run it after
# scripts/build.sh, or name the build folder.
#
#   bench/quoted_load.sh [BUILD_DIR] [--before OTHER_BUILD]   default: build/
#   QUOTED_LOAD_SECONDS=10          seconds of each run (default 10)
#   QUOTED_LOAD_LEVELS="1 100 1000 10000"   concurrent clients
#   QUOTED_LOAD_ARGS="--max-connections 15000"   more server options
#   QUOTED_LOAD_TOOLS="wrk ab"      which load tools
#   QUOTED_LOAD_ROUNDS=1            runs of each; the table shows medians
#
# --before names another build's folder (or its zentavo-quoted), which
# runs in the same rounds as a third server, with the same options.
#   QUOTED_LOAD_NGINX_BACKLOG=511   nginx's listen backlog (default: the server's)
#
# Installs wrk, ab (apache2-utils) and nginx when they are missing. wrk runs
# on up to four other CPUs, ab (one thread) on one. nginx has one worker
# and a listen backlog as long as the server's (the kernel's somaxconn), so
# that the two differ only in how they serve. Within a level the two take
# turns going first from tool to tool; compare the ratios, not the figures
# of another run: a shared machine drifts.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTAVO_BUILD_DIR:-$top/build}
before_bin=
while (($#)); do
  case $1 in
    --before) before_bin=${2:?--before needs a build folder}; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
[[ -z $before_bin || -f $before_bin ]] || before_bin=$before_bin/zentavo-quoted
seconds=${QUOTED_LOAD_SECONDS:-10}
levels=${QUOTED_LOAD_LEVELS:-1 100 1000 10000}
tools=${QUOTED_LOAD_TOOLS:-wrk ab}
rounds=${QUOTED_LOAD_ROUNDS:-1}
server_bin=$build/zentavo-quoted
read -r -a server_args <<<"${QUOTED_LOAD_ARGS:-}"

# The bench's own tools, which nothing else needs.
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v ab >/dev/null || need+=(apache2-utils)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || need+=(nginx)
if ((${#need[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "quoted_load.sh: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${need[@]}" >&2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x $server_bin ]] || { echo "quoted_load.sh: no $server_bin (run scripts/build.sh first)" >&2; exit 1; }
[[ -z $before_bin || -x $before_bin ]] || { echo "quoted_load.sh: no $before_bin" >&2; exit 1; }

mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
if ((${#cpus[@]} < 2)); then
  echo "quoted_load.sh: needs two CPUs, one for the servers and one for the clients" >&2
  exit 1
fi
server_cpu=${cpus[0]}
client_cpus=$(IFS=,; echo "${cpus[*]:1:4}")
ab_cpu=${cpus[1]}
threads=$(( ${#cpus[@]} - 1 < 4 ? ${#cpus[@]} - 1 : 4 ))

# Every connection is a descriptor in the client and one in the server.
ulimit -n "$(ulimit -Hn)"
most=0
for c in $levels; do ((c > most)) && most=$c; done
if (($(ulimit -n) < most + 1000)); then
  echo "quoted_load.sh: the descriptor limit ($(ulimit -n)) is too low for $most connections" >&2
  exit 1
fi
backlog=$(cat /proc/sys/net/core/somaxconn)
nginx_backlog=${QUOTED_LOAD_NGINX_BACKLOG:-$backlog}

work=$(mktemp -d)
chmod 755 "$work"  # nginx's worker may run as another user
# The servers by name: their process and port.
declare -A pid port
# shellcheck disable=SC2317 # called by the EXIT trap
finish() {
  for name in "${!pid[@]}"; do
    kill "${pid[$name]}" 2>/dev/null && wait "${pid[$name]}" 2>/dev/null
  done
  rm -rf "$work"
}
trap finish EXIT

start_quoted() {  # name program
  taskset -c "$server_cpu" "$2" --listen 127.0.0.1:0 --source sim -q --state-file off \
    "${server_args[@]}" >"$work/$1.ready" 2>"$work/$1.log" &
  pid[$1]=$!
  local line
  for _ in $(seq 100); do
    line=$(head -n 1 "$work/$1.ready" 2>/dev/null || true)
    [[ $line == "listening on 127.0.0.1:"* ]] && { port[$1]=${line##*:}; return; }
    sleep 0.1
  done
  echo "quoted_load.sh: $2 did not start" >&2
  cat "$work/$1.log" >&2
  exit 1
}
servers=(quoted)
start_quoted quoted "$server_bin"
if [[ -n $before_bin ]]; then
  servers+=(before)
  start_quoted before "$before_bin"
fi
servers+=(nginx)
qport=${port[quoted]}

symbols=(IBM AAPL MSFT GOOG AMZN TSLA NVDA INTC ORCL CSCO KO DIS)
rest="&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&symbol=&multi.x=95&multi.y=10"

# The same pages for nginx, as files: what the server answers for each.
mkdir -p "$work/www/quote" "$work/nginx-temp"
for s in "${symbols[@]}"; do
  curl -sf "http://127.0.0.1:$qport/quote.dll?mode=stock&symbol=$s$rest" >"$work/www/quote/$s.html"
done
chmod -R a+rX "$work/www"

# A port below the kernel's range for outgoing connections (whose ports
# would stop nginx's bind) that no socket holds.
free_port() {
  local low high p from
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  if ((low > 11024)); then from=$((low - 10000)); else from=$((high + 1)); fi
  for _ in $(seq 50); do
    p=$((from + RANDOM % 10000 % (65536 - from)))
    ss -Htan "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
  return 1
}
nport=$(free_port)
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
worker_rlimit_nofile $(ulimit -n);
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections $(( $(ulimit -n) - 100 )); }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx-temp/body;
  proxy_temp_path $work/nginx-temp/proxy;
  fastcgi_temp_path $work/nginx-temp/fastcgi;
  uwsgi_temp_path $work/nginx-temp/uwsgi;
  scgi_temp_path $work/nginx-temp/scgi;
  server {
    listen 127.0.0.1:$nport backlog=$nginx_backlog;
    root $work/www;
    location = /quote.dll {
      default_type "text/html; charset=utf-8";
      try_files /quote/\$arg_symbol.html =404;
    }
  }
}
EOF
taskset -c "$server_cpu" "$nginx_bin" -e stderr -p "$work" -c "$work/nginx.conf" 2>>"$work/nginx-error.log" &
pid[nginx]=$!
port[nginx]=$nport
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$nport/quote.dll?mode=stock&symbol=IBM" && break
  sleep 0.1
done
cmp -s <(curl -sf "http://127.0.0.1:$nport/quote.dll?mode=stock&symbol=IBM$rest") "$work/www/quote/IBM.html" ||
  { echo "quoted_load.sh: nginx does not serve the pages" >&2; cat "$work/nginx-error.log" >&2; exit 1; }

lua_symbols=$(printf '"%s", ' "${symbols[@]}")
cat >"$work/symbols.lua" <<LUA
local symbols = {${lua_symbols%, }}
local rest = "$rest"
local i = 0
request = function()
  i = i % #symbols + 1
  return wrk.format("GET", "/quote.dll?mode=stock&symbol=" .. symbols[i] .. rest)
end
LUA

ms() {  # wrk's "1.23ms", "456.78us", "2.01s" in milliseconds
  awk -v t="$1" 'BEGIN {
    if (t ~ /us$/) { sub(/us$/, "", t); printf "%.2f", t / 1000 }
    else if (t ~ /ms$/) { sub(/ms$/, "", t); printf "%.2f", t }
    else if (t ~ /m$/) { sub(/m$/, "", t); printf "%.0f", t * 60000 }
    else if (t ~ /s$/) { sub(/s$/, "", t); printf "%.0f", t * 1000 }
    else print "?" }'
}

# One run: prints "req/s p99-ms non-200 errors" (or "stalled").
run_wrk() {  # port connections
  local t=$threads out
  (($2 < t)) && t=$2
  out=$(taskset -c "$client_cpus" wrk -t"$t" -c"$2" -d"${seconds}s" --timeout 15s --latency \
    -s "$work/symbols.lua" "http://127.0.0.1:$1/" 2>&1) || { echo "failed - - -"; return; }
  local rps p99 non2xx errors
  rps=$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<<"$out")
  p99=$(ms "$(awk '$1 == "99%" { print $2 }' <<<"$out")")
  non2xx=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
  errors=$(awk '/Socket errors/ { gsub(/,/, ""); print $4 + $6 + $8 + $10 }' <<<"$out")
  echo "$rps $p99 ${non2xx:-0} ${errors:-0}"
}
run_ab() {  # port connections
  local out n=$(( 40000 * seconds ))
  ((n < $2 * 5)) && n=$(( $2 * 5 ))
  # -t before -n: -t alone would cap the requests at 50000.
  if ! out=$(taskset -c "$ab_cpu" ab -q -s 15 -t "$seconds" -n "$n" -c "$2" \
      "http://127.0.0.1:$1/quote.dll?mode=stock&symbol=IBM$rest" 2>&1); then
    grep -q "timeout specified has expired" <<<"$out" && { echo "stalled - - -"; return; }
    echo "failed - - -"
    return
  fi
  local rps p99 non2xx errors
  rps=$(awk '/^Requests per second:/ { printf "%.0f", $4 }' <<<"$out")
  p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
  non2xx=$(awk '/^Non-2xx responses:/ { print $3 }' <<<"$out")
  errors=$(awk '/^Failed requests:/ { print $3 }' <<<"$out")
  echo "$rps ${p99:--} ${non2xx:-0} ${errors:-0}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }'; }

# Warm-up: the first second of a server's run is slower than the rest.
for name in "${servers[@]}"; do
  taskset -c "$client_cpus" wrk -t"$threads" -c100 -d2s -s "$work/symbols.lua" "http://127.0.0.1:${port[$name]}/" >/dev/null
done

memory() { awk '/^VmHWM/ { h = $2 } /^VmRSS/ { r = $2 } END { printf "%d KiB at most, %d KiB now", h, r }' "/proc/$1/status"; }

echo "zentavo-quoted (simulated market, ${server_args[*]:-default options})${before_bin:+, before: $before_bin}," \
  "nginx $("$nginx_bin" -v 2>&1 | sed 's/.*\///') serving its pages as files"
echo "all on CPU $server_cpu, in turn; wrk on CPUs $client_cpus ($threads threads), ab on CPU $ab_cpu;" \
  "$seconds s a run ($rounds rounds: medians); listen backlog $backlog, nginx's $nginx_backlog"
echo
echo "| tool | concurrent | server | req/s | p99 ms | req/s / nginx | p99 / nginx | non-200 | errors |"
echo "|---|---|---|---|---|---|---|---|---|"
# The median of the rounds' figures in column $1, over the runs that gave
# one; with how many said a word instead ("stalled", "failed").
median() {
  tr ' ' '\n' <<<"$2" | awk -v k="$1" 'NF { split($0, f, ","); v = f[k]
      if (v ~ /^[0-9.]+$/) n[++c] = v; else if (v != "-") { w++; word = v } }
    END { note = w ? " (" w " " word ")" : ""
      if (!c) { print (word == "" ? "-" : word) (w > 1 ? " (" w ")" : ""); exit }
      for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (n[j] + 0 < n[i] + 0) { t = n[i]; n[i] = n[j]; n[j] = t }
      print (c % 2 ? n[(c + 1) / 2] : (n[c / 2] + n[c / 2 + 1]) / 2) note }'
}
turn=0
for c in $levels; do
  for tool in $tools; do
    declare -A got=()
    for ((round = 0; round < rounds; round++)); do
      # Each server goes first in its turn.
      order=("${servers[@]:turn % ${#servers[@]}}" "${servers[@]:0:turn % ${#servers[@]}}")
      turn=$((turn + 1))
      for name in "${order[@]}"; do
        got[$name]+="$("run_$tool" "${port[$name]}" "$c" | tr ' ' ',') "
        sleep 2
      done
    done
    nr=$(median 1 "${got[nginx]}")
    np=$(median 2 "${got[nginx]}")
    for name in "${servers[@]}"; do
      r=$(median 1 "${got[$name]}")
      p=$(median 2 "${got[$name]}")
      echo "| $tool | $c | $name | $r | $p | $(ratio "$r" "$nr") | $(ratio "$p" "$np") |" \
        "$(median 3 "${got[$name]}") | $(median 4 "${got[$name]}") |"
    done
  done
done
echo
for name in "${servers[@]}"; do
  if [[ $name == nginx ]]; then
    for worker in $(pgrep -P "${pid[nginx]}"); do echo "nginx's worker's memory: $(memory "$worker")"; done
    continue
  fi
  if kill -0 "${pid[$name]}" 2>/dev/null; then
    echo "$name's memory: $(memory "${pid[$name]}")"
  else
    echo "$name has ended: $(tail -n 3 "$work/$name.log")"
  fi
done
