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

class CNoise;
class Mutex;
class cAudio_Sound;
struct OggThread;
struct SOggChannel;

// {frame offset in a queued buffer, decode position of that frame}.
struct OggPositionMark {
    int64_t bufferOffset = 0;
    int64_t filePosition = 0;
};
using OggMarkList = std::vector<OggPositionMark>;
using OggPositionMarks = std::vector<OggMarkList>;  // one list per queued buffer, oldest first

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

    // Sync groups (audio_sync_groups.h): a new group's slot (-1 while 64 live), its end, its start
    // command and its track position in seconds (-1 for no group).
    int32_t CreateSyncGroup(bool loop);
    void DestroySyncGroup(int32_t group);
    void StartSyncGroup(int32_t group);
    float GetSyncGroupPosition(int32_t group);
    // The sync group the debug page shows (-1: none), and the page itself, drawn on the mixer's debug
    // canvas when one is installed.
    void SetDebugSyncGroup(int32_t group) { m_debugSyncGroup = group; }
    void DrawSyncGroupDebug();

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
    // Runs fn on the slot's channel (its thread started when needed) under the thread's lock, then
    // wakes the thread when asked; false when the slot has no channel.
    template <typename Fn>
    bool OnChannel(int32_t slot, bool wake, Fn&& fn);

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
