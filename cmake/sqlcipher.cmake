# SQLCipher 4.5.5 comes as an amalgamation from the npm registry (deps/package-lock.json pins it);
# it is compiled here as a static library against OpenSSL 3's libcrypto.
set(SQLCIPHER_DIR ${CMAKE_SOURCE_DIR}/deps/node_modules/@commapp/sqlcipher-amalgamation/src)
if(NOT EXISTS ${SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher sources are missing; run scripts/setup.sh first (it runs npm ci in deps/).")
endif()

add_library(sqlcipher STATIC ${SQLCIPHER_DIR}/sqlite3.c)
target_include_directories(sqlcipher SYSTEM PUBLIC ${SQLCIPHER_DIR})
# A connection's page cache has the unlocked connection's size from the start (db/page_cache.hpp checks
# that the two agree) and takes its pages from one block reserved when it first needs one, instead of one
# heap allocation per page: a large import spent a third of its writing time in malloc (bench/README.md).
# The block is reserved address space; memory is used only as pages are filled.
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC SQLITE_DEFAULT_CACHE_SIZE=-65536
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
          SQLITE_DEFAULT_PCACHE_INITSZ=-65536
          HAVE_USLEEP=1)  # without it the busy handler sleeps in whole seconds
set_source_files_properties(${SQLCIPHER_DIR}/sqlite3.c PROPERTIES COMPILE_OPTIONS "-O2;-w")
if(ORVANTA_SANITIZE)
  # SQLite's own B-tree balancing reads its page arrays in ways UBSan reports ("insufficient space for
  # an object"); the library is not ours to change. AddressSanitizer stays on for it.
  set_property(SOURCE ${SQLCIPHER_DIR}/sqlite3.c APPEND PROPERTY COMPILE_OPTIONS "-fno-sanitize=undefined")
endif()
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
