#!/usr/bin/env bash
# Installs what is missing, builds Patchforge in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh Release
# Arguments go to the program: a document to open, "/STARTDACS", "/STARTCLOCK".
exec build/release/ui/patchforge "$@"
