/*
 * Hashes bytes in three stages: whole four-byte blocks, the one to three left over, then a final
 * mix with the length.
 */
#include "core/base/hash_functions.h"

#include <cstring>

namespace {

// r must stay within 1 to 31, since a shift by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

uint32_t MurmurHash3_x86_32(const void* bytes, size_t length, uint32_t seed) {
    constexpr uint32_t c1 = 0xCC9E2D51u;
    constexpr uint32_t c2 = 0x1B873593u;
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (data == nullptr) length = 0;
    uint32_t h = seed;
    const size_t blocks = length / 4;
    for (size_t b = 0; b < blocks; ++b) {
        const unsigned char* p = data + b * 4;
        // Built from single bytes, so unaligned data works and every host gets the same hash.
        uint32_t k = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const unsigned char* tail = data + blocks * 4;
    uint32_t k = 0;
    // For 7 bytes, tail starts at byte 4 and case 3 falls through to take bytes 6, 5 and 4.
    switch (length & 3u) {
        case 3: k ^= uint32_t{tail[2]} << 16; [[fallthrough]];
        case 2: k ^= uint32_t{tail[1]} << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = Rotl32(k, 15);
            k *= c2;
            h ^= k;
            break;
        default: break;
    }
    // Zero tail bytes leave h unchanged, so only the length tells one zero byte from no input.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

uint32_t Hash_String(const char* text) {
    return text == nullptr ? MurmurHash3_x86_32(nullptr, 0, 0) : MurmurHash3_x86_32(text, std::strlen(text), 0);
}
