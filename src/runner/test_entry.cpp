#include "runner/test_entry.h"

#include <mutex>

#include "audio/mixer_context.h"
#include "core/console.h"
#include "core/job_worker_pool.h"
#include "core/script_error.h"
#include "files/load_save.h"
#include "objects/run_frame.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "runner/runner_main.h"
#include "runner/runtime_calls.h"
#include "runner/window.h"

namespace {

std::mutex g_logLock;
std::vector<std::string>* g_log = nullptr;

// The unhandled-error path ends the process; in a test it leaves the run with its exit code.
struct ProcessEnded {
    int code;
};
[[noreturn]] void EndRun(int code) {
    throw ProcessEnded{code};
}

void CaptureLine(const char* text) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_log != nullptr) g_log->emplace_back(text);
}

}  // namespace

bool RunnerTestResult::Logged(std::string_view text, bool partial) const {
    for (const std::string& line : log) {
        if (partial ? line.find(text) != std::string::npos : line == text) return true;
    }
    return false;
}

int RunnerTestResult::IndexOf(std::string_view text, int from) const {
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < log.size(); ++i) {
        if (log[i] == text) return static_cast<int>(i);
    }
    return -1;
}

std::string RunnerTestResult::Text() const {
    std::string text;
    for (const std::string& line : log) text += line;
    return text;
}

RunnerTestResult Runner_RunForTest(const RunnerTestOptions& options) {
    RunnerTestResult result;
    std::vector<const char*> argv{"vosk"};
    if (!options.dataFile.empty()) {
        argv.push_back("-game");
        argv.push_back(options.dataFile.c_str());
    }
    for (const std::string& argument : options.arguments) argv.push_back(argument.c_str());
    const std::string commandLine = CommandLine_FromArgv(static_cast<int>(argv.size()), argv.data());

    // Game time moves only with the main thread's sleeps: idle job workers poll by sleeping.
    FakeClock clock(options.clockStartMicros, true);
    ClockSource* previousClock = Platform_SetClockSource(&clock);
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log = &result.log;
    }
    Console_SetCapture(CaptureLine);
    Console_EnableDebugConsole(true);
    // Each run starts as a fresh process would: no game name, no save area, no data file state.
    Runner_ResetSettings();
    LoadSave_ResetRoots();
    LoadSave_SetGameFile("");
    GameData_State() = GameDataState{};
    Error_ResetState();
    Error_SetCodeLoaded(false);
    Window_Shutdown();
    Mixer_ResetForTest();  // the mixer context is made once per process
    const ErrorExitFn previousExit = Error_SetExitFunction(EndRun);

    RunnerState& state = Runner_State();
    state = RunnerState{};
    state.testEntry = true;
    state.testSplash = options.splash;
    const bool pacing = Run_FramePacingEnabled();
    Run_FramePacingEnabled() = options.pacing;
    state.frameLimit = options.frames;

    try {
        result.exitStatus = Runner_RunProcess(commandLine);
    } catch (const ProcessEnded& ended) {
        // The process would end here; the test program goes on, so the pass is freed as usual.
        result.exitStatus = ended.code;
        Runner_FreeAll();
        Runner_ResetGlobals();
        Runtime_RemoveHooks();
        Win32_SetSchedulerResolution(0);
    }
    result.framesRun = state.framesRun;

    // The worker pool lives as long as the process in the game; a test's run ends with it.
    JobWorkerPool_Instance().Shutdown();
    Run_FramePacingEnabled() = pacing;
    Run_GameRunning() = false;
    Error_SetExitFunction(previousExit);
    Error_ResetState();
    state = RunnerState{};
    Runner_ResetSettings();
    LoadSave_ResetRoots();
    Console_EnableDebugConsole(false);
    Console_SetCapture(nullptr);
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log = nullptr;
    }
    Platform_SetClockSource(previousClock);
    return result;
}
