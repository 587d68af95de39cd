#!/usr/bin/env bash
# How the backup and the restore grow with the number of files in one folder: a folder of n
# small files (200 bytes each) backed up unattended onto 1.44 MB diskette images and restored
# into an empty C:, beside tavik-disk extract of the same set, for each n asked for.
#
#   bench/folder_bench.sh [--counts "1000 4000 32000"] [--rounds N] [--build DIR] [--work DIR]
#
# Each command is timed as a whole process (CPU seconds, user and system, start-up included),
# the three in turn, N rounds; the table gives the median. "per file" is microseconds of CPU
# per file; "growth" compares the per-file cost with that of the previous count (1.00: linear);
# "restore/extract" is the restore's CPU over extract's. This is a measurement, not a test: it
# never fails on speed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
counts="1000 4000 32000"
rounds=3
build="$repo/build-bench"
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --counts) counts=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--counts \"N ...\"] [--rounds N] [--build DIR] [--work DIR]" >&2; exit 2 ;;
  esac
done

source "$repo/bench/set_bench_common.sh"
build_bench_targets "$build" tavik_exe tavik-disk
use_work_folder "$work"
disk="$build/tools/tavik-disk/tavik-disk"
tool="$repo/bench/set_bench_tool.py"

cp "$build/tavik" "$work/tavik"
python3 "$tool" configure "$work/tavik"
cat > "$work/restore.keys" << 'EOF'
key R
expect RESTORATION OPTIONS
key R
on Insert backup disk #* in drive A (: key Enter
on (press any key): key Enter
key Q
key Esc
EOF

backup() {
  rm -rf "$work/box" && mkdir -p "$work/box"
  # A DOS PC's 500,000 bytes list about 14,000 files of a directory; the larger folders need more.
  "$work/tavik" --script "$repo/scripts/cron-backup.script" --drive "C=$work/c" \
    --floppy "A=$work/box" --memory 4M 1
}
restore() {
  set_aside "$work/out" && mkdir -p "$work/out"
  "$work/tavik" --script "$work/restore.keys" --drive "C=$work/out" --floppy "A=$work/box"
}
extract() {
  set_aside "$work/dest" && mkdir -p "$work/dest"
  "$disk" extract "$work/box" "$work/dest"
}
cpu_median() {  # command: the median CPU seconds of $rounds runs
  local i times=()
  for ((i = 0; i < rounds; i++)); do
    sync  # what was written before is on the disk: its writeback is no command's cost
    times+=("$(timed "$@" | awk '{ print $2 }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%7s | %10s %8s %6s | %10s %8s %6s | %10s %8s | %15s\n' files "backup s" "us/file" growth \
  "restore s" "us/file" growth "extract s" "us/file" "restore/extract"
previous_backup="" previous_restore=""
for n in $counts; do
  rm -rf "$work/c" && mkdir -p "$work/c/DATA"
  python3 - "$work/c/DATA" "$n" << 'EOF'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(f"{folder}/F{i:06d}.TXT", "w") as f:
        f.write(("file %d\n" % i) * 25)
EOF
  b=$(cpu_median backup)
  backup > /dev/null 2>&1  # the set the other two read
  r=$(cpu_median restore)
  e=$(cpu_median extract)
  rm -rf "$work/trash"
  read -r bu ru eu <<< "$(awk -v b="$b" -v r="$r" -v e="$e" -v n="$n" \
    'BEGIN { printf "%.1f %.1f %.1f", b * 1e6 / n, r * 1e6 / n, e * 1e6 / n }')"
  bg=$([[ -n $previous_backup ]] && awk -v a="$bu" -v p="$previous_backup" 'BEGIN { printf "%.2f", a / p }' || echo -)
  rg=$([[ -n $previous_restore ]] && awk -v a="$ru" -v p="$previous_restore" 'BEGIN { printf "%.2f", a / p }' || echo -)
  ratio=$(awk -v r="$r" -v e="$e" 'BEGIN { printf "%.2f", r / e }')
  printf '%7d | %10s %8s %6s | %10s %8s %6s | %10s %8s | %15s\n' "$n" "$b" "$bu" "$bg" "$r" "$ru" "$rg" \
    "$e" "$eu" "$ratio"
  previous_backup=$bu previous_restore=$ru
done
