// The ship's bomb: obj_secret_grenade flies forward spinning and bursts after 50 unpaused steps into
// obj_secret_explosion, the screen-wide blast at the view's centre. For its 150 steps the blast holds
// `global.is_special` (the stage's freeze), clears the bosses' debris, pulses white every 20 steps
// and strikes the first mini boss, boss and asteroid it touches once each.
//
// A pause stops the grenade and the blast where they are; both go on afterwards as they were: the
// grenade at the speed it was launched with, the blast's animation where it stood.
#include "game/common/game_colours.h"
#include "game/common/game_runtime.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;

constexpr double kFuse = 50, kSpin = 45, kSpinEvery = 5;
constexpr double kBlastSteps = 150, kBlastBelowCentre = 10, kFlashFade = 0.05;
constexpr double kStrikeHits = 20, kStrikePoints = 400;

const GameText kHud("hud");

void FollowView(CInstance* self) {
    Set(self, "x", GetGlobal("x_camera_center"));
    Set(self, "y", GlobalReal("y_camera_center") + kBlastBelowCentre);
}

// One strike per kind and blast; a dying boss met first takes it without effect.
void Strike(CInstance* self, CInstance* other, const char* flag, bool testDying) {
    if (GetBool(self, flag)) return;
    Set(self, flag, true);
    if (testDying && GetBool(other, "is_dying")) return;
    Set(other, "flash_alpha", 1);
    Set(other, "hit_count", GetReal(other, "hit_count") + kStrikeHits);
    Set(self, "score", GetReal(self, "score") + kStrikePoints);
}

}  // namespace

// ---- obj_secret_grenade ----

GAME_EVENT(cvx_Object_obj_secret_grenade_Create_0) {
    Call(self, "alarm_set", {0, 1});
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "grenade_timer", kFuse);
    Set(self, "cur_speed", 0);
}

GAME_EVENT(cvx_Object_obj_secret_grenade_Alarm_0) {
    if (!GamePaused()) Set(self, "image_angle", GetReal(self, "image_angle") + kSpin);
    Call(self, "alarm_set", {0, kSpinEvery});
}

// The launch speed arrives after Create; the grenade keeps it through a pause.
GAME_EVENT(cvx_Object_obj_secret_grenade_Step_0) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    if (Greater(GetReal(self, "speed"), 0)) Set(self, "cur_speed", Get(self, "speed"));
    else Set(self, "speed", Get(self, "cur_speed"));
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (LessEq(GetReal(self, "grenade_timer"), 0)) Call(self, "instance_destroy");
    else Set(self, "grenade_timer", GetReal(self, "grenade_timer") - 1);
}

GAME_EVENT(cvx_Object_obj_secret_grenade_Destroy_0) {
    Call(self, "audio_play_sound", {assets::sound::snd_grenade_explode, 10, false});
    Call(self, "instance_create_layer", {GetGlobal("x_camera_center"),
                                         GlobalReal("y_camera_center") + kBlastBelowCentre, kHud,
                                         obj::obj_secret_explosion});
}

// ---- obj_secret_explosion ----

GAME_EVENT(cvx_Object_obj_secret_explosion_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    SetGlobal("is_special", true);
    Call(self, "audio_play_sound", {assets::sound::snd_grenade_explode, 10, false});
    Set(self, "explosion_timer", kBlastSteps);
    Set(self, "boss_col", false);
    Set(self, "mini_boss_col", false);
    Set(self, "asteroid_col", false);
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
}

GAME_EVENT(cvx_Object_obj_secret_explosion_Step_0) {
    FollowView(self);
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    if (LessEq(GetReal(self, "explosion_timer"), 0)) {
        Call(self, "instance_destroy");
    } else {
        Call(self, "instance_destroy", {obj::obj_boss_debris});
        if (Equal(GetReal(self, "flash_alpha"), 0)) Set(self, "flash_alpha", 1);
        Set(self, "explosion_timer", GetReal(self, "explosion_timer") - 1);
    }
    if (Greater(GetReal(self, "flash_alpha"), 0)) Set(self, "flash_alpha", GetReal(self, "flash_alpha") - kFlashFade);
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    Set(self, "last_frame", GetReal(self, "image_number") -
                                CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) /
                                    GetReal(self, "room_speed"));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) Set(self, "cur_img_speed", 0);
}

GAME_EVENT(cvx_Object_obj_secret_explosion_Draw_0) {
    Call(self, "draw_self");
    if (!Greater(GetReal(self, "flash_alpha"), 0)) return;
    Call(self, "shader_set", {assets::shader::shd_flash});
    Call(self, "draw_sprite_ext", {Get(self, "sprite_index"), Get(self, "image_index"), Get(self, "x"), Get(self, "y"),
                                   Get(self, "image_xscale"), Get(self, "image_yscale"), Get(self, "image_angle"),
                                   Get(self, "flash_color"), Get(self, "flash_alpha")});
    Call(self, "shader_reset");
}

GAME_EVENT(cvx_Object_obj_secret_explosion_Destroy_0) { SetGlobal("is_special", false); }

GAME_EVENT(cvx_Object_obj_secret_explosion_Collision_obj_secret_mini_boss) {
    Strike(self, other, "mini_boss_col", true);
}
GAME_EVENT(cvx_Object_obj_secret_explosion_Collision_obj_secret_boss) { Strike(self, other, "boss_col", true); }
GAME_EVENT(cvx_Object_obj_secret_explosion_Collision_obj_secret_asteroid) {
    Strike(self, other, "asteroid_col", false);
}

}  // namespace game::escape
