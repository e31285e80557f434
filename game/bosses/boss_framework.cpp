// The boss framework: the shared bodies of the level bosses and their binding to every boss object,
// and the tint and death procedures their Steps run.
#include "game/bosses/bosses.h"
#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game::bosses {

namespace {
namespace obj = assets::object;

const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");
constexpr int32_t kColourOrange = 4235519;  // red 255, green 160, blue 64
// death_timer runs from 250 down to 0 inclusive, which makes 251 steps.
constexpr double kDeathSteps = 250;
constexpr double kExplosionGap = 20;

void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

}  // namespace

void DefineVariables(CInstance* self) {
    // The parent's event goes first so that the two values below win over anything it sets.
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
}

void FlashDraw(CInstance* self) { DrawSelfWithFlash(self); }

// The end step follows the Step event in the same frame, so a boss whose DeathSequence has just
// cleared is_alive is removed before the next Step.
void EndStep(CInstance* self) {
    if (!Equal(GetReal(self, "is_alive"), 0)) return;
    SetGlobal("boss_is_alive", false);
    const Value song = GetGlobal("current_song");
    if (CallBool(self, "audio_is_playing", {song})) Call(self, "audio_stop_sound", {song});
    Call(self, "instance_destroy");
}

void TouchPlayer(CInstance* self, CInstance* player) {
    // A collision event repeats on each step of overlap, so these flags are what keep one contact
    // from adding hits and points again. DeathSequence raises invincible as well, which covers the
    // whole death.
    if (GlobalBool("respawn") || GlobalBool("invincible") || GlobalBool("boss_is_dying")) return;
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_explosion_3});
    // FadeFlash takes 0.05 a step off this, so the flash lasts about 20 steps.
    Set(self, "flash_alpha", 1);
    // Touches count towards the tint bands and the hit limit like shots: with kBands three touches
    // give 30, still untinted, and a fourth gives 40, yellow.
    AddReal(self, "hit_count", 10);
    Set(player, "is_alive", false);
    AddReal(self, "score", 1000);
}

void EndLevel(CInstance* self, double room) {
    SetGlobal("boss_is_destroyed", true);
    SetGlobal("transition_room", room);
    // The object index stands for its instance here, so the room has to hold an obj_end_place.
    const Value end(obj::obj_end_place);
    const double x = GetOn(end, "x").Real();
    const double y = GetOn(end, "y").Real();
    Call(self, "instance_create_layer", {x, y - 60, kBattlefield, obj::obj_sign_board});
}

bool Paused(CInstance* self, std::initializer_list<const char*> stopped) {
    if (!GamePaused()) return false;
    // The old values aren't kept, so a caller has to restore what it needs after the pause, as
    // EyeStep does with image_speed.
    for (const char* name : stopped) Set(self, name, 0);
    return true;
}

// Call this before DeathSequence in a Step. On the last step DeathSequence clears boss_is_dying,
// and a later call would raise it again because the hit count is still at the limit.
void HitLimit(CInstance* self, double limit, bool endPath) {
    if (!GreaterEq(GetReal(self, "hit_count"), limit)) return;
    SetGlobal("boss_is_dying", true);
    if (endPath) Call(self, "path_end");
    Call(self, "instance_destroy", {obj::obj_boss_debris});
    Call(self, "audio_stop_sound", {GetGlobal("current_song")});
}

