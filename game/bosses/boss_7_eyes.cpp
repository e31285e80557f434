// Boss 7's three eyes: each hovers beside the body, then drifts towards its own point above the
// player, in phases of 501 steps, and fires bursts of aimed three-shot volleys; 90 hits end an eye.
#include <cmath>

#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;

const GameText kEnemies("enemies");
const GameText kBattlefield("battlefield");

void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

// Where an eye steers: beside the body (dx, dy from it), or above the player.
struct EyePoints {
    // Offsets are in pixels and y grows downwards, so a negative dy is above the target. Eyes 2
    // and 3 mirror each other: for a body at (200, 100) they hover at (232, 72) and (168, 72).
    double hoverDx, hoverDy, driftDx, driftDy;
};
constexpr EyePoints kEye1{0, -32, 0, -120};
constexpr EyePoints kEye2{32, -28, 32, -100};
constexpr EyePoints kEye3{-32, -28, -32, -100};

void EyeCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "first_move", true);
    Set(self, "move_timer", 0);
    Set(self, "shooting_timer", 0);
    Set(self, "is_shooting", false);
    Set(self, "shooting_count", 0);
    // Read once, at creation: skill 2 gives bursts of 3 volleys, nine shots. Shoot ends a burst
    // when the count equals this number exactly.
    Set(self, "shooting_max", 1 + GlobalReal("player_skill"));
    Set(self, "shooting_new", 0);
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", 16777215);
}

void Steer(CInstance* self, const EyePoints& points) {
    // Both are looked up again on every step, so a destroyed player or body is seen as noone at
    // once. Shoot takes the player from the variable stored here.
    const Value player = Call(self, "instance_find", {obj::obj_player, 0});
    const Value body = Call(self, "instance_find", {obj::obj_boss_7, 0});
    Set(self, "player", player);
    Set(self, "boss_7", body);
    if (GetBool(self, "first_move")) {
        if (!Equal(body.Real(), kNoone)) {
            // A tenth of the remaining gap per step: 100 pixels away moves 10, then 9, so the eye
            // slows as it arrives. The drift below uses a hundredth, which makes it trail the
            // player loosely.
            Set(self, "x", Lerp(GetReal(self, "x"), GetOn(body, "x").Real() + points.hoverDx, 0.1));
            Set(self, "y", Lerp(GetReal(self, "y"), GetOn(body, "y").Real() + points.hoverDy, 0.1));
        }
    } else if (!Equal(player.Real(), kNoone)) {
        Set(self, "x", Lerp(GetReal(self, "x"), GetOn(player, "x").Real() + points.driftDx, 0.01));
        Set(self, "y", Lerp(GetReal(self, "y"), GetOn(player, "y").Real() + points.driftDy, 0.01));
    }
    // 500 steps raise the timer from 0 to 500 and the next one flips the phase, hence 501. It
    // counts even while the target is missing and the eye stands still.
    if (GreaterEq(GetReal(self, "move_timer"), 500)) {
        Set(self, "first_move", !GetBool(self, "first_move"));
        Set(self, "move_timer", 0);
    } else {
        AddReal(self, "move_timer", 1);
    }
}

// Three shots aimed around the player, at 0.5 + skill pixels a step.
void Volley(CInstance* self, const Value& player) {
    Set(self, "image_speed", 0);
    // Shoot takes 1 off later in this same step and waits for 0, so the next volley can come 25
    // steps after this one at the earliest.
    Set(self, "shooting_new", 25);
    AddReal(self, "shooting_count", 1);
    Call(self, "audio_play_sound", {assets::sound::snd_volley, 10, false});
    for (double i = 0; Less(i, 3); i += 1) {
        Set(self, "i", i);
        CInstance* shot = InstanceOf(
            Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_bomb_2}));
        Set(shot, "depth", -100);
        // The aim points step diagonally: (0, -15), (15, 0) and (30, 15) from the player's
        // position for i = 0, 1, 2.
        const double px = GetOn(player, "x").Real() + 15 * i;
        const double py = GetOn(player, "y").Real() - 15 + 15 * i;
        const double direction = CallReal(shot, "point_direction", {Get(shot, "x"), Get(shot, "y"), px, py});
        Set(shot, "direction", static_cast<double>(static_cast<float>(direction)));
        Set(shot, "speed", 0.5 + GlobalReal("player_skill"));
        Set(shot, "cur_speed", Get(shot, "speed"));
    }
}

