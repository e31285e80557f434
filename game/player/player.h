// The hero: obj_player's state scripts and the scripts they share (input, movement and collision,
// shooting, the grenade throw, the car's guns, the sprite by state), each run with the player
// instance as self. The object's own events live in player_object.cpp, the car in vehicle.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "game/common/game_runtime.h"
#include "game_assets.h"

namespace game {

// The player's states: the index into its `states_array`.
constexpr int64_t kStateIdle = 0;
constexpr int64_t kStateWalk = 1;
constexpr int64_t kStateTurn = 2;
constexpr int64_t kStateTeleport = 3;
constexpr int64_t kStateJump = 4;
constexpr int64_t kStateShooting = 5;
constexpr int64_t kStateCharging = 6;
constexpr int64_t kStateBlasting = 7;
constexpr int64_t kStateCrouch = 8;
constexpr int64_t kStateFreeze = 9;
constexpr int64_t kStateDead = 10;
constexpr int64_t kStateFly = 11;
constexpr int64_t kStateGrenade = 12;
constexpr int64_t kStateDriving = 13;
constexpr int kPlayerStateCount = 14;

// `state` as the player keeps it: a 64-bit integer value.
Value StateValue(int64_t state);
int64_t PlayerStateOf(CInstance* self);
void SetPlayerState(CInstance* self, int64_t state);

// Input (the keyboard and pad 0 into the nine key_* variables).
void scp_player_get_input(CInstance* self);

// Movement and collision.
void scp_player_calc_move(CInstance* self);
void scp_player_jump_fly(CInstance* self);
void scp_player_collision(CInstance* self);
bool scp_player_on_ground(CInstance* self);

// The state scripts, in the order of `states_array`.
void scp_player_idle(CInstance* self);
void scp_player_walk(CInstance* self);
void scp_player_turn(CInstance* self);
void scp_player_teleport(CInstance* self);
void scp_player_jump(CInstance* self);
void scp_player_shooting(CInstance* self);
void scp_player_charging(CInstance* self);
void scp_player_blasting(CInstance* self);
void scp_player_crouch(CInstance* self);
void scp_player_freeze(CInstance* self);
void scp_player_dead(CInstance* self);
void scp_player_fly(CInstance* self);
void scp_player_grenade(CInstance* self);
void scp_player_driving(CInstance* self);

// Shooting.
void scp_player_fire(CInstance* self);
void scp_player_blast(CInstance* self);
void scp_player_shoot_charge_blaster(CInstance* self);
void scp_player_shoot_charge_blaster_single(CInstance* self);
void scp_car_fire(CInstance* self);
void scp_player_fire_grenade(CInstance* self);

// Animation, the speech balloon's word wrap and the jetpack smoke's particle type.
void scp_player_animation(CInstance* self);
std::string scp_player_balloon(CInstance* self, const std::string& text, double width);
void scp_jet_trail(CInstance* self);

// A speech line: a balloon above the player with the sprite and the line.
void Player_Say(CInstance* self, int32_t balloonSprite, const Value& line);
// No speech balloon exists.
bool NoBalloon(CInstance* self);

// The life-support and remark sections of the player's Step (oxygen, hypoxia, suffocation; the
// dizziness, sleep and discomfort remarks): `balloon` is the Step's lookup of the current balloon.
void Player_OxygenStep(CInstance* self, const Value& balloon);
void Player_RemarksStep(CInstance* self, const Value& balloon);

}  // namespace game
