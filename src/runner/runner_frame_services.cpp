#include "runner/runner_frame_services.h"

bool Runner_GameChangeRequested() {
    // Runner work: the pending game_change request.
    return false;
}

void Debug_NetworkTick() {
    // Debugger work: read and answer debugger packets.
}

void Debug_ResetPauseState() {
    // Debugger work: leave a pause the debugger set.
    Debug_Paused() = false;
}

bool& Debug_Paused() {
    static bool paused = false;
    return paused;
}

void Debug_QueueOutput(int, const char*) {
    // Debugger work: queue the text on the debugger connection.
}

void Debug_StartKeepAliveThread() {
    // Debugger work: start the thread that polls the debugger server every 16 ms.
}

void Debug_StopKeepAliveThread() {
    // Debugger work: stop that thread (its flag under "TermMutex") and wait for it.
}
