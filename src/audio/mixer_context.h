// The mixer context: numbered sources that play numbered buffers, one listener and a sticky error
// word, behind calls shaped like OpenAL 1.1. The audio core, the Ogg player and the bus code call
// these on the main thread; the software mixer reads and advances the same state on the device's
// mixing thread. Every call takes the context lock "ALC" for its whole run unless said otherwise.
//
// Sample data handed to a buffer is not copied: the caller keeps it alive while the buffer lives
// (sound data lies in the game data file's image, which outlives the audio system).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/mixer_al.h"
#include "platform/os/os_thread.h"

struct ALCdevice_struct;
class AudioBus;

// One gain per output channel (output channels 0 to 8) and the Doppler pitch factor.
struct MixerGainRecord {
    float gains[9] = {};
    float pitchFactor = 0.0f;
};

struct MixerBuffer {
    MixerBuffer* next = nullptr;
    MixerBuffer* previous = nullptr;
    MixerBuffer* queueNext = nullptr;  // on the one source queue the buffer is on
    MixerBuffer* queuePrevious = nullptr;
    const uint8_t* data = nullptr;  // owned only with kMixerBufferOwnsData
    int32_t size = 0;               // bytes
    int32_t format = 0;
    int32_t frequency = 0;
    uint32_t loopStart = 0;   // first frame of the loop
    uint32_t loopEnd = 0;     // frame after the loop
    uint32_t frameCount = 0;  // size / (bytes per sample x channels)
    int32_t flags = 0;
    int32_t id = 0;
    char* name = nullptr;  // label of the debug overlay, owned
};
constexpr int32_t kMixerBufferOwnsData = 1;  // deleting the buffer frees its data

struct MixerSource {
    MixerSource* next = nullptr;  // also links the free list
    MixerSource* previous = nullptr;
    MixerBuffer* queueHead = nullptr;
    MixerBuffer* queueTail = nullptr;
    int32_t queuedCount = 0;
    int32_t processedCount = 0;
    int32_t listenerMask = 1;
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    uint8_t restart = 0;  // the next pass takes the gains at once
    uint8_t nonPositional = 0;
    MixerGainRecord previousGains;  // gains and pitch factor of the last pass
    int64_t playTime = 0;           // the audio tick's time when play was asked
    int32_t framesThisPass = 0;     // frames mixed in this pass after a late start, else 0
    float pitch = 1.0f;
    float appliedGain = 1.0f;  // the gain of the last pass; what AL_GAIN reads
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t relative = 0;
    uint8_t looping = 0;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t offset = 0;    // frames into the current buffer
    uint32_t fraction = 0;  // 1/16384 frames
    float dopplerScale = 1.0f;
    MixerBuffer* current = nullptr;
    int32_t sourceType = AL_UNDETERMINED;
    float pitchFactor = 0.0f;  // Doppler factor of the current pass
    uint32_t pitchPass = 0;    // the pass that computed the pitch factor
    AudioBus* bus = nullptr;   // null: the main bus, filled in by the first pass
};

struct MixerContext {
    int32_t lastError = 0;
    int32_t distanceModel = 0;
    float listenerPosition[3] = {};
    float listenerVelocity[3] = {};
    float listenerUp[3] = {0.0f, 1.0f, 0.0f};
    float listenerAt[3] = {0.0f, 0.0f, -1.0f};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    int32_t playMask = 1;
    Mutex lock{"ALC"};
    MixerSource* sourceHead = nullptr;
    MixerSource* sourceTail = nullptr;
    int32_t nextSourceId = 1;
    MixerSource* freeSources = nullptr;
    MixerBuffer* bufferHead = nullptr;
    MixerBuffer* bufferTail = nullptr;
    int32_t nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
    // Live records by id - 1 (null for deleted ids), so a call finds its record at once.
    std::vector<MixerSource*> sourcesById;
    std::vector<MixerBuffer*> buffersById;
    // Bit id - 1 is set while that live source plays or is paused, so the voice allocator tells the
    // sources that have run out from the busy ones with one copy of a few words rather than a
    // look-up a source. Every change of a source's state goes through SetSourceState.
    std::vector<uint64_t> busySources;

    MixerContext() = default;
    ~MixerContext();  // frees every record; the device is closed before
    MixerContext(const MixerContext&) = delete;
    MixerContext& operator=(const MixerContext&) = delete;

