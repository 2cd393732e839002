#!/usr/bin/env bash
# The README's test command. On a fresh Debian 12 machine: installs what the
# build and the tests need, builds, starts Xvfb with openbox, and runs every
# test; then again under ASan+UBSan and under TSan; then fuzzes each fuzz
# target for a minute (scripts/fuzz.sh, ZENTAVO_FUZZ_SECONDS).
#   ZENTAVO_TEST_PASSES="plain address thread fuzz"   which passes to run
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

bash scripts/deps.sh --test

status=0
for pass in ${ZENTAVO_TEST_PASSES:-plain address thread fuzz}; do
  if [[ "$pass" == fuzz ]]; then
    echo "== fuzz: building in build-fuzz and fuzzing"
    bash scripts/fuzz.sh || status=1
    continue
  fi
  case "$pass" in
    plain) dir=build; sanitize="" ;;
    address) dir=build-asan; sanitize=address ;;
    thread) dir=build-tsan; sanitize=thread ;;
    *) echo "test.sh: unknown pass $pass" >&2; exit 2 ;;
  esac
  echo "== $pass: building in $dir"
  extra=""
  # The sanitizer passes also keep the quote server's assertions.
  [[ -n "$sanitize" ]] && extra="-DZENTAVO_BUILD_BENCH=OFF -DZENTAVO_QUOTED_ASSERTIONS=ON"
  ZENTAVO_BUILD_DIR="$top/$dir" ZENTAVO_SANITIZE="$sanitize" ZENTAVO_CMAKE_ARGS="$extra" \
    bash scripts/build.sh
  echo "== $pass: running the tests"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  # A test that fails is run once more: the end-to-end tests time real
  # windows and can lose a race on a small, busy machine. A real fault fails
  # both times.
  if ! bash scripts/xsession.sh ctest --test-dir "$dir" --output-on-failure \
       --parallel "$jobs" --timeout 300 --repeat until-pass:2; then
    status=1
  fi
done
exit $status
