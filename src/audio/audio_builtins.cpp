// The sound built-ins: each reads its arguments, calls one operation of the audio system and writes
// the answer in a fixed kind. Under -noaudio every one of them except MCI_command,
// audio_system_is_available, audio_system_is_initialised, audio_sound_is_playable and
// audio_stop_recording returns at once, leaving its result undefined.
#include <vector>

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_bus.h"
#include "audio/audio_effect_structs.h"
#include "audio/audio_emitters.h"
#include "audio/audio_entry.h"
#include "audio/audio_services.h"
#include "audio/audio_sync_groups.h"
#include "audio/audio_system.h"
#include "audio/ogg_audio.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

namespace {

// Reads the flag afresh on each call. Handlers test it before they read arguments or touch audio
// state, so with the flag set a call has no effect and writes no answer.
bool NoAudio() {
    return Audio_State().noAudio;
}

// Goes through the Assign form, which takes the old content of result itself; the helpers below
// that use a From form call RValue_Release first.
void ReturnReal(RValue& result, double value) {
    RValue_AssignReal(result, value);
}

// Answers in the boolean kind. Several older-style tests in this group answer 1.0 or 0.0 through
// ReturnReal instead, and scripts can tell the two kinds apart, so keep each built-in on the
// helper it uses now.
void ReturnBool(RValue& result, bool value) {
    RValue_AssignBool(result, value ? 1 : 0);
}

// Answers in the 32-bit integer kind, used for emitter indexes, emitter masks and a sound's group.
// The old value is released before the new one is written over it, since the From form only fills
// the value in.
void ReturnInt32(RValue& result, int32_t value) {
    RValue_Release(result);
    RValue_FromInt32(result, value);
}

// Used by built-ins that have run to their end but have nothing to report; an early return under
// -noaudio leaves result as it came instead.
void ReturnUndefined(RValue& result) {
    RValue_Release(result);
    RValue_InitUndefined(result);
}

// A struct (null for a value that is no struct or an object missing).
void ReturnObject(RValue& result, QPObjectBase* object) {
    // Released before the null test, so both branches start from an empty value and neither can
    // leak what result held.
    RValue_Release(result);
    if (object == nullptr) {
        RValue_InitUndefined(result);
        return;
    }
    RValue_FromObject(result, object);
}

// Copies the items into a new script array and hands that array to result. asInt32 chooses the
// kind of the elements, not their values: an item 7 becomes either the integer 7 or the real 7.0.
// An empty vector gives an array of length 0, not undefined.
void ReturnArray(RValue& result, const std::vector<int32_t>& items, bool asInt32) {
    RefDynamicArrayOfRValue* array = Array_New();
    // The length is set before the loop, so ElementAt(0) up to ElementAt(size - 1) all exist when
    // they are filled.
    array->SetLength(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        RValue* element = array->ElementAt(static_cast<int32_t>(i));
        if (asInt32) {
            // The elements are new and own nothing yet, so they are filled without a release
            // first.
            RValue_FromInt32(*element, items[i]);
        } else {
            RValue_FromReal(*element, items[i]);
        }
    }
    // The array is complete before result is let go, and result is then set up by hand: pointer,
    // cleared flags and kind must agree, because code that reads the value picks the pointer by
    // its kind.
    RValue_Release(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// The struct an argument holds, checked: null for anything that is not a script struct.
QPObjectBase* StructArg(const RValue* args, int i) {
    // Taken by reference, so the argument keeps ownership; the pointer returned below is borrowed
    // and counts no new reference here.
    const RValue& value = args[i];
    if (RValue_Kind(value) != VALUE_OBJECT || value.object == nullptr) return nullptr;
    // An instance is also held as an object value, so the value's kind alone can't tell it from a
    // struct; the object's own kind does.
    return value.object->objectKind == OBJECT_KIND_INSTANCE ? nullptr : value.object;
}

// The audio bus an argument holds, or null.
AudioBus* BusArg(const RValue* args, int i) {
    // The downcast is made only after objectKind has matched, which is what makes static_cast
    // valid here. Numbers, instances and other structs all come back as null, and the caller
    // decides whether that is an error.
    QPObjectBase* object = StructArg(args, i);
    return object != nullptr && object->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBus*>(object)
                                                                             : nullptr;
}

// Lets a script skip an option by passing undefined, so that a later option can be given without
// choosing a value for the earlier ones.
bool IsUndefined(const RValue& value) {
    return RValue_Kind(value) == VALUE_UNDEFINED;
}

// The optional gain, offset, pitch and listener mask after the required arguments, read only when
// one to four of them are given; an undefined one keeps its default.
void ReadPlayOptions(SoundPlayParams& p, int argc, RValue* args, int required) {
    // required is both the number of fixed arguments and the index of the first option. For
    // audio_play_sound, required is 3: with argc 5, extra is 2, so gain comes from args[3] and
    // offset from args[4], while pitch and mask keep what the SoundPlayParams maker set.
    const int extra = argc - required;
    // This test also guards the reads below: args[required] exists only when extra is at least 1.
    // With five or more extra arguments none of the options is read.
    if (extra < 1 || extra > 4) return;
    if (!IsUndefined(args[required])) p.gain = static_cast<float>(Arg_GetReal(args, required));
    // Each later option tests extra before it looks at its argument, so no index reaches argc.
    // With extra 3 and the arguments undefined, undefined, 2, only pitch changes.
    if (extra >= 2 && !IsUndefined(args[required + 1]))
        p.offset = static_cast<float>(Arg_GetReal(args, required + 1));
    if (extra >= 3 && !IsUndefined(args[required + 2]))
        p.pitch = static_cast<float>(Arg_GetReal(args, required + 2));
    // The mask is read as unsigned and then stored in a signed field with the same 32 bits, so a
    // mask with its top bit set survives: 4294967295 is stored as -1, meaning all bits set.
    if (extra >= 4 && !IsUndefined(args[required + 3]))
        p.listenerMask = static_cast<int32_t>(Arg_GetUInt32(args, required + 3));
}

// Holds the -noaudio test for its callers, which therefore need none of their own. The text is
// passed as data to "%s", so a percent sign in it would be printed rather than read as a format.
void Deprecated(const char* text) {
    if (!NoAudio()) DebugConsole().Output("%s", text);
}

// ---------------------------------------------------------------- playing

void F_AudioPlaySound(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Tested before the argument count, so under -noaudio even a call with too few arguments
    // raises no error.
    if (NoAudio()) return;
    // The table registers this built-in with BUILTIN_ARGS_ANY, so the minimum has to be checked
    // here, before args[0] to args[2] are read.
    if (argc < 3) {
        Error_Raise("audio_play_sound requires at least 3 arguments");
        return;
    }
    // Arguments are read into locals one by one because C++ does not fix the order in which the
    // arguments of a single call are evaluated; this way conversions run from left to right.
    const int32_t sound = Arg_GetInt32(args, 0);
    const double priority = Arg_GetReal(args, 1);
    const bool loop = Arg_GetBool(args, 2);
    // The maker fills in every default first and ReadPlayOptions then overwrites only what the
    // script gave, so the two calls must stay in this order.
    SoundPlayParams p = SoundPlayParams_Plain(sound, priority, loop);
    ReadPlayOptions(p, argc, args, 3);
    // Audio_Play's answer goes back as a real, as in the other three play built-ins, which all end
    // in this same call and differ only in how they fill the parameters.
    ReturnReal(result, Audio_Play(p));
}

// Plays through an emitter. The script order here is emitter, sound, loop, priority, so loop comes
// before priority, the reverse of audio_play_sound; args[2] and args[3] must not be swapped to
// match it.
void F_AudioPlaySoundOn(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (NoAudio()) return;
    if (argc < 4) {
        Error_Raise("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    const int32_t emitter = Arg_GetInt32(args, 0);
    const int32_t sound = Arg_GetInt32(args, 1);
    const bool loop = Arg_GetBool(args, 2);
    const double priority = Arg_GetReal(args, 3);
    // The options start at args[4], after the four fixed arguments; a full call has eight.
    SoundPlayParams p = SoundPlayParams_OnEmitter(emitter, sound, loop, priority);
    ReadPlayOptions(p, argc, args, 4);
    ReturnReal(result, Audio_Play(p));
}

// Plays at a point in space given in the call itself, with no emitter. Arguments 1 to 3 are the
// position and 4 to 6 the falloff reference, maximum and factor.
void F_AudioPlaySoundAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (NoAudio()) return;
    if (argc < 9) {
        Error_Raise("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    const int32_t sound = Arg_GetInt32(args, 0);
    SoundPosition position;
    // Script reals are doubles and the position holds floats, so each value is narrowed here;
    // large coordinates lose their finest digits.
    position.x = static_cast<float>(Arg_GetReal(args, 1));
    position.y = static_cast<float>(Arg_GetReal(args, 2));
    position.z = static_cast<float>(Arg_GetReal(args, 3));
    position.falloffReference = static_cast<float>(Arg_GetReal(args, 4));
    position.falloffMax = static_cast<float>(Arg_GetReal(args, 5));
    position.falloffFactor = static_cast<float>(Arg_GetReal(args, 6));
    const bool loop = Arg_GetBool(args, 7);
    const double priority = Arg_GetReal(args, 8);
    SoundPlayParams p = SoundPlayParams_At(sound, loop, priority, position);
    // With nine fixed arguments the options sit at args[9] to args[12], so the longest call whose
    // options are read has 13 arguments.
    ReadPlayOptions(p, argc, args, 9);
    ReturnReal(result, Audio_Play(p));
}

// Takes all its settings from one struct, so neither an argument count test nor ReadPlayOptions is
// needed: the table fixes the count at one and Audio_ParsePlayOptions builds the whole parameter
// set.
void F_AudioPlaySoundExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // A value that is no struct names no sound: nothing plays.
    const SoundPlayParams p = Audio_ParsePlayOptions(StructArg(args, 0));
    // Audio_Play is called even when the argument was no struct, so the script still gets a real
    // answer rather than undefined.
    ReturnReal(result, Audio_Play(p));
}

// ---------------------------------------------------------------- stopping, pausing, testing

void F_AudioStopSound(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The argument is converted only when audio is on. The result parameter is unnamed here, as in
    // the other commands that have no answer, so result stays as the caller prepared it.
    if (!NoAudio()) Audio_StopSound(Arg_GetInt32(args, 0));
}

void F_AudioPauseSound(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_PauseSound(Arg_GetInt32(args, 0));
}

void F_AudioResumeSound(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_ResumeSound(Arg_GetInt32(args, 0));
}

void F_AudioPauseAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (!NoAudio()) Audio_PauseAll();
}

void F_AudioResumeAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (!NoAudio()) Audio_ResumeAll();
}

void F_AudioStopAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    // false is fixed here; the script has no way to choose the other mode of Audio_StopAll.
    if (!NoAudio()) Audio_StopAll(false);
}

// Answers the real 1 or 0, not a boolean, as audio_is_paused and audio_exists do.
void F_AudioIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_IsPlaying(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioIsPaused(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_IsPaused(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- sound properties

void F_AudioExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

// Makes the same test as audio_exists but without the -noaudio check, so it gives a real answer in
// both modes.
void F_AudioSoundIsPlayable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnReal(result, Audio_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGetType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetSoundType(Arg_GetInt32(args, 0)));
}

void F_AudioGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Assigns a text value, which replaces whatever result held, so no separate release is needed.
    RValue_AssignText(result, Audio_GetName(Arg_GetInt32(args, 0)));
}

void F_AudioSoundLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetSoundLength(Arg_GetInt32(args, 0)));
}

void F_AudioSoundGain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The id and the gain are read into locals first, and only the last argument is read inside
    // the call; with a single read left there, the order of conversion stays fixed.
    const int32_t id = Arg_GetInt32(args, 0);
    const float gain = Arg_GetFloat(args, 1);
    // The third argument is passed as a whole number, so a fractional value from the script does
    // not reach Audio_SetGain as a fraction.
    Audio_SetGain(id, gain, Arg_GetInt32(args, 2));
}

