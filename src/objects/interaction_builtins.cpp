// The Interaction group of built-ins ("Interaction.."): one list, registered once in its fixed order
// (built-in ids are positions, so the order is part of the contract with compiled code). The
// keyboard, mouse and gesture natives live with the input layer (input/input_builtins.h), the
// high-score table with the files layer (files/high_score.h); the dialogs are the runner's, reached
// through the shell services (objects/shell_services.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "draw/text.h"
#include "files/dialog_request.h"
#include "files/high_score.h"
#include "files/load_save.h"
#include "input/input_builtins.h"
#include "input/input_entry.h"
#include "input/input_frame_services.h"
#include "objects/objects_entry.h"
#include "objects/shell_services.h"

namespace {

// The old value is released before it is overwritten, since afterwards its reference could no
// longer be reached.
void ReturnNone(RValue& result) {
    RValue_ReleaseIfCounted(result);
    RValue_InitUndefined(result);
}

// The text is copied into a string before the builder is freed, because the builder owns the
// characters. Callers can therefore hold the result across a dialog that blocks.
std::string ArgText(const RValue* args, int i) {
    TextBuilder builder;
    RValue_AppendText(&builder, args[i]);
    std::string text = TextBuilder_Text(&builder);
    TextBuilder_Free(&builder);
    return text;
}

// A modal dialog: a connected debugger is told of message and question boxes and kept alive while
// the dialog blocks; afterwards the key or click that closed the dialog is forgotten.
template <typename Show>
auto ModalDialog(bool tellDebugger, Show show) {
    // Read once and reused after the dialog, so the keep-alive is stopped exactly when it was
    // started, even if the debugger connects or drops while the box is open.
    const bool debugger = Shell_DebuggerConnected();
    if (debugger) {
        if (tellDebugger) Shell_DebuggerOutput("Show modal dialog");
        Shell_StartDebuggerKeepAlive();
    }
    // The answer is held while the clean-up below runs, so show has to return a value; a callable
    // returning void would not compile here.
    auto answer = show();
    if (debugger) Shell_StopDebuggerKeepAlive();
    IO_Clear();
    return answer;
}

void F_ShowMessage(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = ArgText(args, 0);
    // The 0 is a dummy that gives ModalDialog something to return; the script gets undefined.
    ModalDialog(true, [&] {
        Shell_DialogMessage(text.c_str());
        return 0;
    });
    ReturnNone(result);
}

// The script receives a real, 1 for yes and 0 otherwise, not a boolean value.
void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = ArgText(args, 0);
    const bool yes = ModalDialog(true, [&] { return Shell_DialogQuestion(text.c_str()); });
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, yes ? 1.0 : 0.0);
}

// get_integer: the entered text's leading number (0 when it has none); Cancel sets no result.
void F_GetInteger(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string prompt = ArgText(args, 0);
    const std::string fallback = ArgText(args, 1);
    std::string text;
    const bool ok = ModalDialog(false, [&] { return Shell_DialogInput(prompt.c_str(), fallback.c_str(), &text); });
    if (!ok) return;
    RValue_ReleaseIfCounted(result);
    // Parsing stops at the first character that does not fit: "12abc" gives 12. Nothing rounds the
    // number, so "3.7" stays 3.7 in spite of the built-in's name.
    RValue_FromReal(result, std::strtod(text.c_str(), nullptr));
}

// The dialog's own answer is not looked at: the result is whatever text holds afterwards, which is
// an empty string if the shell wrote nothing into it. This differs from F_GetInteger, which leaves
// the result alone on Cancel.
void F_GetString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string prompt = ArgText(args, 0);
    const std::string fallback = ArgText(args, 1);
    std::string text;
    ModalDialog(false, [&] { return Shell_DialogInput(prompt.c_str(), fallback.c_str(), &text); });
    RValue_ReleaseIfCounted(result);
    RValue_FromText(result, text.c_str());
}

