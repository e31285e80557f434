/*
 * Keeps the table of audio emitters and the single listener, and carries script settings from them
 * to the playing voices. An emitter call looks its record up by index, filters out unusable
 * numbers, stores the value and, for settings a source holds itself, pushes it to the live voices.
 * Voice lists are shared with other threads, so the walks that push settings hold the mixer mutex.
 * Listener vectors are only stored and marked as changed; AudioListener::Apply hands them to
 * OpenAL later.
 */
#include "audio/audio_emitters.h"

#include <cmath>

#include "audio/audio_bus.h"
#include "audio/audio_system.h"
#include "audio/audio_voices.h"
#include "audio/mixer_context.h"
#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"

void CEmitter::SetBus(AudioBus* newBus) {
    // The bus is stored even when no voice is playing. Voices with source id 0 have no source to
    // route and are skipped.
    bus = newBus;
    for (CNoise* voice : voices)
        if (voice != nullptr && voice->SourceId() != 0) Mixer_SetSourceBus(voice->SourceId(), newBus);
}

void CEmitter::AddVoice(CNoise* voice) {
    MutexLock lock(Audio_MixerMutex());
    for (CNoise*& slot : voices) {
        // Empty slots and those of inactive voices are reused before the list grows, so repeated
        // plays don't lengthen it. The voice's own emitter pointer is not set here.
        if (slot == nullptr || slot->active == 0) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CEmitter::RemoveVoice(CNoise* voice) {
    MutexLock lock(Audio_MixerMutex());
    for (CNoise*& slot : voices) {
        if (slot == voice) {
            // The slot is emptied, not erased, so AddVoice can fill it again; every walk over the
            // list must therefore expect null. A voice that isn't in this list keeps its emitter
            // pointer.
            slot = nullptr;
            voice->emitter = nullptr;
            return;
        }
    }
}

void AudioListener::Apply() {
    // Without a context the changed mark stays set, so the values are still pending for a later
    // call.
    if (Mixer_GetContext() == nullptr) return;
    alListener3f(AL_POSITION, position[0], position[1], position[2]);
    // alGetError also clears the error, so asking after each call ties a message to the right
    // setting.
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error setting listener position %d\n", error);
    alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error setting listener velocity %d\n", error);
    // OpenAL takes both directions as one array of six floats, look-at first and up second.
    const float orientation[6] = {lookAt[0], lookAt[1], lookAt[2], up[0], up[1], up[2]};
    alListenerfv(AL_ORIENTATION, orientation);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error setting listener orientation %d\n", error);
    // Cleared even after an error was printed, so a rejected value is not sent again until a
    // setter marks the listener once more.
    changed = false;
}

CEmitter* Audio_EmitterAt(int32_t index) {
    // This can also be an inactive record; callers that need a live emitter go through
    // FoundEmitter or test active.
    return Audio_State().emitters.Get(index);
}

int32_t Audio_GetFalloffModel() {
    // The position in this list is the script's model number: 0 is no falloff and 2 is
    // AL_INVERSE_DISTANCE_CLAMPED. The last two are the mixer's own models, not OpenAL's.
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

// ---------------------------------------------------------------- emitters

namespace {

constexpr int32_t kEmitterTableGrowth = 8;

// The active emitter of a slot; a missing one raises the script error and gives null.
CEmitter* FoundEmitter(int32_t index) {
    // A freed emitter keeps its record with active at 0, so the pointer alone does not show that
    // the emitter exists.
    CEmitter* emitter = Audio_EmitterAt(index);
    if (emitter == nullptr || emitter->active == 0) {
        Error_Raise("Audio emitter with index %d does not exist!\n", index);
        return nullptr;
    }
    return emitter;
}

bool AllFinite(double a, double b, double c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// A gain as stored: negative, infinite and NaN gains count as 0 (one NaN would poison the state of
// every filter and reverb on the voice's way to the output).
float StoredGain(double gain) {
    if (!std::isfinite(gain) || gain < 0.0) return 0.0f;
    const float g = static_cast<float>(gain);
    // A finite double can still be too large for a float: 1e300 passes the first test, turns
    // infinite in the cast and ends as 0.
    return std::isfinite(g) ? g : 0.0f;
}

// Calls f on every voice of the emitter that may take property changes, under the mixer mutex (the
// collector's thread may re-bind the list when it frees a bus).
template <typename F>
void ForEachLiveVoice(CEmitter& emitter, F f) {
    MutexLock lock(Audio_MixerMutex());
    for (CNoise* voice : emitter.voices)
        if (voice != nullptr && voice->Live()) f(*voice);
}

// Made and reset records take the same values; the record then moves onto the main bus.
void ResetEmitter(CEmitter& e) {
    e.x = e.y = e.z = 0.0f;
    e.vx = e.vy = e.vz = 0.0f;
    // The record stays inactive through the whole reset; Audio_CreateEmitter turns it on once
    // everything is in place.
    e.active = 0;
    e.falloffReference = 100.0f;
    e.falloffMax = 100000.0f;
    e.falloffFactor = 1.0f;
    e.gain = 1.0f;
    e.pitch = 1.0f;
    e.listenerMask = Audio_State().defaultListenerMask;
    {
        // Voices of the record's last life still in a gentle stop forget it: they no longer follow
        // the new emitter's settings.
        MutexLock lock(Audio_MixerMutex());
        // Only voices that still point to this record are detached. A slot may hold a voice whose
        // emitter pointer has since changed, and that one must keep it.
        for (CNoise* voice : e.voices)
            if (voice != nullptr && voice->emitter == &e) voice->emitter = nullptr;
        e.voices.clear();
    }
    if (AudioBusManager* manager = AudioBusManager_Get()) manager->AssignEmitterToMain(&e);
}

bool ListenerIndex(int32_t index) {
    return index == 0 && Audio_State().listener != nullptr;
}

}  // namespace

int32_t Audio_CreateEmitter() {
    if (!Audio_Active()) return -1;
    auto& table = Audio_State().emitters;
    int64_t taken = -1;
    // The first free slot wins, so indexes of freed emitters are handed out again. With 0 and 1
    // active and 2 freed, the new emitter is 2, using the old record.
    for (int64_t i = 0; i < table.Length(); ++i) {
        CEmitter* e = table.Get(i);
        if (e != nullptr && e->active != 0) continue;
        if (e == nullptr) {
            e = new CEmitter();
            table.Set(i, e);
        }
        ResetEmitter(*e);
        taken = i;
        break;
    }
    if (taken < 0) {
        taken = table.Length();
        // The table grows in steps of 8. When all 8 slots are active the new emitter gets index 8
        // and the length becomes 16; slots 9 to 15 stay null until a later call fills them.
        table.Resize(taken + kEmitterTableGrowth);
        if (table.Length() <= taken) return -1;  // the table could not grow
        auto* e = new CEmitter();
        table.Set(taken, e);
        ResetEmitter(*e);
    }
    // Must follow ResetEmitter, which sets active to 0.
    table.Get(taken)->active = 1;
    return static_cast<int32_t>(taken);
}

void Audio_FreeEmitter(int32_t index) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    if (e == nullptr) return;
    // Gentle stops: the voices leave the list when their stop completes.
    std::vector<int32_t> ids;
    // The ids are gathered first and the stops made afterwards, so no stop runs while the list is
    // being walked under the mutex.
    ForEachLiveVoice(*e, [&ids](CNoise& v) { ids.push_back(static_cast<int32_t>(v.voiceId)); });
    for (int32_t id : ids) Audio_StopSound(id);
    if (AudioBusManager* manager = AudioBusManager_Get()) manager->AssignEmitterToMain(e);
    // The record is neither deleted nor taken out of the table, so its pointer stays valid for
    // voices still fading and for reuse by Audio_CreateEmitter.
    e->active = 0;
}

bool Audio_EmitterExists(int32_t index) {
    // A plain question: unlike FoundEmitter it raises no script error for a missing index.
    if (!Audio_Active()) return false;
    const CEmitter* e = Audio_EmitterAt(index);
    return e != nullptr && e->active != 0;
}

void Audio_SetEmitterPosition(int32_t index, double x, double y, double z) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    // The lookup comes first, so a missing emitter raises its error whatever the numbers are. One
    // NaN or infinite coordinate rejects all three, which keeps the old position whole.
    if (e == nullptr || !AllFinite(x, y, z)) return;
    // Only the record changes here; unlike falloff, gain and pitch, a position is not sent to the
    // voices by this call.
    e->x = static_cast<float>(x);
    e->y = static_cast<float>(y);
    e->z = static_cast<float>(z);
}

void Audio_SetEmitterVelocity(int32_t index, double x, double y, double z) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    if (e == nullptr || !AllFinite(x, y, z)) return;
    e->vx = static_cast<float>(x);
    e->vy = static_cast<float>(y);
    e->vz = static_cast<float>(z);
}

// The results are zeroed before any test, so inactive audio or a missing emitter yields 0, 0, 0.
// None of the three pointers may be null.
void Audio_GetEmitterPosition(int32_t index, float* x, float* y, float* z) {
    *x = *y = *z = 0.0f;
    if (!Audio_Active()) return;
    if (const CEmitter* e = FoundEmitter(index)) {
        *x = e->x;
        *y = e->y;
        *z = e->z;
    }
}

void Audio_GetEmitterVelocity(int32_t index, float* x, float* y, float* z) {
    *x = *y = *z = 0.0f;
    if (!Audio_Active()) return;
    if (const CEmitter* e = FoundEmitter(index)) {
        *x = e->vx;
        *y = e->vy;
        *z = e->vz;
    }
}

void Audio_SetEmitterFalloff(int32_t index, double reference, double maximum, double factor) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    if (e == nullptr || !AllFinite(reference, maximum, factor)) return;
    e->falloffReference = static_cast<float>(reference);
    e->falloffMax = static_cast<float>(maximum);
    e->falloffFactor = static_cast<float>(factor);
    // The record is written before the walk because the lambda reads the stored floats back from
    // it.
    ForEachLiveVoice(*e, [e](CNoise& v) {
        alSourcef(v.SourceId(), AL_REFERENCE_DISTANCE, e->falloffReference);
        alSourcef(v.SourceId(), AL_MAX_DISTANCE, e->falloffMax);
        alSourcef(v.SourceId(), AL_ROLLOFF_FACTOR, e->falloffFactor);
    });
}

