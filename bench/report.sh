#!/usr/bin/env bash
# Turns bench/run.sh's raw figures ("program.figure value" lines) into the
# table of medians with the ratios to the peers and to the goals: printed,
# written to OUT/results.md, and drawn as OUT/ratios.png.
# Usage: bash bench/report.sh RAW OUT [SHUTDOWN_CASES] [DISPLAY_NOTE]
set -euo pipefail
raw=$1
out=$2
cases=${3:-}
display_note=${4:-}

median() {  # median KEY: the median of the values recorded under KEY, or "-"
  awk -v key="$1" '$1 == key {print $2}' "$raw" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
runs() { awk -v key="$1" '$1 == key' "$raw" | wc -l; }
ratio() {  # ratio A B: A / B to two places, "-" when either is missing
  awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f\n", a / b}'
}
fmt() { awk -v v="$1" -v p="$2" 'BEGIN {if (v == "-") print "-"; else printf "%." p "f\n", v}'; }

fs_cpu=$(median fluidsynth.cpu_per_audio_s)
tm_cpu=$(median timidity.cpu_per_audio_s)
fs_rss=$(median fluidsynth.rss_mb)
tm_rss=$(median timidity.rss_mb)

table=$out/results.md
chart_data=$out/ratios.dat
: >"$chart_data"
{
  echo "# Benchmarks against the peers"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end (other work on the machine slows the timed figures)."
  echo "Medians of several runs; the soundfont for all is /usr/share/sounds/sf2/default-GM.sf2."
  echo
  echo "| figure | program | median | runs | goal | meets | x fluidsynth | x timidity |"
  echo "|---|---|---|---|---|---|---|---|"
} >"$table"

row() {  # row FIGURE PROGRAM VALUE RUNS GOAL MEETS FS TM
  echo "| $1 | $2 | $3 | $4 | $5 | $6 | $7 | $8 |" >>"$table"
}
# chart NAME RATIO: one bar of the chart, where 1.0 is the goal.
chart() { [ "$2" != "-" ] && echo "$1 $2" >>"$chart_data" || true; }

# Rendering cost: the players in real time (headless, silent sink) against
# the peers' offline renders, at most 1.15 x FluidSynth's; sonrel_offline is
# our sequencer through our synthesizer offline (the synthesis without the
# price of real time), sonrel_paced_256 and sonrel_paced_1s the same paced
# in real time in 256-frame slices and in one-second bursts (one run each).
for p in fluidsynth timidity sonrel_offline sonrel_paced_256 sonrel_paced_1s sonrel_v2 sonrel_dm; do
  v=$(median $p.cpu_per_audio_s)
  meets=
  goal=-
  if [ "$p" = sonrel_v2 ] || [ "$p" = sonrel_dm ]; then
    goal="<= 1.15 x fluidsynth"
    meets=$(awk -v v="$v" -v f="$fs_cpu" 'BEGIN {print (v != "-" && f != "-" && v <= 1.15 * f) ? "yes" : "no"}')
    chart "CPU_$p/fluidsynth" "$(ratio "$v" "$(awk -v f="$fs_cpu" 'BEGIN {print (f == "-") ? "-" : 1.15 * f}')")"
  fi
  row "CPU s per audio s, offline peers and ours in real time" $p "$(fmt "$v" 4)" "$(runs $p.cpu_per_audio_s)" "$goal" "$meets" \
    "$(ratio "$v" "$fs_cpu")" "$(ratio "$v" "$tm_cpu")"
done
# As users run them: everything in real time through the private
# PulseAudio, the players with the GTK display on Xvfb.
rt_fs_cpu=$(median fluidsynth.rt_cpu_per_audio_s)
rt_tm_cpu=$(median timidity.rt_cpu_per_audio_s)
rt_fs_rss=$(median fluidsynth.rt_rss_mb)
rt_tm_rss=$(median timidity.rt_rss_mb)
rt_fs_anon=$(median fluidsynth.rt_anon_mb)
rt_tm_anon=$(median timidity.rt_anon_mb)
for p in fluidsynth timidity sonrel_v2 sonrel_dm; do
  v=$(median $p.rt_cpu_per_audio_s)
  [ "${p#sonrel}" != "$p" ] && chart "CPU_rt_$p/fluidsynth" "$(ratio "$v" "$rt_fs_cpu")"
  row "CPU s per audio s, real time through PulseAudio (players with the display)" $p "$(fmt "$v" 4)" \
    "$(runs $p.rt_cpu_per_audio_s)" - - "$(ratio "$v" "$rt_fs_cpu")" "$(ratio "$v" "$rt_tm_cpu")"
done
for p in fluidsynth timidity sonrel_v2 sonrel_dm; do
  v=$(median $p.rt_rss_mb)
  row "peak RSS playing through PulseAudio (MB, players with the display)" $p "$(fmt "$v" 1)" \
    "$(runs $p.rt_rss_mb)" - - "$(ratio "$v" "$rt_fs_rss")" "$(ratio "$v" "$rt_tm_rss")"
done
for p in fluidsynth timidity sonrel_v2 sonrel_dm; do
  v=$(median $p.rt_anon_mb)
  meets=
  goal=-
  if [ "${p#sonrel}" != "$p" ]; then
    goal="45 MB"
    meets=$(awk -v v="$v" 'BEGIN {print (v != "-" && v <= 45) ? "yes" : "no"}')
    chart "private_$p/goal" "$(ratio "$v" 45)"
  fi
  row "private memory playing through PulseAudio (MB, peak RssAnon, and Pss_Anon)" $p \
    "$(fmt "$v" 1) ($(fmt "$(median $p.rt_pss_anon_mb)" 1))" "$(runs $p.rt_anon_mb)" "$goal" "$meets" "$(ratio "$v" "$rt_fs_anon")" "$(ratio "$v" "$rt_tm_anon")"
done
for p in fluidsynth timidity sonrel_v2 sonrel_dm; do
  v=$(median $p.rss_mb)
  meets=
  if [ "${p#sonrel}" != "$p" ]; then
    meets=$(awk -v v="$v" 'BEGIN {print (v != "-" && v <= 70) ? "yes" : "no"}')
    chart "RSS_$p/goal" "$(ratio "$v" 70)"
  fi
  row "peak RSS while playing (MB)" $p "$(fmt "$v" 1)" "$(runs $p.rss_mb)" "70 MB" "$meets" \
    "$(ratio "$v" "$fs_rss")" "$(ratio "$v" "$tm_rss")"
done

# Figures against a goal in milliseconds: FIGURE KEY PROGRAM GOAL [CHART NAME]
goal_row() {
  local v meets
  v=$(median "$3.$2")
  meets=$(awk -v v="$v" -v g="$4" 'BEGIN {print (v != "-" && v <= g) ? "yes" : "no"}')
  row "$1" "$3" "$(fmt "$v" 1) ms" "$(runs "$3.$2")" "$4 ms" "$meets" - -
  [ -n "${5:-}" ] && chart "$5" "$(ratio "$v" "$4")"
  return 0
}
goal_row "window on screen ($display_note)" window_ms sonrel_v2 150 window_v2
goal_row "window on screen ($display_note)" window_ms sonrel_dm 250 window_dm
goal_row "window on screen ($display_note)" window_ms sonrel_list 150 window_list
goal_row "window on screen, headless" window_headless_ms sonrel_v2 150
goal_row "window on screen, headless" window_headless_ms sonrel_dm 250
goal_row "window on screen, headless" window_headless_ms sonrel_list 150
goal_row "time to sound, PLAY again" sound_ms sonrel_v2 30 sound_v2
goal_row "time to sound, PLAY again" sound_ms sonrel_dm 30 sound_dm
goal_row "time to sound, first PLAY of the run" sound_cold_ms sonrel_v2 30
goal_row "time to sound, first PLAY of the run" sound_cold_ms sonrel_dm 30
goal_row "time to sound through PulseAudio, PLAY again" server_sound_ms sonrel_v2 100
goal_row "time to sound through PulseAudio, PLAY again" server_sound_ms sonrel_dm 100
goal_row "time to sound through PulseAudio, first PLAY" server_sound_cold_ms sonrel_v2 100
goal_row "time to sound through PulseAudio, first PLAY" server_sound_cold_ms sonrel_dm 100
goal_row "STOP to silence through PulseAudio" server_stop_ms sonrel_v2 100
goal_row "STOP to silence through PulseAudio" server_stop_ms sonrel_dm 100
goal_row "time to sound through PulseAudio, PLAY after the stream rested" server_sound_rested_ms sonrel_v2 100
goal_row "time to sound through PulseAudio, PLAY after the stream rested" server_sound_rested_ms sonrel_dm 100
goal_row "window held by its start, server not answering" unanswered_start_ms sonrel_v2 150
goal_row "window held by its start, server not answering" unanswered_start_ms sonrel_dm 250
goal_row "window held by the first PLAY, server not answering" unanswered_first_play_ms sonrel_v2 100
goal_row "window held by the first PLAY, server not answering" unanswered_first_play_ms sonrel_dm 100
goal_row "window held by PLAY again, server not answering" unanswered_play_ms sonrel_v2 100
goal_row "window held by PLAY again, server not answering" unanswered_play_ms sonrel_dm 100
goal_row "window held by STOP, server not answering" unanswered_stop_ms sonrel_v2 100
goal_row "window held by STOP, server not answering" unanswered_stop_ms sonrel_dm 100
for mode in off repeatall repeatone; do
  goal_row "gap between songs, $mode" gap_${mode}_ms sonrel_v2 20 gap_${mode}_v2
  goal_row "gap between songs, $mode" gap_${mode}_ms sonrel_dm 20 gap_${mode}_dm
done
goal_row "full list, LIST OPEN" list_open_ms sonrel_v2 5 listopen_v2
goal_row "full list, LIST OPEN" list_open_ms sonrel_dm 5 listopen_dm
goal_row "full list, editor OPEN" editor_open_ms sonrel_list 5 editor_open
goal_row "full list, editor OK (save)" editor_save_ms sonrel_list 5 editor_save
# A folder of 4 000 songs, ASCII names beside names code page 932 cannot
# spell (each aliased), in one run (bench/odd_names.sh).
goal_row "4 000 ASCII names, editor ADD of 24" editor_add_ascii_ms sonrel_list 300
goal_row "4 000 names code page 932 cannot spell, editor ADD of 24" editor_add_odd_ms sonrel_list 300 add_odd_names
goal_row "4 000 ASCII names, editor OK (save beside them)" editor_save_ascii_ms sonrel_list 300
goal_row "4 000 names code page 932 cannot spell, editor OK (save beside them)" editor_save_odd_ms sonrel_list 300 save_odd_names
goal_row "256 MiB file with no NUL, editor OPEN" editor_open_huge_ms sonrel_list 1000
# Shutdown: sonrel_dm waits for its notification thread's hand-shake and
# 500 ms more, about 1 s in all; the others have nothing to wait for.
goal_row "shutdown, WM_CLOSE to process end" shutdown_ms sonrel_v2 100 shutdown_v2
goal_row "shutdown, WM_CLOSE to process end" shutdown_ms sonrel_dm 1100 shutdown_dm
goal_row "shutdown, WM_CLOSE to process end" shutdown_ms sonrel_list 100 shutdown_list

# Dropouts of a 20 s tone through PulseAudio while every core is busy, the
# players without the privilege to take real-time scheduling: none is the goal.
for p in sonrel_v2 sonrel_dm fluidsynth paplay; do
  v=$(median $p.dropouts)
  meets=
  if [ "${p#sonrel}" != "$p" ]; then
    meets=$(awk -v v="$v" 'BEGIN {print (v != "-" && v == 0) ? "yes" : "no"}')
  fi
  row "dropouts under full load (20 s tone, PulseAudio)" $p \
    "$v ($(median $p.dropout_ms) ms in all, longest $(median $p.dropout_longest_ms) ms)" \
    "$(runs $p.dropouts)" "0" "$meets" - -
done

if [ -n "$cases" ] && [ -s "$cases" ]; then
  {
    echo
    echo "sonrel_dm engine Shutdown by case (bench_shutdown_dm):"
    echo
    echo '```'
    cat "$cases"
    echo '```'
  } >>"$table"
fi
cat "$table"

# ---------------------------------------------------------------- chart
# Horizontal bars of measured / goal (CPU: / peer); the line at 1.0 is the goal.
png=$out/ratios.png
count=$(wc -l <"$chart_data")
if [ "$count" -gt 0 ] && command -v convert >/dev/null; then
  width=900
  bar=18
  left=230
  top=40
  height=$((top + count * (bar + 6) + 40))
  scale_max=$(awk 'BEGIN {m = 2} {if ($2 > m) m = $2} END {print (m > 10 ? 10 : m)}' "$chart_data")
  draw=()
  i=0
  while read -r name value; do
    y=$((top + i * (bar + 6)))
    shown=$(awk -v v="$value" -v m="$scale_max" 'BEGIN {print (v > m ? m : v)}')
    x2=$(awk -v v="$shown" -v m="$scale_max" -v l="$left" -v w="$width" 'BEGIN {printf "%d", l + v / m * (w - l - 80)}')
    colour=$(awk -v v="$value" 'BEGIN {print (v <= 1 ? "seagreen" : "firebrick")}')
    draw+=(-fill "$colour" -draw "rectangle $left,$y $x2,$((y + bar))")
    draw+=(-fill black -draw "text 8,$((y + 14)) '$name'" -draw "text $((x2 + 6)),$((y + 14)) '$value'")
    i=$((i + 1))
  done <"$chart_data"
  one=$(awk -v m="$scale_max" -v l="$left" -v w="$width" 'BEGIN {printf "%d", l + 1 / m * (w - l - 80)}')
  convert -size "${width}x${height}" xc:white -font DejaVu-Sans -pointsize 13 \
    -fill black -draw "text 8,22 'measured / goal (CPU: / peer); 1.0 is the goal, shorter is better'" \
    "${draw[@]}" -stroke black -draw "line $one,$((top - 6)) $one,$((height - 30))" "$png" 2>/dev/null ||
    convert -size "${width}x${height}" xc:white -pointsize 13 "${draw[@]}" \
      -stroke black -draw "line $one,$((top - 6)) $one,$((height - 30))" "$png"
  echo
  echo "table: $table"
  echo "chart: $png"
fi
