/*
 * Builds the table of callbacks through which skeleton poses raise instance events and read event
 * data and frame rates.
 */
#include "objects/skeleton_events.h"

#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "objects/event_dispatch.h"
#include "objects/game_speed.h"
#include "rooms/room.h"
#include "sequences/sequence_variables.h"

namespace {

void PerformOther(int32_t id, int32_t subtype) {
    CInstance* instance = Instance_FindById(id);
    // Skeleton code passes an id, not a pointer, so the instance may be gone or no longer alive by
    // now; the event is then dropped.
    if (instance == nullptr || !instance->IsAlive()) return;
    Instance_PerformEvent(instance, instance, EVENT_OTHER, subtype);
}

int32_t RoomSpeed() {
    // Without a current room the speed reads as 0, so callers must not divide by it unchecked.
    const CRoom* room = Room_Current();
    return room != nullptr ? room->speed : 0;
}

}  // namespace

SkeletonEventHost Objects_SkeletonEventHost() {
    SkeletonEventHost host;
    host.performOther = &PerformOther;
    host.setEventData = &SequenceEvent_SetCurrentMap;
    host.eventData = &SequenceEvent_CurrentMap;
    host.gameSpeed = &GameSpeed_GetFPS;
    host.gameFormat2 = &Room_GameFormat2;
    host.roomSpeed = &RoomSpeed;
    return host;
}
