/*
 * Runs the bus stage of the mixer and exposes buses to scripts. Script reads and writes arrive
 * through the accessors in kBusProperties, which end in AudioBus methods or in the effect slots.
 * On the mixing side the manager sizes and zeroes the blocks with PrepareBuffers, voices are mixed
 * into them, and ProcessAll folds them into the main bus and on to the output. Replacing an
 * effect, moving an emitter and freeing a bus take g_mixerMutex, so they cannot overlap a pass
 * that holds it.
 */
#include "audio/audio_bus.h"

#include <algorithm>

#include "audio/audio_effect_structs.h"
#include "audio/audio_emitters.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"

namespace {

// Has to be re-entrant: AudioBus::Free holds it while DestroyBus and then the destructor lock it
// again on the same thread.
Mutex g_mixerMutex("Audio Mixer Mutex");
std::atomic<AudioBusManager*> g_manager{nullptr};
QPObjectBase* g_busPrototype = nullptr;

constexpr float kFloatMax = 3.4028235e38f;

// The kind test is what makes the static_cast valid; on null the getters answer undefined and the
// setters do nothing.
AudioBus* BusOf(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBus*>(self)
                                                                        : nullptr;
}

// The array index an accessor was called with (the no-index marker when there was none).
int64_t IndexArgument(RValue** args, int position) {
    if (args == nullptr || args[position] == nullptr) return ARRAY_INDEX_NONE;
    const RValue& index = *args[position];
    return RValue_Kind(index) == VALUE_INT64 ? index.i64 : RValue_GetInt64(index);
}

void StructValue(RValue& out, AudioEffectStruct* effectStruct) {
    if (effectStruct != nullptr) {
        RValue_FromObject(out, effectStruct);
    } else {
        RValue_InitUndefined(out);
    }
}

bool BadSlotIndex(int64_t index) {
    // The unsigned cast covers both ends in one test: 7 passes, 8 fails, and -2 turns into a huge
    // number and fails as well.
    if (static_cast<uint64_t>(index) <= static_cast<uint64_t>(kAudioBusSlots - 1)) return false;
    Error_Raise("Invalid index %d for array of size %d.", static_cast<int>(index), kAudioBusSlots);
    return true;
}

RValue& BypassGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    if (AudioBus* bus = BusOf(self)) {
        RValue_FromBool(result, bus->Bypassed() ? 1 : 0);
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

RValue& BypassSetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    AudioBus* bus = BusOf(self);
    if (bus != nullptr && args != nullptr && args[0] != nullptr) bus->SetBypass(RValue_GetBool(*args[0]));
    return result;
}

RValue& GainGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    if (AudioBus* bus = BusOf(self)) {
        RValue_FromReal(result, bus->GainTarget());
    } else {
        RValue_InitUndefined(result);
    }
    return result;
}

RValue& GainSetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    AudioBus* bus = BusOf(self);
    if (bus == nullptr || args == nullptr || args[0] == nullptr) return result;
    const RValue& value = *args[0];
    const double real = RValue_Kind(value) == VALUE_REAL ? value.real : RValue_GetReal(value);
    bus->SetGainTarget(static_cast<float>(real));
    return result;
}

RValue& EffectsGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    AudioBus* bus = BusOf(self);
    RValue_InitUndefined(result);
    if (bus == nullptr) return result;
    const int64_t index = IndexArgument(args, 0);
    if (index == ARRAY_INDEX_NONE) {
        // A snapshot: changing the array does not change the bus.
        RefDynamicArrayOfRValue* array = Array_New();
        array->SetLength(kAudioBusSlots);
        for (int32_t i = 0; i < kAudioBusSlots; ++i)
            StructValue(*array->ElementAt(i), bus->effects[i].effectStruct);
        result.array = array;
        result.flags = 0;
        result.kind = VALUE_ARRAY;
        return result;
    }
    if (BadSlotIndex(index)) return result;
    StructValue(result, bus->effects[index].effectStruct);
    return result;
}

