# Shared by the scripts: run as root or through sudo, install Debian packages
# only when they are missing, so that a second run does no needless work.
set -euo pipefail
SONREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"
# Every fuzz target (fuzz/CMakeLists.txt), built and run by fuzz/run.sh.
fuzz_targets=(fuzz_midi_parse fuzz_rmid fuzz_list_reader fuzz_mci_open fuzz_dm_load)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  if [ "$apt_updated" = 0 ]; then
    as_root apt-get -o DPkg::Lock::Timeout=900 update -q
    apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
}

# Generates a locale (ja_JP.UTF-8, say) when the machine has not got it.
ensure_locale() {
  local name=$1 short
  short="$(printf '%s' "$1" | sed 's/UTF-8$/utf8/')"
  locale -a 2>/dev/null | grep -qx "$short" && return 0
  ensure_packages locales
  echo "== generating the $name locale"
  if grep -q "^# *$name UTF-8" /etc/locale.gen; then
    as_root sed -i "s/^# *\($name UTF-8\)/\1/" /etc/locale.gen
  elif ! grep -q "^$name UTF-8" /etc/locale.gen; then
    echo "$name UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
}

# One build of a tree at a time: a stage's own build waits for the one that
# scripts/test.sh started ahead of it (build.sh ahead), then finds nothing
# left to do.
tree_locked() {
  local tree=$1
  shift
  mkdir -p "$SONREL_ROOT/build"
  { flock 7; "$@"; } 7>"$SONREL_ROOT/build/.$tree.lock"
}

# The builds ahead (scripts/test.sh) wait while cases that play or time
# sound in real time run: an idle-priority compiler takes no cycle they ask
# for, but its memory traffic and its writes to disk still reach them (a
# real song's timing drifted by 20 ms beside one). A held build holds no
# lock a held stage waits on: only test runs are held, never a build.
# Holds nest (a stage holds around run_tests, which holds too); a script
# that ends while it holds releases at its exit (stage_report).
ahead_depth=0
ahead_signal() {
  local pid
  pid="$(cat "$SONREL_ROOT/build/.ahead.pid" 2>/dev/null)" || return 0
  kill "-$1" -- "-$pid" 2>/dev/null || true
}
ahead_hold() {
  ahead_depth=$((ahead_depth + 1))
  [ "$ahead_depth" -gt 1 ] || ahead_signal STOP
}
ahead_release() {
  [ "$ahead_depth" -gt 0 ] || return 0
  ahead_depth=$((ahead_depth - 1))
  [ "$ahead_depth" -gt 0 ] || ahead_signal CONT
}

# Whether the kernel runs 32-bit programs: a 95-byte i386 ELF that only
# exits with code 42 (some kernels have 32-bit emulation switched off, and
# then Wine's 32-bit loader fails with "Exec format error").
runs_32bit() {
  local probe status=0
  mkdir -p "$SONREL_ROOT/build"  # not /tmp, which may be mounted noexec
  probe="$(mktemp "$SONREL_ROOT/build/i386-probe.XXXXXX")"
  printf '\x7fELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x03\0\x01\0\0\0\x54\x80\x04\x08\x34\0\0\0'\
'\0\0\0\0\0\0\0\0\x34\0\x20\0\x01\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\x80\x04\x08\0\x80\x04\x08'\
'\x5f\0\0\0\x5f\0\0\0\x05\0\0\0\0\x10\0\0\xb8\x01\0\0\0\x31\xdb\xb3\x2a\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  [ "$status" = 42 ]
}