void Audio_SetEmitterGain(int32_t index, double gain) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    if (e == nullptr) return;
    e->gain = StoredGain(gain);
    // Each source gets what its voice's GetGain returns, not the emitter's gain as such.
    ForEachLiveVoice(*e, [](CNoise& v) { alSourcef(v.SourceId(), AL_GAIN, v.GetGain()); });
}

float Audio_GetEmitterGain(int32_t index) {
    if (!Audio_Active()) return 0.0f;
    const CEmitter* e = FoundEmitter(index);
    return e != nullptr ? e->gain : 0.0f;
}

void Audio_SetEmitterPitch(int32_t index, double pitch) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    // Written as a negated comparison so that NaN fails too. A bad pitch leaves the old one in
    // place, whereas a bad gain is stored as 0; a pitch of 0 is accepted.
    if (e == nullptr || !(pitch >= 0.0) || !std::isfinite(static_cast<float>(pitch))) return;
    e->pitch = static_cast<float>(pitch);
    ForEachLiveVoice(*e, [](CNoise& v) { alSourcef(v.SourceId(), AL_PITCH, v.GetPitch()); });
}

float Audio_GetEmitterPitch(int32_t index) {
    // The neutral pitch stands in when there is no emitter to ask, while the gain getter answers 0
    // in that case.
    if (!Audio_Active()) return 1.0f;
    const CEmitter* e = FoundEmitter(index);
    return e != nullptr ? e->pitch : 1.0f;
}

