/*
 * Computes the 32-bit MurmurHash3 of a byte range: whole four-byte words are folded in first, then
 * the one to three bytes left over, then the length and a final scramble.
 */
#include "core/hash_functions.h"

#include <cstring>

namespace {

uint32_t Rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t Mix(uint32_t k) {
    k *= 0xCC9E2D51u;
    k = Rotl(k, 15);
    return k * 0x1B873593u;
}

}  // namespace

uint32_t Hash_Bytes(const void* data, size_t length, uint32_t seed) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);  // little-endian words
        h ^= Mix(k);
        h = Rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const unsigned char* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // For 7 bytes, blocks is 1 and case 3 falls through to case 1, packing bytes 6, 5 and 4 into
    // k; a multiple of four skips the switch.
    switch (length & 3) {
        case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            h ^= Mix(k);
    }
    h ^= uint32_t(length);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

uint32_t Hash_String(const char* text) { return Hash_Bytes(text, std::strlen(text), 0); }
