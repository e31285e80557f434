#include "objects/pause_event.h"

// Filled in by the event-layer work (pause request flag and its per-frame update).
void PauseEvent_Request() {}
