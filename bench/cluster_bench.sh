#!/usr/bin/env bash
# The matching server on SQLite against PostgreSQL, on a real tree (default: the Linux 6.1
# sources of Debian's linux-source-6.1, unpacked once under /tmp): the import into each backend
# (files/s, MB/s, bytes of database per indexed MB, peak memory of the importing process), then
# scan requests per second from the client (8 threads) on a sample of the tree's files with one
# node on SQLite, one node on PostgreSQL and two nodes on PostgreSQL, each with the ratio to the
# SQLite node measured in the same run. The sample is scanned twice: as exact copies (whole-file
# matches, one digest lookup each) and with one line added to each file (partial matches: every
# snippet hash looked up, the candidates read and weighed).
# Usage: bench/cluster_bench.sh [tree] [build-dir] [sample-every-nth-file, default 20]
set -euo pipefail
build=$(cd "${2:-build}" && pwd)
every=${3:-20}
client="$build/korvex"
server="$build/server/korvex-server"
for program in "$client" "$server"; do
  [ -x "$program" ] || { echo "cluster_bench: $program not built" >&2; exit 1; }
done
if [ -n "${1:-}" ]; then
  tree=$(cd "$1" && pwd)
else
  tree=/tmp/korvex-linux-6.1/linux-source-6.1
  if [ ! -d "$tree" ]; then
    [ -f /usr/src/linux-source-6.1.tar.xz ] || {
      echo "cluster_bench: apt-get install linux-source-6.1, or name a tree" >&2; exit 1; }
    mkdir -p /tmp/korvex-linux-6.1
    tar xf /usr/src/linux-source-6.1.tar.xz -C /tmp/korvex-linux-6.1
  fi
fi
# shellcheck source=scripts/pg-private.sh
source "$(dirname "$0")/../scripts/pg-private.sh"

work=$(mktemp -d /tmp/korvex-cluster-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pg_private_stop "$work/pg"
  rm -rf "$work"
}
trap cleanup EXIT

files=$(find "$tree" -type f | wc -l)
tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
echo "tree $tree: $files files, $(awk -v b="$tree_bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB"

# import NAME DB: the import into DB, its wall time and the importer's peak memory.
import() {
  local name=$1 db=$2
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/$name.rss" "$server" add --db "$db" --artifact linux \
    --author "Linux authors" --version 6.1 --license GPL-2.0 --url https://kernel.org --quiet \
    "$tree" >"$work/$name.import"
  end=$(date +%s.%N)
  echo "$start $end" >"$work/$name.wall"
}

report_import() {
  local name=$1 db_bytes=$2
  read -r start end <"$work/$name.wall"
  awk -v n="$name" -v s="$start" -v e="$end" -v f="$files" -v t="$tree_bytes" -v d="$db_bytes" \
    -v m="$(cat "$work/$name.rss")" 'BEGIN {
    w = e - s
    printf "| %-10s | %7.1f s | %6.0f | %5.1f | %5.2f | %6.0f MB |\n",
           n, w, f / w, t / 1e6 / w, d / t, m / 1024 }' | tee -a "$work/import.table"
}

echo
echo "== Import into SQLite"
import sqlite "$work/index.db"
sqlite_bytes=$(( $(stat -c %s "$work/index.db") + $( [ -f "$work/index.db-wal" ] && stat -c %s "$work/index.db-wal" || echo 0) ))
cat "$work/sqlite.import"

echo
echo "== Import into PostgreSQL (private server, max_wal_size 4GB, shared_buffers 1GB)"
PG_EXTRA_CONF=$'max_wal_size = 4GB\nshared_buffers = 1GB' pg_private_start "$work/pg"
import postgresql "$pg_db"
pg_bytes=$(psql "$pg_db" -Atc "SELECT pg_database_size(current_database())")
cat "$work/postgresql.import"

