#!/usr/bin/env bash
# The ticker scrolling under a headless sway (1920x1080, pixman), once as a
# Wayland client (layer-shell, wl_shm) and once through Xwayland under the
# same sway, in one run: CPU of the program, of sway and of Xwayland over a
# stretch of scrolling, the program's memory and its frame rate. Builds
# nothing.
#
#   bash bench/wayland_cpu.sh [build dir] [seconds]      (default: build, 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-30}

if [[ -z "${ZENTAVO_SWAY_PID:-}" ]]; then
  exec bash "$top/scripts/waysession.sh" --xwayland bash "$0" "$build" "$seconds"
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

ticks=$(getconf CLK_TCK)
cpu_ticks() { [[ -n "$1" ]] && awk '{print $14 + $15}' "/proc/$1/stat" || echo 0; }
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
  awk -v a=$((a1 - a0)) -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v t="$ticks" -v d="$seconds" \
    'BEGIN { printf "%.2f %.2f %.2f\n", 100 * a / t / d, 100 * s / t / d, 100 * x / t / d }'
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

mkdir -p "$work/run"
cp "$build/zentavo" "$work/run/"
echo "IBM AAPL MSFT GOOG AMZN TSLA NVDA INTC ORCL CSCO" >"$work/run/myquotes.txt"

printf '%-10s %9s %9s %10s %9s %6s\n' backend "cpu%" "sway%" "xwayland%" "rss KiB" fps
for backend in wayland x11; do
  trace="$work/frames.$backend"
  ZENTAVO_BACKEND=$backend ZENTAVO_QUOTE_HOST=$address ZENTAVO_FRAME_TRACE=$trace \
    "$work/run/zentavo" >"$work/$backend.log" 2>&1 &
  pid=$!
  pids+=($pid)
  sleep 3  # start-up and the first update cycle
  cutoff=$(now_us)
  read -r cpu scpu xcpu < <(measure_cpu "$pid" "$backend")
  rss=$(rss_kib "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  fps=$(awk -v from="$cutoff" -v s="$seconds" '$1 >= from { n++ } END { printf "%.1f", n / s }' "$trace")
  printf '%-10s %9s %9s %10s %9s %6s\n' "$backend" "$cpu" "$scpu" "$xcpu" "$rss" "$fps"
done
