# Shared by bench/backup_bench.sh and bench/restore_bench.sh (sourced, not run): the packages
# both need, the timing of one command, and one row of their tables.

# Installs the Debian packages named when this is root, else says which are needed.
ensure_bench_packages() {
  [[ $# -gt 0 ]] || return 0
  if [[ $(id -u) -eq 0 ]]; then
    apt-get install -y "$@" > /dev/null ||
      { apt-get update > /dev/null && apt-get install -y "$@" > /dev/null; }
  else
    echo "needed: apt-get install $*" >&2
    exit 1
  fi
}

# Moves a folder a timed command is about to make again out of its way, into $work/trash
# (removed between the pairs, untimed): removing megabytes just written costs the file system up
# to a second, which is neither side's work.
set_aside() {
  if [[ -e $1 ]]; then
    mkdir -p "$work/trash"
    mv "$1" "$(mktemp -d "$work/trash/XXXXXX")/"
  fi
}

# Builds the targets named in the benchmark's own optimised build folder (-O2: RelWithDebInfo,
# no tests); a folder configured before keeps its own settings.
#   build_bench_targets BUILD TARGET...
build_bench_targets() {
  local build=$1
  shift
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_TESTS=OFF > /dev/null
  fi
  cmake --build "$build" --target "$@" -j2 > /dev/null
}

# Sets $work to the absolute path of the work folder asked for (made when missing), or of a
# temporary one removed when the script ends.
#   use_work_folder ASKED
use_work_folder() {
  work=$1
  if [[ -z "$work" ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
}

# Wall and CPU seconds of one command, its output dropped.
timed() {
  local TIMEFORMAT='%R %U %S'
  local t
  t=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.4f %.4f", $1, $2 + $3 }' <<< "$t"
}

# Runs tavik's side and the peer's side in turn, rounds pairs, and prints the row (the
# scripts set $work):
#   run_pairs LABEL SOURCE_BYTES ROUNDS TAVIK_COMMAND PEER_COMMAND  (commands as single words)
run_pairs() {
  local label=$1 bytes=$2 rounds=$3 tavik_command=$4 peer_command=$5 i
  local tavik_times="" peer_times=""
  for ((i = 0; i < rounds; i++)); do
    tavik_times+="$(timed "$tavik_command" "${@:6}" | tr ' ' ,) "
    peer_times+="$(timed "$peer_command" "${@:6}" | tr ' ' ,) "
  done
  rm -rf "$work/trash"
  python3 "$(dirname "${BASH_SOURCE[0]}")/set_bench_tool.py" summary "$label" "$bytes" \
    "$tavik_times" "$peer_times"
}

# The table's head: what the two column groups of run_pairs' rows hold.
print_pairs_head() {
  printf '%-16s | %-32s | %-32s\n' "" "wall seconds" "CPU seconds"
  printf '%-16s | %6s %6s %-18s | %6s %6s %-18s\n' "$1" tavik peer "speed (range)" tavik peer "speed (range)"
  printf '%-16s | %6s %6s %-18s | %6s %6s %-18s\n' "(diskettes)" MB/s MB/s "" MB/s MB/s ""
}
