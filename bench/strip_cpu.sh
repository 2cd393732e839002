#!/usr/bin/env bash
# The ticker at work on a 1920-wide Xvfb screen: CPU of the program and of
# the X server over a stretch of scrolling, its memory, the time from start
# to the first frame on screen and the spread of the intervals between
# frames; then Tickr (Debian's GTK feed ticker) run the same way on a local
# feed, for comparison. Builds nothing; installs tickr when it is missing.
#
#   bash bench/strip_cpu.sh [build dir] [seconds]      (default: build, 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-30}

if [[ -z "${ZENTAVO_XVFB_PID:-}" ]]; then
  exec bash "$top/scripts/xsession.sh" --size 1920x1080 bash "$0" "$build" "$seconds"
fi

if ! command -v tickr >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq tickr >/dev/null || true
  fi
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

# CPU percent of one core used by pid over the measuring stretch, and the X
# server's, printed as "program xserver".
measure_cpu() {
  local pid=$1 name=$2 a0 x0 a1 x1
  a0=$(cpu_ticks "$pid"); x0=$(cpu_ticks "$ZENTAVO_XVFB_PID")
  sleep "$seconds"
  a1=$(cpu_ticks "$pid"); x1=$(cpu_ticks "$ZENTAVO_XVFB_PID")
  # ZENTAVO_BENCH_SHOTS=DIR keeps a screenshot of each run, to see it worked.
  [[ -n "${ZENTAVO_BENCH_SHOTS:-}" ]] && import -window root "$ZENTAVO_BENCH_SHOTS/$name.png"
  awk -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "%.2f %.2f\n", 100 * a / t / s, 100 * x / t / s }'
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

"$build/zentavo-quoted" --listen 127.0.0.1:0 -q >"$work/quoted.out" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/quoted.out" && break; sleep 0.05; done
address=$(sed -n 's/^listening on //p' "$work/quoted.out")

printf '%-14s %9s %9s %9s %9s %11s %9s %9s %9s\n' program "cpu%" "xcpu%" "rss KiB" "peak KiB" \
  "1st frame" "fps" "gap p50" "gap p95"
for program in zentavo zentavo-pulse; do
  mkdir -p "$work/$program"
  cp "$build/$program" "$work/$program/"
  echo "IBM AAPL MSFT GOOG AMZN TSLA NVDA INTC ORCL CSCO META NFLX" >"$work/$program/myquotes.txt"
  trace="$work/$program/frames"
  start=$(now_us)
  ZENTAVO_QUOTE_HOST=$address ZENTAVO_FRAME_TRACE=$trace "$work/$program/$program" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  sleep 3  # start-up and the first update cycle
  : >"$trace.window"
  cutoff=$(now_us)
  read -r cpu xcpu < <(measure_cpu "$pid" "$program")
  rss=$(rss_kib "$pid"); hwm=$(hwm_kib "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  first=$(head -1 "$trace")
  awk -v from="$cutoff" '$1 >= from' "$trace" >"$trace.window"
  read -r fps p50 p95 < <(awk 'NR > 1 { print $1 - prev } { prev = $1 }' "$trace.window" | sort -n |
    awk -v s="$seconds" '{ v[NR] = $1 } END {
      if (NR == 0) { print "0 - -"; exit }
      printf "%.1f %.1fms %.1fms\n", (NR + 1) / s, v[int(NR * 0.5) + 1] / 1000, v[int(NR * 0.95) + 1] / 1000 }')
  printf '%-14s %9s %9s %9s %9s %9sms %9s %9s %9s\n' "$program" "$cpu" "$xcpu" "$rss" "$hwm" \
    "$(( (first - start) / 1000 ))" "$fps" "$p50" "$p95"
done

if command -v tickr >/dev/null; then
  feed="$work/feed.xml"
  {
    echo '<?xml version="1.0"?><rss version="2.0"><channel><title>Quotes</title><link>http://127.0.0.1/</link><description>local</description>'
    for s in IBM AAPL MSFT GOOG AMZN TSLA NVDA INTC ORCL CSCO META NFLX; do
      echo "<item><title>$s 123.45 +1.25 1,234,500</title><link>http://127.0.0.1/$s</link><description>$s</description></item>"
    done
    echo '</channel></rss>'
  } >"$feed"
  # Tickr keeps its settings in ~/.tickr of the real user; instance 99 has
  # files of its own there, written for this run and removed after it, so
  # that no first-run dialog waits and the feed is the local file.
  tickr_dir="$(getent passwd "$(id -u)" | cut -d: -f6)/.tickr"
  mkdir -p "$tickr_dir"
  echo "file://$feed" >"$tickr_dir/tickr-url-list99"
  # The same work as zentavo: one 24-pixel line, 3 pixels every 35 ms.
  cat >"$tickr_dir/tickr-conf99" <<CONF
-delay=35
-shiftsize=3
-fontname="DejaVu Sans Mono Bold"
-fontsize=24
-win_x=0
-win_y=1029
-win_w=1920
-windec=n
-disablepopups=y
-rssrefresh=60
-homefeed="file://$feed"
CONF
  trap 'cleanup; rm -f "$tickr_dir/tickr-url-list99" "$tickr_dir/tickr-conf99"' EXIT
  tickr -instance-id=99 "$feed" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  sleep 3
  read -r cpu xcpu < <(measure_cpu "$pid" tickr)
  rss=$(rss_kib "$pid"); hwm=$(hwm_kib "$pid")
  printf '%-14s %9s %9s %9s %9s %11s %9s %9s %9s\n' tickr "$cpu" "$xcpu" "$rss" "$hwm" - - - -
else
  echo "tickr is not installed: no comparison"
fi
