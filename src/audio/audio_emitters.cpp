#include "audio/audio_emitters.h"

#include "audio/audio_system.h"
#include "audio/audio_voices.h"
#include "audio/mixer_context.h"
#include "core/console.h"

void CEmitter::SetBus(AudioBus* newBus) {
    bus = newBus;
    for (CNoise* voice : voices)
        if (voice != nullptr && voice->SourceId() != 0) Mixer_SetSourceBus(voice->SourceId(), newBus);
}

void CEmitter::AddVoice(CNoise* voice) {
    for (CNoise*& slot : voices) {
        if (slot == nullptr || slot->active == 0) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CEmitter::RemoveVoice(CNoise* voice) {
    for (CNoise*& slot : voices) {
        if (slot == voice) {
            slot = nullptr;
            voice->emitter = nullptr;
            return;
        }
    }
}

void AudioListener::Apply() {
    if (Mixer_GetContext() == nullptr) return;
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error setting listener velocity %d\n", error);
    const float orientation[6] = {lookAt[0], lookAt[1], lookAt[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error setting listener orientation %d\n", error);
    changed = false;
}

CEmitter* Audio_EmitterAt(int32_t index) {
    return Audio_State().emitters.Get(index);
}

int32_t Audio_GetFalloffModel() {
    static constexpr int32_t kModels[] = {AL_NONE,
                                          AL_INVERSE_DISTANCE,
                                          AL_INVERSE_DISTANCE_CLAMPED,
                                          AL_LINEAR_DISTANCE,
                                          AL_LINEAR_DISTANCE_CLAMPED,
                                          AL_EXPONENT_DISTANCE,
                                          AL_EXPONENT_DISTANCE_CLAMPED,
                                          kMixerInverseDistanceFade,
                                          kMixerExponentDistanceFade};
    const int32_t model = Audio_State().falloffModel;
    if (model >= 0 && model < static_cast<int32_t>(sizeof kModels / sizeof kModels[0])) return kModels[model];
    DebugConsole().Output("Audio falloff is an unknown model\n");
    return -1;
}

// ---------------------------------------------------------------- emitter work still to come

int32_t Audio_CreateEmitter() {
    // Emitter work: a new emitter's index; none is made until it arrives.
    return -1;
}
void Audio_FreeEmitter(int32_t) {}
bool Audio_EmitterExists(int32_t) {
    return false;
}
void Audio_SetEmitterPosition(int32_t, double, double, double) {}
void Audio_SetEmitterVelocity(int32_t, double, double, double) {}
void Audio_GetEmitterPosition(int32_t, float* x, float* y, float* z) {
    *x = *y = *z = 0.0f;
}
void Audio_GetEmitterVelocity(int32_t, float* x, float* y, float* z) {
    *x = *y = *z = 0.0f;
}
void Audio_SetEmitterFalloff(int32_t, double, double, double) {}
void Audio_SetEmitterGain(int32_t, double) {}
float Audio_GetEmitterGain(int32_t) {
    return 0.0f;
}
void Audio_SetEmitterPitch(int32_t, double) {}
float Audio_GetEmitterPitch(int32_t) {
    return 1.0f;
}
void Audio_SetEmitterListenerMask(int32_t, int32_t) {}
int32_t Audio_GetEmitterListenerMask(int32_t) {
    return 1;
}
void Audio_SetEmitterBus(int32_t, AudioBus*) {}
AudioBus* Audio_GetEmitterBus(int32_t) {
    return nullptr;
}
void Audio_SetListenerPosition(int32_t, double, double, double) {}
void Audio_SetListenerVelocity(int32_t, double, double, double) {}
void Audio_SetListenerOrientation(int32_t, double, double, double, double, double, double) {}
void Audio_SetMasterGain(int32_t, double) {}
float Audio_GetMasterGain(int32_t index) {
    const AudioListener* listener = Audio_State().listener;
    return index == 0 && listener != nullptr ? listener->gain : 0.0f;
}
int32_t Audio_GetListenerData(int32_t) {
    return -1;
}
int32_t Audio_GetListenerInfo(int32_t) {
    return -1;
}
void Audio_SetListenerMask(int32_t) {}
int32_t Audio_GetListenerMask() {
    return Audio_State().defaultListenerMask;
}
void Audio_SetFalloffModel(int32_t) {}
