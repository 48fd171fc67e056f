#!/usr/bin/env bash
# What the real sonrel_v2.exe plays under Wine, through Wine's own MCI
# sequencer: a MIDI output driver of ours (midi_recorder.dll) stands in for
# the prefix's MIDI mapper and writes down every message it is sent, with
# its time; each case of the table below drives the player through its
# buttons and Wine's real dialogs, and recording.py checks the plays against
# the songs (playback_songs.py). With the Linux build's linux_playback, each
# case is played on our own layer too, checked the same way, and compared
# with Wine's recording event for event.
# Usage: tests/system/wine/playback.sh EXE_DIR HELPER_DIR [LINUX_PLAYBACK]
# (HELPER_DIR holds midi_recorder.dll).
set -euo pipefail
exe_dir="$(cd "$1" && pwd)"
helper_dir="$(cd "$2" && pwd)"
linux_playback="${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work_name=sonrel-wine-play
source "$here/session.sh"

# The recorder in place of the MIDI mapper, which is the output the MCI
# sequencer opens; the native DLL is taken over Wine's own.
cp "$helper_dir/midi_recorder.dll" "$WINEPREFIX/drive_c/windows/system32/midimap.dll"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;midimap=n"

python3 "$here/playback_songs.py" "$work/songs"
songs="$work/songs/songs.json"
song_file() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]]["file"])' "$songs" "$1"; }

# A list file of the songs named (A,B,...), its paths in code page 932.
write_list() {  # names file
  local name
  : >"$2"
  for name in ${1//,/ }; do
    printf '%s\0' "$(windows_path "$work/songs/$(song_file "$name")")" | iconv -f UTF-8 -t CP932 >>"$2"
  done
}

# How many lines of a kind the recording holds: opens, ends (closes) or
# notes (note-ons).
recorded() {  # kind
  local pattern count
  case "$1" in
    opens) pattern=' open$' ;;
    ends) pattern=' close$' ;;
    notes) pattern=' short 9[0-9A-F] [0-9A-F]{2} ([1-7][0-9A-F]|0[1-9A-F])$' ;;
  esac
  count="$(grep -cE "$pattern" "$recording" 2>/dev/null)" || true
  echo "${count:-0}"
}

# Waits until `count` of a kind came since the last PLAY; false after 15 s
# (the check of the recording then says what is missing).
declare -A at_play
wait_recorded() {  # kind count
  for _ in $(seq 150); do
    [ $(($(recorded "$1") - ${at_play[$1]:-0})) -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "   the recording never held $2 $1"
  return 1
}

# One command word of a case.
run_command() {  # word
  case "$1" in
    list) click 144 48; wait_dialog "LIST OPEN opens its dialog"
          answer_dialog "$(windows_path "$work/list.snl")" ;;
    open) click 48 48; wait_dialog "MIDI OPEN opens its dialog"
          answer_dialog "$(windows_path "$work/songs/$(song_file "$case_list")")" ;;
    play) for kind in opens ends notes; do at_play[$kind]="$(recorded "$kind")"; done
          click 32 16 ;;
    stop) click 96 16 ;;
    loop) click 160 16 ;;
    select:*) click 260 $((9 + 17 * ${1#select:})) ;;
    opens:* | ends:* | notes:*) wait_recorded "${1%%:*}" "${1#*:}" ;;
    quiet) sleep 1.5 ;;  # long enough for a next song to have started
    shows-play) shot; expect_pixels "$case_name: the panel shows PLAY" 128 68 40 16 green 10 ;;
    *) fail "unknown command word '$1'" ;;
  esac
}

# name | songs of the list (the one song, for MIDI OPEN) | commands | plays
# (the waits opens:N, ends:N and notes:N count from the last play)
# (recording.py tells the words of the plays: A whole, A- cut short,
# ? any song of the list, | started by PLAY, . nothing more, + one more).
cases=(
  "three songs in order, then nothing|A,B,C|list play ends:3 quiet|A B C ."
  "repeat one plays the song again|A,B|list loop play opens:4 stop quiet|A A A +"
  "repeat all wraps to the first|A,B,C|list loop loop play opens:5 stop quiet|A B C A +"
  "random picks songs of the list|A,B,C|list loop loop loop play opens:5 stop quiet|? ? ? ? +"
  "STOP mid-song, PLAY again from its start|L,B|list play notes:3 stop quiet play notes:2 stop quiet|L- | L- ."
  "the song after the caret follows|L,B,C|list play notes:2 select:1 ends:2 quiet select:1 play ends:2 quiet|L C | B C ."
  "MIDI OPEN plays its one song once|B|open play ends:1 quiet|B ."
  "a code page 932 name with 0x5C as its second byte|S|list play ends:1 quiet|S ."
  "an RMID file|R|list play opens:1 ends:1 quiet|R ."
  "an unplayable entry stops the list|A,X,C|list play ends:1 quiet shows-play|A ."
  "tempo changes|T|list play ends:1 quiet|T ."
  "format 1, same-tick events track by track|F|list play ends:1 quiet|F ."
)