echo
echo "| backend    | wall      | files/s | MB/s  | DB bytes per indexed byte | importer peak |"
echo "|------------|-----------|---------|-------|------|-----------|"
report_import sqlite "$sqlite_bytes"
report_import postgresql "$pg_bytes"

token=BenchT0ken
"$server" token add --db "$work/index.db" "$token" >/dev/null
"$server" token add --db "$pg_db" "$token" >/dev/null

# The same sample of the tree for every run: every Nth file, copied so that paths match.
mkdir -p "$work/sample"
(cd "$tree" && find . -type f | sort | awk -v n="$every" 'NR % n == 0' |
  xargs -d '\n' cp --parents -t "$work/sample")
sample_files=$(find "$work/sample" -type f | wc -l)
cp -r "$work/sample" "$work/edited"
find "$work/edited" -type f -print0 | while IFS= read -r -d '' file; do
  printf '\n/* edited here */\n' >>"$file"
done

# start_node NAME DB: a node in the background; sets node_url.
start_node() {
  "$server" serve --db "$2" --listen 127.0.0.1:0 --threads 16 >"$work/$1.out" 2>"$work/$1.log" &
  pids+=($!)
  node_url=
  for _ in $(seq 1 100); do
    node_url=$(sed -n 's/^listening on //p' "$work/$1.out"); [ -n "$node_url" ] && break; sleep 0.1
  done
  [ -n "$node_url" ] || { echo "cluster_bench: node $1 did not start" >&2; exit 1; }
}

stop_nodes() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
}

# scan LABEL DIR HOSTS LOGS...: requests/s of a scan of DIR through HOSTS.
scan() {
  local label=$1 dir=$2 hosts=$3
  shift 3
  local start end
  start=$(date +%s.%N)
  (cd "$work" && "$client" --host "$hosts" --token "$token" --threads 8 --hide-nomatch "$dir" \
    >"$work/$label.scan") || echo "cluster_bench: the $label scan failed" >&2
  end=$(date +%s.%N)
  local requests=0
  for log in "$@"; do
    requests=$((requests + $(grep -ac ' scan token ' "$work/$log.log" || true)))
    : >"$work/$log.log"
  done
  local rate
  rate=$(awk -v s="$start" -v e="$end" -v r="$requests" 'BEGIN { printf "%.1f", r / (e - s) }')
  if [ "$label" = "$reference_label" ]; then reference_rate=$rate; fi
  awk -v l="$label" -v r="$requests" -v s="$start" -v e="$end" -v x="$rate" -v ref="$reference_rate" \
    -v m="$(grep -c '"match"' "$work/$label.scan" || true)" 'BEGIN {
    printf "| %-34s | %6d | %6.1f s | %7.1f | %4.2f | %5d |\n", l, r, e - s, x, x / ref, m }' |
    tee -a "$work/scan.table"
}

echo
echo "== Scans of $sample_files files (every ${every}th of the tree), client with 8 threads"
echo "| nodes, files                       | requests | wall | requests/s | ratio to SQLite | matched files |"
echo "|------------------------------------|--------|----------|---------|------|-------|"
start_node sqlite "$work/index.db"
reference_label="1 node, SQLite, copies"
scan "1 node, SQLite, copies" sample "$node_url" sqlite
copies_rate=$reference_rate
reference_label="1 node, SQLite, edited copies"
scan "1 node, SQLite, edited copies" edited "$node_url" sqlite
edited_rate=$reference_rate
stop_nodes
reference_label=none
for nodes in 1 2; do
  urls=
  logs=()
  for n in $(seq 1 "$nodes"); do
    start_node "pg$nodes$n" "$pg_db"
    urls="${urls:+$urls,}$node_url"
    logs+=("pg$nodes$n")
  done
  reference_rate=$copies_rate
  scan "$nodes node(s), PostgreSQL, copies" sample "$urls" "${logs[@]}"
  reference_rate=$edited_rate
  scan "$nodes node(s), PostgreSQL, edited copies" edited "$urls" "${logs[@]}"
  stop_nodes
done
