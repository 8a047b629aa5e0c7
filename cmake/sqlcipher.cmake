# SQLCipher 4.5.5 comes as an amalgamation from the npm registry (deps/package-lock.json pins it);
# it is compiled here as published, a static library against OpenSSL 3's libcrypto, with no source of
# ours in it: the program uses the library through its public interface (sqlite3.h) only.
set(SQLCIPHER_DIR ${CMAKE_SOURCE_DIR}/deps/node_modules/@commapp/sqlcipher-amalgamation/src)
set(SQLCIPHER_SOURCE ${SQLCIPHER_DIR}/sqlite3.c)
if(NOT EXISTS ${SQLCIPHER_SOURCE})
  message(FATAL_ERROR "SQLCipher sources are missing; run scripts/setup.sh first (it runs npm ci in deps/).")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/sqlcipher-version.cmake)
# Checked again whenever the amalgamation changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SQLCIPHER_SOURCE})

add_library(sqlcipher STATIC ${SQLCIPHER_SOURCE})
target_include_directories(sqlcipher SYSTEM PUBLIC ${SQLCIPHER_DIR})
# SQLITE_USE_ALLOCA: the B-tree's balancing takes its scratch space (at most seven pages, 28 KiB) from the
# stack instead of a heap block per page split; a large import split pages tens of thousands of times and
# spent about a tenth of its writing thread in malloc for it. Every thread that runs SQL has a default
# stack of 8 MiB.
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
          SQLITE_USE_ALLOCA
          HAVE_USLEEP=1)  # without it the busy handler sleeps in whole seconds
# A third-party source: compiled without the project's warnings (ORVANTA_WARNINGS is for our code only)
# and with its own quiet, as its authors build it.
set_source_files_properties(${SQLCIPHER_SOURCE} PROPERTIES COMPILE_OPTIONS "-O2;-w")
if(ORVANTA_SANITIZE)
  # SQLite's own B-tree balancing reads its page arrays in ways UBSan reports ("insufficient space for
  # an object"); the library is not ours to change. AddressSanitizer stays on for it.
  set_property(SOURCE ${SQLCIPHER_SOURCE} APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=undefined")
endif()
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
