// What the rooms' own code (the room draw pass, cameras, layers, the room table) calls in the objects
// layer above it: object events, the per-event object lists, an object's instances, destroying an
// instance, the run-time rooms and the collision tree. The objects layer fills the record
// (Objects_RoomWorld) and the runner installs it at start-up. Unset entries do nothing and answer as
// a game without objects (no handlers, no instances).
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CRoom;

struct RoomWorld {
    // Whether the instance's object (or an ancestor) has a handler for the event.
    bool (*hasEvent)(const CInstance* instance, int32_t type, int32_t subtype) = nullptr;
    // Performs the event on the instance, as self and as other.
    void (*performEvent)(CInstance* instance, int32_t type, int32_t subtype) = nullptr;
    // The objects with a handler for the event, in the order the passes walk them.
    const std::vector<int32_t>& (*objectsWithEvent)(int32_t type, int32_t subtype) = nullptr;
    // The first instance of the object's own list and the list's length; null (count 0) for an
    // object that does not exist or has none.
    CInstance* (*firstOwnInstance)(int32_t object, int32_t* count) = nullptr;
    // The oldest instance of the object or of its descendants that `accept` takes; null when none.
    CInstance* (*oldestInstance)(int32_t object, bool (*accept)(const CInstance*)) = nullptr;
    // Destroys the alive instance with that id, with its Destroy and Clean Up events.
    void (*destroyInstance)(int32_t id) = nullptr;
    // The instances a copy of a room starts with (CRoom::CopyFrom): with fromRecords one for each
    // placed-instance record of the source's data, then copies of the source's instances.
    void (*copyInstances)(CRoom* destination, const CRoom* source, bool fromRecords) = nullptr;
    // Frees the run-time rooms and resets the draw counter (the room table is being freed).
    void (*freeRunningRooms)() = nullptr;
    // Rebuilds the collision tree from the room's instances; clearObjectMarks also forgets which
    // objects were marked for the tree.
    void (*rebuildCollisionTree)(bool clearObjectMarks) = nullptr;
};

void Room_SetWorld(const RoomWorld& world);

// The calls themselves, each doing nothing (or answering as a game without objects) while unset.
bool RoomWorld_HasEvent(const CInstance* instance, int32_t type, int32_t subtype);
void RoomWorld_PerformEvent(CInstance* instance, int32_t type, int32_t subtype);
const std::vector<int32_t>& RoomWorld_ObjectsWithEvent(int32_t type, int32_t subtype);
CInstance* RoomWorld_FirstOwnInstance(int32_t object, int32_t* count);
CInstance* RoomWorld_OldestInstance(int32_t object, bool (*accept)(const CInstance*));
void RoomWorld_DestroyInstance(int32_t id);
void RoomWorld_CopyInstances(CRoom* destination, const CRoom* source, bool fromRecords);
void RoomWorld_FreeRunningRooms();
void RoomWorld_RebuildCollisionTree(bool clearObjectMarks);
