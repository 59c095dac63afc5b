#!/usr/bin/env bash
# Headless start-up: the time from the host's start to the first presented frame
# (as the application logs it) and the whole process of a one-frame run, over N runs.
set -euo pipefail
bin=${1:-build/veltrano}
runs=${RUNS:-21}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
first=() whole=()
for ((k = 0; k < runs; k++)); do
  t0=$(date +%s%N)
  "$bin" --headless --frames 1 --data-dir "$tmp/data" --log-level debug 2>"$tmp/err" >/dev/null
  t1=$(date +%s%N)
  whole+=($(( (t1 - t0) / 1000 )))
  first+=($(sed -n 's/^debug: first frame presented after \([0-9.]*\) ms/\1/p' "$tmp/err"))
done
stats() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {printf "median %.1f  min %.1f  max %.1f", a[int((NR+1)/2)], a[1], a[NR]}'; }
echo "start-up to first presented frame (ms, $runs runs): $(stats "${first[@]}")"
echo "whole one-frame process (ms, $runs runs): $(stats $(printf "%s\n" "${whole[@]}" | awk "{print \$1/1000}"))"
