// Little-endian stores and loads of plain values, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename T>
inline void PutLittleEndian(uint8_t* out, T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <typename T>
inline T GetLittleEndian(const uint8_t* in) {
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}
