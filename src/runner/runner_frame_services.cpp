#include "runner/runner_frame_services.h"

#include "runner/debugger.h"

bool Runner_GameChangeRequested() {
    // Runner work: the pending game_change request.
    return false;
}

void Debug_ResetPauseState() {
    // A room change leaves a pause the debugger set.
    Debug_Paused() = false;
    Debug_State().paused = false;
    // A restart the debugger asked for: the game has ended, its breakpoints go back in before the
    // first room starts again.
    Debug_RepatchAfterRestart();
}

bool& Debug_Paused() {
    static bool paused = false;
    return paused;
}

