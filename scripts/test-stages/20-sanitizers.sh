#!/usr/bin/env bash
# The whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer,
# then the tests labelled "threads" under ThreadSanitizer. Any
# report fails the stage: the sanitizers abort the test that made it.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$SONREL_ROOT"
suppressions="$SONREL_ROOT/tests/sanitizers"

stage "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh asan
# Leaks are looked for at every test process's exit; only allocations kept
# by system libraries are suppressed.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1" \
LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_tests build/asan --timeout 900

stage "tests of two threads under ThreadSanitizer"
# Only the executables labelled "threads" (scripts/build.sh tsan).
bash scripts/build.sh tsan
count="$(ctest --test-dir build/tsan -N -L '^threads$' -LE '^gui$' | sed -n 's/^Total Tests: //p')"
if [ "${count:-0}" -lt 1 ]; then
  echo "no tests labelled threads found for ThreadSanitizer" >&2
  exit 1
fi
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 900 -L '^threads$' -LE '^gui$'
