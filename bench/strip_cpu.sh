#!/usr/bin/env bash
# The ticker at work beside Tickr (Debian's GTK feed ticker) doing the same
# work: one line of DejaVu Sans Mono Bold 24, 3 pixels every 35 ms. Each
# program runs alone in an X session of its own (Xvfb and openbox, or
# another window manager) on fixed quotes (our quote server's file source; a
# local feed for Tickr), at each screen width and symbol count asked for,
# once in the open and once covered: a full-screen window of the bench's
# own (bench/x11_cover) over the strip for the whole measured stretch.
# Over a stretch of scrolling it measures:
#   cpu%, xcpu%   CPU of one core used by the program and by its X server
#                 (scheduler run time of all their threads, so exact to the
#                 microsecond rather than to the clock tick);
#   ratios        each of those and their sum against Tickr's in the same
#                 setting;
#   sys/f, wake/f system calls (perf's raw_syscalls tracepoint; "-" without
#                 perf) and voluntary context switches, that is wake-ups, of
#                 the program per frame;
#   fps, p50, p95, sd  frames shown per second and the spread of the
#                 intervals between them, from the program's own frame trace
#                 (ZENTAVO_FRAME_TRACE). Tickr keeps no such trace: its
#                 per-frame figures are per step of its 35 ms timer;
#   rss, 1st      resident memory at the end, and the time from start to the
#                 first frame (ours only);
#   /open         for a covered row, its total against the same program's
#                 in the open.
# Builds nothing; installs tickr and perf when they are missing and we are
# root.
#
#   bash bench/strip_cpu.sh [options] [build dir] [seconds]
#     --seconds N        length of each measured stretch (default 30)
#     --widths "W ..."   screen widths (default "1920 3840")
#     --symbols "N ..."  symbol counts (default "10 1000")
#     --before DIR       also run the zentavo of another build (say, one of
#                        main), shown as "zentavo@before", in the same run
#     --programs "..."   which of zentavo zentavo-pulse before tickr to run
#     --rounds N         measure each setting N times, the programs taking
#                        turns, and show each figure's median (default 1):
#                        on a shared machine the CPU a wake-up costs drifts
#                        over minutes, and turns keep the ratios fair; the
#                        last column then gives tot/T of each round
#     --cover "..."      which of open covered to run (default both)
#     --wm "..."         window managers, a table each (default "openbox
#                        xfwm4"; xfwm4 runs with its compositor, and covers
#                        with a window it does not manage: it keeps a dock
#                        that asks to be above over managed full-screen ones)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

seconds=30
widths="1920 3840"
symbols="10 1000"
before=
programs="zentavo zentavo-pulse before tickr"
rounds=1
covers="open covered"
wms="openbox xfwm4"
build=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --widths) widths=$2; shift 2 ;;
    --symbols) symbols=$2; shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --cover) covers=$2; shift 2 ;;
    --wm) wms=$2; shift 2 ;;
    --one) shift; break ;;
    -*) echo "strip_cpu.sh: unknown option $1" >&2; exit 2 ;;
    *) if [[ -z "$build" ]]; then build=$1; else seconds=$1; fi; shift ;;
  esac
done

