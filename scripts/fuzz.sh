#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan, and runs each one for a
# bounded time from its checked-in seeds. A crash or a broken property fails the run; the input
# that caused it is left in <build>/fuzz-artifacts/<target>/.
# Usage: scripts/fuzz.sh [build-dir] [target...]   (FUZZ_SECONDS per target, default 60)
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(line_hasher patch_filter tag_stripper hash_record payload_decoder hex_password config
           answer_output command_line server_request)
fi

bash scripts/install-deps.sh clang libclang-rt-14-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DKORVEX_SANITIZE=address,undefined -DKORVEX_FUZZ=ON -DKORVEX_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}"

# Long lines and long answers matter to the line hasher and the output; the rest stays short.
max_len() {
  case "$1" in
    line_hasher|tag_stripper|answer_output) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz-$target.log"
  echo "fuzz: $target for ${seconds}s"
  # The working corpus grows in the build directory; the seeds stay as they are.
  if "$build/tests/fuzz/${target}_fuzz" "$corpus" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    runs=$(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz: $target passed, ${runs:-?} executions"
  else
    echo "fuzz: $target FAILED, see $log and $artifacts" >&2
    grep -m5 -E 'ERROR|property broken|runtime error' "$log" >&2 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
