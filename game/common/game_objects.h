// Object numbers that several parts of the game use (the data file's object indices; the asset
// table in content/ pins them).
#pragma once

#include <cstdint>

namespace game {

constexpr int32_t kObjPlayerCharging = 5;  // obj_player_charging
constexpr int32_t kObjPlayerDead = 19;  // obj_player_dead
constexpr int32_t kObjLevel8 = 28;  // obj_level_8
constexpr int32_t kObjBitmapFont = 57;  // obj_bitmap_font
constexpr int32_t kObjAlertTime = 62;  // obj_alert_time
constexpr int32_t kObjScreenShake = 74;  // obj_screen_shake
constexpr int32_t kObjPlatformMovement = 76;  // obj_platform_movement
constexpr int32_t kObjTeleportA = 112;  // obj_teleport_a
constexpr int32_t kObjTeleportB = 114;  // obj_teleport_b
constexpr int32_t kObjVehicle = 123;  // obj_vehicle
constexpr int32_t kObjPlatform64 = 138;  // obj_platform_64
constexpr int32_t kObjPlayer = 146;  // obj_player
constexpr int32_t kObjBalloon = 148;  // obj_balloon
constexpr int32_t kObjQuitConfirm = 191;  // obj_quit_confirm
constexpr int32_t kObjRoomTransition = 192;  // obj_room_transition
constexpr int32_t kObjLevel = 199;  // obj_level

}  // namespace game
