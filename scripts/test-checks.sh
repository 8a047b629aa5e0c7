#!/usr/bin/env bash
# Shows that check-layers.sh, check-format.sh and check-sqlite-internals.sh catch what they are for, each
# run on a throw-away tree of its own: a copy of the script beside a few small sources, in a git checkout unless the case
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
run_case "no source at all" check-format.sh yes 1 "no C or C++ source" 'README=\n'
for file in src/db/a.c src/db/a.h bench/a.hpp fuzz/a.cpp tools/x/a.cc; do
  run_case "a badly formatted $file" check-format.sh yes 1 "$file" "$file=int  f( ) ;\n"
done

run_case "the public interface only" check-sqlite-internals.sh yes 0 "3 files use the public interface" \
  'src/db/a.cpp=#include <sqlite3.h>\nint f(sqlite3* db) { return sqlite3_changes(db); } // the Pagers page\n'"\
sqlite3_stmt* s = nullptr;\nsqlite3_prepare_v2(db, \"PRAGMA cipher_version\", -1, &s, nullptr);\n\
sqlite3_bind_text(s, 1, t, n, SQLITE_TRANSIENT); // SQLITE_OK, SQLITE_OPEN_READWRITE, sqlite3.h\n" \
  'cmake/sqlcipher.cmake=add_library(sqlcipher STATIC deps/sqlite3.c)\n' \
  'CMakeLists.txt=include(cmake/sqlcipher.cmake) # sqlcipher_version, sqlite3.cmake\n'
for line in 'Pager* p = sqlite3BtreePager(b);' 'sqlite3OsWrite(fd, page, size, offset);' \
  'rc = sqlite3WalFrames(wal, size, list, 0, 1, 0);' 'sqlite3GlobalConfig.pcache2.xFetch' \
  'sqlcipher_register_provider(&mine);' 'sqlcipher_provider* p = sqlcipher_get_provider();' \
  'SQLITE_PRIVATE int mine(void);' 'sqlite3_test_control(SQLITE_TESTCTRL_PRNG_RESET);' \
  'BtCursor* cursor;' 'MemPage const* page;' 'PgHdr1 const* e;' 'header->pPager == pager' \
  'pager->xCodec = mine;' 'n = pager->aStat[PAGER_STAT_WRITE];' 'if (page->flags & PGHDR_DONT_WRITE)' \
  'db->aDb[0].pBt' '#include "sqlite3.c"' '# include <../deps/sqlite3.c>' '#define AMALGAMATION "SQLITE3.C"' \
  '  #  include AMALGAMATION'; do
  run_case "naming $line" check-sqlite-internals.sh yes 1 "src/db/a.c:2:" \
    'src/db/b.cpp=int g();\n' "src/db/a.c=/* ours */\n$line\n"
done
# Comments may name what code must not use; code beside a comment, or holding what looks like one, is
# still read.
run_case "names in comments" check-sqlite-internals.sh yes 0 "2 files use the public interface" \
  'src/db/a.cpp=// the Btree behind each table, its Pager and sqlite3BtreePager\nint f(); /* sqlcipher_codec */\n'"\
/* over two lines: Pager* p;\n   #include AMALGAMATION, sqlite3.c */\n#include_next <limits.h>\n# include_next \"limits.h\"\n\
// a comment that goes on \\\n  into the next line: Pager* p;\n" \
  'CMakeLists.txt=# compiled through cmake/sqlcipher.cmake, as sqlite3.c\n#[[ sqlite3.c\n]] project(x)\n'
for line in '/* a comment */ Pager* p;' 'f("http://x"); Pager* p;' "char c = '\"'; Pager* p;" \
  'auto s = R"x(" /* )x"; Pager* p;' "int n = 1'000; Pager* p; // '" '#include_next AMALGAMATION' \
  '# include_next AMALGAMATION'; do
  run_case "code beside $line" check-sqlite-internals.sh yes 1 "src/db/a.c:2:" \
    'src/db/b.cpp=int g();\n' "src/db/a.c=/* ours */\n$line\n"
