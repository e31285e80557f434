// The teleport state (carried from one pad to its partner) and the driving state (hidden in the car,
// firing its guns, leaping out with down), and the car's volley.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;

const GameText kBattlefield("battlefield");

// Yields the first obj_vehicle instance, or null when there is none, so callers must test the
// result before using it.
CInstance* Car(CInstance* self) { return InstanceOf(Call(self, "instance_find", {obj::obj_vehicle, 0})); }

}  // namespace

// A pad whose partner is missing leaves the teleport globals without an instance: the teleport then
// ends where the player stands instead of reading a pad that is not there.
void scp_player_teleport(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    CInstance* from = InstanceOf(GetGlobal("teleport_from"));
    CInstance* to = InstanceOf(GetGlobal("teleport_to"));
    if (from == nullptr || to == nullptr || !from->IsAlive() || !to->IsAlive()) {
        // Clearing the flag here stops a broken teleport from snapping to a pad or playing its
        // sound on a later step.
        Set(self, "can_teleport", false);
        WalkOrIdle(self);
    } else {
        // can_teleport is a one-shot latch. The first step lines the player up with the pad,
        // starts both animations and plays the sound, and later steps only wait for the pad's
        // animation to run out.
        if (GetBool(self, "can_teleport")) {
            if (!Equal(GetReal(from, "sprite_index"), spr::spr_teleport_send)) {
                Set(from, "sprite_index", spr::spr_teleport_send);
                Set(from, "image_index", 0);
            }
            Set(self, "x", Get(from, "x"));
            if (!Equal(GetReal(self, "sprite_index"), spr::spr_player_turn)) {
                Set(self, "sprite_index", spr::spr_player_turn);
                Set(self, "image_index", 0);
                // The scale is multiplied, not assigned, so its size is kept: a scale of 1 with
                // last_side at -1 becomes -1.
                Set(self, "image_xscale", GetReal(self, "image_xscale") * Sign(GetReal(self, "last_side")));
            }
            Call(self, "audio_play_sound", {assets::sound::snd_teleport, 10, false});
            Set(self, "can_teleport", false);
        }
        // Animation speed divided by room_speed gives the frames advanced in one step. With 10
        // frames at speed 15 and room_speed 60, last_frame is 10 - 0.25 = 9.75, so the move below
        // happens once image_index reaches 8.75, before the animation can wrap to 0.
        Set(self, "last_frame", GetReal(from, "image_number") -
                                    CallReal(self, "sprite_get_speed", {Get(from, "sprite_index")}) /
                                        GetReal(self, "room_speed"));
        if (GreaterEq(GetReal(from, "image_index"), GetReal(self, "last_frame") - 1)) {
            Set(self, "x", GetReal(to, "x") + Sign(GetReal(self, "last_side")) * 3);
            Set(self, "y", GetReal(to, "y") - 13);
            WalkOrIdle(self);
        }
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

void scp_player_driving(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    CInstance* car = Car(self);
    // Hidden again on every driving step, so the leap below has to turn visible back on after this
    // line.
    Set(self, "visible", false);
    if (GetBool(self, "key_fire") && !Greater(GetReal(self, "fire_timer"), 0)) {
        // The decrement below runs in this same step, so the timer ends it at 13 and reaches 0
        // thirteen steps later. A held key therefore fires on every 14th step.
        Set(self, "fire_timer", 14);
        scp_car_fire(self);
    }
    if (GetBool(self, "key_grenade") && Greater(GlobalReal("grenade"), 0)) scp_player_fire_grenade(self);
    Add(self, "fire_timer", -1);
    if (GetBool(self, "key_down") && car != nullptr) {
        Set(self, "visible", true);
        // Up is negative y, so subtracting 1 makes the leap stronger than a plain jump: a jump_spd
        // of -4 gives -5.
        Set(self, "vsp", GetReal(self, "jump_spd") - 1);
        SetPlayerState(self, kStateJump);
        // The jump script runs at once, so the leap starts in this step, ahead of the shared
        // collision and animation passes.
        scp_player_jump(self);
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

void scp_car_fire(CInstance* self) {
    CInstance* car = Car(self);
    if (car == nullptr) return;
    const double x = GetReal(car, "x");
    const double y = GetReal(car, "y");
    // With the car at (100, 80) the forward shot starts at (130, 60) and the upward one at (98,
    // 60). Each direction is set only if its instance was created.
    if (CInstance* ahead = InstanceOf(Call(self, "instance_create_layer", {x + 30, y - 20, kBattlefield, obj::obj_bullet_car}))) {
        Set(ahead, "direction", 0);
    }
    if (CInstance* up = InstanceOf(Call(self, "instance_create_layer", {x - 2, y - 20, kBattlefield, obj::obj_bullet_car_up}))) {
        Set(up, "direction", 90);
    }
    Call(self, "audio_play_sound", {assets::sound::snd_car_shot, 10, false});
}

namespace {
GAME_SCRIPT(cvx_Script_scp_player_teleport, cvx_GlobalScript_scp_player_teleport, player::NoArgs<scp_player_teleport>);
GAME_SCRIPT(cvx_Script_scp_player_driving, cvx_GlobalScript_scp_player_driving, player::NoArgs<scp_player_driving>);
GAME_SCRIPT(cvx_Script_scp_car_fire, cvx_GlobalScript_scp_car_fire, player::NoArgs<scp_car_fire>);
}  // namespace

}  // namespace game
