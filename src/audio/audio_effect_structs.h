// Effect structs: the garbage-collected script objects (object kind 25) that describe an effect
// of one of the seven types. A struct holds the parameters, exposes them as properties ("type",
// "bypass" and the type's own), and forwards every change to the processing instances made from
// it, one per bus slot that holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/audio_effects.h"
#include "core/runtime/object_base.h"

constexpr int32_t OBJECT_KIND_AUDIO_BUS = 24;
constexpr int32_t OBJECT_KIND_AUDIO_EFFECT = 25;

class AudioEffectStruct : public QPObjectBase {
public:
    explicit AudioEffectStruct(int32_t type);
    ~AudioEffectStruct() override;

    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    // Clamps (a NaN value takes the default), rounds integer parameters down, stores and forwards.
    virtual void SetParam(int32_t index, float value);
    virtual const AudioEffectParamInfo* GetParamInfo(int32_t* count) const = 0;
    // Hands the value to every instance, in list order.
    void ForwardParam(int32_t index, float value);
    // A new processing instance from the current parameters, entered in the instance list. Called
    // under "Audio Mixer Mutex".
    AudioEffect* CreateInstance();
    // Deletes the instance and drops it from the list (nothing when it is not there).
    void RemoveInstance(AudioEffect* instance);
    float Param(int32_t index) const { return params[static_cast<size_t>(index)]; }
    // The init struct's member of that name as a float, or the default when there is no init
    // struct or it has no such member.
    static float ReadInitParam(QPObjectBase* init, const char* name, float fallback);

    const int32_t type;
    std::vector<float> params;
    std::vector<AudioEffect*> instances;
};

// The struct of a type, its parameters read from the init struct (null: none) by name; null for a
// type above 6.
AudioEffectStruct* AudioEffect_CreateStruct(uint32_t type, QPObjectBase* init);
// The engine routine audio_effect_create stands on: the struct factory above.
AudioEffectStruct* Audio_CreateEffect(uint32_t type, QPObjectBase* init);
// The effect structs' prototypes belong to the game that made them (their properties are keyed by
// its variable ids): forgets them when the game is freed.
void AudioEffect_ResetPrototypes();