// Shared ending of the async built-ins: the script gets the request id as a real and can use it to
// match the later answer to this call.
void ReturnRequest(RValue& result, int32_t id) {
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, id);
}

// Does not go through ModalDialog, so no debugger keep-alive is started. Input is cleared right
// after the request is made, not when the player answers it.
void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = ArgText(args, 0);
    ReturnRequest(result, Shell_DialogAsync(kDialogKindMessage, text.c_str(), nullptr));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = ArgText(args, 0);
    ReturnRequest(result, Shell_DialogAsync(kDialogKindQuestion, text.c_str(), nullptr));
    IO_Clear();
}

// Serves get_integer_async as well as get_string_async. Both make the same kind of request, so
// nothing at this point tells the shell whether a number or a text is wanted.
void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string prompt = ArgText(args, 0);
    const std::string fallback = ArgText(args, 1);
    ReturnRequest(result, Shell_DialogAsync(kDialogKindInput, prompt.c_str(), fallback.c_str()));
}

// Uses the same two text slots as the input request, the user name in the first and the password
// in the second; the request kind tells the shell how to read them.
void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string user = ArgText(args, 0);
    const std::string password = ArgText(args, 1);
    ReturnRequest(result, Shell_DialogAsync(kDialogKindLogin, user.c_str(), password.c_str()));
}

// The file choosers: a chosen file joins the read (open) or write (save) allow-list, so the file
// built-ins may then use it wherever it is.
void FileChooser(RValue& result, RValue* args, bool save, bool extended) {
    const std::string filter = ArgText(args, 0);
    const std::string name = ArgText(args, 1);
    // The plain variants are registered with two arguments, so args[2] and args[3] may be read
    // only when extended is set.
    const std::string directory = extended ? ArgText(args, 2) : std::string();
    const std::string title = extended ? ArgText(args, 3) : std::string();
    std::string chosen;
    // A null directory or title means that the script could not give one, which the shell can tell
    // apart from an empty string passed to an extended variant.
    const bool picked = Shell_DialogFile(save, filter.c_str(), name.c_str(), extended ? directory.c_str() : nullptr,
                                         extended ? title.c_str() : nullptr, &chosen);
    // The list entry is made only for a file that was really picked, and before the path goes back
    // to the script, so the script can open the file at once. Cancel adds nothing and returns an
    // empty string.
    if (picked) {
        FileSandbox_AddEntry(save ? FileSandbox_SaveList() : FileSandbox_BundleList(), chosen, kFileSandboxFile);
    }
    // This path bypasses ModalDialog, so it has to forget the closing key or click itself.
    IO_Clear();
    RValue_ReleaseIfCounted(result);
    RValue_FromText(result, picked ? chosen.c_str() : "");
}

void F_GetOpenFilename(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FileChooser(result, args, false, false);
}
void F_GetSaveFilename(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FileChooser(result, args, true, false);
}
void F_GetOpenFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FileChooser(result, args, false, true);
}
void F_GetSaveFilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    FileChooser(result, args, true, true);
}

void F_ShowError(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TextBuilder builder;
    RValue_AppendText(&builder, args[0]);
    const std::string text = TextBuilder_Text(&builder);
    // The result is set before the raise, so it is already valid should the raise not return here.
    ReturnNone(result);
    // Taken literally, never as a format; the raise cuts it to 1,023 whole characters.
    Error_RaiseText(text.c_str());
}

// The call has no effect beyond a console line, yet the name still resolves and still takes up its
// position in the list.
void F_ShowInfo(RValue& result, CInstance*, CInstance*, int, RValue*) {
    DebugConsole().Output("show_info(str) not supported");
    ReturnNone(result);
}

// Unlike show_info this returns the number 0, so a script that stores or compares the result gets
// a real.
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
    // The name is held in a string of its own, so it stays valid while the second argument is
    // converted.
    const std::string name = Arg_GetString(args, 0);
    HighScore_Add(name.c_str(), Arg_GetInt32(args, 1));
    ReturnNone(result);
}

