#!/usr/bin/env bash
# The whole test suite, from a clean clone on a fresh Debian 12 machine, as
# root or with sudo, with or without a display or sound card.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$SONREL_ROOT"
# Each stage's time is printed as it ends, and all of them at the end (also
# when a stage fails: the exit report runs stage_at_exit).
SONREL_STAGE_CLOCK="$(mktemp "${TMPDIR:-/tmp}/sonrel-stages.XXXXXX")"
export SONREL_STAGE_CLOCK
stage_at_exit="stage_times; stop_ahead"
# Stopped by a signal, the run still ends its builds ahead (in a session of
# their own, they would not get it).
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
ahead_pid=""
# The builds ahead end with the run (a failed stage leaves no compiler behind).
stop_ahead() {
  [ -n "$ahead_pid" ] || return 0
  kill -- -"$ahead_pid" 2>/dev/null || true
  kill -CONT -- -"$ahead_pid" 2>/dev/null || true  # a held build takes its end
  rm -f build/.ahead.pid
}

stage "packages"
bash scripts/install-deps.sh all  # the test tool chain too (start.sh installs only "run")

stage "build: Linux"
bash scripts/build.sh linux
# The later stages' trees, built at idle priority while the tests below
# wait on their programs, songs and servers (most of their time on few
# cores); each stage then finds its tree built or waits for it. A session of
# its own, so that the whole build can be stopped.
# SONREL_BUILD_AHEAD=0: each stage builds its own tree when it starts.
if [ "${SONREL_BUILD_AHEAD:-1}" = 1 ]; then
  ahead=(windows)
  if [ "${SONREL_WINE_64:-0}" = 1 ] || ! runs_32bit; then
    ahead+=(windows64)
  fi
  ahead+=(asan tsan fuzz package)
  echo "== building ahead, at idle priority: ${ahead[*]} (log: build/logs/ahead.log)"
  setsid bash scripts/build.sh ahead "${ahead[@]}" </dev/null >build/logs/ahead.log 2>&1 &
  ahead_pid=$!
  echo "$ahead_pid" >build/.ahead.pid  # for ahead_hold and ahead_release
fi

stage "includes: the application folders keep to their seams"
bash scripts/check-includes.sh

stage "tests: unit, behaviour and end to end (Linux)"
# The gui and e2e cases drive real windows with xdotool on virtual displays;
# under a full machine's load a keystroke can land before a dialog is ready,
# so a failed case of theirs gets one more try, printed. No other case does.
run_tests build/linux --timeout 600

stage "build: Windows (MinGW-w64 i686)"
bash scripts/build.sh windows

for extra in scripts/test-stages/*.sh; do
  [ -e "$extra" ] || continue
  bash "$extra"
done
echo
echo "== all stages passed"
