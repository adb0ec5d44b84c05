#!/usr/bin/env bash
# Scan speed over a real tree: `korvex --stdout` with one and two threads against md5sum over the
# same files, and the walk alone against `find`, each several times, alternating; medians and
# ratios. With --memory: peak memory of a local-mode scan of a generated tree of small files.
# Usage: bench/scan_bench.sh [tree] [build-dir] [runs]      (tree default /usr/include)
#        bench/scan_bench.sh --memory [build-dir] [files]   (files default 100000)
# Goals: 1 thread within 2x of md5sum; 2 threads within 1.2x of md5sum; walk within 1.5x of find;
# peak memory under 64 MB.
set -euo pipefail

if [ "${1:-}" = "--memory" ]; then
  build=${2:-build}
  files=${3:-100000}
  korvex="$build/korvex"
  [ -x "$korvex" ] || { echo "scan_bench: $korvex not built" >&2; exit 1; }
  [ -x /usr/bin/time ] || { echo "scan_bench: /usr/bin/time not installed" >&2; exit 1; }
  tree=$(mktemp -d /tmp/korvex-scan-bench-XXXXXX)
  trap 'rm -rf "$tree"' EXIT
  body=""
  for ((l = 0; l < 12; l++)); do body+="int line_$l = $l;"$'\n'; done
  for ((i = 0; i < files; i++)); do
    ((i % 100 == 0)) && mkdir -p "$tree/d$((i / 100))"
    printf '%s// file %d\n' "$body" "$i" >"$tree/d$((i / 100))/f$i.c"
  done
  /usr/bin/time -v "$korvex" --stdout "$tree" 2>"$tree.time" >/dev/null
  records=$("$korvex" --stdout --threads 2 "$tree" | grep -vc ',IGNORE:' || true)
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tree.time")
  rm -f "$tree.time"
  awk -v kb="$peak_kb" -v n="$files" -v r="$records" 'BEGIN {
    printf "files: %d (records: %d)\npeak memory: %.1f MB (goal: under 64 MB)\n", n, r, kb / 1024
  }'
  exit 0
fi

tree=${1:-/usr/include}
build=${2:-build}
runs=${3:-5}
korvex="$build/korvex"
bench="$build/bench/korvex_bench"
[ -x "$korvex" ] || { echo "scan_bench: $korvex not built" >&2; exit 1; }
[ -d "$tree" ] || { echo "scan_bench: $tree is not a directory" >&2; exit 1; }

list=$(mktemp)
trap 'rm -f "$list"' EXIT
# Regular files only: the scan skips links silently as well.
find "$tree" -type f -print0 >"$list"
xargs -0 -a "$list" cat >/dev/null 2>&1 || true  # warm the page cache for every contender

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
md5=() one=() two=()
for ((i = 0; i < runs; i++)); do
  t0=$(now_ns); xargs -0 -a "$list" md5sum >/dev/null 2>&1 || true
  t1=$(now_ns); "$korvex" --stdout --threads 1 "$tree" >/dev/null
  t2=$(now_ns); "$korvex" --stdout --threads 2 "$tree" >/dev/null
  t3=$(now_ns)
  md5+=($(((t1 - t0) / 1000000))); one+=($(((t2 - t1) / 1000000))); two+=($(((t3 - t2) / 1000000)))
done
md5_ms=$(printf '%s\n' "${md5[@]}" | median)
one_ms=$(printf '%s\n' "${one[@]}" | median)
two_ms=$(printf '%s\n' "${two[@]}" | median)
echo "tree: $tree ($(tr -cd '\0' <"$list" | wc -c) files), $runs runs, medians"
awk -v m="$md5_ms" -v a="$one_ms" -v b="$two_ms" 'BEGIN {
  printf "md5sum:              %8.0f ms\n", m
  printf "korvex, 1 thread:    %8.0f ms  ratio %.2f (goal: at most 2.00)\n", a, a / m
  printf "korvex, 2 threads:   %8.0f ms  ratio %.2f (goal: at most 1.20)\n", b, b / m
}'

if [ -x "$bench" ]; then
  KORVEX_BENCH_TREE="$tree" "$bench" --benchmark_filter='^scan_(walk|find)_tree' \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/scan_walk_tree.*_median/ { w = $2 } /scan_find_tree.*_median/ { f = $2 }
         END { printf "walk alone:          %8.0f ms\nfind:                %8.0f ms\n", w, f
               printf "walk / find ratio:   %.2f (goal: at most 1.50)\n", w / f }'
else
  echo "walk alone: $bench not built (configure with KORVEX_BENCHMARKS=ON)"
fi