void F_AudioSoundGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetGain(Arg_GetInt32(args, 0)));
}

void F_AudioSoundPitch(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t id = Arg_GetInt32(args, 0);
    Audio_SetPitch(id, Arg_GetFloat(args, 1));
}

void F_AudioSoundGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetPitch(Arg_GetInt32(args, 0)));
}

void F_AudioSoundSetTrackPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t id = Arg_GetInt32(args, 0);
    // The position is narrowed to a float on its way in, while the loop points further down are
    // passed as doubles.
    Audio_SetTrackPosition(id, Arg_GetFloat(args, 1));
}

void F_AudioSoundGetTrackPosition(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetTrackPosition(Arg_GetInt32(args, 0)));
}

void F_AudioSoundLoop(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t id = Arg_GetInt32(args, 0);
    Audio_SetLoop(id, Arg_GetBool(args, 1));
}

void F_AudioSoundGetLoop(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Answers a boolean, matching the boolean that audio_sound_loop takes.
    ReturnBool(result, Audio_GetLoop(Arg_GetInt32(args, 0)));
}

void F_AudioSoundLoopStart(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t id = Arg_GetInt32(args, 0);
    // Kept as a double all the way, so a loop point loses no precision between the script and
    // Audio_SetLoopStart.
    Audio_SetLoopStart(id, Arg_GetReal(args, 1));
}

