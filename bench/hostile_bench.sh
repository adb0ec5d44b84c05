#!/usr/bin/env bash
# Hostile input against the matching server: for each attack, a fresh loopback korvex-server over
# an index of FILES generated files, the attack (bench/hostile_attack.py, from other loopback
# addresses) started, and a real client scanning those files while it lasts. One row an attack:
# held or not (every file answered, client p99 under 1 s and none over 10 s, server peak under
# 256 MiB), the server's peak memory, the p99 and median time of the client's scan requests
# (from its --debug log), the slowest one, and the client's files per second.
# SERVER=path runs another build of the server over the same rows, for a comparison.
# Usage: bench/hostile_bench.sh [build-dir] [attack...]   (FILES default 1000, THREADS 4)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true
files=${FILES:-1000}
threads=${THREADS:-4}
client="$build/korvex"
server=${SERVER:-$build/server/korvex-server}
attack_tool="$(cd "$(dirname "$0")" && pwd)/hostile_attack.py"
attacks=("$@")
[ ${#attacks[@]} -eq 0 ] && attacks=(none idle-500 slow-headers-500 wrong-token-200MB-x6
  wrong-token-60MB-x6 chunked-400MB-x4 marker-1MB-x4 one-address-flood)
token=Tok3nAbCd9

work=$(mktemp -d /tmp/korvex-hostile-bench.XXXXXX)
server_pid=
attack_pid=
cleanup() {
  [ -n "$attack_pid" ] && kill "$attack_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

echo "hostile: indexing $files files"
for ((i = 0; i < files; i++)); do
  ((i % 100 == 0)) && mkdir -p "$work/tree/d$((i / 100))"
  for ((j = 0; j < 40; j++)); do printf 'int value_%d_%d = compute(%d, %d);\n' "$i" "$j" "$i" "$j"; done \
    >"$work/tree/d$((i / 100))/f$i.c"
done
"$build/server/korvex-server" add --db "$work/index.db" --artifact gen --author bench --version 1 \
  --license MIT --url https://example.org/gen --quiet "$work/tree" >/dev/null
"$build/server/korvex-server" token add --db "$work/index.db" "$token" >/dev/null

start_server() {
  "$server" serve --db "$work/index.db" --listen 127.0.0.1:0 --quiet >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.05; done
  url=$(sed -n 's/^listening on //p' "$work/server.out")
  port=${url##*:}
}

stop_server() {  # prints the server's peak resident memory in MB
  awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$server_pid/status"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# A match id for the marker attack: one scan of one file with --fields mid.
some_mid() {
  mkdir -p "$work/one" && cp "$work/tree/d0/f0.c" "$work/one/"
  "$client" --host "$url" --token "$token" --fields mid "$work/one" |
    sed -n 's/.*"mid":"\([^"]*\)".*/\1/p' | head -n1
}

printf '%-22s %-5s %10s %9s %9s %9s %8s  %s\n' attack held "server MB" "p99 ms" "p50 ms" "max ms" files/s "attacker"
for attack in "${attacks[@]}"; do
  start_server
  if [ "$attack" != none ]; then
    mid=$( [ "$attack" = marker-1MB-x4 ] && some_mid || true)
    python3 "$attack_tool" "$attack" "$port" 120 "$token" "$mid" >"$work/attack.out" 2>&1 &
    attack_pid=$!
    sleep 3  # the attack in full swing before the client starts
  fi
  rm -rf "$work/client" && mkdir -p "$work/client"
  started=$(date +%s.%N)
  (cd "$work/client" && timeout 600 "$client" --host "$url" --token "$token" --threads "$threads" \
    --debug "$work/tree" >"$work/client.out" 2>"$work/client.err") || true
  ended=$(date +%s.%N)
  seen=
  if [ -n "$attack_pid" ]; then
    kill "$attack_pid" 2>/dev/null || true
    wait "$attack_pid" 2>/dev/null || true
    attack_pid=
    seen=$(grep '^opened' "$work/attack.out" || true)
  fi
  peak=$(stop_server)
  answered=$(grep -c '"match":"full"' "$work/client.out" || true)
  # Each scan request's time, from its "request" line to its "response" line on the same
  # client thread, in ms.
  grep -E '\| (request, url|response:)' "$work/client/korvex.log" |
    awk -F'|' '{ split($2, t, " "); split(t[2], hms, ":"); ms = (hms[1] * 3600 + hms[2] * 60 + hms[3]) * 1000
                 if ($5 ~ /^ request/) start[$3] = ms; else if ($3 in start) print ms - start[$3] }' |
    sort -g >"$work/gaps"
  p99=$(awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else printf "%.0f", v[int((NR - 1) * 0.99) + 1] }' "$work/gaps")
  p50=$(awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else printf "%.0f", v[int((NR - 1) * 0.5) + 1] }' "$work/gaps")
  slowest=$(tail -n1 "$work/gaps" | awk '{ printf "%.0f", $1 }')
  rate=$(awk -v s="$started" -v e="$ended" -v n="$answered" 'BEGIN { printf "%.0f", n / (e - s) }')
  held=no
  if [ "$answered" -eq "$files" ] && [ "$p99" != n/a ] && [ "$p99" -lt 1000 ] &&
    [ "$slowest" -lt 10000 ] && [ "$peak" -lt 256 ]; then
    held=yes
  fi
  printf '%-22s %-5s %10s %9s %9s %9s %8s  %s\n' "$attack" "$held" "$peak" "$p99" "$p50" "$slowest" "$rate" "$seen"
done
