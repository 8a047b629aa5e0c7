/* SQLCipher, built as one unit with the page crypto the program hands it.
 *
 * The library's OpenSSL code does the work of each page as if it were the first: it looks the cipher
 * and the HMAC up by name, and draws the page's IV with its own call into OpenSSL's random generator,
 * under a lock, which on OpenSSL 3 asks the kernel for the process id every time. Writing a large scan
 * encrypts tens of thousands of pages in its commit, and those lookups and draws were about a fifth of
 * it (bench/README.md). The functions below do the same work with the cipher and the HMAC fetched once,
 * and the IVs taken from a pool of random bytes that each thread fills from OpenSSL 4 KiB at a time.
 * The algorithms and the file format are unchanged; only the IVs (which are stored in the clear, beside
 * each page) come out of a larger draw. No key is kept here: every page still gets a fresh cipher and
 * HMAC context that is freed, and wiped, after it.
 *
 * Compiled on its own, the amalgamation's provider types and functions are not visible to the rest of
 * the program, hence this unit. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* sched_getaffinity */
#endif
#include "sqlite3.c"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "db/sqlcipher_unit.h"

static EVP_CIPHER* page_cipher;
static EVP_MAC* page_mac;

/* Random bytes drawn ahead, per thread: 51 pages, as a page asks for 80 (its IV and the room its HMAC
   then fills). */
enum { random_pool_size = 4096 };
static _Thread_local unsigned char random_pool[random_pool_size];
static _Thread_local int random_left;

/* A child of fork() must not hand out the bytes its parent will also hand out. */
static void forget_random_pool(void)
{
    OPENSSL_cleanse(random_pool, sizeof random_pool);
    random_left = 0;
}

static int pooled_random(void* ctx, void* buffer, int length)
{
    (void)ctx;
    if (length <= 0)
        return SQLITE_OK;
    if (length > random_pool_size / 4)
        return RAND_bytes((unsigned char*)buffer, length) == 1 ? SQLITE_OK : SQLITE_ERROR;
    if (random_left < length) {
        if (RAND_bytes(random_pool, random_pool_size) != 1) {
            forget_random_pool();
            return SQLITE_ERROR;
        }
        random_left = random_pool_size;
    }
    unsigned char* next = random_pool + (random_pool_size - random_left);
    memcpy(buffer, next, (size_t)length);
    OPENSSL_cleanse(next, (size_t)length); /* no byte is handed out twice */
    random_left -= length;
    return SQLITE_OK;
}

static int fetched_cipher(void* ctx, int mode, unsigned char* key, int key_sz, unsigned char* iv,
                          unsigned char* in, int in_sz, unsigned char* out)
{
    (void)ctx;
    (void)key_sz; /* the cipher's own key length, as the library's function has it */
    int written = 0;
    int tail = 0;
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    if (cipher == NULL)
        return SQLITE_ERROR;
    int const ok = EVP_CipherInit_ex2(cipher, page_cipher, key, iv, mode, NULL) == 1 &&
                   EVP_CIPHER_CTX_set_padding(cipher, 0) == 1 &&
                   EVP_CipherUpdate(cipher, out, &written, in, in_sz) == 1 &&
                   EVP_CipherFinal_ex(cipher, out + written, &tail) == 1 && written + tail == in_sz;
    EVP_CIPHER_CTX_free(cipher);
    return ok ? SQLITE_OK : SQLITE_ERROR;
}

