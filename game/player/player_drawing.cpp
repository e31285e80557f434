// obj_player's drawing: the sprite with its red overheat flash in the room, and the blaster heat
// gauge on the GUI layer, pulsing while the blaster overheats.
#include "game/common/game_colours.h"
#include "game/level/level_furniture.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

// The gauge's place on the screen.
constexpr double kGaugeX = 14, kGaugeY = 60;
// The pulse's turning point and the count that would make it opaque.
constexpr double kPulseTop = 20, kPulseOpaque = 25;

}  // namespace

GAME_EVENT(cvx_Object_obj_player_Draw_0) { DrawSelfWithFlash(self); }

GAME_EVENT(cvx_Object_obj_player_Draw_64) {
    if (!GetBool(self, "blaster_is_visible")) return;
    const double frame = GetReal(self, "sub_blaster") + 1;
    if (GetBool(self, "getting_hot")) {
        Set(self, "time", GetReal(self, "time") + GetReal(self, "increase"));
        const double time = GetReal(self, "time");
        if (GreaterEq(time, kPulseTop) || LessEq(time, 0)) Set(self, "increase", -GetReal(self, "increase"));
        Call(self, "draw_sprite_ext", {assets::sprite::spr_blaster_bar, frame, kGaugeX, kGaugeY, 1, 1, 0, kColourRed,
                                       Lerp(0, 1, time / kPulseOpaque)});
    } else {
        Call(self, "draw_sprite_ext",
             {assets::sprite::spr_blaster_bar, frame, kGaugeX, kGaugeY, 1, 1, 0, kColourWhite, 1});
    }
}

}  // namespace game
