#!/usr/bin/env bash
# Shows that check-layers.sh and check-format.sh catch what they are for, each run on a throw-away
# tree of its own: a copy of the script beside a few small sources, in a git checkout unless the case
# says otherwise. A check that passed what it should refuse would otherwise go unnoticed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
cases=0

# run_case NAME SCRIPT CHECKOUT EXPECTED_STATUS EXPECTED_OUTPUT FILE=TEXT...
# Writes each FILE with TEXT (printf escapes) into a fresh tree, runs scripts/SCRIPT there and
# compares its status and the presence of EXPECTED_OUTPUT in what it printed.
run_case() {
  local name=$1 script=$2 checkout=$3 expected=$4 wanted=$5
  shift 5
  cases=$((cases + 1))
  local tree="$scratch/$cases"
  mkdir -p "$tree/scripts"
  cp "$here/scripts/$script" "$tree/scripts/"
  cp "$here/.clang-format" "$tree/"
  local spec
  for spec in "$@"; do
    mkdir -p "$tree/$(dirname "${spec%%=*}")"
    # shellcheck disable=SC2059 # the text carries printf escapes on purpose
    printf "${spec#*=}" > "$tree/${spec%%=*}"
  done
  [ "$checkout" = yes ] && git -C "$tree" init -q
  local output status=0
  # The ceiling keeps git from finding a checkout around the scratch folder.
  output=$(GIT_CEILING_DIRECTORIES="$scratch" bash "$tree/scripts/$script" 2>&1) || status=$?
  if [ "$status" -ne "$expected" ] || [[ $output != *"$wanted"* ]]; then
    echo "test-checks: $script, $name: exit $status (wanted $expected), printed:" >&2
    echo "$output" | sed 's/^/  /' >&2
    failures=$((failures + 1))
  fi
}

core='src/core/a.hpp=#pragma once\n'
db_good='src/db/b.hpp=#pragma once\n#include "core/a.hpp"\n#include <vector>\n'
run_case "includes that point down" check-layers.sh yes 0 "every include" "$core" "$db_good" \
  'src/core/c.cpp=#include "a.hpp"\n#include "./a.hpp"\n#include "../core/a.hpp"\n'
for include in '"db/b.hpp"' '"../db/b.hpp"' '<db/b.hpp>' '"../../src/db/b.hpp"'; do
  run_case "core including $include" check-layers.sh yes 1 "must not include from db/" \
    "$core" "$db_good" "src/core/up.hpp=#include $include\n"
done
run_case "an include outside src/" check-layers.sh yes 1 "outside the layers of src/" \
  "$core" 'tests/t.hpp=#pragma once\n' 'src/core/out.hpp=#include "../../tests/t.hpp"\n'
run_case "a folder without a layer" check-layers.sh yes 1 "has no layer" "$core" 'src/extra/x.hpp=\n'
run_case "outside a checkout" check-layers.sh no 1 "git ls-files failed" "$core"
run_case "no source at all" check-layers.sh yes 1 "no source file" 'README=\n'

run_case "formatted sources" check-format.sh yes 0 "1 files formatted" 'src/core/a.cpp=int f();\n'
run_case "a badly formatted source" check-format.sh yes 1 "" 'src/core/a.cpp=int  f( ) ;\n'
run_case "outside a checkout" check-format.sh no 1 "git ls-files failed" 'src/core/a.cpp=int f();\n'
run_case "no source at all" check-format.sh yes 1 "no C++ source" 'README=\n'

if [ "$failures" -ne 0 ]; then
  echo "test-checks: $failures of $cases cases failed" >&2
  exit 1
fi
echo "test-checks: check-layers.sh and check-format.sh behave in all $cases cases"