void Shoot(CInstance* self) {
    const Value player = Get(self, "player");
    const bool hasPlayer = !Equal(player.Real(), kNoone);
    if (hasPlayer) {
        // The timer counts on past 100 while a flag blocks the burst, so the burst starts on the
        // first step that allows it.
        if (GreaterEq(GetReal(self, "shooting_timer"), 100) && !GlobalBool("respawn") && GetBool(self, "is_alive") &&
            !GlobalBool("boss_is_dying"))
            Set(self, "is_shooting", true);
        else
            AddReal(self, "shooting_timer", 1);
    }
    // Losing the player holds a burst without cancelling it: the count stays and the volleys go on
    // when a player is found again.
    if (GetBool(self, "is_shooting") && hasPlayer) {
        Set(self, "sprite_index", spr::spr_boss_7_eye_shoot);
        // LastFrame measures the current sprite, so it has to follow the sprite change above.
        Set(self, "last_frame", bosses::LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1) &&
            Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
            LessEq(GetReal(self, "shooting_new"), 0))
            Volley(self, player);
    }
    // This also runs between bursts and goes below 0, which is harmless because only "0 or less"
    // is tested and Volley sets it afresh.
    AddReal(self, "shooting_new", -1);
    // The last volley ends the burst in the same step. With a maximum of 3 the third volley makes
    // the counts equal, the eye starts closing and the wait for 100 begins again.
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        Set(self, "shooting_timer", 0);
        Set(self, "sprite_index", spr::spr_boss_7_eye_close);
        Set(self, "image_index", 0);
        Set(self, "image_speed", 1);
    }
    // Measured again because the sprite may just have changed to the closing one, whose end
    // decides the return to the open eye.
    Set(self, "last_frame", bosses::LastFrame(self));
    if (Equal(GetReal(self, "sprite_index"), spr::spr_boss_7_eye_close) &&
        GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1))
        Set(self, "sprite_index", spr::spr_boss_7_eye);
}

void EyeStep(CInstance* self, const EyePoints& points) {
    // Returning here freezes the move and shooting timers too, so a pause doesn't shorten a phase.
    // The next line undoes the zeroed image_speed once play resumes.
    if (bosses::Paused(self, {"speed", "image_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (GlobalBool("boss_time")) {
        // Steer goes first because it stores the player that Shoot reads.
        Steer(self, points);
        Shoot(self);
    }
    // Destroying the instance runs EyeDestroy; the rest of this step still runs on it.
    if (GreaterEq(GetReal(self, "hit_count"), 90)) Call(self, "instance_destroy");
    bosses::FadeFlash(self);
}

// An eye's end: the explosion, a 5000-point popup and the points.
void EyeDestroy(CInstance* self) {
    Call(self, "audio_play_sound", {assets::sound::snd_explosion_big, 10, false});
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_explosion_1});
    Set(self, "points", Call(self, "instance_create_layer",
                             {Get(self, "x"), GetReal(self, "y") - 10, kBattlefield, obj::obj_points_thousand}));
    SetOn(Get(self, "points"), "image_index", std::floor(4.0));
    // score is the engine's game-wide variable, so adding to it through the eye raises the
    // player's total.
    Set(self, "score", GetReal(self, "score") + 5000);
}

}  // namespace

// The pasted names must match the code table's event names. PreCreate and Draw of the eyes are
// bound in boss_framework.cpp.
#define BOSS_7_EYE(name, points)                                  \
    GAME_EVENT(cvx_Object_##name##_Create_0) { EyeCreate(self); }     \
    GAME_EVENT(cvx_Object_##name##_Step_0) { EyeStep(self, points); } \
    GAME_EVENT(cvx_Object_##name##_Destroy_0) { EyeDestroy(self); }

BOSS_7_EYE(obj_boss_7_eye_1, kEye1)
BOSS_7_EYE(obj_boss_7_eye_2, kEye2)
BOSS_7_EYE(obj_boss_7_eye_3, kEye3)

}  // namespace game
