#!/usr/bin/env bash
# The figures through a private PulseAudio server (a null sink, its monitor
# listened to): PLAY to the first sound the server plays and STOP to its
# silence for both players, PLAY once the stream has rested, and how long
# the window is held while a server takes the connection and never
# answers; then the dropouts under full load, side by side:
# a 20 s tone played by sonrel_v2, sonrel_dm, FluidSynth's own player and
# paplay, each while every core runs a busy loop at ordinary priority, each
# started without CAP_SYS_NICE as a user's session would (CI and this bench
# may run as root), the monitor recorded with parecord. A dropout is a run
# of 2 ms frames 40 dB below the tone.
# Usage: bash bench/through_pulse.sh BIN WORK RAW SOUNDFONT [DISPLAY_NUMBER]
# (bench/run.sh calls it with its own private Xvfb's number; without one a
# private Xvfb is started here; WORK holds make_bench_song's blip.mid)
set -euo pipefail
bin=$1
work=$2
raw=$3
soundfont=$4
display_number=${5:-}
tone_seconds=20

pulse=$(mktemp -d /tmp/sonrel-bench-pulse-XXXXXX)
mkdir -m 700 "$pulse/runtime" "$pulse/home"
cat >"$pulse/server.pa" <<PA
load-module module-null-sink sink_name=out rate=44100 norewinds=1
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse/runtime/native
set-default-sink out
PA
echo "autospawn = no" >"$pulse/client.conf"
session=(XDG_RUNTIME_DIR="$pulse/runtime" HOME="$pulse/home" PULSE_CLIENTCONFIG="$pulse/client.conf")
client=(env -u SONREL_AUDIO "${session[@]}" PULSE_SERVER="unix:$pulse/runtime/native" SONREL_HEADLESS=1)
env "${session[@]}" pulseaudio -n -F "$pulse/server.pa" --exit-idle-time=-1 --daemonize=no \
  --use-pid-file=no >"$work/pulseaudio.log" 2>&1 &
