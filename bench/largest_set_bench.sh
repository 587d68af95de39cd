#!/usr/bin/env bash
# Whether a set's size changes the cost per megabyte: a tree of MB megabytes backed up
# unattended onto 1.44 MB diskette images (the largest set, 255 diskettes, holds about 360 MB),
# restored by the program, verified and extracted by tavik-disk, beside the same for a set a
# quarter of the size. Each command is timed as a whole process (CPU seconds, user and
# system; the median of three runs) with its peak memory (maximum resident set), by
# /usr/bin/time.
#
#   bench/largest_set_bench.sh [--mb 350] [--build DIR] [--work DIR]
#
# "s/MB" (CPU, user and system) that stays the same from the small set to the large one is
# linear growth; "user/MB" is the program's own part. The system part of writing hundreds of
# megabytes depends on how the host reclaims its page cache, and varies from run to run. This
# is a measurement, not a test: it never fails on speed or memory.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
large_mb=350
build="$repo/build-bench"
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --mb) large_mb=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--mb N] [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
done

source "$repo/bench/set_bench_common.sh"
[[ -x /usr/bin/time ]] || ensure_bench_packages time
build_bench_targets "$build" tavik_exe tavik-disk
use_work_folder "$work"
disk="$build/tools/tavik-disk/tavik-disk"
cp "$build/tavik" "$work/tavik"
python3 "$repo/bench/set_bench_tool.py" configure "$work/tavik"
cat > "$work/restore.keys" << 'EOF'
key R
expect RESTORATION OPTIONS
key R
on Insert backup disk #* in drive A (: key Enter
on (press any key): key Enter
key Q
key Esc
EOF

# CPU seconds (the median of three runs) and peak KiB (the largest) of one command; the
# folders it writes are moved aside before each run.
measure() {
  local i
  : > "$work/times"
  for i in 1 2 3; do
    set_aside "$work/out" && mkdir -p "$work/out"
    set_aside "$work/dest" && mkdir -p "$work/dest"
    [[ "$1" == "$work/tavik" && "$*" == *cron-backup* ]] && rm -rf "$work/box" && mkdir -p "$work/box"
    # Hundreds of megabytes written before are on the disk first: their writeback would be
    # charged to whichever command runs while it happens.
    sync
    /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" > /dev/null 2>&1
    cat "$work/time.out" >> "$work/times"
  done
  rm -rf "$work/trash"
  local median mem
  median=$(awk '{ printf "%.2f %.2f\n", $1 + $2, $1 }' "$work/times" | sort -g | sed -n 2p)
  mem=$(awk '{ print $3 }' "$work/times" | sort -n | tail -1)
  echo "$median $mem"
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s %5s | %-29s | %-29s | %-29s | %-29s\n' MB disks backup restore verify extract
printf '%6s %5s |' "" ""
for _ in 1 2 3 4; do printf ' %6s %7s %7s %5s |' "CPU s" "s/MB" "user/MB" MiB; done
echo
for mb in $((large_mb / 4)) "$large_mb"; do
  rm -rf "$work/c" "$work/box" "$work/out" "$work/dest"
  mkdir -p "$work/c/DATA" "$work/box" "$work/out" "$work/dest"
  # Files of 1.4 MB that no compression shrinks, a diskette's worth each.
  python3 - "$work/c/DATA" "$mb" << 'EOF'
import os, random, sys
folder, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(mb * 10 // 14):
    with open(os.path.join(folder, "F%04d.BIN" % i), "wb") as f:
        f.write(rng.randbytes(1_400_000))
EOF
  row=()
  read -r cpu user mem <<< "$(measure "$work/tavik" --script "$repo/scripts/cron-backup.script" \
    --drive "C=$work/c" --floppy "A=$work/box" 1)"
  row+=("$cpu $user $mem")
  disks=$(find "$work/box" -name '*.IMG' | wc -l)
  read -r cpu user mem <<< "$(measure "$work/tavik" --script "$work/restore.keys" --drive "C=$work/out" \
    --floppy "A=$work/box")"
  row+=("$cpu $user $mem")
  cmp -s "$work/c/DATA/F0000.BIN" "$work/out/DATA/F0000.BIN" || echo "restore differs" >&2
  read -r cpu user mem <<< "$(measure "$disk" verify "$work/box")"
  row+=("$cpu $user $mem")
  read -r cpu user mem <<< "$(measure "$disk" extract "$work/box" "$work/dest")"
  row+=("$cpu $user $mem")
  line=$(printf '%6d %5d' "$mb" "$disks")
  for cell in "${row[@]}"; do
    read -r cpu user mem <<< "$cell"
    line+=$(awk -v c="$cpu" -v u="$user" -v m="$mem" -v mb="$mb" \
      'BEGIN { printf " | %6.2f %7.4f %7.4f %5.1f", c, c / mb, u / mb, m / 1024 }')
  done
  echo "$line"
done
