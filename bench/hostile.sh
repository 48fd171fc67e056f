#!/usr/bin/env bash
# Hostile songs and the size limit, ours beside FluidSynth's own player on
# the same synthesizer and soundfont (bench_hostile): STOP while each
# hostile song plays until what follows is silent, closing the output, and
# the open of a 64 MiB song (seconds, and the peak RSS above the idle
# program). Each figure a process of its own, several runs; medians go to
# OUT/hostile.md and are printed, every run to RAW.
# Usage: bash bench/hostile.sh BIN WORK RAW OUT
set -euo pipefail
bin=$1
work=$2
raw=$3
out=$4
runs=3
songs=(SysexFlood DenseEvents MillionNoteOns FullChord AtTheSizeLimit)

source "$(dirname "${BASH_SOURCE[0]}")/collect.sh"

echo "hostile songs: STOP and close while each plays, ${runs} runs each, ours and FluidSynth's player"
for song in "${songs[@]}"; do
  for i in $(seq $runs); do
    env SONREL_AUDIO=none "$bin/bench_hostile" stop ours "$song" "$work" 2>/dev/null | collect "sonrel_hostile_$song"
    "$bin/bench_hostile" stop fluid "$song" "$work" 2>/dev/null | collect "fluidsynth_hostile_$song"
  done
done
echo "the open of a 64 MiB song, ${runs} runs each"
"$bin/bench_hostile" write "$work/limit64.mid"
for i in $(seq $runs); do
  env SONREL_AUDIO=none "$bin/bench_hostile" open ours "$work/limit64.mid" 2>/dev/null | collect sonrel_open64
  "$bin/bench_hostile" open fluid "$work/limit64.mid" 2>/dev/null | collect fluidsynth_open64
done
file_mb=$(awk -v b="$(stat -c %s "$work/limit64.mid")" 'BEGIN {printf "%.1f", b / 1048576}')
rm -f "$work/limit64.mid"

median() {
  awk -v key="$1" '$1 == key {print $2}' "$raw" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
fmt() { awk -v v="$1" -v p="$2" 'BEGIN {if (v == "-") print "-"; else printf "%." p "f\n", v}'; }
meets() { awk -v v="$1" -v g="$2" 'BEGIN {print (v != "-" && v <= g) ? "yes" : "no"}'; }

table=$out/hostile.md
{
  echo "## Hostile songs and the size limit"
  echo
  echo "Medians of $runs runs; FluidSynth's player runs on the same synthesizer, rendered in real time on a thread"
  echo "of its own; its STOP is timed until a block begun after it is done (what follows is silent)."
  echo
  echo "| figure | ours | goal | meets | FluidSynth's player |"
  echo "|---|---|---|---|---|"
  for song in "${songs[@]}"; do
    v=$(median "sonrel_hostile_$song.stop_ms")
    echo "| STOP while $song plays (ms) | $(fmt "$v" 1) | 100 | $(meets "$v" 100) | $(fmt "$(median "fluidsynth_hostile_$song.stop_ms")" 1) |"
  done
  for song in "${songs[@]}"; do
    v=$(median "sonrel_hostile_$song.close_ms")
    echo "| close while $song plays (ms) | $(fmt "$v" 1) | 100 | $(meets "$v" 100) | $(fmt "$(median "fluidsynth_hostile_$song.close_ms")" 1) |"
  done
  v=$(median sonrel_open64.open_s)
  echo "| open of a ${file_mb} MiB song (s) | $(fmt "$v" 3) | 1 | $(meets "$v" 1) | $(fmt "$(median fluidsynth_open64.open_s)" 3) |"
  v=$(median sonrel_open64.open_peak_above_idle_mb)
  limit=$(awk -v f="$file_mb" 'BEGIN {printf "%.0f", 4 * f * 1.048576}')
  echo "| peak RSS above the idle program at that open (MB) | $(fmt "$v" 1) | $limit (4 x the file) | $(meets "$v" "$limit") | $(fmt "$(median fluidsynth_open64.open_peak_above_idle_mb)" 1) |"
} >"$table"
cat "$table"
