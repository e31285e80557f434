// A dialog back end for tests: no window, no child process. Each dialog opened takes the next
// scripted answer (Cancel when the script is used up) and is recorded with what it was asked to
// show. A scripted answer may stay open for a number of polls, and may run a step while it is
// open (a test presses the key that closes the dialog there).
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/window/dialog_backend.h"

struct ScriptedDialogAnswer {
    DialogAnswer answer;
    int pollsOpen = 0;                // polls that find the dialog still open
    std::function<void()> whileOpen;  // run once as the dialog opens
};

class ScriptedDialogs final : public DialogBackend {
public:
    std::deque<ScriptedDialogAnswer> script;
    std::vector<DialogSpec> opened;  // every dialog opened, in order
    int openNow = 0;                 // dialogs opened and not yet answered or closed

    void Answer(DialogAnswer answer, int pollsOpen = 0) {
        script.push_back({std::move(answer), pollsOpen, {}});
    }
    std::unique_ptr<OpenDialog> Open(const DialogSpec& spec) override;
};
