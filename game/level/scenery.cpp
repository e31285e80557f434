// The decoration of the level rooms: the mothership and its blinking light, the starfield and its
// twinkling stars, the animated props, the score popups, the sign board and the darkness with a
// light over the player.
#include <cmath>

#include "collections/maths.h"
#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_runtime.h"
#include "game/common/game_text.h"
#include "game/frontend/sprite_fonts.h"
#include "game_assets.h"
#include "rooms/room_variables.h"

namespace game {

namespace {

constexpr int32_t kSoundMothership = assets::sound::snd_mothership;
constexpr int32_t kObjMothershipLight = assets::object::obj_mothership_light;
constexpr int32_t kObjMothershipCargo = assets::object::obj_mothership_cargo;
constexpr int32_t kSpriteLight = assets::sprite::spr_light;
constexpr double kMothershipStopY = 50;
constexpr double kDarkness = 0.6;
constexpr double kLightAbovePlayer = 15;
constexpr int32_t kBlendNormal = 0;
constexpr int32_t kBlendSubtract = 3;
const GameText kBattlefield("battlefield");
const GameText kStars("stars");
const GameText kGoOut("GO OUT");
const GameText kNow("NOW!");

// The props and stars only stop animating while the game is paused.
void PauseAwareAnimation(CInstance* self, const Value& runningSpeed) {
    Set(self, "image_speed", GamePaused() ? Value(0) : runningSpeed);
}

// A twinkling star's step: a speed drawn from 0.3 to 0.8 every step, paused or not (so the random
// sequence is the same either way), shown unless the game is paused. The 600 stars of a level ask
// every step, so the draw is random_range's own routine and the speed goes straight into the
// instance's image_speed (what the built-in and the variable's setter do), not through calls by name.
void Twinkle(CInstance* self) {
    const double speed = Math_RandomRangeReal(0.3, 0.8);
    self->imageSpeed = GamePaused() ? 0.0f : static_cast<float>(speed);
}

// One loop of the starfield: `count` instances of the star object scattered over the area.
void ScatterStars(CInstance* self, int32_t star, int count, double width, double height) {
    for (Set(self, "i", 0); Less(GetReal(self, "i"), count); Set(self, "i", GetReal(self, "i") + 1)) {
        const Value x = Call(self, "irandom_range", {0, width});
        const Value y = Call(self, "irandom_range", {0, height});
        Call(self, "instance_create_layer", {x, y, kStars, star});
    }
}

// Fills the surface with the darkness: black at 0.6 over the view's size.
void Darken(CInstance* self, const Value& surface, double width, double height) {
    Call(self, "surface_set_target", {surface});
    Call(self, "draw_set_colour", {kColourBlack});
    Call(self, "draw_set_alpha", {kDarkness});
    Call(self, "draw_rectangle", {0, 0, width, height, false});
}

// The surface goes with the instance: nothing else would free it.
void FreeLightSurface(CInstance* self) {
    if (CallBool(self, "surface_exists", {Get(self, "surface")}))
        Call(self, "surface_free", {Get(self, "surface")});
    Set(self, "surface", -1);
}

}  // namespace

// ---- the mothership: descends, then keeps a light and a scout in the room ----

GAME_EVENT(cvx_Object_obj_mothership_Create_0) {
    Call(self, "audio_play_sound", {kSoundMothership, 10, true});
}

GAME_EVENT(cvx_Object_obj_mothership_Step_0) {
    if (GamePaused()) return;
    if (Less(GetReal(self, "y"), kMothershipStopY)) {
        Set(self, "y", GetReal(self, "y") + 0.5);
    } else if (!CallBool(self, "instance_exists", {kObjMothershipCargo})) {
        Call(self, "instance_create_layer",
             {GetReal(self, "x") + 222, GetReal(self, "y") + 142, kBattlefield, kObjMothershipLight});
        Call(self, "instance_create_layer", {348, 160, kBattlefield, kObjMothershipCargo});
    }
}

GAME_EVENT(cvx_Object_obj_mothership_light_Create_0) {
    Call(self, "alarm_set", {0, 1});
}

// The alarm keeps running through a pause; only the blink waits.
GAME_EVENT(cvx_Object_obj_mothership_light_Alarm_0) {
    if (!GamePaused()) Set(self, "image_alpha", Equal(GetReal(self, "image_alpha"), 1) ? 0.2 : 1.0);
    Call(self, "alarm_set", {0, Call(self, "irandom_range", {1, 10})});
}

// ---- the starfield ----

GAME_EVENT(cvx_Object_obj_shining_stars_Create_0) {
    Call(self, "randomize");
    const double room = GetReal(self, "room");
    const bool menu = Equal(room, assets::room::rm_menu);
    double width = 8000, height = 360;
    if (menu) {
        width = 640;
    } else if (Equal(room, assets::room::rm_level_4)) {
        width = 1280, height = 7356;
    }
    ScatterStars(self, assets::object::obj_star_1, menu ? 7 : 90, width, height);
    ScatterStars(self, assets::object::obj_star_2, menu ? 15 : 190, width, height);
    ScatterStars(self, assets::object::obj_star_3, menu ? 25 : 320, width, height);
    ScatterStars(self, assets::object::obj_star_4, menu ? 80 : 1000, width, height);
}

GAME_EVENT(cvx_Object_obj_star_1_Step_0) {
    Twinkle(self);
}
GAME_EVENT(cvx_Object_obj_star_2_Step_0) {
    Twinkle(self);
}
GAME_EVENT(cvx_Object_obj_star_3_Step_0) {
    Twinkle(self);
}

// ---- the props ----

GAME_EVENT(cvx_Object_obj_fun_Step_0) {
    PauseAwareAnimation(self, 1);
}
GAME_EVENT(cvx_Object_obj_glass_eye_Step_0) {
    PauseAwareAnimation(self, 1);
}
GAME_EVENT(cvx_Object_obj_glass_brain_Step_0) {
    PauseAwareAnimation(self, 1);
}

// ---- the score popups obj_points_hundred and obj_points_thousand: rise a pixel and fade by 0.02 a
// step, gone after 50 ----

namespace {

// The built-ins written by their own routines, as their setters do it: some 300 popups start a frame
// in a volley.
void PopupCreate(CInstance* self) {
    Layer_SetInstanceDepth(self, -100.0f);
    Set(self, "fade", 1);
    self->imageSpeed = 0.0f;
}

void PopupStep(CInstance* self) {
    if (GamePaused()) return;
    Set(self, "y", GetReal(self, "y") - 1);
    Set(self, "fade", GetReal(self, "fade") - 0.02);
    Set(self, "image_alpha", Get(self, "fade"));
    if (Equal(GetReal(self, "fade"), 0)) Call(self, "instance_destroy");
}

}  // namespace

GAME_EVENT(cvx_Object_obj_points_hundred_Create_0) {
    PopupCreate(self);
}
GAME_EVENT(cvx_Object_obj_points_hundred_Step_0) {
    PopupStep(self);
}
GAME_EVENT(cvx_Object_obj_points_thousand_Create_0) {
    PopupCreate(self);
}
GAME_EVENT(cvx_Object_obj_points_thousand_Step_0) {
    PopupStep(self);
}

// ---- the sign board before the arena ----

GAME_EVENT(cvx_Object_obj_sign_board_Create_0) {
    Set(self, "label_text_1", kGoOut);
    Set(self, "label_text_2", kNow);
    Set(self, "sin_count", 0);
}

GAME_EVENT(cvx_Object_obj_sign_board_Step_0) {
    if (GamePaused()) return;
    Set(self, "y", GetReal(self, "y") - std::sin(GetReal(self, "sin_count")) * 0.06);
    Set(self, "sin_count", GetReal(self, "sin_count") + 3);
}

// Without the sprite-font holder the current font stays.
GAME_EVENT(cvx_Object_obj_sign_board_Draw_0) {
    Call(self, "draw_self");
    SpriteFont_Select(self, "bitmap_font_3");
    Call(self, "draw_set_halign", {1});
    Call(self, "draw_set_colour", {kColourWhite});
    const double x = GetReal(self, "x"), y = GetReal(self, "y");
    Call(self, "draw_text_transformed",
         {x, y - 48, Get(self, "label_text_1"), 1.2, 1.2, Get(self, "image_angle")});
    Call(self, "draw_text_transformed",
         {x, y - 38, Get(self, "label_text_2"), 1.2, 1.2, Get(self, "image_angle")});
}

// ---- the darkness with a light over the player ----

GAME_EVENT(cvx_Object_obj_surface_light_Create_0) {
    Set(self, "surface", -1);
    Set(self, "camera", GetElement(self, "view_camera", 0));
}

GAME_EVENT(cvx_Object_obj_surface_light_Draw_0) {
    const Value camera = Get(self, "camera");
    if (CallBool(self, "surface_exists", {Get(self, "surface")})) {
        const double width = CallReal(self, "camera_get_view_width", {camera});
        const double height = CallReal(self, "camera_get_view_height", {camera});
        const double viewX = CallReal(self, "camera_get_view_x", {camera});
        const double viewY = CallReal(self, "camera_get_view_y", {camera});
        // The darkness is laid again over the last frame's, then the light cuts its shape out.
        Darken(self, Get(self, "surface"), width, height);
        Call(self, "gpu_set_blendmode", {kBlendSubtract});
        With(kObjPlayer, [&](CInstance* player) {
            const double xScale = 0.5 + CallReal(player, "random", {0.05});
            const double yScale = 0.5 + CallReal(player, "random", {0.05});
            Call(player, "draw_sprite_ext",
                 {kSpriteLight, 0, GetReal(player, "x") - viewX,
                  GetReal(player, "y") - viewY - kLightAbovePlayer, xScale, yScale, 0, kColourWhite, 1});
        });
        Call(self, "gpu_set_blendmode", {kBlendNormal});
        Call(self, "draw_set_alpha", {1});
        Call(self, "surface_reset_target");
        Call(self, "draw_surface", {Get(self, "surface"), viewX, viewY});
    }
    if (!CallBool(self, "surface_exists", {Get(self, "surface")})) {
        const double width = CallReal(self, "camera_get_view_width", {camera});
        const double height = CallReal(self, "camera_get_view_height", {camera});
        Set(self, "surface", Call(self, "surface_create", {width, height}));
        Darken(self, Get(self, "surface"), width, height);
        Call(self, "draw_set_alpha", {1});
        Call(self, "surface_reset_target");
    }
}

GAME_EVENT(cvx_Object_obj_surface_light_Destroy_0) {
    FreeLightSurface(self);
}
GAME_EVENT(cvx_Object_obj_surface_light_Other_5) {
    FreeLightSurface(self);
}

}  // namespace game
