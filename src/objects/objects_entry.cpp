#include "objects/objects_entry.h"

#include "audio/audio_services.h"
#include "core/base/console.h"
#include "extension/extension_main.h"
#include "datafile/game_data_records.h"
#include "core/runtime/builtin_globals.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_error.h"
#include "draw/draw_services.h"
#include "gfx/render_state.h"
#include "objects/event_dispatch.h"
#include "objects/room_game.h"
#include "objects/room_transitions.h"
#include "objects/run_frame.h"
#include "objects/shell_services.h"
#include "platform/os/os_clock.h"
#include "rooms/room.h"
#include "objects/game_speed.h"

void Run_Start() {
    if (!Run_GameRunning()) {
        Game_ResetEndState();
        Run_GameRunning() = true;
        Shell_SetRunning(true);
        Run_InitGame();
    }
    Run_WaitingForDebugger() = false;
    Run_ResetLoopTiming(Platform_TimeMicros());
    Shell_ProcessMessages();
    DebugConsole().Output("**********************************.\n");
    DebugConsole().Output("Entering main loop.\n");
    DebugConsole().Output("**********************************.\n");
    // The profiler (-profiledump); the wait for a debugger belongs to the debugger, which is not
    // built yet: it is never requested.
    Shell_ProfilerStart();
}

void Run_EndGame() {
    try {
        Room_End(true);
        Room_ClearAllRunning();
        // The persistent instances the room end carried have no room to go to: deleted now, before
        // the collection below, so that nothing holds them afterwards.
        PersistentInstances_Free();
        if (Extension_RunFinalisers()) {
            Shell_SetCursor(0);
            Audio_StopAll(true);
            Draw_ResetGlobals();
            RenderStateManager::SetDefaults();
            GC_Collect(4);
        }
    } catch (const QPCVXException& exception) {
        Error_HandleUnhandled(exception.Value());
    }
}

void Run_FreeInstanceLists() { PersistentInstances_Free(); }

void Game_Prepare() {
    if (Room_GameFormat2()) {
        Draw_ResetColour();
        GameSpeed_SetFPS(Shell_HeaderGameSpeed());
    }
    BuiltinGameGlobals& globals = BuiltinVars_Globals();
    globals.lives = -1;
    globals.score = 0;
    globals.cursorSprite = -1;
    Run_ResetDrawCount();
    Shell_SetCursor(Shell_Option(kOptionShowCursor) ? 0 : -1);
}

void Event_FreeLists() {
    ObjectLists_Free();
}

