// The session listener of rollback games: what the backends call to save, load, log and compare the
// game's state, to run one simulated frame and to report session events. One listener exists
// (Rollback_GetListener).
//
// States are the stream of rollback_state.h; the instance list beside it is s32 count, then the
// saved instances' ids. Buffers handed out are freed with FreeBuffer.
#pragma once

#include <cstdint>
#include <vector>

#include "rollback/rollback_backend.h"

namespace Rollback {

class CVSessionListener : public SessionListener {
public:
    bool SaveState(uint8_t** state, int32_t* size, uint8_t** instanceList, int32_t* instanceListSize) override;
    // zlib over a copy of the bytes; true only when a non-empty result came back.
    bool CompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) override;
    bool LoadState(const uint8_t* state, int32_t size, const uint8_t* instanceList, int32_t instanceListSize) override;
    bool DecompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) override;
    // The state's summary and its bytes in hex on the debug console (the name is not used); false.
    bool LogState(const char* fileName, const uint8_t* state, int32_t size) override;
    // The difference of the two states on the debug console; true.
    bool CompareStates(const uint8_t* original, int32_t originalSize, const uint8_t* rollback,
                       int32_t rollbackSize) override;
    uint8_t* AllocBuffer(int32_t size) override;
    void FreeBuffer(uint8_t* bytes) override;
    // Rollback_HandleEvent.
    bool OnEvent(const SessionEvent& event) override;
    // Rollback_AdvanceFrame.
    bool AdvanceFrame() override;
    // True when the game runs, or when every player has an info record whose avatar sprite exists
    // and is larger than 1 x 1.
    bool AvatarsReady() override;
};

}  // namespace Rollback

Rollback::CVSessionListener& Rollback_GetListener();

// The words of a handed-over instance list (count, then ids); a list whose count does not fit its
// size reads as empty.
std::vector<int32_t> Rollback_InstanceListWords(const uint8_t* bytes, int32_t size);
