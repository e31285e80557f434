// Termination signals while a modal wait holds the thread (a message box's own event loop): the
// process ends by the signal at once instead of waiting for a button that may never come; a dialog
// the runner polls (a dialog program) closes unanswered so the game can end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/os/os_process.h"
#include "platform/window/dialog_backend.h"

namespace {

// Runs `body` in a child process that catches the termination signals; answers the child's status.
template <typename Body>
int InChild(Body body, bool signalAfterReady) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        Platform_CatchTerminationSignals();
        body(ready[1]);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool readied = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (readied && signalAfterReady) kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A box's loop: waits, restarting after every interruption, for ten seconds at most.
void ModalLoop() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ModalWait, ASignalDuringTheWaitEndsTheProcessAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    const int status = InChild(
        [](int ready) {
            Platform_BeginModalWait();
            (void)!write(ready, "r", 1);
            ModalLoop();
            Platform_EndModalWait();
        },
        true);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ModalWait, ASignalCaughtBeforeTheWaitEndsTheProcessAsItBegins) {
    const int status = InChild(
        [](int ready) {
            raise(SIGTERM);  // noted: the game would end at its next frame
            (void)!write(ready, "r", 1);
            Platform_BeginModalWait();
            ModalLoop();
        },
        false);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ModalWait, OutsideTheWaitASignalIsOnlyNoted) {
    const int status = InChild(
        [](int ready) {
            Platform_BeginModalWait();
            Platform_EndModalWait();
            raise(SIGTERM);
            (void)!write(ready, "r", 1);
            _exit(Platform_TerminationSignal() == SIGTERM ? 7 : 0);
        },
        false);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// A dialog that is never answered, as a dialog program nobody clicks.
struct Unanswered final : OpenDialog {
    bool Poll(DialogAnswer&) override { return false; }
};
struct UnansweredBackend final : DialogBackend {
    std::unique_ptr<OpenDialog> Open(const DialogSpec&) override { return std::make_unique<Unanswered>(); }
};

TEST(ModalWait, APolledDialogClosesUnansweredOnATerminationSignal) {
    const int status = InChild(
        [](int ready) {
            (void)!write(ready, "r", 1);
            raise(SIGTERM);
            UnansweredBackend backend;
            DialogSpec spec;
            spec.kind = DialogKind::Message;
            const DialogAnswer answer = Dialog_RunModal(backend, spec, nullptr);
            _exit(answer.ok ? 1 : 7);
        },
        false);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
