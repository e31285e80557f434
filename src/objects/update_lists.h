// Applying the deferred changes of a frame (the lists are rooms/instance_change_lists.h's): events
// only queue them; UpdateActiveLists applies them between the stages of a frame, never in the
// middle of an event pass.
#pragma once

#include "rooms/instance_change_lists.h"

// Applies the deferred changes: deactivation moves, object relinks, layer moves, particle-system
// frees, then the audio system's post-step. Elements appended while a list is flushed are handled
// in the same call.
void UpdateActiveLists();
// Empties the object-change and layer-move lists (engine initialisation).
void UpdateLists_Reset();
