/*
 * Answers each call from the installed record when that record fills the entry, so one that sets
 * only roomName leaves time lines and extension calls to their usual source. Names fall back to
 * the defaults and then to fixed text; extension calls go straight to the extension hooks.
 */
#include "core/runtime/neighbour_services.h"

#include "core/runtime/extension_hooks.h"

namespace {

// Only the pointer is kept, so the installed record must outlive its use here.
const NeighbourServices* g_services = nullptr;
NeighbourServices g_defaults;

// A null from a lookup that ran ends here as text; the defaults are not tried after it.
const char* OrUndefined(const char* name) { return name != nullptr ? name : "<undefined>"; }

}  // namespace

void Neighbour_Install(const NeighbourServices* services) { g_services = services; }
void Neighbour_InstallDefaults(const NeighbourServices& services) { g_defaults = services; }

// ---- time lines ----

const char* Neighbour_TimelineName(int32_t index) {
    if (g_services != nullptr && g_services->timelineName != nullptr) return OrUndefined(g_services->timelineName(index));
    if (g_defaults.timelineName != nullptr) return OrUndefined(g_defaults.timelineName(index));
    return "<undefined>";
}

// ---- rooms (rooms work) ----

const char* Neighbour_RoomName(int32_t roomIndex) {
    if (g_services != nullptr && g_services->roomName != nullptr) return OrUndefined(g_services->roomName(roomIndex));
    if (g_defaults.roomName != nullptr) return OrUndefined(g_defaults.roomName(roomIndex));
    return "<undefined>";
}

// ---- extensions ----

void Neighbour_CallExtension(CInstance* self, CInstance* other, int32_t id, RValue& result, int32_t argc,
                             RValue* args) {
    if (g_services != nullptr && g_services->callExtension != nullptr) {
        g_services->callExtension(self, other, id, result, argc, args);
        return;
    }
    // The result goes last here, unlike in the record's callExtension.
    ExtensionHooks_CallById(self, other, id, argc, args, result);
}
