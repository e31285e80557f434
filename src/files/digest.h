// The engine's two message digests, MD5 and SHA-1, as incremental contexts, and their lower-case
// hexadecimal texts. The hashing runs in the crypto library the engine already links for TLS (its
// digests use the processor's hash instructions where there are any); the contexts add the
// engine's own rules on top (SHA-1's computed and corrupted states, the digest words). A context
// owns the library's running state: make one on the stack, begin, add bytes, finish; it cannot be
// copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;  // the crypto library's running digest
struct DigestStateFree {
    void operator()(evp_md_ctx_st* state) const;
};
using DigestState = std::unique_ptr<evp_md_ctx_st, DigestStateFree>;

struct Md5Context {
    DigestState state;
    bool failed = false;  // the library could not compute the digest (logged): the text is empty
    uint8_t digest[16] = {};
};

void Md5_Begin(Md5Context& context);
void Md5_AddBytes(Md5Context& context, const void* bytes, size_t count);
// Stores the 16 digest bytes.
void Md5_Finish(Md5Context& context);

struct Sha1Context {
    DigestState state;
    uint32_t digest[5] = {};  // set by Sha1_Finish
    uint64_t lengthBits = 0;  // message length in bits
    bool computed = false;
    bool corrupted = false;
};

void Sha1_Begin(Sha1Context& context);
// A count of 0 does nothing; a finished or corrupted context becomes corrupted and takes nothing; a
// message longer than 2^64 bits corrupts the context, and so does a failure of the library (logged).
void Sha1_AddBytes(Sha1Context& context, const void* bytes, size_t count);
// 0 for a corrupted context, else 1 (at once when already computed).
int Sha1_Finish(Sha1Context& context);

// 32 digits: the 16 digest bytes in order; empty when the digest failed.
std::string Md5_HexText(const Md5Context& context);
// 40 digits: the five digest words in order, eight digits each.
std::string Sha1_HexText(const Sha1Context& context);

// One-call forms over a block of bytes.
std::string Md5_OfBytes(const void* bytes, size_t count);
std::string Sha1_OfBytes(const void* bytes, size_t count);
