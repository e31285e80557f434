// The colours the game draws with, as the engine takes them: 0xBBGGRR.
#pragma once

#include <cstdint>

namespace game {

constexpr int32_t kColourBlack = 0;
constexpr int32_t kColourWhite = 16777215;  // 0xFFFFFF
constexpr int32_t kColourYellow = 65535;    // 0x00FFFF
constexpr int32_t kColourRed = 255;         // 0x0000FF
constexpr int32_t kColourPurple = 8388736;  // 0x800080

}  // namespace game
