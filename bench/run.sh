#!/usr/bin/env bash
# The benchmarks against the peers, in one command: builds the suite in
# release mode into build/bench, makes its own inputs, runs every figure
# several times, prints a table of medians with the ratio to each peer and to
# each goal, and writes build/bench/results.md and build/bench/ratios.png.
# Usage: bash bench/run.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
work=$out/work
soundfont=/usr/share/sounds/sf2/default-GM.sf2
audio_seconds=60
mkdir -p "$out" "$work"
raw=$out/results.raw
: >"$raw"

# ---------------------------------------------------------------- packages
need=()
command -v fluidsynth >/dev/null || need+=(fluidsynth)
command -v timidity >/dev/null || need+=(timidity)
[ -x /usr/bin/time ] || need+=(time)
command -v Xvfb >/dev/null || need+=(xvfb)
command -v convert >/dev/null || need+=(imagemagick)
[ -f "$soundfont" ] || need+=(fluid-soundfont-gm)
command -v pulseaudio >/dev/null || need+=(pulseaudio)
command -v parecord >/dev/null || need+=(pulseaudio-utils)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}"
fi

# ---------------------------------------------------------------- build
echo "building (release) into $out"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$work/cmake.log"
cmake --build "$out" -j6 --target make_bench_song bench_player_v2 bench_player_dm \
  bench_list bench_shutdown_dm bench_dropouts bench_render_offline >"$work/build.log"
bin=$out/bench

"$bin/make_bench_song" "$work"
cp "$work/blip.mid" "$work/blip2.mid"
song=$work/song60.mid
printf 'soundfont %s\n' "$soundfont" >"$work/timidity.cfg"

source "$(dirname "${BASH_SOURCE[0]}")/collect.sh"

# /usr/bin/time -v's CPU seconds and peak RSS (MB) of one run.
time_figures() {  # time_figures NAME LOG
  local user sys rss
  user=$(awk -F': ' '/User time/ {print $2}' "$2")
  sys=$(awk -F': ' '/System time/ {print $2}' "$2")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$2")
  echo "$1.cpu_per_audio_s $(awk -v u="$user" -v s="$sys" -v a="$audio_seconds" 'BEGIN {printf "%.4f", (u + s) / a}')" >>"$raw"
  echo "$1.rss_mb $(awk -v r="$rss" 'BEGIN {printf "%.1f", r / 1024}')" >>"$raw"
}

headless=(env SONREL_HEADLESS=1 SONREL_AUDIO=none)
runs=3

# ---------------------------------------------------------------- rendering cost and memory
echo "rendering cost: the ${audio_seconds} s song, ${runs} runs of each program in real time (in parallel), then the peers"
pids=()
for i in $(seq $runs); do
  for p in v2 dm; do
    # A copy each: sonrel_dm opens its song exclusively, as the program does,
    # and one whose open meets another's plays nothing and waits for ever.
    cp "$song" "$work/song60_${p}_$i.mid"
    "${headless[@]}" /usr/bin/time -v -o "$work/time_${p}_$i.log" \
      "$bin/bench_player_$p" play "$work/song60_${p}_$i.mid" >"$work/play_${p}_$i.out" 2>&1 &
    pids+=($!)
  done
done
# Meanwhile our offline render again, paced in real time: in 256-frame
# slices (as a renderer woken for every block) and in one-second bursts (as
# the silent sink renders): what the pace itself costs the same synthesis.
for block in 256 44100; do
  "$bin/bench_render_offline" "$song" "$block" paced >"$work/paced_$block.out" 2>&1 &
  pids+=($!)
done
for i in $(seq $runs); do
  /usr/bin/time -v -o "$work/time_fluidsynth_$i.log" \
    fluidsynth -ni -q -F "$work/fluidsynth.wav" -r 44100 "$soundfont" "$song" >/dev/null 2>&1
  time_figures fluidsynth "$work/time_fluidsynth_$i.log"
  /usr/bin/time -v -o "$work/time_timidity_$i.log" \
    timidity -c "$work/timidity.cfg" -Ow -s 44100 -o "$work/timidity.wav" "$song" >/dev/null 2>&1
  time_figures timidity "$work/time_timidity_$i.log"
done
for pid in "${pids[@]}"; do wait "$pid"; done
# Our sequencer through our synthesizer, offline: what real time adds is the
# players' figure less this one.
for i in $(seq $runs); do
  "$bin/bench_render_offline" "$song" | collect sonrel_offline
