// The Interaction group of built-ins ("Interaction.."): one list, registered once in its fixed order
// (built-in ids are positions, so the order is part of the contract with compiled code). The
// keyboard, mouse and gesture natives live with the input layer (input/input_builtins.h), the
// high-score table with the files layer (files/high_score.h); the dialogs are not built yet and
// answer through the shared not-built native.
#include <cstdio>
#include <string>

#include "core/argument_coercion.h"
#include "core/builtin_registry.h"
#include "core/console.h"
#include "core/script_error.h"
#include "core/script_string.h"
#include "core/text_builder.h"
#include "draw/text.h"
#include "files/high_score.h"
#include "input/input_builtins.h"
#include "input/input_entry.h"
#include "objects/objects_entry.h"

namespace {

void ReturnNone(RValue& result) {
    RValue_ReleaseIfCounted(result);
    RValue_InitUndefined(result);
}

void F_ShowError(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TextBuilder builder;
    RValue_AppendText(&builder, args[0]);
    std::string text = TextBuilder_Text(&builder);
    if (text.size() > 1023) text.resize(1023);
    ReturnNone(result);
    // Taken literally, never as a format.
    Error_RaiseText(text.c_str());
}

void F_ShowInfo(RValue& result, CInstance*, CInstance*, int, RValue*) {
    DebugConsole().Output("show_info(str) not supported");
    ReturnNone(result);
}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, RValue*) {
    DebugConsole().Output("load_info(str) not supported");
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, 0.0);
}

void F_HighscoreClear(RValue& result, CInstance*, CInstance*, int, RValue*) {
    HighScore_Clear();
    ReturnNone(result);
}

void F_HighscoreAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string name = Arg_GetString(args, 0);
    HighScore_Add(name.c_str(), Arg_GetInt32(args, 1));
    ReturnNone(result);
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, HighScore_GetValue(Arg_GetInt32(args, 0)));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_ReleaseIfCounted(result);
    RValue_FromText(result, HighScore_GetName(Arg_GetInt32(args, 0)));
}

// Ten rows (y2 - y1) / 10 pixels apart: the name at x1, the score right-aligned to end at x2, in the
// current font.
void F_DrawHighscore(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t x1 = Arg_GetInt32(args, 0);
    const int32_t y1 = Arg_GetInt32(args, 1);
    const int32_t x2 = Arg_GetInt32(args, 2);
    const int32_t y2 = Arg_GetInt32(args, 3);
    const int32_t rowHeight = (y2 - y1) / 10;
    for (int32_t place = 1; place <= kHighScorePlaces; ++place) {
        const auto y = static_cast<float>(y1 + (place - 1) * rowHeight);
        GR_Text_Draw(static_cast<float>(x1), y, HighScore_GetName(place), -1, -1);
        char score[16];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
        GR_Text_Draw(static_cast<float>(x2 - GR_Text_Width(score, -1, -1)), y, score, -1, -1);
    }
    ReturnNone(result);
}

}  // namespace

void Interaction_RegisterFunctions() {
    const bool format2 = Input_GameFormat2();
    Builtin_Register("show_message", Builtin_NotBuilt, 1, 0);
    Builtin_Register("show_question", Builtin_NotBuilt, 1, 0);
    Builtin_Register("show_message_async", Builtin_NotBuilt, 1, 0);
    Builtin_Register("show_question_async", Builtin_NotBuilt, 1, 0);
    Builtin_Register("show_error", F_ShowError, 2, 0);
    Builtin_Register("show_info", F_ShowInfo, 0, 0);
    Builtin_Register("load_info", F_LoadInfo, 1, 0);
    Builtin_Register("highscore_clear", F_HighscoreClear, 0, 0);
    Builtin_Register("highscore_add", F_HighscoreAdd, 2, 0);
    Builtin_Register("highscore_value", F_HighscoreValue, 1, 0);
    Builtin_Register("highscore_name", F_HighscoreName, 1, 0);
    Builtin_Register("draw_highscore", F_DrawHighscore, 4, 0);
    Builtin_Register("get_integer", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_integer_async", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_string", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_string_async", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_login_async", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_open_filename", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_save_filename", Builtin_NotBuilt, 2, 0);
    Builtin_Register("get_open_filename_ext", Builtin_NotBuilt, 4, 0);
    Builtin_Register("get_save_filename_ext", Builtin_NotBuilt, 4, 0);
    Builtin_Register("keyboard_get_numlock", F_KeyboardGetNumlock, 0, 0);
    Builtin_Register("keyboard_set_numlock", F_KeyboardSetNumlock, 1, 0);
    Builtin_Register("keyboard_key_press", F_KeyboardKeyPress, 1, 0);
    Builtin_Register("keyboard_key_release", F_KeyboardKeyRelease, 1, 0);
    Builtin_Register("keyboard_set_map", F_KeyboardSetMap, 2, 0);
    Builtin_Register("keyboard_get_map", F_KeyboardGetMap, 1, 0);
    Builtin_Register("keyboard_unset_map", F_KeyboardUnsetMap, 0, 0);
    Builtin_Register("keyboard_check", F_KeyboardCheck, 1, 0);
    Builtin_Register("keyboard_check_pressed", F_KeyboardCheckPressed, 1, 0);
    Builtin_Register("keyboard_check_released", F_KeyboardCheckReleased, 1, 0);
    Builtin_Register("keyboard_check_direct", F_KeyboardCheckDirect, 1, 0);
    Builtin_Register("mouse_check_button", F_MouseCheckButton, 1, 0);
    Builtin_Register("mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, 0);
    Builtin_Register("mouse_check_button_released", F_MouseCheckButtonReleased, 1, 0);
    Builtin_Register("mouse_wheel_up", F_MouseWheelUp, 0, 0);
    Builtin_Register("mouse_wheel_down", F_MouseWheelDown, 0, 0);
    if (format2) {
        Builtin_Register("keyboard_virtual_show", F_KeyboardVirtualNothing, 4, 0);
        Builtin_Register("keyboard_virtual_hide", F_KeyboardVirtualNothing, 0, 0);
        Builtin_Register("keyboard_virtual_status", F_KeyboardVirtualNothing, 0, 0);
        Builtin_Register("keyboard_virtual_height", F_KeyboardVirtualNothing, 0, 0);
    }
    Builtin_Register("keyboard_clear", F_KeyboardClear, 1, 0);
    Builtin_Register("mouse_clear", F_MouseClear, 1, 0);
    Builtin_Register("io_clear", F_IoClear, 0, 0);
    Builtin_Register("device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 1, 0);
    Builtin_Register("browser_input_capture", F_BrowserInputCapture, 1, 0);
    if (format2) {
        const GestureBuiltin* gestures = Gesture_Builtins();
        for (int i = 0; i < kGestureBuiltinCount; ++i) {
            Builtin_Register(gestures[i].setterName, gestures[i].setter, 1, 0);
            Builtin_Register(gestures[i].getterName, gestures[i].getter, 0, 0);
        }
    }
}
