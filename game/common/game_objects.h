// Object numbers that several parts of the game use: the data file's object indices, which the
// asset table in content/ pins and game_assets.h names.
#pragma once

#include <cstdint>

#include "game_assets.h"

namespace game {

constexpr int32_t kObjPlayerCharging = assets::object::obj_player_charging;
constexpr int32_t kObjPlayerDead = assets::object::obj_player_dead;
constexpr int32_t kObjLevel8 = assets::object::obj_level_8;
constexpr int32_t kObjBitmapFont = assets::object::obj_bitmap_font;
constexpr int32_t kObjAlertTime = assets::object::obj_alert_time;
constexpr int32_t kObjScreenShake = assets::object::obj_screen_shake;
constexpr int32_t kObjPlatformMovement = assets::object::obj_platform_movement;
constexpr int32_t kObjTeleportA = assets::object::obj_teleport_a;
constexpr int32_t kObjTeleportB = assets::object::obj_teleport_b;
constexpr int32_t kObjVehicle = assets::object::obj_vehicle;
constexpr int32_t kObjPlatform64 = assets::object::obj_platform_64;
constexpr int32_t kObjPlayer = assets::object::obj_player;
constexpr int32_t kObjBalloon = assets::object::obj_balloon;
constexpr int32_t kObjQuitConfirm = assets::object::obj_quit_confirm;
constexpr int32_t kObjRoomTransition = assets::object::obj_room_transition;
constexpr int32_t kObjLevel = assets::object::obj_level;

}  // namespace game
