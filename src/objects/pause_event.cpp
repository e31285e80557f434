/*
 * Moves a pause request into the paused flag at the next update; the update after that clears it
 * unless a new request has come in between.
 */
#include "objects/pause_event.h"

#include "core/base/console.h"

namespace {
bool g_pauseRequested = false;
bool g_paused = false;
}  // namespace

void PauseEvent_Request() { g_pauseRequested = true; }

void PauseEvent_Update() {
    if (g_pauseRequested) {
        ErrorConsole().Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pauseRequested = false;
    } else if (g_paused) {
        ErrorConsole().Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool PauseEvent_IsPaused() { return g_paused; }
