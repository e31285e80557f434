// Boss 3: travels its path facing the player, stops on the path's level legs for bombing runs and
// shooting runs, and takes its hits through a hit box that rides on its upper body.
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace snd = assets::sound;

// The Step event runs Bombing, turns the boss to the player and then runs Shooting; the flags
// is_bombing and is_shooting keep the two runs apart. Both count calls and wait for a level leg. A
// run holds path_speed at 0, and Shooting is what sets the boss going again, also after a bombing
// run. Animation speed goes through cur_img_speed, which the Step event copies to image_speed near
// its start. The hit box is a separate instance that looks up the boss and places itself.
const GameText kEnemies("enemies");
const GameText kBattlefield("battlefield");

double Skill() { return GlobalReal("player_skill"); }
void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

// Moving straight left or right.
bool OnLevelLeg(CInstance* self) {
    const double direction = GetReal(self, "direction");
    return Equal(direction, 0) || Equal(direction, 180);
}

void ThrowBomb(CInstance* self) {
    // Stops the animation on the last image, so BombingRun keeps finding image_index there until
    // the bombs are out. The facing is read per bomb and may change during a run, because the Step
    // event goes on turning the boss.
    Set(self, "cur_img_speed", 0);
    Set(self, "image_speed", 0);
    const bool facingLeft = Equal(GetReal(self, "image_xscale"), 1);
    const double x = GetReal(self, "x") + (facingLeft ? -46 : 46);
    const Value bomb = Call(self, "instance_create_layer", {x, GetReal(self, "y") - 80, kEnemies, obj::obj_bomb_5});
    SetOn(bomb, "direction",
          facingLeft ? Call(self, "irandom_range", {110, 170}) : Call(self, "irandom_range", {70, 10}));
    SetOn(bomb, "speed", 4);
    SetOn(bomb, "gravity", 0.1);
    SetOn(bomb, "gravity_direction", 270);
    Call(self, "audio_play_sound", {snd::snd_hit, 10, false});
}

void BombingRun(CInstance* self);

void Bombing(CInstance* self) {
    // The timer counts on past 250 while the boss is off a level leg, so the run then starts on
    // the first level step. It also counts during the run, so the next wait is measured from this
    // run's start.
    if (Greater(GetReal(self, "bomb_timer"), 250) && !GetBool(self, "is_bombing") && OnLevelLeg(self)) {
        Set(self, "is_bombing", true);
        Set(self, "bomb_timer", 0);
        Set(self, "bomb_count", 0);
        Set(self, "bomb_delay", 0);
    } else {
        AddReal(self, "bomb_timer", 1);
    }
    if (GetBool(self, "is_bombing")) BombingRun(self);
    // Left alone during a run, which steers its own animation through cur_img_speed. Otherwise the
    // images play backwards while the boss moves right.
    if (!GetBool(self, "is_bombing")) Set(self, "cur_img_speed", Equal(GetReal(self, "direction"), 0) ? -1 : 1);
}

// A bombing run: the animation to its last image, eight bombs 11 steps apart, the animation back.
void BombingRun(CInstance* self) {
    // The first call just swaps the sprite and stops the path; the image tests below are meant for
    // the bombing sprite and wait for the next call.
    if (Equal(GetReal(self, "sprite_index"), spr::spr_boss_3_move)) {
        Set(self, "sprite_index", spr::spr_boss_3_bomb);
        Set(self, "path_speed", 0);
        return;
    }
    Set(self, "last_frame", bosses::LastFrame(self));
    const double last = GetReal(self, "last_frame");
    if (Less(GetReal(self, "image_index"), last)) {
        // A negative speed at image 1 or below means the way back is done. With is_bombing cleared
        // here, Shooting can run in this same step and set path_speed again.
        if (Less(GetReal(self, "cur_img_speed"), 0) && LessEq(GetReal(self, "image_index"), 1)) {
            Set(self, "sprite_index", spr::spr_boss_3_move);
            Set(self, "cur_img_speed", 1);
            Set(self, "is_bombing", false);
        }
    }
    if (GreaterEq(GetReal(self, "image_index"), last) && Less(GetReal(self, "bomb_count"), 8)) {
        // The first bomb leaves at once. A delay of 10 takes ten calls to count down and the call
        // after that throws, so eight bombs span 77 steps.
        if (Greater(GetReal(self, "bomb_delay"), 0)) {
            AddReal(self, "bomb_delay", -1);
        } else {
            ThrowBomb(self);
            Set(self, "bomb_delay", 10);
            AddReal(self, "bomb_count", 1);
        }
    }
    // Has to follow the throw: in the eighth bomb's call it overwrites the 0 that ThrowBomb put
    // into cur_img_speed. Otherwise the boss would stay on the last image.
    if (GreaterEq(GetReal(self, "image_index"), last) && GreaterEq(GetReal(self, "bomb_count"), 8))
        Set(self, "cur_img_speed", -1);
}

