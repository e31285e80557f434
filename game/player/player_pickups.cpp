// What the player does on touching the supply pickups, the new suit and the deadly boundary: the
// engine's collision pass runs these with self the player and other the instance touched.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;

const GameText kKillThemAll("Let's kill them all!");
const GameText kBoom("BOOOOOOM!");
const GameText kNeeded("I needed!");
const GameText kFreshAir("Hmmmmmmmm.. Fresh air");
const GameText kNewSuit("My new suit Thanks!");

// Takes the pickup with its sound and, when no balloon is up, the remark.
void Take(CInstance* self, CInstance* other, int32_t balloonSprite, const GameText& line) {
    Call(self, "instance_destroy", {IdOf(other)});
    Call(self, "audio_play_sound", {assets::sound::snd_pickup, 10, false});
    if (NoBalloon(self)) Player_Say(self, balloonSprite, line);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_player_Collision_obj_pu_double_bullets) {
    SetGlobal("double_bullets", GlobalReal("double_bullets") + 35);
    Take(self, other, spr::spr_balloon_talk, kKillThemAll);
}

GAME_EVENT(cvx_Object_obj_player_Collision_obj_pu_grenade) {
    SetGlobal("grenade", GlobalReal("grenade") + 5);
    Take(self, other, spr::spr_balloon_alert, kBoom);
}

GAME_EVENT(cvx_Object_obj_player_Collision_obj_pu_new_life) {
    Set(self, "lives", GetReal(self, "lives") + 1);
    Take(self, other, spr::spr_balloon_alert, kNeeded);
}

GAME_EVENT(cvx_Object_obj_player_Collision_obj_pu_oxygen) {
    Add(self, "o2_timer", 25);
    Take(self, other, spr::spr_balloon_talk, kFreshAir);
}

// obj_suit, the new space suit: the damage is repaired and its overlay goes.
GAME_EVENT(cvx_Object_obj_player_Collision_obj_suit) {
    Call(self, "instance_destroy", {IdOf(other)});
    Call(self, "audio_play_sound", {assets::sound::snd_pickup, 10, false});
    SetGlobal("player_damage", false);
    Call(self, "instance_destroy", {obj::obj_player_damage});
    if (NoBalloon(self)) Player_Say(self, spr::spr_balloon_talk, kNewSuit);
}

// obj_death_limit, the deadly boundary: it stays; the Step takes up the death.
GAME_EVENT(cvx_Object_obj_player_Collision_obj_death_limit) {
    if (!GlobalBool("is_special") && !GlobalBool("respawn") && !GlobalBool("invincible")) Set(self, "is_alive", false);
}

}  // namespace game
