#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for about a minute (ctest label "fuzz"). FUZZ_BUILD_DIR changes the
# folder, JOBS the parallel build jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${FUZZ_BUILD_DIR:-$root/build/fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" \
  -DTARNIX_FUZZ=ON -DTARNIX_TESTS=OFF -DTARNIX_BENCH=OFF
cmake --build "$dir" --target fuzzers -j "${JOBS:-2}"
cd "$dir"
ctest -L fuzz --output-on-failure
