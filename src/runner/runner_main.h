// The process: the entry, the preparation that runs once per pass, the logged start-up sequence that
// turns a game data file into a running first room, the outer loop that drives the frame function
// and pumps window events, the shutdown that frees every subsystem in a fixed order, and the
// relaunch that starts the whole sequence again with a new command line in the same process.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

// The scheduler resolution the runner set, with the sleep margin in force before it.
struct SchedulerResolution {
    bool set = false;
    int period = 0;
    int savedSleepMargin = 0;
};

// Process-wide runner state.
struct RunnerState {
    std::thread::id mainThread;
    std::string commandLine;       // the current command line (a relaunch replaces it)
    std::string firstCommandLine;  // the first command line, unchanged
    std::string executablePath;    // full path of the executable (empty: unknown)
    int exitCode = 0;
    bool running = false;
    bool quitReceived = false;
    bool relaunch = false;
    // Something ended the run early (no game file, unbound names): start-up stops where it is and
    // the pass shuts down with exitCode.
    bool endRequested = false;
    SchedulerResolution scheduler;
    int64_t startTime = 0;  // seconds since 1970, taken after the game file was read
    bool errorFormCreated = false;
    bool releaseMode = false;
    // Frames run by the outer loop in this pass.
    int framesRun = 0;
    // The outer loop stops after this many frames (test entry); -1: no limit.
    int frameLimit = -1;
    // Test entry: dialogs are off whatever the command line says, and the splash unless asked for.
    bool testEntry = false;
    bool testSplash = false;  // the test entry shows the splash (off otherwise)
    // Test entry: called before each frame of the loop with its number (1: the first), and after it
    // with the frames run so far.
    void (*beforeFrame)(int frame) = nullptr;
    void (*afterFrame)(int framesRun) = nullptr;
    // The '@' file move runs once per process.
    bool atFilesMoved = false;
};

RunnerState& Runner_State();

// The whole process: argument vector in, exit code out. Runs the relaunch loop.
int Runner_Main(int argc, const char* const* argv);

// The relaunch loop over a command line: passes until no relaunch is due; returns the exit code. An
// unhandled script error ends the loop: the pass is shut down in order (no Game End events, no
// relaunch) and the code is the error path's (1, or what the game's handler answered).
int Runner_RunProcess(const std::string& commandLine);

// One pass of the relaunch loop with the current command line (steps shared by Runner_Main and the
// test entry): defaults, switches, preparation, start-up, the frame loop, shutdown, relaunch set-up.
// False when the preparation failed (the process then ends).
bool Runner_RunPass();

// Per-pass preparation; true on success.
bool Runner_InitSubsystems();
// The logged start-up sequence.
void Runner_StartUp();
// True when the graphics device came up.
bool InitGraphics();
// Hands the data file image to the chunk walk ("LoadGameData()\n" first).
bool LoadGameData();
void Runner_Finish();
void Runner_FreeAll();
// Builds the next command line ("-game \"<file>\"") and sets the relaunch flag when -exit was given.
void Runner_PrepareRelaunch();
void Runner_ResetGlobals();
void Runner_InitGlobals();

// Ends the run early with an exit code: start-up stops at its next step and the pass shuts down.
void Runner_RequestExit(int code);
// The running flag (the frame loop runs while it is set).
void Runner_SetRunning(bool running);
bool Runner_IsRunning();

// The system timer period the runner set (-1 when none); setting ends the previous one first.
void Win32_SetSchedulerResolution(int period);
int Win32_GetSchedulerResolution();
// Posts the quit request to the game window.
void Win32_PostQuit();
// Shows a modal message box with the window caption as title. With dialogs off (-headless, the test
// entry) the text goes to the error console only. Returns the box's result (1: OK).
int Win32_MessageBox(const char* text);
// The executable's full path (computed once).
const std::string& Win32_GetExecutablePath();
// Stores the release-mode flag and passes it on to the data-structure and buffer layers.
void Runner_SetReleaseMode(bool release);

// Moves files of a directory whose names hold '@' into subdirectories: a@b@c becomes a/b/c, the
// directories a and a/b created first. Only plain files are moved (never links, directories or
// hidden files); names of kMoveNameMax bytes or more are left alone. Returns the number moved.
constexpr size_t kMoveNameMax = 2048;
int Runner_MoveAtFiles(const std::string& directory);

// The splash screen: "splash.png" in the game directory, shown five times during start-up unless
// -headless or the splash is off. Win32_ShowSplash(-1) frees it.
bool Win32_SplashAvailable();
void Win32_ShowSplash(int index);
// Where the splash image goes in a client of cw x ch: centred, keeping the image's aspect ratio.
struct SplashRect {
    float x0, y0, x1, y1;
};
SplashRect Splash_Layout(int cw, int ch, int iw, int ih);

