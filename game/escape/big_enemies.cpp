// The stage's hard targets: the asteroid that breaks into smaller ones, the mini boss and the stage
// boss. All three count hits (the ship's shots and the bomb blast add them) and show the hit flash;
// the mini boss and the boss share their slide in and back-off and their 251-step death with 13
// explosions. The boss's death ends the stage: its Destroy sends the game on to the credits.
#include <cmath>
#include <functional>

#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/escape/stage_enemy.h"
#include "game/level/easing_scripts.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;
namespace snd = assets::sound;
using enemies::FadeFlash;
using enemies::FlashCreate;
namespace spr = assets::sprite;

// Layer names handed to instance_create_layer. A room that holds these enemies needs layers with
// both names, as GameMaker raises an error for a layer it cannot find.
const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");

// The inherited event runs first, so the two values set here win over any the parent gives them.
// hit_count starts at 0 for each new instance, so a broken-off asteroid piece owes its full number
// of hits.
void HardPreCreate(CInstance* self) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
}

// The Create values the mini boss and the boss share.
void BossCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_dying", false);
    Set(self, "death_timer", 250);
    // Zero makes DeathStep's first explosion go off on the first step of the death instead of 20
    // steps in.
    Set(self, "explosion_timer", 0);
    Set(self, "first_move", true);
    Set(self, "move_timer", 0);
    Set(self, "is_attacking", false);
    Set(self, "attack_timer", 0);
}

// The slide: on the first step left of the view's centre with no attack running the attack begins
// (no move that step) and, the back-off not having counted yet, the slide turns into the back-off.
void Slide(CInstance* self) {
    const double centre = GlobalReal("x_camera_center");
    // While is_attacking stays true this branch is skipped, so the back-off can carry on even
    // though x is still left of the centre.
    if (Less(GetReal(self, "x"), centre) && !GetBool(self, "is_attacking")) {
        Set(self, "is_attacking", true);
    } else if (GetBool(self, "first_move")) {
        Set(self, "x", GetReal(self, "x") - 0.3);
    } else {
        // move_timer counts back-off steps alone: at 500 the enemy has moved 250 pixels to the
        // right. The callers compare it with 500 to end the back-off.
        Set(self, "x", GetReal(self, "x") + 0.5);
        Set(self, "move_timer", GetReal(self, "move_timer") + 1);
    }
    // The zero test allows one turn per approach. An enemy that has already backed off keeps a
    // non-zero move_timer and slides on past the centre unless its caller resets the timer.
    if (Less(GetReal(self, "x"), centre) && GetBool(self, "first_move") && Equal(GetReal(self, "move_timer"), 0))
        Set(self, "first_move", false);
}

// One step of the death: held on its sprite, untinted, still and fading; an explosion on the first
// step and every 20 after it while the count lasts; `end` runs on the step the count reaches 0.
void DeathStep(CInstance* self, int32_t sprite, const std::function<void()>& end) {
    Set(self, "sprite_index", sprite);
    Set(self, "image_blend", -1);
    Set(self, "speed", 0);
    Set(self, "cur_img_speed", 0);
    // From full opacity the sprite is gone after 200 steps (200 x 0.005 = 1), so the explosions of
    // steps 201, 221 and 241 go off with nothing left to see beneath them.
    Set(self, "image_alpha", std::max(GetReal(self, "image_alpha") - 0.005, 0.0));
    if (Greater(GetReal(self, "death_timer"), 0) && LessEq(GetReal(self, "explosion_timer"), 0)) {
        // The points scatter 32 pixels to either side of x, and from 64 pixels above y down to y
        // itself, because the vertical range is centred 32 above the origin.
        Set(self, "x_explosion_pos", GetReal(self, "x") + CallReal(self, "irandom_range", {-32, 32}));
        Set(self, "y_explosion_pos", GetReal(self, "y") - 32 + CallReal(self, "irandom_range", {-32, 32}));
        Call(self, "instance_create_layer",
             {Get(self, "x_explosion_pos"), Get(self, "y_explosion_pos"), kEnemies, obj::obj_explosion_1});
        Call(self, "audio_play_sound", {snd::snd_explosion_big, 10, false});
        Set(self, "explosion_timer", 20);
    }
    // Tested before the decrement: the timer is 250 on step 1 and 0 on step 251. It then drops to
    // -1, so further calls would not run `end` again.
    if (Equal(GetReal(self, "death_timer"), 0)) end();
    Set(self, "explosion_timer", GetReal(self, "explosion_timer") - 1);
    Set(self, "death_timer", GetReal(self, "death_timer") - 1);
}

