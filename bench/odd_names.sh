#!/usr/bin/env bash
# A folder of names code page 932 cannot spell beside one of ASCII names, in
# one run: sonrel_list's ADD of 24 songs (as many as its dialog buffer holds)
# and its OK saving the list into the folder, in a folder of N `cafe K.mid`
# and in one of N `café K.mid` (each of those has an alias). Medians of five
# runs each; the goal is a few tenths of a second for both.
# Usage: bash bench/odd_names.sh [N] [BIN RAW]   (N 4000; writes build/bench/odd_names.md)
# bench/run.sh passes its own build and raw figures; alone it builds bench_list.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench
count=${1:-4000}
bin=${2:-}
raw=${3:-}
mkdir -p "$out"
if [ -z "$bin" ]; then
  cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$out" -j6 --target bench_list >/dev/null
  bin=$out/bench
fi
own_raw=$(mktemp)
work=$(mktemp -d "$out/odd-names-XXXXXX")
trap 'rm -rf "$work" "$own_raw"' EXIT

echo "ADD and OK in a folder of $count ASCII names and in one of $count names code page 932 cannot spell"
env SONREL_HEADLESS=1 SONREL_AUDIO=none "$bin/bench_list" folders "$work" "$count" |
  awk '$1 == "RESULT" {print "sonrel_list." $2, $3}' >"$own_raw"
[ -n "$raw" ] && cat "$own_raw" >>"$raw"

median() {
  awk -v key="$1" '$1 == key {print $2}' "$own_raw" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'
}
{
  echo "| a folder of $count names | ASCII (\`cafe K.mid\`) ms | code page 932 cannot spell (\`café K.mid\`) ms | goal ms |"
  echo "|---|---|---|---|"
  echo "| editor ADD of 24 songs | $(median sonrel_list.editor_add_ascii_ms) | $(median sonrel_list.editor_add_odd_ms) | 300 |"
  echo "| editor OK (save beside them) | $(median sonrel_list.editor_save_ascii_ms) | $(median sonrel_list.editor_save_odd_ms) | 300 |"
} | tee "$out/odd_names.md"
