#!/usr/bin/env bash
# Speed of tavik's codec (tavik-apk) against ncompress's `compress -b13` and its uncompress
# (`compress -d`: /usr/bin/uncompress may well be gzip's script, which decodes .Z itself) on three
# kinds of input made from material on this machine: text (C headers), binary (shared
# libraries) and random bytes from a fixed seed, each INPUT_MB megabytes.
#
#   bench/codec_bench.sh [--rounds N] [--mb N] [--callgrind] [--build DIR | --apk PROGRAM] [--work DIR]
#
# Times are CPU seconds (user + system) of each process, the best of N rounds, so that other
# load on the machine disturbs them little; MB/s is input megabytes (10^6 bytes) per second in
# both directions. Every command writes its output to a file in the work folder, as a user's
# would; writing it costs about as much as a fast decoder's own work. Every round trip is checked byte for byte. With --callgrind it also counts
# instructions per input byte under valgrind (repeatable, unlike times) on a 2 MB piece. With
# --apk it measures that tavik-apk as it is instead of building one.
# This is a measurement, not a test: it never fails on speed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
input_mb=12
callgrind=0
build="$repo/build-bench"
apk=""
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --mb) input_mb=$2; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --apk) apk=$2; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--mb N] [--callgrind] [--build DIR | --apk PROGRAM] [--work DIR]" >&2; exit 2 ;;
  esac
done

if ! command -v compress > /dev/null || ! compress -V 2>&1 | grep -qi ncompress; then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y ncompress > /dev/null || { apt-get update > /dev/null && apt-get install -y ncompress > /dev/null; }
  else
    echo "ncompress is needed: apt-get install ncompress" >&2
    exit 1
  fi
fi
command -v python3 > /dev/null || { echo "python3 is needed to make the random input" >&2; exit 1; }

if [[ -z "$apk" ]]; then
  # Optimised build of the tool only (-O2: RelWithDebInfo).
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_TESTS=OFF > /dev/null
  cmake --build "$build" --target tavik-apk -j2 > /dev/null
  apk="$build/tools/tavik-apk/tavik-apk"
fi

if [[ -z "$work" ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
bytes=$((input_mb * 1000000))
find /usr/include -type f -name '*.h' -print0 | LC_ALL=C sort -z | xargs -0 cat 2> /dev/null | head -c "$bytes" > "$work/text.bin" || true
find /usr/lib -type f -name '*.so*' -print0 | LC_ALL=C sort -z | xargs -0 cat 2> /dev/null | head -c "$bytes" > "$work/binary.bin" || true
python3 -c "import random,sys; random.seed(20240601); sys.stdout.buffer.write(random.randbytes($bytes))" > "$work/random.bin"

# CPU seconds of one command (stdin and stdout redirected by the caller's arguments).
cpu_seconds() {
  local TIMEFORMAT='%U %S'
  local t
  t=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.4f", $1 + $2 }' <<< "$t"
}

best_of() {
  local best=""
  for ((i = 0; i < rounds; i++)); do
    local t
    t=$(cpu_seconds "$@")
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

mbps() { awk -v b="$1" -v t="$2" 'BEGIN { if (t <= 0) t = 0.0001; printf "%.0f", b / t / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-7s %9s | %-26s %-26s %6s | %-26s %-26s %6s\n' input MB "tavik compress MB/s (size)" "compress -b13 MB/s (size)" speed "tavik decompress MB/s" "compress -d MB/s" speed
for kind in text binary random; do
  in="$work/$kind.bin"
  size=$(stat -c %s "$in")
  "$apk" compress "$in" "$work/$kind.apk"
  "$apk" decompress "$work/$kind.apk" "$work/$kind.back"
  cmp -s "$in" "$work/$kind.back" || { echo "round trip of $kind differs" >&2; exit 1; }
  # compress exits with 2 when its output is larger than the input (random data); that is fine.
  compress -b13 -c < "$in" > "$work/$kind.Z" || [[ $? -eq 2 ]]
  compress -d -c < "$work/$kind.Z" | cmp -s - "$in" || { echo "ncompress round trip of $kind differs" >&2; exit 1; }

  t_apk_c=$(best_of "$apk" compress "$in" "$work/$kind.apk")
  t_apk_d=$(best_of "$apk" decompress "$work/$kind.apk" "$work/$kind.back")
  # Both sides write their output to a file in the same folder: writing is part of the work.
  t_z_c=$(best_of sh -c "compress -b13 -c < '$in' > '$work/$kind.peer.Z'")
  t_z_d=$(best_of sh -c "compress -d -c < '$work/$kind.Z' > '$work/$kind.peer.back'")
  apk_size=$(stat -c %s "$work/$kind.apk")
  z_size=$(stat -c %s "$work/$kind.Z")
  printf '%-7s %9.1f | %-26s %-26s %5sx | %-26s %-26s %5sx\n' "$kind" "$(awk -v b="$size" 'BEGIN { print b / 1e6 }')" \
    "$(mbps "$size" "$t_apk_c") ($(ratio "$apk_size" "$size"))" "$(mbps "$size" "$t_z_c") ($(ratio "$z_size" "$size"))" \
    "$(ratio "$t_z_c" "$t_apk_c")" \
    "$(mbps "$size" "$t_apk_d")" "$(mbps "$size" "$t_z_d")" "$(ratio "$t_z_d" "$t_apk_d")"
done

if [[ $callgrind -eq 1 ]]; then
  command -v valgrind > /dev/null || { echo "valgrind is needed for --callgrind" >&2; exit 1; }
  # Instructions per byte of a 2 MB piece: instructions STDIN_FILE COMMAND... (the command's
  # standard input is STDIN_FILE, its output is dropped).
  instructions() {
    local stdin_file=$1; shift
    local out
    out=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" < "$stdin_file" 2>&1 >/dev/null | awk '/Collected/ { print $4 }')
    awk -v i="$out" 'BEGIN { printf "%.1f", i / 2000000 }'
  }
  echo
  printf '%-7s | %-14s %-14s | %-16s %-16s   (instructions per input byte, 2 MB piece, whole process)\n' input "tavik compress" "compress -b13" "tavik decompress" "compress -d"
  for kind in text binary random; do
    piece="$work/$kind.piece"
    head -c 2000000 "$work/$kind.bin" > "$piece"
    "$apk" compress "$piece" "$piece.apk"
    compress -b13 -c < "$piece" > "$piece.Z" || [[ $? -eq 2 ]]
    printf '%-7s | %-14s %-14s | %-16s %-16s\n' "$kind" \
      "$(instructions /dev/null "$apk" compress "$piece" "$piece.apk2")" \
      "$(instructions "$piece" compress -b13 -c)" \
      "$(instructions /dev/null "$apk" decompress "$piece.apk" "$piece.back")" \
      "$(instructions "$piece.Z" compress -d -c)"
  done
fi
