#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct sqlite3;

// Hands SQLCipher the program's page crypto (sqlcipher_unit.c). Called once, before the first
// database opens; returns 0 when OpenSSL could not provide the cipher or the HMAC, in which case the
// library's own functions stay in place.
int orvanta_sqlcipher_setup(void);

// Until the matching end, a large commit of the main database of `db` is helped in two ways: the pages
// of each list it writes in one go are encrypted ahead by helper threads while the pager writes the
// earlier ones, and its writes that continue one another reach the file as one (only where the pager
// syncs the file before the commit point). Called on the connection's own thread, outside any
// statement. One connection at a time: returns 0 when another one is armed, the connection is not
// keyed or no helper thread could start, and the commit is then written as always.
int orvanta_sqlcipher_large_commit_begin(struct sqlite3* db);

struct orvanta_large_commit_figures {
    long long pages_prepared;  // pages handed to the pager as the helpers had encrypted them
    long long gathered_writes; // writes the gathered pages reached the file in
};

// Ends it; answers the result of writing what was still gathered (SQLITE_OK when nothing was), and
// fills in `figures` when given.
int orvanta_sqlcipher_large_commit_end(struct sqlite3* db, struct orvanta_large_commit_figures* figures);

#ifdef __cplusplus
}
#endif
