#!/usr/bin/env bash
# The Debian package as a user meets it: built with cpack from the build
# directory, listed with dpkg-deb, installed with apt, its files and user
# unit checked, removed with apt, and nothing of it left behind.
#
#   tests/install/deb_test.sh BUILD_DIR
#
# It installs on this machine, so it needs root on Debian and exits 77
# (skipped) elsewhere, and when a zentavo package it did not install is
# there. Whatever happens, a package it installed is purged again; one left
# by a run that was killed is purged by the next run.
set -euo pipefail

build=$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)
marker=/var/tmp/zentavo-deb-test.installed

skip() { echo "deb_test: SKIPPED: $*"; exit 77; }
fail() { echo "deb_test: FAILED: $*" >&2; exit 1; }
package_status() { dpkg-query -W -f='${db:Status-Status}' zentavo 2>/dev/null || true; }

[[ -z ${ZENTAVO_SANITIZE:-} ]] ||
  skip "the package is made from a build without sanitizers; this one has ZENTAVO_SANITIZE=$ZENTAVO_SANITIZE"
if ! command -v dpkg-deb >/dev/null || ! command -v apt-get >/dev/null; then
  skip "not a Debian system (no dpkg-deb or apt-get)"
fi
[[ $(id -u) -eq 0 ]] || skip "installing the package needs root"
command -v cpack >/dev/null || fail "cpack is missing"

if [[ -e $marker ]]; then
  echo "deb_test: purging the package a killed run left installed"
  apt-get purge -y -qq zentavo >/dev/null
  rm -f "$marker"
fi
case "$(package_status)" in
  "" | not-installed) ;;
  *) skip "a zentavo package is installed already ($(package_status)); this test would replace it" ;;
esac

work=$(mktemp -d /tmp/zentavo-deb.XXXXXX)
chmod 755 "$work"  # apt reads the package as its own user
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  if [[ -e $marker ]]; then
    echo "deb_test: purging the package"
    apt-get purge -y -qq zentavo >/dev/null 2>&1 || dpkg --purge zentavo >/dev/null 2>&1 || true
    rm -f "$marker"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

echo "== building the package"
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB"
fi
debs=("$work"/out/zentavo_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one zentavo_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

echo "== its contents"
dpkg-deb -c "$deb" | tee "$work/listing"
# Files and links, as absolute paths.
awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' "$work/listing" | sort >"$work/files"
cat >"$work/expected" <<'EOF'
/usr/bin/zentavo
/usr/bin/zentavo-pulse
/usr/bin/zentavo-quoted
/usr/lib/systemd/user/zentavo-quoted.service
/usr/share/applications/zentavo.desktop
/usr/share/icons/hicolor/16x16/apps/zentavo.png
/usr/share/icons/hicolor/32x32/apps/zentavo.png
/usr/share/icons/hicolor/48x48/apps/zentavo.png
/usr/share/icons/hicolor/scalable/apps/zentavo.svg
/usr/share/man/man1/zentavo-pulse.1.gz
/usr/share/man/man1/zentavo-quoted.1.gz
/usr/share/man/man1/zentavo.1.gz
/usr/share/zentavo/myquotes.txt
/usr/share/zentavo/zentavo.conf
EOF
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected ones (- expected, + found)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, one a line.
names=$(tr ',|' '\n' <<<"$depends" | sed 's/([^)]*)//; s/^ *//; s/ *$//')
for lib in libc6 libstdc++6 libx11-6 libfreetype6 libfontconfig1; do
  grep -Fqx "$lib" <<<"$names" ||
    fail "Depends lacks $lib: the dependencies are not taken from the programs"
done

echo "== installing it with apt"
touch "$marker"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install $deb"
}
[[ $(package_status) == installed ]] || fail "dpkg does not see zentavo installed ($(package_status))"
while read -r f; do
  [[ -e $f ]] || fail "$f is not installed"
done <"$work/files"
[[ ! -e /usr/bin/myquotes.txt ]] || fail "a myquotes.txt lies beside the installed programs"
/usr/bin/zentavo-quoted --version | grep -q '^zentavo-quoted ' || fail "the installed zentavo-quoted does not run"

unit=/usr/lib/systemd/user/zentavo-quoted.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
echo "ExecStart=$exec_start"
read -r -a command <<<"$exec_start"
[[ ${command[0]} == /usr/bin/zentavo-quoted ]] || fail "the unit does not start /usr/bin/zentavo-quoted"
listen=
for ((i = 1; i + 1 < ${#command[@]}; i++)); do
  [[ ${command[i]} == --listen ]] && listen=${command[i + 1]}
done
[[ $listen == 127.* ]] || fail "the unit does not listen on loopback only: --listen '$listen'"
host=$(sed -n 's/^quote_host *= *//p' /usr/share/zentavo/zentavo.conf)
[[ $host == "$listen" ]] || fail "the installed ticker reads quotes at '$host', the unit listens at '$listen'"
if command -v systemd-analyze >/dev/null; then
  runtime=$(mktemp -d)
  XDG_RUNTIME_DIR=$runtime systemd-analyze --user verify "$unit" || { rm -rf "$runtime"; fail "systemd-analyze verify $unit"; }
  rm -rf "$runtime"
fi
desktop-file-validate /usr/share/applications/zentavo.desktop || fail "desktop-file-validate"
[[ $(man -w zentavo-quoted) == /usr/share/man/man1/zentavo-quoted.1* ]] || fail "man does not find zentavo-quoted(1)"

echo "== removing it with apt"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zentavo >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get remove zentavo"
}
case "$(package_status)" in
  "" | not-installed) ;;
  *) fail "after apt remove, dpkg still has zentavo as $(package_status)" ;;
esac
rm -f "$marker"
left=0
while read -r f; do
  if [[ -e $f || -L $f ]]; then echo "left behind: $f" >&2; left=1; fi
done <"$work/files"
for d in /usr/share/zentavo /usr/share/doc/zentavo; do
  if [[ -e $d ]]; then echo "left behind: $d" >&2; left=1; fi
done
[[ $left == 0 ]] || fail "apt remove left files behind"
echo "deb_test: passed"
