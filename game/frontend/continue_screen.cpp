// obj_continue, which the level rooms hold: while the level controller asks for a continue, the
// question "CONTINUE [n] ?" with YES and NO and a nine-second countdown. YES gives a fresh set of
// lives and a score of 0; NO or the end of the countdown ends the game.
#include <cmath>
#include <string>

#include "game/common/game_text.h"
#include "game_assets.h"
#include "game/frontend/frontend_common.h"
#include "game/frontend/sprite_fonts.h"

namespace game {

namespace {

const GameText kContinue("CONTINUE [");
const GameText kClose("] ?");
constexpr int32_t kSoundAnswer = assets::sound::snd_pickup;

// Shared by Step and Draw, so input, drawing and countdown stop together on pause, and no question
// appears once continue_times is used up.
bool Active() {
    return GlobalBool("continue_game") && Greater(GlobalReal("continue_times"), 0) && !GamePaused();
}

}  // namespace

// time 0 with increase 1 is the start Frontend_Pulse needs, and cur_menu_item -1 means no answer
// is selected.
GAME_EVENT(cvx_Object_obj_continue_Create_0) {
    Set(self, "time", 0);
    Set(self, "increase", 1);
    Set(self, "cur_menu_item", -1);
    Set(self, "continue_counter", 9);
    Set(self, "menu_move", 0);
    Set(self, "cursor_moved", false);
}

GAME_EVENT(cvx_Object_obj_continue_Step_0) {
    if (!Active()) return;
    // Nothing is selected until the first move, which selects YES whichever way it goes.
    const int move = Frontend_SidewaysMove(self);
    if (move != 0) {
        Set(self, "cur_menu_item", GetReal(self, "cur_menu_item") + move);
        if (Less(GetReal(self, "cur_menu_item"), 0)) Set(self, "cur_menu_item", 0);
        // Moves do not wrap: going right from NO stays on NO.
        if (Greater(GetReal(self, "cur_menu_item"), 1)) Set(self, "cur_menu_item", 1);
    }
    Set(self, "menu_start", Frontend_ConfirmPressed(self));
    if (!GetBool(self, "menu_start")) return;
    // Still -1 if no move was made, and then confirming matches neither branch and does nothing.
    const double answer = GetReal(self, "cur_menu_item");
    if (Equal(answer, 0)) {
        Call(self, "audio_play_sound", {kSoundAnswer, 10, false});
        SetGlobal("game_over", false);
        SetGlobal("continue_game", false);
        SetGlobal("continue_times", GlobalReal("continue_times") - 1);
        // Refilled so that the next continue starts from a full nine seconds.
        Set(self, "continue_counter", 9);
        Set(self, "score", 0);
        const double skill = GlobalReal("player_skill");
        // Skill 1 gives 5 lives, 2 and 3 give 3; another value leaves lives unchanged.
        if (Equal(skill, 1)) Set(self, "lives", 5);
        if (Equal(skill, 2) || Equal(skill, 3)) Set(self, "lives", 3);
    } else if (Equal(answer, 1)) {
        Call(self, "audio_resume_all");
        Call(self, "audio_play_sound", {kSoundAnswer, 10, false});
        SetGlobal("game_over", true);
        SetGlobal("continue_game", false);
    }
}

// Draws the dialog and also runs its clock, so the countdown advances with drawn frames and not in
// Step.
GAME_EVENT(cvx_Object_obj_continue_Draw_64) {
    if (!Active()) return;
    SpriteFont_Select(self, "bitmap_font_2");
    Call(self, "draw_set_colour", {kColourWhite});
    Call(self, "draw_set_halign", {1});
    const Value angle = Get(self, "image_angle");
    // The number in brackets is the continues left, not the seconds.
    const std::string question = std::string(kContinue.Text()) +
                                 Call(self, "string", {GetGlobal("continue_times")}).Text() + kClose.Text();
    Call(self, "draw_text_transformed", {320, 124, question, 1.5, 1.5, angle});
    Frontend_Pulse(self);
    // Draws nothing while the selection is -1, so YES and NO appear after the first move.
    Frontend_DrawAnswers(self, 290, 340, 144, GetReal(self, "cur_menu_item"));
    // delta_time is in microseconds, so the counter falls in real seconds whatever the frame rate.
    Set(self, "continue_counter", GetReal(self, "continue_counter") - GetReal(self, "delta_time") / 1000000);
    const double alpha = Frontend_PulseAlpha(self);
    // Rounding up shows 9 for 8.2 left and reaches 0 when the time has fully run out, which is
    // what ends the dialog below.
    const double seconds = std::ceil(GetReal(self, "continue_counter"));
    Call(self, "draw_set_alpha", {alpha});
    Call(self, "draw_text_transformed_colour", {320, 180, Call(self, "string", {seconds}), 8, 8, angle, kColourRed,
                                                kColourRed, kColourPurple, kColourPurple, alpha});
    // The draw alpha is shared state, so it is put back to keep later drawing opaque.
    Call(self, "draw_set_alpha", {1});
    // Sets the same two globals as answering NO.
    if (LessEq(seconds, 0)) {
        SetGlobal("continue_game", false);
        SetGlobal("game_over", true);
    }
}

}  // namespace game
