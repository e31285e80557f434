// Emitters and the listener: positioned sources whose voices follow them, and the one listener.
//
// Emitter slots are reused after a free and the table grows by 8; a missing emitter raises the
// script error. Non-finite positions, velocities, falloff values and pitches change nothing, and a
// non-finite gain counts as 0. Voice lists are read and changed under "Audio Mixer Mutex", since a
// bus freed on the collector's thread re-binds them. The listener is applied to the mixer every
// tick; the falloff model picks the mixer distance model of voices started in space.
#pragma once

#include <cstdint>
#include <vector>

class AudioBus;
class CNoise;

struct CEmitter {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float vz = 0.0f;
    uint8_t active = 0;
    float falloffReference = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<CNoise*> voices;  // not owned; a slot may be null
    AudioBus* bus = nullptr;      // where its voices are mixed; does not keep the bus alive

    // Records the bus and hands it to the source of every voice on the emitter.
    void SetBus(AudioBus* newBus);
    // Takes the first slot that is null or holds an inactive voice, else appends.
    void AddVoice(CNoise* voice);
    // The voice's slot becomes null and the voice forgets the emitter (nothing when not listed).
    void RemoveVoice(CNoise* voice);
};

struct AudioListener {
    float position[3] = {};
    float velocity[3] = {};
    float lookAt[3] = {0.0f, 0.0f, -1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float gain = 1.0f;
    bool changed = true;

    // Gives the mixer's listener the position, velocity and orientation (every tick).
    void Apply();
};

// The emitter of a slot, active or not; null outside the table.
CEmitter* Audio_EmitterAt(int32_t index);
// The mixer distance model of the audio state's falloff model; -1 (with a message) for a value that
// names no model.
int32_t Audio_GetFalloffModel();

// ---- emitter and listener settings ----
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
void Audio_SetEmitterPosition(int32_t index, double x, double y, double z);
void Audio_SetEmitterVelocity(int32_t index, double x, double y, double z);
void Audio_GetEmitterPosition(int32_t index, float* x, float* y, float* z);
void Audio_GetEmitterVelocity(int32_t index, float* x, float* y, float* z);
void Audio_SetEmitterFalloff(int32_t index, double reference, double maximum, double factor);
void Audio_SetEmitterGain(int32_t index, double gain);
float Audio_GetEmitterGain(int32_t index);
void Audio_SetEmitterPitch(int32_t index, double pitch);
float Audio_GetEmitterPitch(int32_t index);
void Audio_SetEmitterListenerMask(int32_t index, int32_t mask);
int32_t Audio_GetEmitterListenerMask(int32_t index);
void Audio_SetEmitterBus(int32_t index, AudioBus* bus);
AudioBus* Audio_GetEmitterBus(int32_t index);
// The number of emitter records (active or not); the highest index holding one (-1 for none) and the
// table size through the out arguments.
int32_t Audio_GetEmitterStats(int32_t* maxIndex, int32_t* tableSize);
void Audio_SetListenerPosition(int32_t index, double x, double y, double z);
void Audio_SetListenerVelocity(int32_t index, double x, double y, double z);
void Audio_SetListenerOrientation(int32_t index, double lookX, double lookY, double lookZ, double upX,
                                  double upY, double upZ);
void Audio_SetMasterGain(int32_t index, double gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_GetListenerData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
void Audio_SetListenerMask(int32_t mask);
int32_t Audio_GetListenerMask();
void Audio_SetFalloffModel(int32_t model);