// The place is passed on unchecked, so what a place outside the table gives is up to
// HighScore_GetValue. Places count from 1, as the loop in F_DrawHighscore shows.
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
    // Whole-number division drops the remainder: y1 = 10 and y2 = 215 give rows of 20 pixels
    // starting at 10, 30, 50 and so on, with the last 5 pixels unused. If y2 lies above y1 the
    // height is negative and the rows run upwards.
    const int32_t rowHeight = (y2 - y1) / 10;
    for (int32_t place = 1; place <= kHighScorePlaces; ++place) {
        const auto y = static_cast<float>(y1 + (place - 1) * rowHeight);
        GR_Text_Draw(static_cast<float>(x1), y, HighScore_GetName(place), -1, -1);
        // Room enough for any 32-bit value: the longest, -2147483648, needs 11 characters and the
        // terminator.
        char score[16];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
        // The width is measured for each score, since the left edge depends on it: with x2 = 300
        // and a score 42 pixels wide, drawing starts at 258.
        GR_Text_Draw(static_cast<float>(x2 - GR_Text_Width(score, -1, -1)), y, score, -1, -1);
    }
    ReturnNone(result);
}

}  // namespace

// Has to run once the game format is known, because the format decides which entries exist. The
// first number of each entry is its argument count, and the natives index args on the strength of
// it, so the two must be changed together. A new entry put in the middle would move the id of each
// one after it.
void Interaction_RegisterFunctions() {
    const bool format2 = Input_GameFormat2();
    Builtin_Register("show_message", F_ShowMessage, 1, 0);
    Builtin_Register("show_question", F_ShowQuestion, 1, 0);
    Builtin_Register("show_message_async", F_ShowMessageAsync, 1, 0);
    Builtin_Register("show_question_async", F_ShowQuestionAsync, 1, 0);
    Builtin_Register("show_error", F_ShowError, 2, 0);
    Builtin_Register("show_info", F_ShowInfo, 0, 0);
    Builtin_Register("load_info", F_LoadInfo, 1, 0);
    Builtin_Register("highscore_clear", F_HighscoreClear, 0, 0);
    Builtin_Register("highscore_add", F_HighscoreAdd, 2, 0);
    Builtin_Register("highscore_value", F_HighscoreValue, 1, 0);
    Builtin_Register("highscore_name", F_HighscoreName, 1, 0);
    Builtin_Register("draw_highscore", F_DrawHighscore, 4, 0);
    Builtin_Register("get_integer", F_GetInteger, 2, 0);
    Builtin_Register("get_integer_async", F_GetStringAsync, 2, 0);
    Builtin_Register("get_string", F_GetString, 2, 0);
    Builtin_Register("get_string_async", F_GetStringAsync, 2, 0);
    Builtin_Register("get_login_async", F_GetLoginAsync, 2, 0);
    Builtin_Register("get_open_filename", F_GetOpenFilename, 2, 0);
    Builtin_Register("get_save_filename", F_GetSaveFilename, 2, 0);
    Builtin_Register("get_open_filename_ext", F_GetOpenFilenameExt, 4, 0);
    Builtin_Register("get_save_filename_ext", F_GetSaveFilenameExt, 4, 0);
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
    // These four entries shift whatever follows: keyboard_clear sits four positions later in a
    // format 2 game than in others. Moving the block would change ids for one format and not the
    // other.
    if (format2) {
        // The four names share one native but are registered one by one, because each needs a
        // position and an argument count of its own.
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
        // Each gesture takes two neighbouring positions, setter first and then getter, so the
        // order of the gesture table fixes ids just as the order of this list does.
        for (int i = 0; i < kGestureBuiltinCount; ++i) {
            Builtin_Register(gestures[i].setterName, gestures[i].setter, 1, 0);
            Builtin_Register(gestures[i].getterName, gestures[i].getter, 0, 0);
        }
    }
}
