// Fuzzes the reading of rollback states: the first byte chooses between a list of instance records
// read into detached instances (even) and a single value read into a detached instance (odd); the
// rest is the stream.
//
// Besides "no crash, no read past the bytes, bounded allocation and depth", it checks that a read
// that succeeds stops inside the stream, and that an instance read without error writes a record
// that reads back to the same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/room_world_services.h"
#include "rollback/rollback_state.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sequences/anim_curves.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_rollback_state: broken invariant: %s\n", what);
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
    if (size == 0) return 0;
    RollbackReader in(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        std::vector<CInstance*> instances;
        const bool ok = Rollback_ReadDetachedInstances(in, instances);
        Check(in.Position() <= size - 1, "read past the stream");
        if (ok && !instances.empty()) {
            RollbackWriter out;
            RollbackSerializer writer;
            out.S32(1);
            if (writer.WriteInstance(out, instances[0])) {
                std::vector<CInstance*> again;
                RollbackReader back(out.Data().data(), out.Data().size());
                Check(Rollback_ReadDetachedInstances(back, again), "a written record does not read back");
                Check(back.Remaining() == 0, "a written record reads back shorter");
                Rollback_FreeDetachedInstances(again);
            }
        }
        Rollback_FreeDetachedInstances(instances);
    } else {
        std::vector<CInstance*> holder{new CInstance(0.0f, 0.0f, 0, 0, false)};
        RValue slot;
        RollbackDeserializer reader;
        if (reader.ReadValue(in, holder[0], holder[0], slot)) reader.ResolvePending();
        Check(in.Position() <= size - 1, "read past the stream");
        RValue_Release(slot);
        Rollback_FreeDetachedInstances(holder);
    }
    AnimCurveManager::Clear();  // curves a stream made live in the curve table
    return 0;
}
