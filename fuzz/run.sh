#!/usr/bin/env bash
# Builds the parser's fuzz target with clang 14 and runs it for a bounded time.
#   ORVANTA_FUZZ_SECONDS  how long to fuzz (default 60)
#   ORVANTA_FUZZ_BUILD_DIR  the build folder (default build-fuzz in the repository)
# The corpus grows in the build folder between runs; a crash leaves its input there and fails the script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVANTA_FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${ORVANTA_FUZZ_SECONDS:-60}

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++-14 is not installed; the Nessus parser was not fuzzed" >&2
  exit 0
fi

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_FUZZ=ON -DORVANTA_BUILD_TESTS=OFF -DORVANTA_WERROR=ON >/dev/null
cmake --build "$build" --target nessus-parser-fuzz

corpus="$build/fuzz-corpus/nessus"
mkdir -p "$corpus" "$build/fuzz-crashes"
# Seeds: the hand-made documents, and the real exports when the shared test data is beside the clone.
seeds=("$here/fuzz/seeds")
if [ -d "$here/../shared/testdata/nessus" ]; then
  seeds+=("$here/../shared/testdata/nessus")
fi

echo "fuzzing the Nessus parser for ${seconds} s"
"$build/fuzz/nessus-parser-fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/fuzz/nessus.dict" -artifact_prefix="$build/fuzz-crashes/" -print_final_stats=1 \
  "$corpus" "${seeds[@]}" 2>"$build/fuzz.log" || { tail -n 60 "$build/fuzz.log" >&2; exit 1; }
grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/fuzz.log" || true
