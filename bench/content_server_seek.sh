#!/usr/bin/env bash
# A log of 3 million lines in a store of the earlier layout (no line counts): the time the
# server takes to count them at start, then ?from=N near the end, alone and with 32
# clients looping on it, and links.dat meanwhile; then links.dat while the store answers
# nothing (PostgreSQL's processes stopped with SIGSTOP, SQLite's write lock held by
# another process) and 32 clients loop on ?from=N and 16 on appends.
#   bench/content_server_seek.sh [BUILD_DIR] [sqlite|postgres]...   (default: build, both)
# ROWS=N makes a shorter log.
set -euo pipefail
b=${1:-build}
shift || true
stores=("${@:-sqlite}")
[ $# -eq 0 ] && stores=(sqlite postgres)
rows=${ROWS:-3000000}
tmp=$(mktemp -d)
pg=/tmp/veltrano-pg-seek-$$  # outside $tmp, which the server's own user cannot reach
server_pid=
stopped=()
locker=
cleanup() {
  [ ${#stopped[@]} -gt 0 ] && kill -CONT "${stopped[@]}" 2>/dev/null || true
  [ -n "$locker" ] && kill "$locker" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -d "$pg" ] && "$b/tests/postgres_rig" stop "$pg" >/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/root/data"
printf '#vid#t.png#Caption#http://127.0.0.1:8080/x#$' >"$tmp/root/data/links.dat"

# Times of one request each, in ms, from one curl on one kept-alive connection.
times() { # URL COUNT
  local urls=()
  for ((k = 0; k < $2; ++k)); do urls+=(-o /dev/null "$1"); done
  curl -s -w '%{time_total}\n' "${urls[@]}" | awk '{printf "%.3f\n", $1 * 1000}'
}
stats() { sort -g | awk '{a[NR]=$1} END {printf "p50 %.3f ms, p99 %.3f ms, max %.3f ms (%d requests)", a[int(NR*0.5)+1], a[int(NR*0.99)+1], a[NR], NR}'; }

for store in "${stores[@]}"; do
  old="CREATE TABLE log_lines(log TEXT NOT NULL, seq INTEGER PRIMARY KEY, arrival TEXT NOT NULL, line TEXT NOT NULL);"
  start=$(date +%s.%N)
  if [ "$store" = sqlite ]; then
    db=$tmp/logs.db
    sqlite3 "$db" "PRAGMA journal_mode=WAL; $old
      WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n + 1 < $rows)
      INSERT INTO log_lines(log, arrival, line) SELECT 'big', 'x', 'L' || n || ' ' || printf('%.40c', 'x') FROM g;
      CREATE INDEX log_lines_by_log ON log_lines(log, seq);" >/dev/null
  else
    "$b/tests/postgres_rig" start "$pg" >/dev/null
    db=$(cat "$pg/address")
    psql -q "$db" -c "CREATE TABLE log_lines(seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, log BYTEA NOT NULL, arrival TIMESTAMPTZ NOT NULL, line BYTEA NOT NULL);
      INSERT INTO log_lines(log, arrival, line) SELECT 'big', now(), convert_to('L' || g || ' ' || repeat('x', 40), 'UTF8') FROM generate_series(0, $rows - 1) g;
      CREATE INDEX log_lines_by_log ON log_lines(log, seq);"
    psql -q "$db" -c "VACUUM ANALYZE log_lines"
  fi
  echo "$store: $rows lines of the earlier layout built in $(echo "$(date +%s.%N) - $start" | bc) s"
  # The clients share one address: the appends' rate per address is lifted so that their
  # flood reaches the store.
  "$b/veltrano-content-server" --root "$tmp/root" --db "$db" --listen 127.0.0.1:0 --append-rate 0 >"$tmp/out" 2>"$tmp/err" &
  server_pid=$!
  for ((k = 0; k < 600; ++k)); do grep -q listening "$tmp/out" && break; sleep 0.5; done
  grep counted "$tmp/err" | sed "s/^/$store: /" || true
  base=$(sed -n 's/^listening on \(.*\)$/\1/p' "$tmp/out")
  curl -s "${base}big?from=$((rows - 1))" | head -c 60
  echo "$store: ?from=$((rows - 1)) alone: $(times "${base}big?from=$((rows - 1))" 500 | stats)"
  echo "$store: links.dat alone: $(times "${base}data/links.dat" 500 | stats)"
  for ((c = 0; c < 32; ++c)); do
    (while :; do times "${base}big?from=$((rows - 1))" 200 >/dev/null; done) &
  done
  sleep 1
  echo "$store: links.dat with 32 clients on ?from: $(times "${base}data/links.dat" 1000 | stats)"
  echo "$store: ?from=$((rows - 1)) with 31 others: $(times "${base}big?from=$((rows - 1))" 500 | stats)"
  for ((c = 0; c < 16; ++c)); do
    (for ((n = 0; ; ++n)); do times "${base}addline.php?s1=flood&s2=$c-$n" 50 >/dev/null; done) &
  done
  if [ "$store" = sqlite ]; then
    mkfifo "$tmp/lock"
    sqlite3 "$db" <"$tmp/lock" >/dev/null &
    locker=$!
    exec 7>"$tmp/lock"
    echo "BEGIN IMMEDIATE;" >&7
  else
    master=$(head -1 "$pg/data/postmaster.pid")
    stopped=("$master" $(pgrep -P "$master"))
    kill -STOP "${stopped[@]}"
  fi
  sleep 3 # the store's queues fill and its deadlines pass
  echo "$store: links.dat with the store answering nothing: $(times "${base}data/links.dat" 1000 | stats)"
  echo "$store: ?from=$((rows - 1)) meanwhile: $(times "${base}big?from=$((rows - 1))" 3 | stats)"
  if [ "$store" = sqlite ]; then
    exec 7>&-
    wait "$locker" 2>/dev/null || true
    locker=
  else
    kill -CONT "${stopped[@]}"
    stopped=()
  fi
  kill $(jobs -p | grep -v "^$server_pid$") 2>/dev/null || true
  kill "$server_pid"
  wait 2>/dev/null || true
  server_pid=
done
