// The pause event of the event layer: requested when the game window loses the desktop to another
// application, registered by the next frame.
#pragma once

// Sets the pause-request flag. The event-layer work fills this in; until then it does nothing.
void PauseEvent_Request();