done
collect sonrel_paced_256 <"$work/paced_256.out"
collect sonrel_paced_1s <"$work/paced_44100.out"
for i in $(seq $runs); do
  for p in v2 dm; do
    grep -q '^RESULT played_seconds' "$work/play_${p}_$i.out" || { echo "sonrel_$p did not play:"; cat "$work/play_${p}_$i.out"; exit 1; }
    time_figures "sonrel_$p" "$work/time_${p}_$i.log"
  done
done

# ---------------------------------------------------------------- window on screen
display_note="headless (no Xvfb)"
xvfb_pid=
if command -v Xvfb >/dev/null; then
  : >"$work/display.txt"
  # Xvfb picks a free display itself and writes its number into the file.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display_number=
  for _ in $(seq 100); do
    display_number=$(tr -dc 0-9 <"$work/display.txt")
    [ -n "$display_number" ] && break
    sleep 0.1
  done
  if [ -n "$display_number" ]; then display_note="with the GTK display on a private Xvfb"; fi
fi
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap stop_xvfb EXIT
echo "window on screen ($display_note)"
for p in v2 dm; do
  if [ -n "${display_number:-}" ]; then
    env -u SONREL_HEADLESS DISPLAY=":$display_number" SONREL_AUDIO=none "$bin/bench_player_$p" window | collect "sonrel_$p"
  else
    "${headless[@]}" "$bin/bench_player_$p" window | collect "sonrel_$p"
  fi
done
if [ -n "${display_number:-}" ]; then
  env -u SONREL_HEADLESS DISPLAY=":$display_number" SONREL_AUDIO=none "$bin/bench_list" window | collect sonrel_list
else
  "${headless[@]}" "$bin/bench_list" window | collect sonrel_list
fi
# Headless too, which leaves the display's own start-up out.
for p in v2 dm; do
  "${headless[@]}" "$bin/bench_player_$p" window | sed 's/window_ms/window_headless_ms/' | collect "sonrel_$p"
done
"${headless[@]}" "$bin/bench_list" window | sed 's/window_ms/window_headless_ms/' | collect sonrel_list
stop_xvfb

# ---------------------------------------------------------------- time to sound and gaps
echo "time to sound and gaps between songs (WAV sink)"
for p in v2 dm; do
  wav=$work/sound_$p.wav
  env SONREL_HEADLESS=1 SONREL_AUDIO="wav:$wav" "$bin/bench_player_$p" sound "$work/blip.mid" "$wav" | collect "sonrel_$p"
  for mode in off repeatall repeatone; do
    for i in $(seq $runs); do
      wav=$work/gaps_${p}_${mode}_$i.wav
      env SONREL_HEADLESS=1 SONREL_AUDIO="wav:$wav" "$bin/bench_player_$p" gaps "$mode" "$work" "$wav" | collect "sonrel_$p"
    done
  done
done

# ---------------------------------------------------------------- lists
echo "list load and save (512 paths of 511 bytes)"
for p in v2 dm; do
  "${headless[@]}" "$bin/bench_player_$p" listload "$work/full.snl" | collect "sonrel_$p"
done
"${headless[@]}" "$bin/bench_list" lists "$work/full.snl" "$work" | collect sonrel_list
bash "$root/bench/odd_names.sh" 4000 "$bin" "$raw"
"${headless[@]}" "$bin/bench_list" huge "$work" | collect sonrel_list

# ---------------------------------------------------------------- shutdown
echo "shutdown (WM_CLOSE to process end)"
for p in v2 dm; do
  "${headless[@]}" "$bin/bench_player_$p" shutdown "$song" | collect "sonrel_$p"
done
"${headless[@]}" "$bin/bench_list" shutdown | collect sonrel_list
"${headless[@]}" "$bin/bench_shutdown_dm" >"$work/shutdown_dm_cases.txt"

# ---------------------------------------------------------------- through PulseAudio
echo "through a private PulseAudio: time to sound and to silence, then dropouts under full load (a 20 s tone each)"
bash "$root/bench/through_pulse.sh" "$bin" "$work" "$raw" "$soundfont" "${display_number:-}"

# ---------------------------------------------------------------- hostile songs and the size limit
cmake --build "$out" -j6 --target bench_hostile >>"$work/build.log"
bash "$root/bench/hostile.sh" "$bin" "$work" "$raw" "$out"

# ---------------------------------------------------------------- table
bash "$root/bench/report.sh" "$raw" "$out" "$work/shutdown_dm_cases.txt" "$display_note"
cat "$out/hostile.md" >>"$out/results.md"
