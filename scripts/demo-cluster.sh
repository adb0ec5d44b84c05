#!/usr/bin/env bash
# The whole loop on a cluster: a private PostgreSQL server, the nlohmann JSON headers indexed into
# it, two korvex-server nodes on that one database, and the korvex client with both hosts sharing
# the scan of a small project; a match id made by one node is mirrored through the other. Stops
# everything and removes its files at the end, also when a step fails.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
client="$build/korvex"
server="$build/server/korvex-server"
reference=/usr/include/nlohmann
for program in "$client" "$server"; do
  [ -x "$program" ] || { echo "demo-cluster: $program is missing; run 'make build' first" >&2; exit 1; }
done
# shellcheck source=scripts/pg-private.sh
source "$(dirname "$0")/pg-private.sh"

work=$(mktemp -d /tmp/korvex-cluster.XXXXXX)
pg="$work/pg"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pg_private_stop "$pg"
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Starting PostgreSQL in $pg (Unix socket only)"
pg_private_start "$pg"
db=$pg_db
echo "$db"

full_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
version=${full_version#*:}
version=${version%-*}
echo
echo "== Indexing $reference as json $version into PostgreSQL"
"$server" add --db "$db" --artifact json --author "Niels Lohmann" --version "$version" \
  --license MIT --url https://github.com/nlohmann/json "$reference"
token=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 10 || true)
"$server" token add --db "$db" "$token"

echo
echo "== A project of twelve files: copies of headers, and stretches of one among new code"
project="$work/project"
mkdir -p "$project"
for name in json_fwd.hpp detail/macro_unscope.hpp detail/input/position_t.hpp \
  detail/meta/void_t.hpp detail/hash.hpp detail/string_escape.hpp; do
  cp "$reference/$name" "$project/$(basename "$name")"
done
for part in 1 2 3 4 5 6; do
  {
    for i in $(seq 1 10); do echo "int part${part}_field_$i(const char* t, int n) { return n > $i ? t[$i] : $part; }"; done
    sed -n "$((300 + part * 100)),$((329 + part * 100))p" "$reference/detail/input/lexer.hpp"
  } >"$project/part$part.cpp"
done

echo
echo "== Two nodes on the same database"
urls=()
for node in a b; do
  "$server" serve --db "$db" --listen 127.0.0.1:0 >"$work/node-$node.out" 2>"$work/node-$node.log" &
  pids+=($!)
  url=
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on //p' "$work/node-$node.out")
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "demo-cluster: node $node did not start" >&2; cat "$work/node-$node.log" >&2; exit 1; }
  echo "node $node: $url"
  urls+=("$url")
done
hosts="${urls[0]},${urls[1]}"

echo
echo "== korvex --host $hosts -t 4 project"
cd "$work"
"$client" --host "$hosts" --token "$token" -t 4 --fields match,file,lines,mid project >"$work/scan.json"
cut -c1-150 "$work/scan.json"
echo
echo "requests answered by node a: $(grep -c ' scan token ' "$work/node-a.log" || true)," \
  "by node b: $(grep -c ' scan token ' "$work/node-b.log" || true)"

echo
echo "== A match id from the scan, mirrored through node b alone (its first marked lines)"
mid=$(grep '"partial"' "$work/scan.json" | head -n 1 | sed 's/.*"mid":"\([0-9a-f]*\)".*/\1/')
"$client" --host "${urls[1]}" --token "$token" --mirror "$mid" --marker '==> ' | grep -n '^==> ' | head -n 8

echo
echo "== korvex --host $hosts --grep project/part1.cpp"
"$client" --host "$hosts" --token "$token" --grep project/part1.cpp

echo
echo "== Stopping both nodes and PostgreSQL"
