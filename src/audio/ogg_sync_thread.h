// The record of one Ogg sync group, shared by the group code and its tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/mixer_al.h"
#include "core/base/console.h"
#include "platform/os/os_thread.h"

class cAudio_Sound;
struct SOggChannel;

// One sync group: its sounds' decoding channels, the two halves of the mix and the output source
// they are queued on, and the thread that decodes, mixes and refills them in 16 ms passes.
struct OggSyncThread {
    ~OggSyncThread();

    static int64_t Run(Thread* self);
    // Makes the channels, the mix block, the output source and its buffers, and starts the thread.
    void Start(int32_t slot);
    // One pass; false once the group must end (after the leaving work is done).
    bool Pass();
    void Leave();
    void MixStep();
    int32_t FillSyncBuffer(SOggChannel& ch);
    // Under the lock: the sound takes the next slot; the slot, or -1 when the group is full.
    int32_t AddSound(cAudio_Sound* sound);
    // The group mix: n = bytes / 2 samples of in added into out with a gain ramp from a (sample 0)
    // to b (reached after the last), truncated and clamped to +-32767. No conversion: samples are
    // added as they stand, whatever the sound's channel count.
    static void MixInto(int16_t* out, const int16_t* in, int32_t bytes, float a, float b);
    void UpdatePosition();
    void AddError(const char* format, ...) QP_PRINTF_FORMAT(2, 3);
    // 0 neither, 1 playing, 2 paused.
    int32_t GetState();
    int32_t OutputState() const;
    void Wake();

    char errorText[2048] = {};
    bool errorPending = false;
    bool failed = false;
    bool stopRequest = false;
    bool threadStarted = false;
    bool manual = false;  // no thread of its own: tests run its passes
    bool ended = false;
    std::vector<SOggChannel*> channels;
    int32_t capacity = 0;
    int32_t soundCount = 0;
    int32_t index = -1;
    int64_t groupPosition = 0;
    // Written by the group's thread, read by the debug page.
    std::atomic<int32_t> restartCount{0};
    std::atomic<int32_t> outputRate{44100};
    std::atomic<int32_t> outputFormat{AL_FORMAT_STEREO16};
    Mutex* lock = nullptr;  // "OggMutex"
    Thread thread;
    int32_t command = 0;
    bool loop = false;
    uint8_t* mixBlock = nullptr;
    uint8_t* halves[2] = {};
    int32_t buffers[2] = {};
    int32_t source = 0;
    int32_t currentHalf = 0;
    int32_t mixing = 0;  // slots the passes mix (the thread's own)
    std::vector<uint8_t> snapshot;
    std::mutex waitMutex;
    std::condition_variable waitSignal;
    bool wakeRequested = false;
};

