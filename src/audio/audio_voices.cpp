/*
 * Plays sounds through a table of CNoise records, where a record's sourceIndex picks the OpenAL
 * source it plays on. Audio_Play checks a SoundPlayParams request, gets a record from
 * Audio_AllocVoice, copies the request into it, applies it to the source and starts it, in that
 * order. Voice ids lead to a single record, while sound and queue ids match the records that carry
 * them. Ogg-played voices are driven through the Ogg player, the others through OpenAL directly.
 * Ended voices leave their records in the table for reuse, and Audio_UpdateVoices moves soft
 * stops, fades and emitter voices along.
 */
#include "audio/audio_voices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_bus.h"
#include "audio/audio_services.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/ogg_audio.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/base/real_convert.h"

namespace {

// Given to a voice in a soft stop, so that a request of ordinary priority finds it the cheapest
// record to steal.
constexpr float kStoppingPriority = -1000000000.0f;
// Limits for the pitch handed to Audio_SetPitch; the product with the sound's and emitter's pitch
// is not limited again.
constexpr float kMinPitch = 0.0039f;
constexpr float kMaxPitch = 256.0f;

AudioState& State() {
    return Audio_State();
}

// The id alone decides how most calls below treat it: at or above the base it names one playing
// voice, otherwise a sound or a queue.
bool IsVoiceId(int32_t id) {
    return id >= kAudioVoiceBase;
}

bool IsQueueId(int32_t id) {
    return id >= kAudioQueueBase && id <= 299999;
}

// Voice work happens only while audio runs on a started system.
bool Running() {
    return Audio_Active() && State().initialised;
}

// A voice without a source reads as AL_INITIAL, so callers see it as neither playing nor paused.
int32_t SourceState(const CNoise* voice) {
    const int32_t source = voice->SourceId();
    if (source == 0) return AL_INITIAL;
    int32_t state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

bool SourcePlayingOrPaused(const CNoise* voice) {
    const int32_t state = SourceState(voice);
    return state == AL_PLAYING || state == AL_PAUSED;
}

int32_t QueuedBuffers(const CNoise* voice) {
    const int32_t source = voice->SourceId();
    int32_t queued = 0;
    if (source != 0) alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    return queued;
}

// A request's common tail: sound, emitter, priority, loop and the defaults.
void FinishRequest(SoundPlayParams& p, int32_t soundId, int32_t emitterIndex, double priority, bool loop) {
    p.soundId = soundId;
    p.sound = Audio_GetSound(soundId);
    p.emitterIndex = emitterIndex;
    p.emitter = Audio_EmitterAt(emitterIndex);
    p.priority = static_cast<float>(priority);
    p.loop = loop ? 1 : 0;
    // Neutral values: gain and pitch are factors in a product, and an offset of -1 makes
    // GetStartOffset fall back to the sound's start position.
    p.gain = 1.0f;
    p.offset = -1.0f;
    p.pitch = 1.0f;
    p.listenerMask = p.emitter != nullptr ? p.emitter->listenerMask : 1;
}

// A member of an option struct as a number: only reals, 32-bit integers and bools count.
bool OptionNumber(QPObjectBase* options, const char* key, double* out) {
    // Writes to out only when the member holds a number, so a caller's default survives a missing
    // or mistyped member. The fetched value is released on both outcomes.
    RValue member;
    RValue_InitUnset(member);
    JS_GetValue(options, member, key);
    const uint32_t kind = RValue_Kind(member);
    bool taken = false;
    if (kind == VALUE_REAL || kind == VALUE_BOOL) {
        *out = member.real;
        taken = true;
    } else if (kind == VALUE_INT32) {
        *out = member.i32;
        taken = true;
    }
    RValue_Release(member);
    return taken;
}

// A member that is absent or not a number leaves the field as it was.
void ReadFloat(QPObjectBase* options, const char* key, float* field) {
    double value = 0.0;
    if (OptionNumber(options, key, &value)) *field = static_cast<float>(value);
}

void ReadInt(QPObjectBase* options, const char* key, int32_t* field) {
    double value = 0.0;
    if (OptionNumber(options, key, &value)) *field = Real_ToInt32Trunc(value);
}

// A struct value's object (a plain struct or any other script object that is not an instance).
QPObjectBase* StructOf(const RValue& value) {
    if (RValue_Kind(value) != VALUE_OBJECT || value.object == nullptr) return nullptr;
    return value.object->objectKind == OBJECT_KIND_INSTANCE ? nullptr : value.object;
}

// Every change to a record field the allocator's walk reads goes through here (see voiceRefusal).
void VoiceRecordChanged() { ++State().voiceRecordChanges; }

// Copies the request into the record and leaves the source alone. The request's sound must not be
// null, as its loop points are read here. The active flag is left to StartVoice.
void InitVoice(CNoise* v, const SoundPlayParams& p) {
    AudioState& audio = State();
    // The allocator's walk reads soundId and priority, so a refusal remembered from before must
    // stop matching.
    VoiceRecordChanged();
    v->stopStage = 0;
    // A reused record gets a new id for each play, so an id from its earlier use no longer finds
    // it.
    v->voiceId = static_cast<uint32_t>(audio.nextVoiceId++);
    v->soundId = p.soundId;
    v->priority = p.priority;
    v->offset = p.offset;
    v->pitch = p.pitch;
    v->listenerMask = p.listenerMask;
    v->gain.Set(p.gain, 0);
    // Queues do not take the loop flag; Audio_SetLoop refuses them too.
    v->loop = p.loop != 0 && !IsQueueId(p.soundId) ? 1 : 0;
    v->emitter = p.kind == 2 ? p.emitter : nullptr;
    v->loopStart = p.sound->loopStart;
    v->loopEnd = p.sound->loopEnd;
    if (p.kind == 2 && p.emitter != nullptr) p.emitter->AddVoice(v);
}

// Pushes the record's state to its source. InitVoice must have run first, since gain, pitch, bus
// and start offset are worked out from the record's emitter, sound and offset.
void ApplyVoice(CNoise* v, const SoundPlayParams& p) {
    const cAudio_Sound* s = p.sound;
    const int32_t source = v->SourceId();
    if (s->OggPlayed()) {
        // The source itself must not loop for an Ogg-played sound; its looping is set through the
        // Ogg player, as in Audio_SetLoop.
        alSourcei(source, AL_LOOPING, 0);
    } else if (!IsQueueId(v->soundId)) {
        // Without a mixer buffer the source gets 0, which detaches whatever it held from its last
        // use.
        alSourcei(source, AL_BUFFER, s->mixerBuffer > 0 ? s->mixerBuffer : 0);
        alSourcef(source, AL_SEC_OFFSET, v->GetStartOffset());
        alSourcei(source, AL_LOOPING, p.loop != 0 ? 1 : 0);
        Mixer_SetSourceLoopPoint(source, kMixerLoopStart, v->loopStart);
        Mixer_SetSourceLoopPoint(source, kMixerLoopEnd, v->loopEnd);
    }
    alSourcef(source, AL_GAIN, v->GetGain());
    alSourcef(source, AL_PITCH, v->GetPitch());
    Mixer_SetSourceBus(source, v->GetBus());
    Mixer_SetPlayMask(v->listenerMask);
    switch (p.kind) {
        case 0:
            alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
            // Relative to the listener at position zero, the sound stays at the listener wherever
            // the listener moves. This case returns early because the falloff model set at the end
            // matters only to placed sounds.
            alSourcei(source, AL_SOURCE_RELATIVE, 1);
            alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            return;
        case 1:
            alSourcef(source, AL_MAX_DISTANCE, p.position.falloffMax);
            alSourcei(source, AL_SOURCE_RELATIVE, 0);
            alSource3f(source, AL_POSITION, p.position.x, p.position.y, p.position.z);
            alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSourcef(source, AL_REFERENCE_DISTANCE, p.position.falloffReference);
            alSourcef(source, AL_ROLLOFF_FACTOR, p.position.falloffFactor);
            break;
        case 2: {
            // Takes the emitter's place and speed as they are now; Audio_UpdateVoices repeats
            // position and velocity later, but not the falloff values.
            const CEmitter* e = p.emitter;
            alSourcef(source, AL_MAX_DISTANCE, e->falloffMax);
            alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffReference);
            alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
            alSourcei(source, AL_SOURCE_RELATIVE, 0);
            alSource3f(source, AL_POSITION, e->x, e->y, e->z);
            alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
            break;
        }
        default:
            return;
    }
    alSourcei(source, kMixerDistanceModel, Audio_GetFalloffModel());
}

// Starts the voice in one of three ways: a queue plays what its source holds, an Ogg-played sound
// goes to the Ogg player, and the rest need a mixer buffer. With none of them working, started
// stays false and the record is not marked active.
void StartVoice(CNoise* v, cAudio_Sound* s) {
    const int32_t source = v->SourceId();
    bool started = false;
    if (IsQueueId(v->soundId)) {
        Mixer_SetPlayMask(v->listenerMask);
        alSourcePlay(source);
        started = true;
    } else if (s->OggPlayed()) {
        // A streamed sound with no path yet has its file looked up before the player needs it.
        if (s->streamed != 0 && s->path == nullptr) Ogg_FindStreamedFile(s);
        started = Audio_OggPlayer().PlaySound(s, v, -1) != -1;
    } else if (s->mixerBuffer > 0) {
        Mixer_SetBufferName(s->mixerBuffer, s->fileName);
        alSourcePlay(source);
        started = true;
    }
    if (started) {
        VoiceRecordChanged();
        v->hardStopping = 0;
        // Remembered on the voice because later calls pick the Ogg player or OpenAL by this flag,
        // even if the sound is gone by then.
        v->oggPlayed = s->OggPlayed() ? 1 : 0;
        v->active = 1;
    } else if (v->emitter != nullptr) {
        // InitVoice already put the voice on the emitter's list, so a failed start has to take it
        // off again.
        v->emitter->RemoveVoice(v);
    }
}

void PauseVoice(CNoise* v) {
    if (v->active == 0 || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->oggPlayed != 0) {
        Audio_OggPlayer().PauseVoice(v->sourceIndex);
        return;
    }
    // A source that has ended or was never started must not be moved to the paused state, or it
    // would count as paused and resumable.
    if (SourceState(v) != AL_PLAYING) return;
    alSourcePause(v->SourceId());
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error pausing sound %d error code %d\n", v->soundId, error);
}

void ResumeVoice(CNoise* v) {
    if (v->active == 0 || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->oggPlayed != 0) {
        Audio_OggPlayer().ResumeVoice(v->sourceIndex, v);
        return;
    }
    // In OpenAL, alSourcePlay on a source already playing restarts it from the beginning, so
    // anything but a paused source is left alone.
    if (SourceState(v) != AL_PAUSED) return;
    Mixer_SetPlayMask(v->listenerMask);
    alSourcePlay(v->SourceId());
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        DebugConsole().Output("Error resuming sound %d error code %d\n", v->soundId, error);
}

// Calls fn on every record of a sound, or on the one voice of a voice id.
template <typename Fn>
void ForVoicesOf(int32_t id, Fn fn) {
    if (IsVoiceId(id)) {
        if (CNoise* v = Audio_FindVoice(id)) fn(v);
        return;
    }
    // This path also hands over records that are inactive or stopping, which Audio_FindVoice
    // filters out above, so fn has to test for them itself.
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id) fn(v);
    }
}

