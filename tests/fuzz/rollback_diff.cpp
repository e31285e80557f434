// Fuzzes the diff of two rollback states: the first four bytes (little-endian) give the length of
// the original state, which follows; the remaining bytes are the rollback state. Seeds are pairs of saved
// states whose fields, variables and shared structs differ, so mutations reach every comparison.
#include <cstdint>
#include <cstdio>

#include "core/runtime/script_error.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/room_world_services.h"
#include "rollback/rollback_diff.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sequences/anim_curves.h"

namespace {

void IgnoreError(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Error_SetHandler(&IgnoreError);
        Object_Init();
        Instance_SetWorld(Objects_InstanceWorld());
        Room_SetWorld(Objects_RoomWorld());
        Layer_InitPools();
        return true;
    }();
    (void)ready;
    if (size < 4) return 0;
    const size_t rest = size - 4;
    size_t first = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    if (first > rest) first = rest;
    Rollback_PrintStateDiff(data + 4, first, data + 4 + first, rest - first);
    Rollback_PrintStateSummary(data + 4, first);
    AnimCurveManager::Clear();
    return 0;
}
