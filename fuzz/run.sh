#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while.
# Usage: fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 s, all)
# Findings land in build/fuzz/findings/<target>/; a crash fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
cd "$SONREL_ROOT"
seconds="${1:-60}"
shift || true

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${fuzz_targets[@]}")
# Built with clang (scripts/build.sh fuzz), with the demo songs' maker.
bash scripts/build.sh fuzz "${targets[@]}"

# Seeds of our own: the demo songs, RMID wrappings of them, and list files.
corpus=build/fuzz/seeds
rm -rf "$corpus"; mkdir -p "$corpus/midi" "$corpus/rmid" "$corpus/list"
build/fuzz/demo/make_demo_songs "$corpus/demo" >/dev/null
cp "$corpus"/demo/*/*.mid "$corpus/midi/"
for song in "$corpus"/midi/*.mid; do
  # The RIFF size and the data chunk's size, as the target takes them from its first 8 bytes.
  perl -e 'local $/; open(my $in, "<:raw", $ARGV[0]) or die; my $d = <$in>;
           open(my $out, ">:raw", $ARGV[1]) or die; print $out pack("VV", length($d) + 12, length($d)), $d;' \
    "$song" "$corpus/rmid/$(basename "$song").seed"
done
cp "$corpus/demo/demo.snl" "$corpus/list/"
printf 'D:\\M\\a.mid\0D:\\M\\b.mid\0' > "$corpus/list/two.snl"
printf 'x.mid\0\0D:\\dir\\\0tail' > "$corpus/list/edges.snl"

# One target's run; its report goes to build/fuzz/<target>.report, and the
# run ends non-zero when the target found a problem.
fuzz_one() {
  local target=$1 leaks=1 seeds work findings
  # The engine targets keep their engine and window across inputs, as a
  # running program does; per-song leaks are the fault tests' business.
  case "$target" in
    fuzz_rmid) seeds="$corpus/rmid" ;;
    fuzz_list_reader) seeds="$corpus/list" ;;
    fuzz_dm_load|fuzz_mci_open) seeds="$corpus/midi"; leaks=0 ;;
    *) seeds="$corpus/midi" ;;
  esac
  work="build/fuzz/corpus/$target"; findings="build/fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  if ! build/fuzz/fuzz/$target "$work" "$seeds" -max_total_time="$seconds" -max_len=65536 \
       -timeout=10 -rss_limit_mb=2048 -detect_leaks=$leaks -artifact_prefix="$findings/" -print_final_stats=1 \
       >"build/fuzz/$target.log" 2>&1; then
    { echo "fuzz: $target found a problem:"; tail -40 "build/fuzz/$target.log"; } >"build/fuzz/$target.report"
    return 1
  fi
  grep -E 'stat::number_of_executed_units|cov:' "build/fuzz/$target.log" | tail -2 >"build/fuzz/$target.report"
}

# A target a core at a time (each fuzzer is one process on one core), each
# for its whole time; the reports in the targets' order.
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== fuzzing $target for ${seconds}s"
  rm -f "build/fuzz/$target.report" "build/fuzz/$target.failed"
  (fuzz_one "$target" || : >"build/fuzz/$target.failed") &
  running=$((running + 1))
done
wait
status=0
for target in "${targets[@]}"; do
  echo "== $target"
  cat "build/fuzz/$target.report" 2>/dev/null || echo "fuzz: $target left no report"
  if [ -e "build/fuzz/$target.failed" ] || [ ! -e "build/fuzz/$target.report" ]; then
    status=1
  fi
done
exit $status
