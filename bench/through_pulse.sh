#!/usr/bin/env bash
# The figures through a private PulseAudio server (a null sink, its monitor
# listened to): PLAY to the first sound the server plays and STOP to its
# silence for both players; then the dropouts under full load, side by side:
# a 20 s tone played by sonrel_v2, sonrel_dm, FluidSynth's own player and
# paplay, each while every core runs a busy loop at ordinary priority, each
# started without CAP_SYS_NICE as a user's session would (CI and this bench
# may run as root), the monitor recorded with parecord. A dropout is a run
# of 2 ms frames 40 dB below the tone.
# Usage: bash bench/through_pulse.sh BIN WORK RAW SOUNDFONT (bench/run.sh
# calls it; WORK holds make_bench_song's blip.mid)
set -euo pipefail
bin=$1
work=$2
raw=$3
soundfont=$4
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
stop_all() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  rm -rf "$pulse"
}
trap stop_all EXIT
for _ in $(seq 100); do "${client[@]}" pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"${client[@]}" pactl info >/dev/null || { echo "the private PulseAudio did not start:"; cat "$work/pulseaudio.log"; exit 1; }

collect() {  # collect PREFIX: RESULT lines into the raw figures
  local prefix=$1 line
  while read -r line; do
    case $line in
      RESULT\ *) set -- $line; echo "$prefix.$2 $3" >>"$raw" ;;
    esac
  done
}

for p in v2 dm; do
  "${client[@]}" "$bin/bench_player_$p" server "$work/blip.mid" | collect "sonrel_$p"
done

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