static int fetched_hmac(void* ctx, int algorithm, unsigned char* hmac_key, int key_sz, unsigned char* in,
                        int in_sz, unsigned char* in2, int in2_sz, unsigned char* out)
{
    (void)ctx;
    char* digest;
    switch (algorithm) {
    case SQLCIPHER_HMAC_SHA1:
        digest = "SHA1";
        break;
    case SQLCIPHER_HMAC_SHA256:
        digest = "SHA256";
        break;
    case SQLCIPHER_HMAC_SHA512:
        digest = "SHA512";
        break;
    default:
        return SQLITE_ERROR;
    }
    if (in == NULL)
        return SQLITE_ERROR;
    OSSL_PARAM const params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_END};
    EVP_MAC_CTX* mac = EVP_MAC_CTX_new(page_mac);
    if (mac == NULL)
        return SQLITE_ERROR;
    size_t written = 0;
    int ok = EVP_MAC_init(mac, hmac_key, (size_t)key_sz, params) == 1 &&
             EVP_MAC_update(mac, in, (size_t)in_sz) == 1;
    if (ok && in2 != NULL)
        ok = EVP_MAC_update(mac, in2, (size_t)in2_sz) == 1;
    ok = ok && EVP_MAC_final(mac, out, &written, EVP_MAC_CTX_get_mac_size(mac)) == 1 && written > 0;
    EVP_MAC_CTX_free(mac);
    return ok ? SQLITE_OK : SQLITE_ERROR;
}

/* ---------------------------------------------------------------------------------------------------
 * A commit's pages encrypted ahead of its writes.
 *
 * A commit writes its dirty pages one after another, in page order, and each is encrypted just before
 * its write: a large commit spends most of its time in AES-CBC and HMAC-SHA512 on one core. While a
 * connection is armed (orvanta_sqlcipher_large_commit_begin), its codec, once it has encrypted a page
 * of such a list itself, copies the pages that follow in the list and helper threads encrypt the copies
 * as the pager writes. When the pager asks for such a page and it still holds exactly the bytes that
 * were copied, the prepared page is handed over, in the codec's own buffer as the library's codec
 * hands it. Anything else (another page, a read, the journal, page 1 with its file header) goes to the
 * library's codec, and what was prepared is dropped. A prepared page is what the library's codec makes
 * of the same bytes: the same function, key and page number, an IV of its own. The helpers only ever
 * touch the copies, never the page cache. The list is read further only while the pager is still
 * writing it: each request must follow the previous one's page with exactly one page written in
 * between (the pager's own count of writes), which a write that failed, or any other codec call, breaks.
 *
 * A page takes a helper about 10 µs, and the writer hands one to the pager every few µs, so the two
 * sides meet tens of thousands of times in one commit: they do so through atomics, and wait for each
 * other by spinning, as a page is never long in coming; a helper with nothing to do sleeps.
 */
enum { ahead_window = 256, ahead_helpers_most = 3, ahead_idle_spins = 20000, ahead_busy_spins = 2000 };
enum { slot_queued, slot_done, slot_failed };

struct ahead_slot {
    Pgno pgno;
    void const* page; /* the page's data in the cache, as the pager will hand it over */
    _Atomic int state;
    unsigned char* plain; /* the copy the helper encrypts */
    unsigned char* sealed;
};

struct encrypt_ahead {
    Pager* pager;
    codec_ctx* ctx;
    void* (*library_codec)(void*, void*, Pgno, int);
    int page_size;
    unsigned char* memory;
    struct ahead_slot slots[ahead_window];
    /* Positions in the list: the pager asks for `next` now (only the pager's thread reads or changes
       it, `last` and `writes`); copies are queued up to `end`; the next one to encrypt is `taken`,
       claimed by a helper or by the pager's thread itself. */
    unsigned long long next;
    _Atomic unsigned long long end;
    _Atomic unsigned long long taken;
    PgHdr* last; /* the page at position end - 1, whose pDirty goes on with the list */
    int writes;  /* the pager's count of pages written, when the codec last handed one over */
    long long served; /* pages handed over prepared */
    _Atomic int frozen;  /* no helper claims a copy while what is queued is being dropped */
    _Atomic int working; /* helpers between their check of `frozen` and the end of their copy */
    _Atomic int sleeping;
    _Atomic int stop;
    pthread_mutex_t lock; /* for the sleepers only */
    pthread_cond_t queued;
    int helpers;
    pthread_t threads[ahead_helpers_most];
};

