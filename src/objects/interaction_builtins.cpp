// The Interaction group of built-ins ("Interaction.."): one list, registered once in its fixed order
// (built-in ids are positions, so the order is part of the contract with compiled code). The
// keyboard, mouse and gesture natives live with the input layer (input/input_builtins.h); the
// dialogs and the high-score table are not built yet and answer through the shared not-built native.
#include <string>

#include "core/builtin_registry.h"
#include "core/console.h"
#include "core/script_error.h"
#include "core/text_builder.h"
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
    Builtin_Register("highscore_clear", Builtin_NotBuilt, 0, 0);
    Builtin_Register("highscore_add", Builtin_NotBuilt, 2, 0);
    Builtin_Register("highscore_value", Builtin_NotBuilt, 1, 0);
    Builtin_Register("highscore_name", Builtin_NotBuilt, 1, 0);
    Builtin_Register("draw_highscore", Builtin_NotBuilt, 4, 0);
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
