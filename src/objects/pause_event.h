// The pause event of the event layer: requested when the game window loses the desktop to another
// application, registered by the next frame.
#pragma once

// Sets the pause-request flag.
void PauseEvent_Request();
// Once a frame: a pending request sets the paused flag (and is cleared); otherwise a set paused flag
// is cleared. Each change is printed on the error output.
void PauseEvent_Update();
// The paused flag (os_is_paused).
bool PauseEvent_IsPaused();
