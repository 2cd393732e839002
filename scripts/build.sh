#!/usr/bin/env bash
# Configures and builds Zentavo into build/ (or $ZENTAVO_BUILD_DIR): the
# programs, the tests and the benchmarks.
#   ZENTAVO_SANITIZE=address|thread   build with sanitizers
#   ZENTAVO_CMAKE_ARGS="-D..."        more cmake options (these win)
#   ZENTAVO_BUILD_TARGETS="a b"       build only these targets
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTAVO_BUILD_DIR:-$top/build}
# Tests and benchmarks are asked for each time: a build directory that
# run.sh configured without them gets them back.
# shellcheck disable=SC2086 # the extra options are words
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTAVO_BUILD_TESTS=ON -DZENTAVO_BUILD_BENCH=ON \
  -DZENTAVO_SANITIZE="${ZENTAVO_SANITIZE:-}" ${ZENTAVO_CMAKE_ARGS:-} >/dev/null
targets=()
for t in ${ZENTAVO_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
