#!/usr/bin/env bash
# Installs what is missing, builds Patchforge in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh Release
if [ -x build/release/ui/patchforge ]; then
  exec build/release/ui/patchforge "$@"
fi
echo "Patchforge is built (build/release); the program's main window is not part of it yet."