RValue& EffectsSetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    AudioBus* bus = BusOf(self);
    if (bus == nullptr || args == nullptr || args[0] == nullptr) return result;
    // A setter gets the new value in args[0], which moves the index to args[1]; the getter finds
    // it in args[0].
    const int64_t index = IndexArgument(args, 1);
    if (index == ARRAY_INDEX_NONE) {
        Error_Raise("Cannot overwrite AudioBus.effects - access elements by index.");
        return result;
    }
    if (BadSlotIndex(index)) return result;
    const RValue& value = *args[0];
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_OBJECT && value.object != nullptr &&
        value.object->objectKind == OBJECT_KIND_AUDIO_EFFECT) {
        bus->SetEffect(static_cast<int32_t>(index), static_cast<AudioEffectStruct*>(value.object));
    } else if (kind == VALUE_UNDEFINED) {
        bus->SetEffect(static_cast<int32_t>(index), nullptr);
    } else {
        // Also an object value that holds no object.
        Error_Raise("Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
    }
    return result;
}

// The constructor passes the row count as a literal 3, so adding or removing a row means changing
// that number too.
const QPObjectBase::NativeProperty kBusProperties[] = {
    {"bypass", BypassGetter, BypassSetter},
    {"gain", GainGetter, GainSetter},
    {"effects", EffectsGetter, EffectsSetter},
};

void RemoveEmitter(std::vector<CEmitter*>& emitters, CEmitter* emitter) {
    auto it = std::find(emitters.begin(), emitters.end(), emitter);
    if (it != emitters.end()) emitters.erase(it);
}

}  // namespace

// ---------------------------------------------------------------- the bus

AudioBus::AudioBus() : QPObjectBase(3, VALUE_UNSET) {
    objectKind = OBJECT_KIND_AUDIO_BUS;
    RegisterWithCollector();
    InitNativeClass(this, &g_busPrototype, "AudioBus", "AudioBusPrototype", kBusProperties, 3);
}

AudioBus::~AudioBus() {
    // The instances stay in their structs' lists until the structs die.
    for (AudioBusEffectSlot& slot : effects) {
        MutexLock lock(g_mixerMutex);
        // Clears the pointers without following them, so it makes no difference whether the struct
        // has already been freed.
        slot = AudioBusEffectSlot{};
    }
}

// Without the push, a struct held only by a slot could be collected while the bus still runs its
// instance. When the base call returns false the slots are left alone.
bool AudioBus::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    for (const AudioBusEffectSlot& slot : effects)
        if (slot.effectStruct != nullptr) GC_PushGray(slot.effectStruct, false);
    return true;
}

void AudioBus::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    // Held through the delete. The mutex is a global, so unlocking it after the bus is gone
    // touches no member of the bus.
    MutexLock lock(g_mixerMutex);
    if (AudioBusManager* manager = AudioBusManager_Get()) manager->DestroyBus(this);
    delete this;
}

void AudioBus::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    MutexLock lock(g_mixerMutex);
    if (AudioBusManager* manager = AudioBusManager_Get()) manager->DestroyBus(this);
    delete this;
}

void AudioBus::SetEffect(int32_t index, AudioEffectStruct* effectStruct) {
    if (index < 0 || index >= kAudioBusSlots) return;
    MutexLock lock(g_mixerMutex);
    AudioBusEffectSlot& slot = effects[index];
    // The old instance is removed through the struct that owns it, so this has to happen before
    // effectStruct is overwritten. Storing the same struct again also takes this path and yields a
    // new instance.
    if (slot.effectStruct != nullptr && slot.instance != nullptr)
        slot.effectStruct->RemoveInstance(slot.instance);
    slot.instance = nullptr;
    slot.effectStruct = effectStruct;
    if (effectStruct != nullptr) {
        slot.instance = effectStruct->CreateInstance();
        // Reports the new reference from bus to struct to the collector, in case this bus was
        // already marked in a collection under way.
        GC_WriteBarrier(this, effectStruct);
    }
}

void AudioBus::SetGainTarget(float value) {
    // NaN is the one value unequal to itself; it must be caught here because both comparisons
    // below are false for it. After that, -0.5 becomes 0 and positive infinity becomes kFloatMax.
    if (value != value) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    if (value > kFloatMax) value = kFloatMax;
    gain.SetParam(1, value);
}

