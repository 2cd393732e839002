#!/usr/bin/env bash
# The Debian package as a machine and its users meet it: built with cpack
# from the build directory, checked with lintian and systemd-analyze,
# installed with apt; then a fresh unprivileged user with an empty home
# starts the ticker and sees quotes from the machine's server, run as the
# installed socket and service units say; then a newer package goes over it
# with an administrator's edits and the user's files in place; then it is
# removed and purged, and nothing of it is left behind.
#
#   tests/install/deb_test.sh BUILD_DIR STRIP_COLOURS
#
# STRIP_COLOURS is the build's tests/install/strip_colours. The test
# machines run no service manager, so the socket is made by
# systemd-socket-activate from the socket unit's ListenStream=, which starts
# the service unit's ExecStart= word for word; the sandbox itself is scored
# by systemd-analyze, not run. Server and ticker run in a network namespace
# of their own, so that the fixed port is the test's whatever else runs here.
#
# It installs on this machine, so it needs root on Debian and exits 77
# (skipped) elsewhere, and when a zentavo package it did not install is
# there. Runs from several build directories take turns (a lock file).
# Whatever happens, a package it installed is purged again and its user
# removed; a package left by a run that was killed is purged by the next
# run.
set -euo pipefail

build=$(cd "${1:?usage: deb_test.sh BUILD_DIR STRIP_COLOURS}" && pwd)
strip_colours=${2:?usage: deb_test.sh BUILD_DIR STRIP_COLOURS}
marker=/var/tmp/zentavo-deb-test.installed

# What lintian may say, exactly; anything else (and any error or warning)
# fails the test. The starter symbol file is a .txt the program copies for
# each user, not documentation; systems without systemd get their server
# from the ticker, which starts one itself, not from an init.d script.
allowed_lintian=$(
  cat <<'EOF'
I: zentavo: package-contains-documentation-outside-usr-share-doc [usr/share/zentavo/myquotes.txt]
I: zentavo: package-supports-alternative-init-but-no-init.d-script [lib/systemd/system/zentavo-quoted.service]
EOF
)

skip() { echo "deb_test: SKIPPED: $*"; exit 77; }
fail() { echo "deb_test: FAILED: $*" >&2; exit 1; }
package_status() { dpkg-query -W -f='${db:Status-Status}' zentavo 2>/dev/null || true; }
# Other programs may hold dpkg's lock for a while; wait for it.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
package_version() { dpkg-query -W -f='${Version}' zentavo 2>/dev/null || true; }

[[ -z ${ZENTAVO_SANITIZE:-} ]] ||
  skip "the package is made from a build without sanitizers; this one has ZENTAVO_SANITIZE=$ZENTAVO_SANITIZE"
if ! command -v dpkg-deb >/dev/null || ! command -v apt-get >/dev/null; then
  skip "not a Debian system (no dpkg-deb or apt-get)"
fi
[[ $(id -u) -eq 0 ]] || skip "installing the package needs root"
for tool in cpack lintian systemd-analyze systemd-socket-activate unshare setpriv flock Xvfb useradd; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh --test installs it)"
done
[[ -x $strip_colours ]] || fail "$strip_colours is not built"

# One run at a time on the machine, from any build directory: the marker
# below is the machine's, and so is the package.
exec 9>/var/tmp/zentavo-deb-test.lock
flock -w 600 9 || skip "another run of this test held the machine for 10 minutes"
if [[ -e $marker ]]; then
  case "$(package_status)" in
    "" | not-installed) ;;
    *)
      echo "deb_test: purging the package a killed run left installed"
      apt_get purge -y -qq zentavo >/dev/null
      ;;
  esac
  rm -f "$marker"
fi
case "$(package_status)" in
  "" | not-installed) ;;
  *) skip "a zentavo package is installed already ($(package_status)); this test would replace it" ;;
esac

