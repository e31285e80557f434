#include "objects/objects_entry.h"

#include "core/console.h"
#include "objects/run_frame.h"
#include "runner/runner_main.h"

void Run_Start() {
    OutputConsole().Output("Entering main loop.\n");
    Runner_SetRunning(true);
    Run_GameRunning() = true;
}
void Run_EndGame() {}
void Run_FreeInstanceLists() {}

void Game_Prepare() {}
bool TimeLine_Prepare() {
    return true;
}

void Event_FreeLists() {}

void Path_InitList() {}
void Path_FreeAll() {}
bool Path_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void TimeLine_Init() {}
bool TimeLine_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void TimeLine_FreeAll() {}
void MotionGrid_FreeAll() {}

void Game_RegisterFunctions() {}
void Interaction_RegisterFunctions() {}
