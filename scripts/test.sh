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
build_dir=$(cd "$build" && pwd)
# What the suites report about their skipped tests, read at the end.
ctest_results="$build_dir/ctest-results.xml"
e2e_skips="$build_dir/e2e-skips.jsonl"
vitest_results="$build_dir/vitest-results.json"
rm -f "$ctest_results" "$e2e_skips" "$vitest_results"

# The source checks, first shown to catch what they are for on throw-away trees, then run (the
# amalgamation's version is checked when the build is configured, above).
bash scripts/test-checks.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh
bash scripts/check-sqlite-internals.sh

# The tests run under a home of the run's own, made empty here. Every test process makes its own home,
# data folder and temporary folder and removes them at its end (tests/support/test_main.cpp for the C++
# tests, tests/support/ownFolders.mjs for Vitest and the end-to-end harness), so nothing a test does
# should ever land in this one, and the end of the run checks that it holds nothing. Only the test
# phases run there, each wrapped in `in_test_home`: the builds, npm and the source checks keep the real
# home, where they keep their caches of their own accord (and where a comparison of before and after
# could not tell those, or another program's files, from a test's), and npm's cache and logs go to the
# build folder for the same reason. The user's default data folder is watched too, and named at the end
# if it appeared.
test_home="$build_dir/test-home"
rm -rf "$test_home"
mkdir -m 700 "$test_home"
in_test_home=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$test_home"
              npm_config_cache="$build_dir/npm-cache" npm_config_update_notifier=false)
user_data_folder="${XDG_DATA_HOME:-$HOME/.local/share}/orvanta-report"
user_data_folder_was_there=$([ -e "$user_data_folder" ] && echo yes || echo no)

# The real-window tests need a display; Xvfb gives one wherever there is none.
ctest=("${in_test_home[@]}" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
       --output-junit "$ctest_results")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${ctest[@]}"
else
  "${ctest[@]}"
fi

# The C++ tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize
# preset of CMakePresets.json, in build-sanitize/): a leak, an overflow or undefined behaviour fails them.
cmake --preset sanitize > /dev/null
cmake --build --preset sanitize
sanitize=("${in_test_home[@]}" ctest --preset sanitize -j "$(nproc)")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${sanitize[@]}"
else
  "${sanitize[@]}"
fi

# The front end: types, formatting, lint (import boundaries), the colour check and its unit tests
# (vitest, whose command-table test compares the page's declarations with `orvanta-invoke --list`), then the end-to-end tests in the
# program's real windows (node's test runner driving WebKitWebDriver).
(
  cd frontend
  npx tsc --noEmit -p tsconfig.json
  npx prettier --check . > /dev/null
  npx eslint .
  node scripts/check-colours.mjs
  "${in_test_home[@]}" ORVANTA_INVOKE_BINARY="$build_dir/orvanta-invoke" npx vitest run --reporter=default --reporter=json --outputFile="$vitest_results"
)
node -e 'const r = require(process.argv[1]); console.log(`vitest: ${r.numPassedTests} passed, ${r.numFailedTests} failed`)' \
  "$vitest_results"

# Node's own choice of reporter (spec on a terminal, TAP otherwise), plus the list of skips.
if [ -t 1 ]; then e2e_reporter=spec; else e2e_reporter=tap; fi
e2e=("${in_test_home[@]}" ORVANTA_E2E_BINARY="$build_dir/orvanta-report-e2e" ORVANTA_E2E_SCREENSHOTS="$build_dir/e2e-screenshots"
     npm --prefix tests/e2e --silent test --
     --test-reporter="$e2e_reporter" --test-reporter-destination=stdout
     --test-reporter="$here/tests/e2e/skipReporter.mjs" --test-reporter-destination="$e2e_skips")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${e2e[@]}"
else
  "${e2e[@]}"
fi

# Opt-in (ORVANTA_SLOW_TESTS=1), some ten minutes: a large report's Export PDF three times in the real
# window, each export a call of half a minute or more with the page's calls around it; the program
# must live through all three and answer each (the export benchmark, which fails when it does not).
if [ "${ORVANTA_SLOW_TESTS:-0}" = "1" ]; then
  slow_scan="$build_dir/slow-export.nessus"
  "$build_dir/bench/nessus-bench-generate" "$slow_scan" 60MiB --plugins 5000
  slow=("${in_test_home[@]}" ORVANTA_E2E_BINARY="$build_dir/orvanta-report-e2e" ORVANTA_BENCH_RUNS=3
        node bench/report_export_bench.mjs "$slow_scan")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "${slow[@]}"
  else
    "${slow[@]}"
  fi
  rm -f "$slow_scan"
fi

# A bounded fuzzing run of the Nessus parser in a clang build of its own (ORVANTA_FUZZ_SECONDS; 0 skips).
if [ "${ORVANTA_FUZZ_SECONDS:-30}" != "0" ]; then
  ORVANTA_FUZZ_SECONDS=${ORVANTA_FUZZ_SECONDS:-30} bash fuzz/run.sh
fi

# The tests kept to their own folders: nothing in the home they ran under.
left_in_home=$(find "$test_home" -mindepth 1 | head -n 50)
if [ -n "$left_in_home" ]; then
  printf 'home check: FAILED, the tests left files in the home they ran under (%s):\n%s\n' \
    "$test_home" "$left_in_home" >&2
  exit 1
fi
rmdir "$test_home"
echo "home check: the tests left nothing in the home they ran under"
# The program and orvanta-invoke started beside the run make the user's data folder too, and the tests
# must pass beside them, so a folder that appeared is named, not failed: no test process is given the
# user's home to find it by.
if [ "$user_data_folder_was_there" = no ] && [ -e "$user_data_folder" ]; then
  echo "home check: the user's data folder $user_data_folder appeared during the run (a program started" \
       "beside it, or a test that found the user's home on its own)"
fi

# Last, one line on the tests that were skipped and why (a clone without ../shared/testdata skips
# those of the real Nessus exports; in CI they fail instead); nothing when none was.
node scripts/skipped-tests.mjs "$ctest_results" "$e2e_skips" "$vitest_results"
