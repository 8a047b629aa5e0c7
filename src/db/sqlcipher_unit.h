#pragma once

// Hands SQLCipher the program's page crypto (sqlcipher_unit.c). Called once, before the first
// database opens; returns 0 when OpenSSL could not provide the cipher or the HMAC, in which case the
// library's own functions stay in place.
#ifdef __cplusplus
extern "C" {
#endif
int orvanta_sqlcipher_setup(void);
#ifdef __cplusplus
}
#endif