// An unknown length, zero or below, becomes 0, which in turn clamps loop points to 0.
float SoundLength(int32_t soundId) {
    const float length = Audio_GetSoundLength(soundId);
    return length > 0.0f ? length : 0.0f;
}

void GiveLoopPoint(CNoise* v, int32_t property, double seconds) {
    // A voice that is not live keeps the new point in its record only; nothing is sent to the
    // player or mixer.
    if (!v->Live()) return;
    if (v->oggPlayed != 0) {
        if (property == kMixerLoopStart) {
            Audio_OggPlayer().SetVoiceLoopStart(v->sourceIndex, seconds);
        } else {
            Audio_OggPlayer().SetVoiceLoopEnd(v->sourceIndex, seconds);
        }
    } else {
        Mixer_SetSourceLoopPoint(v->SourceId(), property, seconds);
    }
}

// Keeps the end between the voice's loop start and the sound's length. With start 2 and length 10,
// asking for 1 gives 2 and asking for 12 gives 10. Zero or less gives 0 whatever the start is, and
// VoiceLoopStart treats 0 as no end set.
void VoiceLoopEnd(CNoise* v, double x) {
    const double lower = x <= 0.0 ? 0.0 : v->loopStart;
    v->loopEnd = std::fmin(std::fmax(x, lower), SoundLength(v->soundId));
    GiveLoopPoint(v, kMixerLoopEnd, v->loopEnd);
}

