/*
 * Forwards each shell request through a record of function pointers, so the objects layer can call
 * up into the runner without naming it. Objects_SetShellServices replaces the whole record, and
 * each wrapper tests its own entry at the moment of the call, so a partly filled record works and
 * calls made before installation take the fallback. The wrappers keep no state of their own. The
 * record is a plain global without a lock, so it has to be installed before other threads use the
 * wrappers.
 */
#include "objects/shell_services.h"

namespace {

// The entries' null defaults are constants, so the record is ready before dynamic initialization;
// a wrapper called from another static constructor still finds null and falls back.
ObjectsShellServices g_shell;

}  // namespace

// Copies by value, so the caller's record need not outlive the call. Nothing is merged: an entry
// left null here drops whatever an earlier record had in its place.
void Objects_SetShellServices(const ObjectsShellServices& services) { g_shell = services; }

void Shell_SetRunning(bool running) {
    if (g_shell.setRunning != nullptr) g_shell.setRunning(running);
}
void Shell_SetCursor(int cursor) {
    if (g_shell.setCursor != nullptr) g_shell.setCursor(cursor);
}
void Shell_ProcessMessages() {
    if (g_shell.processMessages != nullptr) g_shell.processMessages();
}
// The test is inverted compared with the other yes/no queries, because here a null entry must give
// true; the || also keeps the null pointer from being called.
bool Shell_WindowHasFocus() { return g_shell.windowHasFocus == nullptr || g_shell.windowHasFocus(); }
int Shell_DisplayResetCountdown() {
    return g_shell.displayResetCountdown != nullptr ? g_shell.displayResetCountdown() : 0;
}
void Shell_SetDisplayResetCountdown(int frames) {
    if (g_shell.setDisplayResetCountdown != nullptr) g_shell.setDisplayResetCountdown(frames);
}
// A false answer can mean either a clear bit or a missing entry; the two look the same to the
// caller.
bool Shell_Option(uint64_t bit) { return g_shell.option != nullptr && g_shell.option(bit); }
double Shell_HeaderGameSpeed() { return g_shell.headerGameSpeed != nullptr ? g_shell.headerGameSpeed() : 30.0; }
bool Shell_GameChangeRequested() { return g_shell.gameChangeRequested != nullptr && g_shell.gameChangeRequested(); }
void Shell_DebuggerTick() {
    if (g_shell.debuggerTick != nullptr) g_shell.debuggerTick();
}
void Shell_ResetDebuggerPause() {
    if (g_shell.resetDebuggerPause != nullptr) g_shell.resetDebuggerPause();
}
void Shell_SetExitCode(int32_t code) {
    if (g_shell.setExitCode != nullptr) g_shell.setExitCode(code);
}
std::vector<uint32_t>* Shell_GameEndScripts() {
    return g_shell.gameEndScripts != nullptr ? g_shell.gameEndScripts() : nullptr;
}
bool Shell_DebuggerRestarting() { return g_shell.debuggerRestarting != nullptr && g_shell.debuggerRestarting(); }
void Shell_DebuggerOutput(const char* text) {
    if (g_shell.debuggerOutput != nullptr) g_shell.debuggerOutput(text);
}
// Without the entry the value is dropped, not remembered, so Shell_SchedulerResolution will not
// report it back.
void Shell_SetSchedulerResolution(int32_t milliseconds) {
    if (g_shell.setSchedulerResolution != nullptr) g_shell.setSchedulerResolution(milliseconds);
}
int32_t Shell_SchedulerResolution() {
    return g_shell.schedulerResolution != nullptr ? g_shell.schedulerResolution() : -1;
}
void Shell_ProfilerStart() {
    if (g_shell.profilerStart != nullptr) g_shell.profilerStart();
}
void Shell_ProfilerBeginFrame() {
    if (g_shell.profilerBeginFrame != nullptr) g_shell.profilerBeginFrame();
}
void Shell_ProfilerEndFrame() {
    if (g_shell.profilerEndFrame != nullptr) g_shell.profilerEndFrame();
}
void Shell_ProfilerBeginStep() {
    if (g_shell.profilerBeginStep != nullptr) g_shell.profilerBeginStep();
}
void Shell_ProfilerEndStep() {
    if (g_shell.profilerEndStep != nullptr) g_shell.profilerEndStep();
}
int64_t Shell_ProfilerOverhead() { return g_shell.profilerOverhead != nullptr ? g_shell.profilerOverhead() : 0; }
void Shell_DialogMessage(const char* text) {
    if (g_shell.dialogMessage != nullptr) g_shell.dialogMessage(text);
}
bool Shell_DialogQuestion(const char* text) {
    return g_shell.dialogQuestion != nullptr && g_shell.dialogQuestion(text);
}
// When the entry is missing *out is left untouched, so read it only after a true result.
bool Shell_DialogInput(const char* prompt, const char* defaultText, std::string* out) {
    return g_shell.dialogInput != nullptr && g_shell.dialogInput(prompt, defaultText, out);
}
// With no entry no request is made, so a caller that waits for an answer by id must check for -1
// first.
int32_t Shell_DialogAsync(int32_t kind, const char* first, const char* second) {
    return g_shell.dialogAsync != nullptr ? g_shell.dialogAsync(kind, first, second) : -1;
}
bool Shell_DialogFile(bool save, const char* filter, const char* name, const char* directory, const char* title,
                      std::string* out) {
    return g_shell.dialogFile != nullptr && g_shell.dialogFile(save, filter, name, directory, title, out);
}
bool Shell_DebuggerConnected() {
    return g_shell.debuggerConnected != nullptr && g_shell.debuggerConnected();
}
bool Shell_DebuggerPaused() { return g_shell.debuggerPaused != nullptr && g_shell.debuggerPaused(); }
void Shell_StartDebuggerKeepAlive() {
    if (g_shell.startDebuggerKeepAlive != nullptr) g_shell.startDebuggerKeepAlive();
}
void Shell_StopDebuggerKeepAlive() {
    if (g_shell.stopDebuggerKeepAlive != nullptr) g_shell.stopDebuggerKeepAlive();
}
