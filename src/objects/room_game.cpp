/*
 * Turns script requests to change room, restart or end the game into a pending value in
 * Run_RoomRequest, which is stored here and not acted on. Ending also runs the game end scripts,
 * keeps the exit code and marks the time they run with g_ending. Game_ResetEndState clears both.
 */
#include "objects/room_game.h"

#include <cmath>
#include <vector>

#include "core/runtime/builtin_globals.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/room_request.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_state.h"
#include "objects/event_code_services.h"
#include "objects/room_transitions.h"
#include "objects/shell_services.h"
#include "platform/os/os_clock.h"
#include "rooms/room.h"

namespace {

int32_t g_exitCode = 0;
bool g_ending = false;

// Looks at the pending request, not at g_ending, so room changes asked for by end scripts are
// still accepted and then overwritten by Game_End.
bool GameIsEnding() {
    const int32_t pending = Run_RoomRequest();
    return pending == kRoomRequestEnd || pending == kRoomRequestEndForGameChange;
}

}  // namespace

void Room_RequestGoto(int32_t room) {
    if (GameIsEnding()) {
        DebugConsole().Output("Unable to change room when exiting the game\n");
        return;
    }
    BuiltinVars_Globals().transitionKind = 0;
    Run_RoomRequest() = room;
    if (!Room_Exists(room)) {
        // An unknown room replaces the request with an ending one, so while it is pending further
        // room changes are refused.
        Run_RoomRequest() = kRoomRequestEndForGameChange;
        Error_Raise("Unexisting room number: %d", room);
    }
}

void Room_RequestNext() {
    const int32_t current = Room_CurrentIndex();
    if (current == Room_Last()) {
        Error_Raise("Moving to next room after the last room.");
        Run_RoomRequest() = kRoomRequestEndForGameChange;
        return;
    }
    Room_RequestGoto(Room_Next(current));
}

void Room_RequestPrevious() {
    const int32_t current = Room_CurrentIndex();
    if (current == Room_First()) {
        Error_Raise("Moving to previous room before the first room.");
        Run_RoomRequest() = kRoomRequestEndForGameChange;
        return;
    }
    Room_RequestGoto(Room_Previous(current));
}

int32_t Room_NextInOrder(int32_t room) {
    // Plain queries: -1 means an unknown room or the end of the order, with no error raised.
    if (!Room_Exists(room) || room == Room_Last()) return -1;
    return Room_Next(room);
}

int32_t Room_PreviousInOrder(int32_t room) {
    if (!Room_Exists(room) || room == Room_First()) return -1;
    return Room_Previous(room);
}

void Game_EndWithCode(bool hasCode, int32_t code) {
    if (hasCode) {
        // Stored before the g_ending test, so an end script can still change the code without
        // starting the ending again.
        g_exitCode = code;
        Shell_SetExitCode(code);
    }
    if (g_ending) return;
    OutputConsole().Output("###game_end###%d\n", g_exitCode);
    Game_End();
}

void Game_End() {
    if (Shell_DebuggerRestarting()) return;
    g_ending = true;
    if (std::vector<uint32_t>* scripts = Shell_GameEndScripts()) {
        // Taken out first: the scripts run once per game, even when one of them fails.
        const std::vector<uint32_t> indices = std::move(*scripts);
        scripts->clear();
        QPObjectBase* global = Global_Object();
        for (uint32_t index : indices) {
            // The top bit is dropped to get the code index: 0x80000005 becomes 5.
            CCode* code = Code_NewForIndex(int32_t(index & 0x7FFFFFFFu));
            if (code == nullptr || code->name == nullptr) {
                ErrorConsole().Output("Game end script %u names no code entry: skipped\n", index);
                Code_Free(code);
                continue;
            }
            RValue result;
            RValue_InitUndefined(result);
            try {
                Code_ExecuteOrReport(global, global, code, result, 0);
            } catch (...) {
                RValue_Release(result);
                Code_Free(code);
                // The exception travels on, but the flag must not stay set, or later
                // Game_EndWithCode calls would return early.
                g_ending = false;
                throw;
            }
            RValue_Release(result);
            Code_Free(code);
        }
    }
    g_ending = false;
    // Posted last, so it wins over any request made by the scripts.
    Run_RoomRequest() = kRoomRequestEnd;
}

int32_t Game_ExitCode() { return g_exitCode; }
bool Game_Ending() { return g_ending; }

void Game_Restart() {
    Run_RoomRequest() = kRoomRequestRestart;
    if (Room_GameFormat2()) Shell_DebuggerOutput("Game restarted");
}

void Game_ResetEndState() {
    g_exitCode = 0;
    g_ending = false;
}

void Game_Sleep(double milliseconds) {
    // Negative, NaN and infinite times (and times whose microseconds overflow) do not wait.
    if (!(milliseconds > 0.0) || !std::isfinite(milliseconds) || milliseconds > 9.0e12) return;
    // Converts to whole microseconds, dropping the fraction: 1.5 gives 1500.
    Platform_SleepMicros(int64_t(milliseconds * 1000.0), true);
}

int32_t Scheduler_GetResolution() { return Shell_SchedulerResolution(); }