// Breaks one fragment off at an offset from the parent. The sprite must be set here, since the
// asteroid's Step reads its size, and so its hit limit, from sprite_index.
void Piece(CInstance* self, double dx, double dy, int32_t sprite) {
    const Value piece = Call(self, "instance_create_layer",
                             {GetReal(self, "x") + dx, GetReal(self, "y") + dy, kEnemies, obj::obj_secret_asteroid});
    // The piece's Create has already run and set angle_toggle to 1, so this gives -1: fragments
    // turn the opposite way from an asteroid that was not broken off another.
    SetOn(piece, "angle_toggle", CallReal(self, "sign", {GetOn(piece, "angle_toggle")}) * -1);
    SetOn(piece, "sprite_index", sprite);
}

}  // namespace

// ---- the asteroid ----

GAME_EVENT(cvx_Object_obj_secret_asteroid_PreCreate_0) {
    HardPreCreate(self);
    Set(self, "is_out", false);
}

GAME_EVENT(cvx_Object_obj_secret_asteroid_Create_0) {
    Call(self, "randomize");
    // Drawn after randomize, as a real number of degrees from 0 to 300; headings between 300 and
    // 360 are not drawn at the start.
    Set(self, "direction", Call(self, "random_range", {0, 300}));
    Set(self, "speed", 0.3);
    // Step writes this copy back to speed on each unfrozen step, so a lasting change of pace has
    // to be made to cur_speed.
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "angle_toggle", 1);
    FlashCreate(self);
}

// The heading flips to its negative at the bands of the view and the room: only the vertical part
// of the motion turns back.
GAME_EVENT(cvx_Object_obj_secret_asteroid_Step_0) {
    if (StageFrozen(self, true)) return;
    Set(self, "speed", Get(self, "cur_speed"));
    const double width = GetReal(self, "sprite_width");
    Set(self, "image_angle", GetReal(self, "image_angle") + 1.5 * GetReal(self, "angle_toggle"));
    // Heading 30 becomes -30: the cosine, and with it the horizontal drift, stays the same while
    // the sine changes sign.
    const auto flip = [self] { Set(self, "direction", -GetReal(self, "direction")); };
    if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") + width)) flip();
    // The two side bands are not symmetrical. With a width of 64 the left band starts 64 pixels
    // inside the view, while the right one starts 64 pixels beyond it.
    if (Greater(GetReal(self, "x"), GlobalReal("x_camera_end") + width)) flip();
    if (Less(GetReal(self, "y"), width) || Greater(GetReal(self, "y"), 280)) flip();
    // Leaving takes two widths more than the left band: at a width of 64 the heading flips below
    // x_camera_begin + 64, and the asteroid leaves below x_camera_begin - 64.
    if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - width)) StageEnemy_Leave(self);

    const double hits = GetReal(self, "hit_count");
    const double sprite = GetReal(self, "sprite_index");
    // The sprite is the size state. A large one takes 20 hits and gives two medium, each of those
    // 10 hits and four small, each small 5, so clearing it all takes 20 + 20 + 40 = 80 hits.
    // Surplus hits are not passed on to the pieces.
    if (GreaterEq(hits, 20) && Equal(sprite, spr::spr_asteroid_large)) {
        Piece(self, 24, 24, spr::spr_asteroid_medium);
        Piece(self, -24, -24, spr::spr_asteroid_medium);
        Set(self, "is_alive", false);
    } else if (GreaterEq(hits, 10) && Equal(sprite, spr::spr_asteroid_medium)) {
        Piece(self, 12, 12, spr::spr_asteroid_small);
        Piece(self, -12, -12, spr::spr_asteroid_small);
        Piece(self, 12, -12, spr::spr_asteroid_small);
        Piece(self, -12, 12, spr::spr_asteroid_small);
        Set(self, "is_alive", false);
    } else if (GreaterEq(hits, 5) && Equal(sprite, spr::spr_asteroid_small)) {
        Set(self, "is_alive", false);
    }
    FadeFlash(self);
}

GAME_EVENT(cvx_Object_obj_secret_asteroid_Step_2) {
    StageEnemy_EndStep(self, Equal(GetReal(self, "sprite_index"), spr::spr_asteroid_small) ? snd::snd_explosion_small
                                                                                             : snd::snd_explosion_big);
}

