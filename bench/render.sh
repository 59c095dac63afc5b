#!/usr/bin/env bash
# Offline rendering speed: the 2 h 15 min programme (Solfeggio 9 at 15 minutes a step) to
# FLAC through veltrano-tool render, timed as a whole process; prints the time and the
# ratio of the programme's length to it.
set -euo pipefail
tool=${1:-build/veltrano-tool}
# PATH_CHOICE=files or generator picks the tone path; default as delivered.
path=${PATH_CHOICE:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
t0=$(date +%s%N)
"$tool" render --programme "Solfeggio 9" --interval 15 ${path:+--path "$path"} --out "$tmp/run.flac"
t1=$(date +%s%N)
secs=$(awk -v n=$((t1 - t0)) 'BEGIN {printf "%.1f", n / 1e9}')
length=$(sox --i -D "$tmp/run.flac")
bytes=$(stat -c %s "$tmp/run.flac")
awk -v s="$secs" -v l="$length" -v b="$bytes" -v p="${path:-as delivered}" 'BEGIN {
  printf "render 2 h 15 min programme to FLAC (tone path: %s): %.1f s for %.0f s of sound, %.0fx real time, %.0f MB\n", p, s, l, l / s, b / 1e6 }'
