# Refuses an amalgamation other than the pinned one. The build compiles SQLCipher as published and
# relies on nothing of it beyond its public interface, but its compile options, the file format the
# program writes and the figures in bench/README.md hold for this release alone: an upgrade is a change
# of these two lines, made on purpose, with the tests and benchmarks run again.
#   include(cmake/sqlcipher-version.cmake) with SQLCIPHER_SOURCE set, or
#   cmake -DSQLCIPHER_SOURCE=<the amalgamation> -P cmake/sqlcipher-version.cmake
set(SQLCIPHER_PINNED_VERSION 4.5.5)
set(SQLCIPHER_PINNED_SQLITE_VERSION 3.42.0)

if(NOT DEFINED SQLCIPHER_SOURCE OR NOT EXISTS "${SQLCIPHER_SOURCE}")
  message(FATAL_ERROR "SQLCipher version check: no amalgamation at '${SQLCIPHER_SOURCE}'")
endif()
file(STRINGS "${SQLCIPHER_SOURCE}" sqlcipher_version_lines
     REGEX "^#define (CIPHER_VERSION_NUMBER|SQLITE_VERSION) ")
set(sqlcipher_found_version "")
set(sqlcipher_found_sqlite_version "")
foreach(line IN LISTS sqlcipher_version_lines)
  if(line MATCHES "^#define CIPHER_VERSION_NUMBER +([^ ]+) *$")
    list(APPEND sqlcipher_found_version ${CMAKE_MATCH_1})
  elseif(line MATCHES "^#define SQLITE_VERSION +\"([^\"]+)\"")
    list(APPEND sqlcipher_found_sqlite_version ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT sqlcipher_found_version STREQUAL SQLCIPHER_PINNED_VERSION OR
   NOT sqlcipher_found_sqlite_version STREQUAL SQLCIPHER_PINNED_SQLITE_VERSION)
  message(FATAL_ERROR
          "SQLCipher version check: ${SQLCIPHER_SOURCE} is SQLCipher '${sqlcipher_found_version}' on SQLite "
          "'${sqlcipher_found_sqlite_version}'; the build is pinned to SQLCipher ${SQLCIPHER_PINNED_VERSION} on "
          "SQLite ${SQLCIPHER_PINNED_SQLITE_VERSION} (cmake/sqlcipher-version.cmake, deps/package-lock.json)")
endif()
message(STATUS "SQLCipher ${sqlcipher_found_version} (SQLite ${sqlcipher_found_sqlite_version}), as pinned")
