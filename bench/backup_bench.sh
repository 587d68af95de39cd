#!/usr/bin/env bash
# Speed of tavik's unattended backup against a peer doing the same work with common tools, on
# one generated source tree (about 8 MB in a few hundred files, text-like and binary-like,
# two files larger than a diskette) onto 1.44 MB diskette images:
#
#   stored:     tavik, configuration without compression, blank images formatted as they fill,
#               against mformat + mcopy of the same files onto as many images;
#   compressed: tavik with Compress set, against `compress -b13` of each file, then mcopy of
#               the .Z files onto as many images.
#
#   bench/backup_bench.sh [--rounds N] [--mb N] [--callgrind] [--build DIR] [--work DIR]
#
# tavik runs as cron would run it (scripts/cron-backup.script: a new blank image for each
# diskette asked for). The peer's script (bench/set_bench_tool.py peer) splits files across
# images where tavik does and writes its images, and the compressor's output, in the same
# folder. Each side starts from an empty diskette box. The two commands run in turn, N pairs;
# each is timed as a whole process (wall and CPU seconds, start-up included). MB/s is source
# megabytes (10^6 bytes) per second; "speed" is the peer's time over tavik's, pair by pair
# (above 1: tavik is faster), as median and range. With --callgrind one run of each tavik
# configuration is counted under valgrind: the functions with the most instructions.
# This is a measurement, not a test: it never fails on speed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=7
input_mb=8
callgrind=0
build="$repo/build-bench"
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --mb) input_mb=$2; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--mb N] [--callgrind] [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
done

source "$repo/bench/set_bench_common.sh"
missing=()
command -v mformat > /dev/null || missing+=(mtools)
if ! command -v compress > /dev/null || ! compress -V 2>&1 | grep -qi ncompress; then
  missing+=(ncompress)
fi
[[ $callgrind -eq 0 ]] || command -v valgrind > /dev/null || missing+=(valgrind)
ensure_bench_packages "${missing[@]}"
command -v python3 > /dev/null || { echo "python3 is needed to make the source tree" >&2; exit 1; }

build_bench_targets "$build" tavik_exe

use_work_folder "$work"
tool="$repo/bench/set_bench_tool.py"
keys="$repo/scripts/cron-backup.script"
source_dir="$work/c"
rm -rf "$source_dir"
python3 "$tool" tree "$source_dir" --mb "$input_mb"
source_bytes=$(find "$source_dir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
source_files=$(find "$source_dir" -type f | wc -l)

# The program copies live in a folder of their own: tavik mounts its own folder as Z:.
mkdir -p "$work/bin"
for mode in stored compressed; do
  cp "$build/tavik" "$work/bin/tavik-$mode"
  if [[ $mode == compressed ]]; then
    python3 "$tool" configure "$work/bin/tavik-$mode" --compress
  else
    python3 "$tool" configure "$work/bin/tavik-$mode"
  fi
done

# One backup by tavik into an empty box; its status is the command's.
tavik_backup() {
  local mode=$1 box="$work/box-tavik-$1"
  rm -rf "$box" && mkdir -p "$box"
  "$work/bin/tavik-$mode" --script "$keys" --drive "C=$source_dir" --floppy "A=$box" 1
}
peer_backup() { sh "$work/peer-$1.sh"; }

echo "source: $source_files files, $source_bytes bytes; $rounds pairs of runs each"
print_pairs_head backup
for mode in stored compressed; do
  flag=""
  [[ $mode == compressed ]] && flag=--compress
  status=0
  tavik_backup "$mode" > "$work/tavik-$mode.out" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    echo "tavik's $mode backup ended with status $status:" >&2
    cat "$work/tavik-$mode.out" >&2
    exit 1
  fi
  images=$(find "$work/box-tavik-$mode" -name '*.IMG' | wc -l)
  python3 "$tool" peer "$source_dir" "$work/box-peer-$mode" "$work/peer-work" "$images" $flag > "$work/peer-$mode.sh"
  peer_backup "$mode" > /dev/null 2>&1 || { echo "the peer's $mode script failed" >&2; exit 1; }
  run_pairs "$mode ($images)" "$source_bytes" "$rounds" tavik_backup peer_backup "$mode"
done

if [[ $callgrind -eq 1 ]]; then
  for mode in stored compressed; do
    echo
    echo "tavik $mode: instructions by function (callgrind, one run, self cost; valgrind counts"
    echo "each byte of memset's and memcpy's string instructions as one instruction)"
    box="$work/box-tavik-$mode"
    rm -rf "$box" && mkdir -p "$box"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$mode" \
      "$work/bin/tavik-$mode" --script "$keys" --drive "C=$source_dir" --floppy "A=$box" 1 \
      > /dev/null 2>&1
    callgrind_annotate --inclusive=no "$work/callgrind.$mode" 2> /dev/null |
      awk '/PROGRAM TOTALS/ { print; next } /^-+$/ { dashes++; next } dashes >= 3 && NF && shown < 15 { print; shown++ }'
  done
fi
