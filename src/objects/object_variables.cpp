#include "objects/object_variables.h"

#include <ctime>

#include "core/instance.h"

void Compute_BoundingBox(CInstance*) {
    // Objects work: box from sprite or mask, scale and angle; tree entry; clear the dirty flag.
}

bool CollisionTree_HoldsAllInstances() {
    // Collision work: the tree's all-instances mode.
    return false;
}

uint32_t CObjectDef_Flags(const CObjectDef*) {
    // Objects work: the definition's flags word.
    return 0;
}

void CInstance::QueueTreeUpdate() {
    // Collision work: queue the instance through its tree-update link when it is solid or its
    // object takes part in collisions.
}

__attribute__((weak)) void Room_PerformEventAll(int32_t, int32_t) {
    // Events work: perform the event on every active instance of the room.
}

namespace {
bool g_dateLocal = true;
bool g_argumentRelative = false;
}  // namespace

__attribute__((weak)) bool& Event_ArgumentRelative() {
    return g_argumentRelative;
}

bool Date_UsesLocalTime() {
    return g_dateLocal;
}
void Date_SetUsesLocalTime(bool local) {
    g_dateLocal = local;
}

DateTimeParts Date_GetCurrentTimeParts() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (g_dateLocal) {
        localtime_r(&now, &parts);
    } else {
        gmtime_r(&now, &parts);
    }
    DateTimeParts out;
    out.second = parts.tm_sec;
    out.minute = parts.tm_min;
    out.hour = parts.tm_hour;
    out.dayOfMonth = parts.tm_mday;
    out.month = parts.tm_mon;
    out.yearsSince1900 = parts.tm_year;
    out.weekday = parts.tm_wday;
    return out;
}
