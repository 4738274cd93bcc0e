/* Records every OpenSSL primitive a call makes, with the bytes it is given,
 * so that the floor benchmark can time exactly that work alone.
 *
 * Loaded with LD_PRELOAD into a process that imports the package: the
 * extension modules' calls into libcrypto resolve here first and are passed
 * on unchanged. Recording happens only between zel_trace_begin(name) and
 * zel_trace_end(), into the file named by ZEL_FLOOR_TRACE. Calls that
 * libcrypto makes to itself while serving one are not recorded twice.
 *
 * The file is a sequence of records: one byte naming the event, one byte of
 * flag, a little-endian 64-bit length and that many bytes (see floor.cc). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

static FILE *trace;
static _Thread_local int depth;

static void *next(const char *name) {
  void *fn = dlsym(RTLD_NEXT, name);
  if (fn == NULL) {
    fprintf(stderr, "primitive_trace: %s not found\n", name);
    abort();
  }
  return fn;
}

static void record(char event, int flag, const void *data, uint64_t size, int keep_bytes) {
  if (trace == NULL || depth != 1) return;
  unsigned char head[10] = {(unsigned char)event, (unsigned char)flag};
  for (int i = 0; i < 8; ++i) head[2 + i] = (unsigned char)(size >> (8 * i));
  fwrite(head, 1, sizeof head, trace);
  if (keep_bytes && size > 0) fwrite(data, 1, (size_t)size, trace);
}

void zel_trace_begin(const char *name) {
  if (trace == NULL) {
    const char *path = getenv("ZEL_FLOOR_TRACE");
    trace = path ? fopen(path, "ab") : NULL;
    if (trace == NULL) abort();
  }
  depth = 1;
  record('B', 0, name, strlen(name), 1);
  depth = 0;
}

void zel_trace_end(void) {
  depth = 1;
  record('E', 0, NULL, 0, 0);
  depth = 0;
  fflush(trace);
}

/* Each wrapper: count the nesting, record at the outermost level, forward. */
#define FORWARD(type, name, params, args, event, flag, data, size, keep) \
  type name params {                                                   \
    static type(*real) params;                                         \
    if (real == NULL) real = (type(*) params)next(#name);              \
    ++depth;                                                           \
    record(event, flag, data, size, keep);                             \
    type result = real args;                                           \
    --depth;                                                           \
    return result;                                                     \
  }

FORWARD(int, EVP_DigestInit_ex2, (EVP_MD_CTX * ctx, const EVP_MD *type, const OSSL_PARAM params[]),
        (ctx, type, params), 'i', 0, NULL, 0, 0)
FORWARD(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void *d, size_t cnt), (ctx, d, cnt), 'u', 0, d, cnt, 1)
FORWARD(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char *md, unsigned int *s), (ctx, md, s), 'f', 0,
        NULL, 0, 0)
/* The key and the initialisation vector of AES-256-CBC, 32 + 16 bytes. */
FORWARD(int, EVP_CipherInit_ex2,
        (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv, int enc,
         const OSSL_PARAM params[]),
        (ctx, cipher, key, iv, enc, params), 'c', enc, key, key ? 32 : 0, 1)
FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * ctx, int pad), (ctx, pad), 'p', pad, NULL, 0, 0)
FORWARD(int, EVP_CipherUpdate,
        (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
        (ctx, out, outl, in, inl), 'x', 0, in, (uint64_t)inl, 1)
FORWARD(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl), (ctx, out, outl), 'z', 0,
        NULL, 0, 0)
FORWARD(int, EVP_EncodeBlock, (unsigned char *t, const unsigned char *f, int n), (t, f, n), 'e', 0, f,
        (uint64_t)n, 1)
FORWARD(int, EVP_DecodeBlock, (unsigned char *t, const unsigned char *f, int n), (t, f, n), 'd', 0, f,
        (uint64_t)n, 1)
FORWARD(int, RAND_bytes, (unsigned char *buf, int num), (buf, num), 'r', 0, NULL, (uint64_t)num, 0)
