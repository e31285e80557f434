// Object numbers that several parts of the game use (the data file's object indices; the asset
// table in content/ pins them).
#pragma once

#include <cstdint>

namespace game {

constexpr int32_t kObjPlayerCharging = 5;
constexpr int32_t kObjPlayerDead = 19;
constexpr int32_t kObjLevel8 = 28;
constexpr int32_t kObjBitmapFont = 57;
constexpr int32_t kObjAlertTime = 62;
constexpr int32_t kObjScreenShake = 74;
constexpr int32_t kObjPlatformMovement = 76;
constexpr int32_t kObjTeleportA = 112;
constexpr int32_t kObjTeleportB = 114;
constexpr int32_t kObjVehicle = 123;
constexpr int32_t kObjPlatform64 = 138;
constexpr int32_t kObjPlayer = 146;
constexpr int32_t kObjBalloon = 148;
constexpr int32_t kObjQuitConfirm = 191;
constexpr int32_t kObjRoomTransition = 192;
constexpr int32_t kObjLevel = 199;

}  // namespace game
