#!/usr/bin/env bash
# The video list on a links database of 140,000 short records (4 MiB, its first captions
# 4 KB long), paced at 60 fps and scrolled by swipes and the wheel, far down the list too:
# the thumbnails requested, the peak memory and the longest frame, beside the same run on
# a database of three records. Whole processes against a plain file server that logs each
# request.
#   bench/long_links.sh [build/veltrano]      RECORDS=N for another length
set -euo pipefail
bin=${1:-build/veltrano}
records=${RECORDS:-140000}
tmp=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
demo=server/demo/data
for name in long short; do
  data="$tmp/root/$name/android/veltrano/data"
  mkdir -p "$data"
  k=0
  for t in intro chakra care emitter gallery solfeggio; do cp "$demo/thumb_$t.png" "$data/t$k.png"; k=$((k + 1)); done
done
python3 - "$tmp/root" "$records" <<'PY'
import sys
root, n = sys.argv[1], int(sys.argv[2])
caption = ("A caption that goes on and on " * 200)[:4000]
types = ["vid", "lnk", "img"]
def db(count):
    return "".join("#%s#t%d.png#%s#h#$\n" % (types[k % 3], k % 6, caption if k in (1, 2) else "Row %d" % k)
                   for k in range(count))
long = db(n)
assert len(long) <= 4 << 20, "more than the 4 MiB a links database may have"
open(root + "/long/android/veltrano/data/links.dat", "w").write(long)
open(root + "/short/android/veltrano/data/links.dat", "w").write(db(3))
PY
python3 -u -m http.server --bind 127.0.0.1 0 --directory "$tmp/root" >"$tmp/server.out" 2>"$tmp/server.log" &
server=$!
for _ in $(seq 100); do grep -q 'port' "$tmp/server.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$tmp/server.out" | head -1)

printf 'at 0.3 touches 5 0.2\n' >"$tmp/seed.txt"
"$bin" --headless --size 540x960 --data-dir "$tmp/seed" --input "$tmp/seed.txt" --frames 60 \
  --set ContentServerBase=http://127.0.0.1:1/android/veltrano/ 2>/dev/null
# The list opens at 1.5 s; swipes, a few wheel turns, then a long way down and back up.
cat >"$tmp/scroll.txt" <<'EOS'
at 1 tap 34 34
at 1.5 tap 398 96
at 4 drag 270 800 270 200 0.2
at 5 drag 270 800 270 200 0.2
at 6 wheel 20
at 7 wheel 5000
at 9 drag 270 800 270 200 0.2
at 10 wheel -40
at 12 drag 270 200 270 800 0.2
EOS
for name in short long; do
  rm -rf "$tmp/run" && cp -r "$tmp/seed" "$tmp/run"
  /usr/bin/time -f '%M' -o "$tmp/time" "$bin" --headless --realtime --size 540x960 \
    --log-level debug --set "ContentServerBase=http://127.0.0.1:$port/$name/android/veltrano/" \
    --set EnableOnlineFunctions=true --data-dir "$tmp/run" --input "$tmp/scroll.txt" \
    --frames 900 2>"$tmp/err" >/dev/null
  rows=$(sed -n 's/^debug: Database Records = //p' "$tmp/err" | head -1)
  [ -n "$rows" ] || rows=$(grep -c '' "$tmp/root/$name/android/veltrano/data/links.dat")
  longest=$(sed -n 's/^debug: frames: .*longest \([0-9.]*\) ms.*/\1/p' "$tmp/err")
  mean=$(sed -n 's/^debug: frames: .*mean frame work \([0-9.]*\) ms.*/\1/p' "$tmp/err")
  requests=$(grep -c "GET /$name/android/veltrano/data/t[0-9]*.png" "$tmp/server.log" || true)
  printf '%s records: %s thumbnail requests, longest frame %.1f ms (mean %.2f), peak RSS %d MiB\n' \
    "$rows" "$requests" "$longest" "$mean" $(($(cat "$tmp/time") / 1024))
done