static pthread_mutex_t ahead_arming = PTHREAD_MUTEX_INITIALIZER;
static struct encrypt_ahead* ahead; /* the one armed connection's */

static void spin_pause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/* A wait for a helper that is at work: spinning first, then giving the core away, so that on a busy
   machine the waiting thread does not keep the helper it waits for from running. */
static void wait_for_helper(int* spins)
{
    if (++*spins < ahead_busy_spins)
        spin_pause();
    else
        sched_yield();
}

static int seal_copy(struct encrypt_ahead* a, struct ahead_slot* slot)
{
    return sqlcipher_page_cipher(a->ctx, CIPHER_WRITE_CTX, slot->pgno, CIPHER_ENCRYPT, a->page_size,
                                 slot->plain, slot->sealed);
}

/* The position of a queued copy nobody has claimed, now claimed; -1 when there is none. */
static long long claim_copy(struct encrypt_ahead* a)
{
    unsigned long long position = atomic_load(&a->taken);
    while (position < atomic_load(&a->end)) {
        if (atomic_compare_exchange_weak(&a->taken, &position, position + 1))
            return (long long)position;
    }
    return -1;
}

static void seal_claimed(struct encrypt_ahead* a, long long position)
{
    struct ahead_slot* slot = &a->slots[(unsigned long long)position % ahead_window];
    atomic_store(&slot->state, seal_copy(a, slot) == SQLITE_OK ? slot_done : slot_failed);
}

static int helper_has_work(struct encrypt_ahead* a)
{
    return atomic_load(&a->stop) ||
           (!atomic_load(&a->frozen) && atomic_load(&a->taken) < atomic_load(&a->end));
}

static void* ahead_helper(void* arg)
{
    struct encrypt_ahead* a = arg;
    while (!atomic_load(&a->stop)) {
        atomic_fetch_add(&a->working, 1);
        long long const position = atomic_load(&a->frozen) ? -1 : claim_copy(a);
        if (position >= 0)
            seal_claimed(a, position);
        atomic_fetch_sub(&a->working, 1);
        if (position >= 0)
            continue;
        int spins = 0;
        while (!helper_has_work(a) && spins < ahead_idle_spins) {
            spin_pause();
            ++spins;
        }
        if (helper_has_work(a))
            continue;
        pthread_mutex_lock(&a->lock);
        atomic_fetch_add(&a->sleeping, 1);
        while (!helper_has_work(a))
            pthread_cond_wait(&a->queued, &a->lock);
        atomic_fetch_sub(&a->sleeping, 1);
        pthread_mutex_unlock(&a->lock);
    }
    return NULL;
}

static void wake_helpers(struct encrypt_ahead* a)
{
    if (atomic_load(&a->sleeping) == 0)
        return;
    pthread_mutex_lock(&a->lock);
    pthread_cond_broadcast(&a->queued);
    pthread_mutex_unlock(&a->lock);
}

/* The page cache's header of a page the pager hands the codec to write, found where the default page
   cache keeps it (right after the page's bytes), and checked to be that page's; NULL otherwise. */
static PgHdr* written_page_header(Pager* pager, void* data, Pgno pgno)
{
    if (sqlite3GlobalConfig.pcache2.xFetch != pcache1Fetch)
        return NULL;
    PgHdr1 const* entry = (PgHdr1 const*)((u8 const*)data + pager->pPCache->szPage);
    if (entry->page.pBuf != data)
        return NULL;
    PgHdr* header = (PgHdr*)entry->page.pExtra;
    if (header->pData != data || header->pPage != &entry->page || header->pgno != pgno ||
        header->pPager != pager)
        return NULL;
    return header;
}

/* Copies the pages that follow `last` in the list, as far as the window reaches. The pager skips pages
   past the end of the file and pages it was told not to write; so does this. */
