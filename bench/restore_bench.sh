#!/usr/bin/env bash
# Speed of tavik's full restore against a peer doing the same work with common tools, on sets
# made by tavik's own unattended backup of one generated source tree (about 8 MB in a few
# hundred files, text-like and binary-like, two files larger than a diskette) on 1.44 MB
# diskette images:
#
#   stored:     tavik restoring the set to an empty C:, against mcopy of the same pieces from
#               the same images into the same folders (split files joined piece by piece);
#   compressed: the same for the set made with Compress, the peer expanding each compressed
#               file with tools/tavik-apk after mcopy.
#
#   bench/restore_bench.sh [--rounds N] [--mb N] [--build DIR] [--work DIR]
#
# The peer's script is worked out beforehand from each diskette's TAVIKID.DAT (which piece
# goes where); both sides start from an empty target folder: the last run's is moved aside
# inside the timed command and removed after the pairs. The two commands run in turn, N
# pairs; each is timed as a whole process (wall and CPU seconds, start-up included). MB/s is
# source megabytes (10^6 bytes) per second; "speed" is the peer's time over tavik's, pair by
# pair (above 1: tavik is faster), as median and range. This is a measurement, not a test:
# it never fails on speed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
input_mb=8
build="$repo/build-bench"
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --mb) input_mb=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--mb N] [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
done

source "$repo/bench/set_bench_common.sh"
command -v mcopy > /dev/null || ensure_bench_packages mtools
command -v python3 > /dev/null || { echo "python3 is needed to make the source tree" >&2; exit 1; }

build_bench_targets "$build" tavik_exe tavik-apk
apk="$build/tools/tavik-apk/tavik-apk"

use_work_folder "$work"
export MTOOLS_SKIP_CHECK=1

# The source tree and the program copies, as the backup benchmark makes them (configuration 1
# backs up C:\ with its subdirectories; the restore options stay as delivered: source A:,
# original paths, no questions), then the sets.
tool="$repo/bench/set_bench_tool.py"
source_dir="$work/c"
rm -rf "$source_dir"
python3 "$tool" tree "$source_dir" --mb "$input_mb"
for mode in stored compressed; do
  mkdir -p "$work/bin-$mode"
  cp "$build/tavik" "$work/bin-$mode/tavik"
  if [[ $mode == compressed ]]; then
    python3 "$tool" configure "$work/bin-$mode/tavik" --compress
  else
    python3 "$tool" configure "$work/bin-$mode/tavik"
  fi
done
source_bytes=$(find "$source_dir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
source_files=$(find "$source_dir" -type f | wc -l)

# The restore's keys for a set of n diskettes: diskette k of the box for "Insert backup disk #k".
restore_keys() {
  local n=$1 k
  printf 'key R\nexpect RESTORATION OPTIONS\nkey R\n'
  for ((k = 1; k <= n; k++)); do
    printf 'expect Insert backup disk #%d in drive A\ninsert A: DISK%03d.IMG\nkey Enter\n' "$k" "$k"
  done
  printf 'expect Restoration completed\nkey Enter\nkey Q\nkey Esc\n'
}

tavik_restore() {
  local mode=$1
  set_aside "$work/out-tavik" && mkdir -p "$work/out-tavik"
  "$work/bin-$mode/tavik" --script "$work/restore-$mode.keys" --drive "C=$work/out-tavik" \
    --floppy "A=$work/box-$mode"
}
peer_restore() { set_aside "$work/out-peer" && sh "$work/peer-$1.sh"; }

echo "source: $source_files files, $source_bytes bytes; $rounds pairs of runs each"
print_pairs_head restore
for mode in stored compressed; do
  box="$work/box-$mode"
  rm -rf "$box" && mkdir -p "$box"
  if ! "$work/bin-$mode/tavik" --script "$repo/scripts/cron-backup.script" --drive "C=$source_dir" \
      --floppy "A=$box" 1 > "$work/backup-$mode.out" 2>&1; then
    echo "tavik's $mode backup failed:" >&2
    cat "$work/backup-$mode.out" >&2
    exit 1
  fi
  images=$(find "$box" -name '*.IMG' | wc -l)
  # The last diskette with a TAVIKID.DAT ends the restore; one holding only the index is not read.
  disks=$images
  if ! mcopy -n -i "$box/$(printf 'DISK%03d.IMG' "$images")" ::TAVIKID.DAT - > /dev/null 2>&1; then
    disks=$((images - 1))
  fi
  restore_keys "$disks" > "$work/restore-$mode.keys"
  python3 "$tool" restore-peer "$box" "$work/out-peer" "$apk" > "$work/peer-$mode.sh"
  # Both sides must give back the source tree before they are timed.
  tavik_restore "$mode" > "$work/restore-$mode.out" 2>&1 || {
    echo "tavik's $mode restore failed:" >&2
    tail -30 "$work/restore-$mode.out" >&2
    exit 1
  }
  peer_restore "$mode" > /dev/null 2>&1 || { echo "the peer's $mode script failed" >&2; exit 1; }
  for side in tavik peer; do
    if ! diff -r "$source_dir" "$work/out-$side" > /dev/null; then
      echo "the $mode restore by $side differs from the source" >&2
      exit 1
    fi
  done
  run_pairs "$mode ($disks)" "$source_bytes" "$rounds" tavik_restore peer_restore "$mode"
done
