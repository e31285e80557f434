/*
 * Dialogs answer from a queue filled beforehand; each holds a reference to its ScriptedDialogs and
 * lowers the shared openNow once, so that object must outlive them.
 */
#include "platform/window/scripted_dialogs.h"

namespace {

class ScriptedDialog final : public OpenDialog {
public:
    ScriptedDialog(ScriptedDialogs& owner, ScriptedDialogAnswer step)
        : m_owner(owner), m_step(std::move(step)) {
        ++m_owner.openNow;
    }
    ~ScriptedDialog() override {
        // Poll already lowered the count for an answered dialog; one dropped while still open does
        // it here.
        if (!m_answered) --m_owner.openNow;
    }
    bool Poll(DialogAnswer& answer) override {
        if (m_answered) return false;
        if (m_step.pollsOpen > 0) {
            --m_step.pollsOpen;
            return false;
        }
        answer = m_step.answer;
        m_answered = true;
        --m_owner.openNow;
        return true;
    }

private:
    ScriptedDialogs& m_owner;
    ScriptedDialogAnswer m_step;
    bool m_answered = false;
};

}  // namespace

std::unique_ptr<OpenDialog> ScriptedDialogs::Open(const DialogSpec& spec) {
    opened.push_back(spec);
    ScriptedDialogAnswer step;
    if (!script.empty()) {
        step = std::move(script.front());
        script.pop_front();
    }
    // Runs before the dialog is constructed, so openNow does not count it yet.
    if (step.whileOpen) step.whileOpen();
    return std::make_unique<ScriptedDialog>(*this, std::move(step));
}
