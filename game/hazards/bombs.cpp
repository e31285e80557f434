// The five bombs: they keep the motion their creator gave them, freeze with the pause, spin (bombs 1
// and 2) and end without a trace on the collision tiles or past the edges of the room and window.
#include "game/hazards/hazards.h"
#include "runner/variable_builtin.h"

namespace game {

namespace {

void SpinEvery5Steps(CInstance* self) {
    if (!GamePaused()) Set(self, "image_angle", GetReal(self, "image_angle") + 45);
    Call(self, "alarm_set", {0, 5});
}

// Bombs 1 to 3 end in a tile (or off the tilemap), below or above the room, or left of the window.
// x and y are read as their getters read them (the single-precision fields, widened), without the reads
// by name.
void EndRuleA(CInstance* self) {
    const double x = self->x;
    const double y = self->y;
    if (hazards::OriginOffOpenGround(self, x, y) || Greater(y, RoomHeight() + 30) || Less(y, -40) ||
        Less(x, GlobalReal("x_camera_begin")))
        DestroySelf(self);
}

// Bombs 4 and 5 pass the tiles and end below the window, above the room or left of the window.
void EndRuleB(CInstance* self) {
    const double y = self->y;
    if (Greater(y, GlobalReal("y_camera_end") + 32) || Less(y, -40) || Less(self->x, GlobalReal("x_camera_begin")))
        DestroySelf(self);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_bomb_1_Create_0) {
    Call(self, "alarm_set", {0, 1});
    hazards::FindCollisionTiles(self);
}
GAME_EVENT(cvx_Object_obj_bomb_1_Alarm_0) { SpinEvery5Steps(self); }
GAME_EVENT(cvx_Object_obj_bomb_1_Step_0) {
    if (GamePaused()) {
        hazards::SetSpeed(self, 0);
        return;
    }
    hazards::SetSpeed(self, 1.5 + GlobalReal("player_skill"));  // whatever the creator gave it
    EndRuleA(self);
}

GAME_EVENT(cvx_Object_obj_bomb_2_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Call(self, "alarm_set", {0, 1});
    hazards::FindCollisionTiles(self);
}
GAME_EVENT(cvx_Object_obj_bomb_2_Alarm_0) { SpinEvery5Steps(self); }
// image_speed is stored as its setter stores it (the number in single precision), without the store
// by name.
GAME_EVENT(cvx_Object_obj_bomb_2_Step_0) {
    if (GamePaused()) {
        hazards::SetSpeed(self, 0);
        self->imageSpeed = 0.0f;
        return;
    }
    hazards::SetSpeed(self, Get(self, "cur_speed"));
    self->imageSpeed = static_cast<float>(BuiltinVar_Real(Get(self, "cur_img_speed").Raw()));
    EndRuleA(self);
}

GAME_EVENT(cvx_Object_obj_bomb_3_Create_0) { hazards::FindCollisionTiles(self); }
GAME_EVENT(cvx_Object_obj_bomb_3_Step_0) {
    if (GamePaused()) {
        hazards::SetSpeed(self, 0);
        return;
    }
    hazards::SetSpeed(self, Get(self, "cur_speed"));
    EndRuleA(self);
}

// A new instance's speed is 0: the creator's cur_speed, set after this, is the one that counts.
GAME_EVENT(cvx_Object_obj_bomb_4_Create_0) { Set(self, "cur_speed", Get(self, "speed")); }
GAME_EVENT(cvx_Object_obj_bomb_4_Step_0) {
    if (GamePaused()) {
        hazards::SetSpeed(self, 0);
        return;
    }
    hazards::SetSpeed(self, Get(self, "cur_speed"));
    EndRuleB(self);
}

// Lobbed: speed 4 every step while gravity 0.1 bends its course downwards. gravity and
// gravity_direction are stored as their setters store them (single precision), without the stores by
// name.
GAME_EVENT(cvx_Object_obj_bomb_5_Step_0) {
    if (GamePaused()) {
        hazards::SetSpeed(self, 0);
        self->gravity = 0.0f;
        return;
    }
    hazards::SetSpeed(self, 4);
    self->gravity = static_cast<float>(0.1);
    self->gravityDirection = 270.0f;
    EndRuleB(self);
}

}  // namespace game