// Keeps the start between 0 and the loop end, or the sound's length when no end is set. Asking for
// 7 gives 5 with the end at 5, but stays 7 with the end at 0 and a length of 10.
void VoiceLoopStart(CNoise* v, double x) {
    const double upper = v->loopEnd > 0.0 ? v->loopEnd : SoundLength(v->soundId);
    v->loopStart = std::fmin(std::fmax(x, 0.0), upper);
    GiveLoopPoint(v, kMixerLoopStart, v->loopStart);
}

}  // namespace

// ---------------------------------------------------------------- the voice record

float CNoise::GetGain() const {
    // Multiplies the gains of voice, sound, emitter and audio group, a missing one counting as 1.
    // Voice 0.5, sound 0.8, no emitter and group 0.5 give 0.2. A zero in one factor silences the
    // voice whatever the others are.
    const cAudio_Sound* s = Audio_GetSound(soundId);
    float g = gain.Get();
    g *= s != nullptr ? s->gain.Get() : 1.0f;
    g *= emitter != nullptr ? emitter->gain : 1.0f;
    const AudioGroup* group = s != nullptr ? State().groups.GetGroup(s->audioGroup) : nullptr;
    g *= group != nullptr ? group->GetGain() : 1.0f;
    return g;
}

float CNoise::GetPitch() const {
    const cAudio_Sound* s = Audio_GetSound(soundId);
    return (s != nullptr ? s->pitch : 1.0f) * pitch * (emitter != nullptr ? emitter->pitch : 1.0f);
}

// A voice on an emitter uses the emitter's bus even when that is null; the main bus is for voices
// without an emitter.
AudioBus* CNoise::GetBus() const {
    if (emitter != nullptr) return emitter->bus;
    const AudioBusManager* manager = AudioBusManager_Get();
    return manager != nullptr ? manager->MainBus() : nullptr;
}

float CNoise::GetStartOffset() const {
    // Comparing exactly works because -1 is assigned as a marker and not computed.
    if (offset != -1.0f) return offset;
    const cAudio_Sound* s = Audio_GetSound(soundId);
    return s != nullptr ? s->startPosition : 0.0f;
}

// Returns 0 when the index has no source. OpenAL never gives out 0 as a source name, so callers
// test for it before touching the source.
int32_t CNoise::SourceId() const {
    const AudioState& audio = State();
    if (audio.sourceIds == nullptr || sourceIndex < 0 || sourceIndex >= audio.sourceCount) return 0;
    return audio.sourceIds[sourceIndex];
}

// ---------------------------------------------------------------- play requests

SoundPlayParams SoundPlayParams_Plain(int32_t soundId, double priority, bool loop) {
    SoundPlayParams p;
    // The kind selects the case in ApplyVoice: 0 plays at the listener, 1 at a fixed position, 2
    // on an emitter.
    p.kind = 0;
    FinishRequest(p, soundId, -1, priority, loop);
    return p;
}

SoundPlayParams SoundPlayParams_At(int32_t soundId, bool loop, double priority, const SoundPosition& position) {
    SoundPlayParams p;
    p.kind = 1;
    p.position = position;
    FinishRequest(p, soundId, -1, priority, loop);
    return p;
}

SoundPlayParams SoundPlayParams_OnEmitter(int32_t emitterIndex, int32_t soundId, bool loop, double priority) {
    SoundPlayParams p;
    p.kind = 2;
    FinishRequest(p, soundId, emitterIndex, priority, loop);
    return p;
}

// Members that are missing keep the request's initial values. Nothing is reported here: a sound or
// emitter that is not found stays null in the request, and Audio_Play prints the error and refuses
// it.
SoundPlayParams Audio_ParsePlayOptions(QPObjectBase* options) {
    SoundPlayParams p;
    if (options == nullptr) return p;
    double value = 0.0;
    if (OptionNumber(options, "sound", &value)) {
        p.soundId = Real_ToInt32Trunc(value);
        p.sound = Audio_GetSound(p.soundId);
    }
    if (OptionNumber(options, "emitter", &value)) {
        p.emitterIndex = Real_ToInt32Trunc(value);
        // An index of -1 means no emitter, so the position is still considered. With any other
        // index the emitter wins and the position is not read, even if the emitter turns out not
        // to exist.
        if (p.emitterIndex != -1) {
            p.kind = 2;
            p.emitter = Audio_EmitterAt(p.emitterIndex);
        }
    }
    if (p.emitterIndex == -1) {
        RValue position;
        RValue_InitUnset(position);
        JS_GetValue(options, position, "position");
        if (QPObjectBase* place = StructOf(position)) {
            p.kind = 1;
            ReadFloat(place, "x", &p.position.x);
            ReadFloat(place, "y", &p.position.y);
            ReadFloat(place, "z", &p.position.z);
            ReadFloat(place, "falloff_ref", &p.position.falloffReference);
            ReadFloat(place, "falloff_max", &p.position.falloffMax);
            ReadFloat(place, "falloff_factor", &p.position.falloffFactor);
        }
        RValue_Release(position);
    }
    ReadFloat(options, "priority", &p.priority);
    if (OptionNumber(options, "loop", &value)) p.loop = value != 0.0 ? 1 : 0;
    ReadFloat(options, "gain", &p.gain);
    ReadFloat(options, "offset", &p.offset);
    ReadFloat(options, "pitch", &p.pitch);
    ReadInt(options, "listener_mask", &p.listenerMask);
    return p;
}

// ---------------------------------------------------------------- starting and finding voices

