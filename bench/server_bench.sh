#!/usr/bin/env bash
# Figures of the matching server on a real tree: the import (files/s, MB/s, database size per
# indexed MB), then serving it on loopback: the client's --test-nomatch and a scan of the same
# tree with 8 threads (requests per second, median and 99th-percentile handling time of a scan
# request from the server's own log), and, when wrk is installed, wrk posting one real scan
# request over 8 connections, so the cost of the server itself shows as a ratio.
# Usage: bench/server_bench.sh [tree] [build-dir] [seconds of wrk]   (tree default /usr/include)
set -euo pipefail
tree=$(cd "${1:-/usr/include}" && pwd)
build=$(cd "${2:-build}" && pwd)
seconds=${3:-10}
client="$build/korvex"
server="$build/server/korvex-server"
for program in "$client" "$server"; do
  [ -x "$program" ] || { echo "server_bench: $program not built" >&2; exit 1; }
done

work=$(mktemp -d /tmp/korvex-server-bench.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
db="$work/index.db"

percentile() {  # percentile P of the numbers on standard input
  sort -g | awk -v p="$1" '{ v[NR] = $1 } END { if (NR == 0) { print "n/a"; exit }
    i = int((NR - 1) * p / 100) + 1; printf "%.3f", v[i] }'
}

echo "== Import of $tree"
tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
start=$(date +%s.%N)
"$server" add --db "$db" --artifact bench --author bench --version 1 --license none \
  --url https://example.invalid/bench --quiet "$tree" | tee "$work/import.txt"
end=$(date +%s.%N)
db_bytes=$(( $(stat -c %s "$db") + $( [ -f "$db-wal" ] && stat -c %s "$db-wal" || echo 0) ))
awk -v s="$start" -v e="$end" -v t="$tree_bytes" -v d="$db_bytes" 'BEGIN {
  printf "wall %.2f s, tree %.1f MB, database %.1f MB = %.2f MB per indexed MB\n",
         e - s, t / 1e6, d / 1e6, d / t }'

token=BenchT0ken
"$server" token add --db "$db" "$token" >/dev/null
"$server" serve --db "$db" --listen 127.0.0.1:0 --threads 16 >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(sed -n 's/^listening on //p' "$work/server.out"); [ -n "$url" ] && break; sleep 0.1
done
[ -n "$url" ] || { echo "server_bench: the server did not start" >&2; exit 1; }

echo
echo "== korvex --test-nomatch --threads 8"
(cd "$work" && "$client" --host "$url" --token "$token" --test-nomatch --threads 8) || true

echo
echo "== korvex --threads 8 --hide-nomatch $tree (a scan of every file)"
: >"$work/server.log"
files=$(find "$tree" -type f | wc -l)
start=$(date +%s.%N)
(cd "$work" && "$client" --host "$url" --token "$token" --threads 8 --hide-nomatch "$tree" >"$work/scan.out") || true
end=$(date +%s.%N)
grep -a ' scan token ' "$work/server.log" | sed -n 's/.* in \([0-9.]*\) ms$/\1/p' >"$work/scan.ms"
requests=$(wc -l <"$work/scan.ms")
awk -v s="$start" -v e="$end" -v f="$files" -v r="$requests" 'BEGIN {
  printf "%d files, %d scan requests in %.2f s: %.0f requests/s\n", f, r, e - s, r / (e - s) }'
echo "server time per scan request: median $(percentile 50 <"$work/scan.ms") ms, p99 $(percentile 99 <"$work/scan.ms") ms"
echo "answers: $(grep -c '"match":"full"' "$work/scan.out" || true) full, $(grep -c '"match":"partial"' "$work/scan.out" || true) partial"

if command -v wrk >/dev/null 2>&1; then
  echo
  # A file of median size among those with snippet hashes, as the client would send it.
  sample=$(find "$tree" -type f -name '*.h' -size +4k -size -64k | sort | awk 'NR == 200')
  payload=$(cd "$work" && "$client" --stdout "$sample" | awk -F, '{ print $NF }')
  cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "token=$token&maxmatches=10&sensitivity=6&mode=normal&hashes=$payload"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
  echo "== wrk: the scan request of $sample, 8 connections, ${seconds} s"
  : >"$work/server.log"
  wrk -t 2 -c 8 -d "${seconds}s" --latency -s "$work/post.lua" "$url/" | sed -n '/Latency/,/Transfer/p'
  grep -a ' scan token ' "$work/server.log" | sed -n 's/.* in \([0-9.]*\) ms$/\1/p' >"$work/wrk.ms"
  echo "server time per request under wrk: median $(percentile 50 <"$work/wrk.ms") ms, p99 $(percentile 99 <"$work/wrk.ms") ms"
else
  echo "(wrk is not installed: apt-get install wrk for the comparison)"
fi
