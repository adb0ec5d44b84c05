#!/usr/bin/env bash
# Prints the built-in --test-cal payload for the key configured in a build directory.
# Run it after changing KORVEX_FINGERPRINT_KEY, KORVEX_CIPHER_IV or KORVEX_PAYLOAD_ALPHABET, then
# put the printed text into KORVEX_CALENDAR_PAYLOAD in config/protocol.cmake (or pass it with -D).
#   scripts/calendar-payload.sh [build-dir]      (default: build)
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target korvex-calendar-payload >&2
"$build/korvex-calendar-payload"
