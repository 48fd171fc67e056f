#!/usr/bin/env bash
# Smoke test of the real Windows programs under Wine, on a virtual display
# with a small window manager: each starts with its layout and colours,
# answers a few commands with its real dialogs, writes and reads a list file,
# and closes with exit code 0. Usage: tests/system/wine/smoke.sh EXE_DIR [HELPER_DIR]
# (HELPER_DIR holds list_item.exe; by default EXE_DIR/../tests/system/wine).
set -euo pipefail
exe_dir="$(cd "$1" && pwd)"
helper_dir="$(cd "${2:-$1/../tests/system/wine}" && pwd)"
work="$(mktemp -d /tmp/sonrel-wine.XXXXXX)"
log="$work/log.txt"
failures=0

export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm_pid=$!
wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

# ------------------------------------------------------------ fixtures
# A Standard MIDI File with one short note, and the list the editor should write.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$work/songs"
for name in a b; do
  printf 'MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\x0d\0\x90\x3c\x64\x60\x80\x3c\0\0\xff\x2f\0' \
    >"$work/songs/$name.mid"
done
song_a="$(windows_path "$work/songs/a.mid")"
song_b="$(windows_path "$work/songs/b.mid")"
# A name of 100 bytes: longer than MIDI OPEN's 64-byte title buffer, while
# its full path fits the 256-byte file buffer.
long_name="$(printf 'Long%.0s' $(seq 24)).mid"
cp "$work/songs/a.mid" "$work/songs/$long_name"
song_long="$(windows_path "$work/songs/$long_name")"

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

centred() {  # name client-width client-height
  local cx=$((X + W / 2)) cy=$((Y + H / 2))
  if [ $((cx - 640)) -ge -12 ] && [ $((cx - 640)) -le 12 ] && [ $((cy - 512)) -ge -24 ] && [ $((cy - 512)) -le 24 ]; then
    pass "$1 is centred on the screen"
  else
    fail "$1 is not centred (client centre $cx,$cy)"
  fi
  if [ "$W" -ge $(($2 - 3)) ] && [ "$W" -le "$2" ] && [ "$H" -ge $(($3 - 3)) ] && [ "$H" -le "$3" ]; then
    pass "$1 client area ${W}x${H}"
  else
    fail "$1 client area ${W}x${H}, wanted about $2x$3"
  fi
}

# ------------------------------------------------------------ sonrel_list
echo "== sonrel_list"
if start_program sonrel_list.exe "Sonrel List Ver 1.11"; then
  centred sonrel_list 320 256
  shot
  expect_pixels "editor: black band between list and buttons" 10 196 300 8 black 2000
  expect_pixels "editor: white list box" 10 10 300 150 white 40000
  click 32 224; wait_dialog "editor: ADD opens its dialog"; answer_dialog "$song_a"
  click 32 224; wait_dialog "editor: ADD again"; answer_dialog "$song_b"
  shot
  expect_pixels "editor: two items listed" 2 2 200 30 dark 20
  click 160 224; wait_dialog "editor: OK opens the save dialog"
  answer_dialog "$(windows_path "$work/made")"
  expected="$(printf '%s\0%s\0' "$song_a" "$song_b" | od -An -tx1)"
  if [ -f "$work/made.snl" ] && [ "$(od -An -tx1 <"$work/made.snl")" = "$expected" ]; then
    pass "editor: OK wrote made.snl (default extension) with exactly the list's bytes"
  else
    fail "editor: made.snl missing or with other bytes"
  fi
  click 288 224
  wait_exit "sonrel_list (CLOSE)"
fi

# ------------------------------------------------------------ sonrel_v2
echo "== sonrel_v2"
if start_program sonrel_v2.exe "Sonrel Ver 2.06"; then
  centred sonrel_v2 360 104
  shot
  expect_pixels "player: black panel background" 0 100 190 3 black 500
  expect_pixels "player: STOP in blue" 128 68 40 16 blue 10
  expect_pixels "player: mode label in silver" 4 68 100 16 silver 10
  expect_pixels "player: button faces" 4 20 56 10 light 300
  click 160 16; shot
  expect_pixels "player: LOOP shows the repeat label in white" 4 68 100 16 white 10
  click 96 16; shot
  expect_no_pixels "player: STOP resets the mode label" 4 68 100 16 white
  click 48 48; wait_dialog "player: MIDI OPEN opens its dialog"; answer_dialog "$song_a"
  shot
  expect_pixels "player: MIDI OPEN lists the file, selected" 194 1 160 14 marked 200
  click 144 48; wait_dialog "player: LIST OPEN opens its dialog"
  answer_dialog "$(windows_path "$work/made.snl")"
  shot
  expect_pixels "player: LIST OPEN lists the editor's second entry" 194 18 160 14 dark 10
  # A title longer than nMaxFileTitle: the dialog still succeeds, with the
  # whole path, and fills the 64-byte title buffer with the name's first 64
  # bytes and no NUL (seen here before the player ended the title itself:
  # the item then ran on into the path stored after the buffer). The player
  # ends it at a whole character, so the item is the name's first 63 bytes.
  click 48 48; wait_dialog "player: MIDI OPEN for a 100-byte name"; answer_dialog "$song_long"
  want_bytes="$(printf '%s' "${long_name:0:63}" | od -An -v -tx1 | tr 'a-f\n' 'A-F ' | tr -s ' ' | sed 's/ *$//')"
  listed_long() {
    [ "$(sed -n 's/^count //p' <<<"$item")" = 1 ] && [ "$(sed -n 's/^length //p' <<<"$item")" = 63 ] &&
      [ "$(sed -n 's/^bytes//p' <<<"$item")" = "$want_bytes" ]
  }
  for _ in $(seq 5); do  # the list box may still be taking the item
    item="$(wine "$helper_dir/list_item.exe" "Sonrel Ver 2.06" 2>>"$log" | tr -d '\r' || true)"
    listed_long && break
    sleep 0.5
  done
  echo "$item" >>"$log"
  if listed_long; then
    pass "player: the 100-byte name is listed as its first 63 bytes"
  else
    fail "player: the 100-byte name's list item: $(tr '\n' ';' <<<"$item")"
  fi
  close_program sonrel_v2
