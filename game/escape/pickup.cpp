// obj_pu_secret, the stage's weapon pickup: a random kind (its frame) that drifts left across the
// view; touching the ship speeds it up, changes its gun or adds a bomb.
#include "game/common/game_runtime.h"
#include "game_assets.h"

namespace game::escape {

namespace {

constexpr double kDrift = 2;
constexpr double kSpeedUp = 1, kTopSpeed = 4.7;

}  // namespace

GAME_EVENT(cvx_Object_obj_pu_secret_Create_0) {
    Call(self, "randomize");
    Set(self, "image_speed", 0);
    Set(self, "image_index", Call(self, "irandom_range", {0, 5}));
    Set(self, "type", Get(self, "image_index"));
}

GAME_EVENT(cvx_Object_obj_pu_secret_Step_0) {
    if (GamePaused()) Set(self, "speed", 0);
    else Set(self, "x", GetReal(self, "x") - kDrift);
}

GAME_EVENT(cvx_Object_obj_pu_secret_Collision_obj_player_vosk) {
    Call(self, "instance_destroy");
    Call(self, "audio_play_sound", {assets::sound::snd_pickup, 10, false});
    const double type = GetReal(self, "type");
    if (Equal(type, 0)) {
        if (Less(GetReal(other, "max_speed"), kTopSpeed)) Set(other, "max_speed", GetReal(other, "max_speed") + kSpeedUp);
        return;
    }
    for (int32_t gun = 1; gun <= 4; ++gun) {
        if (!Equal(type, gun)) continue;
        Set(other, "type_bullet", Get(self, "type"));
        SetGlobal("cur_gun", Get(self, "type"));
        return;
    }
    if (Equal(type, 5)) SetGlobal("bomb", GlobalReal("bomb") + 1);
}

}  // namespace game::escape
