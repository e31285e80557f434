// obj_pause, which the level rooms hold: P or the pad's start button pauses and resumes the game
// and its sound. obj_quit_confirm: the YES/NO question over the game that returns to where the
// player was, goes back to the main menu, or ends the game when asked from the menu.
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game_assets.h"
#include "game/frontend/frontend_common.h"
#include "game/frontend/sprite_fonts.h"

namespace game {

namespace {

const GameText kPaused("PAUSED");
const GameText kSure("ARE YOU SURE");
const GameText kWantTo("YOU WANT TO");
const GameText kQuit("QUIT ?");

constexpr int32_t kSoundConfirm = assets::sound::snd_menu_confirm;
constexpr int32_t kSoundMove = assets::sound::snd_menu_move;
constexpr int32_t kSoundTitle = assets::sound::snd_song_title;
constexpr int32_t kSpriteDialogOpening = assets::sprite::spr_dialog_open;
constexpr int32_t kSpriteDialog = assets::sprite::spr_dialog_box;
constexpr int32_t kMenuRoom = assets::room::rm_menu;
constexpr double kDialogDepth = -1001;  // the fades between rooms are at -1000

}  // namespace

GAME_EVENT(cvx_Object_obj_pause_Create_0) {
    SetGlobal("pause", false);
    Set(self, "time", 0);
    Set(self, "increase", 1);
}

GAME_EVENT(cvx_Object_obj_pause_Step_0) {
    Set(self, "pause_pressed", KeyPressed(self, kKeyP) || PadPressed(self, kPadStart));
    if (!GetBool(self, "pause_pressed")) return;
    if (!GamePaused() && !GlobalBool("game_over")) {
        SetGlobal("pause", true);
        Call(self, "audio_pause_all");
    } else if (GamePaused()) {
        SetGlobal("pause", false);
        Call(self, "audio_resume_all");
    }
}

GAME_EVENT(cvx_Object_obj_pause_Draw_64) {
    if (!GamePaused() || GlobalBool("begin_quit")) return;
    Frontend_Pulse(self);
    SpriteFont_Select(self, "bitmap_font_2");
    Call(self, "draw_set_halign", {1});
    const double alpha = Frontend_PulseAlpha(self);
    Call(self, "draw_text_transformed_colour", {320, 170, kPaused, 1.5, 1.5, Get(self, "image_angle"), kColourOrange,
                                                kColourOrange, kColourRed, kColourRed, alpha});
    Call(self, "draw_set_alpha", {1});
}

GAME_EVENT(cvx_Object_obj_quit_confirm_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
}

GAME_EVENT(cvx_Object_obj_quit_confirm_Create_0) {
    // In front of everything the room draws, whatever layer its opener put it on: at depth -1 the
    // hud layer's instances (the main menu's entries, the darkness of a dark room) drew over it.
    Set(self, "depth", kDialogDepth);
    Set(self, "cur_menu_item", 1);
    Set(self, "time", 0);
    Set(self, "increase", 1);
    Set(self, "last_frame", 0);
    SetGlobal("pause", true);
    Call(self, "audio_pause_all");
    Set(self, "menu_move", 0);
    Set(self, "cursor_moved", false);
}

GAME_EVENT(cvx_Object_obj_quit_confirm_Step_0) {
    const int move = Frontend_SidewaysMove(self);
    if (move != 0) {
        Set(self, "cur_menu_item", GetReal(self, "cur_menu_item") + move);
        Call(self, "audio_play_sound", {kSoundMove, 10, false});
    }
    if (Less(GetReal(self, "cur_menu_item"), 0)) Set(self, "cur_menu_item", 0);
    if (Greater(GetReal(self, "cur_menu_item"), 1)) Set(self, "cur_menu_item", 1);

    Set(self, "menu_start", Frontend_ConfirmPressed(self));
    const bool confirm = GetBool(self, "menu_start");
    const double answer = GetReal(self, "cur_menu_item");
    if (confirm && Equal(answer, 0)) {
        if (!Equal(GetReal(self, "room"), kMenuRoom)) {
            // The sounds the dialog paused are stopped, not left paused for a later resume to bring
            // back over the menu's music.
            Call(self, "audio_stop_all");
            Call(self, "audio_play_sound", {kSoundConfirm, 10, false});
            Set(self, "is_alive", false);
            Call(self, "instance_destroy", {kObjPlayer});
            Call(self, "instance_destroy", {kObjLevel});
            SetGlobal("begin_quit", false);
            SetGlobal("pause", false);
            SetGlobal("game_over", false);
            Call(self, "audio_play_sound", {kSoundTitle, 10, true});
            Call(self, "room_goto", {kMenuRoom});
        } else {
            Call(self, "audio_play_sound", {kSoundConfirm, 10, false});
            Call(self, "game_end");
        }
    }
    if (confirm && Equal(answer, 1)) {
        Call(self, "audio_resume_all");
        Call(self, "audio_play_sound", {kSoundConfirm, 10, false});
        SetGlobal("begin_quit", false);
        SetGlobal("pause", false);
        Set(self, "is_alive", false);
    }

    const double room = GetReal(self, "room");
    if (Equal(room, 1) || Equal(room, 3)) {
        Set(self, "start_x", 320);
        Set(self, "start_y", 170);
    } else {
        Set(self, "start_x", GetGlobal("x_camera_center"));
        Set(self, "start_y", GetGlobal("y_camera_center"));
    }
    Set(self, "x", Get(self, "start_x"));
    Set(self, "y", Get(self, "start_y"));

    if (Equal(GetReal(self, "sprite_index"), kSpriteDialogOpening)) {
        Set(self, "last_frame", GetReal(self, "image_number") -
                                    CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) /
                                        GetReal(self, "room_speed"));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame"))) Set(self, "sprite_index", kSpriteDialog);
    }
}

GAME_EVENT(cvx_Object_obj_quit_confirm_Step_2) {
    if (!GetBool(self, "is_alive")) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_quit_confirm_Draw_0) {
    Call(self, "draw_self");
    SpriteFont_Select(self, "bitmap_font_3");
    Call(self, "draw_set_halign", {0});
    Call(self, "draw_set_colour", {kColourWhite});
    if (!Equal(GetReal(self, "sprite_index"), kSpriteDialog)) return;
    const double x = GetReal(self, "start_x");
    const double y = GetReal(self, "start_y");
    Call(self, "draw_text", {x - 25, y - 26, kSure});
    Call(self, "draw_text", {x - 25, y - 16, kWantTo});
    Call(self, "draw_text", {x - 25, y - 6, kQuit});
    Frontend_Pulse(self);
    Frontend_DrawAnswers(self, x - 25, x + 5, y + 10, GetReal(self, "cur_menu_item"));
}

}  // namespace game