void AudioBus::ProcessInto(float* target, int32_t channels, int32_t frames, bool isMain) {
    float* samples = buffer.Samples();
    if (samples == nullptr || channels <= 0 || frames <= 0) return;
    // The main bus runs its chain even without emitters of its own, because the other buses were
    // summed into its block. Bypass skips the effects and the gain, yet the block is still added
    // to target below.
    if (!Bypassed() && (isMain || !emitters.empty())) {
        for (AudioBusEffectSlot& slot : effects)
            if (slot.instance != nullptr) slot.instance->Process(samples, channels, frames);
        gain.Process(samples, channels, frames);
    }
    // Bounds the sum by what the block holds: with 2 channels and 512 frames asked for, 1024
    // samples are added, or fewer if the block is smaller. The target must have room for that
    // many.
    const uint64_t held = buffer.Channels() * buffer.Frames();
    const uint64_t wanted = static_cast<uint64_t>(channels) * static_cast<uint64_t>(frames);
    const uint64_t n = held < wanted ? held : wanted;
    for (uint64_t i = 0; i < n; ++i) target[i] += samples[i];
}

// ---------------------------------------------------------------- the manager

AudioBusManager::AudioBusManager() {
    MutexLock lock(g_mixerMutex);
    m_mainBus = new AudioBus();
    GC_AddRoot(m_mainBus);
}

AudioBusManager::~AudioBusManager() {
    MutexLock lock(g_mixerMutex);
    // Only the root is withdrawn; the bus objects are not deleted here but by their own Free or
    // FreeDeferred.
    if (m_mainBus != nullptr) GC_RemoveRoot(m_mainBus);
    m_mainBus = nullptr;
    m_buses.clear();
}

AudioBus* AudioBusManager::CreateBus() {
    MutexLock lock(g_mixerMutex);
    auto* bus = new AudioBus();
    // A hole left by DestroyBus is filled before the list grows: with [A, null, C] the new bus
    // takes index 1.
    auto free = std::find(m_buses.begin(), m_buses.end(), nullptr);
    if (free != m_buses.end()) {
        *free = bus;
    } else {
        m_buses.push_back(bus);
    }
    return bus;
}

void AudioBusManager::DestroyBus(AudioBus* bus) {
    MutexLock lock(g_mixerMutex);
    if (bus == m_mainBus) {
        for (CEmitter* emitter : bus->emitters) emitter->SetBus(nullptr);
        GC_RemoveRoot(m_mainBus);
        m_mainBus = nullptr;
    } else {
        // The entry becomes null and is not erased, so the other buses keep their positions. A bus
        // that is not listed skips the emitter handover.
        auto it = std::find(m_buses.begin(), m_buses.end(), bus);
        if (it != m_buses.end()) {
            *it = nullptr;
            for (CEmitter* emitter : bus->emitters) emitter->SetBus(m_mainBus);
        }
    }
    bus->emitters.clear();
    // Sources mixed into the bus go to the main bus rather than into freed memory.
    Mixer_ForgetBus(bus);
}

void AudioBusManager::AssignEmitter(CEmitter* emitter, AudioBus* bus) {
    if (emitter == nullptr || bus == nullptr || emitter->bus == bus) return;
    MutexLock lock(g_mixerMutex);
    // Uses emitter->bus to find the old list, so it has to run before SetBus.
    if (emitter->bus != nullptr) RemoveEmitter(emitter->bus->emitters, emitter);
    if (std::find(bus->emitters.begin(), bus->emitters.end(), emitter) == bus->emitters.end())
        bus->emitters.push_back(emitter);
    emitter->SetBus(bus);
}

void AudioBusManager::AssignEmitterToMain(CEmitter* emitter) {
    if (emitter == nullptr || m_mainBus == nullptr || emitter->bus == m_mainBus) return;
    AssignEmitter(emitter, m_mainBus);
}

