// The group-wave reward: obj_player_option_pu drifts left until the ship collects it; the first two
// give an option satellite each, any further one a life. obj_player_option, the satellite, trails the
// ship (order 1 below it, order 2 above), fires the ship's single shot every 14 steps while the ship
// fires and shows and hides with the ship. Between a ship's death and the next ship it waits hidden,
// then joins the new ship: the satellites are the stage's, counted by global.option, and the
// controller drops a new option pickup only while fewer than two are owned.
#include "game/common/game_text.h"
#include "game/escape/stage_enemy.h"
#include "game_assets.h"

namespace game::escape {

namespace {
namespace obj = assets::object;
const GameText kBattlefield("battlefield");
constexpr double kFireEvery = 14, kTrail = 25, kCatchUp = 0.25;
}  // namespace

// ---- the option power-up ----

GAME_EVENT(cvx_Object_obj_player_option_pu_Step_0) {
    if (GamePaused()) return;
    Set(self, "x", GetReal(self, "x") - 1.6);
    if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - 40)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_player_option_pu_Collision_obj_player_vosk) {
    if (Less(GlobalReal("option"), 2)) {
        const Value satellite =
            Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_player_option});
        if (CInstance* s = InstanceOf(satellite)) {
            SetGlobal("option", GlobalReal("option") + 1);
            Set(s, "order", GetGlobal("option"));
        }
    } else {
        Set(self, "lives", GetReal(self, "lives") + 1);
    }
    Call(self, "audio_play_sound", {assets::sound::snd_pickup, 10, false});
    Call(self, "instance_destroy");
}

// ---- the option satellite ----

GAME_EVENT(cvx_Object_obj_player_option_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "order", 0);
}

GAME_EVENT(cvx_Object_obj_player_option_Create_0) { Set(self, "fire_timer", 0); }

GAME_EVENT(cvx_Object_obj_player_option_Step_0) {
    if (GamePaused()) return;
    CInstance* ship = TheShip(self);
    if (ship == nullptr) {
        Set(self, "visible", false);
        return;
    }
    const double order = GetReal(self, "order");
    if (Equal(order, 1) || Equal(order, 2)) {
        const double dy = Equal(order, 1) ? kTrail : -kTrail;
        Set(self, "x", Lerp(GetReal(self, "x"), GetReal(ship, "x") - kTrail, kCatchUp));
        Set(self, "y", Lerp(GetReal(self, "y"), GetReal(ship, "y") + dy, kCatchUp));
    }
    if (GetBool(ship, "is_shooting") && LessEq(GetReal(self, "fire_timer"), 0)) {
        Set(self, "fire_timer", kFireEvery);
        const Value shot = Call(self, "instance_create_layer",
                                {GetReal(self, "x") + 10, Get(self, "y"), kBattlefield, obj::obj_secret_bullet_single});
        SetOn(shot, "direction", 0);
    }
    Set(self, "fire_timer", GetReal(self, "fire_timer") - 1);
    Set(self, "visible", Get(ship, "visible"));
}

}  // namespace game::escape
