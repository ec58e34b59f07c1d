#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and runs the whole
# test suite, then runs the core tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

scripts/build.sh Release
ctest --test-dir build/release --output-on-failure --parallel "$jobs" --timeout 600

# The sanitizer build needs neither the UI nor the benchmarks.
scripts/build.sh Sanitize -DCMAKE_BUILD_TYPE=Debug -DPF_SANITIZE=ON -DPF_BUILD_UI=OFF -DPF_BUILD_BENCH=OFF
ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" --timeout 900 -L core_tests
