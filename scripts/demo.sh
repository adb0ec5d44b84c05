#!/usr/bin/env bash
# The whole loop on the embedded default: index the nlohmann JSON headers into a local SQLite
# index, make a small project that copies from them (a large header vendored whole among them),
# serve the index on loopback, scan the project with korvex, show the matches and one grep,
# then stop and clean up.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
client="$build/korvex"
server="$build/server/korvex-server"
reference=/usr/include/nlohmann
for program in "$client" "$server"; do
  [ -x "$program" ] || { echo "demo: $program is missing; run 'make build' first" >&2; exit 1; }
done
[ -f "$reference/json.hpp" ] || {
  echo "demo: $reference is missing; run 'make deps' (package nlohmann-json3-dev)" >&2; exit 1; }

work=$(mktemp -d /tmp/korvex-demo.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The upstream part of the Debian version: 3.11.2-2 gives 3.11.2.
full_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
version=${full_version#*:}
version=${version%-*}

echo "== Indexing $reference as json $version"
"$server" add --db "$work/index.db" --artifact json --author "Niels Lohmann" --version "$version" \
  --license MIT --url https://github.com/nlohmann/json \
  --cpe "cpe:2.3:a:json-for-modern-cpp_project:json-for-modern-cpp:$version" "$reference"
token=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 10 || true)
"$server" token add --db "$work/index.db" "$token"

echo
echo "== A small project: two headers vendored whole (one of 190 KB), 30 lines of another"
echo "   among its own code"
project="$work/project"
mkdir -p "$project/third_party"
cp "$reference/json_fwd.hpp" "$project/third_party/json_fwd.hpp"
cp "$reference/json.hpp" "$project/third_party/json.hpp"
{
  echo '// Tokeniser of the settings reader.'
  echo '#include <cstdint>'
  echo 'namespace settings {'
  for i in $(seq 1 12); do echo "int read_field_$i(const char* text, int length) { return length > $i ? text[$i] : 0; }"; done
  sed -n '1400,1429p' "$reference/detail/input/lexer.hpp"
  for i in $(seq 13 20); do echo "int read_field_$i(const char* text, int length) { return length > $i ? text[$i] : -$i; }"; done
  echo '}  // namespace settings'
} >"$project/tokeniser.cpp"
cat >"$project/main.cpp" <<'CODE'
#include <cstdio>
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("argument %d: %s\n", i, argv[i]);
    std::printf("%d arguments\n", argc - 1);
    return argc > 1 ? 0 : 1;
}
CODE
find "$project" -type f | sed "s|$work/||" | sort

echo
echo "== Serving the index on loopback"
"$server" serve --db "$work/index.db" --listen 127.0.0.1:0 --quiet >"$work/server.out" &
server_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(sed -n 's/^listening on //p' "$work/server.out")
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "demo: the server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "demo: the server did not report its address" >&2; exit 1; }
echo "$url"

echo
echo "== korvex --host $url project"
cd "$work"
"$client" --host "$url" --token "$token" --fields match,artifact,version,license,file,hits,lines project

echo
echo "== korvex --grep project/tokeniser.cpp"
"$client" --host "$url" --token "$token" --grep project/tokeniser.cpp

echo "== Stopping the server"
kill "$server_pid"
wait "$server_pid" || true
server_pid=