work=$(mktemp -d /tmp/zentavo-deb.XXXXXX)
chmod 755 "$work"  # apt, the server and the test's user read from it
user=zentavo-deb-$$
home=$work/home
session=
xvfb=
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  if [[ -n $xvfb ]] && kill -0 "$xvfb" 2>/dev/null; then
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  if [[ -n $session ]] && kill -0 "$session" 2>/dev/null; then
    kill -TERM "$session" 2>/dev/null || true
    wait "$session" 2>/dev/null || true
  fi
  if id "$user" >/dev/null 2>&1; then
    pkill -KILL -u "$user" 2>/dev/null || true
    userdel "$user" >/dev/null 2>&1 || true
  fi
  if [[ -e $marker ]]; then
    echo "deb_test: purging the package"
    apt_get purge -y -qq zentavo >/dev/null 2>&1 || dpkg --purge zentavo >/dev/null 2>&1 || true
    rm -f "$marker"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "== building the package, and a newer one for the upgrade"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ -n $version ]] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
newer=$version+upgrade1
for v in "$version" "$newer"; do
  if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out-$v" \
      -D CPACK_PACKAGE_VERSION="$v") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB (version $v)"
  fi
done
deb=$work/out-$version/zentavo_${version}_amd64.deb
deb_newer=$work/out-$newer/zentavo_${newer}_amd64.deb
[[ -f $deb && -f $deb_newer ]] || fail "expected $deb and $deb_newer; found: $(ls "$work"/out-*)"
dpkg --compare-versions "$newer" gt "$version" || fail "$newer does not sort after $version"
echo "built $(basename "$deb") and $(basename "$deb_newer")"

echo "== its contents"
dpkg-deb -c "$deb" | tee "$work/listing"
# Files and links, as absolute paths.
awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$work/listing" | sort >"$work/files"
sort >"$work/expected" <<'EOF'
/etc/zentavo/zentavo-quoted.conf
/etc/zentavo/zentavo.conf
/lib/systemd/system/zentavo-quoted.service
/lib/systemd/system/zentavo-quoted.socket
/usr/bin/zentavo
/usr/bin/zentavo-pulse
/usr/bin/zentavo-quoted
/usr/share/applications/zentavo.desktop
/usr/share/doc/zentavo/changelog.gz
/usr/share/doc/zentavo/copyright
/usr/share/doc/zentavo/examples/nginx-zentavo-quotes.conf
/usr/share/icons/hicolor/16x16/apps/zentavo.png
/usr/share/icons/hicolor/32x32/apps/zentavo.png
/usr/share/icons/hicolor/48x48/apps/zentavo.png
/usr/share/icons/hicolor/scalable/apps/zentavo.svg
/usr/share/man/man1/zentavo-pulse.1.gz
/usr/share/man/man1/zentavo-quoted.1.gz
/usr/share/man/man1/zentavo.1.gz
/usr/share/zentavo/myquotes.txt
EOF
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected ones (- expected, + found)"
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)
[[ $conffiles == $'/etc/zentavo/zentavo.conf\n/etc/zentavo/zentavo-quoted.conf' ]] ||
  fail "the conffiles are not the two settings files: $conffiles"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, one a line.
names=$(tr ',|' '\n' <<<"$depends" | sed 's/([^)]*)//; s/^ *//; s/ *$//')
for lib in libc6 libstdc++6 libx11-6 libfreetype6 libfontconfig1; do
  grep -Fqx "$lib" <<<"$names" ||
    fail "Depends lacks $lib: the dependencies are not taken from the programs"
done
description=$(dpkg-deb -f "$deb" Description)
for word in X11 Wayland; do
  grep -q "$word" <<<"$description" || fail "the description does not name $word: $description"
done

echo "== lintian"
lintian -I --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || true
grep -E '^[EWIPXNO]: ' "$work/lintian" | sort >"$work/lintian.tags" || true
cat "$work/lintian.tags"
diff -u <(sort <<<"$allowed_lintian") "$work/lintian.tags" ||
  fail "lintian's tags differ from the allowed ones (- allowed, + found); its whole output: $(cat "$work/lintian")"

