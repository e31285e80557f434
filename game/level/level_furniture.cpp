// Checkpoint totems, paired teleporter pads and the boss warning.
#include <cmath>

#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/frontend/sprite_fonts.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game {

namespace {
constexpr int32_t kSoundCheckpoint = assets::sound::snd_checkpoint;
constexpr int32_t kSoundAlarmA = assets::sound::snd_alarm_beep;
constexpr int32_t kSoundAlarmB = assets::sound::snd_alarm_siren;
constexpr int32_t kSpriteTeleportRest = assets::sprite::spr_teleport;
constexpr int32_t kFlashShader = assets::shader::shd_flash;
const GameText kAlert("ALERT!");
}  // namespace

// ---- obj_totem_respawn, the checkpoint totem ----

GAME_EVENT(cvx_Object_obj_totem_respawn_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_touched", false);
}

GAME_EVENT(cvx_Object_obj_totem_respawn_Create_0) {
    // The Step sets `image_speed` to 0 while the totem is untouched or the game is paused, so the
    // original speed has to be saved first.
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
}

GAME_EVENT(cvx_Object_obj_totem_respawn_Step_0) {
    if (GamePaused()) {
        // Only the speed is zeroed, so a running totem freezes on its current image. The return
        // also holds the flash at its present strength.
        Set(self, "image_speed", 0);
        return;
    }
    if (GetBool(self, "is_touched")) {
        Set(self, "image_speed", Get(self, "cur_img_speed"));
    } else {
        Set(self, "image_speed", 0);
        Set(self, "image_index", 0);
    }
    // A touch sets this to 1, so the flash fades out over about 20 unpaused steps.
    if (Greater(GetReal(self, "flash_alpha"), 0)) Set(self, "flash_alpha", GetReal(self, "flash_alpha") - 0.05);
}

GAME_EVENT(cvx_Object_obj_totem_respawn_Collision_obj_player) {
    // The collision repeats on every step of contact. Without this check the sound and flash would
    // keep restarting, and walking back to an earlier totem would move the respawn point back to
    // it.
    if (GetBool(self, "is_touched")) return;
    Call(self, "audio_play_sound", {kSoundCheckpoint, 10, false});
    Set(self, "is_touched", true);
    Set(self, "flash_alpha", 1);
    // The player returns 64 pixels to the left of the totem: one at x 500 gives 436.
    SetGlobal("respawn_point_x", GetReal(self, "x") - 64);
    SetGlobal("respawn_point_y", Get(self, "y"));
}

void DrawSelfWithFlash(CInstance* self) {
    Call(self, "draw_self");
    if (Greater(GetReal(self, "flash_alpha"), 0)) {
        Call(self, "shader_set", {kFlashShader});
        Call(self, "draw_sprite_ext",
             {Get(self, "sprite_index"), Get(self, "image_index"), Get(self, "x"), Get(self, "y"),
              Get(self, "image_xscale"), Get(self, "image_yscale"), Get(self, "image_angle"), Get(self, "flash_color"),
              Get(self, "flash_alpha")});
        // The shader stays active until it is reset, so leaving this out would send later draws
        // through the flash as well.
        Call(self, "shader_reset");
    }
}

GAME_EVENT(cvx_Object_obj_totem_respawn_Draw_0) { DrawSelfWithFlash(self); }

void AnimateUnderPlayer(CInstance* self) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
    } else if (CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), kObjPlayer})) {
        // The pad's Create must have stored `cur_img_speed`, because the other two branches
        // overwrite `image_speed`.
        Set(self, "image_speed", Get(self, "cur_img_speed"));
    } else {
        Set(self, "image_speed", 0);
        Set(self, "image_index", 0);
    }
}

// ---- the teleporter pads: each pairs with the nearest pad of the other kind ----

namespace {

// Records a teleport request and does not carry it out: the pair of pads goes into two globals,
// and only the player's height is changed here.
void TeleportStep(CInstance* self, int32_t partner) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    Set(self, "player", Call(self, "instance_find", {kObjPlayer, 0}));
    const Value player = Get(self, "player");
    // `instance_find` gives noone when there is no player, so that is ruled out before the overlap
    // test and the write to the player.
    if (!Equal(player.Real(), kNoone) && CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), player})) {
        // Repeated for as long as they overlap, which holds the player 13 pixels above the pad's
        // origin: a pad at y 300 gives 287.
        SetOn(player, "y", GetReal(self, "y") - 13);
        SetGlobal("teleport_from", IdOf(self));
        SetGlobal("teleport_to", Call(self, "instance_nearest", {Get(self, "x"), Get(self, "y"), partner}));
    }
    Set(self, "last_frame", GetReal(self, "image_number") -
                                CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) /
                                    GetReal(self, "room_speed"));
    // With 8 images, a sprite speed of 15 and a room speed of 60, `last_frame` is 8 - 0.25 = 7.75,
    // so the resting sprite returns once the index reaches 6.75.
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1))
        Set(self, "sprite_index", kSpriteTeleportRest);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_teleport_a_Create_0) { Set(self, "cur_img_speed", Get(self, "image_speed")); }
