// Boss 5, the ground boss: walks to and fro inside the camera window, leaps at a point above the
// player when the player is near, and stops for bursts of ten shots towards the player's side.
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game/level/collision_scripts.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;

// The boss walks while neither is_attacking nor is_shooting is set. JumpAttack can start a leap in
// the middle of a burst; Shooting is then not called, keeps its counters and goes on afterwards.
// The leap is engine motion from speed, direction and gravity, and JumpAttack must go on being
// called to stop it on the ground. The walk keeps its facing in cur_xscale, apart from
// image_xscale, which both attacks turn to the player.
const GameText kEnemies("enemies");
constexpr double kPace = 1.5;

void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

void Walk(CInstance* self) {
    AddReal(self, "x", CallReal(self, "sign", {Get(self, "csize")}) * kPace);
    const double x = GetReal(self, "x");
    // Sets the direction instead of reversing it, so a boss left outside for several steps by a
    // moving camera still walks inwards. With a window starting at 1000 it turns right below x
    // 1050.
    if (Less(x, GlobalReal("x_camera_begin") + 50)) {
        Set(self, "csize", 1);
        Set(self, "cur_xscale", -1);
    } else if (Greater(x, GlobalReal("x_camera_end") - 50)) {
        Set(self, "csize", -1);
        Set(self, "cur_xscale", 1);
    }
    Set(self, "image_xscale", Get(self, "cur_xscale"));
}

void FacePlayer(CInstance* self, CInstance* player) {
    Set(self, "image_xscale", Less(GetReal(self, "x"), GetReal(player, "x")) ? -1 : 1);
}

void JumpAttack(CInstance* self, CInstance* player) {
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    if (CallBool(self, "collision_rectangle", {x - 200, y - 200, x + 200, y, IdOf(player), false, true})) {
        // Drawn anew in each call with the player in the area: a timer under 200 cannot pass and
        // 500 is sure to, so the moment of the leap varies.
        const double draw = CallReal(self, "irandom_range", {200, 500});
        if (GreaterEq(GetReal(self, "attack_timer"), draw) && !GetBool(self, "is_attacking"))
            Set(self, "is_attacking", true);
        else
            AddReal(self, "attack_timer", 1);
    }
    if (GetBool(self, "is_attacking")) {
        if (LessEq(GetReal(self, "attack_delay"), 0)) {
            FacePlayer(self, player);
            // Saved before the aim overwrites it; the landing below puts it back.
            Set(self, "old_direction", Get(self, "direction"));
            // From (100, 300) with the player at (200, 300) the aim is (200, 100), about 63
            // degrees. At speed 5 that is about 4.5 pixels up per step, which a gravity of 0.2
            // uses up in some 22 steps.
            Set(self, "direction",
                Call(self, "point_direction", {x, y, Get(player, "x"), GetReal(player, "y") - 200}));
            Set(self, "speed", 5);
            Set(self, "gravity", 0.2);
            Set(self, "gravity_direction", 270);
            AddReal(self, "attack_count", 1);
            Set(self, "attack_delay", 60);
        } else {
            AddReal(self, "attack_delay", -1);
        }
        // False in the launch call, where the delay is 60. Sixty calls later the delay is 0 and
        // the attack ends, whether or not the boss has landed.
        if (Equal(GetReal(self, "attack_count"), 1) && LessEq(GetReal(self, "attack_delay"), 0)) {
            Set(self, "attack_timer", 0);
            Set(self, "attack_count", 0);
            Set(self, "attack_delay", 0);
            Set(self, "is_attacking", false);
        }
    }
    // Directions between 180 and 360 point down. At launch the boss still touches the ground but
    // heads upwards, and this test keeps that contact from cancelling the leap.
    if (scp_enemy_on_ground(self) && Greater(GetReal(self, "direction"), 200)) {
        Set(self, "direction", Get(self, "old_direction"));
        Set(self, "speed", 0);
        Set(self, "gravity", 0);
    }
}

void Shooting(CInstance* self, CInstance* player) {
    // The timer stays at 500 through the burst, so each call turns the boss again and a shot goes
    // to the side the player is on at that moment.
    if (GreaterEq(GetReal(self, "shooting_timer"), 500)) {
        Set(self, "is_shooting", true);
        FacePlayer(self, player);
    } else {
        AddReal(self, "shooting_timer", 1);
    }
    if (GetBool(self, "is_shooting")) {
        Set(self, "sprite_index", spr::spr_boss_5_shoot);
        if (Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
            LessEq(GetReal(self, "shooting_new"), 0)) {
            // One is taken off in this same call, so the ten shots come 15 calls apart.
            Set(self, "shooting_new", 15);
            AddReal(self, "shooting_count", 1);
            Call(self, "audio_play_sound", {assets::sound::snd_enemy_attack, 10, false});
            const bool left = Equal(GetReal(self, "image_xscale"), 1);
            const double x = GetReal(self, "x") + (left ? -30 : 30);
            const Value shot =
                Call(self, "instance_create_layer", {x, GetReal(self, "y") - 33, kEnemies, obj::obj_bomb_2});
            SetOn(shot, "direction", left ? 180 : 0);
            SetOn(shot, "depth", -1000);
            SetOn(shot, "speed", 4 + GlobalReal("player_skill"));
            SetOn(shot, "cur_speed", GetOn(shot, "speed"));
        }
    }
    AddReal(self, "shooting_new", -1);
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        Set(self, "shooting_timer", 0);
        Set(self, "sprite_index", spr::spr_boss_5);
    }
}

// The dying boss stops animating and fades.
void StillFade(CInstance* self) {
    // The 0 holds because the Step event sets image_speed to 1 just in the branch where the boss
    // is not dying.
    Set(self, "image_speed", 0);
    bosses::FadeAlpha(self);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_boss_5_Create_0) {
    Set(self, "cur_xscale", 1);
    Set(self, "old_direction", 0);
    SetGlobal("boss_is_alive", true);
    // The first walk goes left, which matches the cur_xscale of 1 set above.
    Set(self, "csize", -1);
    Set(self, "shooting_timer", 0);
    Set(self, "is_shooting", false);
    Set(self, "shooting_count", 0);
    Set(self, "shooting_max", 10);
    Set(self, "shooting_new", 0);
    Set(self, "is_attacking", false);
    Set(self, "attack_timer", 0);
    Set(self, "attack_count", 0);
    Set(self, "attack_delay", 0);
    bosses::ProtocolCreate(self);
}

GAME_EVENT(cvx_Object_obj_boss_5_Step_0) {
    // Gravity is listed beside speed because a pause may come in the middle of a leap.
    if (bosses::Paused(self, {"speed", "image_speed", "gravity"})) return;
    CInstance* player = bosses::ThePlayer(self);
    const bool fight = GlobalBool("boss_time") && !GlobalBool("boss_is_dying");
    if (fight && !GetBool(self, "is_attacking") && !GetBool(self, "is_shooting")) Walk(self);
    const bool mayAttack = !GlobalBool("respawn") && GetBool(self, "is_alive") && player != nullptr;
    if (fight && mayAttack) JumpAttack(self, player);
    if (!GetBool(self, "is_attacking") && !GlobalBool("boss_is_dying") && mayAttack) Shooting(self, player);
    bosses::HitLimit(self, 120);
    if (GlobalBool("boss_is_dying"))
        bosses::DeathSequence(self, {.fadeOut = StillFade, .explosionAt = bosses::ExplodeAroundBody});
    else
        Set(self, "image_speed", 1);
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kBands);
}

}  // namespace game
