// The two hostile astronauts: the marcher walks the floor inside the camera window, faces the player
// standing at its own height and drops down ledges; the gunner patrols between turn markers, stops
// when the player crosses its line of sight and fires a bolt every 61 steps.
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/collision_scripts.h"
#include "game_assets.h"

namespace game::enemies {

// Drives two ground enemies and supplies Sentry, the guard routine that the second one runs on.
// Both Step events test the pause first, then move and aim, and end with the hit limit, because
// that call may destroy the instance. Sentry writes its sighting into the variable named by
// `seen`, so the gunner calls it before reading is_shooting. Walking direction lives in
// going_left, while image_xscale holds the facing, with 1 for left and -1 for right.
void Sentry(CInstance* self, double reach, double above, const char* seen) {
    if (!InCameraWindow(self, 0, 0, 0, 0, 0)) return;
    if (CInstance* player = ThePlayer(self)) {
        const double x = GetReal(self, "x");
        const double y = GetReal(self, "y");
        const bool inBox =
            CallBool(self, "collision_rectangle", {x - reach, y - above, x + reach, y, IdOf(player), false, true});
        if (inBox) Set(self, "image_xscale", Less(GetReal(player, "x"), x) ? 1 : -1);
        Set(self, seen, inBox);
        if (!inBox) {
            // The walk is slower than the skill value: skill 1 gives 0.5 pixels a step. It goes
            // forwards only while the skill is above 0.5.
            const double move = GlobalReal("player_skill") - 0.5;
            const bool left = GetBool(self, "going_left");
            Set(self, "image_xscale", left ? 1 : -1);
            Set(self, "x", x + (left ? -move : move));
        }
    }
    const bool onMarker =
        CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), assets::object::obj_turn_marker});
    // The latch lets one marker turn the walker once. Without it going_left would flip on every
    // step of the overlap and the walker would jitter on the spot.
    if (!GetBool(self, "is_turning") && onMarker) {
        Set(self, "is_turning", true);
        Set(self, "going_left", !GetBool(self, "going_left"));
    }
    if (!onMarker) Set(self, "is_turning", false);
}

}  // namespace game::enemies

namespace game {

namespace {
namespace obj = assets::object;
using enemies::Freeze;
using enemies::Frozen;

constexpr double kAstronautLimit = 6;
constexpr double kSightRange = 160;
constexpr double kShotGap = 60;  // counted down between two shots, so one every 61 steps
const GameText kEnemies("enemies");

void AstronautCreate(CInstance* self) {
    // Frozen reads this copy on each unpaused Step, so it must exist before the first one.
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "going_left", true);
    enemies::FlashCreate(self);
}

}  // namespace

// ---- obj_astronaut: marches inside the window (widened 32 px on the left) ----

GAME_EVENT(cvx_Object_obj_astronaut_Create_0) { AstronautCreate(self); }

GAME_EVENT(cvx_Object_obj_astronaut_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    // This is the same 32 pixels as the gate's left margin, so an astronaut that has passed this
    // edge no longer marches and is ended below.
    const double left = GlobalReal("x_camera_begin") - 32;
    if (enemies::InCameraWindow(self, 0, 32, 0, 0, 0)) {
        if (CInstance* player = enemies::ThePlayer(self)) {
            const double x = GetReal(self, "x");
            const double px = GetReal(player, "x");
            const bool level = Equal(GetReal(self, "y"), GetReal(player, "y"));
            if (Greater(x, px) && level) {
                Set(self, "image_xscale", 1);
                Set(self, "going_left", true);
            } else if (Less(x, px) && level) {
                Set(self, "image_xscale", -1);
                Set(self, "going_left", false);
            }
        }
        const double skill = GlobalReal("player_skill");
        Set(self, "x", GetReal(self, "x") + (GetBool(self, "going_left") ? -skill : skill));
        if (!scp_enemy_on_ground(self)) Set(self, "y", GetReal(self, "y") + 3);
    }
    if (Greater(GetReal(self, "y"), RoomHeight()) || Less(GetReal(self, "x"), left)) {
        // Clearing is_alive is what ends it: HitLimitAndFlash below destroys it in this same step.
        Set(self, "is_out", true);
        Set(self, "is_alive", false);
    }
    enemies::HitLimitAndFlash(self, kAstronautLimit);
}

// ---- obj_astronaut_2: patrols, and fires along its line while the player crosses it ----

GAME_EVENT(cvx_Object_obj_astronaut_2_Create_0) {
    AstronautCreate(self);
    Set(self, "shooting_timer", 0);
    Set(self, "is_shooting", false);
    Set(self, "is_turning", false);
}

GAME_EVENT(cvx_Object_obj_astronaut_2_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    enemies::Sentry(self, kSightRange, 0, "is_shooting");
    if (GetBool(self, "is_shooting")) {
        // The timer runs only while the player is seen. It starts at 0, so the first sighting
        // fires at once; after a shot, 60 steps count 60 down to 0 and the 61st fires.
        if (LessEq(GetReal(self, "shooting_timer"), 0)) {
            // This holds only until the next unpaused Step, where Frozen gives the animation speed
            // back.
            Set(self, "image_speed", 0);
            const double x = GetReal(self, "x");
            const double y = GetReal(self, "y");
            const bool facingLeft = Equal(GetReal(self, "image_xscale"), 1);
            const Value shot = Call(self, "instance_create_layer",
                                    {facingLeft ? x - 18 : x, y - 14, kEnemies, obj::obj_mini_laser});
            SetOn(shot, "direction", facingLeft ? 180 : 0);
            SetOn(shot, "speed", 4);
            Call(self, "audio_play_sound", {assets::sound::snd_enemy_attack, 10, false});
            Set(self, "shooting_timer", kShotGap);
        } else {
            Set(self, "shooting_timer", GetReal(self, "shooting_timer") - 1);
        }
    }
    enemies::HitLimitAndFlash(self, kAstronautLimit);
}

}  // namespace game
