#!/usr/bin/env bash
# The main job of `make demo`: the engine demo first, then every further step
# in scripts/demo.d/ in the order of its file name. Each step runs in the
# release bin folder (the first argument) and stops the demo when it fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$(cd "${1:-$root/build/release/bin}" && pwd)"
cd "$bin"
./tarnix-demo
shopt -s nullglob
for step in "$root"/scripts/demo.d/*.sh; do
  echo
  BIN="$bin" ROOT="$root" bash "$step"
done
