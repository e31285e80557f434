// The blocks that one hit breaks, the brick that takes fifteen, and the platforms that react to the
// player and bob. The weapons' own collision events decide what breaks what and score it.
#include <cmath>

#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_runtime.h"
#include "game/common/game_text.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game {

namespace {

constexpr int32_t kSoundBlockBreaks = assets::sound::snd_explosion_small;
constexpr int32_t kSoundBrickBreaks = assets::sound::snd_explosion_big;
constexpr int32_t kObjExplosion = assets::object::obj_explosion_1;
constexpr int32_t kObjPointsHundred = assets::object::obj_points_hundred;
constexpr int32_t kSpritePlatform = assets::sprite::spr_platform_64;
constexpr int32_t kSpritePlatformTouched = assets::sprite::spr_platform_64_touched;
constexpr double kBrickHitsItTakes = 14;  // the hit past this one breaks the brick
constexpr double kFlashFade = 0.05;
const GameText kBattlefield("battlefield");

// Every block leaves the same: the small explosion and a "100" popup above it.
void BlockDestroy(CInstance* self) {
    Call(self, "audio_play_sound", {kSoundBlockBreaks, 10, false});
    const double x = GetReal(self, "x"), y = GetReal(self, "y");
    Call(self, "instance_create_layer", {x, y - 10, kBattlefield, kObjExplosion});
    Set(self, "points", Call(self, "instance_create_layer", {x, y - 15, kBattlefield, kObjPointsHundred}));
    SetOn(Get(self, "points"), "image_index", std::floor(0.0));
}

}  // namespace

GAME_EVENT(cvx_Object_obj_block_Destroy_0) {
    BlockDestroy(self);
}
GAME_EVENT(cvx_Object_obj_block_blue_Destroy_0) {
    BlockDestroy(self);
}
GAME_EVENT(cvx_Object_obj_block_o2_Destroy_0) {
    BlockDestroy(self);
}

// ---- obj_hide_brick: flashes on each counted hit, breaks past fourteen ----

GAME_EVENT(cvx_Object_obj_hide_brick_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
}

GAME_EVENT(cvx_Object_obj_hide_brick_Create_0) {
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
}

// Runs paused too: a flash fades out however the game stands.
GAME_EVENT(cvx_Object_obj_hide_brick_Step_0) {
    if (Greater(GetReal(self, "hit_count"), kBrickHitsItTakes)) Set(self, "is_alive", false);
    if (!GetBool(self, "is_alive")) Call(self, "instance_destroy");
    if (Greater(GetReal(self, "flash_alpha"), 0))
        Set(self, "flash_alpha", GetReal(self, "flash_alpha") - kFlashFade);
}

GAME_EVENT(cvx_Object_obj_hide_brick_Draw_0) {
    DrawSelfWithFlash(self);
}

GAME_EVENT(cvx_Object_obj_hide_brick_Destroy_0) {
    Call(self, "audio_play_sound", {kSoundBrickBreaks, 10, false});
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, kObjExplosion});
}

// ---- obj_platform_64: plays its reaction once each time the one-way collision flags it ----

GAME_EVENT(cvx_Object_obj_platform_64_Create_0) {
    Set(self, "is_touched", false);
    Set(self, "is_back", false);
    Set(self, "cur_img_speed", Get(self, "image_speed"));
}

GAME_EVENT(cvx_Object_obj_platform_64_Step_0) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (!GetBool(self, "is_touched") || GetBool(self, "is_back")) return;
    Set(self, "sprite_index", kSpritePlatformTouched);
    Set(self, "last_frame",
        GetReal(self, "image_number") -
            CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) / GetReal(self, "room_speed"));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) {
        Set(self, "is_touched", false);
        Set(self, "is_back", true);
        Set(self, "sprite_index", kSpritePlatform);
    }
}

// ---- obj_platform_movement: every platform bobs by the same amount, driven by the clock ----

GAME_EVENT(cvx_Object_obj_platform_movement_Step_0) {
    if (GamePaused()) return;
    Set(self, "y", GetReal(self, "y") + 2 * std::sin(GetReal(self, "current_time") / 200));
}

}  // namespace game
