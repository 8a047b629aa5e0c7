#!/usr/bin/env bash
# Fails when a source of ours reaches past SQLite's and SQLCipher's public interface. The program uses
# the library through sqlite3.h alone; code that reaches past it breaks silently on the next release
# (nothing fails, the layout just changes). What counts as reaching past it goes by rule, so that a name
# nobody thought of is caught too:
# - in every C or C++ file of the checkout (any of their extensions, headers and included fragments
#   among them): an identifier `sqlite3` followed by a capital letter (every internal function of
#   SQLite's; the public ones are `sqlite3_...`), any `sqlcipher_...` identifier (SQLCipher's own
#   functions, its crypto provider among them: the public interface is its PRAGMAs), `SQLITE_PRIVATE`,
#   `sqlite3_test_control` and its `SQLITE_TESTCTRL_` codes, an include through a macro (which hides
#   what it includes from this check; `#include_next` of a named header is an include like any other),
#   and the storage engine's types and fields by name, which the amalgamation alone defines;
# - in those and in every CMake file: the amalgamation `sqlite3.c` named anywhere but
#   cmake/sqlcipher.cmake, which compiles it as a library of its own.
# Code is matched, not comments: each file is read with its comments blanked out (C and C++ comments,
# CMake's `#` and bracket comments; string literals and line numbers stay as they are), so that a
# comment may name what code must not use.
# Fails too when there is nothing to look at (outside a git checkout, say), so that a check that saw
# nothing never passes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if ! listing=$(git ls-files -co --exclude-standard); then
  echo "sqlite internals: cannot list the sources (git ls-files failed: is this a git checkout?)" >&2
  exit 1
fi
sources=()
cmake=()
shopt -s nocasematch
while IFS= read -r file; do
  [ -f "$file" ] || continue # not one deleted in the working tree
  case "$file" in
    *.c | *.cc | *.cpp | *.cxx | *.c++ | *.cp | *.h | *.hh | *.hpp | *.hxx | *.h++ | *.inc | *.inl | *.ipp | \
      *.tpp | *.tcc | *.txx | *.ixx | *.cppm | *.ccm | *.cxxm | *.c++m)
      sources+=("$file") ;;
    *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt) cmake+=("$file") ;;
  esac
