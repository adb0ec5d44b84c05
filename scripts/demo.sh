#!/usr/bin/env bash
# The main job on an embedded default: what the client prints for itself.
set -euo pipefail
build=${1:-build}
"$build/korvex" --version
"$build/korvex" --help
