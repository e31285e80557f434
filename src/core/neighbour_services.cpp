#include "core/neighbour_services.h"

#include "rooms/room.h"

namespace {

const NeighbourServices* g_services = nullptr;

const char* OrUndefined(const char* name) { return name != nullptr ? name : "<undefined>"; }

}  // namespace

void Neighbour_Install(const NeighbourServices* services) { g_services = services; }

// ---- time lines ----

const char* Neighbour_TimelineName(int32_t index) {
    if (g_services != nullptr && g_services->timelineName != nullptr) return OrUndefined(g_services->timelineName(index));
    // Time line work: the time line's name. No time line table exists yet.
    return "<undefined>";
}

// ---- rooms (rooms work) ----

const char* Neighbour_RoomName(int32_t roomIndex) {
    if (g_services != nullptr && g_services->roomName != nullptr) return OrUndefined(g_services->roomName(roomIndex));
    return Room_GetName(roomIndex);
}

// ---- extensions ----

void Neighbour_CallExtension(int32_t id, RValue& result, int32_t argc, RValue* args) {
    if (g_services != nullptr && g_services->callExtension != nullptr) {
        g_services->callExtension(id, result, argc, args);
        return;
    }
    // Extension work: an entry of kind 0 calls its library function through DLL_Call; any other
    // entry, and an id outside the tables, does nothing.
}
