#!/usr/bin/env bash
# Speed of tavik-disk verify and extract on sets of ten 1.44 MB diskettes made by tavik's own
# unattended backup of a generated source tree (bench/set_bench_tool.py tree: text-like and
# binary-like files, two larger than a diskette), one set stored and one compressed, against
# mcopy of the same files from the same images:
#
#   verify:  tavik-disk verify (every piece read, every compressed file expanded and its CRC
#            checked), against mcopy of every file of the ten images into a scratch folder;
#   extract: tavik-disk extract into an empty folder, against the restore benchmark's peer:
#            mcopy of the pieces, joined into their files, each compressed file expanded by
#            tools/tavik-apk.
#
#   bench/set_bench.sh [--rounds N] [--build DIR] [--work DIR]
#
# Before anything is timed, verify must find each set sound and extract must give back the
# source tree. Both sides start from an empty target folder: the last run's is moved aside
# inside the timed command and removed after the pairs. The two commands run in turn, N
# pairs; each is timed as a whole process (wall and CPU seconds, start-up included). MB/s is
# source megabytes (10^6 bytes) per second; "speed" is the peer's time over tavik-disk's, pair
# by pair (above 1: tavik-disk is faster), as median and range. This is a measurement, not a
# test: it never fails on speed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
build="$repo/build-bench"
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
done

source "$repo/bench/set_bench_common.sh"
command -v mcopy > /dev/null || ensure_bench_packages mtools
command -v python3 > /dev/null || { echo "python3 is needed to make the source tree" >&2; exit 1; }

build_bench_targets "$build" tavik_exe tavik-apk tavik-disk
apk="$build/tools/tavik-apk/tavik-apk"
disk_tool="$build/tools/tavik-disk/tavik-disk"

use_work_folder "$work"
export MTOOLS_SKIP_CHECK=1
tool="$repo/bench/set_bench_tool.py"

# Source megabytes that fill ten diskettes: stored, and through the codec (about 2:1 here).
declare -A source_mb=([stored]=13.7 [compressed]=27)

tavik_verify() { "$disk_tool" verify "$work/box-$1"; }
tavik_extract() {
  set_aside "$work/out-tavik" && "$disk_tool" extract "$work/box-$1" "$work/out-tavik"
}
peer_read() { set_aside "$work/out-read" && sh "$work/read-$1.sh"; }
peer_restore() { set_aside "$work/out-peer" && sh "$work/peer-$1.sh"; }
source_bytes() { find "$work/c-$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

for mode in stored compressed; do
  source_dir="$work/c-$mode"
  box="$work/box-$mode"
  rm -rf "$source_dir" "$box" && mkdir -p "$box" "$work/bin-$mode"
  python3 "$tool" tree "$source_dir" --mb "${source_mb[$mode]}"
  cp "$build/tavik" "$work/bin-$mode/tavik"
  if [[ $mode == compressed ]]; then
    python3 "$tool" configure "$work/bin-$mode/tavik" --compress
  else
    python3 "$tool" configure "$work/bin-$mode/tavik"
  fi
  if ! "$work/bin-$mode/tavik" --script "$repo/scripts/cron-backup.script" --drive "C=$source_dir" \
      --floppy "A=$box" 1 > "$work/backup-$mode.out" 2>&1; then
    echo "tavik's $mode backup failed:" >&2
    cat "$work/backup-$mode.out" >&2
    exit 1
  fi

  # The peers' scripts: every file of every image copied out, or the set restored.
  {
    echo "set -e"
    echo "rm -rf '$work/out-read'"
    for image in "$box"/*.IMG; do
      name=$(basename "$image" .IMG)
      out="$work/out-read/$name"
      echo "mkdir -p '$out' && mcopy -n -m -i '$image' '::*' '$out/'"
    done
  } > "$work/read-$mode.sh"
  python3 "$tool" restore-peer "$box" "$work/out-peer" "$apk" > "$work/peer-$mode.sh"

  # Each side must do its work right before it is timed.
  if ! tavik_verify "$mode" > "$work/verify-$mode.out" 2>&1; then
    echo "tavik-disk verify finds the $mode set damaged:" >&2
    cat "$work/verify-$mode.out" >&2
    exit 1
  fi
  tavik_extract "$mode" > /dev/null
  peer_restore "$mode" > /dev/null 2>&1 || { echo "the peer's $mode restore failed" >&2; exit 1; }
  peer_read "$mode" > /dev/null 2>&1 || { echo "the peer's $mode copy failed" >&2; exit 1; }
  diff -r "$source_dir" "$work/out-tavik/C" > /dev/null ||
    { echo "tavik-disk extract of the $mode set differs from the source" >&2; exit 1; }
  diff -r "$source_dir" "$work/out-peer" > /dev/null ||
    { echo "the peer's $mode restore differs from the source" >&2; exit 1; }
  echo "$mode set: $(find "$box" -name '*.IMG' | wc -l) diskettes," \
    "$(find "$source_dir" -type f | wc -l) files, $(source_bytes "$mode") bytes"
done
echo "$rounds pairs of runs each"

print_pairs_head "tavik-disk"
for mode in stored compressed; do
  short=${mode/compressed/compr.}
  run_pairs "verify $short" "$(source_bytes "$mode")" "$rounds" tavik_verify peer_read "$mode"
  run_pairs "extract $short" "$(source_bytes "$mode")" "$rounds" tavik_extract peer_restore "$mode"
done
