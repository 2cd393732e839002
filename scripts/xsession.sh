#!/bin/bash
# Runs a command inside a private X session: Xvfb on a free display
# (1920x1080x24, no TCP), openbox unless told otherwise, DISPLAY exported.
# Whatever happens, the session is torn down when the command ends, and the
# command's exit status is returned.
#
#   scripts/xsession.sh [--wm WM] [--no-wm] [--panel tint2] [--dpi N] [--size WxH]
#                       [--fps N] [--monitor NAME=GEOMETRY]... [--] command [args...]
#
# WM is openbox, i3, xfwm4, fluxbox (its toolbar at the bottom), icewm (its
# task bar at the bottom), awesome (its bar at the top), herbstluftwm or none;
# each runs with a configuration of its own, not the user's; xfwm4 with
# its compositor on, in a D-Bus session of its own (its settings come
# through one). --no-wm is
# --wm none; ZENTAVO_XSESSION_NO_WM=1 has the same effect. The window
# manager leads a session of its own, whose id is in ZENTAVO_WM_PID (for
# benchmarks that count what it spends). --panel tint2
# adds a tint2 panel (30 rows at the bottom, no clock) once the window
# manager runs;
# its pid is in ZENTAVO_PANEL_PID, for tests that end it. --dpi sets
# Xft.dpi in the server's resource database.
# --monitor defines a monitor once the window manager runs, as
# `xrandr --setmonitor NAME GEOMETRY none` does (a '*' before the name makes
# it the primary one), e.g. two monitors, the primary one on the right:
#   --size 3840x1080 --monitor L=1920/508x1080/286+0+0 --monitor '*R=1280/339x720/190+1920+0'.
set -u

usage() {
  echo "usage: $0 [--wm openbox|i3|xfwm4|fluxbox|icewm|awesome|herbstluftwm|none] [--no-wm]" \
       "[--panel tint2] [--dpi N] [--size WxH] [--fps N] [--monitor NAME=GEOMETRY]..." \
       "[--] command [args...]" >&2
  exit 2
}

wm=openbox
size=1920x1080
fps=
panel=
dpi=
monitors=()
[ "${ZENTAVO_XSESSION_NO_WM:-0}" = 1 ] && wm=none
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=none; shift ;;
    --wm)
      [ $# -ge 2 ] || usage
      case "$2" in openbox | i3 | xfwm4 | fluxbox | icewm | awesome | herbstluftwm | none) wm=$2 ;; *) usage ;; esac
      shift 2 ;;
    --panel)
      [ $# -ge 2 ] || usage
      case "$2" in tint2) panel=$2 ;; *) usage ;; esac
      shift 2 ;;
    --dpi)
      [ $# -ge 2 ] || usage
      case "$2" in *[!0-9]* | '') usage ;; *) dpi=$2 ;; esac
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
panel_pid=
cmd_pid=
# Ends a process of the session and its process group (xfwm4's D-Bus
# session and settings daemon go with it): SIGTERM, and SIGKILL if it is
# still there after 2 s (fluxbox can hang in its own SIGTERM handler).
stop() {
  kill -- "-$1" 2>/dev/null || kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 40); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL -- "-$1" 2>/dev/null || kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  [ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
  [ -n "$panel_pid" ] && stop "$panel_pid"
  [ -n "$wm_pid" ] && stop "$wm_pid"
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
# For tests of one window manager's ways.
export ZENTAVO_XSESSION_WM=$wm

if [ -n "$dpi" ]; then
  # The server keeps the database after xrdb goes only with -noreset.
  echo "Xft.dpi: $dpi" | xrdb -merge - || { echo "$0: xrdb failed" >&2; exit 2; }
fi

# Whether the work area leaves rows out at the root's top or bottom: a
# window manager's own bar or a panel has started once it does.
workarea_reserved() {
  local area
  area=$(xprop -root _NET_WORKAREA 2>/dev/null) || return 1
  case "$area" in *=*) ;; *) return 1 ;; esac
  area=${area#*= }
  set -- ${area//,/ }
  [ $# -ge 4 ] && { [ "$2" -gt 0 ] || [ "$4" -lt "${size#*x}" ]; }
}

# Window managers and panels run with a home of their own: no user
# configuration, no first-run dialogs.
wm_home=$tmp/home
mkdir -p "$wm_home/.config"
wm_env=(env HOME="$wm_home" XDG_CONFIG_HOME="$wm_home/.config")

if [ "$wm" != none ]; then
  command -v "$wm" >/dev/null || { echo "$0: $wm is not installed" >&2; exit 2; }
  # Most run a start-up command once they manage windows; they name
  # themselves on the root window earlier than that, too early to rely on.
  # fluxbox and IceWM count as started once their bars reserve their rows.
  # Each in a process group of its own, which the cleanup ends whole.
  case "$wm" in
    openbox)
      setsid openbox --sm-disable --startup "touch $tmp/wm-ready" >"$tmp/wm.log" 2>&1 & ;;
    xfwm4)
      command -v dbus-run-session >/dev/null || { echo "$0: dbus-run-session is not installed" >&2; exit 2; }
      # It has no start-up command: ready once it names itself on the root
      # (after its compositor has taken the screen).
      setsid sh -c 'dbus-run-session -- xfwm4 --compositor=on --sm-client-disable &
        for _ in $(seq 1 200); do
          xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { touch "$1"; break; }
          sleep 0.05
        done
        wait' sh "$tmp/wm-ready" >"$tmp/wm.log" 2>&1 & ;;
    i3)
      # No bar, no config wizard, no focus that follows the pointer: nothing
      # on screen or in the focus that a test did not put there.
      cat >"$tmp/i3.config" <<EOF
