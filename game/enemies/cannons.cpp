// The laser cannons: fixed turrets that tilt their barrel low while the player stands on their floor
// level and high while the player is above, and fire a bolt from the matching muzzle every one and a
// half seconds while in view. The second cannon is the first one mirrored, facing right.
#include <algorithm>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;

const GameText kEnemies("enemies");
constexpr double kCannonLimit = 10;

void CannonCreate(CInstance* self) {
    Set(self, "image_speed", 0);
    SetElement(self, "alarm", 0, 1);
    enemies::FlashCreate(self);
}

// The firing timer: in view and unpaused, a bolt from the low muzzle at the low pose or from the
// high one at the high pose (none between) and again in 1.5 s; otherwise look again in 1 s.
void CannonAlarm(CInstance* self, double muzzleDx, double direction) {
    const bool inView = enemies::InCameraWindow(self, 0, 0, 0, 0, 0);
    Set(self, "is_in_camera", inView);
    const double roomSpeed = GetReal(self, "room_speed");
    if (!inView || GamePaused()) {
        SetElement(self, "alarm", 0, roomSpeed);
        return;
    }
    const double speed = 3.5 + GlobalReal("player_skill");
    const double x = GetReal(self, "x") + muzzleDx;
    const double y = GetReal(self, "y");
    auto fire = [&](double muzzleY) {
        const Value bolt = Call(self, "instance_create_layer", {x, muzzleY, kEnemies, obj::obj_bullet_laser});
        Call(self, "audio_play_sound", {assets::sound::snd_laser, 10, false});
        SetOn(bolt, "direction", direction);
        SetOn(bolt, "speed", speed);
        SetOn(bolt, "cur_speed", GetOn(bolt, "speed"));
    };
    if (Equal(GetReal(self, "image_index"), 0)) fire(y - 32);
    if (GreaterEq(GetReal(self, "image_index"), 2)) fire(y - 50);
    SetElement(self, "alarm", 0, roomSpeed * 1.5);
}

// The aim follows the player's feet: level with the cannon's lowers the barrel, higher raises it.
void CannonStep(CInstance* self) {
    if (GamePaused()) return;
    CInstance* player = enemies::ThePlayer(self);
    Set(self, "player", player != nullptr ? IdOf(player) : Value(kNoone));
    if (player != nullptr) {
        const double feet = GetReal(player, "bbox_bottom");
        const double own = GetReal(self, "bbox_bottom");
        if (Equal(feet, own)) Set(self, "image_index", std::max(GetReal(self, "image_index") - 0.2, 0.0));
        if (Less(feet, own)) Set(self, "image_index", std::min(GetReal(self, "image_index") + 0.2, 2.0));
    }
    enemies::HitLimitAndFlash(self, kCannonLimit);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_cannon_laser_Create_0) { CannonCreate(self); }
GAME_EVENT(cvx_Object_obj_cannon_laser_Alarm_0) { CannonAlarm(self, -27, 180); }
GAME_EVENT(cvx_Object_obj_cannon_laser_Step_0) { CannonStep(self); }

GAME_EVENT(cvx_Object_obj_cannon_laser_2_Create_0) { CannonCreate(self); }
GAME_EVENT(cvx_Object_obj_cannon_laser_2_Alarm_0) { CannonAlarm(self, 27, 0); }
GAME_EVENT(cvx_Object_obj_cannon_laser_2_Step_0) { CannonStep(self); }

}  // namespace game
