/*
 * Gives dialogs their blinking highlight, their input and their answer drawing, and stores single
 * settings. State lives on the calling instance: the pulse works on `time` and `increase`, the
 * sideways move on `menu_move` and `cursor_moved`, so the caller's Create must set these first. A
 * screen advances the pulse once per drawn frame, then draws with the alpha derived from it.
 */
#include "game/frontend/frontend_common.h"

#include "game/common/game_text.h"

namespace game {

namespace {
const GameText kMain("main");
const GameText kYes("YES");
const GameText kNo("NO");
constexpr double kStickThreshold = 0.18;
}  // namespace

// From 0 with increase 1 it climbs to 25, flips and falls back to 0, a cycle of 50 calls.
void Frontend_Pulse(CInstance* self) {
    Set(self, "time", GetReal(self, "time") + GetReal(self, "increase"));
    if (GreaterEq(GetReal(self, "time"), 25) || LessEq(GetReal(self, "time"), 0))
        Set(self, "increase", -GetReal(self, "increase"));
}

// At time 5 the alpha is 0.2.
double Frontend_PulseAlpha(CInstance* self) { return Lerp(0, 1, GetReal(self, "time") / 25); }

bool KeyPressed(CInstance* self, int32_t key) { return CallBool(self, "keyboard_check_pressed", {key}); }
bool PadPressed(CInstance* self, int32_t button) {
    return CallBool(self, "gamepad_button_check_pressed", {0, button});
}

bool Frontend_ConfirmPressed(CInstance* self) {
    return KeyPressed(self, kKeyZ) || KeyPressed(self, kKeyEnter) || PadPressed(self, kPadFace1) ||
           PadPressed(self, kPadFace3);
}

int Frontend_SidewaysMove(CInstance* self) {
    Set(self, "joy_axis", Call(self, "gamepad_axis_value", {0, kPadAxisLH}));
    const double axis = GetReal(self, "joy_axis");
    Set(self, "axis_right",
        Greater(axis, kStickThreshold) || KeyPressed(self, kKeyRight) || PadPressed(self, kPadRight));
    Set(self, "axis_left",
        Less(axis, -kStickThreshold) || KeyPressed(self, kKeyLeft) || PadPressed(self, kPadLeft));
    const bool left = GetBool(self, "axis_left");
    const bool right = GetBool(self, "axis_right");
    // A held direction has already moved the cursor, so the move drops to 0 until release; right
    // wins when both are pressed.
    if (GetBool(self, "cursor_moved")) {
        Set(self, "menu_move", 0);
    } else if (right) {
        Set(self, "menu_move", 1);
        Set(self, "cursor_moved", true);
    } else if (left) {
        Set(self, "menu_move", -1);
        Set(self, "cursor_moved", true);
    }
    // Both directions must be released before another move counts, so swinging straight from right
    // to left gives none.
    if (!left && !right) Set(self, "cursor_moved", false);
    // Set after the axis was sampled, so it affects later reads.
    Call(self, "gamepad_set_axis_deadzone", {0, 0.5});
    const double move = GetReal(self, "menu_move");
    return Equal(move, -1) ? -1 : Equal(move, 1) ? 1 : 0;
}

void Settings_WriteReal(CInstance* self, const GameText& key, const Value& value) {
    // The file name comes from global fname, which Boot_ReadSettings sets, so that must have run
    // before.
    Call(self, "ini_open", {GetGlobal("fname")});
    // Despite the name, text such as a pad label is accepted and written as a string.
    Call(self, value.IsString() ? "ini_write_string" : "ini_write_real", {kMain, key, value});
    Call(self, "ini_close");
}

// Font and alignment are left to the caller.
void Frontend_DrawAnswers(CInstance* self, double yesX, double noX, double y, double selected) {
    if (!Equal(selected, 0) && !Equal(selected, 1)) return;
    const Value angle = Get(self, "image_angle");
    const double pulse = Frontend_PulseAlpha(self);
    const auto answer = [&](double x, const GameText& text, bool chosen) {
        if (chosen) {
            Call(self, "draw_text_transformed_colour",
                 {x, y, text, 1, 1, angle, kColourLime, kColourLime, kColourGreen, kColourGreen, pulse});
        } else {
            Call(self, "draw_text_transformed_colour",
                 {x, y, text, 1, 1, angle, kColourRed, kColourRed, kColourPurple, kColourPurple, 1});
        }
    };
    answer(yesX, kYes, Equal(selected, 0));
    answer(noX, kNo, Equal(selected, 1));
}

}  // namespace game
