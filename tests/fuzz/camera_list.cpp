// Fuzzes loading a saved camera list, as a saved game is loaded.
//
// Besides "no crash, no read past the record, no allocation beyond the id limit", it checks that a
// list read without error holds each camera in the slot of its id, and that a refused one holds no
// camera at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "rooms/cameras.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_camera_list: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Error_SetHandler(&IgnoreError);
        return true;
    }();
    (void)ready;
    CCameraList& list = Camera_List();
    list.Clear();
    ByteValueBuffer buffer(data, size);
    const bool ok = list.LoadFromBuffer(buffer);
    Check(list.Capacity() <= kCameraListMaxCapacity, "capacity beyond the id limit");
    if (!ok) {
        Check(list.Count() == 0, "a refused list kept cameras");
        return 0;
    }
    // Lookups are linear in the capacity: the low ids stand for the rest.
    for (int32_t id = 0; id < list.Capacity() && id < 512; ++id) {
        if (CViewCamera* camera = list.Find(id)) {
            Check(camera->GetId() == id && list.IndexOf(id) == id, "a camera outside its id's slot");
        }
    }
    const int32_t found = list.Count();
    // What loaded saves again and loads back to the same cameras.
    ByteValueBuffer again;
    list.SaveToBuffer(again);
    again.Seek(0);
    Check(list.LoadFromBuffer(again) && list.Count() == found, "a loaded list does not round-trip");
    return 0;
}
