#!/usr/bin/env bash
# Fails when a source of ours names SQLite's or SQLCipher's internals: the pager, page cache and B-tree
# types and their fields, the codec hooks, the library's own provider and global configuration, or the
# amalgamation compiled into a unit of ours. The program uses the library through sqlite3.h alone; code
# that reaches past it breaks silently on the next release (nothing fails, the layout just changes).
# Fails too when there is nothing to look at (outside a git checkout, say), so that a check that saw
# nothing never passes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! listing=$(git ls-files -co --exclude-standard -- 'src/*' 'tests/*' 'tools/*' 'bench/*' 'fuzz/*' 'cmake/*' \
  'CMakeLists.txt'); then
  echo "sqlite internals: cannot list the sources (git ls-files failed: is this a git checkout?)" >&2
  exit 1
fi
files=()
while IFS= read -r file; do
  case "$file" in
    *.c | *.h | *.cc | *.cpp | *.hpp | *.cmake | CMakeLists.txt | */CMakeLists.txt) ;;
    *) continue ;;
  esac
  [ -f "$file" ] && files+=("$file") # not one deleted in the working tree
done <<< "$listing"
if [ ${#files[@]} -eq 0 ]; then
  echo "sqlite internals: no source to check" >&2
  exit 1
fi
internals=(
  '\bPgHdr1?\b' '\bPager\b' '\bPCache1?\b' 'pcache1' 'sqlite3Pager' 'sqlite3Pcache' 'sqlite3Btree' '\bBtShared\b'
  '\bBtree\b' '->pPager\b' '->pBt\b' '->aDb\b' '\bxCodec\b' '\bpCodec\b' '\bcodec_ctx\b' 'sqlite3Codec'
  'sqlite3GlobalConfig' '\bsqlcipher_provider\b' 'sqlcipher_get_provider' 'sqlcipher_activate'
  'sqlcipher_page_cipher' 'sqlcipher_codec_' '\bPAGER_[A-Z_]+' '\bPGHDR_[A-Z_]+' '\bpagerUseWal\b'
  '#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?sqlite3\.c[">]'
)
pattern=$(IFS='|'; echo "${internals[*]}")
if hits=$(grep -nHE -- "$pattern" "${files[@]}"); then
  echo "sqlite internals: these lines name SQLite's or SQLCipher's private types, fields or functions;" \
    "use the public interface of sqlite3.h instead:" >&2
  echo "$hits" >&2
  exit 1
fi
echo "sqlite internals: ${#files[@]} files use the public interface only"
