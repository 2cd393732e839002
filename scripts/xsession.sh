#!/bin/bash
# Runs a command inside a private X session: Xvfb on a free display
# (1920x1080x24, no TCP), openbox unless told otherwise, DISPLAY exported.
# xfwm4 runs with its compositor on, in a D-Bus session of its own (its
# settings come through one).
# Whatever happens, the session is torn down when the command ends, and the
# command's exit status is returned.
#
#   scripts/xsession.sh [--wm openbox|i3|xfwm4|none] [--no-wm] [--size WxH] [--fps N]
#                       [--monitor NAME=GEOMETRY]... [--] command [args...]
#
# --no-wm is --wm none; ZENTAVO_XSESSION_NO_WM=1 has the same effect.
# --monitor defines a monitor once the window manager runs, as
# `xrandr --setmonitor NAME GEOMETRY none` does (a '*' before the name makes
# it the primary one), e.g. two monitors, the primary one on the right:
#   --size 3840x1080 --monitor L=1920/508x1080/286+0+0 --monitor '*R=1280/339x720/190+1920+0'.
set -u

usage() {
  echo "usage: $0 [--wm openbox|i3|xfwm4|none] [--no-wm] [--size WxH] [--fps N]" \
       "[--monitor NAME=GEOMETRY]... [--] command [args...]" >&2
  exit 2
}

wm=openbox
size=1920x1080
fps=
monitors=()
[ "${ZENTAVO_XSESSION_NO_WM:-0}" = 1 ] && wm=none
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=none; shift ;;
    --wm)
      [ $# -ge 2 ] || usage
      case "$2" in openbox | i3 | xfwm4 | none) wm=$2 ;; *) usage ;; esac
      shift 2 ;;
    --monitor)
      [ $# -ge 2 ] || usage
      case "$2" in *?=?*) monitors+=("$2") ;; *) usage ;; esac
      shift 2 ;;
    --size) [ $# -ge 2 ] || usage; size=$2; shift 2 ;;
    --fps) [ $# -ge 2 ] || usage; fps=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage

for tool in Xvfb; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zentavo-xsession.XXXXXX") || exit 2
xvfb_pid=
wm_pid=
cmd_pid=
cleanup() {
  [ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  # The window manager's whole process group: xfwm4's D-Bus session and
  # settings daemon go with it.
  [ -n "$wm_pid" ] && kill -- "-$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Xvfb writes the display number it chose to the fd once it accepts clients.
mkfifo "$tmp/displayfd"
extra=()
[ -n "$fps" ] && extra+=(-fakescreenfps "$fps")
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "${extra[@]}" \
  3>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 20 display <"$tmp/displayfd" || [ -z "$display" ]; then
  echo "$0: Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 2
fi
export DISPLAY=":$display"
# Programs in the session find this X server, not a compositor of the
# desktop the script was started from.
unset WAYLAND_DISPLAY
# For tests that stop the server for a moment to see how clients cope.
export ZENTAVO_XVFB_PID=$xvfb_pid

if [ "$wm" != none ]; then
  command -v "$wm" >/dev/null || { echo "$0: $wm is not installed" >&2; exit 2; }
  # Both run a start-up command once they manage windows; they name
  # themselves on the root window earlier than that, too early to rely on.
  if [ "$wm" = openbox ]; then
    setsid openbox --sm-disable --startup "touch $tmp/wm-ready" >"$tmp/wm.log" 2>&1 &
  elif [ "$wm" = xfwm4 ]; then
    command -v dbus-run-session >/dev/null || { echo "$0: dbus-run-session is not installed" >&2; exit 2; }
    # It has no start-up command: ready once it names itself on the root
    # (after its compositor has taken the screen).
    setsid sh -c 'dbus-run-session -- xfwm4 --compositor=on --sm-client-disable &
      for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { touch "$1"; break; }
        sleep 0.05
      done
      wait' sh "$tmp/wm-ready" >"$tmp/wm.log" 2>&1 &
  else
    # No bar, no config wizard, no focus that follows the pointer: nothing
    # on screen or in the focus that a test did not put there.
    cat >"$tmp/i3.config" <<EOF
# i3 config file (v4)
font pango:DejaVu Sans Mono 8
focus_follows_mouse no
exec touch $tmp/wm-ready
EOF
    setsid i3 -c "$tmp/i3.config" >"$tmp/wm.log" 2>&1 &
  fi
  wm_pid=$!
  ready=0
  for _ in $(seq 1 200); do  # bounded: 10 s
    [ -e "$tmp/wm-ready" ] && { ready=1; break; }
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$ready" != 1 ]; then
    echo "$0: $wm did not start:" >&2
    cat "$tmp/wm.log" >&2
    exit 2
  fi
fi

for monitor in "${monitors[@]}"; do
  if ! xrandr --setmonitor "${monitor%%=*}" "${monitor#*=}" none >>"$tmp/xrandr.log" 2>&1; then
    echo "$0: xrandr --setmonitor ${monitor%%=*} ${monitor#*=} failed:" >&2
    cat "$tmp/xrandr.log" >&2
    exit 2
  fi
done

# In the background (stdin kept) so that a signal to this script reaches
# the trap at once instead of after the command ends.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=
exit $status
