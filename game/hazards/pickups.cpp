// The pickups' lives (fade in, wait, blink, vanish), the oxygen launcher that drops oxygen during a
// boss fight, and the spare suit that falls to the ground and waits for the player. Collecting them
// is the player's business (its own collision events).
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/hazards/hazards.h"
#include "game/level/collision_scripts.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
const GameText kBattlefield("battlefield");

// The solids the player's own vertical collision tests, in the order the suit tries them.
constexpr int32_t kSuitSolids[] = {obj::obj_platform_64, obj::obj_hide_brick, obj::obj_hive_2,  obj::obj_block_o2,
                                   obj::obj_block_blue,  obj::obj_quicksand,  obj::obj_hive_1,  obj::obj_broken_ground,
                                   obj::obj_arena_limit, obj::obj_block,      obj::obj_rock_big, obj::obj_drone_door};

void PickupCreate(CInstance* self) {
    Set(self, "appear", false);
    Set(self, "fade", 0);
    Set(self, "image_alpha", 0.01);
    Set(self, "life_time", 1000);
    Set(self, "is_flashing", false);
}

// 40 steps of fade-in, then 1,000 steps of life of which the last 500 blink; a pause holds it all.
void PickupStep(CInstance* self) {
    if (GamePaused()) return;
    if (!GetBool(self, "appear") && !GetBool(self, "is_flashing")) {
        Set(self, "fade", GetReal(self, "fade") + 0.025);
        Set(self, "image_alpha", Get(self, "fade"));
    } else {
        const double life = GetReal(self, "life_time");
        if (Less(life, 500) && !GetBool(self, "is_flashing")) {
            Call(self, "alarm_set", {0, 1});
            Set(self, "is_flashing", true);
        }
        if (LessEq(life, 0)) DestroySelf(self);
        Set(self, "life_time", life - 1);
    }
    if (!GetBool(self, "appear") && Equal(GetReal(self, "image_alpha"), 1)) Set(self, "appear", true);
}

// The blink: 0.2 and 1 in turn every 6 steps; a pause holds the phase but the alarm re-arms.
void PickupAlarm(CInstance* self) {
    const bool flashing = GetBool(self, "is_flashing");
    if (!GamePaused() && flashing)
        Set(self, "image_alpha", Equal(GetReal(self, "image_alpha"), 1) ? 0.2 : 1.0);
    if (flashing) {
        Call(self, "alarm_set", {0, 6});
    } else {
        Set(self, "image_alpha", 1);
    }
}

}  // namespace

GAME_EVENT(cvx_Object_obj_pu_new_life_Create_0) { PickupCreate(self); }
GAME_EVENT(cvx_Object_obj_pu_new_life_Step_0) { PickupStep(self); }
GAME_EVENT(cvx_Object_obj_pu_new_life_Alarm_0) { PickupAlarm(self); }
GAME_EVENT(cvx_Object_obj_pu_grenade_Create_0) { PickupCreate(self); }
GAME_EVENT(cvx_Object_obj_pu_grenade_Step_0) { PickupStep(self); }
GAME_EVENT(cvx_Object_obj_pu_grenade_Alarm_0) { PickupAlarm(self); }
GAME_EVENT(cvx_Object_obj_pu_double_bullets_Create_0) { PickupCreate(self); }
GAME_EVENT(cvx_Object_obj_pu_double_bullets_Step_0) { PickupStep(self); }
GAME_EVENT(cvx_Object_obj_pu_double_bullets_Alarm_0) { PickupAlarm(self); }
GAME_EVENT(cvx_Object_obj_pu_oxygen_Create_0) { PickupCreate(self); }
GAME_EVENT(cvx_Object_obj_pu_oxygen_Step_0) { PickupStep(self); }
GAME_EVENT(cvx_Object_obj_pu_oxygen_Alarm_0) { PickupAlarm(self); }

// ---- obj_o2_launcher: an oxygen pickup every 40 seconds while a boss fight is on ----

GAME_EVENT(cvx_Object_obj_o2_launcher_Create_0) { Call(self, "alarm_set", {0, 1}); }
GAME_EVENT(cvx_Object_obj_o2_launcher_Alarm_0) {
    if (GlobalBool("boss_time") && GlobalBool("boss_is_alive") && !GlobalBool("boss_is_destroyed"))
        Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_pu_oxygen});
    Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 40});
}

// ---- obj_suit: falls a pixel a step until a tile lies under its origin ----

GAME_EVENT(cvx_Object_obj_suit_Create_0) {
    hazards::FindCollisionTiles(self);
    Set(self, "vsp", 1);
}

GAME_EVENT(cvx_Object_obj_suit_Step_0) {
    if (GamePaused()) return;
    if (Call(self, "tilemap_get_at_pixel", {Get(self, "tiles_collision"), Get(self, "x"), Get(self, "y")}).Bool()) {
        Set(self, "vsp", 0);
    } else {
        // Each solid may set it flush on its top; it falls on all the same.
        for (const int32_t solid : kSuitSolids) scp_object_collision_v(self, solid);
        Set(self, "vsp", 1);
    }
    Set(self, "y", GetReal(self, "y") + GetReal(self, "vsp"));
    CInstance* player = FirstOf(self, kObjPlayer);
    if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - GetReal(self, "sprite_width")) ||
        Greater(GetReal(self, "y"), GlobalReal("y_camera_end") + GetReal(self, "sprite_height")) ||
        (player == nullptr && Equal(GetReal(self, "vsp"), 0)))
        DestroySelf(self);
}

}  // namespace game
