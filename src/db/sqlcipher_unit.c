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
#include "sqlite3.c"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <string.h>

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
