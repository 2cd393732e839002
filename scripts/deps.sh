#!/usr/bin/env bash
# Installs the Debian packages Zentavo needs to build, run and test, skipping
# those already installed. Needs root, or sudo.
#   scripts/deps.sh          build and run packages (the programs only)
#   scripts/deps.sh --test   also what the tests, the benchmarks and the
#                            Debian package build use
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libx11-dev libxext-dev libxrandr-dev libxss-dev libx11-xcb-dev libxcb1-dev libxcb-present-dev libxcb-xfixes0-dev
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libpng-dev libsystemd-dev
  xdg-utils
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  file desktop-file-utils man-db librsvg2-bin systemd iproute2 lintian
  xvfb x11-xkb-utils openbox i3-wm xfwm4 dbus xdotool wmctrl imagemagick x11-utils x11-xserver-utils
  xterm
  fluxbox icewm tint2 awesome herbstluftwm
  curl procps nginx
  clang-14 libclang-rt-14-dev
  sway grim xwayland kwin-wayland
)
[[ "${1:-}" == "--test" ]] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  run_root=()
elif command -v sudo >/dev/null 2>&1; then
  run_root=(sudo)
else
  echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
  echo "deps.sh: installing them needs root; run as root or install sudo" >&2
  exit 1
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run_root[@]}" apt-get update -qq
"${run_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The tests start nginx themselves on loopback; a machine that had no nginx
# before does not get a web server on port 80 from this script.
if [[ " ${missing[*]} " == *" nginx "* ]] && command -v systemctl >/dev/null 2>&1 && [[ -d /run/systemd/system ]]; then
  "${run_root[@]}" systemctl disable --now nginx.service >/dev/null 2>&1 || true
fi