void F_AudioSoundGetLoopStart(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetLoopStart(Arg_GetInt32(args, 0)));
}

void F_AudioSoundLoopEnd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t id = Arg_GetInt32(args, 0);
    Audio_SetLoopEnd(id, Arg_GetReal(args, 1));
}

void F_AudioSoundGetLoopEnd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetLoopEnd(Arg_GetInt32(args, 0)));
}

void F_AudioSoundGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Cast to unsigned before it becomes a real, so a mask with its top bit set reads as a
    // positive number: stored bits of -1 answer 4294967295, not -1.
    ReturnReal(result, static_cast<uint32_t>(Audio_GetVoiceListenerMask(Arg_GetInt32(args, 0))));
}

void F_AudioSoundSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t id = Arg_GetInt32(args, 0);
    Audio_SetVoiceListenerMask(id, Arg_GetInt32(args, 1));
}

void F_AudioSoundGetAudioGroup(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The group comes back in the integer kind, the same kind that audio_group_get_assets uses for
    // its elements.
    ReturnInt32(result, Audio_GetSoundGroup(Arg_GetInt32(args, 0)));
}

// ---------------------------------------------------------------- master gain, channels, system

void F_AudioMasterGain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The short form of audio_set_master_gain: it has no listener argument and always sets
    // listener 0, so after it audio_get_master_gain(0) is the matching query.
    if (!NoAudio()) Audio_SetMasterGain(0, Arg_GetReal(args, 0));
}