namespace {

// The walk's answer for a plain request when the table is the one the last refusal saw and only the
// busy bits moved: every record was active, plain, at or above the request's priority and on a busy
// source, so the walk would pass over each record up to the first whose source has gone quiet since,
// and take that one. With consecutive source ids, record i on source sourceIds[0] + i (bit
// sourceIds[0] - 1 + i), that is the lowest bit set in the last refusal's words and clear in the new
// ones. None gone quiet: refused again, noted as the walk notes a refusal.
CNoise* TakeSlotGoneQuiet(const std::vector<uint64_t>& busy, uint64_t busyChanges, int32_t records, float priority) {
    AudioState& audio = State();
    AudioState::VoiceRefusal& refusal = audio.voiceRefusal;
    // Source s has bit s - 1, so this is the bit of record 0. With a first source id of 5 it is 4,
    // and quiet bit 70 (word 1, bit 6) belongs to slot 64 + 6 - 4 = 66.
    const int64_t firstBit = int64_t{audio.sourceIds[0]} - 1;
    for (size_t w = 0; w < busy.size(); ++w) {
        // Keeps the bits that were busy at the refusal and are not now, lowest first; quiet &=
        // quiet - 1 drops the bit just looked at. Sources that became busy meanwhile do not matter
        // here.
        for (uint64_t quiet = refusal.busy[w] & ~busy[w]; quiet != 0; quiet &= quiet - 1) {
            const int64_t slot = int64_t(w * 64) + std::countr_zero(quiet) - firstBit;
            // The bit may belong to a source that no record of this table plays on.
            if (slot < 0 || slot >= records) continue;
            CNoise* r = audio.voices.items[slot];
            Audio_ReleaseVoice(r);
            // Marks the record so that KeepRefusalOverStartedVoice can tell it from one found by
            // the walk. The refusal's busy words stay unchanged, so other sources gone quiet are
            // still there for the next request to find.
            refusal.taken = r;
            return r;
        }
    }
    // The busy words differ from the old ones, and for such a case the walk too notes the
    // request's own priority. The remaining fields already match, as Saw has just confirmed.
    refusal.priority = priority;
    refusal.busy = busy;
    refusal.busyChanges = busyChanges;
    return nullptr;
}

// A record taken without the walk and started with a plain sound is, like every other record of the
// refusal's table, active and plain on a busy source; with its bit set among the refusal's and the
// refusal's priority at most its own, the refusal holds for the table as it is now, so the requests
// after it need no walk either (a walk would pass over this record as over the others, unless its
// source has gone quiet or its priority is below the request's, which the refusal's checks catch).
void KeepRefusalOverStartedVoice(CNoise* v) {
    AudioState& audio = State();
    AudioState::VoiceRefusal& refusal = audio.voiceRefusal;
    // Applies only to the record that TakeSlotGoneQuiet handed out for this same request.
    if (refusal.taken != v) return;
    refusal.taken = nullptr;
    // A record that did not start, or is played by the Ogg player or for a queue, breaks what the
    // refusal asserts. The refusal then keeps its old change count and stops matching.
    if (v->active == 0 || v->oggPlayed != 0 || IsQueueId(v->soundId)) return;
    const int32_t source = v->SourceId();
    const size_t bit = static_cast<size_t>(source) - 1;
    if (source <= 0 || bit / 64 >= refusal.busy.size()) return;
    refusal.busy[bit / 64] |= uint64_t{1} << (bit % 64);
    refusal.busyChanges = 0;  // the bits are no longer a copy of the mixer's
    // With the refusal at 5 and this voice started at 3, a request at 4 could steal this voice, so
    // only requests up to 3 may still be refused without a walk.
    refusal.priority = std::min(refusal.priority, v->priority);
    // Releasing, initialising and starting the voice each raised the count; adopting the current
    // value makes the refusal match the table again.
    refusal.changes = audio.voiceRecordChanges;
}

}  // namespace

// Returns the new voice's id, or -1 when the request is refused. All checks on the request come
// before a record is taken, because taking one may cut off another voice.
int32_t Audio_Play(const SoundPlayParams& p) {
    if (!Running()) return -1;
    if (p.sound == nullptr) {
        OutputConsole().Output("Error: No sound found for asset index %d\n", p.soundId);
        return -1;
    }
    const int32_t group = p.sound->audioGroup;
    if (!State().groups.IsLoaded(group)) {
        OutputConsole().Output("Error: Audio group for %s (%d) is not loaded\n", Audio_GetName(p.soundId), group);
        return -1;
    }
    if (p.kind == 2) {
        if (p.emitter == nullptr) {
            OutputConsole().Output("Error: No emitter found for index %d\n", p.emitterIndex);
            return -1;
        }
        if (p.emitter->active == 0) {
            OutputConsole().Output("Error: Emitter %d is inactive\n", p.emitterIndex);
            return -1;
        }
    }
    CNoise* v = Audio_AllocVoice(p.soundId, p.priority);
    if (v == nullptr) return -1;
    Audio_CheckALError("Before playing sound");
    // The order matters: applying reads the fields set here, and starting needs the buffer and
    // settings already on the source.
    InitVoice(v, p);
    ApplyVoice(v, p);
    StartVoice(v, p.sound);
    // Has to follow StartVoice, since it looks at whether the voice became active and who plays
    // it.
    KeepRefusalOverStartedVoice(v);
    Audio_CheckALError("After playing sound");
    return static_cast<int32_t>(v->voiceId);
}

// The same preparation as in Audio_Play without its checks: the caller supplies a record and a
// request with a sound, and starts the source itself.
void Audio_SetUpVoice(CNoise* v, const SoundPlayParams& p) {
    InitVoice(v, p);
    ApplyVoice(v, p);
}