static void queue_following(struct encrypt_ahead* a)
{
    unsigned long long const from = atomic_load(&a->end);
    unsigned long long end = from;
    PgHdr* page = a->last;
    while (end - a->next < ahead_window && page->pDirty != NULL) {
        page = page->pDirty;
        if (page->pgno == 1)
            break;
        if (page->pgno > a->pager->dbSize || (page->flags & PGHDR_DONT_WRITE) != 0)
            continue;
        struct ahead_slot* slot = &a->slots[end % ahead_window];
        slot->pgno = page->pgno;
        slot->page = page->pData;
        atomic_store(&slot->state, slot_queued);
        memcpy(slot->plain, page->pData, (size_t)a->page_size);
        ++end;
        a->last = page;
    }
    if (end == from)
        return;
    atomic_store(&a->end, end);
    wake_helpers(a);
}

/* Nothing prepared is handed over any more; returns once no helper works on a copy. */
static void drop_prepared(struct encrypt_ahead* a)
{
    if (a->last == NULL)
        return;
    atomic_store(&a->frozen, 1);
    int spins = 0;
    while (atomic_load(&a->working) > 0)
        wait_for_helper(&spins);
    a->next = 0;
    atomic_store(&a->taken, 0);
    atomic_store(&a->end, 0);
    a->last = NULL;
    atomic_store(&a->frozen, 0);
}

/* The prepared page for the pager's request, in the codec's buffer; NULL when there is none. */
static void* prepared_page(struct encrypt_ahead* a, void* data, Pgno pgno)
{
    if (a->next == atomic_load(&a->end))
        return NULL;
    struct ahead_slot* slot = &a->slots[a->next % ahead_window];
    if (slot->pgno != pgno || slot->page != data || a->pager->aStat[PAGER_STAT_WRITE] != a->writes + 1)
        return NULL;
    /* Not claimed yet: the pager's thread encrypts it itself rather than wait. */
    unsigned long long position = a->next;
    if (atomic_compare_exchange_strong(&a->taken, &position, a->next + 1))
        seal_claimed(a, (long long)a->next);
    int state;
    int spins = 0;
    while ((state = atomic_load(&slot->state)) == slot_queued)
        wait_for_helper(&spins);
    if (state != slot_done || memcmp(slot->plain, data, (size_t)a->page_size) != 0)
        return NULL;
    void* buffer = sqlcipher_codec_ctx_get_data(a->ctx);
    memcpy(buffer, slot->sealed, (size_t)a->page_size);
    ++a->next;
    ++a->served;
    a->writes = a->pager->aStat[PAGER_STAT_WRITE];
    queue_following(a);
    return buffer;
}

static void* encrypting_ahead_codec(void* ctx, void* data, Pgno pgno, int mode)
{
    struct encrypt_ahead* a = ahead;
    if (ctx == a->ctx && mode == CODEC_WRITE_OP && pgno != 1) {
        void* prepared = prepared_page(a, data, pgno);
        if (prepared != NULL)
            return prepared;
    }
    drop_prepared(a);
    void* out = a->library_codec(ctx, data, pgno, mode);
    /* In WAL mode the pager counts a whole list's writes before it writes any: nothing is prepared. */
    if (out != NULL && ctx == a->ctx && mode == CODEC_WRITE_OP && !pagerUseWal(a->pager)) {
        PgHdr* header = written_page_header(a->pager, data, pgno);
        if (header != NULL && header->pDirty != NULL) {
            a->last = header;
            a->writes = a->pager->aStat[PAGER_STAT_WRITE];
            queue_following(a);
        }
    }
    return out;
}

/* ---------------------------------------------------------------------------------------------------
 * The same commit's writes gathered into runs.
 *
 * The pager writes a commit's pages one 4 KiB write at a time, and a system call costs this machine's
 * kind a few µs beyond its copy. While armed, the database file's writes that continue one another are
 * gathered into a buffer and handed to the file in one write once the run ends, the buffer is full or
 * the file is used in any other way: a read, a sync, a truncation, a lock. A write that fails then fails
 * the call that flushed it, before the sync that would have made the commit durable, so the commit fails
 * and is rolled back as it is when a page's own write fails. Armed only where the pager syncs the file
 * before the commit point (a rollback journal, synchronous not OFF).
 */
