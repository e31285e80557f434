// The per-frame event passes of the Update stage: Begin Step, Step and End Step, the alarm countdown,
// the geometry-driven "other" events (outside the room, intersecting its boundary, outside or on the
// boundary of a view) and the image animation with Animation End. Each pass walks the object event
// list of its event and then each listed object's own instances, skipping instances that are not
// alive or were created after the pass began.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/instance.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"

class CInstance;
struct RoomView;

// The shared loop: the objects listed for (type, subtype), then each one's own instances (the next
// node taken before any dispatch), skipping instances that are not alive or are newer than the stamp.
template <typename Work>
void ForEachListedInstance(int32_t type, int32_t subtype, int64_t stamp, Work work) {
    const std::vector<int32_t>& objects = ObjectLists_Get(type, subtype);
    // Indexed: a rebuild of the lists during a handler refills the same array.
    for (size_t i = 0; i < objects.size(); ++i) {
        CObjectDef* def = Object_Lookup(objects[i]);
        if (def == nullptr) continue;
        for (InstanceListNode* node = def->ownInstances.first; node != nullptr;) {
            InstanceListNode* next = node->next;
            CInstance* instance = node->instance;
            if (instance->IsAlive() && instance->eventStamp <= stamp) work(instance);
            node = next;
        }
    }
}

// kind: 1 Begin Step, 0 Step, 2 End Step.
void HandleStep(int32_t kind);
void HandleAlarm();
void HandleOther();
// Whether an instance's box (left, top, right, bottom) fires the boundary event of a view (Other
// 50 + n): the view is visible, and the box touches its rectangle without lying strictly inside it;
// for a rotated view (an angle, or a camera in newer data) the box straddles the view's quad,
// neither wholly inside it nor wholly beyond one of its edges.
bool View_BoxOnBoundary(const RoomView& view, float left, float top, float right, float bottom);
// Performs an async "other" event subtype: first the sequences' room event, then, for the objects
// listed for it in their order, on each alive instance that existed when the dispatch began. The
// objects code installs it as the async layer's dispatcher (AsyncEvent_SetDispatcher).
void Event_DispatchAsync(int32_t subtype);
// The broadcast-message event (other 76) on the alive instances of the objects that have it, made
// before the call began.
void Event_PerformBroadcastMessage();
// Advances image_index (or the sprite's sequence) by one step and performs Animation End on a wrap.
void Instance_AdvanceAnimation(CInstance* instance);
// What every instance's animation step reads of the game: the room format and the game speed, read
// once for a walk over the room's instances (AnimationReadings_Now) and again after any step that
// ran code, which may change the speed.
struct AnimationReadings {
    bool format2;
    double fps;
};
AnimationReadings AnimationReadings_Now();
// Instance_AdvanceAnimation with the readings in hand; true when it ran code (Animation End or a
// sequence's animation), after which the readings are to be taken again.
bool Instance_AdvanceAnimationWith(CInstance* instance, const AnimationReadings& readings);
