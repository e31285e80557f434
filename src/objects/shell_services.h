// What the frame loop, the room transitions and the game start need from the runner shell above
// them: its running flag, the game window (cursor, message pump, focus, the display-reset
// countdown), the game's options and header speed, a requested change of game and the debugger.
// The runner installs the record at start-up; unset entries do nothing and answer as a focused
// window with no countdown, no option set, speed 30, nothing requested, no game-end scripts and no scheduler
// resolution set (-1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ObjectsShellServices {
    void (*setRunning)(bool running) = nullptr;
    void (*setCursor)(int cursor) = nullptr;
    void (*processMessages)() = nullptr;
    bool (*windowHasFocus)() = nullptr;
    int (*displayResetCountdown)() = nullptr;
    void (*setDisplayResetCountdown)(int frames) = nullptr;
    // Whether an option bit (GameOptionBit) of the game's options is set.
    bool (*option)(uint64_t bit) = nullptr;
    // The game header's speed in frames per second.
    double (*headerGameSpeed)() = nullptr;
    // A change of game file was requested (game_change).
    bool (*gameChangeRequested)() = nullptr;
    // Services the remote debugger connection once a frame; resets its pause state (restart).
    void (*debuggerTick)() = nullptr;
    void (*resetDebuggerPause)() = nullptr;
    // The process's exit code when the game ends (game_end).
    void (*setExitCode)(int32_t code) = nullptr;
    // The game data file's game-end scripts (code indices); the list is emptied once they ran.
    std::vector<uint32_t>* (*gameEndScripts)() = nullptr;
    // The remote debugger is restarting the game (its breakpoints lifted for the restart).
    bool (*debuggerRestarting)() = nullptr;
    // A line for the remote debugger's output (dropped when output is quiet).
    void (*debuggerOutput)(const char* text) = nullptr;
    // The scheduler resolution in milliseconds: set, and the one set (-1 none).
    void (*setSchedulerResolution)(int32_t milliseconds) = nullptr;
    int32_t (*schedulerResolution)() = nullptr;
    // The profiler: set up at the run's start (-profiledump), its frame and step marks, and the
    // previous measured frame's own bookkeeping time (0 while not measuring).
    void (*profilerStart)() = nullptr;
    void (*profilerBeginFrame)() = nullptr;
    void (*profilerEndFrame)() = nullptr;
    void (*profilerBeginStep)() = nullptr;
    void (*profilerEndStep)() = nullptr;
    int64_t (*profilerOverhead)() = nullptr;
    // The dialogs, with the dialog caption as title: a modal message box; a modal question (true
    // for Yes); modal text input (true on OK with the text in *out); an asynchronous dialog request
    // of a kind of files/dialog_request.h (input: prompt and default; question and message: the
    // text; login: user name and password), answering its id; the file choosers (true with the
    // chosen path in *out).
    void (*dialogMessage)(const char* text) = nullptr;
    bool (*dialogQuestion)(const char* text) = nullptr;
    bool (*dialogInput)(const char* prompt, const char* defaultText, std::string* out) = nullptr;
    int32_t (*dialogAsync)(int32_t kind, const char* first, const char* second) = nullptr;
    bool (*dialogFile)(bool save, const char* filter, const char* name, const char* directory, const char* title,
                       std::string* out) = nullptr;
    // The remote debugger around modal dialogs: whether one is connected, and its keep-alive thread.
    bool (*debuggerConnected)() = nullptr;
    bool (*debuggerPaused)() = nullptr;  // the debugger holds the game: frames skip update and draw
    void (*startDebuggerKeepAlive)() = nullptr;
    void (*stopDebuggerKeepAlive)() = nullptr;
};

void Objects_SetShellServices(const ObjectsShellServices& services);

void Shell_SetRunning(bool running);
void Shell_SetCursor(int cursor);
void Shell_ProcessMessages();
bool Shell_WindowHasFocus();
int Shell_DisplayResetCountdown();
void Shell_SetDisplayResetCountdown(int frames);
bool Shell_Option(uint64_t bit);
double Shell_HeaderGameSpeed();
bool Shell_GameChangeRequested();
void Shell_DebuggerTick();
void Shell_ResetDebuggerPause();
void Shell_SetExitCode(int32_t code);
// Null when no list was installed.
std::vector<uint32_t>* Shell_GameEndScripts();
bool Shell_DebuggerRestarting();
void Shell_DebuggerOutput(const char* text);
void Shell_SetSchedulerResolution(int32_t milliseconds);
int32_t Shell_SchedulerResolution();
void Shell_ProfilerStart();
void Shell_ProfilerBeginFrame();
void Shell_ProfilerEndFrame();
void Shell_ProfilerBeginStep();
void Shell_ProfilerEndStep();
int64_t Shell_ProfilerOverhead();
// Without the runner's record: no dialog is shown, a question answers No, input and file choosers
// Cancel, an asynchronous request -1; no debugger is connected.
void Shell_DialogMessage(const char* text);
bool Shell_DialogQuestion(const char* text);
bool Shell_DialogInput(const char* prompt, const char* defaultText, std::string* out);
int32_t Shell_DialogAsync(int32_t kind, const char* first, const char* second);
bool Shell_DialogFile(bool save, const char* filter, const char* name, const char* directory, const char* title,
                      std::string* out);
bool Shell_DebuggerConnected();
void Shell_StartDebuggerKeepAlive();
bool Shell_DebuggerPaused();
void Shell_StopDebuggerKeepAlive();