/* The unix file layer writes at most 128 KiB less a byte in one call. */
enum { gathered_capacity = 64 * 1024 };

struct gathered_writes {
    sqlite3_io_methods methods;
    sqlite3_io_methods const* original;
    sqlite3_file* file;
    unsigned char* buffer;
    size_t used;
    sqlite3_int64 offset;
    long long flushes;
};

static struct gathered_writes* gathered; /* the armed connection's file, if its writes are gathered */

static int flush_gathered(sqlite3_file* file)
{
    struct gathered_writes* g = gathered;
    if (g == NULL || g->file != file || g->used == 0)
        return SQLITE_OK;
    size_t const used = g->used;
    g->used = 0;
    ++g->flushes;
    return g->original->xWrite(file, g->buffer, (int)used, g->offset);
}

static int gathered_write(sqlite3_file* file, void const* data, int amount, sqlite3_int64 offset)
{
    struct gathered_writes* g = gathered;
    if (g->used > 0 && offset == g->offset + (sqlite3_int64)g->used && g->used + (size_t)amount <= gathered_capacity) {
        memcpy(g->buffer + g->used, data, (size_t)amount);
        g->used += (size_t)amount;
        return SQLITE_OK;
    }
    int const rc = flush_gathered(file);
    if (rc != SQLITE_OK)
        return rc;
    if (amount <= 0 || (size_t)amount > gathered_capacity)
        return g->original->xWrite(file, data, amount, offset);
    memcpy(g->buffer, data, (size_t)amount);
    g->used = (size_t)amount;
    g->offset = offset;
    return SQLITE_OK;
}

#define FLUSH_OR_RETURN(file)                                                                              \
    do {                                                                                                   \
        int const flushed_ = flush_gathered(file);                                                         \
        if (flushed_ != SQLITE_OK)                                                                         \
            return flushed_;                                                                               \
    } while (0)

static int gathered_close(sqlite3_file* f)
{
    int const flushed = flush_gathered(f);
    int const rc = gathered->original->xClose(f);
    return flushed != SQLITE_OK ? flushed : rc;
}
static int gathered_read(sqlite3_file* f, void* p, int n, sqlite3_int64 o)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xRead(f, p, n, o);
}
static int gathered_truncate(sqlite3_file* f, sqlite3_int64 size)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xTruncate(f, size);
}
static int gathered_sync(sqlite3_file* f, int flags)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xSync(f, flags);
}
static int gathered_file_size(sqlite3_file* f, sqlite3_int64* size)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xFileSize(f, size);
}
static int gathered_lock(sqlite3_file* f, int level)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xLock(f, level);
}
static int gathered_unlock(sqlite3_file* f, int level)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xUnlock(f, level);
}
static int gathered_check_reserved_lock(sqlite3_file* f, int* out)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xCheckReservedLock(f, out);
}
static int gathered_file_control(sqlite3_file* f, int op, void* arg)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xFileControl(f, op, arg);
}
static int gathered_sector_size(sqlite3_file* f)
{
    return gathered->original->xSectorSize(f);
}
static int gathered_device_characteristics(sqlite3_file* f)
{
    return gathered->original->xDeviceCharacteristics(f);
}
static int gathered_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xShmMap(f, page, size, extend, out);
}
static int gathered_shm_lock(sqlite3_file* f, int offset, int n, int flags)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xShmLock(f, offset, n, flags);
}
static void gathered_shm_barrier(sqlite3_file* f)
{
    (void)flush_gathered(f);
    gathered->original->xShmBarrier(f);
}
static int gathered_shm_unmap(sqlite3_file* f, int delete_flag)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xShmUnmap(f, delete_flag);
}
static int gathered_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xFetch(f, offset, amount, out);
}
static int gathered_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    FLUSH_OR_RETURN(f);
    return gathered->original->xUnfetch(f, offset, p);
}

