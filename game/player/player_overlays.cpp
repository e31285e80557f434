// The animations that stand over the player for one of its conditions (charging the blaster, a
// damaged suit, hypoxia) and follow it, and the spawn effect, which plays only under the player.
// None draws itself: the engine draws each with its own sprite.
#include "game/level/level_furniture.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;

void RecordImageSpeed(CInstance* self) { Set(self, "cur_img_speed", Get(self, "image_speed")); }

// A paused game freezes the animation: true when the step goes no further.
bool Paused(CInstance* self) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return true;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    return false;
}

// Onto the player while `keep` holds and a player exists; otherwise the overlay goes. It shows only
// while the player shows: a player hidden aboard the escape module (or blinking) takes its ring with
// it instead of leaving it drawn on the empty spot.
void FollowPlayer(CInstance* self, bool keep) {
    const Value player = Call(self, "instance_find", {obj::obj_player, 0});
    if (Found(player) && keep) {
        Set(self, "x", GetOn(player, "x"));
        Set(self, "y", GetOn(player, "y"));
        Set(self, "visible", GetOn(player, "visible"));
    } else {
        Call(self, "instance_destroy");
    }
}

void OverlayStep(CInstance* self) {
    if (!Paused(self)) FollowPlayer(self, true);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_player_charging_Create_0) { RecordImageSpeed(self); }
GAME_EVENT(cvx_Object_obj_player_charging_Step_0) { OverlayStep(self); }

GAME_EVENT(cvx_Object_obj_player_damage_Create_0) { RecordImageSpeed(self); }
GAME_EVENT(cvx_Object_obj_player_damage_Step_0) { OverlayStep(self); }

GAME_EVENT(cvx_Object_obj_player_dizzy_Create_0) { RecordImageSpeed(self); }
GAME_EVENT(cvx_Object_obj_player_dizzy_Step_0) {
    if (!Paused(self)) FollowPlayer(self, GlobalBool("hypoxia"));
}

GAME_EVENT(cvx_Object_obj_born_place_Create_0) { RecordImageSpeed(self); }
GAME_EVENT(cvx_Object_obj_born_place_Step_0) { AnimateUnderPlayer(self); }

}  // namespace game