ticks_of() {  # scheduler run time (ns) of every thread of a process
  # (%.0f: mawk's %d stops at 2^31, about two seconds of CPU)
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
wakes_of() {  # voluntary context switches of every thread of a process
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'
}
now_us() { echo $(( $(date +%s%N) / 1000 )); }

# ---------------------------------------------------------------------------
# One program in the current X session: prints
#   cpu% xcpu% syscalls wakes frames p50_ms p95_ms sd_ms
if [[ "${1:-}" == one ]]; then
  kind=$2 exe=$3 count=$4 width=$5 seconds=$6 cover=$7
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
      echo "strip_cpu.sh: tickr ended before the measuring began:" >&2
      tail -c 300 "$work/tickr.log" >&2
    fi
  else
    csv="$work/quotes.csv"
    for s in "${names[@]}"; do echo "$s,123.45,+1.25,\"1,234,500\""; done >"$csv"
    : >"$work/quoted.out"; : >"$work/quoted.log"
    "$(dirname "$exe")/zentavo-quoted" --listen 127.0.0.1:0 --source "file:$csv" \
      >"$work/quoted.out" 2>"$work/quoted.log" &
    pids+=($!)
    for _ in $(seq 100); do grep -q listening "$work/quoted.out" && break; sleep 0.05; done
    address=$(sed -n 's/^listening on //p' "$work/quoted.out")
    mkdir -p "$work/run"
    cp "$exe" "$work/run/"
    printf '%s\n' "${names[@]}" >"$work/run/myquotes.txt"
    trace="$work/frames"
    start=$(now_us)
    # The longest refresh time: one update cycle, then none while measuring.
    ZENTAVO_QUOTE_HOST=$address ZENTAVO_FRAME_TRACE=$trace \
      "$work/run/$(basename "$exe")" 1000 >/dev/null 2>&1 &
    pid=$!
    pids+=($pid)
    # Until every quote has been fetched once (bounded), then a moment.
    for _ in $(seq 600); do
      [[ $(wc -l <"$work/quoted.log") -ge $count ]] && break
      sleep 0.1
    done
    sleep 2
  fi

  if [[ "$cover" != none ]]; then
    # shellcheck disable=SC2086 # the cover's options are words
    "$ZENTAVO_BENCH_COVER" $cover >"$work/cover.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q shown "$work/cover.out" && break; sleep 0.05; done
    grep -q shown "$work/cover.out" || echo "strip_cpu.sh: the cover did not show" >&2
    sleep 1  # the window manager's restacking, the last frames on their way
  fi
  cutoff=$(now_us)
  c0=$(ticks_of "$pid"); x0=$(ticks_of "$ZENTAVO_XVFB_PID"); w0=$(wakes_of "$pid")
  if command -v perf >/dev/null && perf stat -x, -e raw_syscalls:sys_enter -o "$work/perf" \
      -p "$pid" -- sleep "$seconds" 2>/dev/null; then
    syscalls=$(awk -F, '/raw_syscalls/ { print $1 }' "$work/perf")
  else
    sleep "$seconds"
    syscalls=-
  fi
  c1=$(ticks_of "$pid"); x1=$(ticks_of "$ZENTAVO_XVFB_PID"); w1=$(wakes_of "$pid")
  end=$(now_us)
  rss=$(awk '/^VmRSS/ { print $2 }' /proc/"$pid"/status 2>/dev/null)
  [[ -n "${ZENTAVO_BENCH_SHOTS:-}" ]] && import -window root "$ZENTAVO_BENCH_SHOTS/$kind-$width-$count.png"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true

  if [[ "$kind" == tickr ]]; then
    frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 / 35 }')
    stats="- - -"
    first=-
  else
    awk -v a="$cutoff" -v b="$end" '$1 >= a && $1 <= b' "$trace" >"$trace.window"
    frames=$(wc -l <"$trace.window")
    first=$(( ($(head -1 "$trace" | cut -d' ' -f1) - start) / 1000 ))
    stats=$(awk 'NR > 1 { print $1 - prev } { prev = $1 }' "$trace.window" | sort -n | awk '
      { v[NR] = $1; s += $1; ss += $1 * $1 }
      END {
        if (NR == 0) { print "- - -"; exit }
        m = s / NR; var = ss / NR - m * m; if (var < 0) var = 0
        printf "%.1f %.1f %.2f\n", v[int(NR * 0.5) + 1] / 1000, v[int(NR * 0.95) + 1] / 1000, sqrt(var) / 1000 }')
  fi
  awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v s="$seconds" -v sc="$syscalls" -v w=$((w1 - w0)) \
    -v f="$frames" -v st="$stats" -v r="${rss:-0}" -v fi="$first" 'BEGIN {
      printf "%.3f %.3f %s %d %d %s %d %s\n", c / s / 1e7, x / s / 1e7, sc, w, f, st, r, fi }'
  exit 0
fi

