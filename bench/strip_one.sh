#!/usr/bin/env bash
# One strip program measured in the current X session (scripts/xsession.sh's),
# for bench/strip_cpu.sh: the ticker (against our quote server's file source)
# or Tickr (on a local feed), in one state, over one stretch. Prints one line:
#
#   cpu% xcpu% wmcpu% syscalls wakes frames p50_ms p95_ms sd_ms rssKiB 1st_ms
#
# cpu%, xcpu% and wmcpu% are the CPU of one core used by the program, by the
# X server and by the window manager (every process of its session: xfwm4
# composites, and its D-Bus session comes along), from the scheduler's run
# time of all their threads; wakes counts the program's voluntary context
# switches in all its threads; frames are the frames the ticker put on the
# screen (its ZENTAVO_FRAME_TRACE), Tickr's its 35 ms steps.
#
#   bash bench/strip_one.sh KIND EXE COUNT WIDTH SECONDS STATE
#     KIND    zentavo (either program) or tickr
#     STATE   open; covered (the cover named by ZENTAVO_BENCH_COVER over the
#             strip, ZENTAVO_BENCH_COVER_ARGS its options); and for the ticker
#             speed0 (the speed keyed down to 0), empty (an empty symbol
#             file), parked (the park key)
#
# Measures nothing, and fails, when the quote server never says it listens
# or does not serve every quote: the stretch would show the loading text or
# an error dialog instead of quotes.
set -euo pipefail

kind=$1 exe=$2 count=$3 width=$4 seconds=$5 state=$6
say() { echo "strip_one.sh: $*" >&2; }

