#!/usr/bin/env bash
# Smoke test of the real Windows programs under Wine, on a virtual display
# with a small window manager: each starts with its layout and colours,
# answers a few commands with its real dialogs, writes and reads a list file,
# and closes with exit code 0. Usage: tests/system/wine/smoke.sh EXE_DIR [HELPER_DIR]
# (HELPER_DIR holds list_item.exe and dm_segment_end.exe; by default
# EXE_DIR/../tests/system/wine).
set -euo pipefail
exe_dir="$(cd "$1" && pwd)"
helper_dir="$(cd "${2:-$1/../tests/system/wine}" && pwd)"
work_name=sonrel-wine
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

# ------------------------------------------------------------ fixtures
# A Standard MIDI File with one short note, and the list the editor should write.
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

# ------------------------------------------------------------ sonrel_dm with a sound server
# With a private PulseAudio's null sink DirectSound opens and the
# performance starts. Whether a list can be followed under Wine hangs on
# the performance telling each segment's end, which dm_segment_end.exe (set
# up as sonrel_dm is) finds out; Wine 8.0's performance tells none: its
# trace calls PlaySegment, AddNotificationType and GetNotificationPMsg
# stubs and says "MIDI file loading not supported".
echo "== sonrel_dm with a sound server"
mkdir -p "$work/pulse"
XDG_RUNTIME_DIR="$work/pulse" HOME="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
  -L module-null-sink >>"$log" 2>&1 &
pulse_pid=$!
export PULSE_SERVER="unix:$work/pulse/native"
for _ in $(seq 50); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done
told="$(cd "$work" && wine "$helper_dir/dm_segment_end.exe" "$(windows_path "$work/songs/a.mid")" 2>>"$log" |
  tr -d '\r' | tee -a "$log" | tail -1 || true)"
case "$told" in
  "segment end: told"*)
    pass "Wine's DirectMusic performance tells a segment's end ($told): sonrel_dm.exe's list could be followed here" ;;
  "segment end: never told"*)
    pass "Wine's DirectMusic performance tells no segment end ($told), so sonrel_dm.exe's list is not followed under Wine" ;;
  *) fail "dm_segment_end: the performance was not set up: $told" ;;
esac
if start_program sonrel_dm.exe "Sonrel DM Ver 1.00"; then
  if xdotool search --onlyvisible --name '^setup error$' >/dev/null 2>&1; then
    fail "sonrel_dm shows its setup error with a sound server"
  else
    pass "sonrel_dm starts its performance with a sound server"
  fi
  click 48 48; wait_dialog "dm player: MIDI OPEN opens its dialog"; answer_dialog "$song_a"
  click 32 16; shot
  expect_pixels "dm player: PLAY shown in green" 128 68 40 16 green 10
  click 96 16; shot
  expect_pixels "dm player: STOP shown in blue" 128 68 40 16 blue 10
  close_program "sonrel_dm (its notification thread's hand-shake at close)"
fi
kill "$pulse_pid" >/dev/null 2>&1 || true
unset PULSE_SERVER

echo
if [ "$failures" -gt 0 ]; then
  echo "wine smoke test: $failures failed (screens and log in $work)"
  exit 1
fi
echo "wine smoke test: all checks passed"