// Returns a record to fill, or null when the table is full and nothing in it may be stolen. It
// tries, in order, the queue's own idle record, the remembered refusal, a free record, a new
// record and last the cheapest lower-priority voice.
CNoise* Audio_AllocVoice(int32_t soundId, float priority) {
    AudioState& audio = State();
    if (audio.noAudio) return nullptr;
    // The mark is valid for one request; one left over from a play that went wrong must not reach
    // the next.
    audio.voiceRefusal.taken = nullptr;
    const int32_t n = Audio_VoiceCount();
    const cAudio_Sound* s = Audio_GetSound(soundId);
    const bool soundOgg = s != nullptr && s->OggPlayed();

    if (IsQueueId(soundId)) {
        // A queue gets back the record it already has, provided that record is idle. If it is
        // still playing or paused, the search goes on as for other sounds.
        if (CNoise* q = Audio_FindVoiceBySound(soundId)) {
            const cAudio_Sound* qs = Audio_GetSound(q->soundId);
            if (q->active == 0 || qs == nullptr) return q;
            if (!qs->OggPlayed() && !SourcePlayingOrPaused(q)) return q;
        }
    }
    // Ogg sounds play only on the slots that the Ogg player has a channel for (oggSlots).
    // One walk in slot order takes the first record that is free: inactive, or (played by the mixer)
    // with a source that has run out. Which sources still play or are paused is read once, under one
    // hold of the mixer lock, as a word of bits per 64 sources, at the first record that needs it.
    // The same walk notes the record to steal should none be free and the table be full: the first
    // of the lowest priority below the request's.
    const int32_t oggSlots = soundOgg ? Audio_OggPlayer().ChannelTotal() : 0;
    const int32_t* const sourceIds = audio.sourceIds;
    const int32_t sourceCount = sourceIds != nullptr ? audio.sourceCount : 0;
    CNoise* const* const records = audio.voices.items;
    // Kept in the audio state, so its storage is reused from one request to the next.
    std::vector<uint64_t>& busy = audio.busySourceScratch;
    bool busyRead = false;
    // A plain sound (neither Ogg-played nor a queue) may meet the last refusal's table unchanged.
    const bool plain = !soundOgg && !IsQueueId(soundId);
    AudioState::VoiceRefusal& refusal = audio.voiceRefusal;
    uint64_t busyChanges = 0;  // the count of mixer changes the busy bits read are of
    // A refusal at priority 5 means no record was below 5, so a request at 5 or less cannot steal
    // either. One at 7 might take a voice of 5 or 6 and has to walk.
    if (plain && refusal.Saw(audio.voiceRecordChanges, n, audio.voiceCap, sourceIds) && priority <= refusal.priority) {
        // No source started, stopped or ran out since the refusal's bits were read: refused again
        // without reading them.
        if (refusal.busyChanges != 0 && Mixer_BusySourceChanges() == refusal.busyChanges) return nullptr;
        busyChanges = Mixer_CopyBusySources(busy);
        busyRead = true;
        // The mixer's count moved but the same sources are busy, for instance after one stopped
        // and started again. Noting the new count lets the next request return without copying the
        // bits.
        if (busy == refusal.busy) {
            refusal.busyChanges = busyChanges;
            return nullptr;
        }
        // Slot numbers can be worked out from bits only if the source ids are consecutive;
        // otherwise the walk below goes on with the bits already read.
        if (audio.sourceIdsConsecutive && busy.size() == refusal.busy.size())
            return TakeSlotGoneQuiet(busy, busyChanges, n, priority);
    }
    bool cacheable = plain;  // no record the walk treats specially (Ogg-played, a queue's)
    CNoise* victim = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        CNoise* r = records[i];
        const int32_t index = r->sourceIndex;
        if (r->oggPlayed != 0 || IsQueueId(r->soundId)) cacheable = false;
        if (soundOgg && (index < 0 || index >= oggSlots)) continue;
        // For a request that is not Ogg-played, an Ogg voice's record is usable once inactive and,
        // for a queue, with no buffers left. While active it is skipped before the victim test, so
        // it is not stolen.
        if (r->oggPlayed != 0 && !soundOgg) {
            if (r->active == 0 && !(IsQueueId(r->soundId) && QueuedBuffers(r) > 0)) return r;
            continue;
        }
        // The strict comparison keeps the first of equals: with priorities 3, 1, 1 and a request
        // at 5, slot 1 becomes the victim. A request at 1 would find none, as equal priority does
        // not steal.
        if (r->priority < priority && (victim == nullptr || r->priority < victim->priority)) victim = r;
        // Buffers still queued mean the queue is in use even if its voice is inactive. It remains
        // a possible victim, having passed the line above.
        if (IsQueueId(r->soundId) && QueuedBuffers(r) > 0) continue;
        if (r->active == 0) return r;
        // Reached for Ogg requests only: an active Ogg voice is not judged by its source's busy
        // bit, so it can be stolen but is not taken as free.
        if (r->oggPlayed != 0) continue;
        if (!busyRead) {
            busyChanges = Mixer_CopyBusySources(busy);
            busyRead = true;
        }
        const int32_t source = index >= 0 && index < sourceCount ? sourceIds[index] : 0;
        const size_t bit = static_cast<size_t>(source) - 1;
        // Source 65 is bit 64, found in word 1 at bit 0. A record with no source, or one beyond
        // the words read, counts as quiet too.
        if (source <= 0 || bit / 64 >= busy.size() || (busy[bit / 64] >> (bit % 64) & 1) == 0) {
            Audio_ReleaseVoice(r);
            return r;
        }
    }
    // The new record goes in at slot n with source index n, which is why slot and source can be
    // matched by number elsewhere. An Ogg request may not grow the table past the Ogg player's
    // channels.
    if (n < audio.voiceCap && (!soundOgg || n < Audio_OggPlayer().ChannelTotal())) {
        VoiceRecordChanged();
        auto* r = new CNoise();
        r->sourceIndex = n;
        r->listenerMask = audio.defaultListenerMask;
        audio.voices.SetLength(n + 1);
        audio.voices.Set(n, r);
        return r;
    }
    if (victim == nullptr) {
        // A refusal is remembered only for a plain request over a table of plain records, with the
        // busy bits read; otherwise the shortcut above could answer wrongly.
        if (cacheable && busyRead) {
            const bool same = refusal.Saw(audio.voiceRecordChanges, n, audio.voiceCap, sourceIds) && busy == refusal.busy;
            // While table and bits stay the same the noted priority can only rise: refused at 5
            // and then at 8, it becomes 8 and covers both.
            refusal.priority = same && refusal.priority > priority ? refusal.priority : priority;
            refusal.valid = true;
            refusal.changes = audio.voiceRecordChanges;
            refusal.records = n;
            refusal.cap = audio.voiceCap;
            refusal.sourceIds = sourceIds;
            refusal.busy = busy;
            refusal.busyChanges = busyChanges;
        }
        return nullptr;
    }
    // Stopping at once frees the record for the caller; a soft stop would keep it for further
    // ticks.
    Audio_StopVoice(victim, true);
    return victim;
}

// A voice that is stopping is not found, so once a stop has been asked for, its id acts like that
// of an ended voice.
CNoise* Audio_FindVoice(int32_t voiceId) {
    if (!IsVoiceId(voiceId)) return nullptr;
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->active != 0 && v->stopStage == 0 && v->voiceId == static_cast<uint32_t>(voiceId)) return v;
    }
    return nullptr;
}

// Unlike Audio_FindVoice this does not look at the active flag, so the record may belong to a
// sound that has already ended.
CNoise* Audio_FindVoiceBySound(int32_t soundId) {
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->stopStage == 0 && v->soundId == soundId) return v;
    }
    return nullptr;
}

