// The per-frame event passes of the Update stage: Begin Step, Step and End Step, the alarm countdown,
// the geometry-driven "other" events (outside the room, intersecting its boundary, outside or on the
// boundary of a view) and the image animation with Animation End. Each pass walks the object event
// list of its event and then each listed object's own instances, skipping instances that are not
// alive or were created after the pass began.
#pragma once

#include <cstdint>

class CInstance;

// kind: 1 Begin Step, 0 Step, 2 End Step.
void HandleStep(int32_t kind);
void HandleAlarm();
void HandleOther();
// Performs an async "other" event subtype: first the sequences' room event, then, for the objects
// listed for it in their order, on each alive instance that existed when the dispatch began. The
// objects code installs it as the async layer's dispatcher (AsyncEvent_SetDispatcher).
void Event_DispatchAsync(int32_t subtype);
// Advances image_index (or the sprite's sequence) by one step and performs Animation End on a wrap.
void Instance_AdvanceAnimation(CInstance* instance);
