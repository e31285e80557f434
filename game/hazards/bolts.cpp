// The laser bolts: the mini laser draws itself out and flies on at its creator's speed (even through
// a pause); the bullet laser flies at 8 unless its creator says otherwise and freezes with the pause.
#include "game/enemies/enemies.h"
#include "game/hazards/hazards.h"
#include "runner/variable_builtin.h"

namespace game {

GAME_EVENT(cvx_Object_obj_mini_laser_Create_0) {
    Set(self, "cur_img_speed", 1);
    hazards::FindCollisionTiles(self);
}

// image_index and image_speed are read and written as their getter and setters do (the rescaled index;
// the single-precision fields), without the reads and stores by name.
GAME_EVENT(cvx_Object_obj_mini_laser_Step_0) {
    if (GamePaused()) {
        self->imageSpeed = 0.0f;  // only the animation stops
        return;
    }
    const double lastFrame = enemies::LastFrame(self);
    Set(self, "last_frame", lastFrame);
    if (GreaterEq(self->RescaleImageIndex(), lastFrame - 1)) {
        self->imageIndex = static_cast<float>(lastFrame);
        self->imageSpeed = 0.0f;
    } else {
        self->imageSpeed = static_cast<float>(BuiltinVar_Real(Get(self, "cur_img_speed").Raw()));
    }
    // The origin as the getters of x and y read it (the single-precision fields, widened).
    const double x = self->x;
    if (hazards::OriginOffOpenGround(self, x, self->y) || Less(x, GlobalReal("x_camera_begin")))
        DestroySelf(self);
}

GAME_EVENT(cvx_Object_obj_bullet_laser_Create_0) {
    hazards::SetSpeed(self, 8);
    Set(self, "cur_speed", Get(self, "speed"));
    hazards::FindCollisionTiles(self);
}

GAME_EVENT(cvx_Object_obj_bullet_laser_Step_0) {
    if (GamePaused()) {
        hazards::SetSpeed(self, 0);
        return;
    }
    hazards::SetSpeed(self, Get(self, "cur_speed"));
    const double x = self->x;
    const double y = self->y;
    if (Less(x, GlobalReal("x_camera_begin")) || Greater(x, GlobalReal("x_camera_end")) ||
        hazards::OriginOffOpenGround(self, x, y) || Greater(y, RoomHeight() + 30) || Less(y, -40))
        DestroySelf(self);
}

}  // namespace game
