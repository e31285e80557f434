#include "runner/error_dialog.h"

namespace {
ErrorForm g_form;
ErrorDialogProvider g_provider = nullptr;
}  // namespace

ErrorForm& ErrorForm_Get() { return g_form; }

int ErrorDialog_Show(ErrorForm& form) {
    if (g_provider != nullptr) return g_provider(form);
    // Error dialog work: break into the debugger when asked, pump messages, then show the dialog.
    return 0;
}

ErrorDialogProvider ErrorDialog_SetProvider(ErrorDialogProvider provider) {
    ErrorDialogProvider previous = g_provider;
    g_provider = provider;
    return previous;
}

bool Debugger_IsConnected() {
    // Remote debugger work: the server's connection state.
    return false;
}

void Debugger_ShowErrorAndPause(const char*) {
    // Remote debugger work: send the text and wait in the pause loop.
}

bool ErrorDialog_ShowError(const std::string& boxText, bool allowContinue) {
    ErrorForm& form = ErrorForm_Get();
    form.text = boxText;
    form.hasText = true;
    form.showIgnore = allowContinue;
    if (!Debugger_IsConnected()) return ErrorDialog_Show(form) == 1;
    Debugger_ShowErrorAndPause(form.text.c_str());
    return false;
}