fi

# ------------------------------------------------------------ a name code page 932 cannot spell
# What the real dialog hands an 8-bit program for "café.mid": the folder is
# typed, the file double-clicked (the only one, on the list's first row), and
# the editor's saved list shows the bytes. Wine 8 gives the best-fit name
# "cafe.mid", which names no file; the other answer an 8-bit program can be
# given is a short alias (with "~"). An "é" byte (E9) would mean that the
# programs run with code page 1252, not 932.
echo "== a name code page 932 cannot spell"
mkdir -p "$work/intl"
cp "$work/songs/a.mid" "$work/intl/café.mid"
intl="$(windows_path "$work/intl")"
open_first_in_intl() {  # description
  [ -n "$dialog" ] || return 0
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 0.5
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$intl\\"
  xdotool key Return
  sleep 1
  local DX DY
  eval "$(LC_ALL=C xwininfo -id "$dialog" | awk '/Absolute upper-left X/{print "DX="$4} /Absolute upper-left Y/{print "DY="$4}')"
  xdotool mousemove $((DX + 45)) $((DY + 52)) click --repeat 2 --delay 80 1
  sleep 1
}
if start_program sonrel_list.exe "Sonrel List Ver 1.11"; then
  click 32 224; wait_dialog "editor: ADD opens its dialog"; open_first_in_intl
  click 160 224; wait_dialog "editor: OK opens the save dialog"
  answer_dialog "$(windows_path "$work/intl-list")"
  saved="$(od -An -tx1 "$work/intl-list.snl" 2>/dev/null | tr -d ' \n' || true)"
  best_fit="$(printf '%s\\cafe.mid\0' "$intl" | od -An -tx1 | tr -d ' \n')"
  if [ "$saved" = "$best_fit" ]; then
    pass "editor: Wine's dialog gave the best-fit name in code page 932: $intl\\cafe.mid"
  elif [ -n "$saved" ] && grep -q '~' "$work/intl-list.snl" && ! od -An -tx1 "$work/intl-list.snl" | grep -qw e9; then
    pass "editor: Wine's dialog gave a short name: $(tr '\0' ' ' <"$work/intl-list.snl")"
  else
    fail "editor: the list saved for café.mid holds '$saved'"
  fi
  click 288 224
  wait_exit "sonrel_list (CLOSE)"
fi
if start_program sonrel_v2.exe "Sonrel Ver 2.06"; then
  click 48 48; wait_dialog "player: MIDI OPEN opens its dialog"; open_first_in_intl
  shot
  cp "$work/client.png" "$work/intl-player.png"
  expect_pixels "player: MIDI OPEN of café.mid lists a name, selected" 194 1 160 14 marked 200
  close_program sonrel_v2
fi

# ------------------------------------------------------------ sonrel_dm
echo "== sonrel_dm"
[ -f "$exe_dir/sonrel_dm.exe" ] || { fail "sonrel_dm.exe was not built"; exit 1; }
rm -f "$work/exit"
(cd "$work" && wine "$exe_dir/sonrel_dm.exe" >>"$log" 2>&1; echo $? >"$work/exit") &
box=""
for _ in $(seq 100); do
  box="$(xdotool search --onlyvisible --name '^setup error$' 2>/dev/null | head -1 || true)"
  [ -n "$box" ] && break
  sleep 0.2
done
if [ -n "$box" ]; then
  sleep 2
  boxes="$(xdotool search --onlyvisible --name '^setup error$' 2>/dev/null | wc -l)"
  if [ "$boxes" = 1 ]; then pass "sonrel_dm shows 'Direct Music setup error' once"
  else fail "sonrel_dm shows $boxes setup error boxes"; fi
  xdotool windowactivate --sync "$box" key Return >/dev/null 2>&1 || true
  wait_exit "sonrel_dm after its setup error"
else
  fail "sonrel_dm shows no setup error box (Wine has no sound server here)"
fi

echo
if [ "$failures" -gt 0 ]; then
  echo "wine smoke test: $failures failed (screens and log in $work)"
  exit 1
fi
echo "wine smoke test: all checks passed"