done <<< "$listing"
shopt -u nocasematch
if [ $((${#sources[@]} + ${#cmake[@]})) -eq 0 ]; then
  echo "sqlite internals: no source to check" >&2
  exit 1
fi

# Each file once more under $code, at the same path, with its comments blanked out: every character of
# a comment but its line ends becomes a space, so that what is left keeps its lines and columns.
code=$(mktemp -d)
trap 'rm -rf "$code"' EXIT
printf '%s\0' "${sources[@]}" "${cmake[@]}" | perl -e '
  use strict;
  use warnings;
  use File::Basename qw(dirname);
  use File::Path qw(make_path);
  my $into = shift;
  sub blank { my $text = shift; $text =~ s/[^\n]/ /g; return $text; }
  sub c_code {
    my $text = shift;
    my $code = "";
    pos($text) = 0;
    while (pos($text) < length $text) {
      if ($text =~ m{\G(//(?:[^\\\n]|\\.)*)}gcs || $text =~ m{\G(/\*.*?(?:\*/|\z))}gcs) {
        $code .= blank($1);
      } elsif ($text =~ m{\G((?:u8|[uUL])?R"([^()\\\s]{0,16})\(.*?\)\2")}gcs  # raw string
               || $text =~ m{\G("(?:[^"\\\n]|\\.)*"?)}gc                     # string
               || $text =~ m{\G(\x27(?:[^\x27\\\n]|\\.)*\x27?)}gc             # character
               || $text =~ m{\G([A-Za-z_]\w*)}gc                                 # identifier
               || $text =~ m{\G(\.?\d(?:[eEpP][-+]|[\w.]|\x27(?=\w))*)}gc        # number, 1\x27000 too
               || $text =~ m{\G([^/"\x27\w.]+|.)}gcs) {
        $code .= $1;
      }
    }
    return $code;
  }
  sub cmake_code {
    my $text = shift;
    my $code = "";
    pos($text) = 0;
    while (pos($text) < length $text) {
      if ($text =~ m{\G(#\[(=*)\[.*?\]\2\])}gcs || $text =~ m{\G(#[^\n]*)}gc) {
        $code .= blank($1);
      } elsif ($text =~ m{\G(\[(=*)\[.*?\]\2\])}gcs                 # bracket argument
               || $text =~ m{\G("(?:[^"\\]|\\.)*"?)}gcs               # quoted argument
               || $text =~ m{\G([^#"\[]+|.)}gcs) {
        $code .= $1;
      }
    }
    return $code;
  }
  local $/ = "\0";
  while (my $file = <STDIN>) {
    chomp $file;
    open(my $in, "<:raw", $file) or die "cannot read $file: $!\n";
    my $text = do { local $/; <$in> };
    close $in;
    $text = "" unless defined $text;
    my $cmake = $file =~ m{(^|/)CMakeLists\.txt$|\.cmake(\.in)?$}i;
    make_path(dirname("$into/$file"));
    open(my $out, ">:raw", "$into/$file") or die "cannot write $into/$file: $!\n";
    print $out ($cmake ? cmake_code($text) : c_code($text));
    close $out;
  }
' "$code"

failed=0
# refuse WHAT FLAGS PATTERN FILE...: reports the lines of the files that match PATTERN (grep -E with
# FLAGS) in their code, under WHAT.
refuse() {
  local what=$1 flags=$2 pattern=$3
  shift 3
  [ $# -eq 0 ] && return 0
  local hits
  if hits=$(cd "$code" && grep -nHE ${flags:+"$flags"} -- "$pattern" "$@"); then
    echo "sqlite internals: $what:" >&2
    echo "$hits" >&2
    failed=1
  fi
}

types=(
  'PgHdr1?' 'Pager' 'PCache1?' 'PCacheGlobal' 'DbPage' 'BtShared' 'Btree' 'BtCursor' 'BtLock' 'MemPage'
  'CellInfo' 'Wal' 'WalIndexHdr' 'Vdbe' 'VdbeCursor' 'codec_ctx' 'cipher_ctx' 'xCodec' 'pCodec'
  'PAGER_[A-Z_]+' 'PGHDR_[A-Z_]+' 'BTREE_[A-Z_]+' 'pagerUseWal'
)
type_pattern="\\b($(IFS='|'; echo "${types[*]}"))\\b|->(pPager|pBt|aDb|pPCache|pWal)\\b"
refuse "SQLite's internal functions (the public ones are sqlite3_...)" '' '\bsqlite3[A-Z][[:alnum:]_]*' \
  "${sources[@]}"
refuse "SQLCipher's own functions and types (use its PRAGMAs)" '' '\bsqlcipher_[[:alnum:]_]*' "${sources[@]}"
refuse "SQLite's private declarations and test hooks" '' \
  '\bSQLITE_PRIVATE\b|\bsqlite3_test_control\b|\bSQLITE_TESTCTRL_' "${sources[@]}"
refuse "an include through a macro (name the header)" '' \
  '^[[:space:]]*#[[:space:]]*include(_next)?\b[[:space:]]*[^<"[:space:]]' \
  "${sources[@]}"
refuse "the storage engine's types and fields" '' "$type_pattern" "${sources[@]}"
amalgamation_readers=()
for file in "${sources[@]}" "${cmake[@]}"; do
  [ "$file" = cmake/sqlcipher.cmake ] || amalgamation_readers+=("$file")
done
refuse "the amalgamation, which only cmake/sqlcipher.cmake may name" -i '(^|[^[:alnum:]_])sqlite3\.c([^[:alnum:]_]|$)' \
  "${amalgamation_readers[@]}"
if [ "$failed" -ne 0 ]; then
  echo "sqlite internals: the lines above reach past SQLite's or SQLCipher's public interface;" \
    "use sqlite3.h (and SQLCipher's PRAGMAs) instead" >&2
  exit 1
fi
echo "sqlite internals: $((${#sources[@]} + ${#cmake[@]})) files use the public interface only"
