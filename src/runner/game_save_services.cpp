// The saved-game stream's parts owned above the files layer, installed at start-up.
#include "files/game_load_services.h"
#include "input/virtual_keys.h"
#include "objects/game_save_rooms.h"
#include "objects/run_frame.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "runner/engine_services.h"
#include "runner/game_data.h"
#include "runner/runner_frame_services.h"
#include "runner/runner_variables.h"

// Fills one table of callbacks and hands it over in a single call at the end. None of the lambdas
// captures anything, so the table holds no reference to this function's locals.
void Runner_InstallGameSaveServices() {
    GameSaveWorld world;
    world.gameId = &Runner_GameId;
    world.setGameId = [](uint32_t id) { GameData_State().header.gameId = id; };
    world.currentRoom = &Room_CurrentIndex;
    world.frameCounter = &Run_FrameCounter;
    world.setFrameCounter = &Run_SetFrameCounter;
    world.drawEventsEnabled = [] { return Run_DrawEventsEnabled(); };
    // Run_DrawEventsEnabled gives access to the flag itself, so the same call serves for reading
    // above and for assigning here.
    world.setDrawEventsEnabled = [](bool enabled) { Run_DrawEventsEnabled() = enabled; };
    // Camera_List is called when a save or load runs, not at installation, so it needs no camera
    // list yet here.
    world.saveCameras = [](ValueBuffer& buffer) { Camera_List().SaveToBuffer(buffer); };
    world.loadCameras = [](ValueBuffer& buffer) { return Camera_List().LoadFromBuffer(buffer); };
    world.saveRooms = &Game_SaveRooms;
    world.loadRooms = &Game_LoadRooms;
    world.saveVirtualKeys = &VirtualKeys_SaveToBuffer;
    world.loadVirtualKeys = &VirtualKeys_LoadFromBuffer;
    world.debuggerOutput = [](const char* text) { Debug_QueueOutput(1, text); };
    Game_SetSaveWorld(world);
}
