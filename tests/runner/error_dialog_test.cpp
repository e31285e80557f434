// The error dialog as the error path shows it: its buttons, Copy, and the answer it gives.
#include "runner/error_dialog.h"

#include <gtest/gtest.h>

#include "platform/os/os_clock.h"
#include "platform/window/scripted_dialogs.h"
#include "platform/window/scripted_window.h"

namespace {

// Runs each test with scripted dialogs, a scripted window and a fake clock in place of the
// platform's. ErrorDialog_Show returns only once it has an answer it accepts, so a test queues its
// answers with Press first.
class ErrorDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // Each setter hands back the backend it replaces. TearDown puts these back, or the
        // platform would go on pointing at members of a destroyed fixture.
        m_previousDialogs = Platform_SetDialogs(&m_dialogs);
        m_previousWindow = Platform_SetWindow(&m_window);
        m_previousClock = Platform_SetClockSource(&m_clock);
    }
    void TearDown() override {
        Platform_SetClockSource(m_previousClock);
        Platform_SetWindow(m_previousWindow);
        Platform_SetDialogs(m_previousDialogs);
    }
    void Press(int32_t choice) {
        DialogAnswer a;
        a.ok = true;
        a.choice = choice;
        m_dialogs.Answer(a);
    }

    ScriptedDialogs m_dialogs;
    ScriptedWindow m_window;
    FakeClock m_clock{0, false};
    DialogBackend* m_previousDialogs = nullptr;
    PlatformWindow* m_previousWindow = nullptr;
    ClockSource* m_previousClock = nullptr;
};

TEST_F(ErrorDialogTest, WithoutIgnoreOnlyAbortAndCopyCount) {
    ErrorForm form;
    form.text = "the error";
    form.hasText = true;
    form.showIgnore = false;
    Press(kDialogChoiceIgnore);  // not offered: the box comes back
    // The first box uses up Ignore and the second takes Abort, hence two opened boxes and the
    // result 1.
    Press(kDialogChoiceAbort);
    EXPECT_EQ(ErrorDialog_Show(form), 1);
    ASSERT_EQ(m_dialogs.opened.size(), 2u);
    EXPECT_EQ(m_dialogs.opened[0].kind, DialogKind::Error);
    EXPECT_EQ(m_dialogs.opened[0].title, "Code Error");
    EXPECT_EQ(m_dialogs.opened[0].text, "the error");
    EXPECT_FALSE(m_dialogs.opened[0].showIgnore);

    form.showIgnore = true;
    // Emptied so that the count below covers the second call alone, where Ignore is offered and
    // gives 0.
    m_dialogs.opened.clear();
    Press(kDialogChoiceIgnore);
    EXPECT_EQ(ErrorDialog_Show(form), 0);
    ASSERT_EQ(m_dialogs.opened.size(), 1u);
    EXPECT_TRUE(m_dialogs.opened[0].showIgnore);
}

TEST_F(ErrorDialogTest, CopyPutsTheTextOnTheClipboardAndShowsTheBoxAgain) {
    ErrorForm form;
    form.text = "copy me";
    form.hasText = true;
    Press(kDialogChoiceCopy);
    Press(kDialogChoiceAbort);
    EXPECT_EQ(ErrorDialog_Show(form), 1);
    EXPECT_EQ(m_dialogs.opened.size(), 2u);
    EXPECT_EQ(m_window.clipboard, "copy me");

    ErrorForm empty;
    // The clipboard is given a text beforehand, so that even writing an empty string would show.
    m_window.clipboard = "kept";
    Press(kDialogChoiceCopy);
    Press(kDialogChoiceAbort);
    EXPECT_EQ(ErrorDialog_Show(empty), 1);
    EXPECT_EQ(m_window.clipboard, "kept") << "Copy with no text leaves the clipboard";
}

TEST_F(ErrorDialogTest, ABoxThatCannotBeAnsweredAborts) {
    ErrorForm form;
    form.hasText = true;
    form.text = "x";
    // Unlike Press, this leaves ok unset; the result is the same 1 as for Abort, with no second
    // box needed.
    m_dialogs.Answer(DialogAnswer{});
    EXPECT_EQ(ErrorDialog_Show(form), 1);
}

}  // namespace
