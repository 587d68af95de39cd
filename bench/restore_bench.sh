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
# goes where); both sides start from an empty target folder, removed and made again inside the
# timed command. The two commands run in turn, N pairs; each is timed as a whole process (wall
# and CPU seconds, start-up included). MB/s is source megabytes (10^6 bytes) per second;
# "speed" is the peer's time over tavik's, pair by pair (above 1: tavik is faster), as median
# and range. This is a measurement, not a test: it never fails on speed.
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

if ! command -v mcopy > /dev/null; then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y mtools > /dev/null || { apt-get update > /dev/null && apt-get install -y mtools > /dev/null; }
  else
    echo "needed: apt-get install mtools" >&2
    exit 1
  fi
fi
command -v python3 > /dev/null || { echo "python3 is needed to make the source tree" >&2; exit 1; }

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_TESTS=OFF > /dev/null
fi
cmake --build "$build" --target tavik_exe tavik-apk -j2 > /dev/null
apk="$build/tools/tavik-apk/tavik-apk"

if [[ -z "$work" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
export MTOOLS_SKIP_CHECK=1

# The source tree, the program copies (configuration 1 backs up C:\ with its subdirectories;
# the restore options stay as delivered: source A:, original paths, no questions), the sets.
python3 - "$work" "$input_mb" "$build/tavik" << 'PY'
import os, random, sys
work, mb, binary = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(1990)
words = ("backup restore diskette sector cluster index record archive volume drive "
         "directory file report ledger invoice summary total balance account").split()
def text(n):
    out, size = [], 0
    while size < n:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 12))) + "\r\n"
        out.append(line); size += len(line)
    return "".join(out)[:n].encode()