void F_AudioSetMasterGain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t listener = Arg_GetInt32(args, 0);
    // The listener was read into a local beforehand, so it is converted ahead of the gain.
    Audio_SetMasterGain(listener, Arg_GetReal(args, 1));
}

void F_AudioGetMasterGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetMasterGain(Arg_GetInt32(args, 0)));
}

void F_AudioChannelNum(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_SetChannelCount(Arg_GetInt32(args, 0));
}

void F_AudioSystem(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (NoAudio()) return;
    // Whatever Audio_IsEnabled answers is widened to a real, so the script sees a number and not a
    // boolean.
    ReturnReal(result, Audio_IsEnabled());
}

// A constant answer that looks at no audio state and skips the -noaudio test, so a script that
// waits for this to become true never hangs in silent mode.
void F_AudioSystemIsAvailable(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnBool(result, true);
}

// Constant for the same reason: start-up loops that poll it finish at once, with or without audio.
void F_AudioSystemIsInitialised(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnBool(result, true);
}

void F_AudioDebug(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Only numbers above zero switch debugging on; 0 and negative numbers switch it off. The
    // argument is converted to a whole number first, so it is that number which is compared.
    Audio_SetDebug(Arg_GetInt32(args, 0) > 0);
    ReturnReal(result, 0.0);
}

// The system's multimedia command strings do not exist here: every command answers "".
void F_MCICommand(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The text is dropped, but the read still puts the argument through the string conversion
    // before the answer is written.
    Arg_GetString(args, 0);
    RValue_AssignText(result, "");
}

// Does nothing but report itself on the console. It is still registered with its old argument
// count, so scripts that call it keep running; the other music built-ins work the same way.
void F_AudioPlayMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
    Deprecated("audio_play_music :: deprecated function\n");
}

void F_AudioStopMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
    Deprecated("audio_stop_music :: deprecated function\n");
}

void F_AudioPauseMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
    Deprecated("audio_pause_music :: deprecated function\n");
}

void F_AudioResumeMusic(RValue&, CInstance*, CInstance*, int, RValue*) {
    Deprecated("audio_resume_music :: deprecated function\n");
}

void F_AudioMusicGain(RValue&, CInstance*, CInstance*, int, RValue*) {
    Deprecated("audio_music_gain :: deprecated function\n");
}

void F_AudioMusicIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Needed here although Deprecated tests the flag too: without it the 0 below would be written
    // under -noaudio, where the result has to stay undefined.
    if (NoAudio()) return;
    Deprecated("audio_music_is_playing :: deprecated function\n");
    ReturnReal(result, 0.0);
}

// ---------------------------------------------------------------- emitters

void F_AudioEmitterCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (NoAudio()) return;
    // The emitter index is handed out as an integer, and the other emitter built-ins read it back
    // through Arg_GetInt32.
    ReturnInt32(result, Audio_CreateEmitter());
}

void F_AudioEmitterFree(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_FreeEmitter(Arg_GetInt32(args, 0));
}

void F_AudioEmitterExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnBool(result, Audio_EmitterExists(Arg_GetInt32(args, 0)));
}

// One body serves six built-ins: Component picks x, y or z as 0, 1 or 2, and Velocity picks which
// getter is asked. Component indexes a three-element array, so no other number may be used. The
// table's <1, true>, for example, answers the y part of the velocity.
template <int Component, bool Velocity>
void F_AudioEmitterGetComponent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Starts at zero, so a component that the getter leaves unwritten answers 0 rather than a
    // stray value.
    float v[3] = {};
    if (Velocity) {
        Audio_GetEmitterVelocity(Arg_GetInt32(args, 0), &v[0], &v[1], &v[2]);
    } else {
        Audio_GetEmitterPosition(Arg_GetInt32(args, 0), &v[0], &v[1], &v[2]);
    }
    // The getters deliver all three parts at once, so a script that wants x, y and z makes three
    // calls and each repeats the whole lookup.
    ReturnReal(result, v[Component]);
}

