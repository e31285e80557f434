// Emitters, the listener and the falloff models on the audio system started over builder-made
// sounds: slot reuse and growth, stored values and their refusals, voices following their emitter
// at the tick, buses, and the distance gains each model gives a voice started on an emitter.
#include <cmath>
#include <string>
#include <vector>

#include "audio_system_support.h"
#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"

namespace {

class Emitters : public AudioSystemGcTest {
protected:
    int32_t PlayOn(int32_t emitter, int32_t sound = kSndLong) {
        return Audio_Play(SoundPlayParams_OnEmitter(emitter, sound, true, 1.0));
    }
    // Looks the source up anew on each call and gives null once the voice has left the list. The
    // tests dereference the result directly, so they may ask only for voices that are still there.
    MixerSource* SourceOf(int32_t voiceId) {
        const CNoise* v = Audio_FindVoice(voiceId);
        return v != nullptr ? Mixer_GetContext()->FindSource(v->SourceId()) : nullptr;
    }
    // The gain the mixer gives the first output channel of a voice's source.
    float HeardGain(int32_t voiceId) {
        // The gains are computed on demand, without mixing a block. They include panning, so a
        // distance gain is read as the ratio between two voices at the same place.
        MixerGainRecord record;
        MixerSource_ComputeGains(SourceOf(voiceId), Mixer_GetContext(), device, 1.0f, &record);
        return record.gains[0];
    }

