/*
 * Answers the built-in game variables from the loaded game's data, the executable's path and the
 * frame loop's measurements. Values are looked up on each call, except the executable's directory,
 * which is kept once found. Texts are returned as pointers into strings owned here or by the game
 * data state.
 */
#include "runner/runner_variables.h"

#include "runner/debug_overlay.h"

#include <string>

#include "files/load_save.h"
#include "objects/run_frame.h"
#include "runner/game_data.h"
#include "runner/runner_main.h"

namespace {

// The executable's directory with its trailing separator, worked out once.
const std::string& ProgramDirectory() {
    static std::string directory;
    if (directory.empty()) {
        const std::string& path = Win32_GetExecutablePath();
        const size_t slash = path.find_last_of('/');
        // The separator is kept, so "/opt/game/vosk" gives "/opt/game/"; a path without one leaves
        // the text empty and the next call tries again.
        if (slash != std::string::npos) directory = path.substr(0, slash + 1);
    }
    return directory;
}

}  // namespace

uint8_t Runner_HeaderDebugDisabled() {
    return GameData_State().header.debugDisabled;
}
uint32_t Runner_GameId() {
    return GameData_State().header.gameId;
}
const char* Runner_GameDisplayName() {
    return GameData_State().displayName.c_str();
}
const char* Runner_GameProjectName() {
    return GameData_State().gameName.c_str();
}
const char* Runner_WorkingDirectory() {
    return GameData_State().workingDirectory.c_str();
}
const char* Runner_TempDirectory() {
    // Static so that the returned pointer outlives the call; the next call overwrites the text.
    static std::string directory;
    directory = File_GetTempDirectory();
    return directory.c_str();
}
const char* Runner_ProgramDirectory() {
    return ProgramDirectory().c_str();
}
int32_t Runner_FPS() {
    return Run_MeasuredFPS();
}
double Runner_FPSReal() {
    // The overlay measures every drawn frame; without a graphics device the loop's own measure.
    return DebugOverlay_FrameCount() > 0 ? double(DebugOverlay_FpsReal()) : Run_MeasuredFPSReal();
}
int64_t Runner_DeltaTime() {
    return Run_FrameDelta();
}