/* Puts the gathering wrapper around the pager's database file; 0 when it does not apply. */
static int gather_writes(Pager* pager)
{
    sqlite3_file* file = pager->fd;
    sqlite3_io_methods const* original = file->pMethods;
    if (original == NULL || original->iVersion < 1 || pager->noSync || pagerUseWal(pager) ||
        pager->tempFile || pager->memDb ||
        (pager->journalMode != PAGER_JOURNALMODE_DELETE && pager->journalMode != PAGER_JOURNALMODE_TRUNCATE &&
         pager->journalMode != PAGER_JOURNALMODE_PERSIST))
        return 0;
    struct gathered_writes* g = calloc(1, sizeof *g);
    if (g == NULL)
        return 0;
    g->buffer = malloc(gathered_capacity);
    if (g->buffer == NULL) {
        free(g);
        return 0;
    }
    g->original = original;
    g->file = file;
    g->methods.iVersion = original->iVersion;
    g->methods.xClose = gathered_close;
    g->methods.xRead = gathered_read;
    g->methods.xWrite = gathered_write;
    g->methods.xTruncate = gathered_truncate;
    g->methods.xSync = gathered_sync;
    g->methods.xFileSize = gathered_file_size;
    g->methods.xLock = gathered_lock;
    g->methods.xUnlock = gathered_unlock;
    g->methods.xCheckReservedLock = gathered_check_reserved_lock;
    g->methods.xFileControl = gathered_file_control;
    g->methods.xSectorSize = gathered_sector_size;
    g->methods.xDeviceCharacteristics = gathered_device_characteristics;
    if (original->iVersion >= 2) {
        g->methods.xShmMap = original->xShmMap ? gathered_shm_map : NULL;
        g->methods.xShmLock = original->xShmLock ? gathered_shm_lock : NULL;
        g->methods.xShmBarrier = original->xShmBarrier ? gathered_shm_barrier : NULL;
        g->methods.xShmUnmap = original->xShmUnmap ? gathered_shm_unmap : NULL;
    }
    if (original->iVersion >= 3) {
        g->methods.xFetch = original->xFetch ? gathered_fetch : NULL;
        g->methods.xUnfetch = original->xUnfetch ? gathered_unfetch : NULL;
    }
    gathered = g;
    file->pMethods = &g->methods;
    return 1;
}

/* Hands what is gathered to the file and takes the wrapper away; answers the flush's result. */
static int stop_gathering(void)
{
    struct gathered_writes* g = gathered;
    if (g == NULL)
        return SQLITE_OK;
    int const rc = flush_gathered(g->file);
    if (g->file->pMethods == &g->methods)
        g->file->pMethods = g->original;
    gathered = NULL;
    free(g->buffer);
    free(g);
    return rc;
}

static void encrypt_ahead_free(struct encrypt_ahead* a)
{
    pthread_mutex_lock(&a->lock);
    atomic_store(&a->stop, 1);
    pthread_cond_broadcast(&a->queued);
    pthread_mutex_unlock(&a->lock);
    for (int i = 0; i < a->helpers; ++i)
        pthread_join(a->threads[i], NULL);
    pthread_cond_destroy(&a->queued);
    pthread_mutex_destroy(&a->lock);
    if (a->memory != NULL) {
        OPENSSL_cleanse(a->memory, (size_t)a->page_size * 2 * ahead_window); /* copies of the plain pages */
        free(a->memory);
    }
    free(a);
}

