// The engine's two message digests, MD5 and SHA-1, as incremental contexts, and their lower-case
// hexadecimal texts. Contexts are plain values: make one on the stack, begin, add bytes, finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context {
    uint32_t bitCount[2];  // message length in bits, low word first
    uint32_t state[4];     // the chaining words
    uint8_t block[64];     // the block being filled
    uint8_t digest[16];
};

void Md5_Begin(Md5Context& context);
void Md5_AddBytes(Md5Context& context, const void* bytes, size_t count);
// Pads, transforms the last block and stores the 16 digest bytes.
void Md5_Finish(Md5Context& context);

struct Sha1Context {
    uint32_t digest[5];
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    bool computed;
    bool corrupted;
};

void Sha1_Begin(Sha1Context& context);
// A count of 0 does nothing; a finished or corrupted context becomes corrupted and takes nothing; a
// message longer than 2^64 bits corrupts the context.
void Sha1_AddBytes(Sha1Context& context, const void* bytes, size_t count);
// 0 for a corrupted context, else 1 (at once when already computed).
int Sha1_Finish(Sha1Context& context);

// 32 digits: the 16 digest bytes in order.
std::string Md5_HexText(const Md5Context& context);
// 40 digits: the five digest words in order, eight digits each.
std::string Sha1_HexText(const Sha1Context& context);

// One-call forms over a block of bytes.
std::string Md5_OfBytes(const void* bytes, size_t count);
std::string Sha1_OfBytes(const void* bytes, size_t count);
