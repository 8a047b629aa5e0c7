#!/usr/bin/env bash
# Fails when a C or C++ source of ours (.c, .h, .cc, .cpp, .hpp, in any folder of ours) is not formatted as
# .clang-format says, and when there is none to look at (outside a git checkout, say), so that a check
# that saw nothing never passes. Third-party sources are not in the checkout (deps/node_modules).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! listing=$(git ls-files -co --exclude-standard -- '*.c' '*.h' '*.cc' '*.cpp' '*.hpp'); then
  echo "clang-format: cannot list the sources (git ls-files failed: is this a git checkout?)" >&2
  exit 1
fi
files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file") # not one deleted in the working tree
done <<< "$listing"
if [ ${#files[@]} -eq 0 ]; then
  echo "clang-format: no C or C++ source to check" >&2
  exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files formatted"
