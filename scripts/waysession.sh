#!/bin/bash
# Runs a command inside a private headless sway session: one output
# (1920x1080 unless told), pixman rendering, no input devices (the tests
# bring virtual ones), WAYLAND_DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR
# exported. sway refuses to run as root, so as root the compositor and the
# command run as the unprivileged user zentavo-test (made if missing), in a
# runtime directory of their own. Whatever happens, the session is torn
# down when the command ends, and the command's exit status is returned.
#
#   scripts/waysession.sh [--size WxH] [--xwayland] [--floating] [--nested N] [--] command [args...]
#
# --xwayland starts Xwayland as well and exports its DISPLAY; without it
# DISPLAY is unset, so that programs find only the compositor. --floating
# floats every window at the size it asks for instead of tiling it.
# --nested N runs the command in a second sway inside the first, with N
# outputs that are windows of the first (WL-1 ... WL-N, tiled there): an
# output goes away when its window is closed through the first sway, whose
# socket is exported as ZENTAVO_OUTER_SWAYSOCK (the headless outputs of
# Debian 12's sway can be neither disabled nor removed). When sway cannot
# start at all the script says why and exits 77 (a skip to ctest).
set -u

usage() {
  echo "usage: $0 [--size WxH] [--xwayland] [--floating] [--nested N] [--] command [args...]" >&2
  exit 2
}

size=1920x1080
xwayland=0
floating=0
nested=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) [ $# -ge 2 ] || usage; size=$2; shift 2 ;;
    --xwayland) xwayland=1; shift ;;
    --floating) floating=1; shift ;;
    --nested) [ $# -ge 2 ] || usage; nested=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage

skip() {
  echo "$0: SKIP: $*" >&2
  exit 77
}
# Listing a test binary's tests (ctest's discovery at build time) needs no
# compositor, and must not fail where sway cannot start.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
command -v sway >/dev/null || skip "sway is not installed (scripts/deps.sh --test installs it)"

user=zentavo-test
as_user=()
if [ "$(id -u)" = 0 ]; then
  if ! id "$user" >/dev/null 2>&1; then
    useradd --create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
      id "$user" >/dev/null 2>&1 || skip "cannot create the user $user to run sway"
  fi
  # setpriv keeps the environment (the sanitizers' settings among it).
  as_user=(setpriv "--reuid=$user" "--regid=$user" --init-groups --)
  home=$(getent passwd "$user" | cut -d: -f6)
else
  home=$HOME
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/zentavo-waysession.XXXXXX") || exit 2
sway_pid=
inner_pid=
cmd_pid=
cmd_group=
cleanup() {
  # The command's whole process group: what a failed test left running goes
  # with it.
  [ -n "$cmd_pid" ] && kill -- "-$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  [ -n "$cmd_group" ] && kill -KILL -- "-$cmd_group" 2>/dev/null
  if [ -n "$inner_pid" ]; then
    kill -KILL -- "-$inner_pid" 2>/dev/null
    wait "$inner_pid" 2>/dev/null
  fi
  if [ -n "$sway_pid" ]; then
    # The compositor's whole process group: the helper that starts Xwayland
    # and Xwayland itself outlive sway otherwise.
    kill -TERM -- "-$sway_pid" 2>/dev/null
    for _ in $(seq 1 60); do  # bounded: 3 s for sway to go
      state=$(awk '{print $3}' "/proc/$sway_pid/stat" 2>/dev/null)
      [ -z "$state" ] || [ "$state" = Z ] && break
      sleep 0.05
    done
    kill -KILL -- "-$sway_pid" 2>/dev/null
    wait "$sway_pid" 2>/dev/null
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

if [ ${#as_user[@]} -gt 0 ]; then
  chown "$user:" "$runtime"
fi
chmod 700 "$runtime"

# sway runs its exec lines once it serves clients (and, with Xwayland
# forced, once that is up): the ready file carries the names to export.
cat >"$runtime/sway.conf" <<CONF
output HEADLESS-1 resolution $size
xwayland $([ "$xwayland" = 1 ] && echo force || echo disable)
$([ "$floating" = 1 ] && echo 'for_window [app_id=".*"] floating enable')
exec sh -c 'printf "%s\n%s\n%s\n" "\$WAYLAND_DISPLAY" "\$SWAYSOCK" "\${DISPLAY:-}" >"$runtime/ready.tmp" && mv "$runtime/ready.tmp" "$runtime/ready"'
CONF
[ ${#as_user[@]} -gt 0 ] && chown "$user:" "$runtime/sway.conf"

env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK HOME="$home" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  setsid "${as_user[@]}" sway -c "$runtime/sway.conf" >"$runtime/sway.log" 2>&1 </dev/null &
sway_pid=$!
# Waits (bounded: 15 s) for a sway's ready file, NAME in runtime, while
# the sway of that pid runs; else says why from its log and skips.
wait_ready() {
  local name=$1 pid=$2 log=$3 what=$4
  for _ in $(seq 1 300); do
    [ -e "$runtime/$name" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$0: $what did not start:" >&2
  tail -n 20 "$runtime/$log" >&2
  skip "no $what session"
}
wait_ready ready "$sway_pid" sway.log "headless sway"
{ read -r wayland_display; read -r swaysock; read -r x_display; } <"$runtime/ready"
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$swaysock"
export HOME="$home"
unset DISPLAY
[ "$xwayland" = 1 ] && [ -n "$x_display" ] && export DISPLAY="$x_display"
export ZENTAVO_SWAY_PID=$sway_pid

if [ "$nested" -gt 0 ]; then
  cat >"$runtime/inner.conf" <<CONF
xwayland disable
exec sh -c 'printf "%s\n%s\n" "\$WAYLAND_DISPLAY" "\$SWAYSOCK" >"$runtime/inner-ready.tmp" && mv "$runtime/inner-ready.tmp" "$runtime/inner-ready"'
CONF
  [ ${#as_user[@]} -gt 0 ] && chown "$user:" "$runtime/inner.conf"
  env -u SWAYSOCK WLR_BACKENDS=wayland WLR_RENDERER=pixman WLR_WL_OUTPUTS="$nested" \
    setsid "${as_user[@]}" sway -c "$runtime/inner.conf" >"$runtime/inner.log" 2>&1 </dev/null &
  inner_pid=$!
  wait_ready inner-ready "$inner_pid" inner.log "nested sway"
  export ZENTAVO_OUTER_SWAYSOCK=$SWAYSOCK
  { read -r wayland_display; read -r swaysock; } <"$runtime/inner-ready"
  export WAYLAND_DISPLAY="$wayland_display" SWAYSOCK="$swaysock"
fi

# In the background (stdin kept) so that a signal to this script reaches
# the trap at once instead of after the command ends.
setsid "${as_user[@]}" "$@" <&0 &
cmd_pid=$!
cmd_group=$cmd_pid
wait "$cmd_pid"
status=$?
cmd_pid=
exit $status