GAME_EVENT(cvx_Object_obj_secret_asteroid_Destroy_0) { StageEnemy_Destroy(self, 3, 250); }
GAME_EVENT(cvx_Object_obj_secret_asteroid_Draw_0) { DrawSelfWithFlash(self); }
GAME_EVENT(cvx_Object_obj_secret_asteroid_Collision_obj_player_vosk) {
    // Contact marks the ship dead and costs the asteroid nothing; it flies on, unlike the enemy
    // bombs, which are used up by the ship they hit.
    if (!GlobalBool("respawn") && !GlobalBool("invincible")) Set(other, "is_alive", false);
}
GAME_EVENT(cvx_Object_obj_secret_asteroid_Collision_obj_secret_asteroid) { StageEnemy_Push(self, other); }

// ---- the mini boss ----

GAME_EVENT(cvx_Object_obj_secret_mini_boss_PreCreate_0) {
    HardPreCreate(self);
    // Destroy gives no points when this is true, so it has to be defined before the instance can
    // be removed.
    Set(self, "is_out", false);
}

GAME_EVENT(cvx_Object_obj_secret_mini_boss_Create_0) {
    BossCreate(self);
    FlashCreate(self);
}

GAME_EVENT(cvx_Object_obj_secret_mini_boss_Step_0) {
    if (StageFrozen(self, false)) return;
    if (GetBool(self, "is_alive") && !GetBool(self, "is_dying")) {
        Slide(self);
        if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - 64)) StageEnemy_Leave(self);
        // move_timer is not reset here, so Slide cannot turn the mini boss round a second time. It
        // backs off once, then drifts left at 0.3 a step until it is 64 pixels behind the view and
        // leaves.
        if (!GetBool(self, "first_move") && GreaterEq(GetReal(self, "move_timer"), 500)) Set(self, "first_move", true);
        // The sway follows x, not time: one full wave takes about 157 pixels of travel (2 pi /
        // 0.04), at no more than 0.2 pixels a step.
        Set(self, "y", GetReal(self, "y") - std::sin(GetReal(self, "x") * 0.04) * 0.2);
    }
    if (GetBool(self, "is_attacking") && !GetBool(self, "is_dying") && !GlobalBool("respawn") &&
        !GlobalBool("is_special")) {
        // One step sets 80, the next 80 count it down to 0 and the one after attacks again, so
        // attacks start 81 steps apart. The count stands still during a respawn or the bomb blast.
        if (LessEq(GetReal(self, "attack_timer"), 0)) {
            Call(self, "audio_play_sound", {snd::snd_volley, 10, false});
            Set(self, "sprite_index", spr::spr_secret_mini_boss_attack);
            Set(self, "attack_timer", 80);
        } else {
            Set(self, "attack_timer", GetReal(self, "attack_timer") - 1);
        }
    }
    // Kept outside the attack test, so an attack animation that has begun still returns to the
    // normal sprite when a respawn or blast interrupts the attacks.
    if (Equal(GetReal(self, "sprite_index"), spr::spr_secret_mini_boss_attack) && AtLastFrame(self))
        Set(self, "sprite_index", spr::spr_secret_mini_boss);
    // The stage boss's death takes every living mini boss with it, whatever its hit count.
    if (GlobalBool("boss_is_dying") && !GetBool(self, "is_dying")) Set(self, "is_dying", true);
    // The 91st hit starts the death. is_dying then latches, which stops the movement and attacks
    // above and keeps DeathStep running on each unfrozen step.
    if (Greater(GetReal(self, "hit_count"), 90) && !GetBool(self, "is_dying")) Set(self, "is_dying", true);
    if (GetBool(self, "is_dying")) {
        DeathStep(self, spr::spr_secret_mini_boss, [self] {
            Set(self, "is_dying", false);
            Set(self, "is_alive", false);
        });
    }
    // Must come in the same step as the end of DeathStep: is_dying is false again by then while
    // hit_count is still over 90, so another Step would start a second death.
    if (!GetBool(self, "is_alive")) Call(self, "instance_destroy");
    FadeFlash(self);
}

GAME_EVENT(cvx_Object_obj_secret_mini_boss_Destroy_0) {
    // A mini boss that got away is removed without score or a points marker.
    if (GetBool(self, "is_out")) return;
    Set(self, "score", GetReal(self, "score") + 5000);
    Set(self, "points", Call(self, "instance_create_layer",
                             {Get(self, "x"), GetReal(self, "y") - 10, kBattlefield, obj::obj_points_thousand}));
    // Frames count from 0, so this shows the fifth image of the points sprite.
    SetOn(Get(self, "points"), "image_index", CallReal(self, "floor", {4}));
}