int orvanta_sqlcipher_large_commit_begin(sqlite3* db)
{
    /* The cores this thread may run on (a CPU set or a container may hold fewer than the machine). */
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = CPU_COUNT(&allowed);
    int const helpers = cores > ahead_helpers_most ? ahead_helpers_most : (int)cores - 1;
    if (helpers < 1 || db == NULL || db->nDb < 1 || db->aDb[0].pBt == NULL)
        return 0;
    Pager* pager = sqlite3BtreePager(db->aDb[0].pBt);
    if (pager->xCodec != sqlite3Codec || pager->pCodec == NULL)
        return 0;
    pthread_mutex_lock(&ahead_arming);
    if (ahead != NULL) {
        pthread_mutex_unlock(&ahead_arming);
        return 0;
    }
    struct encrypt_ahead* a = calloc(1, sizeof *a);
    if (a == NULL) {
        pthread_mutex_unlock(&ahead_arming);
        return 0;
    }
    a->pager = pager;
    a->ctx = pager->pCodec;
    a->library_codec = pager->xCodec;
    a->page_size = sqlcipher_codec_ctx_get_pagesize(a->ctx);
    pthread_mutex_init(&a->lock, NULL);
    pthread_cond_init(&a->queued, NULL);
    a->memory = a->page_size == pager->pageSize ? malloc((size_t)a->page_size * 2 * ahead_window) : NULL;
    if (a->memory != NULL) {
        for (int i = 0; i < ahead_window; ++i) {
            a->slots[i].plain = a->memory + (size_t)a->page_size * 2 * (size_t)i;
            a->slots[i].sealed = a->slots[i].plain + a->page_size;
        }
        while (a->helpers < helpers && pthread_create(&a->threads[a->helpers], NULL, ahead_helper, a) == 0)
            ++a->helpers;
    }
    if (a->helpers == 0) {
        encrypt_ahead_free(a);
        pthread_mutex_unlock(&ahead_arming);
        return 0;
    }
    ahead = a;
    pager->xCodec = encrypting_ahead_codec;
    (void)gather_writes(pager);
    pthread_mutex_unlock(&ahead_arming);
    return 1;
}

int orvanta_sqlcipher_large_commit_end(sqlite3* db, struct orvanta_large_commit_figures* figures)
{
    int rc = SQLITE_OK;
    pthread_mutex_lock(&ahead_arming);
    struct encrypt_ahead* a = ahead;
    if (a != NULL && db != NULL && db->nDb >= 1 && db->aDb[0].pBt != NULL &&
        sqlite3BtreePager(db->aDb[0].pBt) == a->pager) {
        if (figures != NULL) {
            figures->pages_prepared = a->served;
            figures->gathered_writes = gathered != NULL ? gathered->flushes : 0;
        }
        rc = stop_gathering();
        drop_prepared(a);
        if (a->pager->xCodec == encrypting_ahead_codec)
            a->pager->xCodec = a->library_codec;
        ahead = NULL;
        encrypt_ahead_free(a);
    }
    pthread_mutex_unlock(&ahead_arming);
    return rc;
}

int orvanta_sqlcipher_setup(void)
{
    if (sqlite3_initialize() != SQLITE_OK)
        return 0;
    page_cipher = EVP_CIPHER_fetch(NULL, "AES-256-CBC", NULL);
    page_mac = EVP_MAC_fetch(NULL, "HMAC", NULL);
    if (page_cipher == NULL || page_mac == NULL || pthread_atfork(NULL, NULL, forget_random_pool) != 0) {
        EVP_CIPHER_free(page_cipher);
        EVP_MAC_free(page_mac);
        page_cipher = NULL;
        page_mac = NULL;
        return 0; /* the library's own functions stay */
    }
    /* The library makes its provider when the first keyed connection opens and drops it when the last
       one closes, making a new one, with its own functions, for the next. Activated here once more and
       never deactivated, it keeps the provider that is changed below for as long as the program runs. */
    sqlcipher_activate();
    sqlcipher_provider* provider = sqlcipher_get_provider();
    if (provider == NULL)
        return 0;
    provider->random = pooled_random;
    provider->cipher = fetched_cipher;
    provider->hmac = fetched_hmac;
    return 1;
}
