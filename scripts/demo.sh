#!/usr/bin/env bash
# The main job on an embedded default: what the client prints for itself.
set -euo pipefail
build=${1:-build}
"$build/korvex" --version
"$build/korvex" --help

# A local-mode scan of a real tree: one hash record per file (name length, name, payload text),
# or an IGNORE line for a file that is not fingerprinted. Payloads are cut for the screen.
tree=/usr/include/nlohmann
if [ -d "$tree" ]; then
  records=$(mktemp)
  trap 'rm -f "$records"' EXIT
  echo
  echo "== korvex --stdout $tree"
  "$build/korvex" --stdout --threads 2 "$tree" >"$records"
  cut -c1-110 "$records" | sed 's/$/.../'
  echo "== $(grep -vc ',IGNORE:' "$records") records, $(grep -c ',IGNORE:' "$records" || true) skipped"
fi