GAME_EVENT(cvx_Object_obj_secret_mini_boss_Draw_0) { DrawSelfWithFlash(self); }
GAME_EVENT(cvx_Object_obj_secret_mini_boss_Collision_obj_player_vosk) {
    if (!GlobalBool("respawn") && !GlobalBool("invincible") && !GetBool(self, "is_dying")) Set(other, "is_alive", false);
}
GAME_EVENT(cvx_Object_obj_secret_mini_boss_Collision_obj_secret_boss) { StageEnemy_Push(self, other); }
GAME_EVENT(cvx_Object_obj_secret_mini_boss_Collision_obj_secret_mini_boss) { StageEnemy_Push(self, other); }

// ---- the stage boss ----

GAME_EVENT(cvx_Object_obj_secret_boss_PreCreate_0) { HardPreCreate(self); }

GAME_EVENT(cvx_Object_obj_secret_boss_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "sin_count", 0);
    BossCreate(self);
    Set(self, "is_shooting", false);
    Set(self, "shooting_timer", 0);
    Set(self, "shooting_max", 5);
    Set(self, "shooting_count", 0);
    Set(self, "shooting_new", 0);
    FlashCreate(self);
    // With color_flashing false, the blink opens with 20 untinted steps.
    Set(self, "color_timer", 20);
    Set(self, "color_flashing", false);
}

namespace {

// The damage colour blinks, 20 steps untinted and 20 tinted, in three bands of the hit count.
void DamageBlink(CInstance* self) {
    const double hits = GetReal(self, "hit_count");
    int32_t colour = -1;
    if (Greater(hits, 80) && Less(hits, 140)) colour = kColourYellow;
    else if (GreaterEq(hits, 140) && Less(hits, 200)) colour = 4235519;  // orange
    else if (GreaterEq(hits, 200) && Less(hits, 260)) colour = kColourRed;
    // Below the first band and from 260 hits on, image_blend is left alone. Past 260 this matters:
    // the call comes after DeathStep and would otherwise tint the dying boss again.
    if (colour == -1) return;
    const bool tinted = GetBool(self, "color_flashing");
    if (Greater(GetReal(self, "color_timer"), 0)) {
        Set(self, "image_blend", tinted ? colour : -1);
        Set(self, "color_timer", GetReal(self, "color_timer") - 1);
    }
    // The step that brings the timer to 0 also flips the phase and refills it, so each phase lasts
    // exactly 20 steps. A change of band alters the colour but not the rhythm.
    if (LessEq(GetReal(self, "color_timer"), 0)) {
        Set(self, "color_flashing", !tinted);
        Set(self, "color_timer", 20);
    }
}


}  // namespace

