#include "runner/runner_variables.h"

#include <string>

#include "files/load_save.h"

// Runner work: the game loading and frame loop answer these once they record them.
uint8_t Runner_HeaderDebugDisabled() {
    return 0;
}
uint32_t Runner_GameId() {
    return 0;
}
const char* Runner_GameDisplayName() {
    return "";
}
const char* Runner_GameProjectName() {
    return "";
}
const char* Runner_WorkingDirectory() {
    return "";
}
const char* Runner_TempDirectory() {
    static std::string directory;
    directory = File_GetTempDirectory();
    return directory.c_str();
}
const char* Runner_ProgramDirectory() {
    return "";
}
int32_t Runner_FPS() {
    return 0;
}
double Runner_FPSReal() {
    return 0.0;
}
int64_t Runner_DeltaTime() {
    return 0;
}
