/*
 * Builds the effect structs that scripts hold and keeps their stored parameters in step with the
 * running instances made from them. AudioEffect_CreateStruct picks a class by type and fills the
 * parameters through the virtual SetParam, which limits a value, stores it in params and forwards
 * it to the instances. Script property writes go through the same SetParam. A bus slot asks for an
 * instance with CreateInstance; the struct owns it until RemoveInstance or its own destructor
 * deletes it.
 */
#include "audio/audio_effect_structs.h"

#include <cmath>

#include "audio/audio_bus.h"
#include "audio/audio_system.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_model.h"

namespace {

struct TypeNames {
    const char* classText;
    const char* prototypeText;
};
// Indexed by type, like g_prototypes, so the row order has to match the kAudioEffect constants.
const TypeNames kTypeNames[kAudioEffectTypeCount] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype"},
    {"DelayEffect", "DelayEffectPrototype"},
    {"GainEffect", "GainEffectPrototype"},
    {"HPF2Effect", "HPF2EffectPrototype"},
    {"LPF2Effect", "LPF2EffectPrototype"},
    {"Reverb1Effect", "Reverb1EffectPrototype"},
    {"TremoloEffect", "TremoloEffectPrototype"},
};

QPObjectBase* g_prototypes[kAudioEffectTypeCount] = {};

AudioEffectStruct* StructOf(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_AUDIO_EFFECT
               ? static_cast<AudioEffectStruct*>(self)
               : nullptr;
}

RValue& TypeGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    if (AudioEffectStruct* s = StructOf(self)) {
        RValue_FromInt32(result, s->type);
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

RValue& BypassGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    if (AudioEffectStruct* s = StructOf(self)) {
        RValue_FromBool(result, s->Param(0) != 0.0f ? 1 : 0);
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

RValue& BypassSetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    AudioEffectStruct* s = StructOf(self);
    if (s != nullptr && args != nullptr && args[0] != nullptr)
        s->SetParam(0, RValue_GetBool(*args[0]) ? 1.0f : 0.0f);
    return result;
}

float RealOf(const RValue& value) {
    const double real = RValue_Kind(value) == VALUE_REAL ? value.real : RValue_GetReal(value);
    return static_cast<float>(real);
}

// A property callback receives no parameter number, so each index gets its own instantiation. The
// size test answers undefined when the effect has fewer parameters than the index needs.
template <int32_t Index>
RValue& ParamGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    AudioEffectStruct* s = StructOf(self);
    if (s != nullptr && static_cast<size_t>(Index) < s->params.size()) {
        RValue_FromReal(result, s->Param(Index));
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

template <int32_t Index>
RValue& ParamSetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    AudioEffectStruct* s = StructOf(self);
    if (s != nullptr && static_cast<size_t>(Index) < s->params.size() && args != nullptr &&
        args[0] != nullptr)
        s->SetParam(Index, RealOf(*args[0]));
    return result;
}

// Entry 0 is null because the constructor gives row 0 the bypass accessors. The last entry is
// index 4, so a parameter table may have five rows at most; more would need new entries here and a
// larger properties array in the constructor.
constexpr CompiledScriptFn kParamGetters[] = {nullptr, ParamGetter<1>, ParamGetter<2>, ParamGetter<3>,
                                              ParamGetter<4>};
constexpr CompiledScriptFn kParamSetters[] = {nullptr, ParamSetter<1>, ParamSetter<2>, ParamSetter<3>,
                                              ParamSetter<4>};

// Every struct class shares the base; only the two filters change how the cutoff is set.
template <int32_t Type>
class EffectStructOf : public AudioEffectStruct {
public:
    EffectStructOf() : AudioEffectStruct(Type) {}
    const AudioEffectParamInfo* GetParamInfo(int32_t* count) const override {
        return AudioEffect_ParamTable(Type, count);
    }
};

// The cutoff is limited to half the output rate as well as to its row.
template <int32_t Type>
class FilterEffectStructOf : public EffectStructOf<Type> {
public:
    // Replaces the base handling for the cutoff alone, with limits of 10, 20000 and half the
    // output rate. At an output rate of 32000 a value of 18000 becomes 16000; at 48000 a value of
    // 25000 becomes 20000, since half the rate is 24000.
    void SetParam(int32_t index, float value) override {
        if (index != 1) {
            AudioEffectStruct::SetParam(index, value);
            return;
        }
        int32_t count = 0;
        const AudioEffectParamInfo& row = AudioEffect_ParamTable(Type, &count)[1];
        // NaN would fail every comparison below and be stored as it is, so it is swapped for the
        // row's fallback first.
        if (std::isnan(value)) value = row.fallback;
        const float half = static_cast<float>(Audio_GetOutputRate()) / 2.0f;
        if (10.0f > value) {
            value = 10.0f;
        } else {
            if (value > 20000.0f) value = 20000.0f;
            if (value > half) value = half;
        }
        this->params[1] = value;
        this->ForwardParam(1, value);
    }
};

using BitcrusherEffectStruct = EffectStructOf<kAudioEffectBitcrusher>;
using DelayEffectStruct = EffectStructOf<kAudioEffectDelay>;
using GainEffectStruct = EffectStructOf<kAudioEffectGain>;
using HPF2EffectStruct = FilterEffectStructOf<kAudioEffectHPF2>;
using LPF2EffectStruct = FilterEffectStructOf<kAudioEffectLPF2>;
using Reverb1EffectStruct = EffectStructOf<kAudioEffectReverb1>;
using TremoloEffectStruct = EffectStructOf<kAudioEffectTremolo>;

}  // namespace