// Reads an emitter or listener index and three reals.
struct IndexAndVector {
    // Names an emitter or a listener, depending on which built-in is reading; nothing here checks
    // that it exists.
    int32_t index;
    // Just the second to fourth arguments in script order. They are coordinates for the position
    // and velocity built-ins, but falloff settings for audio_emitter_falloff.
    double x, y, z;
};
// Reads args[0] to args[3] without a count test, so it fits only built-ins registered with four
// arguments, as its five callers are. Separate statements keep the conversions in script order.
IndexAndVector ReadIndexAndVector(RValue* args) {
    IndexAndVector r{};
    r.index = Arg_GetInt32(args, 0);
    r.x = Arg_GetReal(args, 1);
    r.y = Arg_GetReal(args, 2);
    r.z = Arg_GetReal(args, 3);
    return r;
}

void F_AudioEmitterPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const IndexAndVector a = ReadIndexAndVector(args);
    Audio_SetEmitterPosition(a.index, a.x, a.y, a.z);
}

void F_AudioEmitterVelocity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const IndexAndVector a = ReadIndexAndVector(args);
    Audio_SetEmitterVelocity(a.index, a.x, a.y, a.z);
}

void F_AudioEmitterFalloff(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const IndexAndVector a = ReadIndexAndVector(args);
    // The three numbers are not a point here: x, y and z carry the falloff settings in the order
    // the script gave them.
    Audio_SetEmitterFalloff(a.index, a.x, a.y, a.z);
}

void F_AudioEmitterGain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    Audio_SetEmitterGain(index, Arg_GetReal(args, 1));
}

void F_AudioEmitterGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetEmitterGain(Arg_GetInt32(args, 0)));
}

void F_AudioEmitterPitch(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    Audio_SetEmitterPitch(index, Arg_GetReal(args, 1));
}

void F_AudioEmitterGetPitch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetEmitterPitch(Arg_GetInt32(args, 0)));
}

void F_AudioEmitterGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Answered in the signed integer kind, so a mask with all 32 bits set reads as -1 here, while
    // audio_sound_get_listener_mask answers 4294967295 for the same bits.
    ReturnInt32(result, Audio_GetEmitterListenerMask(Arg_GetInt32(args, 0)));
}

void F_AudioEmitterSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    Audio_SetEmitterListenerMask(index, Arg_GetInt32(args, 1));
}

void F_AudioEmitterGetBus(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // ReturnObject turns a null answer into undefined, so the script can test for a missing bus
    // without meeting an empty object value.
    ReturnObject(result, Audio_GetEmitterBus(Arg_GetInt32(args, 0)));
}

void F_AudioEmitterBus(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    AudioBus* bus = BusArg(args, 1);
    // Checked before anything is changed, so a wrong argument leaves the emitter on the bus it
    // had. The message takes its name from the running built-in.
    if (bus == nullptr) {
        Error_Raise("%s argument 1 is not an audio bus", Builtin_CurrentName());
        return;
    }
    Audio_SetEmitterBus(index, bus);
    // Reached only after the bus was set; on the error path above result is not written.
    ReturnUndefined(result);
}

// ---------------------------------------------------------------- listener and falloff

void F_AudioListenerPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The forms without a listener argument act on listener 0; the audio_listener_set_ forms
    // further down call the same operations with an index from the script.
    if (NoAudio()) return;
    const double x = Arg_GetReal(args, 0);
    const double y = Arg_GetReal(args, 1);
    Audio_SetListenerPosition(0, x, y, Arg_GetReal(args, 2));
}

void F_AudioListenerVelocity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const double x = Arg_GetReal(args, 0);
    const double y = Arg_GetReal(args, 1);
    Audio_SetListenerVelocity(0, x, y, Arg_GetReal(args, 2));
}

// Reads six reals in a row into v, which must have room for six. first skips any leading
// arguments: 0 for audio_listener_orientation, 1 when a listener index comes before them.
void ReadSix(RValue* args, int first, double* v) {
    for (int i = 0; i < 6; ++i) v[i] = Arg_GetReal(args, first + i);
}

