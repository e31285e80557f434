// The error dialog's record and the dialog itself, as the script error path uses them.
//
// The dialog (a modal window with the text, Abort, Ignore, Copy and Clear) is not built yet;
// ErrorDialog_Show is its entry point, placed where its code will go. Until it arrives nothing is
// shown and no choice is made, so the answer is 0 (not Abort). Tests install a provider that stands
// in for the user.
#pragma once

#include <string>

struct ErrorForm {
    std::string text;  // UTF-8
    bool hasText = false;
    bool showIgnore = false;
};

ErrorForm& ErrorForm_Get();

// Shows the form's text modally; 1 when the user chose Abort, 0 for Ignore.
int ErrorDialog_Show(ErrorForm& form);

using ErrorDialogProvider = int (*)(const ErrorForm& form);
// Installs the stand-in for the dialog (tests); returns the previous one.
ErrorDialogProvider ErrorDialog_SetProvider(ErrorDialogProvider provider);

// The error path's dialog (installed into core/script_error.h): fills the form with the text and
// shows it, or hands the text to a connected debugger; true when the user chose Abort.
bool ErrorDialog_ShowError(const std::string& boxText, bool allowContinue);

// Remote debugger work: whether a debugger is connected; hands an error text to it and waits in
// the pause loop. The debugger server is never started, so no debugger is ever connected.
bool Debugger_IsConnected();
void Debugger_ShowErrorAndPause(const char* text);