echo "== installing it with apt"
touch "$marker"
apt_get install -y -qq --no-install-recommends "$deb" </dev/null >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install $deb"
}
[[ $(package_status) == installed ]] || fail "dpkg does not see zentavo installed ($(package_status))"
while read -r f; do
  [[ -e $f ]] || fail "$f is not installed"
done <"$work/files"
[[ ! -e /usr/bin/myquotes.txt ]] || fail "a myquotes.txt lies beside the installed programs"
/usr/bin/zentavo-quoted --version | grep -q '^zentavo-quoted ' || fail "the installed zentavo-quoted does not run"
desktop-file-validate /usr/share/applications/zentavo.desktop || fail "desktop-file-validate"
grep -qx 'TryExec=zentavo' /usr/share/applications/zentavo.desktop || fail "the desktop entry has no TryExec=zentavo"
[[ $(man -w zentavo-quoted) == /usr/share/man/man1/zentavo-quoted.1* ]] || fail "man does not find zentavo-quoted(1)"

echo "== the units"
socket_unit=/lib/systemd/system/zentavo-quoted.socket
service_unit=/lib/systemd/system/zentavo-quoted.service
# The maintainer scripts enabled the socket, as deb-systemd-helper does
# without a running systemd: the link is there for the next boot.
[[ -L /etc/systemd/system/sockets.target.wants/zentavo-quoted.socket ]] ||
  fail "the socket is not enabled: no /etc/systemd/system/sockets.target.wants/zentavo-quoted.socket"
systemd-analyze verify "$socket_unit" "$service_unit" >"$work/verify" 2>&1 || {
  cat "$work/verify" >&2
  fail "systemd-analyze verify"
}
if grep -q zentavo "$work/verify"; then
  cat "$work/verify" >&2
  fail "systemd-analyze verify has something to say about the units"
fi
systemd-analyze security --offline=yes "$service_unit" >"$work/security" 2>&1 || {
  cat "$work/security" >&2
  fail "systemd-analyze security"
}
score=$(sed -n 's/.*Overall exposure level for zentavo-quoted.service: \([0-9.]*\).*/\1/p' "$work/security")
echo "exposure: $score"
[[ -n $score ]] || { cat "$work/security" >&2; fail "no exposure level from systemd-analyze security"; }
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || { cat "$work/security" >&2; fail "exposure $score is above 2.0"; }

listen=$(sed -n 's/^ListenStream=//p' "$socket_unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$service_unit")
echo "ListenStream=$listen"
echo "ExecStart=$exec_start"
[[ $listen == 127.* ]] || fail "the socket does not listen on loopback only: '$listen'"
host=$(sed -n 's/^quote_host *= *//p' /etc/zentavo/zentavo.conf)
[[ $host == "$listen" ]] || fail "the installed ticker reads quotes at '$host', the socket listens at '$listen'"
read -r -a server_command <<<"$exec_start"
[[ ${server_command[0]} == /usr/bin/zentavo-quoted ]] || fail "the service does not start /usr/bin/zentavo-quoted"

echo "== the machine's server serves fixed quotes"
# Quotes for every symbol of the starter and of the user's own file below,
# rising and falling in turn.
csv=$work/quotes.csv
{
  echo "symbol,last,change,volume"
  i=0
  for symbol in $(cat /usr/share/zentavo/myquotes.txt) IBM T; do
    if ((i % 2)); then change=-1.50; else change=+2.75; fi
    echo "$symbol,$((100 + i)).25,$change,1234567"
    i=$((i + 1))
  done
} >"$csv"
chmod 644 "$csv"
server_conf=/etc/zentavo/zentavo-quoted.conf
grep -q '^source = ' "$server_conf" || fail "$server_conf sets no source"
sed -i "s|^source = .*|source = file:$csv|" "$server_conf"
grep -qx "source = file:$csv" "$server_conf" || fail "could not point $server_conf at $csv"

