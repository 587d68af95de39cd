#!/usr/bin/env bash
# Builds tavik and runs every test. With TAVIK_SANITIZE=1 the build uses AddressSanitizer and
# UndefinedBehaviorSanitizer (in its own build folder). The tests are always built, whatever an
# earlier configuration of the same folder said, and finding no test is a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-packages.sh" g++ cmake make libncurses-dev libgtest-dev \
  tmux mtools dosfstools ncompress nasm qemu-system-x86 man-db groff-base
build="$root/build"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${TAVIK_SANITIZE:-0}" = 1 ]; then
  build="$root/build-sanitize"
  flags=(-DCMAKE_BUILD_TYPE=Debug -DTAVIK_SANITIZE=ON)
fi
cmake -S "$root" -B "$build" "${flags[@]}" -DTAVIK_TESTS=ON -DTAVIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