GAME_EVENT(cvx_Object_obj_secret_boss_Step_0) {
    if (StageFrozen(self, false)) return;
    const bool dying = GlobalBool("boss_is_dying");
    // The boss stands still during a burst of shots and while dying. Its death is tracked in
    // global.boss_is_dying, the flag the mini bosses follow, not in its own is_dying.
    if (GetBool(self, "is_alive") && !dying && !GetBool(self, "is_shooting")) {
        Slide(self);
        // Once the back-off has lasted 500 steps the boss stops attacking and, at or right of the
        // centre, retreats at 1 pixel a step: 0.5 from Slide and 0.5 here.
        if (!GetBool(self, "first_move") && GreaterEq(GetReal(self, "move_timer"), 500)) {
            Set(self, "x", GetReal(self, "x") + 0.5);
            Set(self, "is_attacking", false);
        }
        // Clearing move_timer lets Slide turn the boss round again. With first_move set and
        // is_attacking already false, the whole approach, attack and retreat repeats, where the
        // mini boss does it once.
        if (Greater(GetReal(self, "x"), GlobalReal("x_camera_end") - 96) && GreaterEq(GetReal(self, "move_timer"), 500)) {
            Set(self, "move_timer", 0);
            Set(self, "first_move", true);
        }
        const double y = GetReal(self, "y");
        if (Less(y, GlobalReal("y_camera_begin") + 96) || Greater(y, GlobalReal("y_camera_end") - 96)) {
            scp_bounce_center(self, 1, Get(self, "speed"));
        } else {
            // About 79 steps carry the boss up some 50 pixels and the next 79 bring it back.
            // sin_count pauses near the view's top and bottom, where the bounce moves the boss
            // instead.
            Set(self, "y", y - std::sin(GetReal(self, "sin_count") * 0.04));
            Set(self, "sin_count", GetReal(self, "sin_count") + 1);
        }
    }
    // The timer keeps climbing past 500 while a condition fails, so a burst that is due starts on
    // the first step that allows it, without a new wait.
    if (GreaterEq(GetReal(self, "shooting_timer"), 500) && !GetBool(self, "is_attacking") && !GlobalBool("respawn") &&
        GetBool(self, "is_alive") && !GlobalBool("boss_is_dying") && !GlobalBool("is_special"))
        Set(self, "is_shooting", true);
    else
        Set(self, "shooting_timer", GetReal(self, "shooting_timer") + 1);
    // The angles run 91, 113.5, 136 and so on to 248.5; the next, 271, is past 270. shooting_new
    // is the wait between rings and drops by 1 each step.
    if (GetBool(self, "is_shooting") && Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
        LessEq(GetReal(self, "shooting_new"), 0))
        StageEnemy_Ring(self, obj::obj_secret_bomb_3, 91, 22.5, 270, 20);  // eight shots fanned left
    Set(self, "shooting_new", GetReal(self, "shooting_new") - 1);
    // Ending the burst lets the boss move again and starts the wait for the next one from 0.
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        Set(self, "shooting_timer", 0);
        Set(self, "cur_img_speed", 1);
    }
    const bool lastImage = AtLastFrame(self);
    if (GetBool(self, "is_attacking") && !GlobalBool("boss_is_dying") && !GlobalBool("respawn") &&
        !GlobalBool("is_special")) {
        if (LessEq(GetReal(self, "attack_timer"), 0)) {
            // The attack waits for the normal animation to reach its end, so it may start later
            // than the timer alone would allow.
            if (Equal(GetReal(self, "sprite_index"), spr::spr_secret_boss) && lastImage) {
                Set(self, "cur_img_speed", 0);
                Call(self, "audio_play_sound", {snd::snd_volley, 10, false});
                Set(self, "sprite_index", spr::spr_secret_boss_attack);
                Set(self, "attack_timer", 80);
            }
        } else {
            Set(self, "cur_img_speed", 1);
            Set(self, "attack_timer", GetReal(self, "attack_timer") - 1);
        }
    }
    if (Equal(GetReal(self, "sprite_index"), spr::spr_secret_boss_attack) &&
        GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1))
        Set(self, "sprite_index", spr::spr_secret_boss);
    // The death test repeats while the count stays past the limit: the hits still count.
    if (Greater(GetReal(self, "hit_count"), 260)) {
        SetGlobal("boss_is_dying", true);
        // Given an object, instance_destroy removes all its instances. Repeating it each step also
        // clears debris that appears during the death.
        Call(self, "instance_destroy", {obj::obj_boss_debris});
        Call(self, "audio_stop_sound", {GetGlobal("current_song")});
    }
    if (GlobalBool("boss_is_dying")) {
        // Set again on each step of the death, so the ship stays protected even if something else
        // clears the flag meanwhile. Destroy takes it back when there is a ship.
        SetGlobal("invincible", true);
        DeathStep(self, spr::spr_secret_boss, [self] {
            Set(self, "is_alive", false);
            // The end step must remove the boss before its next Step, because hit_count is still
            // past 260 and would raise this flag again.
            SetGlobal("boss_is_dying", false);
        });
    }
    FadeFlash(self);
    DamageBlink(self);
}

GAME_EVENT(cvx_Object_obj_secret_boss_Step_2) {
    if (GetBool(self, "is_alive")) return;
    if (CallBool(self, "audio_is_playing", {GetGlobal("current_song")})) Call(self, "audio_stop_sound", {GetGlobal("current_song")});
    Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_secret_boss_Destroy_0) {
    // The globals are set before the transition is created, since an instance's Create runs inside
    // the creating call and could already read them.
    SetGlobal("boss_is_destroyed", true);
    SetGlobal("transition_room", assets::room::rm_credits);
    if (TheShip(self) != nullptr) {
        With(obj::obj_player_vosk, [](CInstance* ship) { Set(ship, "visible", false); });
        SetGlobal("invincible", false);
    }
    SetGlobal("new_level", true);
    const Value transition = Call(self, "instance_create_depth", {0, 0, -1000, kObjRoomTransition});
    // Set after creation, so it replaces whatever value the transition's own Create left.
    SetOn(transition, "is_in", true);
}

GAME_EVENT(cvx_Object_obj_secret_boss_Collision_obj_player_vosk) {
    // Touching the boss is deadly only while it shows the attack sprite; in its normal sprite the
    // ship can pass through it unharmed.
    if (!GlobalBool("respawn") && !GlobalBool("invincible") && !GetBool(self, "is_dying") &&
        Equal(GetReal(self, "sprite_index"), spr::spr_secret_boss_attack))
        Set(other, "is_alive", false);
}
GAME_EVENT(cvx_Object_obj_secret_boss_Collision_obj_secret_mini_boss) { StageEnemy_Push(self, other); }

}  // namespace game::escape
