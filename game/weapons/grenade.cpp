// The grenade and its blast, and the three one-shot effects (the explosion of a death, the hit spark
// and the wall spark).
//
// The grenade flies as the throw launched it, turns an eighth every 5 steps and ends on the first
// solid cell under its origin, off the play area or on a target (hit_tables.cpp); however it ends,
// its Destroy plays the blast's sound and leaves the blast, which does the damage. The blast and the
// effects play their animation once and remove themselves within a step's advance of the last frame.
#include "collections/maths.h"
#include "game/common/game_text.h"
#include "game/weapons/weapons.h"
#include "game_assets.h"
#include "rooms/room_variables.h"

namespace game::weapons {

namespace {

const GameText kCollision("collision");
const GameText kEnemies("enemies");

constexpr double kTurn = 45, kTurnEvery = 5;
constexpr double kBelowRoom = 30, kAboveRoom = -40;

// image_number - sprite_get_speed(sprite_index) / room_speed: where the animation's last step begins.
double LastFrame(CInstance* self) {
    return GetReal(self, "image_number") -
           CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) / GetReal(self, "room_speed");
}

// The blast's and the effects' end: destroyed once the animation is within one step of its last
// frame, so the frame never wraps. `speedName` is where Create kept the animation speed.
void PlayOnce(CInstance* self, const char* speedName, bool stopMotion) {
    if (GamePaused()) {
        if (stopMotion) Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, speedName));
    Set(self, "last_frame", LastFrame(self));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) DestroySelf(self);
}

// The angle is irandom(360) drawn by the built-in's own routine (the same stream), not called by name:
// some 300 effects start a frame in a volley. The built-in variables are written and read by their
// own routines too, as their setters and getter do it (the depth in single precision, listed for the
// end-of-frame move to its layer).
void EffectCreate(CInstance* self) {
    Layer_SetInstanceDepth(self, -1000.0f);
    self->SetImageAngle(static_cast<float>(Math_IRandomInt(360)));
    Set(self, "cur_speed", static_cast<double>(self->imageSpeed));
}

}  // namespace

// ---- obj_grenade ----

GAME_EVENT(cvx_Object_obj_grenade_Create_0) {
    Call(self, "alarm_set", {0, 1});
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "layer_id", Call(self, "layer_get_id", {kCollision}));
    Set(self, "tiles_collision", Call(self, "layer_tilemap_get_id", {Get(self, "layer_id")}));
}

GAME_EVENT(cvx_Object_obj_grenade_Alarm_0) {
    if (!GamePaused()) Set(self, "image_angle", GetReal(self, "image_angle") + kTurn);
    Call(self, "alarm_set", {0, kTurnEvery});
}

// A paused grenade loses its launch speed: the motion stage still adds the gravity, and after the
// pause it falls from rest.
GAME_EVENT(cvx_Object_obj_grenade_Step_0) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    const double x = GetReal(self, "x"), y = GetReal(self, "y");
    // Any tile counts, and so does -1: a point off the tilemap, or no tilemap at all.
    const bool onTile =
        !Equal(CallReal(self, "tilemap_get_at_pixel", {Get(self, "tiles_collision"), x, y}), 0);
    if (onTile || Greater(y, GetReal(self, "room_height") + kBelowRoom) || Less(y, kAboveRoom) ||
        Less(x, GlobalReal("x_camera_begin"))) {
        Call(self, "instance_destroy");
    }
}

GAME_EVENT(cvx_Object_obj_grenade_Destroy_0) {
    Call(self, "audio_play_sound", {assets::sound::snd_grenade_explode, 10, false});
    CreateOnLayer(GetReal(self, "x"), GetReal(self, "y"), kEnemies, assets::object::obj_grenade_explosion);
}

// ---- obj_grenade_explosion ----

GAME_EVENT(cvx_Object_obj_grenade_explosion_Create_0) {
    Set(self, "is_touched", false);
    Set(self, "cur_img_speed", Get(self, "image_speed"));
}

GAME_EVENT(cvx_Object_obj_grenade_explosion_Step_0) { PlayOnce(self, "cur_img_speed", true); }

// ---- the effects: obj_explosion_1, obj_explosion_3 and obj_explosion_4 ----

GAME_EVENT(cvx_Object_obj_explosion_1_Create_0) { EffectCreate(self); }
GAME_EVENT(cvx_Object_obj_explosion_1_Step_0) { PlayOnce(self, "cur_speed", false); }
GAME_EVENT(cvx_Object_obj_explosion_3_Create_0) { EffectCreate(self); }
GAME_EVENT(cvx_Object_obj_explosion_3_Step_0) { PlayOnce(self, "cur_speed", false); }
GAME_EVENT(cvx_Object_obj_explosion_4_Create_0) { EffectCreate(self); }
GAME_EVENT(cvx_Object_obj_explosion_4_Step_0) { PlayOnce(self, "cur_speed", false); }

}  // namespace game::weapons
