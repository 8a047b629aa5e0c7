#!/usr/bin/env bash
# Fails when a C++ source is not formatted as .clang-format says, and when there is none to look at
# (outside a git checkout, say), so that a check that saw nothing never passes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! listing=$(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'tools/*.hpp' 'bench/*.cpp'); then
  echo "clang-format: cannot list the sources (git ls-files failed: is this a git checkout?)" >&2
  exit 1
fi
files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file") # not one deleted in the working tree
done <<< "$listing"
if [ ${#files[@]} -eq 0 ]; then
  echo "clang-format: no C++ source to check" >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files formatted"
