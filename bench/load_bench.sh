#!/usr/bin/env bash
# Load: many workers scan many files against a loopback server. Every file must be answered
# exactly once, with no retry, no lost or repeated result and no hang; prints the time, the rate
# and the client's peak memory.
# Usage: bench/load_bench.sh [build-dir]   (FILES default 20000, THREADS default 128)
set -euo pipefail

build=${1:-build}
files=${FILES:-20000}
threads=${THREADS:-128}
cmake --build "$build" --target korvex korvex_load_server >/dev/null
korvex="$build/korvex"
server="$build/bench/korvex_load_server"

work=$(mktemp -d /tmp/korvex-load-bench-XXXXXX)
server_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "load: writing $files files"
for ((i = 0; i < files; i++)); do
  ((i % 100 == 0)) && mkdir -p "$work/tree/d$((i / 100))"
  printf 'int a_%d = 1;\nint b_%d = 2;\nint c_%d = 3;\nint d_%d = 4;\nint e_%d = 5;\nint f_%d = 6;\n' \
    "$i" "$i" "$i" "$i" "$i" "$i" >"$work/tree/d$((i / 100))/f$i.c"
done

mkfifo "$work/control"
"$server" <"$work/control" >"$work/server.out" &
server_pid=$!
exec 3>"$work/control"
for _ in $(seq 100); do
  [ -s "$work/server.out" ] && break
  sleep 0.05
done
port=$(head -n1 "$work/server.out")

echo "load: $threads workers against 127.0.0.1:$port"
timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -f '%e %M' -o "$work/time")
start=$(date +%s.%N)
status=0
"${timer[@]}" "$korvex" --host "http://127.0.0.1:$port" --token 0123456789 --threads "$threads" \
  "$work/tree" >"$work/out" 2>"$work/err" || status=$?
end=$(date +%s.%N)
exec 3>&-
wait "$server_pid"
server_pid=

lines=$(wc -l <"$work/out")
named=$(grep -o '"filename":"[^"]*"' "$work/out" | sort -u | wc -l)
failed=$(grep -c '"reason"' "$work/out" || true)
echo "client: status $status, $lines lines, $named distinct files, $failed failure lines"
tail -n1 "$work/server.out" | sed 's/^/server: /'
awk -v s="$start" -v e="$end" -v n="$files" 'BEGIN { printf "time: %.2f s, %.0f files/s\n", e - s, n / (e - s) }'
[ -s "$work/time" ] && awk '{ printf "client peak memory: %.1f MB\n", $2 / 1024 }' "$work/time"

ok=1
[ "$status" -eq 0 ] || { echo "load: client failed: $(head -c 300 "$work/err")" >&2; ok=0; }
[ "$lines" -eq "$files" ] && [ "$named" -eq "$files" ] && [ "$failed" -eq 0 ] || ok=0
grep -q "^requests: $files, repeated: 0," "$work/server.out" || ok=0
[ "$ok" -eq 1 ] && echo "load: every file answered exactly once" || { echo "load: FAILED" >&2; exit 1; }
