#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors, checks the formatting and runs
# every test. CI runs exactly this.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/setup.sh

build=${ORVANTA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTA_WERROR=ON
cmake --build "$build"

bash scripts/check-format.sh

# The real-window tests need a display; Xvfb gives one wherever there is none.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
else
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
fi

# A bounded fuzzing run of the Nessus parser in a clang build of its own (ORVANTA_FUZZ_SECONDS; 0 skips).
if [ "${ORVANTA_FUZZ_SECONDS:-30}" != "0" ]; then
  ORVANTA_FUZZ_SECONDS=${ORVANTA_FUZZ_SECONDS:-30} bash fuzz/run.sh
fi
