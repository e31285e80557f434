// Audio buses: points of the mixing graph where groups of voices are processed together. Every
// voice is mixed into one bus's block; each bus then runs its chain (up to eight effects in slot
// order, then its gain) and is summed into the main bus, which runs its own chain into the output.
//
// Scripts see a bus as a garbage-collected struct (object kind 24) with the properties "bypass",
// "gain" and "effects". The one bus manager holds the main bus (a collector root while it lives)
// and every other bus (not roots: a bus lives while scripts reference it). "Audio Mixer Mutex"
// guards the manager, the effect slots, the emitter arrays and the bus blocks during a pass; it is
// taken before the mixer context's lock. "bypass" and the gain target are read by the mixer
// without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/audio_effects.h"
#include "core/runtime/object_base.h"
#include "platform/os/os_thread.h"

class AudioEffectStruct;
struct CEmitter;

constexpr int32_t kAudioBusSlots = 8;

struct AudioBusEffectSlot {
    AudioEffect* instance = nullptr;            // owned by the struct's instance list
    AudioEffectStruct* effectStruct = nullptr;  // non-null exactly when the instance is
};

class AudioBus : public QPObjectBase {
public:
    AudioBus();
    ~AudioBus() override;

    // Marks the structs in the effect slots too.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Unhooks the bus from the manager under the lock and deletes it.
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    // Stores an effect struct (or null) into a slot, with a fresh instance; indexes of 8 or more
    // do nothing.
    void SetEffect(int32_t index, AudioEffectStruct* effectStruct);
    // Processes the block (when the chain runs) and adds it into target.
    void ProcessInto(float* target, int32_t channels, int32_t frames, bool isMain);

    bool Bypassed() const { return bypass.load(std::memory_order_relaxed); }
    void SetBypass(bool value) { bypass.store(value, std::memory_order_relaxed); }
    float GainTarget() const { return gain.Target(); }
    // The value is clamped to 0 ... the largest float; NaN gives 1.
    void SetGainTarget(float value);

    std::atomic<bool> bypass{false};
    GainEffect gain;
    AudioBusEffectSlot effects[kAudioBusSlots];
    AudioBuffer buffer;
    std::vector<CEmitter*> emitters;
};

class AudioBusManager {
public:
    AudioBusManager();
    ~AudioBusManager();
    AudioBusManager(const AudioBusManager&) = delete;
    AudioBusManager& operator=(const AudioBusManager&) = delete;

    AudioBus* CreateBus();
    // From a bus's free operations, with the lock held: the bus's emitters go to the main bus (or,
    // for the main bus itself, to no bus) and the manager forgets it.
    void DestroyBus(AudioBus* bus);
    void AssignEmitter(CEmitter* emitter, AudioBus* bus);
    void AssignEmitterToMain(CEmitter* emitter);
    // Empties every slot of every bus that holds the struct.
    void RemoveEffectStruct(AudioEffectStruct* effectStruct);
    // Mixer thread, lock held: the scratch block to source channels x frames, every bus block to
    // output channels x frames, all zeroed.
    void PrepareBuffers(int32_t sourceChannels, int32_t outputChannels, int32_t frames);
    // Mixer thread, lock held: every bus into the main bus, then the main bus into the output.
    void ProcessAll(float* output, int32_t channels, int32_t frames);

    AudioBus* MainBus() const { return m_mainBus; }
    AudioBuffer& Scratch() { return m_scratch; }
    const std::vector<AudioBus*>& Buses() const { return m_buses; }

private:
    AudioBus* m_mainBus = nullptr;
    std::vector<AudioBus*> m_buses;  // not owned; a destroyed bus leaves null, reused first
    AudioBuffer m_scratch;
};

// "Audio Mixer Mutex".
Mutex& Audio_MixerMutex();
// The one manager, or null while audio is off.
AudioBusManager* AudioBusManager_Get();
// Made by the audio system's start once; destroyed last at its shutdown.
void AudioBusManager_Create();
void AudioBusManager_Destroy();

// The engine routines the bus built-ins stand on.
AudioBus* Audio_CreateBus();
// Indices, ascending, of the active emitters on the bus; empty for null.
std::vector<int32_t> Audio_GetBusEmitters(const AudioBus* bus);
// Moves the active emitters of a bus (not the main bus) to the main bus.
void Audio_ClearBusEmitters(AudioBus* bus);
// The bus prototype belongs to the game that made it (see AudioEffect_ResetPrototypes).
void AudioBus_ResetPrototype();