pulse_pid=$!
busy=()
xvfb_pid=
stop_all() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  rm -rf "$pulse"
}
trap stop_all EXIT
for _ in $(seq 100); do "${client[@]}" pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"${client[@]}" pactl info >/dev/null || { echo "the private PulseAudio did not start:"; cat "$work/pulseaudio.log"; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/collect.sh"

for p in v2 dm; do
  "${client[@]}" "$bin/bench_player_$p" server "$work/blip.mid" | collect "sonrel_$p"
  # The harness points PULSE_SERVER at a socket of its own that never answers.
  "${client[@]}" "$bin/bench_player_$p" unanswered "$work/blip.mid" | collect "sonrel_$p"
done

# ---- CPU and memory as users run the players: the GTK display on a private
# Xvfb and the sound through this server, all four programs at once on the
# 60 s song (each its own stream), twice. Beside them FluidSynth's own
# player and TiMidity++ through the same server (TiMidity++ through libao's
# PulseAudio output, the Debian build having no PulseAudio mode of its own).
# The private memory is the peak of RssAnon and of Pss_Anon, sampled twice a
# second.
song=$work/song60.mid
audio_seconds=60
printf 'default_driver=pulse\n' >"$pulse/home/.libao"
if [ -z "$display_number" ]; then
  : >"$work/users_display.txt"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/users_display.txt" >"$work/users_xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    display_number=$(tr -dc 0-9 <"$work/users_display.txt")
    [ -n "$display_number" ] && break
    sleep 0.1
  done
fi
[ -n "$display_number" ] || { echo "the private Xvfb did not start"; exit 1; }
shown=(env -u SONREL_AUDIO -u SONREL_HEADLESS "${session[@]}" PULSE_SERVER="unix:$pulse/runtime/native"
  DISPLAY=":$display_number")

watch_memory() {  # watch_memory PID NAME: peak private memory of PID while it runs
  local pid=$1 name=$2 anon=0 pss=0 a p
  while kill -0 "$pid" 2>/dev/null; do
    a=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    p=$(awk '/^Pss_Anon:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    [ -n "$a" ] && [ "$a" -gt "$anon" ] && anon=$a
    [ -n "$p" ] && [ "$p" -gt "$pss" ] && pss=$p
    sleep 0.5
  done
  echo "$name.rt_anon_mb $(awk -v k="$anon" 'BEGIN {printf "%.1f", k / 1024}')" >>"$raw"
  echo "$name.rt_pss_anon_mb $(awk -v k="$pss" 'BEGIN {printf "%.1f", k / 1024}')" >>"$raw"
}
rt_figures() {  # rt_figures NAME LOG: CPU per audio second and peak RSS of a real-time run
  local user sys rss
  user=$(awk -F': ' '/User time/ {print $2}' "$2")
  sys=$(awk -F': ' '/System time/ {print $2}' "$2")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$2")
  echo "$1.rt_cpu_per_audio_s $(awk -v u="$user" -v s="$sys" -v a="$audio_seconds" 'BEGIN {printf "%.4f", (u + s) / a}')" >>"$raw"
  echo "$1.rt_rss_mb $(awk -v r="$rss" 'BEGIN {printf "%.1f", r / 1024}')" >>"$raw"
}
for round in 1 2; do
  watchers=()
  players=()
  for p in sonrel_v2 sonrel_dm fluidsynth timidity; do
    case $p in
      sonrel_v2) command=("${shown[@]}" /usr/bin/time -v -o "$work/rt_$p.log" "$bin/bench_player_v2" play "$song") ;;
      sonrel_dm) command=("${shown[@]}" /usr/bin/time -v -o "$work/rt_$p.log" "$bin/bench_player_dm" play "$song") ;;
      fluidsynth) command=("${client[@]}" /usr/bin/time -v -o "$work/rt_$p.log"
                           fluidsynth -ni -q -a pulseaudio -r 44100 "$soundfont" "$song") ;;
      timidity) command=("${client[@]}" /usr/bin/time -v -o "$work/rt_$p.log"
                         timidity -c "$work/timidity.cfg" -OO -s 44100 "$song") ;;
    esac
    "${command[@]}" >"$work/rt_$p.out" 2>&1 &
    players+=("$!:$p")
  done
  for entry in "${players[@]}"; do
    # /usr/bin/time's child is the program itself.
    pid=${entry%%:*}
    child=
    for _ in $(seq 50); do
      child=$(pgrep -P "$pid" | head -1 || true)
      [ -n "$child" ] && break
      sleep 0.1
    done
    [ -n "$child" ] && { watch_memory "$child" "${entry#*:}" & watchers+=($!); }
  done
  for entry in "${players[@]}"; do
    wait "${entry%%:*}" || { echo "${entry#*:} did not play through the server:"; cat "$work/rt_${entry#*:}.out"; exit 1; }
    rt_figures "${entry#*:}" "$work/rt_${entry#*:}.log"
  done
  for w in "${watchers[@]}"; do wait "$w" || true; done
done
kill "$xvfb_pid" 2>/dev/null || true

"$bin/bench_dropouts" song "$work/tone20.mid" "$tone_seconds"
fluidsynth -ni -q -F "$work/tone20.wav" -r 44100 "$soundfont" "$work/tone20.mid" >/dev/null 2>&1
unprivileged=()
[ "$(id -u)" -eq 0 ] && unprivileged=(setpriv --bounding-set -sys_nice --inh-caps -sys_nice)

for p in sonrel_v2 sonrel_dm fluidsynth paplay; do
  wav=$work/dropouts_$p.wav
  "${client[@]}" parecord --device=out.monitor --latency-msec=20 --file-format=wav --format=s16le \
    --rate=44100 --channels=2 "$wav" &
  recorder=$!
  sleep 0.5
  busy=()
  for _ in $(seq "$(nproc)"); do
    timeout $((tone_seconds + 15)) sh -c 'while :; do :; done' &
    busy+=($!)
  done
  case $p in
    sonrel_v2) command=("$bin/bench_player_v2" play "$work/tone20.mid") ;;
    sonrel_dm) command=("$bin/bench_player_dm" play "$work/tone20.mid") ;;
    fluidsynth) command=(fluidsynth -ni -q -a pulseaudio -r 44100 "$soundfont" "$work/tone20.mid") ;;
    paplay) command=(paplay "$work/tone20.wav") ;;
  esac
  "${client[@]}" "${unprivileged[@]}" "${command[@]}" >"$work/dropouts_$p.out" 2>&1 ||
    { echo "$p did not play:"; cat "$work/dropouts_$p.out"; exit 1; }
  kill "${busy[@]}" 2>/dev/null || true
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
  sleep 0.5
  kill -INT "$recorder"
  wait "$recorder" || true
  "$bin/bench_dropouts" count "$wav" | collect "$p"
done
