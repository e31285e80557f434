// The virtual keys' part of a saved game.
#include <array>
#include <cstdint>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/rvalue.h"
#include "files/buffer.h"
#include "files/game_load_services.h"
#include "input/virtual_keys.h"

namespace {

// The smallest record: two 16-bit and ten 32-bit values (alignment may add padding).
constexpr int64_t kVirtualKeyRecordBytes = 2 * 2 + 10 * 4;

// Typed values through the buffer's own codes, counting the ones it refuses.
struct Writer {
    IBuffer& buffer;
    int32_t refused = 0;
    // Every 32-bit integer is exact as a double, so the detour through RValue loses nothing. A
    // refusal is counted and writing goes on.
    void Put(int32_t code, int32_t v) {
        RValue value;
        RValue_FromReal(value, double(v));
        if (buffer.Write(code, value) != 0) ++refused;
    }
};

// The first failed read makes ok false for good: later calls skip the buffer and return 0, so a
// whole record can be read before ok is checked.
struct Reader {
    IBuffer& buffer;
    bool ok = true;
    int32_t Get(int32_t code) {
        RValue value;
        RValue_FromReal(value, 0.0);
        ok = ok && buffer.Read(code, value) == 0;
        return ok ? RValue_GetInt32(value) : 0;
    }
};

}  // namespace

// Without a table only the tag and a count of 0 are written.
int32_t VirtualKeys_SaveToBuffer(IBuffer& buffer) {
    const VirtualKey* table = VirtualKey_Table();
    Writer w{buffer};
    w.Put(buffer_s32, kSavedGameTag);
    const int32_t count = table != nullptr ? kVirtualKeyCount : 0;
    w.Put(buffer_s32, count);
    for (int32_t i = 0; i < count; ++i) {
        const VirtualKey& key = table[i];
        // The cast to signed keeps the bits: 65535 is written as -1, and the loader's cast to
        // uint16_t gives 65535 again.
        w.Put(buffer_s16, int16_t(key.flags));
        w.Put(buffer_s16, int16_t(key.index));
        for (int32_t v : {key.left, key.top, key.right, key.bottom, key.width, key.height, key.state[0],
                          key.state[1], key.keyCode, key.mouseButton}) {
            w.Put(buffer_s32, v);
        }
    }
    return w.refused;
}

bool VirtualKeys_LoadFromBuffer(IBuffer& buffer) {
    Reader r{buffer};
    if (r.Get(buffer_s32) != kSavedGameTag || !r.ok) return false;
    const int32_t count = r.Get(buffer_s32);
    if (!r.ok) return false;
    // Measured after the tag and count have been read, so it covers the records alone. Dividing by
    // the 44-byte minimum bounds the count: 100 bytes left allow at most 2 records, and a count of
    // 3 is rejected before any record is read.
    const int64_t left = int64_t(buffer.Size()) - buffer.Tell();
    if (count < 0 || count > kVirtualKeyCount || count > left / kVirtualKeyRecordBytes) {
        ErrorConsole().Output("Game load: %d virtual keys do not fit the table of %d or the %lld bytes left\n", count,
                              kVirtualKeyCount, static_cast<long long>(left));
        return false;
    }
    // Records are collected here first, so a failure halfway leaves the live table as it was.
    std::array<VirtualKey, kVirtualKeyCount> keys{};
    for (int32_t i = 0; i < count && r.ok; ++i) {
        VirtualKey& key = keys[size_t(i)];
        key.flags = uint16_t(r.Get(buffer_s16));
        key.index = uint16_t(r.Get(buffer_s16));
        for (int32_t* v : {&key.left, &key.top, &key.right, &key.bottom, &key.width, &key.height, &key.state[0],
                           &key.state[1], &key.keyCode, &key.mouseButton}) {
            *v = r.Get(buffer_s32);
        }
    }
    VirtualKey* table = VirtualKey_Table();
    if (!r.ok || table == nullptr) return false;
    // Slots from count on receive default records, whose index is 0, so their own position has to
    // be put back.
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
        table[i] = keys[size_t(i)];
        if (i >= count) table[i].index = uint16_t(i);
    }
    return true;
}