// Makes the record free for reuse without removing it from the table. It does not stop the source,
// so the source should be stopped or run out beforehand: OpenAL refuses a buffer change on a
// playing or paused source.
void Audio_ReleaseVoice(CNoise* v) {
    VoiceRecordChanged();
    v->active = 0;
    v->stopStage = 0;
    v->hardStopping = 0;
    // Leaves the emitter's list before the pointer is cleared, as that pointer is the way to the
    // list.
    if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
    v->emitter = nullptr;
    Audio_ReturnQueueBuffers(v, v->soundId, 1);
    if (v->SourceId() != 0) alSourcei(v->SourceId(), AL_BUFFER, 0);
}

int32_t Audio_VoiceCount() {
    return static_cast<int32_t>(State().voices.Length());
}

CNoise* Audio_VoiceAt(int32_t index) {
    return State().voices.Get(index);
}

void Audio_ClearVoices() {
    AudioState& audio = State();
    // Nothing may keep a record that is about to go.
    for (int64_t i = 0; i < audio.playQueues.Length(); ++i)
        if (cAudio_Sound* queue = audio.playQueues.Get(i)) queue->queueVoice = nullptr;
    {
        // The emitter lists are shared with the collector's thread, so they are emptied under the
        // mixer lock.
        MutexLock lock(Audio_MixerMutex());
        for (int64_t i = 0; i < audio.emitters.Length(); ++i)
            if (CEmitter* e = audio.emitters.Get(i)) e->voices.clear();
    }
    audio.voices.SetLength(0);
    VoiceRecordChanged();
}

cAudio_Sound* Audio_GetVoiceSound(int32_t voiceId) {
    const CNoise* v = Audio_FindVoice(voiceId);
    return v != nullptr ? Audio_GetSound(v->soundId) : nullptr;
}

bool Audio_VoiceIsActive(int32_t index) {
    const CNoise* v = Audio_VoiceAt(index);
    return v != nullptr && v->active != 0;
}

// ---------------------------------------------------------------- stopping, pausing, testing

void Audio_StopVoice(CNoise* v, bool immediate) {
    // An inactive queue voice is let through, since its record may still hold queued buffers that
    // have to be returned.
    if (State().noAudio || v == nullptr || (v->active == 0 && !IsQueueId(v->soundId))) return;
    if (immediate) {
        // Lets Audio_UpdateVoices leave an Ogg voice waiting for its channel, and
        // Audio_GetTrackPosition report 0 for it.
        v->hardStopping = 1;
        // The voice's own flag decides: a stream destroyed meanwhile still has its channel.
        if (v->oggPlayed != 0) {
            Audio_OggPlayer().StopVoice(v->sourceIndex);
            return;
        }
        alSourceStop(v->SourceId());
        if (const int32_t error = alGetError(); error != AL_NO_ERROR)
            DebugConsole().Output("Error stopping sound %d error code %d\n", v->soundId, error);
        Audio_ReleaseVoice(v);
        return;
    }
    // Asking again must not set the stage back to 1, which would put off the end.
    if (v->stopStage != 0) return;
    // A soft stop silences now and ends later: the first Audio_UpdateVoices call moves the stage
    // to 2, the second to 3, where the voice is stopped for good.
    v->stopStage = 1;
    // A zero here makes the whole product in GetGain zero, so later changes to the sound's,
    // group's or emitter's gain cannot make the voice audible again.
    v->gain.Set(0.0f, 0);
    VoiceRecordChanged();
    v->priority = kStoppingPriority;
    if (v->SourceId() != 0) alSourcef(v->SourceId(), AL_GAIN, v->GetGain());
}

void Audio_StopSound(int32_t id) {
    if (!Running()) return;
    ForVoicesOf(id, [&](CNoise* v) {
        // When stopping by sound, voices already being stopped at once are passed over.
        if (IsVoiceId(id) || v->hardStopping == 0) Audio_StopVoice(v, false);
    });
}

void Audio_StopAll(bool immediate) {
    if (!Running()) return;
    // Releasing a voice leaves its record in the table, so neither count nor order changes during
    // the loop.
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) Audio_StopVoice(Audio_VoiceAt(i), immediate);
}

void Audio_PauseSound(int32_t id) {
    if (Running()) ForVoicesOf(id, PauseVoice);
}

void Audio_ResumeSound(int32_t id) {
    if (Running()) ForVoicesOf(id, ResumeVoice);
}

void Audio_PauseAll() {
    if (!Running()) return;
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) PauseVoice(Audio_VoiceAt(i));
}

void Audio_ResumeAll() {
    if (!Running()) return;
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) ResumeVoice(Audio_VoiceAt(i));
}

bool Audio_VoiceIsSounding(const CNoise* v) {
    if (v == nullptr) return false;
    const cAudio_Sound* s = Audio_GetSound(v->soundId);
    if (s == nullptr) return false;
    // For an Ogg-played sound the source is not asked; callers have to make sure the voice is
    // active, as Audio_IsPlaying does.
    return s->OggPlayed() || SourcePlayingOrPaused(v);
}

// A paused voice counts as playing. By sound id, one active voice that is not stopping is enough.
bool Audio_IsPlaying(int32_t id) {
    if (!Running()) return false;
    if (IsVoiceId(id)) return Audio_VoiceIsSounding(Audio_FindVoice(id));
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        const CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id && v->active != 0 && v->stopStage == 0 && Audio_VoiceIsSounding(v)) return true;
    }
    return false;
}

bool Audio_IsPaused(int32_t id) {
    if (!Running()) return false;
    if (IsVoiceId(id)) {
        const CNoise* v = Audio_FindVoice(id);
        return v != nullptr && SourceState(v) == AL_PAUSED;
    }
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        const CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id && v->active != 0 && SourceState(v) == AL_PAUSED) return true;
    }
    return false;
}

// ---------------------------------------------------------------- gain, pitch, position

void Audio_SetGain(int32_t id, float gain, int32_t milliseconds) {
    if (!Running()) return;
    // Written as a negated test so that NaN becomes 0 along with negative gains.
    if (!(gain >= 0.0f)) gain = 0.0f;
    if (!IsVoiceId(id)) {
        cAudio_Sound* s = Audio_GetSound(id);
        if (s == nullptr) return;
        if (milliseconds != 0) {
            s->gain.Set(gain, milliseconds);
            return;
        }
        // Without a fade, the sound's live voices get the new product on their sources now instead
        // of at the next update.
        s->gain.Set(gain, 0);
        for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
            CNoise* v = Audio_VoiceAt(i);
            if (v->soundId == id && v->Live()) alSourcef(v->SourceId(), AL_GAIN, v->GetGain());
        }
        return;
    }
    CNoise* v = Audio_FindVoice(id);
    if (v == nullptr) return;
    if (milliseconds != 0) {
        // Only the fade is set up here; Audio_UpdateVoices advances it and sends the resulting
        // gain to the source.
        v->gain.Set(gain, milliseconds);
        return;
    }
    v->gain.Set(gain, 0);
    if (v->Live()) alSourcef(v->SourceId(), AL_GAIN, v->GetGain());
}

