// Voices: each playing instance of a sound. A voice record (CNoise) binds a sound to one mixer
// source, record n to source n, with its own gain ramp, pitch, loop, start offset, listener mask and
// emitter. Records are made on demand up to the voice cap and reused; every start takes a new voice
// id from the counter (400001 first), so an old id never names a later voice.
//
// Every operation runs on the main thread. An identifier at or above 400000 names a voice, one below
// it a sound; a sound-wide operation acts on every voice of the sound. With audio off or -noaudio
// the operations do nothing and answer their neutral value.
#pragma once

#include <cstdint>

#include "audio/timed_gain.h"

class AudioBus;
class cAudio_Sound;
class QPObjectBase;
struct CEmitter;

class CNoise {
public:
    // The gain heard: voice x sound x emitter x audio group (the bus and master gains are applied
    // by the mixer).
    float GetGain() const;
    // Sound pitch x voice pitch x emitter pitch.
    float GetPitch() const;
    // The emitter's bus, or the main bus.
    AudioBus* GetBus() const;
    // The voice's offset when set (not -1), else its sound's start position.
    float GetStartOffset() const;
    // The mixer source of the record's slot; 0 when there is none.
    int32_t SourceId() const;
    // Active, at stop stage 0 and with a source: the voice may take property changes.
    bool Live() const { return active != 0 && stopStage == 0 && SourceId() != 0; }

    uint8_t active = 0;
    int32_t stopStage = 0;  // 1, 2, 3 while a gentle stop runs its course
    uint8_t oggPlayed = 0;
    uint8_t hardStopping = 0;
    int32_t sourceIndex = -1;
    uint32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    uint8_t loop = 0;
    TimedGain gain{1.0f};
    float offset = 0.0f;  // seconds; -1: the sound's start position
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    CEmitter* emitter = nullptr;
    double loopStart = 0.0;
    double loopEnd = 0.0;  // 0: the end of the sound
};

// Where a sound plays in space, with its falloff.
struct SoundPosition {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float falloffReference = 0.0f;
    float falloffMax = 1.0f;
    float falloffFactor = 1.0f;
};

// A play request.
struct SoundPlayParams {
    int32_t kind = 0;  // 0 plain, 1 at a position, 2 on an emitter
    SoundPosition position;
    cAudio_Sound* sound = nullptr;
    int32_t soundId = -1;
    CEmitter* emitter = nullptr;
    int32_t emitterIndex = -1;
    float priority = 0.0f;
    uint8_t loop = 0;
    float gain = 1.0f;
    float offset = -1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
};

SoundPlayParams SoundPlayParams_Plain(int32_t soundId, double priority, bool loop);
SoundPlayParams SoundPlayParams_At(int32_t soundId, bool loop, double priority, const SoundPosition& position);
SoundPlayParams SoundPlayParams_OnEmitter(int32_t emitterIndex, int32_t soundId, bool loop, double priority);
// The option struct of audio_play_sound_ext, read key by key; null or a value that is no struct
// gives a request without a sound.
SoundPlayParams Audio_ParsePlayOptions(QPObjectBase* options);

// Starts a voice; its id, or -1 when refused. The id is returned also when nothing could start.
int32_t Audio_Play(const SoundPlayParams& request);
CNoise* Audio_AllocVoice(int32_t soundId, float priority);
// Gives a voice record the request's settings (a new voice id) and applies them to its source,
// without starting it.
void Audio_SetUpVoice(CNoise* voice, const SoundPlayParams& request);
CNoise* Audio_FindVoice(int32_t voiceId);
CNoise* Audio_FindVoiceBySound(int32_t soundId);
// Frees the record for reuse: inactive, off its emitter, its queue handed back, its buffer detached.
void Audio_ReleaseVoice(CNoise* voice);

void Audio_StopSound(int32_t id);
void Audio_StopVoice(CNoise* voice, bool immediate);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
// Playing or paused (an Ogg-played voice counts while it is active).
bool Audio_VoiceIsSounding(const CNoise* voice);

void Audio_SetGain(int32_t id, float gain, int32_t milliseconds);
float Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
float Audio_GetTrackPosition(int32_t id);
void Audio_SetLoopStart(int32_t id, double seconds);
void Audio_SetLoopEnd(int32_t id, double seconds);
double Audio_GetLoopStart(int32_t id);
double Audio_GetLoopEnd(int32_t id);
void Audio_SetLoop(int32_t id, bool loop);
bool Audio_GetLoop(int32_t id);
int32_t Audio_GetSoundGroup(int32_t id);
int32_t Audio_GetVoiceListenerMask(int32_t id);
void Audio_SetVoiceListenerMask(int32_t id, int32_t mask);
// Rounds the count up (at least 4, then to an even number of pairs), remakes the sources and empties
// the voice table. Counts above 1024 are refused.
void Audio_SetChannelCount(int32_t count);
constexpr int32_t kAudioMaxChannelCount = 1024;

// The per-frame voice work of the tick: gentle stops, gain ramps, emitter voices, play-queue buffers.
void Audio_UpdateVoices();
// Gives the source of every live voice of the sound its heard gain (after a sound or group change).
void Audio_RefreshSoundGains(int32_t soundId);
// The number of voice records, and the record of a slot (null outside the table).
int32_t Audio_VoiceCount();
CNoise* Audio_VoiceAt(int32_t index);
// Deletes every voice record (channel-count change and shutdown); play queues forget their voices.
void Audio_ClearVoices();
