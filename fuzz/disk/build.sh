#!/bin/sh
# Builds the FAT12 driver's libFuzzer target with clang into build-disk/fat12_fuzz, and runs
# it on the seeds when given libFuzzer options: fuzz/disk/build.sh -runs=10000000
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-$top/build-disk}
mkdir -p "$out" "$out/fat12_corpus"
clang++ -std=c++20 -g -O2 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Werror -I "$top/src" \
  "$top/src/platform/disk/fat12_fuzz.cpp" "$top/src/platform/disk/image_exercise.cpp" \
  "$top/src/platform/disk/memory_bios_disk.cpp" "$top/src/platform/bios_disk.cpp" "$top/src/platform/disk/fat12_drive.cpp" \
  "$top/src/platform/disk/fat12_file.cpp" "$top/src/platform/disk/fat12_layout.cpp" \
  "$top/src/platform/dos/dos_time.cpp" -o "$out/fat12_fuzz"
if [ $# -gt 0 ]; then
  exec "$out/fat12_fuzz" "$@" "$out/fat12_corpus" "$top/fuzz/disk/seeds"
fi