# A new user: an empty home of their own, nothing configured.
useradd --no-create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
mkdir -m 700 "$home"
chown "$user:" "$home"

# One session: an X server, then in a network namespace the socket as
# systemd would hold it, the user's ticker started as the menu starts it
# (Exec=), and a look at its strip. Prints strip_colours' line; returns its
# status. The X server runs outside the namespace, where the display number
# it picks is free for everyone; the clients inside reach it through its
# socket file.
run_session() {
  local log=$1 display status=0
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$log.display" 2>"$log.xvfb" &
  xvfb=$!
  for _ in $(seq 200); do [[ -s $log.display ]] && break; sleep 0.1; done
  display=:$(cat "$log.display")
  [[ $display != : ]] || { kill "$xvfb"; fail "Xvfb did not start: $(cat "$log.xvfb")"; }
  # shellcheck disable=SC2094 # the session writes $log; it only passes its name on
  unshare --net --fork --kill-child bash -s "$log" "$listen" "$user" "$home" "$strip_colours" "$display" \
    "${server_command[@]}" >"$log" 2>&1 <<'SESSION' &
set -u
log=$1 listen=$2 user=$3 home=$4 strip_colours=$5 display=$6
shift 6
ip link set lo up || exit 97
systemd-socket-activate -l "$listen" "$@" >"$log.server" 2>&1 &
server=$!
# setpriv and env exec the ticker, so that $! is the ticker itself.
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" \
  zentavo >"$log.ticker" 2>&1 &
ticker=$!
DISPLAY=$display timeout 180 "$strip_colours" 60
status=$?
kill -TERM "$ticker" 2>/dev/null; wait "$ticker"
echo "ticker's status after SIGTERM: $?"
# The server, or the socket still waiting for its first connection.
kill -TERM "$server" 2>/dev/null; wait "$server"
exit $status
SESSION
  session=$!
  wait "$session" || status=$?
  session=
  kill -TERM "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  cat "$log"
  return $status
}
show_session_logs() {
  for f in "$1".server "$1".ticker "$1".xvfb; do
    [[ -e $f ]] && { echo "--- $f"; cat "$f"; }
  done
}

if ! run_session "$work/first"; then
  show_session_logs "$work/first" >&2
  fail "the new user's ticker showed no quotes in their colours"
fi
grep -q "ticker's status after SIGTERM: 0" "$work/first" || { show_session_logs "$work/first" >&2; fail "the ticker did not quit cleanly"; }
grep -q "quotes from $listen " "$work/first.ticker" || { show_session_logs "$work/first" >&2; fail "the ticker did not ask $listen"; }
grep -q "serving on the socket systemd handed over" "$work/first.server" ||
  { show_session_logs "$work/first" >&2; fail "the server did not serve on the socket it was handed"; }
grep -q "quotes from $csv" "$work/first.server" ||
  { show_session_logs "$work/first" >&2; fail "the server did not take its source from $server_conf"; }
cmp -s /usr/share/zentavo/myquotes.txt "$home/.config/zentavo/myquotes.txt" ||
  fail "the starter was not copied for the new user"

echo "== a wrong settings line: the socket's server says so on its pages, and the next start serves"
cp "$server_conf" "$work/good-quoted.conf"
echo "idle-exit = ten" >>"$server_conf"
# Twice on the socket, as systemd starts the unit's ExecStart=: with the
# wrong line, then with the file mended.
unshare --net --fork --kill-child bash -s "$listen" "$server_conf" "$work/good-quoted.conf" "${server_command[@]}" \
  >"$work/broken.log" 2>&1 <<'BROKEN' || { cat "$work/broken.log" >&2; fail "a start with a wrong settings line"; }