done
run_case "code after a comment of several lines" check-sqlite-internals.sh yes 1 "src/db/a.c:3:" \
  'src/db/a.c=/* one\n two */ int f();\nsqlite3OsWrite(fd);\n'
run_case "the amalgamation beside a quoted #" check-sqlite-internals.sh yes 1 "CMakeLists.txt:2:" \
  'cmake/sqlcipher.cmake=add_library(sqlcipher STATIC sqlite3.c)\n' \
  'CMakeLists.txt=# ours\ntarget_sources(a PRIVATE "#x" sqlite3.c) # a comment\n'
for file in src/db/a.c src/db/a.cc src/db/a.cpp src/db/a.cxx src/db/a.c++ src/db/A.CPP src/db/a.h src/db/a.hh \
  src/db/a.hpp src/db/a.hxx src/db/a.inc src/db/a.inl src/db/a.ipp src/db/a.tpp src/db/a.tcc src/db/a.ixx \
  src/db/a.cppm extra/a.cpp; do
  run_case "an internal function in $file" check-sqlite-internals.sh yes 1 "$file:1:" "$file=sqlite3OsWrite(fd);\n"
done
for file in CMakeLists.txt src/db/CMakeLists.txt cmake/other.cmake cmake/config.cmake.in; do
  run_case "the amalgamation named in $file" check-sqlite-internals.sh yes 1 "$file:2:" \
    'cmake/sqlcipher.cmake=add_library(sqlcipher STATIC sqlite3.c)\n' \
    "$file=# ours\ntarget_sources(orvanta_db PRIVATE \${SQLCIPHER_DIR}/sqlite3.c)\n"
done
run_case "in a test of ours" check-sqlite-internals.sh yes 1 "tests/db/t.cpp:1:" 'tests/db/t.cpp=Pager* p;\n'
run_case "outside a checkout" check-sqlite-internals.sh no 1 "git ls-files failed" 'src/db/a.cpp=int f();\n'
run_case "no source at all" check-sqlite-internals.sh yes 1 "no source to check" 'README=Pager\n'

# The configure check of the amalgamation's version, run as a script on an amalgamation's version lines.
version_case() {
  local name=$1 expected=$2 wanted=$3 text=$4
  cases=$((cases + 1))
  local source="$scratch/$cases-sqlite3.c"
  # shellcheck disable=SC2059 # the text carries printf escapes on purpose
  [ "$text" = none ] || printf "$text" > "$source"
  local output status=0
  output=$(cmake -DSQLCIPHER_SOURCE="$source" -P "$here/cmake/sqlcipher-version.cmake" 2>&1) || status=$?
  if [ "$status" -ne "$expected" ] || [[ $output != *"$wanted"* ]]; then
    echo "test-checks: sqlcipher-version.cmake, $name: exit $status (wanted $expected), printed:" >&2
    echo "$output" | sed 's/^/  /' >&2
    failures=$((failures + 1))
  fi
}
pinned='#define SQLITE_VERSION        "3.42.0"\n#define CIPHER_VERSION_NUMBER 4.5.5\n'
version_case "the pinned release" 0 "as pinned" "$pinned"
version_case "another SQLCipher" 1 "'4.6.0'" \
  '#define SQLITE_VERSION        "3.42.0"\n#define CIPHER_VERSION_NUMBER 4.6.0\n'
version_case "another SQLite beneath" 1 "'3.45.1'" \
  '#define SQLITE_VERSION        "3.45.1"\n#define CIPHER_VERSION_NUMBER 4.5.5\n'
version_case "no version at all" 1 "SQLCipher ''" 'int main(void);\n'
version_case "two versions in one file" 1 "4.5.5;4.6.0" "$pinned"'#define CIPHER_VERSION_NUMBER 4.6.0\n'
version_case "no amalgamation" 1 "no amalgamation" none

if [ "$failures" -ne 0 ]; then
  echo "test-checks: $failures of $cases cases failed" >&2
  exit 1
fi
echo "test-checks: check-layers.sh, check-format.sh, check-sqlite-internals.sh and sqlcipher-version.cmake behave in all $cases cases"
