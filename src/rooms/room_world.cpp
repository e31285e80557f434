/*
 * Holds one record of function pointers into the objects layer and forwards each call from the
 * rooms through it. Room_SetWorld replaces the whole record, so an entry left null in the new
 * record becomes unset even if the earlier one had it. Each wrapper tests its own pointer, so a
 * partly filled record works too.
 */
#include "rooms/room_world.h"

namespace {

RoomWorld g_world;

}  // namespace

void Room_SetWorld(const RoomWorld& world) { g_world = world; }

bool RoomWorld_HasEvent(const CInstance* instance, int32_t type, int32_t subtype) {
    return g_world.hasEvent != nullptr && g_world.hasEvent(instance, type, subtype);
}
void RoomWorld_PerformEvent(CInstance* instance, int32_t type, int32_t subtype) {
    if (g_world.performEvent != nullptr) g_world.performEvent(instance, type, subtype);
}
const std::vector<int32_t>& RoomWorld_ObjectsWithEvent(int32_t type, int32_t subtype) {
    // The result is returned by reference, so the empty list has to be static to outlive the call.
    static const std::vector<int32_t> none;
    return g_world.objectsWithEvent != nullptr ? g_world.objectsWithEvent(type, subtype) : none;
}
// Callers must pass a real count pointer: the unset path writes 0 through it.
CInstance* RoomWorld_FirstOwnInstance(int32_t object, int32_t* count) {
    if (g_world.firstOwnInstance != nullptr) return g_world.firstOwnInstance(object, count);
    *count = 0;
    return nullptr;
}
CInstance* RoomWorld_OldestInstance(int32_t object, bool (*accept)(const CInstance*)) {
    return g_world.oldestInstance != nullptr ? g_world.oldestInstance(object, accept) : nullptr;
}
void RoomWorld_DestroyInstance(int32_t id) {
    if (g_world.destroyInstance != nullptr) g_world.destroyInstance(id);
}
void RoomWorld_CopyInstances(CRoom* destination, const CRoom* source, bool fromRecords) {
    if (g_world.copyInstances != nullptr) g_world.copyInstances(destination, source, fromRecords);
}
void RoomWorld_FreeRunningRooms() {
    if (g_world.freeRunningRooms != nullptr) g_world.freeRunningRooms();
}
void RoomWorld_RebuildCollisionTree(bool clearObjectMarks) {
    if (g_world.rebuildCollisionTree != nullptr) g_world.rebuildCollisionTree(clearObjectMarks);
}