void F_AudioListenerOrientation(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    double v[6];
    ReadSix(args, 0, v);
    // The six numbers keep their script order, and Audio_SetListenerOrientation alone gives them
    // meaning.
    Audio_SetListenerOrientation(0, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void F_AudioListenerSetPosition(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const IndexAndVector a = ReadIndexAndVector(args);
    Audio_SetListenerPosition(a.index, a.x, a.y, a.z);
}

void F_AudioListenerSetVelocity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const IndexAndVector a = ReadIndexAndVector(args);
    Audio_SetListenerVelocity(a.index, a.x, a.y, a.z);
}

void F_AudioListenerSetOrientation(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    double v[6];
    // Uses args[1] to args[6], which is why the table registers this built-in with seven
    // arguments.
    ReadSix(args, 1, v);
    Audio_SetListenerOrientation(index, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void F_AudioListenerGetData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetListenerData(Arg_GetInt32(args, 0)));
}

void F_AudioGetListenerCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (NoAudio()) return;
    // A fixed count, not a query: it must be changed by hand if the system ever offers more than
    // one listener.
    ReturnReal(result, 1.0);
}

void F_AudioGetListenerInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetListenerInfo(Arg_GetInt32(args, 0)));
}

void F_AudioGetListenerMask(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (NoAudio()) return;
    // Goes through unsigned like a voice's mask, so the global mask too never shows up as a
    // negative number.
    ReturnReal(result, static_cast<uint32_t>(Audio_GetListenerMask()));
}

void F_AudioSetListenerMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_SetListenerMask(Arg_GetInt32(args, 0));
}

void F_AudioFalloffSetModel(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_SetFalloffModel(Arg_GetInt32(args, 0));
}

// ---------------------------------------------------------------- audio groups

void F_AudioGroupLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The group table lives inside the shared audio state, so load, unload, progress and name ask
    // it directly, while stopping and gain go through Audio_ functions.
    ReturnReal(result, Audio_State().groups.Load(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGroupUnload(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_State().groups.Unload(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGroupIsLoaded(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_State().groups.IsLoaded(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioGroupLoadProgress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The progress is passed on unscaled, in the unit that the group table uses.
    ReturnReal(result, Audio_State().groups.GetLoadProgress(Arg_GetInt32(args, 0)));
}

void F_AudioGroupName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    RValue_AssignText(result, Audio_State().groups.GetName(Arg_GetInt32(args, 0)));
}

void F_AudioGroupStopAll(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (!NoAudio()) Audio_GroupStopAll(Arg_GetInt32(args, 0));
}

void F_AudioGroupSetGain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t group = Arg_GetInt32(args, 0);
    const float gain = Arg_GetFloat(args, 1);
    // Group, gain and the whole-number third argument follow the same pattern as audio_sound_gain,
    // but act on a group.
    Audio_GroupSetGain(group, gain, Arg_GetInt32(args, 2));
}

void F_AudioGroupGetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GroupGetGain(Arg_GetInt32(args, 0)));
}

void F_AudioGroupGetAssets(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // true asks for integer elements, so each asset index in the array has the same kind as an
    // index from ReturnInt32. A group with no assets gives an empty array.
    ReturnArray(result, Audio_GroupGetAssets(Arg_GetInt32(args, 0)), true);
}

// ---------------------------------------------------------------- streams and sync groups

void F_AudioCreateStream(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The string is only borrowed from the argument for the length of the call; the answer is a
    // real that the script passes to audio_destroy_stream.
    ReturnReal(result, Audio_CreateStream(Arg_GetString(args, 0)));
}

void F_AudioDestroyStream(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_DestroyStream(Arg_GetInt32(args, 0)));
}

void F_AudioCreateSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Any number above zero counts as true, so 0 and -1 both ask for the other kind of group.
    ReturnReal(result, Audio_CreateSyncGroup(Arg_GetInt32(args, 0) > 0));
}

void F_AudioDestroySyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    Audio_DestroySyncGroup(Arg_GetInt32(args, 0));
    // The operation itself reports nothing, so this 0 means only that the call was made, not that
    // the group existed.
    ReturnReal(result, 0.0);
}

void F_AudioPlayInSyncGroup(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    const int32_t group = Arg_GetInt32(args, 0);
    // The group is read first and the sound second, matching the order in which the operation
    // takes them.
    ReturnReal(result, Audio_PlayInSyncGroup(group, Arg_GetInt32(args, 1)));
}

// Builds one handler for each sync group command from a function pointer fixed at compile time.
// Starting, pausing, resuming and stopping therefore share this body, and a new command needs only
// a table row, provided it takes one int32_t and returns nothing.
template <void (*Operation)(int32_t)>
void F_SyncGroupCommand(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    Operation(Arg_GetInt32(args, 0));
    // Always 0, whatever the command did, because Operation has no return value to pass on.
    ReturnReal(result, 0.0);
}

void F_AudioSyncGroupGetTrackPos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_GetSyncGroupTrackPos(Arg_GetInt32(args, 0)));
}

