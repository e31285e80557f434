// obj_player_escape: the scene in which the hero flies off. The figure drifts right on its first
// image for 400 steps, then rises, plays its animation once and shrinks into the distance; near the
// top of the room the game goes on to the ending.
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

constexpr double kDriftSteps = 400;
constexpr double kSmallest = 0.2;
constexpr double kShrink = 0.002;
constexpr double kLeaveAbove = 30;

void Shrink(CInstance* self, const char* scale) {
    const double next = GetReal(self, scale) - kShrink;
    Set(self, scale, next < kSmallest ? kSmallest : next);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_player_escape_Create_0) { Set(self, "move_timer", 0); }

GAME_EVENT(cvx_Object_obj_player_escape_Step_0) {
    Set(self, "x", GetReal(self, "x") + 0.8);
    if (Less(GetReal(self, "move_timer"), kDriftSteps)) {
        Set(self, "image_index", 0);
        Set(self, "image_speed", 0);
        Add(self, "move_timer", 1);
    } else {
        Set(self, "y", GetReal(self, "y") - 0.6);
        Set(self, "image_speed", 1);
        Set(self, "last_frame", LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame"))) Set(self, "image_speed", 0);
        Shrink(self, "image_xscale");
        Shrink(self, "image_yscale");
    }
    if (Less(GetReal(self, "y"), kLeaveAbove)) Call(self, "room_goto", {assets::room::rm_ending});
}

}  // namespace game
