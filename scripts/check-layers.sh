#!/usr/bin/env bash
# Fails when a folder of src/ includes from a folder at its own layer or above: dependencies point one
# way, down this list (ARCHITECTURE.md, "Layers").
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

declare -A layer=(
  [core]=0
  [logging]=1 [platform]=1
  [db]=2 [net]=2
  [state]=3 [bootstrap]=3 [nessus]=3 [updater]=3 [mail]=3 [pdf]=3
  [commands]=4
  [bridge]=5
  [lib]=6 [shell]=6
)

status=0
while IFS= read -r file; do
  folder=${file#src/}
  folder=${folder%%/*}
  [ "$folder" = "main.cpp" ] && continue
  if [ -z "${layer[$folder]+set}" ]; then
    echo "$file: src/$folder/ has no layer in scripts/check-layers.sh" >&2
    status=1
    continue
  fi
  while IFS=: read -r line included; do
    [ "$included" = "$folder" ] && continue
    if [ -z "${layer[$included]+set}" ]; then
      echo "$file:$line: includes from src/$included/, which has no layer" >&2
      status=1
    elif [ "${layer[$included]}" -ge "${layer[$folder]}" ]; then
      echo "$file:$line: $folder/ (layer ${layer[$folder]}) must not include from $included/ (layer ${layer[$included]})" >&2
      status=1
    fi
  done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" | sed -E 's/^([0-9]+):.*"([a-z_]+)\/$/\1:\2/')
done < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.hpp')

[ $status -eq 0 ] && echo "layers: every include of src/ points down"
exit $status
