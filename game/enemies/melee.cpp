// The enemies that strike: the brute patrols, charges a player on its line and swings, and the fixed
// arm strikes to its right. Neither hurts by its body: each swing places a short-lived attack mask
// that kills the player it touches.
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;
using enemies::Freeze;
using enemies::Frozen;

const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");

double SignOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The player's box crosses the horizontal line from x0 to x1 at the caller's origin height.
bool OnLine(CInstance* self, double x0, double x1, const Value& target) {
    const double y = GetReal(self, "y");
    return !Equal(Call(self, "collision_rectangle", {x0, y, x1, y, target, false, true}).Real(), kNoone);
}

}  // namespace

void enemies::MaskStrike(CInstance* self, CInstance* player) {
    if (GlobalBool("is_special") || GlobalBool("respawn") || GlobalBool("invincible")) return;
    const double state = GetReal(player, "state");
    if (Equal(state, 13)) return;
    if (!Equal(state, 6) && !Equal(state, 7)) Set(player, "is_alive", false);
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_explosion_4});
    Call(self, "instance_destroy");
}

// ---- obj_enemy_1, the brute ----

GAME_EVENT(cvx_Object_obj_enemy_1_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "hsp", 0);
    Set(self, "start_x", GetGlobal("x_camera_begin"));
    Set(self, "is_limit_closer", false);
    Set(self, "is_closer", false);
    Set(self, "is_turning", false);
    Set(self, "attack_timer", 0);
    Set(self, "going_left", true);
    enemies::FlashCreate(self);
}

GAME_EVENT(cvx_Object_obj_enemy_1_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    if (CInstance* player = enemies::ThePlayer(self)) {
        const double x = GetReal(self, "x");
        const Value marker =
            Call(self, "collision_rectangle",
                 {x - 40, Get(self, "y"), x + 40, Get(self, "y"), obj::obj_turn_marker, false, true});
        Set(self, "is_limit_closer", marker);
        const bool markerNear = !Equal(marker.Real(), kNoone);
        const Value target = IdOf(player);
        const bool playerLeft = Less(GetReal(player, "x"), x);
        if (OnLine(self, x - 120, x + 120, target) && !markerNear) {
            Set(self, "is_closer", true);
            Set(self, "hsp", GlobalReal("player_skill") - 0.3);
            Set(self, "image_xscale", playerLeft ? 1 : -1);
            Set(self, "going_left", playerLeft);
        } else {
            Set(self, "is_closer", false);
            Set(self, "hsp", 0);
        }
        if (OnLine(self, x - 40, x + 40, target) && LessEq(GetReal(self, "attack_timer"), 0) && !markerNear) {
            Set(self, "image_xscale", playerLeft ? 1 : -1);
            Set(self, "sprite_index", spr::spr_enemy_1_strike);
            Set(self, "image_index", 0);
            Set(self, "attack_timer", 80);
        }
        // The walk goes on during a swing.
        if (enemies::Patrol(self, GetReal(self, "hsp") + 0.5, false)) Set(self, "is_closer", false);
        Set(self, "attack_timer", GetReal(self, "attack_timer") - 1);
    }
    if (Equal(GetReal(self, "sprite_index"), spr::spr_enemy_1_strike)) {
        Set(self, "last_frame", enemies::LastFrame(self));
        const double image = GetReal(self, "image_index");
        const double last = GetReal(self, "last_frame");
        if (GreaterEq(image, last - 2)) {
            const double scale = GetReal(self, "image_xscale");
            const Value mask = Call(self, "instance_create_layer",
                                    {GetReal(self, "x") - SignOf(scale) * 5, Get(self, "y"), kBattlefield,
                                     obj::obj_enemy_1_attack_mask});
            Set(self, "attack_mask", mask);
            SetOn(mask, "image_xscale", scale);
            // The mask follows the brute that swung it (not merely the room's first brute).
            SetOn(mask, "enemy_1", IdOf(self));
        }
        if (GreaterEq(image, last - 1)) Set(self, "sprite_index", spr::spr_enemy_1_walk);
    }
    enemies::HitLimitAndFlash(self, 6);
}

// The brute's mask stands in front of the brute that made it and ends with its own animation. A mask
// without a brute (its brute died, or it was placed by hand) stays where it is.
GAME_EVENT(cvx_Object_obj_enemy_1_attack_mask_Step_0) {
    const Value brute = Get(self, "enemy_1");
    if (!brute.IsUndefined() && CallBool(self, "instance_exists", {brute})) {
        const double scale = GetOn(brute, "image_xscale").Real();
        Set(self, "image_xscale", scale);
        Set(self, "x", GetOn(brute, "x").Real() - SignOf(scale) * 5);
        Set(self, "y", GetOn(brute, "y").Real() - 12);
    }
    Set(self, "last_frame", enemies::LastFrame(self));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_enemy_1_attack_mask_Collision_obj_player) { enemies::MaskStrike(self, other); }

// ---- obj_arm: strikes a player on its line up to 160 px to its right ----

GAME_EVENT(cvx_Object_obj_arm_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "attack_timer", 0);
    Set(self, "is_attacking", false);
    enemies::FlashCreate(self);
}

GAME_EVENT(cvx_Object_obj_arm_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    if (enemies::InCameraWindow(self, 0, 0, 0, 0, 0)) {
        CInstance* player = enemies::ThePlayer(self);
        if (player != nullptr && OnLine(self, x, x + 160, IdOf(player))) Set(self, "is_attacking", true);
    }
    if (GetBool(self, "is_attacking")) {
        if (LessEq(GetReal(self, "attack_timer"), 0)) {
            Set(self, "sprite_index", spr::spr_arm_strike);
            Call(self, "audio_play_sound", {assets::sound::snd_enemy_attack, 10, false});
            Set(self, "attack_timer", 60);
        } else {
            Set(self, "attack_timer", GetReal(self, "attack_timer") - 1);
        }
    }
    Set(self, "last_frame", enemies::LastFrame(self));
    // Two arms share the room's first mask: an arm places none while another's is up.
    Set(self, "hitbox", Call(self, "instance_find", {obj::obj_arm_attack_mask, 0}));
    const bool striking = Equal(GetReal(self, "sprite_index"), spr::spr_arm_strike);
    const double image = GetReal(self, "image_index");
    const double last = GetReal(self, "last_frame");
    if (striking && Equal(GetReal(self, "hitbox"), kNoone) && GreaterEq(image, last - 6))
        Set(self, "hitbox", Call(self, "instance_create_layer", {x + 82, y - 26, kEnemies, obj::obj_arm_attack_mask}));
    if (striking && GreaterEq(image, last)) {
        Set(self, "sprite_index", spr::spr_arm_rest);
        const Value hitbox = Get(self, "hitbox");
        if (CallBool(self, "instance_exists", {hitbox})) Call(self, "instance_destroy", {hitbox});
        Set(self, "is_attacking", false);
    }
    enemies::HitLimitAndFlash(self, 10);
}

GAME_EVENT(cvx_Object_obj_arm_attack_mask_Collision_obj_player) { enemies::MaskStrike(self, other); }

}  // namespace game
