// The electric zappers: idle, and every one to three seconds, when well inside the camera window,
// a discharge with its zap sound; only a discharging zapper kills on touch.
#include "game/enemies/enemies.h"
#include "game/hazards/hazards.h"
#include "game/player/player.h"
#include "game_assets.h"

namespace game {

namespace {
namespace spr = assets::sprite;

struct ZapperLook {
    int32_t idle;
    int32_t discharge;
};
constexpr ZapperLook kVertical{spr::spr_zapper_1, spr::spr_zapper_2};
constexpr ZapperLook kHorizontal{spr::spr_zapper_3, spr::spr_zapper_4};

bool Shows(CInstance* self, int32_t sprite) { return Equal(GetReal(self, "sprite_index"), sprite); }

void ZapperCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Call(self, "alarm_set", {0, Get(self, "room_speed")});
}

// Runs through a pause too; a discharge only starts unpaused, from idle, inside the window and more
// than 100 px from its right edge.
void ZapperAlarm(CInstance* self, const ZapperLook& look) {
    const bool inside = enemies::CameraGate(self, 0, 0, 0, 0, 0);
    const double x = GetReal(self, "x");
    if (!GamePaused() && inside && Less(x, GlobalReal("x_camera_end") - 100) &&
        Greater(x, GlobalReal("x_camera_begin")) && Shows(self, look.idle)) {
        Set(self, "sprite_index", look.discharge);
        Call(self, "audio_play_sound", {assets::sound::snd_zap, 10, false});
    }
    Call(self, "alarm_set",
         {0, GetReal(self, "room_speed") * CallReal(self, "irandom_range", {1, 3})});
}

void ZapperStep(CInstance* self, const ZapperLook& look) {
    if (enemies::Frozen(self, enemies::Freeze::Pause)) {
        Set(self, "speed", 0);
        return;
    }
    if (!Shows(self, look.discharge)) return;
    const double lastFrame = enemies::LastFrame(self);
    Set(self, "last_frame", lastFrame);
    if (GreaterEq(GetReal(self, "image_index"), lastFrame - 1))
        Set(self, "sprite_index", look.idle);
}

void ZapperTouch(CInstance* self, CInstance* player, const ZapperLook& look) {
    if (GlobalBool("respawn") || GlobalBool("invincible")) return;
    if (Shows(self, look.discharge) && !Equal(GetReal(player, "state"), kStateDriving))
        Set(player, "is_alive", false);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_eletric_zapper_Create_0) { ZapperCreate(self); }
GAME_EVENT(cvx_Object_obj_eletric_zapper_Alarm_0) { ZapperAlarm(self, kVertical); }
GAME_EVENT(cvx_Object_obj_eletric_zapper_Step_0) { ZapperStep(self, kVertical); }
GAME_EVENT(cvx_Object_obj_eletric_zapper_Collision_obj_player) { ZapperTouch(self, other, kVertical); }

GAME_EVENT(cvx_Object_obj_eletric_zapper_hor_Create_0) { ZapperCreate(self); }
GAME_EVENT(cvx_Object_obj_eletric_zapper_hor_Alarm_0) { ZapperAlarm(self, kHorizontal); }
GAME_EVENT(cvx_Object_obj_eletric_zapper_hor_Step_0) { ZapperStep(self, kHorizontal); }
GAME_EVENT(cvx_Object_obj_eletric_zapper_hor_Collision_obj_player) { ZapperTouch(self, other, kHorizontal); }

}  // namespace game