set -u
listen=$1 conf=$2 good=$3
shift 3
ip link set lo up || exit 97
last_sale() {
  curl -s --max-time 10 "http://$listen/quote.dll?mode=stock&symbol=IBM" |
    sed -n 's/.*Last Sale:<\/td><td>&nbsp;<\/td><td><font face="Arial"><b>\([^<]*\)<.*/\1/p'
}
systemd-socket-activate -l "$listen" "$@" &
server=$!
sleep 0.5
field=$(last_sale)
wait "$server"
status=$?
echo "wrong line: last sale '$field', status $status"
[ "$field" = broken ] && [ "$status" = 78 ] || exit 1
cp "$good" "$conf"
systemd-socket-activate -l "$listen" "$@" &
server=$!
sleep 0.5
field=$(last_sale)
kill -TERM "$server"; wait "$server"
echo "mended: last sale '$field'"
[ -n "$field" ] && [ "$field" != broken ]
BROKEN
cat "$work/broken.log"
grep -q "zentavo-quoted: cannot start: $server_conf:" "$work/broken.log" || fail "the wrong line is not in the log"

echo "== upgrading to $newer with an edited conffile and the user's files in place"
echo "editor = admin-editor" >>/etc/zentavo/zentavo.conf
cp /etc/zentavo/zentavo.conf "$work/admin.conf"
cp "$server_conf" "$work/admin-quoted.conf"
printf 'IBM T\n' >"$home/.config/zentavo/myquotes.txt"
printf 'editor = my-editor\n' >"$home/.config/zentavo/zentavo.conf"
chown "$user:" "$home/.config/zentavo/myquotes.txt" "$home/.config/zentavo/zentavo.conf"
cp "$home/.config/zentavo/myquotes.txt" "$home/.config/zentavo/zentavo.conf" "$work/"
apt_get install -y -qq --no-install-recommends "$deb_newer" </dev/null >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install $deb_newer over $version"
}
[[ $(package_version) == "$newer" ]] || fail "after the upgrade dpkg has zentavo $(package_version)"
diff -u "$work/admin.conf" /etc/zentavo/zentavo.conf || fail "the upgrade lost the edit of /etc/zentavo/zentavo.conf"
diff -u "$work/admin-quoted.conf" "$server_conf" || fail "the upgrade lost the edit of $server_conf"
cmp -s "$work/myquotes.txt" "$home/.config/zentavo/myquotes.txt" || fail "the upgrade touched the user's myquotes.txt"
cmp -s "$work/zentavo.conf" "$home/.config/zentavo/zentavo.conf" || fail "the upgrade touched the user's zentavo.conf"
[[ -L /etc/systemd/system/sockets.target.wants/zentavo-quoted.socket ]] || fail "after the upgrade the socket is not enabled"
if ! run_session "$work/second"; then
  show_session_logs "$work/second" >&2
  fail "after the upgrade the user's ticker showed no quotes in their colours"
fi

echo "== removing it with apt, then purging it"
apt_get remove -y -qq zentavo </dev/null >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get remove zentavo"
}
[[ $(package_status) == config-files ]] || fail "after apt remove, dpkg has zentavo as $(package_status)"
[[ -e /etc/zentavo/zentavo.conf ]] || fail "apt remove took the conffiles too"
apt_get purge -y -qq zentavo </dev/null >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get purge zentavo"
}
case "$(package_status)" in
  "" | not-installed) ;;
  *) fail "after apt purge, dpkg still has zentavo as $(package_status)" ;;
esac
rm -f "$marker"
left=0
while read -r f; do
  if [[ -e $f || -L $f ]]; then echo "left behind: $f" >&2; left=1; fi
done <"$work/files"
for d in /etc/zentavo /usr/share/zentavo /usr/share/doc/zentavo \
  /etc/systemd/system/sockets.target.wants/zentavo-quoted.socket /etc/systemd/system/zentavo-quoted.socket; do
  if [[ -e $d || -L $d ]]; then echo "left behind: $d" >&2; left=1; fi
done
[[ $left == 0 ]] || fail "apt purge left files behind"
echo "deb_test: passed"
