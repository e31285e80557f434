// Boss 7, the last body: grows in place, bobs between the markers above and below it, and at the
// lower marker punches, shaking the screen and crushing a player close under it; its death lowers
// the escape module. Its three eyes fly about it and shoot (boss_7_eyes.cpp).
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game/level/camera.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;

const GameText kBattlefield("battlefield");
constexpr double kMarkerSplit = 190;  // the upper marker lies above it, the lower one below
constexpr double kImpactSteps = 20;

void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

void GrowAndMove(CInstance* self) {
    if (Less(GetReal(self, "image_xscale"), 1)) {
        Set(self, "image_xscale", CallReal(self, "min", {GetReal(self, "image_xscale") + 0.02, 1}));
        Set(self, "image_yscale", Get(self, "image_xscale"));
    }
    if (!Equal(GetReal(self, "image_xscale"), 1) || GetBool(self, "is_punching")) return;
    const double skill = GlobalReal("player_skill");
    if (Equal(GetReal(self, "x"), GetReal(self, "x_pos"))) AddReal(self, "y", GetBool(self, "going_up") ? -skill : skill);
    if (!CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), obj::obj_boss_1_bounce})) return;
    Set(self, "going_up", !GetBool(self, "going_up"));
    const double y = GetReal(self, "y");
    if (Greater(y, kMarkerSplit) && GetBool(self, "animation_starts")) {
        Set(self, "is_punching", true);
        Set(self, "animation_starts", false);
    } else if (Less(y, kMarkerSplit) && !GetBool(self, "animation_starts")) {
        Set(self, "animation_starts", true);
    }
}

// The end of the impact: the punch is over, and a player within 128 pixels is crushed.
void EndImpact(CInstance* self) {
    Set(self, "is_shaking", false);
    Set(self, "shaking_timer", 0);
    Set(self, "is_punching", false);
    Set(self, "animation_ends", true);
    CInstance* player = bosses::ThePlayer(self);
    if (player == nullptr) return;
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    const bool under =
        CallBool(self, "collision_rectangle", {x - 128, y - 128, x + 128, y + 128, IdOf(player), false, true});
    if (under && !GlobalBool("respawn") && !GlobalBool("invincible")) Set(player, "is_alive", false);
}

void Punch(CInstance* self) {
    if (GetBool(self, "is_punching") && !Equal(GetReal(self, "sprite_index"), spr::spr_boss_7_punch))
        Set(self, "sprite_index", spr::spr_boss_7_punch);
    Set(self, "last_frame", bosses::LastFrame(self));
    const bool punchSprite = Equal(GetReal(self, "sprite_index"), spr::spr_boss_7_punch);
    if (!GetBool(self, "is_shaking") && punchSprite &&
        GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 7) && !GetBool(self, "animation_ends")) {
        Set(self, "is_shaking", true);
        Call(self, "audio_play_sound", {assets::sound::snd_explosion_big, 10, false});
        scp_screen_shake(30, 5, 0.2);
    }
    if (GetBool(self, "is_shaking")) {
        if (GreaterEq(GetReal(self, "shaking_timer"), kImpactSteps))
            EndImpact(self);
        else
            AddReal(self, "shaking_timer", 1);
    }
    if (Equal(GetReal(self, "sprite_index"), spr::spr_boss_7_punch) &&
        GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) {
        Set(self, "sprite_index", spr::spr_boss_7_punch_end);
        Set(self, "animation_ends", false);
    }
}

}  // namespace

GAME_EVENT(cvx_Object_obj_boss_7_Create_0) {
    Set(self, "cur_img_speed", 1);
    SetGlobal("boss_is_alive", true);
    Set(self, "image_xscale", 0.1);
    Set(self, "image_yscale", 0.1);
    Set(self, "going_up", true);
    Set(self, "x_pos", Get(self, "x"));
    Set(self, "death_timer", 250);
    Set(self, "explosion_timer", 0);
    Set(self, "is_punching", false);
    Set(self, "is_shaking", false);
    Set(self, "shaking_timer", 0);
    Set(self, "animation_starts", true);
    Set(self, "animation_ends", false);
    bosses::ProtocolCreate(self);
}

GAME_EVENT(cvx_Object_obj_boss_7_Step_0) {
    if (bosses::Paused(self, {"speed", "image_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (GlobalBool("boss_time") && !GlobalBool("boss_is_dying")) GrowAndMove(self);
    Punch(self);
    bosses::HitLimit(self, 120);
    bosses::DeathSequence(self, {.fadeOut = bosses::Shrink, .explosionAt = bosses::ExplodeOverSprite});
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kBands);
}

// The fight is over: the escape module comes down from above the room.
GAME_EVENT(cvx_Object_obj_boss_7_Destroy_0) {
    SetGlobal("boss_is_destroyed", true);
    SetGlobal("transition_room", assets::room::rm_escape);
    Call(self, "instance_create_layer", {7912, -60, kBattlefield, obj::obj_vosk});
}

}  // namespace game