# Each stage's elapsed time, when scripts/test.sh keeps the clock: the file
# SONREL_STAGE_CLOCK holds "start<TAB>name" of the stage running, and
# $SONREL_STAGE_CLOCK.done a line per stage ended. A stage ends where the
# next one starts, in this script or the next stage script.
stage_end() {
  local started name took
  [ -n "${SONREL_STAGE_CLOCK:-}" ] && [ -s "$SONREL_STAGE_CLOCK" ] || return 0
  IFS=$'\t' read -r started name <"$SONREL_STAGE_CLOCK"
  took=$(($(date +%s) - started))
  printf '== stage took %d min %02d s: %s\n' $((took / 60)) $((took % 60)) "$name" |
    tee -a "$SONREL_STAGE_CLOCK.done"
  : >"$SONREL_STAGE_CLOCK"
}
# A stage's title is printed; the first stage of a script also keeps the
# script's output in build/logs/<script>.log, and a script that ends
# non-zero after a stage says which stage, what failed and where its log is
# (once: a stage script that already said so stops its caller quietly). A
# script's own clean-up at exit goes in stage_at_exit, not in a trap of its
# own, which would take this one's place.
stage_name=""
stage_at_exit=""
stage_log=""
stage() {
  stage_end
  stage_name="$*"
  if [ -z "$stage_log" ]; then
    mkdir -p "$SONREL_ROOT/build/logs"
    stage_log="$SONREL_ROOT/build/logs/$(basename "$0" .sh).log"
    rm -f "$SONREL_ROOT/build/logs/.reported.$$"
    : >"$stage_log"
    exec 8>&1 9>&2
    exec > >(tee -a "$stage_log" >&8) 2>&1
    stage_tee=$!
    trap 'stage_command="$BASH_COMMAND (line $LINENO)"' ERR
    trap stage_report EXIT
  fi
  echo
  echo "======== $* ========"
  [ -z "${SONREL_STAGE_CLOCK:-}" ] || printf '%s\t%s\n' "$(date +%s)" "$*" >"$SONREL_STAGE_CLOCK"
}
# Ends the stage running and lists every stage's time, the clock removed.
stage_times() {
  [ -n "${SONREL_STAGE_CLOCK:-}" ] || return 0
  stage_end
  if [ -s "$SONREL_STAGE_CLOCK.done" ]; then
    echo
    echo "== time per stage:"
    sed 's/^== stage took /   /' "$SONREL_STAGE_CLOCK.done"
  fi
  rm -f "$SONREL_STAGE_CLOCK" "$SONREL_STAGE_CLOCK.done"
}
stage_report() {
  local status=$?
  eval "$stage_at_exit" || true
  if [ "$ahead_depth" -gt 0 ]; then
    ahead_depth=1
    ahead_release
  fi
  if [ "$status" != 0 ] && [ ! -e "$SONREL_ROOT/build/logs/.reported.$$" ]; then
    echo
    echo "== FAILED: the stage '$stage_name' ($0) ended with exit code $status${stage_command:+, at: $stage_command}"
    grep -E '^FAIL|\*\*\*(Failed|Timeout|Exception)' "$stage_log" | tail -10 | sed 's/^/   /' || true
    echo "   its log: $stage_log"
    : >"$SONREL_ROOT/build/logs/.reported.$PPID"
  fi
  rm -f "$SONREL_ROOT/build/logs/.reported.$$"
  # Up to 2 s for the log's last lines: a daemon a stage left running may
  # hold the log's pipe open.
  exec 1>&8 2>&9
  local _
  for _ in $(seq 20); do kill -0 "$stage_tee" 2>/dev/null || break; sleep 0.1; done
  return "$status"
}

# Runs the tests of a build folder: every tier once; then the suites that
# drive real windows (labels gui and e2e), whose failed cases, and only
# theirs, get one more try, each retry named. Extra ctest options follow.
# The window-driving cases wait on their programs' windows (a case uses
# about a fifth of a core), so twice as many of them as there are cores run
# side by side. The slow tier's cases that keep a core busy (label cpu:
# the valgrind runs, the soak) run one per core; then its real songs, which
# play in real time on a sixth of a core each, two per core, with the builds
# ahead held. (The sound server's cases run alone all the same: they are
# serial.)
run_tests() {
  local dir=$1
  shift
  local failed=0
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -LE '^(gui|e2e|slow)$' "$@" || failed=1
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -L '^cpu$' "$@" || failed=1
  ahead_hold
  ctest --test-dir "$dir" --output-on-failure -j "$((JOBS * 2))" -L '^slow$' -LE '^cpu$' "$@" || failed=1
  ahead_release
  if ! ctest --test-dir "$dir" --output-on-failure -j "$((JOBS * 2))" -L '^(gui|e2e)$' "$@"; then
    echo "== one more try for these window-driving cases:"
    sed 's/^[0-9]*:/   retry: /' "$dir/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --rerun-failed "$@" || failed=1
  fi
  return "$failed"
}
