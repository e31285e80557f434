// The engine's CRC-32: the reflected IEEE 802.3 polynomial 0xEDB88320, register seeded with
// 0xFFFFFFFF and no final inversion. The result is therefore the bitwise complement of the usual
// CRC-32 of the same bytes: no bytes give 0xFFFFFFFF, the text "abc" gives 0xCADBBE3D.
//
// Used by the keyed data structures, the string hash of values, the buffer checksum built-in and the
// networking layer.
#pragma once

#include <cstddef>
#include <cstdint>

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
