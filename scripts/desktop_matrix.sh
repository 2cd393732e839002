#!/bin/bash
# Prints the X11 desktop matrix for a ticker binary: one line per desktop
# that scripts/xsession.sh can start (openbox, openbox with tint2, fluxbox,
# IceWM, awesome, i3, herbstluftwm, xfwm4, stacked monitors under openbox,
# openbox at 192 dpi), each with where the strip starts and what it
# reserves, whether it sits beside the desktop's bottom panel, where Up,
# Down and Right (park) put it, whether a click opens the menu, where
# About's alert opens, and the exit status after the menu's Quit.
#   scripts/desktop_matrix.sh [build/zentavo]
# The ticker fetches from nowhere (127.0.0.1:9): only its loading text.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --one ]; then
  bin=$2 name=$3
  d=$(mktemp -d)
  trap 'rm -rf "$d"' EXIT
  cp "$bin" "$d/zentavo"
  echo "" >"$d/myquotes.txt"
  rootw=$(xwininfo -root | awk '/Width/{print $2}')
  rooth=$(xwininfo -root | awk '/Height/{print $2}')
  panel=0
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f1-4)
  if [ -n "$area" ]; then
    IFS=', ' read -r _ wy _ wh <<<"$area"
    panel=$((rooth - wy - wh))
  fi
  ZENTAVO_QUOTE_HOST=127.0.0.1:9 \
    ZENTAVO_FONT_FILE=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf \
    "$d/zentavo" >"$d/log" 2>&1 &
  p=$!
  id=
  for _ in $(seq 1 100); do  # bounded: 10 s
    id=$(xdotool search --onlyvisible --name '^Zentavo$' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "$name | not started"
    kill "$p" 2>/dev/null
    exit 0
  fi
  sleep 1.5
  geo() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                             /Width/{w=$2} /Height/{h=$2} END{print x, y, w, h}'
  }
  strut() {
    xprop -id "$id" _NET_WM_STRUT_PARTIAL | sed -n 's/.*= //p' |
      awk -F', ' '{print "top " $3 " bottom " $4}'
  }
  read -r x y w h <<<"$(geo "$id")"
  docked="$x,$y ${w}x$h, strut $(strut)"
  if [ "$panel" -gt 0 ]; then
    [ "$y" = $((rooth - panel - h)) ] && beside=yes || beside="no ($panel rows below it)"
  else
    beside="(no bottom panel)"
  fi
  xdotool mousemove 200 $((y + h / 2)) click 2
  sleep 0.4
  xdotool key Up; sleep 0.8
  read -r _ uy _ uh <<<"$(geo "$id")"; up="$uy (${uh} rows, $(strut))"
  xdotool key Down; sleep 0.8
  read -r _ dy _ _ <<<"$(geo "$id")"
  xdotool key Right; sleep 0.8
  read -r _ py _ ph <<<"$(geo "$id")"; park="$py (${ph} rows, $(strut))"
  xdotool key Down; sleep 0.8
  read -r _ y _ h <<<"$(geo "$id")"
  xdotool mousemove 300 $((y + h / 2)) click 1; sleep 0.6
  xdotool mousemove 900 $((y - 300)); sleep 0.2
  xdotool key Down Down Return; sleep 1
  about=none
  if a=$(xdotool search --onlyvisible --name '^HI$' 2>/dev/null | head -1) && [ -n "$a" ]; then
    read -r ax ay aw ah <<<"$(geo "$a")"
    about="$ax,$ay (centre $((ax + aw / 2)),$((ay + ah / 2)))"
    xdotool windowactivate --sync "$a" key Return 2>/dev/null
    sleep 0.5
  fi
  xdotool mousemove 300 $((y + h / 2)) click 1; sleep 0.6
  menu=no
  [ -n "$(xdotool search --onlyvisible --name '^fPopUp$' 2>/dev/null)" ] && menu=yes
  xdotool mousemove 900 $((y - 300)); sleep 0.2
  if [ "$menu" = yes ]; then xdotool key Down Down Down Return; else kill -TERM "$p"; fi
  quit="still running"
  for _ in $(seq 1 50); do  # bounded: 5 s
    kill -0 "$p" 2>/dev/null || { wait "$p"; quit="exit $?"; break; }
    sleep 0.1
  done
  [ "$quit" = "still running" ] && kill -KILL "$p" 2>/dev/null
  echo "$name | ${rootw}x$rooth | $docked | beside: $beside | Up $up, Down $dy | park $park | menu $menu | About $about | Quit: $quit"
  exit 0
fi

bin=$(realpath "${1:-$top/build/zentavo}")
[ -x "$bin" ] || { echo "$0: no ticker at $bin" >&2; exit 2; }
one() {
  local name=$1
  shift
  bash "$top/scripts/xsession.sh" "$@" bash "$0" --one "$bin" "$name" 2>/dev/null | tail -1
}
one openbox --wm openbox
one "openbox + tint2" --panel tint2
one fluxbox --wm fluxbox
one IceWM --wm icewm
one awesome --wm awesome
one i3 --wm i3
one herbstluftwm --wm herbstluftwm
one xfwm4 --wm xfwm4
one "openbox, a monitor below" --size 1920x1800 --monitor '*P=1920/508x1080/286+0+0' \
  --monitor 'S=1280/339x720/190+0+1080'
one "openbox, 192 dpi" --size 3840x2160 --dpi 192
