#!/usr/bin/env bash
# Builds tavik and starts it full-screen on the demo machine (made on first use under
# ${XDG_DATA_HOME:-~/.local/share}/tavik). Extra arguments go to tavik. Only the program is built;
# the build folder's other settings (the tests, warnings as errors) stay as scripts/test.sh left them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/ensure-packages.sh" g++ cmake make libncurses-dev libgtest-dev nasm
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target tavik_exe >/dev/null
exec "$root/build/tavik" --demo "$@"
