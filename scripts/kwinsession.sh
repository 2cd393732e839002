#!/bin/bash
# Runs a command inside a private headless KWin (kwin_wayland --virtual,
# 1920x1080), WAYLAND_DISPLAY and XDG_RUNTIME_DIR exported, as the user
# zentavo-test when run as root (as scripts/waysession.sh does for sway).
# Debian's kwin_wayland carries a file capability (cap_sys_resource) that
# makes the kernel refuse to start it in some containers; a copy of the
# binary, which drops the capability, runs. Where KWin is not installed or
# cannot start the script says why and exits 77 (a skip to ctest).
#
#   scripts/kwinsession.sh [--] command [args...]
set -u
[ "${1:-}" = -- ] && shift
[ $# -ge 1 ] || { echo "usage: $0 [--] command [args...]" >&2; exit 2; }

skip() {
  echo "$0: SKIP: $*" >&2
  exit 77
}
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
kwin=$(command -v kwin_wayland) || skip "kwin_wayland is not installed (scripts/deps.sh --test installs kwin-wayland)"

user=zentavo-test
as_user=()
if [ "$(id -u)" = 0 ]; then
  if ! id "$user" >/dev/null 2>&1; then
    useradd --create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 ||
      id "$user" >/dev/null 2>&1 || skip "cannot create the user $user to run KWin"
  fi
  as_user=(setpriv "--reuid=$user" "--regid=$user" --init-groups --)
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/zentavo-kwinsession.XXXXXX") || exit 2
kwin_pid=
cmd_pid=
cleanup() {
  [ -n "$cmd_pid" ] && kill -- "-$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  if [ -n "$kwin_pid" ]; then
    kill -TERM -- "-$kwin_pid" 2>/dev/null
    for _ in $(seq 1 60); do  # bounded: 3 s for KWin to go
      kill -0 "$kwin_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL -- "-$kwin_pid" 2>/dev/null
    wait "$kwin_pid" 2>/dev/null
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

cp "$kwin" "$runtime/kwin_wayland" || skip "cannot copy kwin_wayland"
mkdir "$runtime/home"
[ ${#as_user[@]} -gt 0 ] && chown -R "$user:" "$runtime"
chmod 700 "$runtime"

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$runtime/home" XDG_RUNTIME_DIR="$runtime" \
  QT_QPA_PLATFORM=offscreen \
  setsid "${as_user[@]}" "$runtime/kwin_wayland" --virtual --width 1920 --height 1080 \
  --socket wayland-kwin >"$runtime/kwin.log" 2>&1 </dev/null &
kwin_pid=$!
ready=0
for _ in $(seq 1 300); do  # bounded: 15 s
  [ -S "$runtime/wayland-kwin" ] && { ready=1; break; }
  kill -0 "$kwin_pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  tail -n 20 "$runtime/kwin.log" >&2
  skip "kwin_wayland did not start"
fi
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-kwin HOME="$runtime/home"
unset DISPLAY

setsid "${as_user[@]}" "$@" <&0 &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=
exit $status
