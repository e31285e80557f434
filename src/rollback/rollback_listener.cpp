// The session listener's callbacks over the game's state.
#include "rollback/rollback_listener.h"

#include <algorithm>
#include <cstring>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/room_request.h"
#include "files/buffer.h"
#include "objects/run_frame.h"
#include "rollback/rollback_diff.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_state.h"
#include "sprites/sprite.h"

namespace {

// The copy comes from the listener's own allocator, so the receiver can hand it back to
// FreeBuffer. For size 0 the buffer is still a real allocation, but the reported size is 0.
uint8_t* CopyOut(Rollback::CVSessionListener& listener, const uint8_t* bytes, size_t size, int32_t* outSize) {
    uint8_t* copy = listener.AllocBuffer(static_cast<int32_t>(size));
    if (size > 0) std::memcpy(copy, bytes, size);
    if (outSize != nullptr) *outSize = static_cast<int32_t>(size);
    return copy;
}

// Runs zlib (de)compression of the bytes through a buffer holding a copy of them.
bool Transform(Rollback::CVSessionListener& listener, const uint8_t* bytes, int32_t size, uint8_t** out,
               int32_t* outSize, bool compress) {
    // Set before any check, so every failure leaves the caller with a null buffer and size 0.
    if (out != nullptr) *out = nullptr;
    if (outSize != nullptr) *outSize = 0;
    if (bytes == nullptr || size <= 0 || out == nullptr) return false;
    IBuffer buffer(size, buffer_fixed, 1);
    std::memcpy(buffer.Data(), bytes, static_cast<size_t>(size));
    // The copy above bypasses the buffer's own write calls, so the number of bytes in use has to
    // be told to it.
    buffer.RaiseUsedSize(size);
    int32_t length = 0;
    uint8_t* result = compress ? buffer.Compress(0, size, &length) : buffer.Decompress(&length);
    // An empty result counts as a failure, but it may still be an allocation and is freed here.
    if (result == nullptr || length <= 0) {
        if (result != nullptr) QP_FREE(result);
        return false;
    }
    *out = CopyOut(listener, result, static_cast<size_t>(length), outSize);
    // The result belongs to the engine's memory manager, while the caller will release with
    // delete[]. That is why a copy goes out and the original is freed here.
    QP_FREE(result);
    return true;
}

}  // namespace

// Expects a count followed by that many 32-bit words and returns them with the count still in
// front. A null, short or inconsistent list gives an empty vector.
std::vector<int32_t> Rollback_InstanceListWords(const uint8_t* bytes, int32_t size) {
    std::vector<int32_t> words;
    if (bytes == nullptr || size < 4) return words;
    int32_t count = 0;
    std::memcpy(&count, bytes, 4);
    // Dividing the size avoids the overflow that count * 4 could have. With 12 bytes there is room
    // for 2 words after the count, so a count of 3 is refused. Surplus bytes at the end are
    // ignored.
    if (count < 0 || count > (size - 4) / 4) return words;
    words.resize(static_cast<size_t>(count) + 1);
    std::memcpy(words.data(), bytes, words.size() * 4);
    return words;
}

namespace Rollback {

bool CVSessionListener::SaveState(uint8_t** state, int32_t* size, uint8_t** instanceList, int32_t* instanceListSize) {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ids;
    // On failure the four outputs are left untouched, so the caller must not read them.
    if (!Rollback_SaveState(bytes, ids)) return false;
    *state = CopyOut(*this, bytes.data(), bytes.size(), size);
    *instanceList = CopyOut(*this, reinterpret_cast<const uint8_t*>(ids.data()), ids.size() * 4, instanceListSize);
    return true;
}

bool CVSessionListener::LoadState(const uint8_t* state, int32_t size, const uint8_t* instanceList,
                                  int32_t instanceListSize) {
    if (state == nullptr || size <= 0) return false;
    // A malformed instance list does not stop the load here; it is passed on as an empty vector.
    return Rollback_LoadState(state, static_cast<size_t>(size), Rollback_InstanceListWords(instanceList, instanceListSize));
}

bool CVSessionListener::CompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) {
    return Transform(*this, bytes, size, out, outSize, true);
}

bool CVSessionListener::DecompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) {
    return Transform(*this, bytes, size, out, outSize, false);
}

bool CVSessionListener::LogState(const char* /*fileName*/, const uint8_t* state, int32_t size) {
    // A null state or a size that is not positive is logged as zero bytes.
    const size_t n = state != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    DebugConsole().Output("--------------------------\n");
    Rollback_PrintStateSummary(state, n);
    DebugConsole().Output("\n");
    for (size_t i = 0; i < n; ++i) {
        DebugConsole().Output("%02x ", state[i]);
        // Breaks the hex dump into rows of 32 bytes.
        if ((i + 1) % 32 == 0) DebugConsole().Output("\n");
    }
    DebugConsole().Output("\n--------------------------\n");
    return false;
}

bool CVSessionListener::CompareStates(const uint8_t* original, int32_t originalSize, const uint8_t* rollback,
                                      int32_t rollbackSize) {
    // Negative sizes become 0 before the cast, which would otherwise turn them into huge unsigned
    // values.
    Rollback_PrintStateDiff(original, static_cast<size_t>(std::max(originalSize, 0)), rollback,
                            static_cast<size_t>(std::max(rollbackSize, 0)));
    // Says that the comparison was printed, not that the two states are equal.
    return true;
}

// Allocates at least one byte, so a size of 0 or below is no special case for the caller. The
// memory is not zeroed.
uint8_t* CVSessionListener::AllocBuffer(int32_t size) { return new uint8_t[static_cast<size_t>(std::max(size, 1))]; }

// Takes only pointers from AllocBuffer, whose new[] this matches; null is allowed.
void CVSessionListener::FreeBuffer(uint8_t* bytes) { delete[] bytes; }

// The backends call this only to simulate a frame again: such a frame ends with the collector's step,
// as a frame of the runner does, so a game re-simulating many frames does not pile up garbage.
bool CVSessionListener::AdvanceFrame() {
    const bool advanced = Rollback_AdvanceFrame();
    // The collection is skipped while a room change is pending, and the result of the frame is
    // returned either way.
    if (!Run_RoomChangePending()) Run_FrameCollect();
    return advanced;
}

bool CVSessionListener::OnEvent(const SessionEvent& event) { return Rollback_HandleEvent(event); }

// True only when every player instance has both its player info and a usable avatar sprite; with
// no player instances it is true at once.
bool CVSessionListener::AvatarsReady() {
    const RollbackState& state = Rollback_State();
    // Once the game runs the avatars no longer matter, so a missing one cannot turn the answer
    // back to false.
    if (state.gameRunning) return true;
    for (const auto& entry : state.playerInstances) {
        const auto info = state.playerInfos.find(entry.first);
        if (info == state.playerInfos.end()) return false;
        const CSprite* avatar = Sprite_Get(info->second.avatarSprite);
        // A sprite of exactly 1 by 1 counts as not ready, while one of 1 by 2 passes.
        if (avatar == nullptr || (avatar->width == 1 && avatar->height == 1)) return false;
    }
    return true;
}

}  // namespace Rollback

// One listener for the whole process, built on the first call; callers share it and must not
// delete it.
Rollback::CVSessionListener& Rollback_GetListener() {
    static Rollback::CVSessionListener listener;
    return listener;
}
