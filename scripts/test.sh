#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and runs the whole
# test suite, then runs the core, engine, library, control and window tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzz
# corpora replayed through every harness, and the core, platform and engine
# tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

scripts/build.sh Release
# The JACK integration tests each run a real-time server of their own; they run
# one at a time after the rest so a loaded machine cannot starve them.
ctest --test-dir build/release --output-on-failure --parallel "$jobs" --timeout 600 -E Jack
ctest --test-dir build/release --output-on-failure --timeout 600 -R Jack

# The sanitizer build takes the editors and windows too: their lifetimes are
# where a freed contraption is read. It needs no benchmarks.
scripts/build.sh Sanitize -DCMAKE_BUILD_TYPE=Debug -DPF_SANITIZE=ON -DPF_BUILD_UI=ON -DPF_BUILD_BENCH=OFF
ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" --timeout 900 \
  -L 'core_tests|engine_tests|contraptions_tests|fuzz_replay' -E Jack
# Fontconfig, D-Bus and the plug-ins keep memory until exit, so leaks are not
# looked for here; reads of freed or foreign memory are.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" --timeout 900 \
  -L 'controls_tests|ui_platform_tests|ui_tests' -E Jack

# ThreadSanitizer watches the threads of the sound side: the wave stream, the
# engine's locks, semaphores and events. Only the programs it runs are built.
PF_TARGETS="core_tests platform_tests engine_tests" scripts/build.sh Tsan -DCMAKE_BUILD_TYPE=Debug \
  -DPF_SANITIZE_THREAD=ON -DPF_BUILD_UI=OFF -DPF_BUILD_BENCH=OFF
ctest --test-dir build/tsan --output-on-failure --parallel "$jobs" --timeout 900 \
  -L 'core_tests|platform_tests|engine_tests' -E Jack