# i3 config file (v4)
font pango:DejaVu Sans Mono 8
focus_follows_mouse no
exec touch $tmp/wm-ready
EOF
      setsid i3 -c "$tmp/i3.config" >"$tmp/wm.log" 2>&1 & ;;
    fluxbox)
      # Its toolbar at the bottom, no wallpaper (the default style's would
      # need an image viewer, and says so in a window of its own).
      mkdir -p "$wm_home/.fluxbox"
      echo "background: none" >"$wm_home/.fluxbox/style"
      cat >"$wm_home/.fluxbox/init" <<EOF
session.styleFile: $wm_home/.fluxbox/style
session.screen0.toolbar.visible: true
session.screen0.toolbar.placement: BottomCenter
session.screen0.toolbar.widthPercent: 100
session.screen0.rootCommand:
EOF
      setsid "${wm_env[@]}" fluxbox -rc "$wm_home/.fluxbox/init" >"$tmp/wm.log" 2>&1 & ;;
    icewm)
      mkdir -p "$wm_home/.icewm"
      printf 'TaskBarAtTop=0\nShowTaskBar=1\n' >"$wm_home/.icewm/preferences"
      setsid "${wm_env[@]}" icewm >"$tmp/wm.log" 2>&1 & ;;
    awesome)
      # Debian's default configuration (its bar at the top), then word that
      # it has run.
      cat >"$tmp/awesome.lua" <<EOF
dofile("/etc/xdg/awesome/rc.lua")
os.execute("touch $tmp/wm-ready")
EOF
      setsid "${wm_env[@]}" awesome -c "$tmp/awesome.lua" >"$tmp/wm.log" 2>&1 & ;;
    herbstluftwm)
      # The rules of Debian's default configuration (dialogs float, placed
      # "smart"; docks unmanaged), without its panel, which starts only
      # where dzen2 happens to be installed; then word that it has run.
      cat >"$tmp/hlwm-autostart" <<EOF
#!/bin/sh
herbstclient emit_hook reload
herbstclient keyunbind --all
herbstclient mouseunbind --all
herbstclient unrule -F
herbstclient rule focus=on
herbstclient rule floatplacement=smart
herbstclient rule windowtype~'_NET_WM_WINDOW_TYPE_(DIALOG|UTILITY|SPLASH)' floating=on
herbstclient rule windowtype='_NET_WM_WINDOW_TYPE_DIALOG' focus=on
herbstclient rule windowtype~'_NET_WM_WINDOW_TYPE_(NOTIFICATION|DOCK|DESKTOP)' manage=off
herbstclient rule fixedsize floating=on
herbstclient unlock
touch $tmp/wm-ready
EOF
      chmod +x "$tmp/hlwm-autostart"
      setsid "${wm_env[@]}" herbstluftwm --autostart "$tmp/hlwm-autostart" >"$tmp/wm.log" 2>&1 & ;;
  esac
  wm_pid=$!
  # The session the window manager leads: what it and its helpers spend
  # (xfwm4 composites), for benchmarks.
  export ZENTAVO_WM_PID=$wm_pid
  ready=0
  for _ in $(seq 1 200); do  # bounded: 10 s
    case "$wm" in
      fluxbox | icewm) workarea_reserved && { ready=1; break; } ;;
      *) [ -e "$tmp/wm-ready" ] && { ready=1; break; } ;;
    esac
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$ready" != 1 ]; then
    echo "$0: $wm did not start:" >&2
    cat "$tmp/wm.log" >&2
    exit 2
  fi
fi

if [ -n "$panel" ]; then
  command -v "$panel" >/dev/null || { echo "$0: $panel is not installed" >&2; exit 2; }
  # A panel of 30 rows at the bottom with a strut, as tint2's default one,
  # in a colour of its own and with no clock, so that what it shows
  # changes only with the windows it lists.
  cat >"$tmp/tint2rc" <<EOF
rounded = 0
border_width = 0
background_color = #203040 100
border_color = #000000 0

panel_items = T
panel_size = 100% 30
panel_margin = 0 0
panel_padding = 2 0 2
panel_background_id = 1
panel_position = bottom center horizontal
panel_layer = top
panel_monitor = all
panel_dock = 0
wm_menu = 0
autohide = 0
strut_policy = follow_size

taskbar_mode = single_desktop
task_text = 1
task_icon = 0
task_font = DejaVu Sans 9
task_font_color = #ffffff 100
EOF
  setsid "${wm_env[@]}" tint2 -c "$tmp/tint2rc" >"$tmp/panel.log" 2>&1 &
  panel_pid=$!
  export ZENTAVO_PANEL_PID=$panel_pid
  ready=0
  for _ in $(seq 1 200); do  # bounded: 10 s
    workarea_reserved && { ready=1; break; }
    kill -0 "$panel_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$ready" != 1 ]; then
    echo "$0: $panel did not start:" >&2
    cat "$tmp/panel.log" >&2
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