# ---------------------------------------------------------------------------
build=$(cd "${build:-$top/build}" && pwd)
for tool in tickr:tickr perf:linux-perf xdpyinfo:x11-utils xfwm4:xfwm4 dbus-run-session:dbus; do
  if ! command -v "${tool%%:*}" >/dev/null && [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tool#*:}" >/dev/null 2>&1 || true
  fi
done

run_one() {  # kind exe count width cover -> the line of "one"
  ZENTAVO_XVFB_PID= ZENTAVO_BENCH_COVER="$build/bench/x11_cover" \
    bash "$top/scripts/xsession.sh" --wm "$wm" --size "${4}x1080" \
    bash "$0" --one one "$1" "$2" "$3" "$4" "$seconds" "$5"
}

# The median of each field of the lines on stdin ("-" where one is not a number).
medians() {
  awk '{ n = NR; for (i = 1; i <= NF; i++) v[i, NR] = $i; if (NF > nf) nf = NF }
    END {
      for (i = 1; i <= nf; i++) {
        k = 0; bad = 0
        for (r = 1; r <= n; r++) { x = v[i, r]; if (x !~ /^-?[0-9.]+$/) bad = 1; else a[++k] = x + 0 }
        if (bad || k == 0) { out = out (i > 1 ? " " : "") "-"; continue }
        for (p = 2; p <= k; p++) { t = a[p]; for (q = p - 1; q >= 1 && a[q] > t; q--) a[q + 1] = a[q]; a[q + 1] = t }
        m = (k % 2) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        out = out (i > 1 ? " " : "") m
      }
      print out
    }'
}

for wm in $wms; do
# The cover: one the window manager stacks over the strip.
cover_args=""
[[ "$wm" == xfwm4 ]] && cover_args=--override
for width in $widths; do
  for count in $symbols; do
    echo "== $wm, ${width} px, ${count} symbols, ${seconds} s each$([[ $rounds -gt 1 ]] && echo ", $rounds rounds taking turns, medians")"
    printf '%-24s %7s %7s %7s %7s %7s %7s %7s %7s %6s %7s %7s %6s %8s %7s %6s%s\n' program "cpu%" "xcpu%" "total%" \
      "cpu/T" "x/T" "tot/T" "sys/f" "wake/f" fps "p50ms" "p95ms" "sdms" "rssKiB" "1st ms" "/open" \
      "$([[ $rounds -gt 1 ]] && echo "  tot/T by round")"
    declare -A lines=()
    order=()
    tickr_n=$count
    for ((round = 1; round <= rounds; round++)); do
      for state in $covers; do
        cover=none
        suffix=
        if [[ "$state" == covered ]]; then cover=${cover_args:-full}; suffix=" covered"; fi
        for p in $programs; do
          one=
          case "$p" in
            zentavo|zentavo-pulse) one=$(run_one "$p" "$build/$p" "$count" "$width" "$cover") ;;
            before) [[ -n "$before" ]] || continue
                    one=$(run_one zentavo "$before/zentavo" "$count" "$width" "$cover"); p="zentavo@before" ;;
            tickr) command -v tickr >/dev/null || { [[ $round -eq 1 ]] && echo "tickr is not installed: no comparison"; continue; }
                   # Tickr 0.7 quits on long feeds at wide screens (1000 items at
                   # 3840 px): then the longest feed it takes, halving, named so.
                   while :; do
                     one=$(run_one tickr tickr "$tickr_n" "$width" "$cover")
                     [[ "$one" == "0.000 0.000 "* && $tickr_n -gt 10 && $round -eq 1 ]] || break
                     tickr_n=$((tickr_n / 2))
                   done
                   [[ $round -eq 1 && $tickr_n -ne $count ]] && echo "(tickr ran with $tickr_n items: it quits with $count at this width)" ;;
            *) echo "strip_cpu.sh: unknown program $p" >&2; exit 2 ;;
          esac
          [[ $round -eq 1 ]] && order+=("$p$suffix")
          lines[$p$suffix]+="$one"$'\n'
        done
      done
    done
    for p in "${order[@]}"; do
      # Each against Tickr in the same state: open against open, covered
      # against covered.
      ref_name=tickr
      [[ "$p" == *" covered" ]] && ref_name="tickr covered"
      ref=$(printf '%s' "${lines[$ref_name]:-}" | medians)
      med=$(printf '%s' "${lines[$p]}" | medians)
      open_med=
      [[ "$p" == *" covered" ]] && open_med=$(printf '%s' "${lines[${p% covered}]:-}" | medians)
      by_round=
      if [[ $rounds -gt 1 && -n "${lines[$ref_name]:-}" ]]; then
        by_round=$(paste -d' ' <(printf '%s' "${lines[$p]}") <(printf '%s' "${lines[$ref_name]}") | awk -v nf="$(printf '%s' "${lines[$p]}" | head -1 | wc -w)" '
          { t = $1 + $2; r = $(nf + 1) + $(nf + 2); out = out (NR > 1 ? "," : "  ") (r > 0 ? sprintf("%.2f", t / r) : "-") }
          END { print out }')
      fi
      awk -v name="$p" -v ref="$ref" -v l="$med" -v open="$open_med" -v secs="$seconds" -v rounds="$by_round" '
        function q(a, b) { return (b > 0) ? sprintf("%.2f", a / b) : "-" }
        BEGIN {
          split(l, v, " "); split(ref, r, " "); n_open = split(open, o, " ")
          tot = v[1] + v[2]; rtot = r[1] + r[2]
          sys = (v[3] == "-" || v[5] == 0) ? "-" : sprintf("%.1f", v[3] / v[5])
          wake = v[5] > 0 ? sprintf("%.1f", v[4] / v[5]) : "-"
          vs = n_open > 1 ? q(tot, o[1] + o[2]) : "-"
          printf "%-24s %7.3f %7.3f %7.3f %7s %7s %7s %7s %7s %6.1f %7s %7s %6s %8s %7s %6s%s\n", name, v[1], v[2], tot,
            q(v[1], r[1]), q(v[2], r[2]), q(tot, rtot), sys, wake, v[5] / secs, v[6], v[7], v[8], v[9], v[10], vs, rounds
        }'
    done
    unset lines
  done
done
done
