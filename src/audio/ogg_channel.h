// One decoding channel of the Ogg player and the decoder it holds; used by the player only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "audio/ogg_audio.h"
#include "audio/vorbis_decoder.h"

constexpr int32_t kOggHalfBytes = 16384;

class Mutex;

// Takes every processed buffer off a source.
void Ogg_UnqueueAll(int32_t source);
// Appends one message (at most 255 characters) to a decoding thread's error text of `size` bytes,
// under its lock, and marks it pending; what does not fit is cut.
void Ogg_AppendError(char* text, size_t size, bool* pending, Mutex& lock, const char* format, va_list args);

// Channel commands: bits of the command byte, or the whole value 8 for stop.
enum : uint8_t {
    kOggCommandPlay = 1,
    kOggCommandLoop = 2,
    kOggCommandStartPaused = 4,
    kOggCommandStop = 8,
    kOggCommandSeek = 16,
};

struct SOggChannel {
    SOggChannel() = default;
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    // Serves a voice slot's source: two mixer buffers and the 32 KB sample block.
    void InitBuffers(int32_t sourceId);
    // Opens the decoder on a file (a path already mapped through the sandbox) or on the sound's
    // compressed data in memory; state 2 when opened.
    bool OpenFile(const char* path);
    bool OpenMemory(const uint8_t* data, int32_t size);
    // Starts an opened channel: the source takes the first two halves and plays.
    void Start();
    // Decodes the current half and hands it to the buffer; the bytes decoded (0: nothing).
    int32_t FillBuffer(int32_t bufferId, bool loop);
    // Requeues the buffers the source has played; restarts a source that ran dry, or closes a
    // finished channel.
    void Refill(bool loop);
    // Stops the source, takes every buffer off it and closes the decoder (nothing when idle).
    void Close();
    // The loop region from seconds (nothing before the stream's rate is known).
    void SetLoopStartSeconds(double seconds);
    void SetLoopEndSeconds(double seconds);
    int64_t EffectiveLoopEnd() const { return loopEnd != 0 ? loopEnd : total; }

    OggVorbis_File decoder{};
    vorbis_info* info = nullptr;
    uint8_t* block = nullptr;
    uint8_t* halves[2] = {};
    int32_t currentHalf = 0;
    int32_t buffers[2] = {};
    int32_t source = -1;
    int32_t voiceSlot = -1;
    cAudio_Sound* sound = nullptr;
    CNoise* voice = nullptr;  // bookkeeping only: the decode thread never reads the record
    const uint8_t* memoryData = nullptr;
    uint32_t memorySize = 0;
    uint32_t memoryPosition = 0;
    int32_t state = 0;  // 0 idle, 1 opening, 2 opened, 3 playing, 4 playing and looping, 5 finished
    bool loop = false;
    int32_t startOffset = 0;  // milliseconds
    int64_t decodePosition = 0;
    int64_t total = 0;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;  // 0: the end of the stream
    OggPositionMarks marks;
    bool buffersMade = false;
    bool active = false;
    uint8_t command = 0;
    cAudio_Sound* pendingSound = nullptr;
    CNoise* pendingVoice = nullptr;
    int32_t listenerMask = 0;
    int32_t seekPosition = 0;  // milliseconds
    float seekSeconds = 0.0f;
    // Requests the main thread leaves for the next step (under the lock).
    double loopStartSeconds = 0.0;
    double loopEndSeconds = 0.0;
    bool loopPointsChanged = false;
    bool loopChanged = false;
    bool loopRequest = false;
    bool startPaused = false;  // a pause that came before the source started
    float previousGain = 1.0f;
    int64_t syncPosition = 0;
    int64_t syncLength = INT64_MAX;
    OggThread* owner = nullptr;  // null for a temporary channel, which reports nothing
};