void AudioBusManager::RemoveEffectStruct(AudioEffectStruct* effectStruct) {
    MutexLock lock(g_mixerMutex);
    // Empties slots but deletes nothing; the struct's destructor calls this before it deletes the
    // instances. Null entries are holes left by destroyed buses.
    auto empty = [effectStruct](AudioBus* bus) {
        if (bus == nullptr) return;
        for (AudioBusEffectSlot& slot : bus->effects)
            if (slot.effectStruct == effectStruct) slot = AudioBusEffectSlot{};
    };
    empty(m_mainBus);
    for (AudioBus* bus : m_buses) empty(bus);
}

void AudioBusManager::PrepareBuffers(int32_t sourceChannels, int32_t outputChannels, int32_t frames) {
    // Negative sizes become 0 before the cast; -1 as an unsigned 64-bit number would ask for a
    // gigantic block.
    const auto frameCount = static_cast<uint64_t>(frames > 0 ? frames : 0);
    m_scratch.Resize(static_cast<uint64_t>(sourceChannels > 0 ? sourceChannels : 0), frameCount);
    const auto channels = static_cast<uint64_t>(outputChannels > 0 ? outputChannels : 0);
    if (m_mainBus != nullptr) m_mainBus->buffer.Resize(channels, frameCount);
    for (AudioBus* bus : m_buses)
        if (bus != nullptr) bus->buffer.Resize(channels, frameCount);
}

void AudioBusManager::ProcessAll(float* output, int32_t channels, int32_t frames) {
    if (m_mainBus == nullptr) return;
    // The main bus goes last because its block collects the others; run earlier, it would miss
    // them in the output.
    for (AudioBus* bus : m_buses)
        if (bus != nullptr) bus->ProcessInto(m_mainBus->buffer.Samples(), channels, frames, false);
    m_mainBus->ProcessInto(output, channels, frames, true);
}

// ---------------------------------------------------------------- globals and routines

Mutex& Audio_MixerMutex() {
    return g_mixerMutex;
}

AudioBusManager* AudioBusManager_Get() {
    return g_manager.load(std::memory_order_acquire);
}

void AudioBusManager_Create() {
    if (AudioBusManager_Get() != nullptr) return;
    // The release store pairs with the acquire load in AudioBusManager_Get, so a thread that sees
    // the pointer also sees a fully built manager.
    g_manager.store(new AudioBusManager(), std::memory_order_release);
}

void AudioBusManager_Destroy() {
    // Null is published before the delete, so later calls to AudioBusManager_Get find no manager
    // and buses freed afterwards skip DestroyBus.
    AudioBusManager* manager = g_manager.exchange(nullptr, std::memory_order_acq_rel);
    delete manager;
}

AudioBus* Audio_CreateBus() {
    AudioBusManager* manager = AudioBusManager_Get();
    return manager != nullptr ? manager->CreateBus() : nullptr;
}

std::vector<int32_t> Audio_GetBusEmitters(const AudioBus* bus) {
    std::vector<int32_t> indices;
    if (bus == nullptr) return indices;
    const auto& table = Audio_State().emitters;
    for (int64_t i = 0; i < table.Length(); ++i) {
        const CEmitter* emitter = table.Get(i);
        if (emitter != nullptr && emitter->active != 0 && emitter->bus == bus)
            indices.push_back(static_cast<int32_t>(i));
    }
    return indices;
}

void Audio_ClearBusEmitters(AudioBus* bus) {
    AudioBusManager* manager = AudioBusManager_Get();
    if (manager == nullptr || bus == nullptr || bus == manager->MainBus()) return;
    // Walks the emitter table and not bus->emitters, because AssignEmitter erases from that list
    // and would invalidate the loop. Inactive emitters stay on the bus.
    const auto& table = Audio_State().emitters;
    for (int64_t i = 0; i < table.Length(); ++i) {
        CEmitter* emitter = table.Get(i);
        if (emitter != nullptr && emitter->active != 0 && emitter->bus == bus)
            manager->AssignEmitterToMain(emitter);
    }
}

void AudioBus_ResetPrototype() {
    // The pointer is dropped, not freed, so the next AudioBus constructor does not pick up a
    // prototype from before the reset.
    g_busPrototype = nullptr;
}
