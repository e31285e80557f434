// The enemies' Destroy events: the standard death (sound, explosion, score popup; for a few kinds an
// object left behind, a score, or the player's line) with each kind's constants.
#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/player/player.h"
#include "game_assets.h"

namespace game::enemies {

namespace {
namespace obj = assets::object;
// These are layer names handed to CreateOnLayer. kBattlefield is the default for explosions and
// leftovers and the fixed layer of the popup; the other two apply only when onEnemies or
// leavesOnBack asks for them.
const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");
const GameText kBackObjects("back_objects");
}  // namespace

// Works in a fixed order: sound, explosion, leftover object, popup, score. It reads the position
// from self, so it has to run while the dying instance can still be read, as in its Destroy event.
void StandardDeath(CInstance* self, const Death& death) {
    // A step that removes an enemy for leaving the view sets is_out and then calls
    // instance_destroy, which also runs the Destroy event. This test keeps that removal silent:
    // the drone flying off the left edge gives no sound, explosion, popup or score.
    if (death.outTest && GetBool(self, "is_out")) return;
    Call(self, "audio_play_sound", {death.sound, 10, false});
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    // Moves the explosion and the popup half a sprite width to the right, 32 pixels for a width of
    // 64. sprite_width carries the sign of image_xscale, so a mirrored sprite shifts them left
    // instead.
    const double ex = death.centreOnWidth ? GetReal(self, "sprite_width") / 2 : 0;
    // y grows downwards, so a negative explosionDy raises the explosion, while popupDy is
    // subtracted below and raises the popup when positive. The big rock's -64 and 74 put them at y
    // - 64 and y - 74.
    CreateOnLayer(x + ex, y + death.explosionDy, death.onEnemies ? kEnemies : kBattlefield, obj::obj_explosion_1);
    // A negative index means nothing is left behind; 0 counts as an object. The leftover stands at
    // the enemy's own x and y, without the shifts given to the explosion.
    if (death.leaves >= 0) CreateOnLayer(x, y, death.leavesOnBack ? kBackObjects : kBattlefield, death.leaves);
    if (death.popup) {
        // The popup's frame is floor(frame), as the built-in floors it; the popup is the one just kept,
        // written straight unless its own Create destroyed it (then through its reference, which
        // skips it or raises for a popup that was never made).
        CInstance* made = CreateOnLayer(x + ex, y - death.popupDy, kBattlefield, obj::obj_points_hundred);
        const Value popup = CreatedRef(made);
        Set(self, "points", popup);
        // The null test has to come first, because the flags are read through the pointer.
        if (made != nullptr && (made->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) == 0)
            Set(made, "image_index", std::floor(death.frame));
        else
            SetOn(popup, "image_index", std::floor(death.frame));
    }
    if (death.score != 0) Set(self, "score", GetReal(self, "score") + death.score);
}

// The line is dropped, not queued, when a balloon is already on screen or there is no player.
void PlayerLine(CInstance* self, const Value& line) {
    const Value balloon = Call(self, "instance_find", {obj::obj_balloon, 0});
    CInstance* player = ThePlayer(self);
    if (player != nullptr && Equal(balloon.Real(), kNoone))
        Player_Say(player, assets::sprite::spr_balloon_alert, line);
}

}  // namespace game::enemies

