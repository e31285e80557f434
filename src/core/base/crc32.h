// The engine's CRC-32: the reflected IEEE 802.3 polynomial 0xEDB88320, register seeded with
// 0xFFFFFFFF and no final inversion. The result is therefore the bitwise complement of the usual
// CRC-32 of the same bytes: no bytes give 0xFFFFFFFF, the text "abc" gives 0xCADBBE3D.
//
// Used by the keyed data structures, the string hash of values, the buffer checksum built-in and the
// networking layer.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Kept for start-up and the data-structure constructors, which call it before hashing. The tables
// are built at compile time, so this does nothing and hashing is safe from any thread at any time.
void Crc32_InitTable();

// The checksum of `length` bytes (null bytes with length 0 give 0xFFFFFFFF).
uint32_t Crc32_Buffer(const void* bytes, size_t length);

// The checksum of a zero-terminated text without its terminator; a null text gives 0xFFFFFFFF.
uint32_t Crc32_Text(const char* text);

// Continues a checksum: feeds `length` more bytes into a register previously returned by
// Crc32_Buffer or Crc32_Update (start from 0xFFFFFFFF). Crc32_Buffer(p, n) == Crc32_Update(~0u, p, n).
uint32_t Crc32_Update(uint32_t crc, const void* bytes, size_t length);

// The tables of the eight-byte step: [0] is the classic byte table (entry i is the reflected CRC of
// byte i), [k][i] the register after byte i followed by k zero bytes.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
extern const Crc32Tables kCrc32Tables;

// One eight-byte step: the register after feeding `bytes[0..7]` into `crc` ("slicing by eight",
// the same result as eight byte steps). Crc32_Update's loop is made of these.
inline uint32_t Crc32_Step8(uint32_t crc, const void* bytes) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, static_cast<const char*>(bytes) + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
        low = __builtin_bswap32(low);
        high = __builtin_bswap32(high);
    }
    low ^= crc;
    const Crc32Tables& t = kCrc32Tables;
    return t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
           t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
}

// Crc32_Buffer(bytes, 8), inline: the keyed data structures hash every real key this way.
inline uint32_t Crc32_Bytes8(const void* bytes) { return Crc32_Step8(0xFFFFFFFFu, bytes); }
