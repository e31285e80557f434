// Fuzzes reading a saved game's header and its virtual-key block, as a queued load reads them.
//
// The first byte picks the buffer's alignment (1, 2, 4 or 8); the rest is the stream. Besides "no
// crash, no read past the buffer", a refused virtual-key block must leave the key table untouched,
// and an accepted one must save back to a block that reads again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/runtime/script_error.h"
#include "files/buffer.h"
#include "files/game_load_services.h"
#include "input/virtual_keys.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_saved_game_header: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        Error_SetHandler(&IgnoreError);
        VirtualKey_Allocate();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > (1u << 20)) return 0;
    const int32_t alignment = 1 << (data[0] & 3);
    std::vector<uint8_t> bytes(data + 1, data + size);
    Buffer_Standard buffer(bytes.data(), int32_t(bytes.size()), buffer_fixed, alignment, false);
    buffer.RaiseUsedSize(int64_t(bytes.size()));

    int32_t room = 0;
    const bool header = Game_ReadStateHeader(buffer, &room);
    if (!header) buffer.Seek(0, 0);

    std::vector<VirtualKey> before(VirtualKey_Table(), VirtualKey_Table() + kVirtualKeyCount);
    if (!VirtualKeys_LoadFromBuffer(buffer)) {
        Check(std::memcmp(before.data(), VirtualKey_Table(), sizeof(VirtualKey) * kVirtualKeyCount) == 0,
              "a refused key block changed the table");
        return 0;
    }
    Buffer_Standard again(64, buffer_grow, alignment);
    Check(VirtualKeys_SaveToBuffer(again) == 0, "a grow buffer refused a key");
    again.Seek(0, 0);
    Check(VirtualKeys_LoadFromBuffer(again), "a saved key block does not read back");
    return 0;
}
