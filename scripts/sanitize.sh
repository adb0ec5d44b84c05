#!/usr/bin/env bash
# The sanitizer half of `make check`: the unit tests, the end-to-end tests and the fuzz corpus
# replays under AddressSanitizer with UBSan, then the engine and connection tests under
# ThreadSanitizer. Any sanitizer report fails the run (reports abort, and the tests see it).
# Usage: scripts/sanitize.sh [asan-dir] [tsan-dir]   (JOBS parallel jobs, default nproc)
set -euo pipefail

cd "$(dirname "$0")/.."
asan=${1:-build-asan}
tsan=${2:-build-tsan}
jobs=${JOBS:-$(nproc)}

# GCC's flow analysis of instrumented code flags the standard library's regex internals as
# possibly uninitialised; those warnings are noise in these builds only.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE="$2" \
    -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized -DKORVEX_BENCHMARKS=OFF >/dev/null
}

# Test programs that exist in this tree (a layer without tests has no program).
programs() {
  for name in "$@"; do
    ls tests/"${name%_tests}"/*.cpp >/dev/null 2>&1 && echo "$name"
  done
}

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"

mapfile -t asan_programs < <(programs common_tests app_tests fingerprint_tests scan_tests web_tests report_tests e2e_tests)
fuzz_targets=(line_hasher patch_filter tag_stripper hash_record payload_decoder hex_password config
              answer_output command_line server_request)
echo "sanitize: address,undefined in $asan: ${asan_programs[*]} and the fuzz corpora"
configure "$asan" address,undefined
cmake --build "$asan" -j "$jobs" --target korvex "${asan_programs[@]}" "${fuzz_targets[@]/%/_fuzz}"
labels=$(IFS='|'; echo "${asan_programs[*]}|fuzz_replay")
(cd "$asan" && ctest --output-on-failure -j "$jobs" -L "^($labels)\$")

mapfile -t tsan_programs < <(programs scan_tests web_tests report_tests)
echo "sanitize: thread in $tsan: ${tsan_programs[*]}"
configure "$tsan" thread
cmake --build "$tsan" -j "$jobs" --target korvex "${tsan_programs[@]}"
labels=$(IFS='|'; echo "${tsan_programs[*]}")
(cd "$tsan" && ctest --output-on-failure -j "$jobs" -L "^($labels)\$")
