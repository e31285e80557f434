// The ambushers that wait for the player: the spider pounces and pins, the floor mine kills or arms
// by the difficulty, and the two worms burst out of the ground near the player.
#include "game/common/game_objects.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace spr = assets::sprite;
using enemies::Freeze;
using enemies::Frozen;

// The player's box reaches into the strip `half` pixels to either side of the origin and 30 above it.
bool PlayerInStrip(CInstance* self, CInstance* player, double half) {
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    // collision_rectangle answers an instance id or noone, so the result is compared with kNoone
    // and not read as true or false.
    return !Equal(Call(self, "collision_rectangle", {x - half, y - 30, x + half, y, IdOf(player), false, true}).Real(),
                  kNoone);
}

bool SpriteIs(CInstance* self, int32_t sprite) { return Equal(GetReal(self, "sprite_index"), sprite); }

}  // namespace

// ---- obj_spider ----

GAME_EVENT(cvx_Object_obj_spider_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    // Counted only in the jump sprite, starting with the step of the pounce itself: 145 steps
    // bring it to 0 and the 146th kills.
    Set(self, "attack_timer", 145);
}

GAME_EVENT(cvx_Object_obj_spider_Step_0) {
    // The pause stops the spider's flight for good: nothing gives its speed back.
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        Set(self, "speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    CInstance* player = enemies::ThePlayer(self);
    // A respawn holds the rest of the Step, the attack countdown included.
    if (player == nullptr || GlobalBool("respawn")) return;
    if (!Equal(GetReal(player, "state"), 13)) {
        const bool waiting = SpriteIs(self, spr::spr_spider_wait);
        Set(self, "image_xscale", GetReal(self, "x") < GetReal(player, "x") && waiting ? -1 : 1);
        // Changing the sprite below makes `waiting` false from the next step on, so the pounce
        // happens once.
        if (waiting && !GlobalBool("invincible") && PlayerInStrip(self, player, 50)) {
            Set(self, "sprite_index", spr::spr_spider_jump);
            // The course is set once, at 4 pixels a step towards a point 20 above the player's
            // origin; later player movement doesn't bend it.
            Call(self, "move_towards_point", {Get(player, "x"), GetReal(player, "y") - 20, 4});
            Set(self, "image_index", 0);
            Set(player, "freeze", true);
        }
    }
    // Ends the flight when the spider's origin touches the player.
    if (CallBool(self, "position_meeting", {Get(self, "x"), Get(self, "y"), kObjPlayer})) Set(self, "speed", 0);
    if (SpriteIs(self, spr::spr_spider_jump)) {
        Set(self, "last_frame", enemies::LastFrame(self));
        // The top of the Step gives image_speed back each time, so the last image must be held
        // again on every step, after that line.
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) Set(self, "image_speed", 0);
        // Distance plays no part here: once the spider has jumped, the countdown alone decides the
        // kill.
        if (LessEq(GetReal(self, "attack_timer"), 0)) {
            Call(self, "instance_destroy");
            Set(player, "is_alive", false);
        }
        Set(self, "attack_timer", GetReal(self, "attack_timer") - 1);
    }
}

// ---- obj_mine: kills at the first touch, or on easy arms and blows up 60 steps later ----

GAME_EVENT(cvx_Object_obj_mine_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "activated", false);
    Set(self, "active_timer", 0);
    Set(self, "exploded", false);
    Set(self, "explode_timer", 0);
}

GAME_EVENT(cvx_Object_obj_mine_Step_0) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        Set(self, "speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    const bool activated = GetBool(self, "activated");
    if (activated && !SpriteIs(self, spr::spr_mine_armed)) Set(self, "sprite_index", spr::spr_mine_armed);
    // Two clocks run one after the other. Step 60 after arming sets exploded and already counts
    // explode_timer to 1; step 89 brings it to 30, and step 90 removes the mine.
    if (!GetBool(self, "exploded") && activated) Set(self, "active_timer", GetReal(self, "active_timer") + 1);
    if (GreaterEq(GetReal(self, "active_timer"), 60) && !GetBool(self, "exploded")) Set(self, "exploded", true);
    if (GetBool(self, "exploded") && Less(GetReal(self, "explode_timer"), 30)) {
        Set(self, "explode_timer", GetReal(self, "explode_timer") + 1);
    } else if (GreaterEq(GetReal(self, "explode_timer"), 30)) {
        Call(self, "instance_destroy");
    }
}

GAME_EVENT(cvx_Object_obj_mine_Collision_obj_player) {
    if (GlobalBool("respawn") || GlobalBool("invincible") || Equal(GetReal(other, "state"), 13)) return;
    // Below skill 2 the first touch only arms the mine. A touch kills only once exploded is set,
    // so the player has time to step away.
    if (Less(GlobalReal("player_skill"), 2)) {
        if (!GetBool(self, "activated")) {
            Set(self, "activated", true);
            Call(self, "audio_play_sound", {assets::sound::snd_throw, 10, false});
        }
        if (GetBool(self, "exploded")) {
            Set(other, "is_alive", false);
            Call(self, "instance_destroy");
        }
    } else {
        // From skill 2 on there is no arming, and the touch kills at once.
        Set(other, "is_alive", false);
        Call(self, "instance_destroy");
    }
}

// ---- obj_worm_1 and obj_worm_2: hidden, they turn after the player and burst out near it ----

namespace {

void WormStep(CInstance* self, int32_t hidden, int32_t emerging) {
    if (Frozen(self, Freeze::PauseOrSpecial)) return;
    CInstance* player = enemies::ThePlayer(self);
    if (player != nullptr && !GlobalBool("respawn")) {
        const double x = GetReal(self, "x");
        const double px = GetReal(player, "x");
        // The worm turns only while hidden, so one that is bursting out keeps the side it came up
        // facing.
        if (SpriteIs(self, hidden)) {
            if (x > px) {
                Set(self, "image_xscale", -1);
            } else if (x < px) {
                Set(self, "image_xscale", 1);
            }
        }
        if (SpriteIs(self, hidden) && PlayerInStrip(self, player, 80)) {
            Set(self, "sprite_index", emerging);
            // The emerging animation must start at its first image. An index carried over from the
            // hidden sprite could already pass the end test below and hide the worm again in the
            // same step.
            Set(self, "image_index", 0);
        }
    }
    // Taken after the possible sprite change, because the value depends on the current sprite.
    Set(self, "last_frame", enemies::LastFrame(self));
    // The worm hides again when the animation is nearly over, or early when it falls behind the
    // window's left edge. With a last_frame of 7.75 the first case starts at image 6.75. Once
    // hidden it can burst out again as soon as the player is in its strip.
    if (SpriteIs(self, emerging) && (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1) ||
                                     GetReal(self, "x") < GlobalReal("x_camera_begin")))
        Set(self, "sprite_index", hidden);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_worm_1_Create_0) { Set(self, "cur_img_speed", Get(self, "image_speed")); }
GAME_EVENT(cvx_Object_obj_worm_1_Step_0) { WormStep(self, spr::spr_worm_1_hidden, spr::spr_worm_1_up); }
GAME_EVENT(cvx_Object_obj_worm_2_Create_0) { Set(self, "cur_img_speed", Get(self, "image_speed")); }
GAME_EVENT(cvx_Object_obj_worm_2_Step_0) { WormStep(self, spr::spr_worm_2_hidden, spr::spr_worm_2_up); }

}  // namespace game