    ScriptErrorCapture capture;
    // A shorthand for the captured list. It must stay below capture, because members are
    // initialised in the order they are declared.
    std::vector<std::string>& errors = capture.errors;
};

TEST_F(Emitters, SlotsAreReusedWithTheirDefaultsAndTheTableGrowsByEight) {
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    // Every setting is moved away from its default first, so that the checks after the slot is
    // reused can tell a real reset from values that were simply left alone.
    Audio_SetEmitterFalloff(0, 5, 50, 2);
    Audio_SetEmitterGain(0, 0.25);
    Audio_SetEmitterPitch(0, 3);
    Audio_SetEmitterPosition(0, 1, 2, 3);
    AudioBus* bus = Keep(Audio_CreateBus(), "bus");
    Audio_SetEmitterBus(0, bus);
    // Changed after the emitter was made, so that a mask of 6 on the reused slot can only come
    // from the reset and not from the first creation.
    Audio_SetListenerMask(6);
    Audio_FreeEmitter(0);
    EXPECT_FALSE(Audio_EmitterExists(0));
    EXPECT_EQ(Audio_GetEmitterBus(0), nullptr) << "a freed emitter is missing";
    EXPECT_EQ(errors.back(), "Audio emitter with index 0 does not exist!\n");

    // The freed slot is handed out again before any new one is used.
    ASSERT_EQ(Audio_CreateEmitter(), 0);
    const CEmitter* e = Audio_EmitterAt(0);
    EXPECT_EQ((std::vector<float>{e->x, e->y, e->z, e->falloffReference, e->falloffMax, e->falloffFactor, e->gain,
                                  e->pitch}),
              (std::vector<float>{0, 0, 0, 100.0f, 100000.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(e->bus, AudioBusManager_Get()->MainBus());
    EXPECT_EQ(Audio_GetEmitterListenerMask(0), 6) << "the default mask of the time of the reset";
    Audio_SetListenerMask(1);  // the audio state outlives the test
    // The link is cut on both sides: the emitter goes back to the main bus and the old bus no
    // longer lists it.
    EXPECT_TRUE(bus->emitters.empty());

    // Slot 0 is already taken, so seven more fill the table of eight. The ninth emitter, index 8,
    // is the one that makes it grow to 16.
    for (int i = 1; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(Audio_State().emitters.Length(), 8);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_State().emitters.Length(), 16);
    int32_t highest = 0, size = 0;
    // The return value counts the live emitters, 0 to 8, while the outputs give the highest index
    // in use and the size of the table.
    EXPECT_EQ(Audio_GetEmitterStats(&highest, &size), 9);
    EXPECT_EQ(highest, 8);
    EXPECT_EQ(size, 16);
}

TEST_F(Emitters, StoredValuesRefuseWhatIsNotANumberAndMissingEmittersRaise) {
    const int32_t e = Audio_CreateEmitter();
    struct GainCase {
        double in;
        float stored;
    };
    // A gain that cannot be used is stored as 0 and does not leave the old one standing. 1e300 is
    // a valid double but too large for a float, so it ends up as 0 as well.
    for (const GainCase& c : {GainCase{-1, 0}, {0.5, 0.5f}, {NAN, 0}, {INFINITY, 0}, {1e300, 0}}) {
        Audio_SetEmitterGain(e, c.in);
        EXPECT_EQ(Audio_GetEmitterGain(e), c.stored) << c.in;
    }
    Audio_SetEmitterPitch(e, 2);
    // Pitch behaves differently from gain: a refused value changes nothing, so the 2 set before
    // survives all three.
    for (double refused : {-1.0, double(NAN), double(INFINITY)}) Audio_SetEmitterPitch(e, refused);
    EXPECT_EQ(Audio_GetEmitterPitch(e), 2.0f);
    Audio_SetEmitterPosition(e, 1, 2, 3);
    // One bad component refuses the whole triple, so y and z are not overwritten with the zeros
    // either. Velocity and falloff follow the same rule below.
    Audio_SetEmitterPosition(e, NAN, 0, 0);
    Audio_SetEmitterVelocity(e, 4, 5, 6);
    Audio_SetEmitterVelocity(e, 0, INFINITY, 0);
    Audio_SetEmitterFalloff(e, 10, 20, 2);
    Audio_SetEmitterFalloff(e, 10, NAN, 2);
    float v[6];
    Audio_GetEmitterPosition(e, &v[0], &v[1], &v[2]);
    Audio_GetEmitterVelocity(e, &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    const CEmitter* record = Audio_EmitterAt(e);
    EXPECT_EQ(record->falloffMax, 20.0f);
    EXPECT_TRUE(errors.empty());

    // Missing: the error, then the neutral answer.
    EXPECT_EQ(Audio_GetEmitterGain(5), 0.0f);
    EXPECT_EQ(Audio_GetEmitterPitch(5), 1.0f);
    // The answers for a missing emitter are chosen to be neutral: gain 0, pitch 1 and mask 1. A
    // negative index takes the same path as one past the end.
    EXPECT_EQ(Audio_GetEmitterListenerMask(-1), 1);
    Audio_GetEmitterPosition(9, &v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0], 0.0f);
    Audio_FreeEmitter(7);
    // One message per call, in call order. Index 5 appears twice because the gain and the pitch
    // getter each raise their own.
    EXPECT_EQ(errors, (std::vector<std::string>{"Audio emitter with index 5 does not exist!\n",
                                                "Audio emitter with index 5 does not exist!\n",
                                                "Audio emitter with index -1 does not exist!\n",
                                                "Audio emitter with index 9 does not exist!\n",
                                                "Audio emitter with index 7 does not exist!\n"}));
    EXPECT_FALSE(Audio_EmitterExists(5)) << "the one that never raises";
    EXPECT_EQ(errors.size(), 5u);
}

TEST_F(Emitters, VoicesFollowTheirEmitterAtTheNextTickAndTakeItsSettings) {
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterGain(e, 0.5);
    Audio_SetEmitterPitch(e, 2.0);
    Audio_SetEmitterListenerMask(e, 3);
    // The voice takes the emitter's gain, pitch and listener mask as it starts, so these have to
    // be set before this line.
    const int32_t v = PlayOn(e);
    ASSERT_GT(v, 400000);
    CNoise* voice = Audio_FindVoice(v);
    EXPECT_EQ(voice->emitter, Audio_EmitterAt(e));
    EXPECT_EQ(voice->listenerMask, 3);
    EXPECT_FLOAT_EQ(voice->GetGain(), 0.5f);
    EXPECT_FLOAT_EQ(voice->GetPitch(), 2.0f);

    // Position is the setting that waits: it is stored on the emitter and reaches the mixer source
    // at the next tick. Falloff, pitch and mask are passed on to playing voices at once, which the
    // checks below make without a Frame between.
    Audio_SetEmitterPosition(e, 10, 20, 30);
    EXPECT_EQ(SourceOf(v)->position[0], 0.0f) << "not at once";
    Frame();
    EXPECT_EQ((std::vector<float>(SourceOf(v)->position, SourceOf(v)->position + 3)),
              (std::vector<float>{10, 20, 30}));

    Audio_SetEmitterFalloff(e, 7, 70, 0.5);
    float reference = 0;
    alGetSourcef(voice->SourceId(), AL_REFERENCE_DISTANCE, &reference);
    EXPECT_EQ(reference, 7.0f) << "falloff reaches playing voices at once";
    Audio_SetEmitterPitch(e, 1.0);
    float pitch = 0;
    alGetSourcef(voice->SourceId(), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 1.0f);
    Audio_SetEmitterListenerMask(e, 4);
    EXPECT_EQ(voice->listenerMask, 4);

    // Freeing stops the voices gently; they leave the list when the stop completes.
    Audio_FreeEmitter(e);
    // A voice counts as not playing from the moment its emitter is freed, although its record
    // stays in the list until the stop is done.
    EXPECT_FALSE(Audio_IsPlaying(v));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(voice->emitter, nullptr);
    EXPECT_EQ(Audio_CreateEmitter(), e);
    EXPECT_TRUE(Audio_EmitterAt(e)->voices.empty());

    // A slot taken again while a voice of its last life is still stopping: the voice lets go.
    CNoise* stopping = Audio_FindVoice(PlayOn(e));
    ASSERT_NE(stopping, nullptr);
    // No tick runs between the free and the new creation, so the voice is still stopping when the
    // slot is reused. Taking the slot must cut the tie, or settings of the new emitter would reach
    // a voice of the old one.
    Audio_FreeEmitter(e);
    EXPECT_EQ(Audio_CreateEmitter(), e);
    EXPECT_EQ(stopping->emitter, nullptr);
    EXPECT_TRUE(Audio_EmitterAt(e)->voices.empty());
}

TEST_F(Emitters, AVoiceOnAnEmitterLeavesThroughItsBusChain) {
    AudioBus* bus = Keep(Audio_CreateBus(), "bus");
    AudioEffectStruct* silence = Keep(AudioEffect_CreateStruct(kAudioEffectGain, nullptr), "silence");
    silence->SetParam(1, 0.0f);
    bus->SetEffect(0, silence);  // the instance starts at gain 0: nothing to glide

    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterBus(e, bus);
    EXPECT_EQ(Audio_GetEmitterBus(e), bus);
    EXPECT_EQ(Audio_GetBusEmitters(bus), std::vector<int32_t>{e});
    PlayOn(e);
    Frame();
    // The block holds 960 interleaved frames, so the loop covers 960 * channelCount samples. With
    // the bus effect at gain 0 every one of them must be exactly zero, which fails if any part of
    // the voice bypasses the bus.
    const auto* block = static_cast<const int16_t*>(device->MixBlock(960));
    for (int i = 0; i < 960 * device->channelCount; ++i) ASSERT_EQ(block[i], 0) << i;

    // Clearing a bus does not leave its emitters without one: they move to the main bus. The voice
    // already playing moves with them and is heard in the very next block, with no tick between.
    Audio_ClearBusEmitters(bus);
    EXPECT_EQ(Audio_GetEmitterBus(e), AudioBusManager_Get()->MainBus());
    EXPECT_TRUE(Audio_GetBusEmitters(bus).empty());
    EXPECT_EQ(Audio_GetBusEmitters(AudioBusManager_Get()->MainBus()), std::vector<int32_t>{e});
    block = static_cast<const int16_t*>(device->MixBlock(960));
    int peak = 0;
    for (int i = 0; i < 960 * device->channelCount; ++i) peak = std::max(peak, std::abs(static_cast<int>(block[i])));
    EXPECT_GT(peak, 1000) << "on the main bus the voice sounds";
}

// A voice keeps the falloff model that was set when it started. Three voices on one emitter can
// thus follow three models, and changing the global model later does not touch those already
// playing.
TEST_F(Emitters, FalloffModelsAttenuateByDistance) {
    const int32_t e = Audio_CreateEmitter();
    Audio_SetEmitterFalloff(e, 100, 1000, 1);
    Audio_SetEmitterPosition(e, 0, 0, 5000);  // straight ahead of the listener
    const int32_t flat = PlayOn(e);           // model 0: full gain however far
    Audio_SetFalloffModel(2);
    const int32_t inverse = PlayOn(e);
    Audio_SetFalloffModel(4);
    const int32_t linear = PlayOn(e);
    struct Case {
        float distance;
        int32_t voice;
        float gain;
    };
    // Inverse clamped keeps the distance within 100 to 1000 and gives 100 / distance: 50 counts as
    // 100 and gives 1, 200 gives 0.5, 5000 counts as 1000 and gives 0.1. Linear gives 1 - (550 -
    // 100) / (1000 - 100) = 0.5.
    const Case cases[] = {{50, inverse, 1.0f}, {200, inverse, 0.5f}, {5000, inverse, 0.1f}, {550, linear, 0.5f}};
    float nearFlat = 0.0f;
    for (const Case& c : cases) {
        Audio_SetEmitterPosition(e, 0, 0, c.distance);
        // The tick carries the new position to the sources; without it the gains would still be
        // those of the previous case.
        Frame();
        if (c.distance == 50) nearFlat = HeardGain(flat);
        // The flat voice shares position and panning: the ratio is the distance gain alone.
        EXPECT_NEAR(HeardGain(c.voice) / HeardGain(flat), c.gain, 1e-6) << c.distance;
    }
    Audio_SetEmitterPosition(e, 0, 0, 5000);
    Frame();
    // Makes sure that the reference voice is audible at all, since two gains of zero would also
    // pass the comparison after it.
    EXPECT_GT(nearFlat, 0.1f);
    EXPECT_NEAR(HeardGain(flat), nearFlat, 1e-6) << "model 0: as loud at 5000 as at 50";
    EXPECT_EQ(SourceOf(flat)->distanceModel, 0);
    EXPECT_EQ(SourceOf(linear)->distanceModel, AL_LINEAR_DISTANCE_CLAMPED);

    AudioLog log;
    Audio_SetFalloffModel(9);
    EXPECT_TRUE(log.Has("Attempting to set audio falloff to unknown model\n"));
    EXPECT_EQ(Audio_State().falloffModel, 9) << "stored all the same";
    // The unknown model is reported a second time when a voice starts under it. The emitter stands
    // at 5000, where either clamped model would have cut the gain to 0.1 or less, so a ratio of 1
    // shows that no model is applied.
    const int32_t unknown = PlayOn(e);
    EXPECT_TRUE(log.Has("Audio falloff is an unknown model\n"));
    Frame();
    EXPECT_EQ(SourceOf(unknown)->distanceModel, -1);
    EXPECT_NEAR(HeardGain(unknown) / HeardGain(flat), 1.0f, 1e-6) << "not attenuated";
}

TEST_F(Emitters, TheOneListenerAndItsMasterGain) {
    Audio_SetMasterGain(0, -2);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    EXPECT_EQ(Mixer_GetContext()->listenerGain, 0.0f) << "given to the mixer at once";
    Audio_SetMasterGain(0, NAN);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    // There is only listener 0. The value for index 1 is dropped, reads back as 0 and must not
    // disturb the gain of listener 0.
    Audio_SetMasterGain(1, 0.5);
    Audio_SetMasterGain(0, 0.75);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.75f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);

    EXPECT_EQ(Audio_GetListenerData(1), -1);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    Audio_SetListenerPosition(0, 1, 2, 3);
    // A NaN in one component refuses the whole position, and the call for listener 1 after it is
    // ignored, so 1, 2, 3 must still be there at the end.
    Audio_SetListenerPosition(0, NAN, 0, 0);
    Audio_SetListenerPosition(1, 9, 9, 9);
    Audio_SetListenerVelocity(0, 4, 5, 6);
    Audio_SetListenerOrientation(0, 0, 0, 0, 0, 1, 0);  // no forward direction: refused
    // An infinite component in the up vector refuses the forward vector with it. Only the third
    // call is accepted, and its values are the ones expected in the map.
    Audio_SetListenerOrientation(0, 1, 0, 0, 0, 0, INFINITY);
    Audio_SetListenerOrientation(0, 0, 0, -1, 0, 1, 0);
    const int32_t data = Audio_GetListenerData(0);
    ASSERT_GE(data, 0);
    CDS_Map* map = DsMap_Find(data);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 12);
    const std::vector<std::string> keys = {"x", "y", "z", "vx", "vy", "vz", "lookat_x", "lookat_y", "lookat_z",
                                           "up_x", "up_y", "up_z"};
    // Runs in parallel with the keys: position, velocity, forward and up, three values each, which
    // makes the twelve entries.
    const std::vector<double> values = {1, 2, 3, 4, 5, 6, 0, 0, -1, 0, 1, 0};
    for (size_t i = 0; i < keys.size(); ++i) {
        RValue key;
        RValue_FromText(key, keys[i].c_str());
        const MapEntry* entry = map->Find(key);
        // The key owns its text and is released as soon as the lookup is done; the entry found
        // belongs to the map and stays valid.
        RValue_Release(key);
        ASSERT_NE(entry, nullptr) << keys[i];
        EXPECT_EQ(entry->value.real, values[i]) << keys[i];
    }
    Frame();  // the tick applies the listener
    // Until the tick, the new position and orientation are held in the audio state alone, unlike
    // the master gain, which the mixer gets at once.
    EXPECT_EQ(Mixer_GetContext()->listenerPosition[2], 3.0f);
    EXPECT_EQ(Mixer_GetContext()->listenerAt[2], -1.0f);

    CDS_Map* info = DsMap_Find(Audio_GetListenerInfo(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Size(), 3);
}

}  // namespace
