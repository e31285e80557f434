// Key hashes of the engine's hash maps.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 - key * 0x61C8864F in 32-bit arithmetic (golden-ratio hashing; one-to-one on 31 bits for keys
// from 0 to 2^31 - 1).
inline uint32_t Hash_IntKey(int32_t key) { return 1u - uint32_t(key) * 0x61C8864Fu; }

// MurmurHash3, x86 32-bit variant (little-endian 4-byte blocks).
uint32_t MurmurHash3_x86_32(const void* bytes, size_t length, uint32_t seed);

// The string hash of name-keyed maps: MurmurHash3_x86_32 of the text's bytes without its terminator,
// seed 0 (null -> the hash of no bytes, 0).
uint32_t Hash_String(const char* text);

// (address >> 8) + 1.
inline uint32_t Hash_AddressShift8(const void* address) {
    return uint32_t((reinterpret_cast<uintptr_t>(address) >> 8) + 1);
}

// ((address >> 6) * 7 + 1) in 32 bits: the collector's object maps.
inline uint32_t Hash_ObjectAddress(const void* address) {
    return uint32_t((reinterpret_cast<uintptr_t>(address) >> 6) * 7 + 1);
}

// The high 32 bits of key * 0x9E3779B97F4A7C55, plus 1.
inline uint32_t Hash_Fibonacci64(uint64_t key) { return uint32_t((key * 0x9E3779B97F4A7C55ull) >> 32) + 1; }