void F_AudioSyncGroupDebug(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The number is passed on as it is, not reduced to on or off as audio_debug does with its
    // argument.
    Audio_SetSyncGroupDebug(Arg_GetInt32(args, 0));
    ReturnReal(result, 0.0);
}

void F_AudioSyncGroupIsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_IsSyncGroupPlaying(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_AudioSyncGroupIsPaused(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_IsSyncGroupPaused(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- buffer sounds, queues, recording

void F_AudioCreateBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    int32_t a[6];
    // Reads six whole numbers in a loop, so conversions run from left to right. The order is
    // buffer, format, rate, offset, length, channels, the same as the parameters of
    // Audio_CreateBufferSound.
    for (int i = 0; i < 6; ++i) a[i] = Arg_GetInt32(args, i);
    // Channels come last here but third in audio_create_play_queue. A failure is answered as -1,
    // so a script should compare the id with that before playing it.
    ReturnReal(result, Audio_CreateBufferSound(a[0], a[1], a[2], a[3], a[4], a[5]));
}

void F_AudioFreeBufferSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Answers 1 or 0 as a real. Until this succeeds the script buffer behind the sound can't be
    // deleted or resized, so a script has to free the sound before it frees the buffer.
    ReturnReal(result, Audio_FreeBufferSound(Arg_GetInt32(args, 0)));
}

void F_AudioCreatePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    int32_t a[3];
    for (int i = 0; i < 3; ++i) a[i] = Arg_GetInt32(args, i);
    // Format, rate and channels are fixed for the queue at this point; audio_queue_sound later
    // gives only a buffer and a byte range.
    ReturnReal(result, Audio_CreatePlayQueue(a[0], a[1], a[2]));
}

void F_AudioFreePlayQueue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    ReturnReal(result, Audio_FreePlayQueue(Arg_GetInt32(args, 0)));
}

void F_AudioQueueSound(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    int32_t a[4];
    for (int i = 0; i < 4; ++i) a[i] = Arg_GetInt32(args, i);
    // The order is queue, buffer, offset, length. The answer is the voice that plays the queue,
    // not an id for the queued piece; -1 means the buffer did not join.
    ReturnReal(result, Audio_QueueBufferSound(a[0], a[1], a[2], a[3]));
}

void F_AudioStartRecording(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // Answers the recorder's id, or -1. The id is what audio_stop_recording expects, not the
    // device number passed in here.
    ReturnReal(result, Audio_StartRecording(Arg_GetInt32(args, 0)));
}

// Has no -noaudio test, so the script gets 0 or -1 in both modes and a clean-up path can compare
// the answer without first testing for undefined.
void F_AudioStopRecording(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnReal(result, Audio_StopRecording(Arg_GetInt32(args, 0)));
}

void F_AudioGetRecorderCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (NoAudio()) return;
    // Device numbers for audio_get_recorder_info and audio_start_recording are chosen against this
    // count, so 0 means there is nothing to record from.
    ReturnReal(result, Audio_GetRecorderCount());
}

void F_AudioGetRecorderInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // The real is the id of a ds_map made for the script, or -1, so test for -1 before using it as
    // a map.
    ReturnReal(result, Audio_GetRecorderInfo(Arg_GetInt32(args, 0)));
}

// ---------------------------------------------------------------- buses and effects

void F_AudioBusCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (NoAudio()) return;
    // The new bus goes straight to the script as a struct value; the script then passes it back to
    // audio_emitter_bus, where BusArg recognises it by its object kind.
    ReturnObject(result, Audio_CreateBus());
}

void F_AudioEffectCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (NoAudio()) return;
    // Registered with BUILTIN_ARGS_ANY because the parameter struct is optional, so the one
    // required argument is checked here before it is read.
    if (argc < 1) {
        Error_Raise("audio_effect_create requires at least 1 argument");
        return;
    }
    const uint32_t type = Arg_GetUInt32(args, 0);
    // A parameter value that is no struct counts as none.
    QPObjectBase* init = argc >= 2 ? StructArg(args, 1) : nullptr;
    // A type past the last makes no effect, with no error: the answer is still an object value,
    // one that holds no object.
    RValue_Release(result);
    // Calls RValue_FromObject directly because ReturnObject would turn a null effect into
    // undefined and so change the kind of the answer.
    RValue_FromObject(result, Audio_CreateEffect(type, init));
}

void F_AudioBusGetEmitters(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // false makes the emitter indexes reals in this array, while audio_emitter_create hands them
    // out as integers; the numbers are equal but their kinds differ. An argument that is no bus
    // reaches Audio_GetBusEmitters as null, and no error is raised here.
    ReturnArray(result, Audio_GetBusEmitters(BusArg(args, 0)), false);
}

