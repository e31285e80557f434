// obj_player_dead: the body the player leaves when it dies. It falls under the level's gravity
// until the collision tiles or a solid brick stop it, faces the way the player faced, plays its
// animation once and goes, turning on global.respawn as it goes.
#include <cmath>

#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

// The solid object a falling body comes to rest against.
constexpr int32_t kSolid = assets::object::obj_hide_brick;

bool SolidAt(CInstance* self, double x, double y) { return CallBool(self, "place_meeting", {x, y, kSolid}); }

// Any tile (or the outside of the map) at the point.
bool TileAt(CInstance* self, const Value& map, double x, double y) {
    return !Equal(CallReal(self, "tilemap_get_at_pixel", {map, x, y}), 0);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_player_dead_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "vsp", 0);
    Set(self, "last_side", 1);
}

GAME_EVENT(cvx_Object_obj_player_dead_Step_0) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    Set(self, "image_xscale", Get(self, "last_side"));
    if (!scp_player_on_ground(self)) Add(self, "vsp", GlobalReal("grav"));

    double vsp = GetReal(self, "vsp");
    const double side = Greater(vsp, 0) ? GetReal(self, "bbox_bottom") : GetReal(self, "bbox_top");
    const Value map = GetGlobal("map");
    if (TileAt(self, map, GetReal(self, "bbox_left"), side + 1 + vsp) ||
        TileAt(self, map, GetReal(self, "bbox_right"), side + 1 + vsp)) {
        Set(self, "vsp", 0);
    }

    vsp = GetReal(self, "vsp");
    const double x = GetReal(self, "x");
    if (SolidAt(self, x, GetReal(self, "y") + vsp)) {
        // Pixel by pixel up to the brick; never more pixels than the step would have moved.
        const double step = Sign(vsp);
        for (double moved = 0; !SolidAt(self, x, GetReal(self, "y") + step) && moved < std::abs(vsp); moved += 1) {
            Set(self, "y", GetReal(self, "y") + step);
        }
        Set(self, "vsp", 0);
    }
    Set(self, "y", GetReal(self, "y") + GetReal(self, "vsp"));

    Set(self, "last_frame", LastFrame(self));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_player_dead_Destroy_0) { SetGlobal("respawn", true); }

}  // namespace game