ticks_of() {  # scheduler run time (ns) of every thread of the processes named
  # (%.0f: mawk's %d stops at 2^31, about two seconds of CPU)
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done |
    awk '{ s += $1 } END { printf "%.0f\n", s }'
}
wakes_of() {  # voluntary context switches of every thread of a process
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'
}
ticks_each() {  # "pid ns" for each of the processes named that is there
  local p
  for p in "$@"; do
    cat /proc/"$p"/task/*/schedstat 2>/dev/null | awk -v p="$p" 'NR { s += $1 } END { if (NR) printf "%s %.0f\n", p, s }'
  done
}
now_us() { echo $(( $(date +%s%N) / 1000 )); }
# The window manager's session: the manager and whatever it started (a
# process of it that ends meanwhile counts for nothing).
wm_pids=()
if [[ -n "${ZENTAVO_WM_PID:-}" ]]; then
  mapfile -t wm_pids < <(ps -o pid= --sid "$ZENTAVO_WM_PID" | tr -d ' ')
fi

height=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[2] }')
height=${height:-1080}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  [[ -n "${tickr_dir:-}" ]] && rm -f "$tickr_dir/tickr-url-list99" "$tickr_dir/tickr-conf99"
  return 0
}
trap cleanup EXIT

# The symbols: a dozen familiar ones, then made-up ones to the count.
names=(IBM AAPL MSFT GOOG AMZN TSLA NVDA INTC ORCL CSCO META NFLX)
for ((i = ${#names[@]}; i < count; i++)); do names+=("S$i"); done
names=("${names[@]:0:$count}")

if [[ "$kind" == tickr ]]; then
  case "$state" in open | covered) ;; *) say "tickr has no state $state"; exit 2 ;; esac
  feed="$work/feed.xml"
  {
    echo '<?xml version="1.0"?><rss version="2.0"><channel><title>Quotes</title><link>http://127.0.0.1/</link><description>local</description>'
    for s in "${names[@]}"; do
      echo "<item><title>$s 123.45 +1.25 1234</title></item>"
    done
    echo '</channel></rss>'
  } >"$feed"
  # Short items: Tickr will not read a file of more than 50 KiB without
  # asking, and 1000 of these stay below that.
  # Tickr keeps its settings in ~/.tickr of the real user; instance 99 has
  # files of its own there, written for this run and removed after it, so
  # that no first-run dialog waits and the feed is the local file.
  tickr_dir="$(getent passwd "$(id -u)" | cut -d: -f6)/.tickr"
  mkdir -p "$tickr_dir"
  echo "file://$feed" >"$tickr_dir/tickr-url-list99"
  cat >"$tickr_dir/tickr-conf99" <<CONF
-delay=35
-shiftsize=3
-fontname="DejaVu Sans Mono Bold"
-fontsize=24
-win_x=0
-win_y=$((height - 51))
-win_w=$width
-windec=n
-disablepopups=y
-rssrefresh=60
-homefeed="file://$feed"
CONF
  tickr -instance-id=99 "$feed" >"$work/tickr.log" 2>&1 &
  pid=$!
  pids+=($pid)
  # Until it has processed the feed (bounded), then a moment.
  for _ in $(seq 1200); do
    grep -q Done "$work/tickr.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    say "tickr ended before the measuring began:"
    tail -c 300 "$work/tickr.log" >&2
  fi
else
  case "$state" in open | covered | speed0 | empty | parked) ;; *) say "no state $state"; exit 2 ;; esac
  [[ "$state" == empty ]] && names=()
  csv="$work/quotes.csv"
  for s in "${names[@]}"; do echo "$s,123.45,+1.25,\"1,234,500\""; done >"$csv"
  : >"$work/quoted.out"; : >"$work/quoted.log"
  "$(dirname "$exe")/zentavo-quoted" --listen 127.0.0.1:0 --source "file:$csv" \
    >"$work/quoted.out" 2>"$work/quoted.log" &
  server=$!
  pids+=($server)
  for _ in $(seq 100); do grep -q listening "$work/quoted.out" && break; sleep 0.05; done
  address=$(sed -n 's/^listening on //p' "$work/quoted.out")
  if [[ -z "$address" ]]; then
    say "the quote server never said it listens: nothing measured"
    tail -c 400 "$work/quoted.log" >&2
    exit 1
  fi
  mkdir -p "$work/run"
  cp "$exe" "$work/run/"
  printf '%s\n' "${names[@]}" | sed '/^$/d' >"$work/run/myquotes.txt"
  trace="$work/frames"
  start=$(now_us)
  # The longest refresh time: one update cycle, then none while measuring.
  ZENTAVO_QUOTE_HOST=$address ZENTAVO_FRAME_TRACE=$trace \
    "$work/run/$(basename "$exe")" 1000 >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  # Until every quote has been served once (bounded), then a moment.
  served=0
  for _ in $(seq 600); do
    served=$(wc -l <"$work/quoted.log")
    [[ $served -ge ${#names[@]} ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [[ $served -lt ${#names[@]} ]] || ! kill -0 "$server" 2>/dev/null; then
    say "the quote server served $served of ${#names[@]} quotes: nothing measured"
    tail -c 400 "$work/quoted.log" >&2
    exit 1
  fi
  sleep 2
  if [[ "$state" == speed0 || "$state" == parked ]]; then
    # As a user would: the middle button gives the strip the keyboard, then
    # the keys (the speed starts at 3).
    xdotool mousemove 200 $((height - 25)) click 2
    sleep 0.5
    if [[ "$state" == speed0 ]]; then xdotool key --delay 50 minus minus minus
    else xdotool key Right; fi
    xdotool mousemove $((width / 2)) $((height / 2))
    sleep 1
  fi
fi

if [[ "$state" == covered ]]; then
  # shellcheck disable=SC2086 # the cover's options are words
  "$ZENTAVO_BENCH_COVER" ${ZENTAVO_BENCH_COVER_ARGS:-} >"$work/cover.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q shown "$work/cover.out" && break; sleep 0.05; done
  grep -q shown "$work/cover.out" || say "the cover did not show"
  sleep 1  # the window manager's restacking, the last frames on their way
fi
cutoff=$(now_us)
c0=$(ticks_of "$pid"); x0=$(ticks_of "$ZENTAVO_XVFB_PID"); ticks_each "${wm_pids[@]}" >"$work/wm0"
w0=$(wakes_of "$pid")
if command -v perf >/dev/null && perf stat -x, -e raw_syscalls:sys_enter -o "$work/perf" \
    -p "$pid" -- sleep "$seconds" 2>/dev/null; then
  syscalls=$(awk -F, '/raw_syscalls/ { print $1 }' "$work/perf")
else
  sleep "$seconds"
  syscalls=-
fi
c1=$(ticks_of "$pid"); x1=$(ticks_of "$ZENTAVO_XVFB_PID"); ticks_each "${wm_pids[@]}" >"$work/wm1"
wm_ns=$(awk 'NR == FNR { a[$1] = $2; next } ($1 in a) { d += $2 - a[$1] } END { printf "%.0f\n", d }' "$work/wm0" "$work/wm1")
w1=$(wakes_of "$pid")
end=$(now_us)
rss=$(awk '/^VmRSS/ { print $2 }' /proc/"$pid"/status 2>/dev/null)
[[ -n "${ZENTAVO_BENCH_SHOTS:-}" ]] && import -window root "$ZENTAVO_BENCH_SHOTS/$kind-$width-$count-$state.png"
kill -TERM "$pid"; wait "$pid" 2>/dev/null || true

if [[ "$kind" == tickr ]]; then
  frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 / 35 }')
  stats="- - -"
  first=-
else
  touch "$trace"
  awk -v a="$cutoff" -v b="$end" '$1 >= a && $1 <= b' "$trace" >"$trace.window"
  frames=$(wc -l <"$trace.window")
  first=-
  [[ -s "$trace" ]] && first=$(( ($(head -1 "$trace" | cut -d' ' -f1) - start) / 1000 ))
  if [[ "$state" == speed0 ]] && [[ $(awk '{ print $2 }' "$trace.window" | sort -u | wc -l) -gt 1 ]]; then
    say "the line moved while it should have stood still (the keys did not reach the strip?)"
  fi
  stats=$(awk 'NR > 1 { print $1 - prev } { prev = $1 }' "$trace.window" | sort -n | awk '
    { v[NR] = $1; s += $1; ss += $1 * $1 }
    END {
      if (NR == 0) { print "- - -"; exit }
      m = s / NR; var = ss / NR - m * m; if (var < 0) var = 0
      printf "%.1f %.1f %.2f\n", v[int(NR * 0.5) + 1] / 1000, v[int(NR * 0.95) + 1] / 1000, sqrt(var) / 1000 }')
fi
awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v m="$wm_ns" -v s="$seconds" -v sc="$syscalls" \
  -v w=$((w1 - w0)) -v f="$frames" -v st="$stats" -v r="${rss:-0}" -v fi="$first" 'BEGIN {
    printf "%.3f %.3f %.3f %s %d %d %s %d %s\n", c / s / 1e7, x / s / 1e7, m / s / 1e7, sc, w, f, st, r, fi }'