def binary_like(n):
    # Records with counters and small values: some structure, little repetition.
    out = bytearray()
    while len(out) < n:
        out += rng.randbytes(12) + bytes(4) + (len(out) // 16).to_bytes(4, "little")
    return bytes(out[:n])
src = os.path.join(work, "c")
total, target, k = 0, mb * 1_000_000, 0
sizes = [1_600_000, 2_000_000]
dirs = ["DATA", "DOCS", "LEDGER", "MAIL", "SRC", "SRC/LIB", "TOOLS", "WORK", "WORK/OLD", "ZIP"]
while total < target:
    n = sizes.pop() if sizes else rng.choice([300, 2000, 9000, 20000, 45000])
    d = os.path.join(src, dirs[k % len(dirs)])
    os.makedirs(d, exist_ok=True)
    data = text(n) if k % 3 else binary_like(n)
    with open(os.path.join(d, "F%04d.%s" % (k, "TXT" if k % 3 else "BIN")), "wb") as f:
        f.write(data)
    total += n; k += 1
image = open(binary, "rb").read()
marker = image.find(b"ULVO INSTALLATION AREA")
for mode in ("stored", "compressed"):
    record = bytearray(b" " * 731)
    record[0] = 35; record[1:6] = b"Bench"
    record[36] = ord("A"); record[37] = 4; record[38] = 0; record[39] = 0
    record[40] = 1 if mode == "compressed" else 0
    for line in range(10):
        at = 41 + line * 69
        path = b"C:\\" if line == 0 else b""
        record[at] = 54; record[at + 1:at + 1 + len(path)] = path
        record[at + 55] = 12; record[at + 56:at + 59] = b"*.*"; record[at + 68] = 1
    start = marker + 22 + 1 + 44
    os.makedirs(os.path.join(work, "bin-" + mode), exist_ok=True)
    path = os.path.join(work, "bin-" + mode, "tavik")
    with open(path, "wb") as f:
        f.write(image[:start] + bytes(record) + image[start + 731:])
    os.chmod(path, 0o755)
PY
source_dir="$work/c"
source_bytes=$(find "$source_dir" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
source_files=$(find "$source_dir" -type f | wc -l)

# The restore's keys for a set of n diskettes: diskette k of the box for "Insert backup disk #k".
restore_keys() {
  local n=$1 k
  printf 'key R\nexpect RESTORATION OPTIONS\nkey R\n'
  for ((k = 1; k <= n; k++)); do
    printf 'expect Insert backup disk #%d in drive A\ninsert A: DISK%02d.IMG\nkey Enter\n' "$k" "$k"
  done
  printf 'expect Restoration completed\nkey Enter\nkey Q\nkey Esc\n'
}

# The peer's commands, from the identification files: every diskette's pieces copied out by one
# mcopy, then put in place by one python process (split files joined), and each compressed
# file expanded by tools/tavik-apk once its last piece is there.
peer_script() {
  python3 - "$1" "$2" "$apk" << 'PY'
import os, shlex, subprocess, sys
box, out, apk = sys.argv[1], sys.argv[2], sys.argv[3]
images = sorted(f for f in os.listdir(box) if f.endswith(".IMG"))
records = []
for image in images:
    img = os.path.join(box, image)
    data = subprocess.run(["mcopy", "-n", "-i", img, "::TAVIKID.DAT", "-"], capture_output=True).stdout
    if len(data) != 20384:
        continue  # the index alone on its diskette
    for k in range(223):
        r = data[k * 91:(k + 1) * 91]
        if r[55] == 0:
            break  # the index's own record
        records.append((img, r))
stage = out + ".stage"
script = ["set -e", "rm -rf %s %s" % (shlex.quote(out), shlex.quote(stage))]
for n, image in enumerate(images):
    script.append("mkdir -p %s/%d && mcopy -n -m -i %s '::*' %s/%d/" % (
        shlex.quote(stage), n, shlex.quote(os.path.join(box, image)), shlex.quote(stage), n))
# One process puts the pieces in place: a first piece moved to its file, a continuation
# appended; compressed files are expanded afterwards, one call each.
moves, expand = [], []
for i, (img, r) in enumerate(records):
    folder = os.path.join(out, r[1:55].decode("latin-1").rstrip()[3:].replace("\\", "/"))
    name = r[56:68].decode("latin-1").rstrip()
    stored = r[69:81].decode("latin-1").rstrip()
    flags = r[90]
    piece = os.path.join(stage, str(images.index(os.path.basename(img))), stored)
    dest = os.path.join(folder, name + ".APK" if flags & 2 else name)
    moves.append((piece, dest, flags & 1))
    last_piece = i + 1 == len(records) or not (records[i + 1][1][90] & 1)
    if flags & 2 and last_piece:
        expand.append((dest, os.path.join(folder, name)))
place = ("import os, shutil\n"
         "for piece, dest, more in %r:\n"
         "    if more:\n"
         "        with open(dest, 'ab') as out, open(piece, 'rb') as part:\n"
         "            shutil.copyfileobj(part, out, 1 << 20)\n"
         "    else:\n"
         "        os.makedirs(os.path.dirname(dest), exist_ok=True)\n"
         "        os.replace(piece, dest)\n") % (moves,)
script.append("python3 -c %s" % shlex.quote(place))
for packed, plain in expand:
    script.append("%s decompress %s %s > /dev/null && rm %s" % (
        shlex.quote(apk), shlex.quote(packed), shlex.quote(plain), shlex.quote(packed)))
script.append("rm -rf %s" % shlex.quote(stage))
print("\n".join(script))
PY
}

# Wall and CPU seconds of one command, its output dropped.
timed() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.4f %.4f", $1, $2 + $3 }' <<< "$t"
}

summary() {
  python3 - "$source_bytes" "$@" << 'PY'
import statistics, sys
source_bytes = int(sys.argv[1])
name = sys.argv[2]
tavik = [tuple(map(float, p.split(","))) for p in sys.argv[3].split()]
peer = [tuple(map(float, p.split(","))) for p in sys.argv[4].split()]
def mbps(times):
    return "%6.0f" % (source_bytes / statistics.median(times) / 1e6)
def spread(ratios):
    return "%5.2fx (%4.2f-%4.2f)" % (statistics.median(ratios), min(ratios), max(ratios))
cols = []
for k in (0, 1):  # wall, cpu
    t = [x[k] for x in tavik]
    p = [x[k] for x in peer]
    cols.append("%s %s %s" % (mbps(t), mbps(p), spread([b / a for a, b in zip(t, p)])))
print("%-14s | %s | %s" % (name, cols[0], cols[1]))
PY
}

tavik_restore() {
  local mode=$1
  rm -rf "$work/out-tavik" && mkdir -p "$work/out-tavik"
  "$work/bin-$mode/tavik" --script "$work/restore-$mode.keys" --drive "C=$work/out-tavik" \
    --floppy "A=$work/box-$mode"
}
peer_restore() { sh "$work/peer-$1.sh"; }

echo "source: $source_files files, $source_bytes bytes; $rounds pairs of runs each"
printf '%-14s | %-35s | %-35s\n' "" "wall: tavik MB/s, peer MB/s, speed" "cpu: tavik MB/s, peer MB/s, speed"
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
  if ! mcopy -n -i "$box/$(printf 'DISK%02d.IMG' "$images")" ::TAVIKID.DAT - > /dev/null 2>&1; then
    disks=$((images - 1))
  fi
  restore_keys "$disks" > "$work/restore-$mode.keys"
  peer_script "$box" "$work/out-peer" > "$work/peer-$mode.sh"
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
  tavik_times="" peer_times=""
  for ((i = 0; i < rounds; i++)); do
    tavik_times+="$(timed tavik_restore "$mode" | tr ' ' ,) "
    peer_times+="$(timed peer_restore "$mode" | tr ' ' ,) "
  done
  summary "$mode ($disks)" "$tavik_times" "$peer_times"
done
