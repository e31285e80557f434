/*
 * Presents a script error and turns the response into abort or continue. ErrorDialog_ShowError
 * fills the single shared form, then gives its text to a connected debugger or passes the form to
 * ErrorDialog_Show. That function asks the installed provider, or else repeats a modal dialog
 * until ErrorDialog_Proc gives a result of 0 or more.
 */
#include "runner/error_dialog.h"

#include "runner/debugger.h"

#include <csignal>

#include "core/runtime/script_error.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_process.h"
#include "platform/window/dialog_backend.h"
#include "platform/window/platform_window.h"
#include "runner/dialogs.h"
#include "runner/window.h"

namespace {
ErrorForm g_form;
ErrorDialogProvider g_provider = nullptr;
constexpr int64_t kSettleMicros = 100000;
}  // namespace

ErrorForm& ErrorForm_Get() { return g_form; }

void ErrorForm_Reset() { g_form = ErrorForm{}; }

int ErrorDialog_Show(ErrorForm& form) {
    // A break is only raised for a debugger that is there to take it: without one the trap would
    // end the process.
    if (Error_State().breakOnError && Platform_DebuggerAttached()) std::raise(SIGTRAP);
    // A provider's answer is returned as it is, without the waits or the loop below.
    if (g_provider != nullptr) return g_provider(form);
    // Two rounds of 100,000 microseconds, 0.2 seconds in all, each followed by message processing,
    // let pending window messages be handled before the modal box opens.
    Platform_SleepMicros(kSettleMicros, false);
    Win32_ProcessMessages();
    Platform_SleepMicros(kSettleMicros, false);
    Win32_ProcessMessages();
    DialogSpec spec;
    spec.kind = DialogKind::Error;
    spec.title = "Code Error";
    spec.text = form.hasText ? form.text : std::string();
    spec.showIgnore = form.showIgnore;
    for (;;) {
        const DialogAnswer answer = Dialog_RunModal(Dialog_Backend(), spec, &Win32_ProcessMessages);
        // A dialog that fails counts as Abort, which ends the loop. Copy, or Ignore when not
        // offered, gives -1 and shows the same box again.
        const int result = ErrorDialog_Proc(form, answer.ok ? answer.choice : kDialogChoiceAbort);
        if (result >= 0) return result;
    }
}

int ErrorDialog_Proc(ErrorForm& form, int32_t command) {
    switch (command) {
        case kDialogChoiceAbort: return 1;
        case kDialogChoiceIgnore: return form.showIgnore ? 0 : -1;
        case kDialogChoiceCopy:
            // The text goes to the clipboard (nothing when the form has none) and the box returns.
            if (form.hasText) Platform_Window().SetClipboardText(form.text.c_str());
            return -1;
        default: return -1;
    }
}

ErrorDialogProvider ErrorDialog_SetProvider(ErrorDialogProvider provider) {
    ErrorDialogProvider previous = g_provider;
    g_provider = provider;
    return previous;
}

bool Debugger_IsConnected() { return Debug_IsConnected(); }

void Debugger_ShowErrorAndPause(const char* text) { Debug_ShowErrorAndPause(text); }

bool ErrorDialog_ShowError(const std::string& boxText, bool allowContinue) {
    ErrorForm& form = ErrorForm_Get();
    form.text = boxText;
    form.hasText = true;
    form.showIgnore = allowContinue;
    if (!Debugger_IsConnected()) return ErrorDialog_Show(form) == 1;
    Debugger_ShowErrorAndPause(form.text.c_str());
    return false;
}