void Audio_SetEmitterListenerMask(int32_t index, int32_t mask) {
    if (!Audio_Active()) return;
    CEmitter* e = FoundEmitter(index);
    if (e == nullptr) return;
    e->listenerMask = mask;
    ForEachLiveVoice(*e, [mask](CNoise& v) {
        // The mask is kept twice, in the voice and in the mixer's source, and both have to change
        // together.
        v.listenerMask = mask;
        Mixer_SetSourceMask(v.SourceId(), mask);
    });
}

int32_t Audio_GetEmitterListenerMask(int32_t index) {
    if (!Audio_Active()) return 1;
    const CEmitter* e = FoundEmitter(index);
    return e != nullptr ? e->listenerMask : 1;
}

void Audio_SetEmitterBus(int32_t index, AudioBus* bus) {
    if (!Audio_Active()) return;
    AudioBusManager* manager = AudioBusManager_Get();
    // Without a bus manager the call ends before the lookup, so a missing emitter raises no error
    // then.
    if (manager == nullptr) return;
    if (CEmitter* e = FoundEmitter(index)) manager->AssignEmitter(e, bus);
}

AudioBus* Audio_GetEmitterBus(int32_t index) {
    if (!Audio_Active()) return nullptr;
    const CEmitter* e = FoundEmitter(index);
    return e != nullptr ? e->bus : nullptr;
}

int32_t Audio_GetEmitterStats(int32_t* maxIndex, int32_t* tableSize) {
    const auto& table = Audio_State().emitters;
    int32_t count = 0;
    int32_t highest = -1;
    for (int64_t i = 0; i < table.Length(); ++i) {
        // Freed records are counted as well, since only null slots are skipped. A table of 8 with
        // emitters 0 to 2 made and 1 freed returns 3, with maxIndex 2 and tableSize 8.
        if (table.Get(i) == nullptr) continue;
        ++count;
        highest = static_cast<int32_t>(i);
    }
    if (maxIndex != nullptr) *maxIndex = highest;
    if (tableSize != nullptr) *tableSize = static_cast<int32_t>(table.Length());
    return count;
}

