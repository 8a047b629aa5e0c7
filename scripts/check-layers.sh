#!/usr/bin/env bash
# Fails when a folder of src/ includes from a folder at its own layer or above: dependencies point one
# way, down this list (ARCHITECTURE.md, "Layers"). An include is judged by the file it names, found as
# the compiler finds it: a quoted name beside the including file first, then under src/ (the one
# include folder of the project), a name in angle brackets under src/ only. So "../db/x.hpp" and
# <db/x.hpp> count as "db/x.hpp" does; a name found in neither place is a system header.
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

if ! listing=$(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.hpp'); then
  echo "check-layers: cannot list the sources (git ls-files failed: is this a git checkout?)" >&2
  exit 1
fi

# Sets `normalized` to the path $1 with its "." and ".." parts resolved as text.
normalize() {
  local part
  local -a parts out=()
  IFS=/ read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi ;;
      *) out+=("$part") ;;
    esac
  done
  normalized=""
  for part in "${out[@]}"; do normalized+="${normalized:+/}$part"; done
}

files=()
while IFS= read -r file; do
  [ -f "$file" ] && files+=("$file") # not one deleted in the working tree
done <<< "$listing"
if [ ${#files[@]} -eq 0 ]; then
  echo "check-layers: no source file under src/ to check" >&2
  exit 1
fi

status=0
for file in "${files[@]}"; do
  folder=${file#src/}
  folder=${folder%%/*}
  if [ "$folder" != "main.cpp" ] && [ -z "${layer[$folder]+set}" ]; then
    echo "$file: src/$folder/ has no layer in scripts/check-layers.sh" >&2
    status=1
  fi
done

# Every include line, as file:line:text (grep answers 1 for none, 2 for a failure).
hits=$(grep -nHE '^[[:space:]]*#[[:space:]]*include' -- "${files[@]}") || [ $? -eq 1 ]

include_line='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(<([^>]+)>|"([^"]+)")'
while IFS= read -r hit; do
  [[ $hit =~ $include_line ]] || continue
  file=${BASH_REMATCH[1]} number=${BASH_REMATCH[2]} written=${BASH_REMATCH[3]}
  folder=${file#src/}
  folder=${folder%%/*}
  [ -n "${layer[$folder]+set}" ] || continue # main.cpp, or reported above
  if [ -n "${BASH_REMATCH[4]}" ]; then
    candidates=("src/${BASH_REMATCH[4]}")
  else
    candidates=("${file%/*}/${BASH_REMATCH[5]}" "src/${BASH_REMATCH[5]}")
  fi
  found=""
  for candidate in "${candidates[@]}"; do
    normalize "$candidate"
    if [ -f "$normalized" ]; then
      found=$normalized
      break
    fi
  done
  [ -n "$found" ] || continue # a system header
  case $found in
    src/*/*) included=${found#src/} included=${included%%/*} ;;
    *)
      echo "$file:$number: includes $written, which is $found, outside the layers of src/" >&2
      status=1
      continue
      ;;
  esac
  [ "$included" = "$folder" ] && continue
  if [ -z "${layer[$included]+set}" ]; then
    echo "$file:$number: includes $written from src/$included/, which has no layer" >&2
    status=1
  elif [ "${layer[$included]}" -ge "${layer[$folder]}" ]; then
    echo "$file:$number: $folder/ (layer ${layer[$folder]}) must not include from $included/" \
      "(layer ${layer[$included]}): $written" >&2
    status=1
  fi
done <<< "$hits"

[ $status -eq 0 ] && echo "layers: every include of the ${#files[@]} files of src/ points down"
exit $status
