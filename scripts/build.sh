#!/usr/bin/env bash
# Configures and builds Patchforge in build/<type> (Release unless $1 names
# another type). Extra arguments go to CMake's configure step. Everything is
# built unless $PF_TARGETS names the targets to build.
set -euo pipefail
cd "$(dirname "$0")/.."
type="${1:-Release}"
shift || true
dir="build/${type,,}"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S . -B "$dir" "$@" >/dev/null
fi
targets=()
[ -n "${PF_TARGETS:-}" ] && targets=(--target $PF_TARGETS)
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
