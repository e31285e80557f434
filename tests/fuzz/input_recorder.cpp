// Fuzzes the script recorder's playback: the first byte chooses whether the rest is a decompressed
// recording or a compressed file; a loaded recording is then played to its end, frame by frame, as
// the steps do. Nothing may read past the play data, and playback must end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "files/async_request.h"
#include "input/input_recording.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_input_recorder: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Console_SetCapture([](const char*) {});
    bool loaded = false;
    if ((data[0] & 1) == 0) {
        loaded = InputRecorder_LoadFromMemory(data + 1, size - 1);
    } else {
        auto* block = static_cast<uint8_t*>(MemoryManager_Allocate(size, __FILE__, __LINE__, false));
        std::memcpy(block, data + 1, size - 1);
        loaded = InputRecorder_LoadCompressed(block, size - 1, "fuzz");
    }
    if (loaded) {
        InputRecorder_StartPlayback();
        const InputRecorder& r = InputRecorder_Get();
        const int32_t frameSize = InputRecorder_FrameSize(r.playFlags);
        const int64_t limit = frameSize > 0 ? (r.playSize / frameSize) + 2 : 2;
        for (int64_t i = 0; i < limit && r.playing; ++i) {
            InputRecorder_PlaybackFrame();
            Check(r.playPosition <= r.playSize, "read past the play data");
        }
        Check(!r.playing, "playback did not end");
    }
    InputRecorder_Reset();
    AsyncRequest_FreeAll();
    Console_SetCapture(nullptr);
    return 0;
}
