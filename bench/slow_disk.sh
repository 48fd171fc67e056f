#!/usr/bin/env bash
# A save on a slow disk: sonrel_list saves a full list (512 entries, about
# 100 KB) over an old one on a FUSE pass-through that waits 10 ms before
# every operation (the tests' slow_fs), beside a plain `cp` of the same bytes
# onto the same disk. Medians of five runs: the seconds the press of OK took
# and the disk operations it cost. Needs root or fusermount3, and /dev/fuse.
# Usage: bash bench/slow_disk.sh     (writes build/bench/slow_disk.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/linux
out=$root/build/bench
mkdir -p "$out"
delay_ms=10
runs=5

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j6 --target slow_fs save_child >/dev/null
slow_fs=$(find "$build" -name slow_fs -type f -perm -u+x | head -1)
save_child=$(find "$build" -name save_child -type f -perm -u+x | head -1)

work=$(mktemp -d /tmp/sonrel-slow-disk-XXXXXX)
mkdir "$work/source" "$work/slow"
"$slow_fs" "$work/source" "$work/slow" "$delay_ms" "$work/operations" 2>"$work/slow_fs.log" &
daemon=$!
finish() {
  umount -l "$work/slow" 2>/dev/null || fusermount3 -u -z "$work/slow" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 100); do
  [ "$(stat -c %d "$work/slow")" != "$(stat -c %d "$work")" ] && break
  sleep 0.05
done
[ "$(stat -c %d "$work/slow")" != "$(stat -c %d "$work")" ] || { echo "slow_fs did not mount"; exit 1; }

operations() { od -An -t u8 -N 8 "$work/operations" | tr -d ' '; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

export SONREL_HEADLESS=1 SONREL_AUDIO=none
: >"$work/save.s"; : >"$work/save.ops"; : >"$work/cp.s"; : >"$work/cp.ops"
for _ in $(seq $runs); do
  "$save_child" "$work/slow/list.snl" 512 >/dev/null 2>&1  # the old list
  before=$(operations)
  "$save_child" "$work/slow/list.snl" 511 >"$work/child.out" 2>/dev/null
  echo $(($(operations) - before)) >>"$work/save.ops"
  awk '/^seconds/ {print $2}' "$work/child.out" >>"$work/save.s"
  cp "$work/source/list.snl" "$work/bytes"
  before=$(operations)
  start=$(date +%s.%N)
  cp "$work/bytes" "$work/slow/copy.snl"
  end=$(date +%s.%N)
  echo $(($(operations) - before)) >>"$work/cp.ops"
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f\n", e - s}' >>"$work/cp.s"
  rm -f "$work/source/copy.snl"
done

save_s=$(median <"$work/save.s"); save_ops=$(median <"$work/save.ops")
cp_s=$(median <"$work/cp.s"); cp_ops=$(median <"$work/cp.ops")
bytes=$(stat -c %s "$work/bytes")
{
  echo "| a save on a slow disk (${delay_ms} ms per operation, ${bytes} bytes) | seconds | operations |"
  echo "|---|---|---|"
  echo "| sonrel_list: OK over an old list (temporary, sync, replace) | $save_s | $save_ops |"
  echo "| cp of the same bytes to a new name (no sync) | $cp_s | $cp_ops |"
} | tee "$out/slow_disk.md"
