#!/usr/bin/env bash
# The ticker at work beside Tickr (Debian's GTK feed ticker) doing the same
# work: one line of DejaVu Sans Mono Bold 24, 3 pixels every 35 ms. Each
# program runs alone in an X session of its own (Xvfb and openbox, or
# another window manager) on fixed quotes (our quote server's file source; a
# local feed for Tickr), at each screen width and symbol count asked for,
# in each state asked for: in the open, covered (a full-screen window of the
# bench's own, bench/x11_cover, over the strip for the whole measured
# stretch), and for the ticker also at speed 0, with an empty symbol file
# and parked. bench/strip_one.sh measures each run; over its stretch:
#   cpu%, xcpu%   CPU of one core used by the program and by its X server
#                 (scheduler run time of all their threads, so exact to the
#                 microsecond rather than to the clock tick);
#   wm%           and by the window manager's session (xfwm4 composites:
#                 what it spends on the strip's frames is the desktop's
#                 cost of them); total% is the three added up;
#   ratios        the program's, the X server's and the total against
#                 Tickr's in the same setting;
#   sys/f, wake/s, wake/f  system calls per frame (perf's raw_syscalls
#                 tracepoint; "-" without perf), and voluntary context
#                 switches, that is wake-ups, of all the program's threads
#                 per second and per frame;
#   fps, p50, p95, sd  frames shown per second and the spread of the
#                 intervals between them, from the program's own frame trace
#                 (ZENTAVO_FRAME_TRACE). Tickr keeps no such trace: its
#                 per-frame figures are per step of its 35 ms timer;
#   rss, 1st      resident memory at the end, and the time from start to the
#                 first frame (ours only);
#   /open         for a row in another state, its total against the same
#                 program's in the open.
# A run whose quote server does not serve every quote stops the bench: it
# would measure the loading text or an error dialog. Builds nothing;
# installs tickr and perf when they are missing and we are root.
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
#     --states "..."     which of open covered speed0 empty parked to run
#                        (default "open covered"; Tickr runs only in the
#                        first two)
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
states="open covered"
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
    --states) states=$2; shift 2 ;;
    --wm) wms=$2; shift 2 ;;
    -*) echo "strip_cpu.sh: unknown option $1" >&2; exit 2 ;;
    *) if [[ -z "$build" ]]; then build=$1; else seconds=$1; fi; shift ;;
  esac
done

build=$(cd "${build:-$top/build}" && pwd)
for tool in tickr:tickr perf:linux-perf xdpyinfo:x11-utils xfwm4:xfwm4 dbus-run-session:dbus; do
  if ! command -v "${tool%%:*}" >/dev/null && [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tool#*:}" >/dev/null 2>&1 || true
  fi
done

run_one() {  # kind exe count width state -> strip_one.sh's line
  local cover_args=
  # xfwm4 keeps a dock that asks to be above over managed full-screen
  # windows: the cover there is one it does not manage.
  [[ "$wm" == xfwm4 ]] && cover_args=--override
  ZENTAVO_BENCH_COVER="$build/bench/x11_cover" ZENTAVO_BENCH_COVER_ARGS=$cover_args \
    bash "$top/scripts/xsession.sh" --wm "$wm" --size "${4}x1080" \
    bash "$top/bench/strip_one.sh" "$1" "$2" "$3" "$4" "$seconds" "$5"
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
for width in $widths; do
  for count in $symbols; do
    echo "== $wm, ${width} px, ${count} symbols, ${seconds} s each$([[ $rounds -gt 1 ]] && echo ", $rounds rounds taking turns, medians")"
    printf '%-24s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %6s %7s %7s %6s %8s %7s %6s%s\n' program "cpu%" "xcpu%" "wm%" \
      "total%" "cpu/T" "x/T" "tot/T" "sys/f" "wake/s" "wake/f" fps "p50ms" "p95ms" "sdms" "rssKiB" "1st ms" "/open" \
      "$([[ $rounds -gt 1 ]] && echo "  tot/T by round")"
    declare -A lines=()
    order=()
    tickr_n=$count
    for ((round = 1; round <= rounds; round++)); do
      for state in $states; do
        suffix=
        [[ "$state" != open ]] && suffix=" $state"
        for p in $programs; do
          one=
          case "$p" in
            zentavo|zentavo-pulse) one=$(run_one "$p" "$build/$p" "$count" "$width" "$state") ;;
            before) [[ -n "$before" ]] || continue
                    one=$(run_one zentavo "$before/zentavo" "$count" "$width" "$state"); p="zentavo@before" ;;
            tickr) [[ "$state" == open || "$state" == covered ]] || continue
                   command -v tickr >/dev/null || { [[ $round -eq 1 ]] && echo "tickr is not installed: no comparison"; continue; }
                   # Tickr 0.7 quits on long feeds at wide screens (1000 items at
                   # 3840 px): then the longest feed it takes, halving, named so.
                   while :; do
                     one=$(run_one tickr tickr "$tickr_n" "$width" "$state")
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
      # Each against Tickr in the same state where Tickr has it (open against
      # open, covered against covered), else against Tickr in the open.
      ref_name=tickr
      [[ "$p" == *" covered" ]] && ref_name="tickr covered"
      ref=$(printf '%s' "${lines[$ref_name]:-}" | medians)
      med=$(printf '%s' "${lines[$p]}" | medians)
      open_med=
      [[ "$p" == *" "* ]] && open_med=$(printf '%s' "${lines[${p%% *}]:-}" | medians)
      by_round=
      if [[ $rounds -gt 1 && -n "${lines[$ref_name]:-}" ]]; then
        by_round=$(paste -d' ' <(printf '%s' "${lines[$p]}") <(printf '%s' "${lines[$ref_name]}") | awk -v nf="$(printf '%s' "${lines[$p]}" | head -1 | wc -w)" '
          { t = $1 + $2 + $3; r = $(nf + 1) + $(nf + 2) + $(nf + 3); out = out (NR > 1 ? "," : "  ") (r > 0 ? sprintf("%.2f", t / r) : "-") }
          END { print out }')
      fi
      awk -v name="$p" -v ref="$ref" -v l="$med" -v open="$open_med" -v secs="$seconds" -v rounds="$by_round" '
        function q(a, b) { return (b > 0) ? sprintf("%.2f", a / b) : "-" }
        BEGIN {
          split(l, v, " "); split(ref, r, " "); n_open = split(open, o, " ")
          tot = v[1] + v[2] + v[3]; rtot = r[1] + r[2] + r[3]
          sys = (v[4] == "-" || v[6] == 0) ? "-" : sprintf("%.1f", v[4] / v[6])
          wake = v[6] > 0 ? sprintf("%.1f", v[5] / v[6]) : "-"
          vs = n_open > 1 ? q(tot, o[1] + o[2] + o[3]) : "-"
          printf "%-24s %7.3f %7.3f %7.3f %7.3f %7s %7s %7s %7s %7.1f %7s %6.1f %7s %7s %6s %8s %7s %6s%s\n", name, v[1], v[2],
            v[3], tot, q(v[1], r[1]), q(v[2], r[2]), q(tot, rtot), sys, v[5] / secs, wake, v[6] / secs, v[7], v[8], v[9],
            v[10], v[11], vs, rounds
        }'
    done
    unset lines
  done
done
done
