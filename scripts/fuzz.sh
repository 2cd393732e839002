#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang under ASan+UBSan into
# build-fuzz/, replays their corpora, then fuzzes each for a bounded time
# from its seed corpus. Fails when a target crashes, leaks, hangs or trips a
# check; the input that did it is kept in build-fuzz/fuzz-artifacts/NAME/
# (copy it into tests/fuzz/regressions/NAME/ once it is fixed).
#   ZENTAVO_FUZZ_SECONDS=60          seconds per target
#   ZENTAVO_FUZZ_TARGETS="a b"       only these targets (default: all)
#   ZENTAVO_FUZZ_BUILD_DIR=DIR       build directory (default build-fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTAVO_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${ZENTAVO_FUZZ_SECONDS:-60}
cxx=${ZENTAVO_FUZZ_CXX:-clang++-14}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DZENTAVO_FUZZ=ON >/dev/null
# The fuzz targets and what they link, nothing else.
all_targets=$(cat "$build/fuzzers.txt")
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$(nproc)" --target $all_targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp

echo "== fuzz: replaying the corpora"
ctest --test-dir "$build" --output-on-failure

targets=${ZENTAVO_FUZZ_TARGETS:-$all_targets}
status=0
for name in $targets; do
  exe=$build/fuzz/$name
  seeds=$top/tests/fuzz/corpus/$name
  work=$build/fuzz-corpus/$name      # what the run finds; the tree's seeds stay as they are
  artifacts=$build/fuzz-artifacts/$name
  log=$build/fuzz-logs/$name.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [[ -f $top/tests/fuzz/$name.dict ]] && args+=(-dict="$top/tests/fuzz/$name.dict")
  echo "== fuzz: $name for ${seconds}s"
  if "$exe" "${args[@]}" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz: $name: ${runs:-?} runs, no finding"
  else
    echo "fuzz: $name FAILED; the end of $log:" >&2
    tail -n 60 "$log" >&2
    ls "$artifacts" >&2
    status=1
  fi
done
exit $status
