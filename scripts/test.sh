#!/usr/bin/env bash
# Builds tavik and runs every test. With TAVIK_SANITIZE=1 the build uses AddressSanitizer and
# UndefinedBehaviorSanitizer (in its own build folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-packages.sh" g++ cmake make libncurses-dev libgtest-dev \
  tmux mtools dosfstools ncompress
build="$root/build"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${TAVIK_SANITIZE:-0}" = 1 ]; then
  build="$root/build-sanitize"
  flags=(-DCMAKE_BUILD_TYPE=Debug -DTAVIK_SANITIZE=ON)
fi
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
