#!/bin/bash
# Prints the X11 desktop matrix for a ticker binary: two lines per desktop
# that scripts/xsession.sh can start (openbox, openbox with tint2, fluxbox,
# IceWM, awesome, i3, herbstluftwm, xfwm4, stacked monitors under openbox,
# openbox at 192 dpi), each with where the strip starts and what it
# reserves, whether it sits beside the desktop's bottom panel, where Up,
# Down and Right (park) put it, whether a click opens the menu, where
# About's alert opens, and the exit status after the menu's Quit; then
# where it goes beside a panel that comes later at the bottom (60 rows,
# 100, 20, gone: the build tree's tests/e2e/strut_panel) and one that
# claims 100000 rows, how many of the bottom panel's pixels the parked
# strip changes, and what a focused full-screen xterm leaves of it.
#   scripts/desktop_matrix.sh [build/zentavo]
# The ticker shows one symbol of the build tree's quote server's simulated
# market (or, without that server, only its loading text).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --one ]; then
  bin=$2 name=$3 panel_tool=$4 quoted=$5
  d=$(mktemp -d)
  server=
  trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$d"' EXIT
  cp "$bin" "$d/zentavo"
  # With the build tree's quote server (a simulated market) the line moves,
  # so that the strip presents frames while it can be seen; without it
  # only the loading text shows, which presents none once drawn.
  host=127.0.0.1:9
  echo "" >"$d/myquotes.txt"
  if [ -x "$quoted" ]; then
    "$quoted" --listen 127.0.0.1:0 --source sim -q >"$d/quoted.out" 2>/dev/null &
    server=$!
    for _ in $(seq 1 100); do  # bounded: 10 s
      a=$(sed -n 's/^listening on //p' "$d/quoted.out")
      [ -n "$a" ] && { host=$a; echo "IBM" >"$d/myquotes.txt"; break; }
      sleep 0.1
    done
  fi
  rootw=$(xwininfo -root | awk '/Width/{print $2}')
  rooth=$(xwininfo -root | awk '/Height/{print $2}')
  panel=0
  area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= //p' | cut -d, -f1-4)
  if [ -n "$area" ]; then
    IFS=', ' read -r _ wy _ wh <<<"$area"
    panel=$((rooth - wy - wh))
  fi
  # The bottom panel's rows as they show without the ticker.
  shoot_panel() {
    [ "$panel" -gt 0 ] || return 0
    import -window root -crop "${rootw}x$panel+0+$((rooth - panel))" -depth 8 "rgb:$1" 2>/dev/null
  }
  shoot_panel "$d/panel-before.rgb"
  ZENTAVO_QUOTE_HOST=$host ZENTAVO_FRAME_TRACE=$d/frames \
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
  # Waits up to 5 s for the strip's top at row $1; prints the row and,
  # when it got there, how long that took.
  wait_y() {
    local t0 now gy
    t0=$(date +%s%N)
    for _ in $(seq 1 100); do
      read -r _ gy _ _ <<<"$(geo "$id")"
      now=$(date +%s%N)
      [ "$gy" = "$1" ] && { echo "$gy in $(((now - t0) / 1000000)) ms"; return; }
      sleep 0.05
    done
    echo "$gy, not $1"
  }
  # Parked beside the bottom panel.
  xdotool mousemove 300 $((y + h / 2)) click 2; sleep 0.4
  xdotool key Right; sleep 1
  shoot_panel "$d/panel-parked.rgb"
  xdotool key Down; sleep 0.8
  # A focused full-screen xterm: frames the strip presents meanwhile, and
  # the strip's rows that are not the xterm's.
  fullscreen="no xterm"
  if command -v xterm >/dev/null; then
    f0=$(wc -l <"$d/frames" 2>/dev/null || echo 0)
    sleep 2
    f1=$(wc -l <"$d/frames" 2>/dev/null || echo 0)
    open_frames=$((f1 - f0))
    xterm -fullscreen -bg '#284038' -title matrix-xterm -e sleep 60 2>/dev/null &
    xt=$!
    t=
    for _ in $(seq 1 100); do
      t=$(xdotool search --onlyvisible --name '^matrix-xterm$' 2>/dev/null | head -1)
      [ -n "$t" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$t" ] && break
      sleep 0.05
    done
    sleep 1
    f0=$(wc -l <"$d/frames" 2>/dev/null || echo 0)
    sleep 2
    f1=$(wc -l <"$d/frames" 2>/dev/null || echo 0)
    read -r _ sy _ sh <<<"$(geo "$id")"
    other=$(import -window root -crop "${rootw}x$sh+0+$sy" -depth 8 rgb:- 2>/dev/null |
      od -An -tx1 -v -w3 | grep -vc '^ 28 40 38$')
    fullscreen="$((f1 - f0)) frames in 2 s (uncovered $open_frames), $other of the strip's pixels not the xterm's"
    kill "$xt" 2>/dev/null
    wait "$xt" 2>/dev/null
    sleep 1
  fi
  # A panel of the matrix's own at the bottom: comes after the strip, grows,
  # shrinks and goes; then one that claims 100000 rows, and goes.
  later="no panel tool" outsized="no panel tool"
  # The primary monitor's bottom row: a panel at the root's bottom edge
  # lies on the primary monitor only where that is the root's.
  primary_bottom=$(xrandr --listmonitors 2>/dev/null |
    awk '$2 ~ /\*/ {split($3, g, /[x+]/); split(g[2], h, "/"); print h[1] + g[4]}')
  if [ -n "$primary_bottom" ] && [ "$primary_bottom" != "$rooth" ]; then
    later="(a monitor below the primary one: not tried)" outsized=$later
  elif [ -x "$panel_tool" ]; then
    coproc PANEL { "$panel_tool" bottom; }
    later=
    for rows in 60 100 20 gone; do
      echo "$rows" >&"${PANEL[1]}"; read -r _ <&"${PANEL[0]}"
      others=$panel
      [ "$rows" != gone ] && [ "$rows" -gt "$others" ] && others=$rows
      later="$later $rows: $(wait_y $((rooth - others - h)))"
    done
    echo "100000 60" >&"${PANEL[1]}"; read -r _ <&"${PANEL[0]}"
    sleep 1.5
    read -r _ oy _ _ <<<"$(geo "$id")"
    outsized="$oy ($(strut))"
    echo gone >&"${PANEL[1]}"; read -r _ <&"${PANEL[0]}"
    outsized="$outsized, gone: $(wait_y $((rooth - panel - h))) ($(strut))"
    eval "exec ${PANEL[1]}>&-"
    wait "$PANEL_PID" 2>/dev/null
  fi
  # Wherever that left it (an earlier build went to the top edge).
  read -r _ y _ h <<<"$(geo "$id")"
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
  # The panel's pixels the parked strip changed: those unlike both a look
  # before the ticker and one after it (a clock may have ticked between).
  covered="(no bottom panel)"
  if [ "$panel" -gt 0 ]; then
    sleep 0.5
    shoot_panel "$d/panel-after.rgb"
    pixels() { cmp -l "$1" "$2" 2>/dev/null | awk '{print int(($1 - 1) / 3)}' | sort -u; }
    covered="$(comm -12 <(pixels "$d/panel-parked.rgb" "$d/panel-before.rgb") \
      <(pixels "$d/panel-parked.rgb" "$d/panel-after.rgb") | wc -l) panel pixels changed"
  fi
  echo "$name | ${rootw}x$rooth | $docked | beside: $beside | Up $up, Down $dy | park $park | menu $menu | About $about | Quit: $quit"
  echo "$name | later panel:$later | 100000: $outsized | parked: $covered | full screen: $fullscreen"
  exit 0
fi

bin=$(realpath "${1:-$top/build/zentavo}")
[ -x "$bin" ] || { echo "$0: no ticker at $bin" >&2; exit 2; }
panel_tool=${ZENTAVO_BUILD_DIR:-$top/build}/tests/e2e/strut_panel
quoted=${ZENTAVO_BUILD_DIR:-$top/build}/zentavo-quoted
one() {
  local name=$1
  shift
  bash "$top/scripts/xsession.sh" "$@" bash "$0" --one "$bin" "$name" "$panel_tool" "$quoted" \
    2>/dev/null | tail -2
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
