#!/usr/bin/env bash
# Memory of a file far above the size limit: a sparse file (default 4 GiB) scanned in local mode
# is digested in blocks, so the peak stays that of a small scan. Measures the plain scan and the
# one with the zero-byte test of --skip-binaries, and the time of md5sum over the same file.
# Usage: bench/memory_bench.sh [build-dir] [size]   (size as for truncate, default 4G)
set -euo pipefail

build=${1:-build}
size=${2:-4G}
korvex="$build/korvex"
[ -x "$korvex" ] || { echo "memory_bench: $korvex not built" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "memory_bench: /usr/bin/time not installed" >&2; exit 1; }
work=$(mktemp -d /tmp/korvex-memory-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

truncate -s "$size" "$work/big.c"
printf 'written' | dd of="$work/big.c" bs=1 seek=1000 conv=notrunc status=none
for options in "" "--skip-binaries"; do
  # shellcheck disable=SC2086
  /usr/bin/time -f '%e %M' -o "$work/time" "$korvex" --stdout $options "$work/big.c" >"$work/out"
  awk -v o="${options:-(plain)}" -v s="$size" -v line="$(cut -c1-60 "$work/out")" \
    '{ printf "%s of %s: %.2f s, peak memory %.1f MB: %s\n", o, s, $1, $2 / 1024, line }' "$work/time"
done
TIMEFORMAT='md5sum of the same file: %R s'
time md5sum "$work/big.c" >/dev/null