void Shooting(CInstance* self) {
    if (Less(GetReal(self, "shooting_timer"), 500)) {
        AddReal(self, "shooting_timer", 1);
    } else {
        // Reached after 500 counted calls. Off a level leg, the else branch below gives the path
        // its speed back in the same call, so the boss travels on and shoots at the next level
        // leg.
        Set(self, "is_shooting", true);
        Set(self, "path_speed", 0);
    }
    if (GetBool(self, "is_shooting") && OnLevelLeg(self)) {
        Set(self, "sprite_index", spr::spr_boss_3_shoot);
        if (Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
            LessEq(GetReal(self, "shooting_new"), 0)) {
            // Lowered to 14 at the end of this call, so shots come 15 calls apart: ten shots take
            // 135 steps from first to last.
            Set(self, "shooting_new", 15);
            AddReal(self, "shooting_count", 1);
            Call(self, "audio_play_sound", {snd::snd_enemy_attack, 10, false});
            const bool facingLeft = Equal(GetReal(self, "image_xscale"), 1);
            const double x = GetReal(self, "x") + (facingLeft ? -30 : 30);
            const Value shot =
                Call(self, "instance_create_layer", {x, GetReal(self, "y") - 20, kEnemies, obj::obj_bomb_2});
            SetOn(shot, "direction", facingLeft ? 180 : 0);
            SetOn(shot, "depth", -1000);
            SetOn(shot, "speed", 2 + Skill());
            SetOn(shot, "cur_speed", GetOn(shot, "speed"));
        }
    } else {
        Set(self, "path_speed", Skill() + 1);
    }
    AddReal(self, "shooting_new", -1);
    // Holds in the very call of the tenth shot. The path stays stopped until a later call takes
    // the else branch above.
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        Set(self, "shooting_timer", 0);
        Set(self, "sprite_index", spr::spr_boss_3_move);
    }
}

bool MayAttack(CInstance* self) {
    return !GlobalBool("respawn") && GetBool(self, "is_alive") && !GlobalBool("boss_is_dying");
}

// The dying boss stands on its death sprite without animating.
void StandDying(CInstance* self) {
    Set(self, "cur_img_speed", 0);
    Set(self, "sprite_index", spr::spr_boss_3_dying);
}

void ExplodeOverUpperBody(CInstance* self) {
    // With x 400 and a sprite width of 64 the explosion lies between 368 and 400, as irandom
    // includes both ends.
    Set(self, "x_explosion_pos",
        GetReal(self, "x") - GetReal(self, "sprite_width") / 2 + CallReal(self, "irandom", {32}));
    Set(self, "y_explosion_pos",
        GetReal(self, "y") - 40 - GetReal(self, "sprite_height") / 2 + CallReal(self, "irandom", {32}));
}

}  // namespace

GAME_EVENT(cvx_Object_obj_boss_3_Create_0) {
    SetGlobal("boss_is_alive", true);
    // The id is kept for the Destroy event, since this instance does not go with the boss by
    // itself. Its own Step event replaces the position given here.
    Set(self, "hitbox", Call(self, "instance_create_depth",
                             {GetReal(self, "x") + 32, GetReal(self, "y") + 40, -10, obj::obj_boss_3_hitbox}));
    Set(self, "death_timer", 250);
    Set(self, "explosion_timer", 0);
    Set(self, "shooting_timer", 0);
    Set(self, "is_shooting", false);
    Set(self, "shooting_count", 0);
    Set(self, "shooting_max", 10);
    Set(self, "shooting_new", 0);
    Call(self, "randomize");
    Set(self, "bomb_timer", 0);
    Set(self, "bomb_count", 0);
    Set(self, "bomb_delay", 0);
    Set(self, "is_bombing", false);
    bosses::ProtocolCreate(self);
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Call(self, "path_start", {assets::path::pth_boss_3, Skill() + 1, 2, 0});
}

GAME_EVENT(cvx_Object_obj_boss_3_Step_0) {
    if (bosses::Paused(self, {"image_speed", "path_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (!GetBool(self, "is_shooting") && MayAttack(self)) Bombing(self);
    CInstance* player = bosses::ThePlayer(self);
    // A scale of 1 means facing left; ThrowBomb, Shooting and the hit box all rely on that.
    if (player != nullptr && !GlobalBool("boss_is_dying"))
        Set(self, "image_xscale", Less(GetReal(player, "x"), GetReal(self, "x")) ? 1 : -1);
    if (!GetBool(self, "is_bombing") && MayAttack(self)) Shooting(self);
    bosses::HitLimit(self, 120, true);
    bosses::DeathSequence(self, {.fadeOut = StandDying, .explosionAt = ExplodeOverUpperBody});
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kBands);
}

// The level goes on to the next room; beating this boss does not end the game.
GAME_EVENT(cvx_Object_obj_boss_3_Destroy_0) {
    Call(self, "instance_destroy", {Get(self, "hitbox")});
    bosses::EndLevel(self, assets::room::rm_level_4);
}

// ---- the hit box: 55 pixels above the boss, 18 pixels towards the side it faces ----

GAME_EVENT(cvx_Object_obj_boss_3_hitbox_Step_0) {
    const Value boss = Call(self, "instance_find", {obj::obj_boss_3, 0});
    Set(self, "boss", boss);
    // Without a boss there are no fields to read, and the box keeps its last place.
    if (Equal(boss.Real(), kNoone)) return;
    const bool facingLeft = Equal(GetOn(boss, "image_xscale").Real(), 1);
    Set(self, "image_xscale", facingLeft ? 1 : -1);
    Set(self, "x", GetOn(boss, "x").Real() + (facingLeft ? -18 : 18));
    Set(self, "y", GetOn(boss, "y").Real() - 55);
}

}  // namespace game