// ---------------------------------------------------------------- listener and falloff

void Audio_SetListenerPosition(int32_t index, double x, double y, double z) {
    // Only index 0 is a listener, and other indexes are ignored without an error. The audio system
    // need not be active: the value waits in the listener until Apply runs.
    if (!ListenerIndex(index) || !AllFinite(x, y, z)) return;
    AudioListener& l = *Audio_State().listener;
    l.position[0] = static_cast<float>(x);
    l.position[1] = static_cast<float>(y);
    l.position[2] = static_cast<float>(z);
    l.changed = true;
}

void Audio_SetListenerVelocity(int32_t index, double x, double y, double z) {
    if (!ListenerIndex(index) || !AllFinite(x, y, z)) return;
    AudioListener& l = *Audio_State().listener;
    l.velocity[0] = static_cast<float>(x);
    l.velocity[1] = static_cast<float>(y);
    l.velocity[2] = static_cast<float>(z);
    l.changed = true;
}

void Audio_SetListenerOrientation(int32_t index, double lookX, double lookY, double lookZ, double upX,
                                  double upY, double upZ) {
    if (!ListenerIndex(index) || !AllFinite(lookX, lookY, lookZ) || !AllFinite(upX, upY, upZ)) return;
    // A zero-length direction gives the mixer no orientation to build its axes from.
    if (lookX == 0.0 && lookY == 0.0 && lookZ == 0.0) return;
    // Both directions are tested before either is written, so a rejected call leaves the old
    // orientation complete.
    if (upX == 0.0 && upY == 0.0 && upZ == 0.0) return;
    AudioListener& l = *Audio_State().listener;
    const double values[6] = {lookX, lookY, lookZ, upX, upY, upZ};
    float* targets[6] = {&l.lookAt[0], &l.lookAt[1], &l.lookAt[2], &l.up[0], &l.up[1], &l.up[2]};
    for (int i = 0; i < 6; ++i) *targets[i] = static_cast<float>(values[i]);
    l.changed = true;
}

void Audio_SetMasterGain(int32_t index, double gain) {
    if (!Audio_Active() || !ListenerIndex(index)) return;
    AudioListener& l = *Audio_State().listener;
    l.gain = StoredGain(gain);
    l.changed = true;
    // Apply sends position, velocity and orientation but no gain, so the gain has to reach OpenAL
    // here. Without a context it is only stored.
    if (Mixer_GetContext() != nullptr) alListenerf(AL_GAIN, l.gain);
}

float Audio_GetMasterGain(int32_t index) {
    const AudioListener* listener = Audio_State().listener;
    return index == 0 && listener != nullptr ? listener->gain : 0.0f;
}

int32_t Audio_GetListenerData(int32_t index) {
    if (!ListenerIndex(index)) return -1;
    const AudioListener& l = *Audio_State().listener;
    // Every call makes a new map and nothing here frees it, so that is left to whoever receives
    // the id.
    const int32_t map = DsMap_CreateWith(0);
    const char* keys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                            "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    // The values follow the order of keys, entry by entry; a change to one list needs the same
    // change in the other.
    const float values[12] = {l.position[0], l.position[1], l.position[2], l.velocity[0],
                              l.velocity[1], l.velocity[2], l.lookAt[0],   l.lookAt[1],
                              l.lookAt[2],   l.up[0],       l.up[1],       l.up[2]};
    for (int i = 0; i < 12; ++i) DsMap_AddReal(map, keys[i], values[i]);
    return map;
}

int32_t Audio_GetListenerInfo(int32_t index) {
    // The answer is fixed and needs no listener object. The mask reported is 1, whatever
    // Audio_SetListenerMask has stored.
    if (index != 0) return -1;
    const int32_t map = DsMap_CreateWith(0);
    DsMap_AddString(map, "name", "default");
    DsMap_AddReal(map, "mask", 1.0);
    DsMap_AddReal(map, "index", 0.0);
    return map;
}

void Audio_SetListenerMask(int32_t mask) {
    // ResetEmitter copies this into a new emitter, so emitters that already exist keep the mask
    // they have.
    Audio_State().defaultListenerMask = mask;
}

int32_t Audio_GetListenerMask() {
    return Audio_State().defaultListenerMask;
}

void Audio_SetFalloffModel(int32_t model) {
    AudioState& audio = Audio_State();
    if (audio.noAudio) return;
    audio.falloffModel = model;
    // 8 is the last position in the kModels list of Audio_GetFalloffModel; adding a model means
    // changing both. For an unknown number OpenAL keeps the model it had.
    if (model < 0 || model > 8) {
        DebugConsole().Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    if (Mixer_GetContext() != nullptr) alDistanceModel(Audio_GetFalloffModel());
}
