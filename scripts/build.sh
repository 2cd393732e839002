#!/usr/bin/env bash
# Configures and builds Zentavo into build/ (or $ZENTAVO_BUILD_DIR).
#   ZENTAVO_SANITIZE=address|thread   build with sanitizers
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTAVO_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTAVO_SANITIZE="${ZENTAVO_SANITIZE:-}" ${ZENTAVO_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
