#!/usr/bin/env bash
# Whether the matching server's answers can be trusted, measured with the real client on real
# trees: (1) self-scan: index a tree, scan the same tree, count files, full, partial, none and
# refused answers, and seconds; (2) false partial matches: index the nlohmann, fmt and spdlog
# headers and scan /usr/include/c++/12, which copies none of them (goal 0); (3) recall of
# edited copies: 30-line excerpts from the middle of those headers, between lines of other
# code, reindented, with comments changed, with one identifier renamed, or with CRLF line ends
# (goal at least 19 of 20 each, renames reported).
# Usage: bench/match_quality.sh [build-dir] [samples per edit kind] [self-scan trees...]
#   (defaults: build, 20, /usr/include/c++/12 /usr/include)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
samples=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(/usr/include/c++/12 /usr/include)
client="$build/korvex"
server="$build/server/korvex-server"
for program in "$client" "$server"; do
  [ -x "$program" ] || { echo "match_quality: $program not built" >&2; exit 1; }
done
libraries=(/usr/include/nlohmann /usr/include/fmt /usr/include/spdlog)
for library in "${libraries[@]}" /usr/include/c++/12; do
  [ -d "$library" ] || { echo "match_quality: $library is missing (run 'make deps')" >&2; exit 1; }
done

work=$(mktemp -d /tmp/korvex-match-quality.XXXXXX)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=
}
trap 'stop_server; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
token=Qual1tyT0k

# serve DB: starts the server on a free loopback port and sets $url.
serve() {
  "$server" token add --db "$1" "$token" >/dev/null
  "$server" serve --db "$1" --listen 127.0.0.1:0 --quiet >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  url=
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on //p' "$work/server.out")
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "match_quality: the server did not start" >&2; exit 1
}

# scan TREE ANSWERS: the client's answers for every file of the tree, one object per line.
scan() {
  "$client" --host "$url" --token "$token" --fields match,file,lines,hits "$1" >"$2" || true
}

for tree in "${trees[@]}"; do
  echo "== Self-scan of $tree"
  db="$work/self.db"
  rm -f "$db" "$db-wal" "$db-shm"
  "$server" add --db "$db" --artifact self --author bench --version 1 --license none \
    --url https://example.invalid/self --quiet "$tree"
  serve "$db"
  start=$(date +%s.%N)
  scan "$tree" "$work/self.json"
  end=$(date +%s.%N)
  stop_server
  # The reference: md5sum reading the same files (cache warm), in the same run.
  find "$tree" -type f -print0 | xargs -0 md5sum >/dev/null
  md5_start=$(date +%s.%N)
  find "$tree" -type f -print0 | xargs -0 md5sum >/dev/null
  md5_end=$(date +%s.%N)
  python3 "$here/match_quality.py" tally "$work/self.json" | head -1
  awk -v s="$start" -v e="$end" -v m="$md5_start" -v n="$md5_end" 'BEGIN {
    printf "scan %.1f s = %.1fx md5sum of the same files (%.1f s)\n", e - s, (e - s) / (n - m), n - m }'
done

echo "== False partial matches: nlohmann, fmt and spdlog headers, scanning /usr/include/c++/12"
db="$work/libraries.db"
for library in "${libraries[@]}"; do
  "$server" add --db "$db" --artifact "$(basename "$library")" --author bench --version 1 \
    --license MIT --url "https://example.invalid/$(basename "$library")" --quiet "$library"
done
serve "$db"
scan /usr/include/c++/12 "$work/unrelated.json"
python3 "$here/match_quality.py" tally "$work/unrelated.json"

echo "== Recall of edited 30-line excerpts ($samples per kind)"
python3 "$here/match_quality.py" make "${libraries[@]}" --filler /usr/include/c++/12 \
  --out "$work/excerpts" --samples "$samples" --seed 13
scan "$work/excerpts" "$work/excerpts.json"
python3 "$here/match_quality.py" recall "$work/excerpts/expected.json" "$work/excerpts.json"
stop_server