// Both function pointers of the style are called without a test and default to null, so each style
// must set them.
void DeathSequence(CInstance* self, const DeathStyle& style) {
    if (!GlobalBool("boss_is_dying")) return;
    SetGlobal("invincible", true);
    // All colour bits of -1 are set, which is white and so no tint. This clears whatever colour
    // TintBands left when the hits passed its last band.
    Set(self, "image_blend", -1);
    Set(self, style.stopPath ? "path_speed" : "speed", 0);
    style.fadeOut(self);
    // The gap is set to 20 and loses 1 in the same step, so it reaches 0 again 20 steps later.
    // Explosions fall at death_timer 250, 230 and so on down to 10, which makes 13; the next would
    // come after the timer has passed 0.
    if (Greater(GetReal(self, "death_timer"), 0) && LessEq(GetReal(self, "explosion_timer"), 0)) {
        style.explosionAt(self);
        Call(self, "instance_create_layer",
             {Get(self, "x_explosion_pos"), Get(self, "y_explosion_pos"), kEnemies, obj::obj_explosion_1});
        Call(self, "audio_play_sound", {assets::sound::snd_explosion_big, 10, false});
        Set(self, "explosion_timer", kExplosionGap);
    }
    // Tested before the decrement below, so it holds on exactly one step. EndStep then sees
    // is_alive false and destroys the boss.
    if (Equal(GetReal(self, "death_timer"), 0)) {
        SetGlobal("boss_is_dying", false);
        Set(self, "is_alive", false);
    }
    AddReal(self, "explosion_timer", -1);
    AddReal(self, "death_timer", -1);
}

void ExplodeOverSprite(CInstance* self) {
    // irandom(64) includes both ends: a sprite 128 wide at x 200 gives 136 to 200, its left half
    // when the origin is the centre.
    Set(self, "x_explosion_pos",
        GetReal(self, "x") - GetReal(self, "sprite_width") / 2 + CallReal(self, "irandom", {64}));
    Set(self, "y_explosion_pos",
        GetReal(self, "y") - GetReal(self, "sprite_height") / 2 + CallReal(self, "irandom", {64}));
}

void ExplodeAroundBody(CInstance* self) {
    Set(self, "x_explosion_pos", GetReal(self, "x") + CallReal(self, "irandom_range", {-64, 64}));
    // For a body at y 300 the explosions fall between 172 and 300, centred 64 above it.
    Set(self, "y_explosion_pos", GetReal(self, "y") - 64 + CallReal(self, "irandom_range", {-64, 64}));
}

void Shrink(CInstance* self) {
    // From scale 1 the floor is reached after 198 steps, inside the 251 of the death. Without it
    // the scale would turn negative and mirror the sprite.
    Set(self, "image_xscale", CallReal(self, "max", {GetReal(self, "image_xscale") - 0.005, 0.01}));
    Set(self, "image_yscale", Get(self, "image_xscale"));
}

void FadeAlpha(CInstance* self) {
    // From full opacity the boss is invisible after 200 steps, while the last explosions still go
    // off.
    Set(self, "image_alpha", CallReal(self, "max", {GetReal(self, "image_alpha") - 0.005, 0}));
}

void TintBands(CInstance* self, const Bands& bands) {
    const double hits = GetReal(self, "hit_count");
    // With kBands 30 hits give no band, 31 yellow, 60 orange, 90 red and 120 none again. Rising
    // limits keep the bands apart, so at most one runs per call and the timer drops once.
    const bool inBand[3] = {Greater(hits, bands.first) && Less(hits, bands.second),
                            GreaterEq(hits, bands.second) && Less(hits, bands.third),
                            GreaterEq(hits, bands.third) && Less(hits, bands.limit)};
    constexpr int32_t kColours[3] = {kColourYellow, kColourOrange, kColourRed};
    for (int band = 0; band < 3; ++band) {
        if (!inBand[band]) continue;
        if (GetBool(self, "color_flashing") && Greater(GetReal(self, "color_timer"), 0)) {
            Set(self, "image_blend", kColours[band]);
            AddReal(self, "color_timer", -1);
        }
        if (!GetBool(self, "color_flashing") && Greater(GetReal(self, "color_timer"), 0)) {
            Set(self, "image_blend", -1);
            AddReal(self, "color_timer", -1);
        }
        // Checked after the countdown, so the step that brings the timer to 0 also flips the phase
        // and refills it. From the Create values, 20 steps set no tint, the twentieth flips, and
        // the next 20 set the colour.
        if (LessEq(GetReal(self, "color_timer"), 0)) {
            Set(self, "color_flashing", !GetBool(self, "color_flashing"));
            Set(self, "color_timer", 20);
        }
    }
}

