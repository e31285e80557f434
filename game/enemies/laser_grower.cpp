// The laser-growing enemy: it quivers in place and, every eight seconds, swells from a fifth of its
// size to full size, plays its firing animation and leaves a beam where it stands; the beam hands it
// back (rewind), and it shrinks again and waits for its next growth.
#include <algorithm>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
const GameText kEnemies("enemies");
constexpr double kRest = 0.2;
constexpr double kGrowth = 0.02;

// Gives both axes the same scale, so the flatter height of 0.1 from Create lasts only until the
// first resize. Clearing is_complete makes Step judge the new size afresh.
void Resize(CInstance* self, double scale) {
    Set(self, "image_xscale", scale);
    Set(self, "image_yscale", Get(self, "image_xscale"));
    Set(self, "is_complete", false);
}
}  // namespace

GAME_EVENT(cvx_Object_obj_enemy_2_Create_0) {
    Set(self, "cur_img_speed", 0);
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "image_xscale", kRest);
    Set(self, "image_yscale", 0.1);
    Set(self, "offset_x", 0);
    Set(self, "offset_y", 0);
    Set(self, "time_offset", Call(self, "random", {10000}));
    Set(self, "can_grow", false);
    Set(self, "is_increasing", true);
    Set(self, "is_complete", false);
    Set(self, "laser", kNoone);
    // An alarm of 1 lets the first growth start almost at once; the Alarm event then re-arms
    // itself.
    SetElement(self, "alarm", 0, 1);
}

GAME_EVENT(cvx_Object_obj_enemy_2_Alarm_0) {
    Set(self, "can_grow", true);
    SetElement(self, "alarm", 0, GetReal(self, "room_speed") * 8);
}

GAME_EVENT(cvx_Object_obj_enemy_2_Step_0) {
    if (GamePaused()) {
        // The working speeds stay in cur_speed and cur_img_speed, so the next unpaused step can
        // restore both.
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "speed", Get(self, "cur_speed"));
    // At -1 the animation runs backwards; stopping it below image 1 keeps the index from passing
    // zero and wrapping round to the end.
    if (Equal(GetReal(self, "cur_img_speed"), -1) && Less(GetReal(self, "image_index"), 1))
        Set(self, "cur_img_speed", 0);
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    const bool still = !GetBool(self, "is_shooting") && Equal(GetReal(self, "cur_img_speed"), 0);
    if (still) enemies::Jitter(self);
    CInstance* player = enemies::ThePlayer(self);
    Set(self, "player", player != nullptr ? IdOf(player) : Value(kNoone));
    if (player == nullptr) return;
    if (still) {
        // From 0.2 in steps of 0.02, full size takes about 40 steps. The clamp makes the scale
        // land on 1, which the tests below compare with.
        if (GetBool(self, "is_increasing") && GetBool(self, "can_grow"))
            Resize(self, std::min(GetReal(self, "image_xscale") + kGrowth, 1.0));
        if (!GetBool(self, "is_increasing")) Resize(self, std::max(GetReal(self, "image_xscale") - kGrowth, kRest));
    }
    const double scale = GetReal(self, "image_xscale");
    if (!GetBool(self, "is_complete") && Equal(scale, 1) && GetBool(self, "is_increasing")) {
        Set(self, "is_complete", true);
        Set(self, "can_grow", false);
    }
    if (!GetBool(self, "is_complete") && LessEq(scale, kRest) && !GetBool(self, "is_increasing"))
        Set(self, "is_complete", true);
    // While is_complete stays set this flips on every step. At rest size that is harmless: a false
    // value triggers a shrink clamped at 0.2, which completes again and flips back to true, until
    // can_grow lets a true value grow.
    if (GetBool(self, "is_complete")) Set(self, "is_increasing", !GetBool(self, "is_increasing"));
    if (GetBool(self, "is_complete") && Equal(scale, 1)) {
        Set(self, "is_shooting", true);
        Set(self, "cur_img_speed", 1);
        Set(self, "last_frame", enemies::LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) {
            // Both flags are forced here because is_increasing has been flipping during the firing
            // animation. False keeps the full-size test above from completing again, and later
            // selects shrinking.
            Set(self, "is_complete", false);
            Set(self, "is_increasing", false);
            Set(self, "cur_img_speed", 0);
            const Value laser =
                Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_laser_gun});
            Set(self, "laser", laser);
            SetOn(laser, "source_instance", IdOf(self));
        }
    }
}

}  // namespace game