// Gives the voice's or sound's own factor, not the product that the source plays with. During a
// fade this is the value reached so far.
float Audio_GetGain(int32_t id) {
    if (!Running()) return 0.0f;
    if (IsVoiceId(id)) {
        const CNoise* v = Audio_FindVoice(id);
        return v != nullptr ? v->gain.Get() : 0.0f;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->gain.Get() : 0.0f;
}

void Audio_SetPitch(int32_t id, float pitch) {
    if (!Running()) return;
    // NaN fails the first comparison and becomes the lower limit, as 0 does; 300 becomes 256.
    pitch = !(pitch >= kMinPitch) ? kMinPitch : pitch > kMaxPitch ? kMaxPitch : pitch;
    if (IsVoiceId(id)) {
        CNoise* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        if (v->SourceId() != 0) alSourcef(v->SourceId(), AL_PITCH, v->GetPitch());
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->pitch = pitch;
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id && v->Live()) alSourcef(v->SourceId(), AL_PITCH, v->GetPitch());
    }
}

float Audio_GetPitch(int32_t id) {
    if (!Running()) return 1.0f;
    if (IsVoiceId(id)) {
        const CNoise* v = Audio_FindVoice(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1.0f;
}

void Audio_SetTrackPosition(int32_t id, float seconds) {
    if (!Running()) return;
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (IsQueueId(id)) {
        DebugConsole().Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (!IsVoiceId(id)) {
        cAudio_Sound* s = id >= 0 ? Audio_GetSound(id) : nullptr;
        // For a sound this moves where later voices begin, leaving those now playing alone. A
        // position at or past the end is ignored: with a length of 10, asking for 12 changes
        // nothing.
        if (s != nullptr && seconds < Audio_GetSoundLength(id)) s->startPosition = seconds;
        return;
    }
    CNoise* v = Audio_FindVoice(id);
    if (v == nullptr) return;
    if (v->oggPlayed != 0) {
        Audio_OggPlayer().SetVoicePosition(v->sourceIndex, seconds);
    } else if (Audio_VoiceIsSounding(v)) {
        alSourcef(v->SourceId(), AL_SEC_OFFSET, seconds);
        Audio_CheckALError("Set track position failed");
    }
}

float Audio_GetTrackPosition(int32_t id) {
    if (!Running()) return 0.0f;
    CNoise* v = nullptr;
    if (IsVoiceId(id)) {
        v = Audio_FindVoice(id);
    } else if (IsQueueId(id)) {
        // A queue is not a voice id, so its record is looked up by the queue id it carries as
        // sound id.
        v = Audio_FindVoiceBySound(id);
    } else {
        const cAudio_Sound* s = id >= 0 ? Audio_GetSound(id) : nullptr;
        return s != nullptr ? s->startPosition : 0.0f;
    }
    cAudio_Sound* s = v != nullptr ? Audio_GetSound(v->soundId) : nullptr;
    if (s == nullptr) return 0.0f;
    if (!s->OggPlayed()) {
        float offset = 0.0f;
        alGetSourcef(v->SourceId(), AL_SEC_OFFSET, &offset);
        return offset;
    }
    if (v->hardStopping != 0) return 0.0f;
    // A rate of 0 is taken as not read yet. If it is still not positive afterwards, the position
    // cannot be turned into seconds and 0 is returned.
    if (s->sampleRate == 0) Audio_OggPlayer().ReadSoundInfo(s);
    OggPositionMarks marks;
    int32_t sampleOffset = 0;
    int32_t processed = 0;
    if (s->sampleRate <= 0 || !Audio_OggPlayer().CopyVoiceMarks(v->sourceIndex, &marks, &sampleOffset, &processed))
        return 0.0f;
    if (marks.empty()) return 0.0f;
    // The marks hold one list per buffer, and the number of processed buffers is the index of the
    // one now playing. Past the end, the last list is used.
    const std::vector<OggPositionMark>& list =
        static_cast<size_t>(processed) < marks.size() ? marks[static_cast<size_t>(processed)] : marks.back();
    // The last mark at or before the current sample wins, which relies on the list being in rising
    // order of bufferOffset.
    OggPositionMark mark;
    for (const OggPositionMark& m : list)
        if (m.bufferOffset <= sampleOffset) mark = m;
    // Counts on from the mark. If a loop put file position 0 at buffer offset 300, sample offset
    // 500 gives 0 + 500 - 300 = 200 samples, or 0.2 seconds at a rate of 1000.
    const int64_t position = mark.filePosition + sampleOffset - mark.bufferOffset;
    return static_cast<float>(static_cast<double>(position) / s->sampleRate);
}

// ---------------------------------------------------------------- loops

void Audio_SetLoopEnd(int32_t id, double x) {
    if (!Running()) return;
    if (IsQueueId(id)) return;
    if (IsVoiceId(id)) {
        if (CNoise* v = Audio_FindVoice(id)) VoiceLoopEnd(v, x);
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    const double lower = x <= 0.0 ? 0.0 : s->loopStart;
    // Same limits as VoiceLoopEnd, here against the sound's own loop start. The result is kept on
    // the sound, where InitVoice picks it up for later voices.
    s->loopEnd = std::fmin(std::fmax(x, lower), SoundLength(id));
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        // Each voice limits the value again by its own loop start: a sound end of 3 becomes 4 on a
        // voice that starts its loop at 4, if the sound is long enough.
        if (v->soundId == id) VoiceLoopEnd(v, s->loopEnd);
    }
}

void Audio_SetLoopStart(int32_t id, double x) {
    if (!Running()) return;
    if (IsQueueId(id)) return;
    if (IsVoiceId(id)) {
        if (CNoise* v = Audio_FindVoice(id)) VoiceLoopStart(v, x);
        return;
    }
    cAudio_Sound* s = Audio_GetSound(id);
    if (s == nullptr) return;
    // An end of 0 means none is set, so the sound's length is the limit.
    const double upper = s->loopEnd > 0.0 ? s->loopEnd : SoundLength(id);
    s->loopStart = std::fmin(std::fmax(x, 0.0), upper);
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id) VoiceLoopStart(v, s->loopStart);
    }
}

double Audio_GetLoopStart(int32_t id) {
    // A sound's loop points can be read while audio is not running; a voice's need a running
    // system and a live voice, and are 0 otherwise.
    if (!IsVoiceId(id)) {
        const cAudio_Sound* s = Audio_GetSound(id);
        return s != nullptr ? s->loopStart : 0.0;
    }
    const CNoise* v = Running() ? Audio_FindVoice(id) : nullptr;
    return v != nullptr && v->Live() ? v->loopStart : 0.0;
}

double Audio_GetLoopEnd(int32_t id) {
    if (!IsVoiceId(id)) {
        const cAudio_Sound* s = Audio_GetSound(id);
        return s != nullptr ? s->loopEnd : 0.0;
    }
    const CNoise* v = Running() ? Audio_FindVoice(id) : nullptr;
    return v != nullptr && v->Live() ? v->loopEnd : 0.0;
}

void Audio_SetLoop(int32_t id, bool loop) {
    // Looping is switched per voice; a sound id has no effect here.
    if (!Running() || !IsVoiceId(id)) return;
    CNoise* v = Audio_FindVoice(id);
    if (v == nullptr || !v->Live() || IsQueueId(v->soundId)) return;
    v->loop = loop ? 1 : 0;
    if (v->oggPlayed != 0) {
        Audio_OggPlayer().SetVoiceLoop(v->sourceIndex, v->loop);
    } else {
        alSourcei(v->SourceId(), AL_LOOPING, v->loop);
    }
}

bool Audio_GetLoop(int32_t id) {
    if (!Running() || !IsVoiceId(id)) return false;
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr && v->Live() && v->loop != 0;
}

// ---------------------------------------------------------------- groups, masks, channels

int32_t Audio_GetSoundGroup(int32_t id) {
    // A voice id leads to the group of the sound it plays; an id that finds nothing gives -1.
    const cAudio_Sound* s = IsVoiceId(id) ? Audio_GetVoiceSound(id) : Audio_GetSound(id);
    return s != nullptr ? s->audioGroup : -1;
}

int32_t Audio_GetVoiceListenerMask(int32_t id) {
    if (!Running() || !IsVoiceId(id)) return 1;
    const CNoise* v = Audio_FindVoice(id);
    return v != nullptr ? v->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int32_t id, int32_t mask) {
    if (!Running() || !IsVoiceId(id)) return;
    CNoise* v = Audio_FindVoice(id);
    if (v == nullptr) return;
    // Kept on the record as well as on the source, because resuming hands the record's mask to the
    // mixer again.
    v->listenerMask = mask;
    if (v->SourceId() != 0) Mixer_SetSourceMask(v->SourceId(), mask);
}

void Audio_SetChannelCount(int32_t count) {
    AudioState& audio = State();
    if (!Running()) return;
    if (count > kAudioMaxChannelCount) {
        DebugConsole().Output("Audio channel count %d refused: at most %d channels\n", count, kAudioMaxChannelCount);
        return;
    }
    int32_t n = count > 2 ? count : 2;
    n += n % 4;
    // An unchanged count returns before anything is stopped; a real change ends all voices.
    if (n == audio.sourceCount) return;
    DebugConsole().Output("Audio setting channel count to %d\n", n);
    // Tear down in order: voices first, while their sources and Ogg channels exist, then the Ogg
    // player, the buffers on the sources and the records. Creating the new sources comes last, as
    // records refer to sources by index and must not outlive the old set.
    Audio_StopAll(true);
    Audio_OggPlayer().Shutdown();
    if (audio.sourceIds != nullptr) {
        for (int32_t i = 0; i < audio.sourceCount; ++i) {
            alSourceStop(audio.sourceIds[i]);
            alSourcei(audio.sourceIds[i], AL_BUFFER, 0);
        }
    }
    Audio_ClearVoices();
    Audio_CreateSources(n);
}

// ---------------------------------------------------------------- the tick's voice work

void Audio_UpdateVoices() {
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->active == 0) continue;
        if (v->stopStage != 0) {
            // An Ogg voice stopped at the third stage waits there for its channel to let it go, so
            // that it is never found again.
            if (v->stopStage == 3 && v->hardStopping != 0) continue;
            // Stage 3 is where the voice is really stopped. A mixer voice is released there and
            // returns to stage 0; an Ogg voice stays at 3.
            if (++v->stopStage > 3) {
                v->stopStage = 0;
            } else if (v->stopStage == 3) {
                Audio_StopVoice(v, true);
            }
            continue;
        }
        // Stopping voices never get here, so their zero gain is not overwritten. Sending the gain
        // on each call also brings in changes to the emitter's or group's gain.
        v->gain.Update();
        if (v->Live()) alSourcef(v->SourceId(), AL_GAIN, v->GetGain());
    }
    AudioState& audio = State();
    // The collector's thread re-binds emitter voice lists when it frees a bus.
    MutexLock lock(Audio_MixerMutex());
    for (int64_t e = 0; e < audio.emitters.Length(); ++e) {
        CEmitter* emitter = audio.emitters.Get(e);
        if (emitter == nullptr || emitter->active == 0) continue;
        // A reference into the list, so that an ended voice can be cleared in place without moving
        // the entries being looped over.
        for (CNoise*& v : emitter->voices) {
            if (v == nullptr) continue;
            const bool sounding = v->active != 0 && Audio_GetSound(v->soundId) != nullptr &&
                                  (v->oggPlayed != 0 || SourcePlayingOrPaused(v));
            // Frees the record of an emitter voice that has ended. The list entry is nulled along
            // with it, so a later use of the record by another sound is not moved by this emitter.
            if (!sounding) {
                VoiceRecordChanged();
                v->active = 0;
                v->stopStage = 0;
                v->hardStopping = 0;
                v->emitter = nullptr;
                v = nullptr;
                continue;
            }
            alSource3f(v->SourceId(), AL_POSITION, emitter->x, emitter->y, emitter->z);
            alSource3f(v->SourceId(), AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
            if (const int32_t error = alGetError(); error != AL_NO_ERROR)
                DebugConsole().Output("Error updating audio emitter %d\n", error);
        }
    }
}
