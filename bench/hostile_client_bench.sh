#!/usr/bin/env bash
# Hostile servers against the client: for each attack, whether the client held (ended the
# request with its message, wrote no raw control byte), its exit status, time and peak memory,
# and how far the attack grew the memory above an ordinary scan of the same file in the same run.
# Held also needs that growth to stay within 256 MiB.
# Usage: bench/hostile_client_bench.sh [build-dir]   (ATTACK_TIMEOUT: seconds per run, default 600)
set -euo pipefail

build=${1:-build}
cmake --build "$build" --target korvex korvex_hostile_server >/dev/null
korvex="$build/korvex"
server="$build/bench/korvex_hostile_server"
[ -x /usr/bin/time ] || { echo "hostile_client_bench: /usr/bin/time not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/korvex-hostile-bench-XXXXXX)
server_pid=
stop_server() {
  exec 3>&-
  if [ -n "$server_pid" ]; then
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

for i in $(seq 12); do printf 'int v_%d = f(%d, 2);\n' "$i" "$i"; done >"$work/a.c"

# Starts the attacking server; its port is in $port.
start_server() {
  rm -f "$work/control" "$work/server.out"
  mkfifo "$work/control"
  "$server" "$1" <"$work/control" >"$work/server.out" &
  server_pid=$!
  exec 3>"$work/control"
  for _ in $(seq 200); do
    [ -s "$work/server.out" ] && break
    sleep 0.05
  done
  port=$(head -n1 "$work/server.out")
}

# Runs the client against attack $1 with the options that follow; sets status, seconds, peak_kb.
run_attack() {
  local attack=$1
  shift
  start_server "$attack"
  status=0
  /usr/bin/time -f '%e %M' -o "$work/time" timeout "${ATTACK_TIMEOUT:-600}" "$korvex" \
    --host "http://127.0.0.1:$port" --token 0123456789 "$@" "$work/a.c" \
    >"$work/out" 2>"$work/err" || status=$?
  stop_server
  read -r seconds peak_kb < <(tail -n1 "$work/time")
}

raw_controls() {
  LC_ALL=C grep -c -P '[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]|\r(?!\n)|\xc2[\x80-\x9f]' "$1" || true
}

run_attack none
reference_kb=$peak_kb
printf 'reference (ordinary answer): status %s, %.2f s, peak %.1f MB\n' \
  "$status" "$seconds" "$((reference_kb))e-3"

report() {
  local attack=$1 held=$2
  local growth_kb=$((peak_kb - reference_kb))
  [ "$growth_kb" -le $((256 * 1024)) ] || held=no
  printf '%-36s held: %-3s status %s, %6.2f s, peak %7.1f MB (%.1fx the reference), +%.1f MB: %s\n' \
    "$attack" "$held" "$status" "$seconds" "$((peak_kb))e-3" \
    "$(awk -v a="$peak_kb" -v b="$reference_kb" 'BEGIN { print a / b }')" \
    "$((growth_kb))e-3" "$(head -c 100 "$work/err" | head -n1)"
}

run_attack endless
held=no
[ "$status" = 1 ] && grep -q -- 'larger than' "$work/err" && held=yes
report "endless answer" "$held"

run_attack deep --pretty
held=no
[ "$status" = 1 ] && grep -q -- 'nested deeper' "$work/err" && held=yes
report "10^6 nested arrays under --pretty" "$held"

run_attack silent --stall-time 2 --retry 1
held=no
[ "$status" = 1 ] && grep -q -- 'no data for' "$work/err" && held=yes
report "silent server, --stall-time 2" "$held"

for attack in "controls" "escaped" "escaped --pretty"; do
  # shellcheck disable=SC2086
  run_attack $attack
  held=no
  [ "$status" = 0 ] && [ "$(raw_controls "$work/out")" = 0 ] && held=yes
  report "control bytes: $attack" "$held"
done
