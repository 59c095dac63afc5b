#!/usr/bin/env bash
# The tone writer as a whole process against sox making the same 8 s, 44100 Hz, 16-bit
# mono 1000 Hz file, run alternately N times each.
set -euo pipefail
tool=${1:-build/veltrano-tool}
runs=${RUNS:-21}
command -v sox >/dev/null || { echo "sox is not installed"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ours=() theirs=()
now() { date +%s%N; }
for ((k = 0; k < runs; k++)); do
  t0=$(now); "$tool" tone 1000 --out "$tmp/a.wav" 2>/dev/null; t1=$(now)
  sox -n -r 44100 -b 16 -c 1 "$tmp/b.wav" synth 8 sine 1000; t2=$(now)
  ours+=($(( (t1 - t0) / 1000 ))) theirs+=($(( (t2 - t1) / 1000 )))
done
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1/1000} END {printf "median %.2f ms  min %.2f  max %.2f", a[int((NR+1)/2)], a[1], a[NR]}'; }
echo "veltrano-tool tone 1000 ($runs runs): $(stats "${ours[@]}")"
echo "sox synth 8 sine 1000    ($runs runs): $(stats "${theirs[@]}")"
echo "sizes: $(stat -c %s "$tmp/a.wav") and $(stat -c %s "$tmp/b.wav") bytes"
