#!/usr/bin/env bash
# Start-up cost: times `korvex --version` against `curl --version`, alternating, and prints the ratio.
# Usage: bench/version_startup.sh [build-dir] [runs]   (goal: korvex within 2x of curl)
set -euo pipefail
build=${1:-build}
runs=${2:-200}
korvex="$build/korvex"
[ -x "$korvex" ] || { echo "version_startup: $korvex not built" >&2; exit 1; }
command -v curl >/dev/null || { echo "version_startup: curl not installed" >&2; exit 1; }

now_ns() { date +%s%N; }
korvex_ns=0
curl_ns=0
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns); "$korvex" --version >/dev/null; t1=$(now_ns)
  curl --version >/dev/null; t2=$(now_ns)
  korvex_ns=$((korvex_ns + t1 - t0))
  curl_ns=$((curl_ns + t2 - t1))
done
awk -v k="$korvex_ns" -v c="$curl_ns" -v n="$runs" 'BEGIN {
  printf "korvex --version: %.3f ms per run\n", k / n / 1e6
  printf "curl --version:   %.3f ms per run\n", c / n / 1e6
  printf "ratio korvex/curl: %.2f (goal: at most 2.00)\n", k / c
}'
