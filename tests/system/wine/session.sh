# What the Wine tests share, sourced by smoke.sh and playback.sh: a scratch
# folder, a fresh prefix (32-bit, or 64-bit with SONREL_WINE_WIDTH=64) on a
# virtual display with a small window manager, and the helpers that start
# the programs, click, answer their dialogs, read their pixels and wait for
# their exit. Set work_name (the
# scratch folder's prefix) before sourcing; it sets work, log and failures,
# and cleans up at exit (a failed run keeps its folder).
work="$(mktemp -d "/tmp/${work_name:-sonrel-wine}.XXXXXX")"
log="$work/log.txt"
failures=0

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$(dirname "${BASH_SOURCE[0]}")/wine_width.sh"
# Code page 932, as on the system the suite was made for. Wine takes its code
# page from the C library's locale: without a compiled ja_JP.UTF-8 it falls
# back to 1252, so the locale is compiled here when the machine has none.
export LANG=ja_JP.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\?8'; then
  mkdir -p "$work/locale"
  localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1 || echo "warning: no ja_JP.UTF-8 locale; Wine runs with code page 1252"
  export LOCPATH="$work/locale"
fi

cleanup() {
  local status=$?
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" >/dev/null 2>&1 || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" >/dev/null 2>&1 || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
  # The prefix alone is a few hundred MB; a failed run keeps it to be looked at.
  if [ "$status" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# ------------------------------------------------------------ display and prefix
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb gave no display within 5 s"
  exit 1
fi
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm_pid=$!
# Its output kept: a Wine that cannot start says why there ("Exec format
# error" from a 32-bit loader the kernel will not run, say).
if ! wine wineboot -i >"$work/wineboot.txt" 2>&1; then
  echo "FAIL: Wine could not set up its prefix (wineboot; its output in $work/wineboot.txt):"
  tail -5 "$work/wineboot.txt"
  exit 1
fi
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# ------------------------------------------------------------ helpers
program_exit=""
start_program() {  # exe title
  rm -f "$work/exit"
  (cd "$work" && wine "$exe_dir/$1" >>"$log" 2>&1; echo $? >"$work/exit") &
  window=""
  for _ in $(seq 100); do
    window="$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { fail "$1 shows no window titled '$2'"; return 1; }
  sleep 0.5
  read_geometry
}

read_geometry() {
  eval "$(LC_ALL=C xwininfo -id "$window" | awk '/Absolute upper-left X/{print "X="$4}
    /Absolute upper-left Y/{print "Y="$4} /Width:/{print "W="$2} /Height:/{print "H="$2}')"
}

click() {  # client x y
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
  sleep 0.6
}

shot() {  # the client area into $work/client.png
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${W}x${H}+${X}+${Y}" +repage "$work/client.png"
}

# Counts the pixels of a client rectangle whose r, g, b (0-255) meet an awk test.
count_pixels() {  # x y w h test
  convert "$work/client.png" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- |
    awk -v test="$5" 'NR > 1 {
      split($2, c, /[(),]/); r = c[2]; g = c[3]; b = c[4];
      if ((test == "blue" && b >= 180 && r <= 60 && g <= 60) ||
          (test == "green" && g >= 180 && r <= 60 && b <= 60) ||
          (test == "white" && r >= 235 && g >= 235 && b >= 235) ||
          (test == "silver" && r >= 150 && r <= 215 && g >= 150 && g <= 215 && b >= 150 && b <= 215) ||
          (test == "black" && r <= 16 && g <= 16 && b <= 16) ||
          (test == "dark" && r <= 128 && g <= 128 && b <= 128) ||
          (test == "marked" && (r <= 128 || g <= 128)) ||
          (test == "light" && r >= 180 && g >= 180 && b >= 180)) n++ }
      END { print n + 0 }'
}

expect_pixels() {  # description x y w h test minimum
  local n
  n="$(count_pixels "$2" "$3" "$4" "$5" "$6")"
  if [ "$n" -ge "$7" ]; then pass "$1"; else fail "$1 ($n pixels '$6', wanted at least $7)"; fi
}
expect_no_pixels() {  # description x y w h test
  local n
  n="$(count_pixels "$2" "$3" "$4" "$5" "$6")"
  if [ "$n" -eq 0 ]; then pass "$1"; else fail "$1 ($n pixels '$6', wanted none)"; fi
}

# The window that has the focus after a command opened a dialog.
dialog=""
wait_dialog() {  # description
  dialog=""
  for _ in $(seq 50); do
    local active
    active="$(xdotool getactivewindow 2>/dev/null || true)"
    if [ -n "$active" ] && [ "$active" != "$window" ]; then dialog="$active"; break; fi
    sleep 0.2
  done
  if [ -n "$dialog" ]; then pass "$1 ($(xdotool getwindowname "$dialog"))"; else fail "$1"; fi
}

answer_dialog() {  # text to type into the file name field
  [ -n "$dialog" ] || return 0
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 0.5  # the dialog fills its list before it takes typing
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$1"
  xdotool key Return
  sleep 1
}

close_program() {  # name
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
  wait_exit "$1"
}

wait_exit() {  # name
  for _ in $(seq 75); do [ -s "$work/exit" ] && break; sleep 0.2; done
  if [ "$(cat "$work/exit" 2>/dev/null)" = 0 ]; then pass "$1 ends with exit code 0"
  else fail "$1 ends with exit code '$(cat "$work/exit" 2>/dev/null)'"; fi
  wineserver -w >/dev/null 2>&1 || true
}

