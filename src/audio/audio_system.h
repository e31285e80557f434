// The audio system's spine: the one audio state, the sound record shared by every kind of sound,
// the sound tables and their lookup, the "SOND", "AUDO" and "AGRP" chunks, and the start-up,
// preparation and shutdown the runner calls.
//
// Sound identifiers: 0 .. assets - 1 a sound asset; 100000 + slot a buffer sound; 200000 to 299999
// a play queue; 300000 to 399999 a stream; 400000 and above a voice. Audio runs only when the
// game's options enable it and -noaudio is absent; otherwise every operation answers its nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_emitters.h"
#include "audio/audio_entry.h"
#include "audio/audio_groups.h"
#include "audio/audio_voices.h"
#include "audio/timed_gain.h"
#include "core/base/c_array.h"

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;

// Every kind of sound: asset, buffer sound, play queue and stream.
class cAudio_Sound {
public:
    cAudio_Sound() = default;
    virtual ~cAudio_Sound();  // frees the names and deletes a live mixer buffer
    cAudio_Sound(const cAudio_Sound&) = delete;
    cAudio_Sound& operator=(const cAudio_Sound&) = delete;

    // Played through the Ogg player rather than from a mixer buffer.
    bool OggPlayed() const { return streamed != 0 || compressed != 0; }

    char* fileName = nullptr;
    TimedGain gain{1.0f};
    float pitch = 1.0f;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    const uint8_t* data = nullptr;  // an "AUDO" entry: u32 byte length, then the bytes
    int32_t bufferIndex = 0;
    int32_t audioDataIndex = 0;
    int32_t mixerBuffer = -1;  // -1 or 0: none
    uint8_t streamed = 0;
    uint8_t compressed = 0;
    uint8_t decompressOnLoad = 0;
    uint8_t streamDestroyed = 0;
    const uint8_t* compressedData = nullptr;
    int32_t compressedSize = 0;
    char* path = nullptr;
    float length = 0.0f;  // seconds; -1 or 0: not found yet
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalFrames = 0;
    float startPosition = 0.0f;
    int32_t audioGroup = 0;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    CNoise* queueVoice = nullptr;
    uint8_t isQueue = 0;
};

struct AudioState {
    bool enabled = false;
    bool noAudio = false;  // the -noaudio switch
    int32_t* sourceIds = nullptr;
    int32_t sourceCount = 128;
    // The source ids run up by one from the first (sourceIds[i] == sourceIds[0] + i), as the mixer
    // gives them out: a busy bit then names its slot without a search.
    bool sourceIdsConsecutive = false;
    int32_t voiceCap = 0;
    cOwningArrayDelete<cAudio_Sound> sounds;
    cOwningArrayFree<char> soundNames;
    cOwningArrayDelete<cAudio_Sound> bufferSounds;
    cOwningArrayDelete<cAudio_Sound> playQueues;
    cOwningArrayDelete<cAudio_Sound> streams;
    cOwningArrayDelete<CEmitter> emitters;
    AudioListener* listener = nullptr;
    AudioGroupManager groups;
    cOwningArrayDelete<CNoise> voices;  // record n plays on source n
    std::vector<uint64_t> busySourceScratch;  // the voice allocator's copy of the mixer's busy bits
    // Counts the changes to what the voice allocator's walk reads of the records (a record made,
    // given a sound and priority, started, released or stopped, the table emptied).
    uint64_t voiceRecordChanges = 0;
    // The allocator's last refusal of a plain sound: the record changes and the table it saw, the
    // busy bits it read and the highest priority refused since. While those stay the same, a request
    // at or below that priority is refused again without the walk (the walk would find what it
    // found: no free record and none of lower priority to steal).
    struct VoiceRefusal {
        bool valid = false;
        uint64_t changes = 0;
        int32_t records = 0;
        int32_t cap = 0;
        const int32_t* sourceIds = nullptr;
        float priority = 0.0f;
        std::vector<uint64_t> busy;
        // The mixer's count of busy-bit changes `busy` is a copy of (see Mixer_CopyBusySources); 0
        // when the bits were changed here since.
        uint64_t busyChanges = 0;
        // The record the last request took without the walk (a source gone quiet since the
        // refusal), until its play is through: started, it joins the refusal's table.
        CNoise* taken = nullptr;
        // Whether the refusal saw this table (the busy bits apart).
        bool Saw(uint64_t changesNow, int32_t recordsNow, int32_t capNow, const int32_t* sourceIdsNow) const {
            return valid && changes == changesNow && records == recordsNow && cap == capNow && sourceIds == sourceIdsNow;
        }
    } voiceRefusal;
    int32_t falloffModel = 0;
    int32_t nextVoiceId = kAudioVoiceBase + 1;
    int32_t defaultListenerMask = 1;
    int64_t tickTime = 0;
    int64_t firstTickTime = 0;
    bool initialised = false;  // Audio_Init made the device, context and sources
};

AudioState& Audio_State();

// Whether audio runs: enabled and no -noaudio.
bool Audio_Active();

// ---- services ----
cAudio_Sound* Audio_GetSound(int32_t id);
void Audio_LoadSoundData(cAudio_Sound* sound, int32_t group);
void Audio_CreateSources(int32_t count);
float Audio_GetSoundLength(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_FindSoundIndex(const char* name);
const char* Audio_GetSoundName(int32_t index);
const char* Audio_GetName(int32_t id);
int32_t Audio_GetSoundType(int32_t id);
int32_t Audio_IsEnabled();
int32_t Audio_GetOutputChannels();
int32_t Audio_GetOutputRate();
// The debug overlay's audio page: the flag word becomes 16 when on, 0 when off.
void Audio_SetDebug(bool on);
// Replaces the whole debug-overlay flag word.
void Audio_SetDebugFlags(int32_t flags);
int32_t Audio_DebugFlags();
// Reads and clears the mixer's error; prints a non-zero code with the label.
int32_t Audio_CheckALError(const char* label);
// The engine clock at the start of the current audio tick.
int64_t Audio_TickTime();

// A group file's "AUDO" payload: every sound of group g takes its data from the file image. The
// entry count must fit; an entry that lies outside the file leaves its sound without data.
void Audio_BindGroupFile(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize, int32_t g);
// The asset name of a sound record, else its file name, else "<undefined>" (for messages).
const char* Audio_SoundLabel(const cAudio_Sound* sound);

// ---- voices ----
// The sound a voice plays (null when the voice is gone).
cAudio_Sound* Audio_GetVoiceSound(int32_t voiceId);
// Whether the voice record of a source slot is active.
bool Audio_VoiceIsActive(int32_t index);