void F_AudioBusClearEmitters(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (NoAudio()) return;
    // BusArg gives null for anything that is no bus, and that null is passed on without an error;
    // audio_emitter_bus, by contrast, raises one.
    Audio_ClearBusEmitters(BusArg(args, 0));
    ReturnUndefined(result);
}

// The order fixes each built-in's index in the table.
const BuiltinListEntry kSoundBuiltins[] = {
    {"MCI_command", F_MCICommand, 1},
    {"audio_listener_position", F_AudioListenerPosition, 3},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_AudioEmitterFree, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_emitter_get_x", F_AudioEmitterGetComponent<0, false>, 1},
    {"audio_emitter_get_y", F_AudioEmitterGetComponent<1, false>, 1},
    {"audio_emitter_get_z", F_AudioEmitterGetComponent<2, false>, 1},
    {"audio_emitter_position", F_AudioEmitterPosition, 4},
    {"audio_emitter_get_vx", F_AudioEmitterGetComponent<0, true>, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGetComponent<1, true>, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGetComponent<2, true>, 1},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
    {"audio_emitter_get_bus", F_AudioEmitterGetBus, 1},
    {"audio_emitter_bus", F_AudioEmitterBus, 2},
    {"audio_system", F_AudioSystem, 0},
    {"audio_play_sound", F_AudioPlaySound, BUILTIN_ARGS_ANY},
    {"audio_play_sound_on", F_AudioPlaySoundOn, BUILTIN_ARGS_ANY},
    {"audio_play_sound_at", F_AudioPlaySoundAt, BUILTIN_ARGS_ANY},
    {"audio_play_sound_ext", F_AudioPlaySoundExt, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_stop_sound", F_AudioStopSound, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_is_playing", F_AudioIsPlaying, 1},
    {"audio_is_paused", F_AudioIsPaused, 1},
    {"audio_exists", F_AudioExists, 1},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_system_is_initialised", F_AudioSystemIsInitialised, 0},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_play_music", F_AudioPlayMusic, 2},
    {"audio_stop_music", F_AudioStopMusic, 0},
    {"audio_pause_music", F_AudioPauseMusic, 0},
    {"audio_resume_music", F_AudioResumeMusic, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", F_AudioMusicGain, 2},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
    {"audio_sound_loop", F_AudioSoundLoop, 2},
    {"audio_sound_get_loop", F_AudioSoundGetLoop, 1},
    {"audio_sound_loop_start", F_AudioSoundLoopStart, 2},
    {"audio_sound_get_loop_start", F_AudioSoundGetLoopStart, 1},
    {"audio_sound_loop_end", F_AudioSoundLoopEnd, 2},
    {"audio_sound_get_loop_end", F_AudioSoundGetLoopEnd, 1},
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3},
    {"audio_group_get_gain", F_AudioGroupGetGain, 1},
    {"audio_group_get_assets", F_AudioGroupGetAssets, 1},
    {"audio_sound_get_audio_group", F_AudioSoundGetAudioGroup, 1},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 1},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_start_recording", F_AudioStartRecording, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4},
    {"audio_start_sync_group", F_SyncGroupCommand<Audio_StartSyncGroup>, 1},
    {"audio_pause_sync_group", F_SyncGroupCommand<Audio_PauseSyncGroup>, 1},
    {"audio_resume_sync_group", F_SyncGroupCommand<Audio_ResumeSyncGroup>, 1},
    {"audio_stop_sync_group", F_SyncGroupCommand<Audio_StopSyncGroup>, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_sync_group_is_paused", F_AudioSyncGroupIsPaused, 1},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
    {"audio_bus_create", F_AudioBusCreate, 0},
    {"audio_effect_create", F_AudioEffectCreate, BUILTIN_ARGS_ANY},
    {"audio_bus_get_emitters", F_AudioBusGetEmitters, 1},
    {"audio_bus_clear_emitters", F_AudioBusClearEmitters, 1},
    {"audio_debug", F_AudioDebug, 1},
};
// Dividing the table's size by one entry's size counts the rows at compile time. A row added or
// dropped by accident would shift the index of every row after it, so the build stops until this
// number is changed on purpose. Swapping two rows keeps the count and is not caught.
static_assert(sizeof kSoundBuiltins / sizeof kSoundBuiltins[0] == 114, "the sound group has 114 built-ins");

}  // namespace

// The one function here visible outside the file; it makes the handlers above reachable by name.
// It walks the table from first row to last, because the order of these calls is what gives each
// built-in its index, so neither the loop's direction nor this group's place among other
// registrations can change without moving indexes.
void Sound_RegisterFunctions() {
    for (const BuiltinListEntry& r : kSoundBuiltins) Builtin_Register(r.name, r.function, r.argumentCount, 0);
}
