// The standing beams: fired beside their enemy, they play their animation and end; the laser gun
// hands control back to its enemy at the end, the eye's ray retracts (plays backwards) first.
#include "game/enemies/enemies.h"
#include "game/hazards/hazards.h"

namespace game {

namespace {

void BeamPreCreate(CInstance* self) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "source_instance", kNoone);
}

// The pause holds the image; otherwise the animation runs at cur_img_speed.
bool BeamHeld(CInstance* self) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return true;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    return false;
}

bool AtForwardEnd(CInstance* self) {
    const double lastFrame = enemies::LastFrame(self);
    Set(self, "last_frame", lastFrame);
    return GreaterEq(GetReal(self, "image_index"), lastFrame - 1);
}

bool SourceExists(CInstance* self) { return CallBool(self, "instance_exists", {Get(self, "source_instance")}); }

}  // namespace

GAME_EVENT(cvx_Object_obj_laser_gun_PreCreate_0) { BeamPreCreate(self); }
GAME_EVENT(cvx_Object_obj_laser_gun_horizontal_PreCreate_0) { BeamPreCreate(self); }
GAME_EVENT(cvx_Object_obj_eye_3_ray_PreCreate_0) { BeamPreCreate(self); }

GAME_EVENT(cvx_Object_obj_laser_gun_Create_0) { Set(self, "cur_img_speed", 1); }
GAME_EVENT(cvx_Object_obj_laser_gun_horizontal_Create_0) { Set(self, "cur_img_speed", 1); }
GAME_EVENT(cvx_Object_obj_eye_3_ray_Create_0) { Set(self, "cur_img_speed", 1); }

GAME_EVENT(cvx_Object_obj_laser_gun_Step_0) {
    if (BeamHeld(self) || !AtForwardEnd(self)) return;
    Set(self, "is_alive", false);
    // The enemy may have been shot while its beam played: only a living one is told.
    if (SourceExists(self)) {
        const Value source = Get(self, "source_instance");
        SetOn(source, "is_shooting", false);
        SetOn(source, "cur_img_speed", -1);
    }
    DestroySelf(self);
}

GAME_EVENT(cvx_Object_obj_laser_gun_horizontal_Step_0) {
    if (BeamHeld(self) || !AtForwardEnd(self)) return;
    Set(self, "is_alive", false);
    DestroySelf(self);
}

GAME_EVENT(cvx_Object_obj_eye_3_ray_Step_0) {
    if (BeamHeld(self)) return;
    if (!SourceExists(self)) {
        DestroySelf(self);
        return;
    }
    const bool forwards = Equal(GetReal(self, "cur_img_speed"), 1);
    if (AtForwardEnd(self) && forwards) {
        SetOn(Get(self, "source_instance"), "is_shooting", false);
        Set(self, "cur_img_speed", -1);  // retracts from the next step on
    } else if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame")) &&
               Equal(GetReal(self, "cur_img_speed"), -1)) {
        // Running backwards past the first image wraps the index to the end.
        DestroySelf(self);
    }
}

}  // namespace game