AudioEffectStruct::AudioEffectStruct(int32_t typeIn) : QPObjectBase(0, VALUE_UNSET), type(typeIn) {
    objectKind = OBJECT_KIND_AUDIO_EFFECT;
    RegisterWithCollector();
    int32_t count = 0;
    // Asks the table directly: GetParamInfo is virtual, and the derived override cannot be reached
    // while the base is being constructed.
    const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
    NativeProperty properties[1 + 5];
    properties[0] = {"type", TypeGetter, nullptr};
    for (int32_t i = 0; i < count; ++i) {
        properties[1 + i] = {rows[i].name, i == 0 ? BypassGetter : kParamGetters[i],
                             i == 0 ? BypassSetter : kParamSetters[i]};
    }
    InitNativeClass(this, &g_prototypes[type], kTypeNames[type].classText, kTypeNames[type].prototypeText,
                    properties, 1 + count);
    // Sizes the list with zeros. The real starting values come from AudioEffect_CreateStruct, once
    // the derived SetParam is in effect.
    params.assign(static_cast<size_t>(count), 0.0f);
}

AudioEffectStruct::~AudioEffectStruct() {
    if (!instances.empty()) {
        // Slots still holding the struct let go of it first, so no bus runs a deleted instance.
        if (AudioBusManager* manager = AudioBusManager_Get()) manager->RemoveEffectStruct(this);
        for (AudioEffect* instance : instances) delete instance;
        instances.clear();
    }
}

void AudioEffectStruct::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void AudioEffectStruct::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

void AudioEffectStruct::SetParam(int32_t index, float value) {
    int32_t count = 0;
    const AudioEffectParamInfo* rows = GetParamInfo(&count);
    if (index < 0 || index >= count) return;
    const AudioEffectParamInfo& row = rows[index];
    value = AudioEffect_Clamp(row, value);
    // Floor runs after the clamp, so a clamped 7.9 in an integer row is stored as 7. Such a row
    // needs a whole lower limit, or the floor could drop below it.
    if (row.integer) value = std::floor(value);
    params[static_cast<size_t>(index)] = value;
    ForwardParam(index, value);
}

void AudioEffectStruct::ForwardParam(int32_t index, float value) {
    // One struct can sit in several slots or buses, each with its own instance, so all of them get
    // the new value.
    for (AudioEffect* instance : instances) instance->SetParam(index, value);
}

AudioEffect* AudioEffectStruct::CreateInstance() {
    // The new instance starts from the current parameters, so changes made before the struct was
    // put on a bus are not lost.
    AudioEffect* instance = AudioEffect_Create(type, params.data());
    if (instance != nullptr) instances.push_back(instance);
    return instance;
}

void AudioEffectStruct::RemoveInstance(AudioEffect* instance) {
    for (auto it = instances.begin(); it != instances.end(); ++it) {
        if (*it == instance) {
            delete instance;
            // The erase invalidates the iterator, so the loop has to end here. A pointer that is
            // not in the list is left undeleted.
            instances.erase(it);
            return;
        }
    }
}

float AudioEffectStruct::ReadInitParam(QPObjectBase* init, const char* name, float fallback) {
    if (init == nullptr) return fallback;
    RValue member;
    RValue_InitUnset(member);
    JS_GetValue(init, member, name);
    // Only a member still unset takes the fallback; any other kind, undefined included, is
    // converted by RealOf.
    if (RValue_Kind(member) == VALUE_UNSET) return fallback;
    const float value = RealOf(member);
    RValue_Release(member);
    return value;
}

AudioEffectStruct* AudioEffect_CreateStruct(uint32_t type, QPObjectBase* init) {
    AudioEffectStruct* s = nullptr;
    switch (type) {
        case kAudioEffectBitcrusher:
            s = new BitcrusherEffectStruct();
            break;
        case kAudioEffectDelay:
            s = new DelayEffectStruct();
            break;
        case kAudioEffectGain:
            s = new GainEffectStruct();
            break;
        case kAudioEffectHPF2:
            s = new HPF2EffectStruct();
            break;
        case kAudioEffectLPF2:
            s = new LPF2EffectStruct();
            break;
        case kAudioEffectReverb1:
            s = new Reverb1EffectStruct();
            break;
        case kAudioEffectTremolo:
            s = new TremoloEffectStruct();
            break;
        default:
            return nullptr;
    }
    int32_t count = 0;
    const AudioEffectParamInfo* rows = s->GetParamInfo(&count);
    // The struct has no instances yet, so this only stores values. Fallbacks pass through SetParam
    // too, so a filter's default cutoff is also held to half the output rate.
    for (int32_t i = 0; i < count; ++i)
        s->SetParam(i, AudioEffectStruct::ReadInitParam(init, rows[i].name, rows[i].fallback));
    return s;
}

void AudioEffect_ResetPrototypes() {
    // Clears the slots the constructor passes to InitNativeClass, so structs made afterwards do
    // not start from the old prototypes.
    for (QPObjectBase*& prototype : g_prototypes) prototype = nullptr;
}

AudioEffectStruct* Audio_CreateEffect(uint32_t type, QPObjectBase* init) {
    return AudioEffect_CreateStruct(type, init);
}