    MixerSource* FindSource(int32_t id) const;
    MixerBuffer* FindBuffer(int32_t id) const;
    // Sets the source's state and its bit in busySources (the bit of a deleted source is clear).
    void SetSourceState(MixerSource* s, int32_t state);
    void MarkSourceBusy(const MixerSource* s, bool busy);
};

// ---- context, device and errors ----

// Opens the output device (falling back to the null device) and makes the one context of the
// process current. False when a context was made before and not destroyed since, or when exactly one
// argument is null.
bool MixerContext_Create(void* first, void* second);
// Audio shutdown: closes the device when it is still open, frees the context and lets the next
// game of this process (one started by -exit runs in the same process) make its own.
void MixerContext_Destroy();
// Stops the device's mixing, pauses it and deletes it.
bool MixerDevice_Close(ALCdevice_struct* device);
// The first step of MixerContext_Create: the device that will play, opened and mixing.
ALCdevice_struct* MixerDevice_Open();
MixerContext* Mixer_GetContext();
void Mixer_SetContext(MixerContext* context);
// Tests only: closes and deletes any context and lets the next MixerContext_Create make a new one.
void Mixer_ResetForTest();

// Records an error in the context (when there is one) and in the process-wide word.
void Mixer_SetError(int32_t error);
// The process-wide error word, reset to 0 (no lock).
int32_t alGetError();
void alDistanceModel(int32_t model);
void Mixer_SetPlayMask(int32_t mask);
const char* alcGetString(ALCdevice_struct* device, int32_t parameter);
void alcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out);

// ---- sources ----
void alGenSources(int32_t n, int32_t* ids);
void alDeleteSources(int32_t n, const int32_t* ids);
void alSourcePlay(int32_t id);
// Sets the play mask and plays the source under one hold of the lock (for threads other than the
// main thread, whose mask and play could otherwise interleave with the main thread's).
void Mixer_SourcePlayWithMask(int32_t id, int32_t mask);
void alSourcePause(int32_t id);
void alSourceStop(int32_t id);
void alSourceQueueBuffers(int32_t id, int32_t n, const int32_t* bufferIds);
void alSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* bufferIds);
void alSourcef(int32_t id, int32_t property, float value);
void alSourcei(int32_t id, int32_t property, int32_t value);
void alSource3f(int32_t id, int32_t property, float x, float y, float z);
void alGetSourcef(int32_t id, int32_t property, float* out);
void alGetSourcei(int32_t id, int32_t property, int32_t* out);
// Copies the context's busy-source bits (see MixerContext::busySources) into `words`, resized to the
// context's count; empty without a context. Ids past the copied words are not busy. Answers the
// count of changes the copy is of (0 without a context): while Mixer_BusySourceChanges answers the
// same count, the bits are those copied.
uint64_t Mixer_CopyBusySources(std::vector<uint64_t>& words);
// The count of changes of the busy-source bits so far (read without the context's lock).
uint64_t Mixer_BusySourceChanges();
void Mixer_SetSourceBus(int32_t id, AudioBus* bus);
// Every source (deleted ones too) mixed into the bus goes back to the main bus: the bus is freed.
void Mixer_ForgetBus(AudioBus* bus);
void Mixer_SetSourceMask(int32_t id, int32_t mask);
void Mixer_SetSourceLoopPoint(int32_t id, int32_t property, double seconds);

// ---- buffers ----
void alGenBuffers(int32_t n, int32_t* ids);
// A buffer current or queued on a source is taken off it first.
void alDeleteBuffers(int32_t n, const int32_t* ids);
void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alGetBufferi(int32_t id, int32_t property, int32_t* out);
bool alIsBuffer(int32_t id);
void Mixer_SetBufferName(int32_t id, const char* name);
void Mixer_SetBufferOwnsData(int32_t id);
// A buffer of PCM data (1 or 2 channels of 8 or 16 bits); 0 when the error word was already set or
// the data is refused.
int32_t Mixer_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, float frequency);
// A buffer of the PCM data of a RIFF WAVE image (in place); 0 when the image is not one.
int32_t Mixer_BufferFromWAV(const void* image, int32_t size);

// ---- listener ----
void alListener3f(int32_t property, float x, float y, float z);
void alListenerf(int32_t property, float value);
void alListenerfv(int32_t property, const float* values);
