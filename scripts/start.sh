#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts a program of the
# suite on the user's display with the demo list ready for LIST OPEN.
# Usage: scripts/start.sh [sonrel_v2|sonrel_dm|sonrel_list]   (default sonrel_v2)
#
# With no display that answers, the same program runs on a private virtual
# display instead: it opens the demo list, a player plays it through into a
# WAV file, a screenshot is taken, and the script says where both are.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$SONREL_ROOT"

program="${1:-sonrel_v2}"
case "$program" in
  sonrel_v2 | sonrel_dm | sonrel_list) ;;
  *)
    echo "usage: scripts/start.sh [sonrel_v2|sonrel_dm|sonrel_list]" >&2
    exit 2
    ;;
esac

# What building and running the programs needs, and only the programs, the
# demo and the close box of the run without a display: the test tool chain
# and the tests are scripts/test.sh's. A build tree that has the tests keeps
# them (they are not rebuilt here).
bash scripts/install-deps.sh run
testing=OFF
grep -qx 'BUILD_TESTING:BOOL=ON' build/linux/CMakeCache.txt 2>/dev/null && testing=ON
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$testing" >/dev/null
cmake --build build/linux -j "$JOBS" --target sonrel_v2 sonrel_dm sonrel_list demo_songs sonrel_close_window

build="$SONREL_ROOT/build/linux"
binary="$build/apps/$program"
demo_list="$build/demo/demo.snl"
for needed in "$binary" "$demo_list"; do
  if [ ! -e "$needed" ]; then
    echo "the build did not make $needed; see the build output above" >&2
    exit 1
  fi
done

# How the programs see a host path: the file system's root is drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# True when the user's session has a display that answers.
display_answers() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket="$WAYLAND_DISPLAY"
    [ "${socket#/}" = "$socket" ] && socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [ -S "$socket" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] && timeout 10 xdpyinfo >/dev/null 2>&1
}

if display_answers; then
  echo
  echo "Starting $program. The demo list is $demo_list"
  echo "  (in the program: $(windows_path "$demo_list"))"
  case "$program" in
    sonrel_list) echo "Press OPEN and choose it to edit it." ;;
    *) echo "Press LIST OPEN, choose demo.snl, then PLAY." ;;
  esac
  exec "$binary"
fi

# ------------------------------------------------------------ no display
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "The display ${DISPLAY:-}${WAYLAND_DISPLAY:+ (Wayland $WAYLAND_DISPLAY)} does not answer."
else
  echo "There is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."
fi
echo "Running $program on a private virtual display instead."

out="$build/headless/$program"
rm -rf "$out"
mkdir -p "$out/home"
wav="$out/$program.wav"
shot="$out/$program.png"
log="$out/$program.log"
# A window manager's close box, built with the tests' support.
closer="$build/tests/support/sonrel_close_window"

cleanup() {
  if [ -n "${player_pid:-}" ] && kill -0 "$player_pid" 2>/dev/null; then kill "$player_pid" 2>/dev/null || true; fi
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  exec 3>&- 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number.
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
if [ ! -s "$out/display" ]; then
  echo "the virtual display did not start; see $out/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -1 "$out/display")"
unset WAYLAND_DISPLAY

# The list dialog is answered by the platform's answer script; the click on
# LIST OPEN (or OPEN) is a real one.
printf 'file %s\n' "$(windows_path "$demo_list")" >"$out/answers.txt"
audio="none"
[ "$program" != sonrel_list ] && audio="wav:$wav"
HOME="$out/home" GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  SONREL_AUDIO="$audio" SONREL_DIALOG_ANSWERS="$out/answers.txt" \
  "$binary" >"$log" 2>&1 &
player_pid=$!

case "$program" in
  sonrel_v2) title='Sonrel Ver 2\.06' ;;
  sonrel_dm) title='Sonrel DM Ver 1\.00' ;;
  sonrel_list) title='Sonrel List Ver 1\.11' ;;
esac
window="$(timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)"
if [ -z "$window" ]; then
  echo "$program showed no window; its output is in $log" >&2
  exit 1
fi
sleep 1

click() { timeout 20 xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.5; }

# Pixels of a rectangle of the window that look green (the panel's "PLAY",
# written while a song plays) or like the list box's selection.
count_pixels() {  # x y width height green|selected
  timeout 20 import -window "$window" -depth 8 "$out/poll.ppm" 2>/dev/null || { echo 0; return; }
  convert "$out/poll.ppm" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
    awk -v look="$5" 'NR > 1 { split($2, c, /[(),]/); r = c[2]; g = c[3]; b = c[4]
      if ((look == "green" && r <= 8 && b <= 8 && g >= 128) ||
          (look == "selected" && r <= 8 && g >= 100 && g <= 140 && b >= 200)) n++ }
      END { print n + 0 }'
}
panel_green() { count_pixels 128 68 64 16 green; }

if [ "$program" = sonrel_list ]; then
  click 224 224  # OPEN
  sleep 1
  timeout 20 import -window "$window" "$shot"
  click 288 224  # CLOSE
else
  click 144 48  # LIST OPEN
  # The list is in when its first song comes up selected.
  for _ in $(seq 60); do
    [ "$(count_pixels 194 0 140 16 selected)" -gt 0 ] && break
    sleep 0.5
  done
  click 32 16  # PLAY
  started=0
  for _ in $(seq 60); do
    if [ "$(panel_green)" -gt 0 ]; then started=1; break; fi
    sleep 0.5
  done
  if [ "$started" = 0 ]; then
    timeout 20 import -window "$window" "$shot" 2>/dev/null || true
    echo "$program did not start playing; its output is in $log, its window in $shot" >&2
    exit 1
  fi
  sleep 2
  timeout 20 import -window "$window" "$shot"
  echo "Playing the demo list into $wav (it takes as long as the songs, about a minute and a half)..."
  # Off mode: the list plays once and the panel goes back to STOP.
  for _ in $(seq 1200); do
    [ "$(panel_green)" -eq 0 ] && break
    sleep 0.5
  done
  if [ -x "$closer" ]; then
    "$closer" "$DISPLAY" "$window" || kill "$player_pid"
  else
    kill "$player_pid"
  fi
fi

code=0
for _ in $(seq 300); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.1; done
wait "$player_pid" || code=$?
player_pid=""
rm -f "$out/poll.ppm"

echo
echo "$program ended with exit code $code."
echo "  screenshot: $shot"
if [ "$program" != sonrel_list ]; then
  seconds="$(soxi -D "$wav" 2>/dev/null || echo "?")"
  peak="$(sox "$wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')"
  echo "  sound:      $wav ($seconds s, peak amplitude ${peak:-?})"
  if awk -v p="${peak:-0}" 'BEGIN { exit !(p < 0.001) }'; then
    echo "  the WAV file holds only silence; see $log" >&2
    code=1
  fi
fi
echo "  demo list:  $demo_list"
exit "$code"