void FadeFlash(CInstance* self) { enemies::FadeFlash(self); }

// A boss's Create has to run this before its Step uses TintBands or DeathSequence, which read
// these variables. explosion_timer 0 lets the first explosion go off on the first step of the
// death.
void ProtocolCreate(CInstance* self) {
    Set(self, "death_timer", kDeathSteps);
    Set(self, "explosion_timer", 0);
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
    Set(self, "color_timer", 20);
    Set(self, "color_flashing", false);
}

double LastFrame(CInstance* self) { return enemies::LastFrame(self); }

CInstance* ThePlayer(CInstance* self) { return enemies::ThePlayer(self); }

}  // namespace game::bosses

namespace game {

// ---- the shared bodies, bound to each boss object under its own code-table names: the variable
// definitions as PreCreate_0, the hit-flash draw as Draw_0, the end step as Step_2, the touch as
// Collision_obj_player and the level's end as Destroy_0 ----

#define BOSS_PRECREATE(event) \
    GAME_EVENT(event) { bosses::DefineVariables(self); }
#define BOSS_FLASH_DRAW(event) \
    GAME_EVENT(event) { bosses::FlashDraw(self); }
#define BOSS_END_STEP(event) \
    GAME_EVENT(event) { bosses::EndStep(self); }
// In this event `other` is the player, whom TouchPlayer marks as dead.
#define BOSS_TOUCH(event) \
    GAME_EVENT(event) { bosses::TouchPlayer(self, other); }
#define BOSS_DESTROY(event, room) \
    GAME_EVENT(event) { bosses::EndLevel(self, room); }

// The three eyes share the variables and the flash draw but have no end step here: EyeStep
// destroys them itself at 90 hits, so they never stop the music or clear boss_is_alive.
BOSS_PRECREATE(cvx_Object_obj_boss_1_in_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_2_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_3_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_4_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_5_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_6_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_7_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_7_eye_1_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_7_eye_2_PreCreate_0)
BOSS_PRECREATE(cvx_Object_obj_boss_7_eye_3_PreCreate_0)

BOSS_FLASH_DRAW(cvx_Object_obj_boss_1_in_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_2_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_3_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_4_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_5_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_6_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_7_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_7_eye_1_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_7_eye_2_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_7_eye_3_Draw_0)
BOSS_FLASH_DRAW(cvx_Object_obj_boss_6_shield_Draw_0)

BOSS_END_STEP(cvx_Object_obj_boss_1_in_Step_2)
BOSS_END_STEP(cvx_Object_obj_boss_2_Step_2)
BOSS_END_STEP(cvx_Object_obj_boss_3_Step_2)
BOSS_END_STEP(cvx_Object_obj_boss_4_Step_2)
BOSS_END_STEP(cvx_Object_obj_boss_5_Step_2)
BOSS_END_STEP(cvx_Object_obj_boss_6_Step_2)
BOSS_END_STEP(cvx_Object_obj_boss_7_Step_2)

BOSS_TOUCH(cvx_Object_obj_boss_2_Collision_obj_player)
BOSS_TOUCH(cvx_Object_obj_boss_3_Collision_obj_player)
BOSS_TOUCH(cvx_Object_obj_boss_4_Collision_obj_player)
BOSS_TOUCH(cvx_Object_obj_boss_5_Collision_obj_player)

BOSS_DESTROY(cvx_Object_obj_boss_1_in_Destroy_0, assets::room::rm_level_1_out)
BOSS_DESTROY(cvx_Object_obj_boss_2_Destroy_0, assets::room::rm_level_3)
BOSS_DESTROY(cvx_Object_obj_boss_4_Destroy_0, assets::room::rm_level_5)
BOSS_DESTROY(cvx_Object_obj_boss_5_Destroy_0, assets::room::rm_level_6)
BOSS_DESTROY(cvx_Object_obj_boss_6_Destroy_0, assets::room::rm_level_6_out)

}  // namespace game
