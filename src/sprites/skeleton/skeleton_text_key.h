// The running key that scrambles the skeleton and atlas texts of skeleton sprite records: the data-file
// builder adds it to every byte, the loader subtracts it. It restarts at each text's first byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skel {

constexpr uint8_t kTextKeySeed = 0x5B;
inline uint8_t NextTextKey(uint8_t key) {
    return static_cast<uint8_t>(key * 0xA7u + 0x35u);
}

// In place: sign +1 scrambles, -1 restores.
inline void ScrambleText(uint8_t* bytes, size_t length, int sign) {
    uint8_t key = kTextKeySeed;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + (sign > 0 ? key : -key));
        key = NextTextKey(key);
    }
}

}  // namespace skel
