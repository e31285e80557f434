/*
 * Reads memory and tracer facts from /proc/self/status and manages the catching of termination
 * signals. The handler leaves the signal number in g_terminationSignal for normal code to poll,
 * and during a modal wait it also ends the process. Catch and release form a pair: g_replaced
 * holds the earlier actions between them, and g_catching tells whether they are due back.
 */
#include "platform/os/os_process.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <unistd.h>

int64_t Platform_ProcessPrivateBytes() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return -1;
    char line[256];
    int64_t bytes = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        long long kilobytes = 0;
        if (std::strncmp(line, "RssAnon:", 8) == 0 && std::sscanf(line + 8, "%lld", &kilobytes) == 1) {
            // The line counts in kB, so 2048 becomes 2,097,152 bytes; with no such line the result
            // stays -1.
            bytes = static_cast<int64_t>(kilobytes) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

bool Platform_DebuggerAttached() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return false;
    char line[256];
    long long tracer = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            if (std::sscanf(line + 10, "%lld", &tracer) != 1) tracer = 0;
            break;
        }
    }
    std::fclose(file);
    return tracer != 0;
}

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};
volatile std::sig_atomic_t g_terminationSignal = 0;
struct sigaction g_replaced[std::size(kTerminationSignals)];
bool g_catching = false;

volatile std::sig_atomic_t g_modalWait = 0;

void NoteTermination(int signal) {
    g_terminationSignal = signal;
    if (g_modalWait != 0) {
        // Both calls are async-signal-safe; the default action ends the process.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so the raised one takes effect when the
        // handler returns.
        std::raise(signal);
    }
}

}  // namespace

void Platform_CatchTerminationSignals() {
    // A second catch would save NoteTermination itself in g_replaced, and the earlier handlers
    // would be lost.
    if (g_catching) return;
    g_terminationSignal = 0;
    struct sigaction action {};
    action.sa_handler = &NoteTermination;
    sigemptyset(&action.sa_mask);
    // The handler goes back to the default action once it has run: a second signal ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        sigaction(kTerminationSignals[i], &action, &g_replaced[i]);
    }
    g_catching = true;
}

void Platform_BeginModalWait() {
    // Set before the check: a signal arriving in between is then dealt with by the handler, while
    // the opposite order would leave a gap.
    g_modalWait = 1;
    if (const int signal = g_terminationSignal; signal != 0 && g_catching) Platform_EndByTerminationSignal(signal);
}

void Platform_EndModalWait() {
    g_modalWait = 0;
}

int Platform_TerminationSignal() {
    return g_terminationSignal;
}

void Platform_ReleaseTerminationSignals() {
    if (!g_catching) return;
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        sigaction(kTerminationSignals[i], &g_replaced[i], nullptr);
    }
    g_catching = false;
}

void Platform_EndByTerminationSignal(int signal) {
    // Death by a signal skips the usual flush at exit, so buffered output is written first.
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Reached only if the raise did not end the process, as when the signal is blocked; SIGTERM
    // then gives 128 + 15 = 143.
    _exit(128 + signal);
}
