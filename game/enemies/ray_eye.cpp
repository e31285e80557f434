// The ray eye: it hovers with a small jitter and, when its animation shows frame 4 with the player
// close by, freezes on that frame and releases a ray; the ray frees it again when its beam is over.
// Only one ray is in the room at a time, whichever eye made it.
#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game::enemies {

void Jitter(CInstance* self) {
    double x = GetReal(self, "x") - GetReal(self, "offset_x");
    double y = GetReal(self, "y") - GetReal(self, "offset_y");
    const double angle = CallReal(
        self, "degtorad", {GetReal(self, "current_time") + std::fmod(GetReal(self, "time_offset"), 360.0)});
    const double ox = std::cos(angle);
    const double oy = std::sin(angle);
    Set(self, "offset_x", ox);
    Set(self, "offset_y", oy);
    Set(self, "x", x + ox);
    Set(self, "y", y + GetReal(self, "speed") + oy);
}

}  // namespace game::enemies

namespace game {

namespace {
namespace obj = assets::object;
const GameText kEnemies("enemies");
constexpr double kTriggerFrame = 4;
}  // namespace

GAME_EVENT(cvx_Object_obj_eye_3_Create_0) {
    Set(self, "cur_img_speed", 1);
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "offset_x", 0);
    Set(self, "offset_y", 0);
    Set(self, "time_offset", Call(self, "random", {10000}));
}

GAME_EVENT(cvx_Object_obj_eye_3_Step_0) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    if (!enemies::InCameraWindow(self, 0, 32, 0, 0, 0)) return;
    Set(self, "speed", Get(self, "cur_speed"));
    if (!GetBool(self, "is_shooting")) {
        Set(self, "image_speed", Get(self, "cur_img_speed"));
        enemies::Jitter(self);
    }
    CInstance* player = enemies::ThePlayer(self);
    if (player != nullptr && !GetBool(self, "is_shooting") &&
        Equal(std::floor(GetReal(self, "image_index")), kTriggerFrame)) {
        const double x = GetReal(self, "x");
        const double y = GetReal(self, "y");
        if (CallBool(self, "collision_rectangle", {x - 80, y - 64, x + 80, y + 64, IdOf(player), false, true})) {
            Set(self, "is_shooting", true);
            Set(self, "image_speed", 0);
        }
    }
    if (GetBool(self, "is_shooting") && !CallBool(self, "instance_exists", {obj::obj_eye_3_ray})) {
        const Value ray = Call(self, "instance_create_layer",
                               {Get(self, "x"), GetReal(self, "y") - 12, kEnemies, obj::obj_eye_3_ray});
        SetOn(ray, "source_instance", IdOf(self));
    }
}

}  // namespace game