GAME_EVENT(cvx_Object_obj_teleport_a_Step_0) { TeleportStep(self, kObjTeleportB); }
GAME_EVENT(cvx_Object_obj_teleport_b_Create_0) { Set(self, "cur_img_speed", Get(self, "image_speed")); }
GAME_EVENT(cvx_Object_obj_teleport_b_Step_0) { TeleportStep(self, kObjTeleportA); }

// ---- the boss warning ----

GAME_EVENT(cvx_Object_obj_alert_time_Create_0) {
    Set(self, "alert_timer", 0);
    Set(self, "is_finished", false);
    // The first blink comes after one step; the alarm then re-arms itself every 10 steps, even
    // during a pause, so that blinking can resume.
    Call(self, "alarm_set", {0, 1});
    // Both sounds loop, so every way this object can end has to stop them.
    Call(self, "audio_play_sound", {kSoundAlarmA, 10, true});
    Call(self, "audio_play_sound", {kSoundAlarmB, 10, true});
}

GAME_EVENT(cvx_Object_obj_alert_time_Alarm_0) {
    if (!GamePaused()) Set(self, "image_alpha", Equal(GetReal(self, "image_alpha"), 1) ? 0.2 : 1.0);
    if (GetBool(self, "is_finished")) {
        Set(self, "image_alpha", 1);
    } else {
        Call(self, "alarm_set", {0, 10});
    }
}

GAME_EVENT(cvx_Object_obj_alert_time_Step_0) {
    if (GamePaused()) return;
    // The timer must pass 450, so the warning ends on its 452nd unpaused step, when it reads 451.
    // The End Step event destroys the object in that same step.
    if (Greater(GetReal(self, "alert_timer"), 450) && !GetBool(self, "is_finished")) {
        Set(self, "is_finished", true);
    } else {
        Set(self, "alert_timer", GetReal(self, "alert_timer") + 1);
    }
    const Value song = GetGlobal("current_song");
    // The level song is faded towards silence and stopped once its gain is nearly 0. The playing
    // test keeps the stop from being repeated.
    Call(self, "audio_sound_gain", {song, 0, 800});
    if (CallBool(self, "audio_is_playing", {song}) && LessEq(CallReal(self, "audio_sound_get_gain", {song}), 0.01))
        Call(self, "audio_stop_sound", {song});
}

GAME_EVENT(cvx_Object_obj_alert_time_Step_2) {
    if (GetBool(self, "is_finished")) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_alert_time_Destroy_0) {
    Call(self, "audio_stop_sound", {kSoundAlarmA});
    Call(self, "audio_stop_sound", {kSoundAlarmB});
    // The two flags change together, so the level controller, which hides its banner while either
    // is set, sees no gap between warning and boss.
    SetGlobal("alert_time", false);
    SetGlobal("boss_time", true);
}

// A warning cut short by a room change (game over, quit to the menu) is not destroyed: its alarm
// loops are stopped here so they do not go on sounding in the next room.
GAME_EVENT(cvx_Object_obj_alert_time_Other_5) {
    Call(self, "audio_stop_sound", {kSoundAlarmA});
    Call(self, "audio_stop_sound", {kSoundAlarmB});
}

GAME_EVENT(cvx_Object_obj_alert_time_Draw_0) {
    Call(self, "draw_self");
    SpriteFont_Select(self, "bitmap_font_3");
    Call(self, "draw_set_halign", {1});
    Call(self, "draw_set_colour", {kColourWhite});
    // The text takes its own alpha argument, so it is matched to the sprite's here to make both
    // blink together.
    const double alpha = Equal(GetReal(self, "image_alpha"), 1) ? 1.0 : 0.2;
    Call(self, "draw_text_transformed_colour",
         {Get(self, "x"), GetReal(self, "y") - 10, kAlert, 2, 2, Get(self, "image_angle"), kColourWhite,
          kColourWhite, kColourWhite, kColourWhite, alpha});
}

}  // namespace game
