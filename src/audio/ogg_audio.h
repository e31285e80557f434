// The Ogg Vorbis player. A sound held compressed in memory or streamed from its own file never gets
// a mixer buffer: each voice playing it is served by a decoding channel (SOggChannel) that decodes
// into two 16 KB halves and keeps them queued on the voice's mixer source, looping and seeking as
// it goes and recording position marks that turn the source's sample offset into a position in the
// file. Voice slot v is served by decode thread v mod T, channel v div T (T = 4). Sounds flagged
// decompress-on-load are decoded whole into an ordinary mixer buffer instead (DecompressOgg).
// Streams are sounds made at run time from an Ogg file name.
//
// Threads and locks: each decode thread ("OggThread") runs one step every 16 ms; its "OggMutex"
// guards its channels' commands, pending sound and voice, seek and loop requests, active flags,
// position marks, the queue operations on their sources and its error text. The main thread writes
// commands and reads marks under that lock; the thread snapshots the commands at the start of each
// step and decodes without it. Decode threads never touch voice records: a finished channel only
// clears its active flag, and the main thread's update releases the voice. When a thread cannot be
// made, the main thread runs its steps (polling), at most one per thread per 15 ms.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/vorbis_decoder.h"

class CNoise;
class Mutex;
class cAudio_Sound;
struct OggThread;

// {frame offset in a queued buffer, decode position of that frame}.
struct OggPositionMark {
    int64_t bufferOffset = 0;
    int64_t filePosition = 0;
};
using OggMarkList = std::vector<OggPositionMark>;
using OggPositionMarks = std::vector<OggMarkList>;  // one list per queued buffer, oldest first

constexpr int32_t kOggHalfBytes = 16384;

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

class COggAudio {
public:
    // Stores the thread count and the channel total (the largest multiple of the thread count not
    // above the source count) and makes the thread records, not started.
    void Init(int32_t threadCount, int32_t channelCount);
    // Stops and frees every decode thread with its channels.
    void Shutdown();
    // The main thread's share, every tick: thread messages, polled steps, voices of finished
    // channels released, destroyed streams freed.
    void Update();
    // Length, rate, channels and total frames of the sound from its stream header.
    void ReadSoundInfo(cAudio_Sound* sound);

    // Hands the sound to the channel of the voice's slot; the channel index, or -1.
    int32_t PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t syncGroup);
    void StopVoice(int32_t slot);
    void PauseVoice(int32_t slot);
    void ResumeVoice(int32_t slot, const CNoise* voice);
    void SetVoicePosition(int32_t slot, float seconds);
    void SetVoiceLoopStart(int32_t slot, double seconds);
    void SetVoiceLoopEnd(int32_t slot, double seconds);
    void SetVoiceLoop(int32_t slot, int32_t loop);
    // The channel of a slot when its thread has started, else null.
    SOggChannel* FindChannel(int32_t slot);
    // Under the slot's thread lock: the channel's position marks, the source's sample offset and its
    // processed buffers. False when the slot has no started channel.
    bool CopyVoiceMarks(int32_t slot, OggPositionMarks* marks, int32_t* sampleOffset, int32_t* processed);

    int32_t ThreadCount() const { return m_threadCount; }
    int32_t ChannelTotal() const { return m_channelTotal; }
    // Some decode thread could not be made and is stepped by the main thread.
    bool Polling() const;

    // Tests: decode threads are not made, as if the system refused them (the polling fallback).
    static void ForcePollingForTest(bool force);

private:
    // The thread serving the slot, started when asked; null when it cannot serve.
    OggThread* ThreadFor(int32_t slot, bool start);
    SOggChannel* ChannelFor(OggThread* thread, int32_t slot);

    std::vector<OggThread*> m_threads;
    int32_t m_threadCount = 0;
    int32_t m_channelTotal = 0;
    int32_t m_debugSyncGroup = 0;
};

COggAudio& Audio_OggPlayer();

// The text of a decoder error code.
const char* Ogg_ErrorText(int32_t code);
// A streamed sound without a path: its file name mapped into the program directory becomes its path
// when that file exists. False when it has no path afterwards (names too long are refused).
bool Ogg_FindStreamedFile(cAudio_Sound* sound);
// Decodes a decompress-on-load sound whole into a new mixer buffer (which owns the samples); its id,
// or 0.
int32_t DecompressOgg(cAudio_Sound* sound);

// Streams: a sound made from an Ogg file found in the save area, else the program directory; its
// index (300000 and up) or -1. Destroying stops its voices at once and frees the record once no
// channel plays it; 1, or -1 for an index that names no stream.
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);
