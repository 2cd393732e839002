#!/bin/bash
# Runs a command inside a private X session: Xvfb on a free display
# (1920x1080x24, no TCP), openbox unless told not to, DISPLAY exported.
# Whatever happens, the session is torn down when the command ends, and the
# command's exit status is returned.
#
#   scripts/xsession.sh [--no-wm] [--size WxH] [--fps N] [--] command [args...]
#
# ZENTAVO_XSESSION_NO_WM=1 has the same effect as --no-wm.
set -u

usage() {
  echo "usage: $0 [--no-wm] [--size WxH] [--fps N] [--] command [args...]" >&2
  exit 2
}

wm=1
size=1920x1080
fps=
[ "${ZENTAVO_XSESSION_NO_WM:-0}" = 1 ] && wm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=0; shift ;;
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
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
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
# For tests that stop the server for a moment to see how clients cope.
export ZENTAVO_XVFB_PID=$xvfb_pid

if [ "$wm" = 1 ]; then
  command -v openbox >/dev/null || { echo "$0: openbox is not installed" >&2; exit 2; }
  # openbox runs its --startup command once it manages windows; it names
  # itself on the root window earlier than that, too early to rely on.
  openbox --sm-disable --startup "touch $tmp/wm-ready" >"$tmp/openbox.log" 2>&1 &
  wm_pid=$!
  ready=0
  for _ in $(seq 1 200); do  # bounded: 10 s
    [ -e "$tmp/wm-ready" ] && { ready=1; break; }
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$ready" != 1 ]; then
    echo "$0: openbox did not start:" >&2
    cat "$tmp/openbox.log" >&2
    exit 2
  fi
fi

# In the background (stdin kept) so that a signal to this script reaches
# the trap at once instead of after the command ends.
"$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=
exit $status
