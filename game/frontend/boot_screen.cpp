// obj_intro, the boot room's controller: reads the settings file "vosk.ini" (or creates it with the
// defaults), turns the stored pad labels into button codes, loads the two audio groups at the
// stored volumes, then shows three splash images, each change hidden behind a fade to black, starts
// the title music and leaves for the opening story (room 14).
#include <algorithm>
#include <utility>

#include "game/common/game_music.h"
#include "game/common/game_text.h"
#include "game_assets.h"
#include "game/common/game_objects.h"
#include "game/frontend/boot.h"
#include "game/frontend/frontend_common.h"
#include "game/level/game_globals.h"
#include "game/level/settings_scripts.h"

namespace game {

namespace {

const GameText kFileName("vosk.ini");
const GameText kMain("main");
const GameText kHighscore("highscore");
const GameText kMusicVolume("music_volume");
const GameText kSfxVolume("sfx_volume");
const GameText kScanlines("scanlines");
const GameText kFullscreen("fullscreen");
const GameText kButton1("joypad_button_1");
const GameText kButton2("joypad_button_2");
const GameText kButton3("joypad_button_3");
const GameText kButtonStart("joypad_button_start");
const GameText kA("A");
const GameText kB("B");
const GameText kX("X");
const GameText kStart("START");

constexpr int32_t kObjFader = assets::object::obj_fader;
constexpr int32_t kSoundTitle = assets::sound::snd_song_title;
constexpr int32_t kSpriteSplash1 = assets::sprite::spr_splash_1;
constexpr int32_t kSpriteSplash2 = assets::sprite::spr_splash_2;
constexpr int32_t kSpriteLogo = assets::sprite::spr_splash_3;
constexpr int32_t kSpriteScanlines = assets::sprite::spr_scanlines;
constexpr int32_t kStoryRoom = assets::room::rm_story;
constexpr double kFadeSpeed = 0.0075;
constexpr double kNoButton = -1;

// The button code of a stored label; a label the pad does not have is no button.
Value ButtonOf(CInstance* self, const Value& label) {
    Set(self, "function_button", kNoButton);
    return scr_get_button_function(self, label);
}

double ReadVolume(CInstance* self, const GameText& key) {
    // A stored volume outside 0..1 would reach the audio group as it stands: it is brought back.
    return std::clamp(CallReal(self, "ini_read_real", {kMain, key, 0.7}), 0.0, 1.0);
}

void SetButtonCodes(CInstance* self) {
    SetGlobal("joy_fire_button", ButtonOf(self, GetGlobal("joypad_button_1")));
    SetGlobal("joy_second_button", ButtonOf(self, GetGlobal("joypad_button_2")));
    SetGlobal("joy_third_button", ButtonOf(self, GetGlobal("joypad_button_3")));
    SetGlobal("joy_start_button", ButtonOf(self, GetGlobal("joypad_button_start")));
}

// A fader over everything that fades to black and back at the boot pace.
Value NewFader(CInstance* self) {
    const Value fader = Call(self, "instance_create_depth", {0, 0, -999, kObjFader});
    SetOn(fader, "fade_in_speed", kFadeSpeed);
    SetOn(fader, "fade_out_speed", kFadeSpeed);
    return fader;
}

}  // namespace

void Boot_ReadSettings(CInstance* self) {
    SetGlobal("fname", kFileName);
    if (CallBool(self, "file_exists", {GetGlobal("fname")})) {
        Call(self, "ini_open", {GetGlobal("fname")});
        SetGlobal("highscore", Call(self, "ini_read_real", {kMain, kHighscore, 0}));
        SetGlobal("music_volume", ReadVolume(self, kMusicVolume));
        SetGlobal("sfx_volume", ReadVolume(self, kSfxVolume));
        SetGlobal("joypad_button_1", Call(self, "ini_read_string", {kMain, kButton1, kA}));
        SetGlobal("joypad_button_2", Call(self, "ini_read_string", {kMain, kButton2, kB}));
        SetGlobal("joypad_button_3", Call(self, "ini_read_string", {kMain, kButton3, kX}));
        SetGlobal("joypad_button_start", Call(self, "ini_read_string", {kMain, kButtonStart, kStart}));
        SetButtonCodes(self);
        Set(self, "sc", Call(self, "ini_read_real", {kMain, kScanlines, 3}));
        Set(self, "fs", Call(self, "ini_read_real", {kMain, kFullscreen, 3}));
        SetGlobal("scanlines", Equal(GetReal(self, "sc"), 1));
        SetGlobal("fullscreen", Equal(GetReal(self, "fs"), 1));
        Call(self, "ini_close");
    } else {
        Call(self, "ini_open", {GetGlobal("fname")});
        Call(self, "ini_write_real", {kMain, kHighscore, 0});
        Call(self, "ini_write_real", {kMain, kMusicVolume, 0.7});
        Call(self, "ini_write_real", {kMain, kSfxVolume, 0.7});
        Call(self, "ini_write_real", {kMain, kScanlines, 0});
        Call(self, "ini_write_real", {kMain, kFullscreen, 1});
        Call(self, "ini_write_string", {kMain, kButton1, kA});
        Call(self, "ini_write_string", {kMain, kButton2, kB});
        Call(self, "ini_write_string", {kMain, kButton3, kX});
        Call(self, "ini_write_string", {kMain, kButtonStart, kStart});
        Call(self, "ini_close");
        Globals_DefaultSettings(self);
    }
}

void Boot_LoadAudioGroups(CInstance* self) {
    Music_LoadGroup(self);
    Call(self, "audio_group_load", {2});
    Call(self, "audio_group_set_gain", {2, GetGlobal("sfx_volume"), 0});
}

void Boot_EnsureFontHolder(CInstance* self) {
    if (!CallBool(self, "instance_exists", {kObjBitmapFont})) Call(self, "instance_create_depth", {0, 0, 0, kObjBitmapFont});
}

void Boot_StartInPlayRoom(CInstance* self) {
    if (!GetGlobal("joy_fire_button").IsUndefined()) return;
    Boot_ReadSettings(self);
    Globals_StartUp(self);
    Boot_LoadAudioGroups(self);
    Globals_NewGame(self);
    // The level of the room, as the exits would have counted it on the way there.
    static const std::pair<int32_t, double> kLevelOfRoom[] = {
        {assets::room::rm_level_1, 1}, {assets::room::rm_level_1_out, 1}, {assets::room::rm_level_2, 2},
        {assets::room::rm_level_3, 3}, {assets::room::rm_level_4, 4},     {assets::room::rm_level_5, 5},
        {assets::room::rm_level_6, 6}, {assets::room::rm_level_6_out, 6}, {assets::room::rm_level_7, 7}};
    const double room = GetReal(self, "room");
    for (const auto& [index, level] : kLevelOfRoom) {
        if (Equal(room, index)) SetGlobal("level", level);
    }
    Boot_EnsureFontHolder(self);
}

GAME_EVENT(cvx_Object_obj_intro_Create_0) {
    Boot_ReadSettings(self);
    Globals_StartUp(self);
    Boot_LoadAudioGroups(self);

    Set(self, "draw_intro", 1);
    Set(self, "is_showing_logo", false);
    Set(self, "logo_count", 0);
    Set(self, "menu_jump", false);
    Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 1});
    Set(self, "is_playing", false);
    Set(self, "music_tried", false);
}

