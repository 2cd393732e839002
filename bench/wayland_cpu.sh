#!/usr/bin/env bash
# The ticker scrolling under a headless sway (1920x1080, pixman), once as a
# Wayland client (layer-shell, wl_shm) and once through Xwayland under the
# same sway, in one run: CPU of the program, of sway and of Xwayland over a
# stretch of scrolling, their total, the program's memory and its frame
# rate. The last columns set each path against the Xwayland one of the same
# build: the program's CPU (cpu/X) and the total (tot/X). Builds nothing.
#
#   bash bench/wayland_cpu.sh [--before DIR] [--rounds N] [build dir] [seconds]
#                                                   (default: build, 30)
#     --before DIR   also another build's ticker (say, one of main), shown as
#                    "@before", in the same session
#     --rounds N     the paths take N turns (in turn first), each figure the
#                    median
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
before=
rounds=1
args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
build=$(cd "${args[0]:-$top/build}" && pwd)
seconds=${args[1]:-30}

if [[ -z "${ZENTAVO_SWAY_PID:-}" ]]; then
  exec bash "$top/scripts/waysession.sh" --xwayland bash "$0" --rounds "$rounds" \
    ${before:+--before "$before"} "$build" "$seconds"
fi
[[ -n "${DISPLAY:-}" ]] || { echo "wayland_cpu.sh: no Xwayland in this session" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Scheduler run time (ns) of every thread of a process: exact to the
# microsecond rather than to the clock tick (%.0f: mawk's %d stops at 2^31).
cpu_ticks() {
  [[ -n "$1" ]] || { echo 0; return; }
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
now_us() { echo $(( $(date +%s%N) / 1000 )); }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Xwayland, started by sway in sway's session.
xwayland_pid() { ps -o pid=,comm= --sid "$ZENTAVO_SWAY_PID" | awk '$2 == "Xwayland" {print $1; exit}'; }

# CPU percent of one core over the stretch: "program sway xwayland".
measure_cpu() {
  local pid=$1 xw a0 s0 x0 a1 s1 x1
  xw=$(xwayland_pid)
  a0=$(cpu_ticks "$pid"); s0=$(cpu_ticks "$ZENTAVO_SWAY_PID"); x0=$(cpu_ticks "$xw")
  sleep "$seconds"
  a1=$(cpu_ticks "$pid"); s1=$(cpu_ticks "$ZENTAVO_SWAY_PID"); x1=$(cpu_ticks "$xw")
  # ZENTAVO_BENCH_SHOTS=DIR keeps a screenshot of each run, to see it worked.
  [[ -n "${ZENTAVO_BENCH_SHOTS:-}" ]] && grim "$ZENTAVO_BENCH_SHOTS/$2.png"
  awk -v a=$((a1 - a0)) -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v d="$seconds" \
    'BEGIN { printf "%.3f %.3f %.3f\n", a / d / 1e7, s / d / 1e7, x / d / 1e7 }'
}

echo "symbol,last,change,volume" >"$work/quotes.csv"
for s in IBM:141.25:+1.50 AAPL:187.44:-2.06 MSFT:402.10:+3.33 GOOG:139.91:-0.87 AMZN:151.02:+0.45 \
         TSLA:248.48:-6.12 NVDA:495.22:+9.01 INTC:43.65:-0.31 ORCL:105.47:+0.95 CSCO:49.38:-0.22; do
  IFS=: read -r sym last change <<<"$s"
  echo "$sym,$last,$change,1234500" >>"$work/quotes.csv"
done
"$build/zentavo-quoted" --listen 127.0.0.1:0 -q --source "file:$work/quotes.csv" >"$work/quoted.out" &
pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/quoted.out" && break; sleep 0.05; done
address=$(sed -n 's/^listening on //p' "$work/quoted.out")

builds=(now)
mkdir -p "$work/now"
cp "$build/zentavo" "$work/now/"
if [[ -n "$before" ]]; then
  builds+=(before)
  mkdir -p "$work/before"
  cp "$before/zentavo" "$work/before/"
fi
for b in "${builds[@]}"; do
  echo "IBM AAPL MSFT GOOG AMZN TSLA NVDA INTC ORCL CSCO" >"$work/$b/myquotes.txt"
done

# One stretch: "cpu% sway% xwayland% rssKiB fps".
run_one() {  # build backend
  local trace="$work/frames.$1.$2" pid cutoff cpu scpu xcpu rss fps
  rm -f "$trace"
  ZENTAVO_BACKEND=$2 ZENTAVO_QUOTE_HOST=$address ZENTAVO_FRAME_TRACE=$trace \
    "$work/$1/zentavo" >"$work/$1.$2.log" 2>&1 &
  pid=$!
  pids+=($pid)
  sleep 3  # start-up and the first update cycle
  cutoff=$(now_us)
  read -r cpu scpu xcpu < <(measure_cpu "$pid" "$2")
  rss=$(rss_kib "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  fps=$(awk -v from="$cutoff" -v s="$seconds" '$1 >= from { n++ } END { printf "%.1f", n / s }' "$trace")
  echo "$cpu $scpu $xcpu $rss $fps"
}

declare -A lines=()
for ((round = 1; round <= rounds; round++)); do
  # Every other round the other way round (paths and builds), so that a
  # drift in what the machine gives over minutes weighs on all alike.
  order=(wayland x11)
  turn=("${builds[@]}")
  if ((round % 2 == 0)); then
    order=(x11 wayland)
    turn=()
    for ((i = ${#builds[@]} - 1; i >= 0; i--)); do turn+=("${builds[i]}"); done
  fi
  for b in "${turn[@]}"; do
    for backend in "${order[@]}"; do lines[$b.$backend]+="$(run_one "$b" "$backend")"$'\n'; done
  done
done
median() {  # field -> the median of that field of the lines on stdin
  awk -v f="$1" '{ v[NR] = $f } END {
    for (i = 2; i <= NR; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '%-18s %9s %9s %10s %9s %9s %6s %7s %7s\n' backend "cpu%" "sway%" "xwayland%" "total%" "rss KiB" fps cpu/X tot/X
for b in "${builds[@]}"; do
  x_cpu=$(printf '%s' "${lines[$b.x11]}" | median 1)
  x_tot=$(printf '%s' "${lines[$b.x11]}" | awk '{ print $1 + $2 + $3 }' | median 1)
  for backend in wayland x11; do
    l=${lines[$b.$backend]}
    name=$backend
    [[ "$b" == before ]] && name="$backend@before"
    awk -v name="$name" -v c="$(printf '%s' "$l" | median 1)" -v s="$(printf '%s' "$l" | median 2)" \
      -v x="$(printf '%s' "$l" | median 3)" -v t="$(printf '%s' "$l" | awk '{ print $1 + $2 + $3 }' | median 1)" \
      -v r="$(printf '%s' "$l" | median 4)" -v f="$(printf '%s' "$l" | median 5)" -v xc="$x_cpu" -v xt="$x_tot" '
      function q(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
      BEGIN { printf "%-18s %9.2f %9.2f %10.2f %9.2f %9d %6.1f %7s %7s\n", name, c, s, x, t, r, f, q(c, xc), q(t, xt) }'
  done
done