# Where Wine 8.0's sequencer is known to be wrong: what it does instead, and
# why that is its fault and not the player's. The case passes with either
# outcome and says which it saw.
declare -A wine_fault_plays wine_fault_reason
wine_fault_plays["an RMID file"]="."
wine_fault_reason["an RMID file"]="Wine's sequencer refuses a RIFF RMID file: its open seeks to the end of the RIFF chunk before it looks for the 'data' chunk inside it (its trace: 'mmioDescend outside parent chunk'), while RMID files are among what the MCI sequencer plays; the Linux build plays it"

# The soundfont of both renders: the one our layer takes by default.
soundfont=/usr/share/sounds/sf2/default-GM.sf2
[ -f "$soundfont" ] || soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2

# Wine's recording rendered by FluidSynth against the Linux build's own
# sound of the case, song by song (cases of whole songs in a fixed order).
compare_renders() {  # linux_log linux_wav
  local prefix="$work/wine-$number" count n
  count="$(python3 "$here/render.py" midi "$recording.checked" "$prefix")"
  for n in $(seq "$count"); do
    timeout 120 fluidsynth -n -i -q -r 44100 -g 0.2 -R 1 -C 1 -o synth.polyphony=256 -F "$prefix-$n.wav" \
      "$soundfont" "$prefix-$n.mid" >>"$log" 2>&1 || echo "   fluidsynth failed on $prefix-$n.mid"
  done
  if python3 "$here/render.py" compare "$recording.checked" "$prefix" "$1" "$2"; then
    pass "$case_name: Wine's recording rendered sounds as the Linux build"
  else
    fail "$case_name: Wine's recording rendered does not sound as the Linux build"
  fi
}

# The case on the Linux build, and its log against Wine's recording.
compare_with_linux() {
  local linux_log="$work/linux-$number.txt" linux_wav="$work/linux-$number.wav" first="${case_list%%,*}"
  echo "-- on the Linux build"
  if ! SONREL_SOUNDFONT="$soundfont" SONREL_AUDIO="wav:$linux_wav" \
    "$linux_playback" "$linux_log" "$(windows_path "$work/list.snl")" \
    "$(windows_path "$work/songs/$(song_file "$first")")" $commands; then
    fail "$case_name: the Linux build's run"
  fi
  local both_right="$wine_right"
  if python3 "$here/recording.py" "$songs" "$case_list" "$plays" "$linux_log"; then
    pass "$case_name, on the Linux build"
  else
    fail "$case_name, on the Linux build (its log in $linux_log)"
    both_right=""
  fi
  if [ -n "$wine_fault" ]; then
    echo "   not compared with Wine's recording: Wine's fault, above"
  elif python3 "$here/recording.py" "$songs" "$case_list" "$plays" "$recording.checked" "$linux_log" >/dev/null; then
    pass "$case_name: Wine and the Linux build sent the same, event for event"
  else
    python3 "$here/recording.py" "$songs" "$case_list" "$plays" "$recording.checked" "$linux_log" | grep against || true
    fail "$case_name: Wine and the Linux build differ"
  fi
  # Sounds compared where both played the case right, with whole songs in
  # a fixed order.
  if [ -n "$both_right" ] && ! grep -qE '(^| )([?+]|[A-Z]-)( |$)' <<<"$plays"; then
    compare_renders "$linux_log" "$linux_wav"
  fi
}

# One case of the table, on Wine and then on the Linux build.
run_case() {
  recording="$work/recording-$number.txt"
  rm -f "$recording"
  export SONREL_MIDI_RECORD="$(windows_path "$recording")"
  write_list "$case_list" "$work/list.snl"
  echo "== $case_name"
  if start_program sonrel_v2.exe "Sonrel Ver 2.06"; then
    # A wait in vain ends the case's commands: what came is checked.
    for word in $commands; do run_command "$word" || break; done
    cp "$recording" "$recording.checked" 2>/dev/null || : >"$recording.checked"
    wine_fault="" wine_right=""
    if python3 "$here/recording.py" "$songs" "$case_list" "$plays" "$recording.checked"; then
      pass "$case_name"
      wine_right=1
    elif [ -n "${wine_fault_plays[$case_name]:-}" ] &&
      python3 "$here/recording.py" "$songs" "$case_list" "${wine_fault_plays[$case_name]}" "$recording.checked"; then
      pass "$case_name: Wine's own fault, as known: ${wine_fault_reason[$case_name]}"
      wine_fault=1
    else
      fail "$case_name (recording in $recording)"
    fi
    close_program sonrel_v2
    if [ -n "$linux_playback" ]; then compare_with_linux; fi
  fi
}

# Each case drives real windows under Wine; on a loaded machine Wine's own
# sequencer can fall behind its clock, so a failed case gets one more try,
# printed, and counts as failed only if that fails too.
started=$SECONDS
number=0
for row in "${cases[@]}"; do
  IFS='|' read -r case_name case_list commands plays <<<"$row"
  number=$((number + 1))
  before=$failures
  run_case
  if [ "$failures" -gt "$before" ]; then
    echo "== retry: $case_name (failed once, above)"
    failures=$before
    run_case
  fi
done
echo "playback table: $number cases in $((SECONDS - started)) s"

echo
if [ "$failures" -gt 0 ]; then
  echo "wine playback test: $failures failed (recordings and log in $work)"
  exit 1
fi
echo "wine playback test: all checks passed"