namespace game {

namespace {
namespace obj = assets::object;
namespace snd = assets::sound;
using enemies::Death;
using enemies::StandardDeath;

constexpr int32_t kSmall = snd::snd_explosion_small;
constexpr int32_t kBig = snd::snd_explosion_big;

// The kinds that leave the play area (or define is_out) test it; the rest always show their death.
constexpr Death Leaving(double frame) { return {.outTest = true, .sound = kSmall, .frame = frame}; }
// Fields not named here keep the defaults of Death, so changing a default there changes these
// kinds too.
constexpr Death Plain(int32_t sound, double frame, double dy = 0) {
    return {.sound = sound, .explosionDy = dy, .frame = frame};
}

const GameText kEasyPeasy("Easy Peasy!");
const GameText kGreatJob("Great job!");
const GameText kDieMonster("Die, Monster!");
}  // namespace

// Variadic because the preprocessor splits a braced list at its commas: {.sound = kSmall,
// .explosionDy = -16} arrives as two arguments, and __VA_ARGS__ joins them again.
#define ENEMY_DEATH(event, ...) \
    GAME_EVENT(event) { StandardDeath(self, __VA_ARGS__); }

// The number given to Leaving, and the second one given to Plain, is the popup's image. It adds
// nothing to the score, which grows only through .score, as for the antenna's 150.
ENEMY_DEATH(cvx_Object_obj_eye_2_Destroy_0, Leaving(1))
ENEMY_DEATH(cvx_Object_obj_spider_Destroy_0, Leaving(0))
ENEMY_DEATH(cvx_Object_obj_drone_Destroy_0, Leaving(0))
ENEMY_DEATH(cvx_Object_obj_robot_1_Destroy_0, Leaving(1))
ENEMY_DEATH(cvx_Object_obj_tardigrade_Destroy_0, Leaving(0))
ENEMY_DEATH(cvx_Object_obj_router_Destroy_0, Leaving(0))
ENEMY_DEATH(cvx_Object_obj_wasp_Destroy_0, Leaving(1))
ENEMY_DEATH(cvx_Object_obj_eye_1_Destroy_0, Leaving(0))
ENEMY_DEATH(cvx_Object_obj_astronaut_Destroy_0, Leaving(2))
ENEMY_DEATH(cvx_Object_obj_robot_3_Destroy_0, Plain(kSmall, 3))
ENEMY_DEATH(cvx_Object_obj_enemy_mom_Destroy_0, Plain(kSmall, 2))
ENEMY_DEATH(cvx_Object_obj_droid_4_Destroy_0, Plain(kSmall, 0))
ENEMY_DEATH(cvx_Object_obj_droid_Destroy_0, Plain(kSmall, 0))
ENEMY_DEATH(cvx_Object_obj_astronaut_2_Destroy_0, Plain(kSmall, 2))
ENEMY_DEATH(cvx_Object_obj_bat_Destroy_0, Plain(kSmall, 0))
ENEMY_DEATH(cvx_Object_obj_droid_2_Destroy_0, Plain(kSmall, 0))
ENEMY_DEATH(cvx_Object_obj_robot_4_Destroy_0, Plain(kSmall, 1))
ENEMY_DEATH(cvx_Object_obj_enemy_ship_1_Destroy_0, Plain(kSmall, 2))
ENEMY_DEATH(cvx_Object_obj_enemy_1_Destroy_0, Plain(kBig, 1, -16))
ENEMY_DEATH(cvx_Object_obj_robot_2_Destroy_0, Plain(kBig, 1, -16))
ENEMY_DEATH(cvx_Object_obj_droid_3_Destroy_0, {.sound = kSmall, .explosionDy = -16, .onEnemies = true, .frame = 1})
ENEMY_DEATH(cvx_Object_obj_eye_3_Destroy_0, {.sound = kSmall, .explosionDy = -16, .onEnemies = true, .frame = 1})
ENEMY_DEATH(cvx_Object_obj_rock_big_Destroy_0, {.sound = kBig, .explosionDy = -64, .popupDy = 74, .frame = 0})
ENEMY_DEATH(cvx_Object_obj_killer_ball_Destroy_0, {.outTest = true, .sound = kBig, .explosionDy = -16, .frame = 2})
ENEMY_DEATH(cvx_Object_obj_killer_ball_2_Destroy_0, {.outTest = true, .sound = kBig, .explosionDy = -16, .frame = 2})
ENEMY_DEATH(cvx_Object_obj_worm_1_Destroy_0, {.sound = kSmall, .explosionDy = 10, .frame = 0, .centreOnWidth = true})
ENEMY_DEATH(cvx_Object_obj_worm_2_Destroy_0, {.sound = kSmall, .explosionDy = 10, .frame = 0, .centreOnWidth = true})
ENEMY_DEATH(cvx_Object_obj_hive_wasp_Destroy_0, {.sound = kBig, .leaves = obj::obj_hive_wasp_remains, .leavesOnBack = true, .frame = 2})
ENEMY_DEATH(cvx_Object_obj_hive_1_Destroy_0, {.sound = kBig, .leaves = obj::obj_hive_1_remains, .frame = 0, .score = 100})
ENEMY_DEATH(cvx_Object_obj_hive_2_Destroy_0, {.sound = kBig, .leaves = obj::obj_boss_3_remains, .frame = 0, .score = 100})
ENEMY_DEATH(cvx_Object_obj_antenna_Destroy_0,
            {.sound = kBig, .explosionDy = -10, .leaves = obj::obj_antenna_remains, .popupDy = 15, .frame = 1,
             .score = 150})

GAME_EVENT(cvx_Object_obj_cannon_laser_Destroy_0) {
    StandardDeath(self, Plain(kBig, 1));
    enemies::PlayerLine(self, kEasyPeasy);
}
GAME_EVENT(cvx_Object_obj_cannon_laser_2_Destroy_0) {
    StandardDeath(self, Plain(kBig, 1));
    enemies::PlayerLine(self, kGreatJob);
}
GAME_EVENT(cvx_Object_obj_arm_Destroy_0) {
    StandardDeath(self, Plain(kBig, 2));
    enemies::PlayerLine(self, kDieMonster);
}

// The laser-growing enemy takes its beam with it.
GAME_EVENT(cvx_Object_obj_enemy_2_Destroy_0) {
    const Value laser = Get(self, "laser");
    // The beam is an instance of its own and would stay in the room without this call. The
    // undefined test comes first so that Real() is asked only of a value that was set.
    if (!laser.IsUndefined() && !Equal(laser.Real(), kNoone)) Call(self, "instance_destroy", {laser});
    StandardDeath(self, {.sound = kSmall, .explosionDy = -16, .onEnemies = true, .frame = 1});
}

// A mine that blew up by itself shows no popup.
GAME_EVENT(cvx_Object_obj_mine_Destroy_0) {
    // With exploded true the whole popup block is skipped, so points is not written either; the
    // sound and the explosion still happen.
    StandardDeath(self, {.sound = kBig, .explosionDy = -15, .onEnemies = true, .popup = !GetBool(self, "exploded")});
}

// The shots that kill the squid show its popup themselves.
GAME_EVENT(cvx_Object_obj_squid_Destroy_0) {
    StandardDeath(self, {.outTest = true, .sound = kSmall, .popup = false});
}

// Landing on the ground and touching the player both end the roll through instance_destroy, so
// both give this same hit sound and explosion.
GAME_EVENT(cvx_Object_obj_roll_Destroy_0) {
    StandardDeath(self, {.sound = snd::snd_hit, .onEnemies = true, .popup = false});
}

}  // namespace game