GAME_EVENT(cvx_Object_obj_intro_Step_0) {
    // The music's group loads in the background: the title music is tried from the first step its
    // group is loaded until it plays (an earlier try would only log that the group is not loaded).
    // The splash timing counts from the first try, as it would had the music started then. Without
    // the music's file there is nothing to wait for: the boot has said so once and the splash runs on.
    if (!GetBool(self, "is_playing") && !Music_Unavailable() && Music_Ready(self, kSoundTitle) &&
        !CallBool(self, "audio_is_playing", {kSoundTitle})) {
        if (Music_Start(self, kSoundTitle)) {
            SetGlobal("current_song", kSoundTitle);
            Set(self, "is_playing", true);
        }
        if (!GetBool(self, "music_tried")) {
            Set(self, "music_tried", true);
            Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 1});
        }
    }

    if (Greater(GetReal(self, "draw_intro"), 0)) {
        Set(self, "fader", Call(self, "instance_find", {kObjFader, 0}));
        const Value fader = Get(self, "fader");
        const bool haveFader = !Equal(fader.Real(), kNoone);
        if (haveFader && !GetBool(self, "is_showing_logo") && GreaterEq(GetOn(fader, "image_alpha").Real(), 1)) {
            Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 1});
            Set(self, "draw_intro", GetReal(self, "draw_intro") + 1);
        }
        if (GetBool(self, "is_showing_logo")) Set(self, "logo_count", GetReal(self, "logo_count") + 1);
        if (Greater(GetReal(self, "logo_count"), 400) && GetBool(self, "is_showing_logo")) {
            Set(self, "is_showing_logo", false);
            Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 1});
            Set(self, "menu_jump", true);
        }
        if (!GetBool(self, "menu_jump")) {
            Set(self, "menu_jump", KeyPressed(self, kKeyZ) || KeyPressed(self, kKeyEnter) ||
                                       KeyPressed(self, kKeySpace) || PadPressed(self, kPadFace1) ||
                                       PadPressed(self, kPadFace3));
        }
        if (GetBool(self, "menu_jump")) {
            if (haveFader) {
                SetOn(fader, "next_room", kStoryRoom);
            } else {
                Set(self, "fader", NewFader(self));
            }
        }
        scp_active_scanlines(self);
        scp_active_fullscreen(self);
    }
}

// Once a skip has been asked for, the step keeps a fader bound for the story: a second one made here
// would outlive the boot room (faders are persistent) and go to the story again from wherever the
// player is by then.
GAME_EVENT(cvx_Object_obj_intro_Alarm_0) {
    const double image = GetReal(self, "draw_intro");
    if (Greater(image, 0) && Less(image, 10) && !GetBool(self, "is_showing_logo") && !GetBool(self, "menu_jump"))
        Set(self, "fader", NewFader(self));
}

GAME_EVENT(cvx_Object_obj_intro_Draw_64) {
    const double image = GetReal(self, "draw_intro");
    int32_t sprite = -1;
    if (Equal(image, 1)) sprite = kSpriteSplash1;
    if (Equal(image, 2)) sprite = kSpriteSplash2;
    if (Equal(image, 3)) {
        sprite = kSpriteLogo;
        Set(self, "is_showing_logo", true);
    }
    if (sprite >= 0) {
        Call(self, "draw_sprite",
             {sprite, 0, GetReal(self, "room_width") / 2, GetReal(self, "room_height") / 2});
    }
}

GAME_EVENT(cvx_Object_obj_intro_Draw_75) {
    if (GlobalBool("scanlines")) Call(self, "draw_sprite_ext", {kSpriteScanlines, 0, 0, 0, 1, 1, 0, kColourWhite, 0.5});
    Call(self, "window_set_fullscreen", {GlobalBool("fullscreen")});
}

}  // namespace game
