#!/usr/bin/env bash
# Two builds of the content server under the load benchmark at the same time, each with its
# own 32 clients and store, so that whatever else loads the machine loads both alike; the
# order of the two swaps from round to round.
#   bench/content_server_ab.sh BEFORE_SERVER AFTER_SERVER [sqlite|postgres] [ROUNDS] [SECONDS]
# A server that knows --append-rate is given --append-rate 0 (the clients share one address).
set -euo pipefail
cd "$(dirname "$0")/.."
before=$1 after=$2 store=${3:-sqlite} rounds=${4:-3} seconds=${5:-10}
one() { # SERVER OUT
  local extra=()
  "$1" --help | grep -q -- --append-rate && extra=(--server-arg --append-rate --server-arg 0)
  VELTRANO_CONTENT_SERVER=$1 build/bench/veltrano-server-load --store "$store" \
    --seconds "$seconds" --threads 32 "${extra[@]}" >"$2" 2>&1
}
summary() { sed -nE 's/.*: ([0-9]+) appends\/s, latency p50 [0-9.]+ ms p99 ([0-9.]+) ms.*server ([0-9.]+) us, PostgreSQL ([0-9.]+) us/\1\/s p99 \2 ms, CPU per append \3 us + PostgreSQL \4 us/p' "$1"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((r = 0; r < rounds; ++r)); do
  if ((r % 2 == 0)); then
    one "$before" "$tmp/before" & one "$after" "$tmp/after" & wait
  else
    one "$after" "$tmp/after" & one "$before" "$tmp/before" & wait
  fi
  b=$(summary "$tmp/before") a=$(summary "$tmp/after")
  [ -n "$b" ] && [ -n "$a" ] || { cat "$tmp/before" "$tmp/after" >&2; exit 1; }
  echo "$store round $((r + 1)): before $b | after $a"
done
