/*
 * Formats numbers for the HUD and draws its texts, and runs the closing part of a controller's GUI
 * draw: the level banner and the game-over sequence. Padding goes through the engine's own
 * `string` and `string_repeat`, and the drawing helpers read the caller's `image_angle`. Timers
 * and pulse counters live as variables on the calling instance, which has to create them before
 * its first draw. They advance once per draw call, so calling a helper twice in a frame doubles
 * its speed.
 */
#include "game/level/hud_text.h"

#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {

const GameText kZero("0");
const GameText kOpen("[");
const GameText kClose("]");
const GameText kGameOver("GAME OVER");
const GameText kMain("main");
const GameText kHighscore("highscore");

// `v` with leading zeros up to `width` characters (a repeat count of 0 or below gives nothing).
std::string Padded(CInstance* self, const Value& v, double width) {
    const std::string digits = Hud_String(self, v);
    // For 123 and a width of 8 the fill is 5, giving "00000123"; nine digits give -1 and no zeros.
    const double fill = width - static_cast<double>(digits.size());
    return Call(self, "string_repeat", {kZero, fill}).Text() + digits;
}

}  // namespace

std::string Hud_String(CInstance* self, const Value& v) { return Call(self, "string", {v}).Text(); }

std::string Hud_EightDigits(CInstance* self, const Value& v) { return Padded(self, v, 8); }

Value Hud_HighScore(CInstance* self) {
    const Value score = Get(self, "score");
    return Greater(score.Real(), GlobalReal("highscore")) ? score : GetGlobal("highscore");
}

std::string Hud_Bracketed(CInstance* self, const Value& v) {
    return std::string(kOpen.Text()) + Padded(self, v, 2) + kClose.Text();
}

void Hud_Text(CInstance* self, double x, double y, const Value& text) {
    Call(self, "draw_text_transformed", {x, y, text, 1.2, 1.2, Get(self, "image_angle")});
}

void Hud_TextColour(CInstance* self, double x, double y, const Value& text, int32_t c1, int32_t c2, int32_t c3,
                    int32_t c4, double alpha) {
    Call(self, "draw_text_transformed_colour",
         {x, y, text, 1.2, 1.2, Get(self, "image_angle"), c1, c2, c3, c4, alpha});
}

void Hud_Pulse(CInstance* self, const char* counter, const char* step, double bound) {
    Set(self, counter, GetReal(self, counter) + GetReal(self, step));
    // The step turns after the add, so from 0 with step 1 and bound 25 the counter climbs to 25,
    // then falls back to 0 and climbs again.
    if (GreaterEq(GetReal(self, counter), bound) || LessEq(GetReal(self, counter), 0))
        Set(self, step, -GetReal(self, step));
}

void Hud_BannerAndGameOver(CInstance* self, const Value& banner, bool bannerAllowed,
                           const std::function<void()>& afterSave) {
    if (GamePaused()) return;

    if (GlobalBool("show_level") && Less(GetReal(self, "show_level_delay"), 300) && bannerAllowed) {
        Hud_Pulse(self, "time", "increase", 25);
        Call(self, "draw_set_halign", {1});
        Hud_TextColour(self, 320, 170, banner, kColourWhite, kColourWhite, kColourWhite, kColourWhite,
                       Lerp(0, 1, GetReal(self, "time") / 25));
        Call(self, "draw_set_alpha", {1});
        Set(self, "show_level_delay", GetReal(self, "show_level_delay") + 1);
    } else {
        // This also runs when the banner is merely not allowed, so a blocked banner is dropped
        // rather than postponed. The zeroed delay gives the next banner its full 300 draws.
        Set(self, "show_level_delay", 0);
        SetGlobal("show_level", false);
    }

    if (!GlobalBool("game_over") || GlobalBool("continue_game")) return;
    Hud_Pulse(self, "time2", "increase2", 25);
    Call(self, "draw_set_halign", {1});
    Hud_TextColour(self, 320, 170, kGameOver, kColourRed, kColourRed, kColourPurple, kColourPurple,
                   Lerp(0, 1, GetReal(self, "time2") / 25));
    Call(self, "draw_set_alpha", {1});
    Call(self, "audio_stop_sound", {GetGlobal("current_song")});
    const int32_t sound = assets::sound::snd_game_over;
    // `sound_over` keeps the sound from starting again once it has finished, as this code runs on
    // every draw until the room changes.
    if (!CallBool(self, "audio_is_playing", {sound}) && !GetBool(self, "sound_over")) {
        Call(self, "audio_play_sound", {sound, 10, false});
        Set(self, "sound_over", true);
    }
    // The test comes before the decrement, so a delay of 400 gives 400 draws of "GAME OVER" and
    // the exit on the next one.
    if (LessEq(GetReal(self, "game_over_delay"), 0)) {
        // The high score is saved before anything else, so nothing after it can lose it.
        Call(self, "ini_open", {GetGlobal("fname")});
        Call(self, "ini_write_real", {kMain, kHighscore, GetGlobal("highscore")});
        Call(self, "ini_close");
        // Runs before the controller is destroyed because the callback may still write to it.
        if (afterSave) afterSave();
        Call(self, "instance_destroy", {kObjPlayer});
        Call(self, "instance_destroy");
        Call(self, "room_goto", {assets::room::rm_intro});
    }
    Set(self, "game_over_delay", GetReal(self, "game_over_delay") - 1);
}

}  // namespace game
