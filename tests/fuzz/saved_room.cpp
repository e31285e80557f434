// Fuzzes reading a room's saved state: the room's own fields, its saved layers with their elements
// and its saved instances with their variables, as a saved game is loaded.
//
// Besides "no crash, no read past the record", it checks that a record read without error leaves
// every loaded instance in exactly one of the two lists, and that the room's layers form a list in
// depth order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/room_world_services.h"
#include "rooms/layers.h"
#include "rooms/room.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_saved_room: broken invariant: %s\n", what);
    std::abort();
}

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
    ByteValueBuffer buffer(data, size);
    {
        CRoom room;
        const bool ok = room.LoadFromBuffer(buffer, false);
        std::vector<CInstance*> all;
        for (RoomInstanceList* list : {&room.active, &room.deactivated}) {
            for (CInstance* at = list->first; at != nullptr; at = at->nextActive) all.push_back(at);
        }
        if (ok) {
            Check(size_t(room.active.count + room.deactivated.count) == all.size(), "list counts disagree");
            int32_t depth = INT32_MIN;
            for (CRoomLayer* layer = room.layers.first; layer != nullptr; layer = layer->next) {
                Check(layer->depth >= depth, "layers out of depth order");
                depth = layer->depth;
            }
        }
        for (CInstance* instance : all) {
            room.UnlinkInstance(instance);
            GC_RemoveRoot(instance);
            QPObjectBase::FreeNow(instance, false);
        }
    }
    return 0;
}
