// The error dialog's record and the dialog itself, as the script error path uses them.
//
// The dialog ("Code Error") shows the error text with Abort, Ignore (only when the error may be
// ignored) and Copy, which puts the text on the clipboard and shows the dialog again. It comes from
// the dialog back end (platform/window/dialog_backend.h); a dialog that cannot be shown answers
// Abort. Tests either install a provider that stands in for the user or a scripted back end.
#pragma once

#include <cstdint>
#include <string>

struct ErrorForm {
    std::string text;  // UTF-8
    bool hasText = false;
    bool showIgnore = false;
};

ErrorForm& ErrorForm_Get();

// Makes the form empty (the first start-up step).
void ErrorForm_Reset();
// Shows the form's text modally; 1 when the user chose Abort, 0 for Ignore. With break-on-error set
// and a debugger tracing the process, the debugger gets a break first.
int ErrorDialog_Show(ErrorForm& form);

// A button of the shown dialog (kDialogChoice* of platform/window/dialog_backend.h): 1 Abort, 0
// Ignore (only when offered), -1 when the dialog stays (Copy, or a button not offered).
int ErrorDialog_Proc(ErrorForm& form, int32_t command);

using ErrorDialogProvider = int (*)(const ErrorForm& form);
// Installs the stand-in for the dialog (tests); returns the previous one.
ErrorDialogProvider ErrorDialog_SetProvider(ErrorDialogProvider provider);

// The error path's dialog (installed into core/runtime/script_error.h): fills the form with the text and
// shows it, or hands the text to a connected debugger; true when the user chose Abort.
bool ErrorDialog_ShowError(const std::string& boxText, bool allowContinue);

// Remote debugger work: whether a debugger is connected; hands an error text to it and waits in
// the pause loop. The debugger server is never started, so no debugger is ever connected.
bool Debugger_IsConnected();
void Debugger_ShowErrorAndPause(const char* text);
