// The terrain traps: thorns and liquid kill on touch, the hurricane crosses the window and kills,
// and crumbling ground and quicksand give way once the player has stood on them.
#include "game/enemies/enemies.h"
#include "game/hazards/hazards.h"
#include "game/player/player.h"
#include "game_assets.h"

namespace game {

namespace {
namespace spr = assets::sprite;
using enemies::Freeze;
using enemies::Frozen;

// Thorns and liquid: spared while respawning, invincible or driving.
void ThornTouch(CInstance* player) {
    if (GlobalBool("respawn") || GlobalBool("invincible")) return;
    if (!Equal(GetReal(player, "state"), kStateDriving)) Set(player, "is_alive", false);
}

void CreateKeepingImageSpeed(CInstance* self) { Set(self, "cur_img_speed", Get(self, "image_speed")); }

void GroundCreate(CInstance* self) {
    CreateKeepingImageSpeed(self);
    Set(self, "is_breaking", false);
}

// Stood on (or overlapped) once, the ground plays its give-way sprite from the index it had reached
// and vanishes at its end.
void GroundStep(CInstance* self, int32_t giveWay) {
    if (Frozen(self, Freeze::Pause)) return;
    if (!GetBool(self, "is_breaking") &&
        CallBool(self, "place_meeting", {Get(self, "x"), GetReal(self, "y") - 1, assets::object::obj_player})) {
        Set(self, "is_breaking", true);
        Set(self, "sprite_index", giveWay);
    }
    if (!GetBool(self, "is_breaking")) return;
    const double lastFrame = enemies::LastFrame(self);
    Set(self, "last_frame", lastFrame);
    if (GreaterEq(GetReal(self, "image_index"), lastFrame - 1)) DestroySelf(self);
}

void ThornsStep(CInstance* self) { Set(self, "image_speed", GamePaused() ? 0 : 1); }

}  // namespace

GAME_EVENT(cvx_Object_obj_thorns_ver_right_Step_0) { ThornsStep(self); }
GAME_EVENT(cvx_Object_obj_thorns_ver_left_Step_0) { ThornsStep(self); }
GAME_EVENT(cvx_Object_obj_thorns_hor_top_Step_0) { ThornsStep(self); }
GAME_EVENT(cvx_Object_obj_thorns_hor_bottom_Step_0) { ThornsStep(self); }
GAME_EVENT(cvx_Object_obj_thorns_ver_right_Collision_obj_player) { ThornTouch(other); }
GAME_EVENT(cvx_Object_obj_thorns_ver_left_Collision_obj_player) { ThornTouch(other); }
GAME_EVENT(cvx_Object_obj_thorns_hor_top_Collision_obj_player) { ThornTouch(other); }
GAME_EVENT(cvx_Object_obj_thorns_hor_bottom_Collision_obj_player) { ThornTouch(other); }

GAME_EVENT(cvx_Object_obj_liquid_Create_0) { CreateKeepingImageSpeed(self); }
GAME_EVENT(cvx_Object_obj_liquid_Step_0) {
    if (Frozen(self, Freeze::Pause)) Set(self, "speed", 0);
}
GAME_EVENT(cvx_Object_obj_liquid_Collision_obj_player) { ThornTouch(other); }

GAME_EVENT(cvx_Object_obj_broken_ground_Create_0) { GroundCreate(self); }
GAME_EVENT(cvx_Object_obj_broken_ground_Step_0) { GroundStep(self, spr::spr_broken_ground); }
GAME_EVENT(cvx_Object_obj_quicksand_Create_0) { GroundCreate(self); }
GAME_EVENT(cvx_Object_obj_quicksand_Step_0) { GroundStep(self, spr::spr_quicksand); }

GAME_EVENT(cvx_Object_obj_hurricane_Create_0) { CreateKeepingImageSpeed(self); }
GAME_EVENT(cvx_Object_obj_hurricane_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    const bool inside = enemies::CameraGate(self, 0, 0, 0, 0, 0);
    if (!inside) return;
    Set(self, "x", GetReal(self, "x") - GlobalReal("player_skill"));
    if (LessEq(GetReal(self, "x"), GlobalReal("x_camera_begin"))) DestroySelf(self);
}
// Spares the special freeze, and a player charging or blasting, besides the thorns' cases.
GAME_EVENT(cvx_Object_obj_hurricane_Collision_obj_player) {
    if (GlobalBool("is_special") || GlobalBool("respawn") || GlobalBool("invincible")) return;
    const double state = GetReal(other, "state");
    if (Equal(state, kStateDriving) || Equal(state, kStateCharging) || Equal(state, kStateBlasting)) return;
    Set(other, "is_alive", false);
}

}  // namespace game
