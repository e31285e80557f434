// Voices: ids, the voice limit and stealing, gentle and immediate stops, gains, pitch, positions,
// loops and the channel count, on the audio system started over builder-made sounds.
#include "audio_system_support.h"
#include "audio/mixer_context.h"
#include "core/runtime/object_model.h"
#include "support/gc_test_support.h"

namespace {

using Voices = AudioSystemTest;

TEST_F(Voices, IdsCountFromTheFirstVoiceAndAreNeverReused) {
    const int32_t first = Play(kSndBeep);
    EXPECT_EQ(first, 400001);
    EXPECT_TRUE(Audio_IsPlaying(first));
    EXPECT_TRUE(Audio_IsPlaying(kSndBeep));
    EXPECT_TRUE(Audio_Exists(first));
    EXPECT_EQ(Audio_GetVoiceSound(first), Audio_GetSound(kSndBeep));

    // 0.1 s of sound ends within the next 9600 output frames (0.2 s at 48 kHz).
    Frame(9600);
    EXPECT_FALSE(Audio_IsPlaying(first)) << "the source ran out";
    EXPECT_FALSE(Audio_Exists(first));

    // The finished record is taken again, under a new id; the old id names nothing.
    const int32_t second = Play(kSndBeep);
    EXPECT_EQ(second, 400002);
    EXPECT_EQ(Audio_VoiceCount(), 1);
    EXPECT_EQ(Audio_FindVoice(first), nullptr);
    Audio_StopSound(first);
    EXPECT_TRUE(Audio_IsPlaying(second)) << "stopping an old id touches nothing";
}

TEST_F(Voices, RefusedPlaysPrintTheirReasonAndAnswerMinusOne) {
    AudioLog log;
    EXPECT_EQ(Play(77), -1);
    EXPECT_TRUE(log.Has("Error: No sound found for asset index 77\n"));
    EXPECT_EQ(Play(kSndFarWav), -1);
    EXPECT_TRUE(log.Has("Error: Audio group for snd_far_wav (1) is not loaded\n"));
    EXPECT_EQ(Audio_Play(SoundPlayParams_OnEmitter(3, kSndBeep, false, 1.0)), -1);
    EXPECT_TRUE(log.Has("Error: No emitter found for index 3\n"));

    // A sound whose WAV the mixer refused: an id, but nothing sounds under it.
    const int32_t broken = Play(kSndBroken);
    EXPECT_GT(broken, 400000);
    EXPECT_FALSE(Audio_IsPlaying(broken));
}

TEST_F(Voices, AFullTableRefusesEqualPriorityAndStealsTheLowest) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(Play(kSndLong, 0.0, true));
    ASSERT_EQ(Audio_VoiceCount(), 128);
    for (int32_t id : ids) ASSERT_TRUE(Audio_IsPlaying(id));

    EXPECT_EQ(Play(kSndBeep, 0.0), -1) << "nothing below priority 0";
    const int32_t stealer = Play(kSndBeep, 1.0);
    EXPECT_GT(stealer, 0);
    EXPECT_FALSE(Audio_IsPlaying(ids[0])) << "the first record of the lowest priority is stopped at once";
    EXPECT_TRUE(Audio_IsPlaying(ids[1]));
    EXPECT_EQ(Audio_FindVoice(stealer)->sourceIndex, 0);

    // A voice in a gentle stop is the first to go, whatever its priority was.
    Audio_StopSound(ids[70]);
    const int32_t next = Play(kSndBeep, 0.5);
    EXPECT_EQ(Audio_FindVoice(next)->sourceIndex, 70);

    // A record whose source has run out is taken before anything is stolen, wherever it sits, and
    // at any priority.
    alSourceStop(Audio_FindVoice(ids[90])->SourceId());
    const int32_t reuse = Play(kSndBeep, 0.0);
    ASSERT_GT(reuse, 0);
    EXPECT_EQ(Audio_FindVoice(reuse)->sourceIndex, 90);
    EXPECT_TRUE(Audio_IsPlaying(ids[91]));
}

TEST_F(Voices, AFullTableTakesTheFirstSourceTheMixerRanOutButNotAPausedOne) {
    // Slots 3 and 5 play the short beep, every other slot loops; slot 3 is paused before the beeps
    // end, so only slot 5's source runs out, in the mixer's own pass.
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(i == 3 || i == 5 ? Play(kSndBeep, 1.0) : Play(kSndLong, 1.0, true));
    ASSERT_EQ(Audio_VoiceCount(), 128);
    Audio_PauseSound(ids[3]);
    device->MixBlock(9600);
    EXPECT_EQ(SourceState(ids[3]), AL_PAUSED);
    const int32_t first = Play(kSndBeep, 1.0);
    ASSERT_GT(first, 0);
    EXPECT_EQ(Audio_FindVoice(first)->sourceIndex, 5);

    // Now every source plays or is paused, all at priority 1: a sound at 1 is refused; stopping
    // slot 100's source frees that slot.
    EXPECT_EQ(Play(kSndBeep, 1.0), -1);
    alSourceStop(Audio_FindVoice(ids[100])->SourceId());
    const int32_t second = Play(kSndBeep, 1.0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(Audio_FindVoice(second)->sourceIndex, 100);
    EXPECT_TRUE(Audio_IsPaused(ids[3]));
}

// A full table refuses many requests in a row (a crowd's deaths, each with its sound); each refusal
// still sees every change since the last: a source the mixer ran out, a gentle stop, a release, a
// request of higher priority.
TEST_F(Voices, RefusalsInARowSeeEveryChangeOfTheFullTable) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(i == 40 ? Play(kSndBeep, 1.0) : Play(kSndLong, 1.0, true));
    ASSERT_EQ(Audio_VoiceCount(), 128);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Play(kSndBeep, 1.0), -1);
    EXPECT_EQ(Play(kSndBeep, 0.5), -1) << "below a refused priority";

    // The mixer runs slot 40's beep out in its own pass: the next request takes that slot.
    device->MixBlock(9600);
    const int32_t afterMix = Play(kSndBeep, 1.0);
    ASSERT_GT(afterMix, 0);
    EXPECT_EQ(Audio_FindVoice(afterMix)->sourceIndex, 40);
    EXPECT_EQ(Play(kSndLong, 1.0), -1);

    // A gentle stop drops its voice's priority: an equal request steals it.
    Audio_StopSound(ids[7]);
    const int32_t afterStop = Play(kSndLong, 1.0);
    ASSERT_GT(afterStop, 0);
    EXPECT_EQ(Audio_FindVoice(afterStop)->sourceIndex, 7);
    EXPECT_EQ(Play(kSndLong, 1.0), -1);

    // An immediate stop releases the record: it is free at any priority.
    Audio_StopVoice(Audio_FindVoice(ids[90]), true);
    const int32_t afterRelease = Play(kSndBeep, 0.0);
    ASSERT_GT(afterRelease, 0);
    EXPECT_EQ(Audio_FindVoice(afterRelease)->sourceIndex, 90);

    // Refused at 0, a request at 1 steals the one record below it (the beep just played at 0).
    EXPECT_EQ(Play(kSndLong, 0.0), -1);
    const int32_t higher = Play(kSndLong, 1.0);
    ASSERT_GT(higher, 0);
    EXPECT_EQ(Audio_FindVoice(higher)->sourceIndex, 90);
    EXPECT_FALSE(Audio_IsPlaying(afterRelease));
    EXPECT_EQ(Play(kSndLong, 1.0), -1);
}

// After a refusal, several sources run out at once (a paused one does not): the requests take their
// slots in slot order, lowest first, then the table refuses again.
TEST_F(Voices, SourcesGoneQuietAfterARefusalAreTakenInSlotOrder) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) {
        const bool beep = i == 3 || i == 40 || i == 100 || i == 127;
        ids.push_back(beep ? Play(kSndBeep, 1.0) : Play(kSndLong, 1.0, true));
    }
    ASSERT_EQ(Audio_VoiceCount(), 128);
    Audio_PauseSound(ids[3]);
    EXPECT_EQ(Play(kSndBeep, 1.0), -1);
    EXPECT_EQ(Play(kSndBeep, 0.5), -1);

    device->MixBlock(9600);
    int32_t last = 0;
    for (auto [slot, priority] : {std::pair{40, 1.0}, {100, 1.0}, {127, 0.5}}) {
        last = Play(kSndLong, priority, true);
        ASSERT_GT(last, 0) << "slot " << slot;
        EXPECT_EQ(Audio_FindVoice(last)->sourceIndex, slot);
        EXPECT_FALSE(Audio_Exists(ids[slot]));
    }
    EXPECT_EQ(Play(kSndBeep, 0.5), -1);
    // The voice just started at 0.5 is the one record below 1: a request at 1 steals it.
    const int32_t stealer = Play(kSndBeep, 1.0);
    ASSERT_GT(stealer, 0);
    EXPECT_EQ(Audio_FindVoice(stealer)->sourceIndex, 127);
    EXPECT_FALSE(Audio_IsPlaying(last));
    EXPECT_EQ(Play(kSndBeep, 1.0), -1);
    EXPECT_TRUE(Audio_IsPaused(ids[3]));
}

TEST_F(Voices, AGentleStopSilencesAtOnceAndStopsTheSourceAtTheSecondTick) {
    const int32_t v = Play(kSndLong, 1.0, true);
    CNoise* voice = Audio_FindVoice(v);
    ASSERT_NE(voice, nullptr);
    Audio_StopSound(v);
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_EQ(voice->priority, -1000000000.0f);
    EXPECT_EQ(voice->GetGain(), 0.0f);
    Audio_StopSound(v);  // finds nothing: no second stop
    EXPECT_EQ(voice->stopStage, 1);

    int32_t state = 0;
    Frame();
    alGetSourcei(voice->SourceId(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING) << "first tick: still running, silent";
    Frame();
    alGetSourcei(voice->SourceId(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED) << "second tick: stopped";
    EXPECT_EQ(voice->active, 0);
}

TEST_F(Voices, SoundGainsFadeTheirVoicesWhileVoiceGainsStayTheirOwn) {
    const int32_t v = Play(kSndLong, 1.0, true);
    Audio_SetGain(kSndLong, 0.0f, 1000);
    float heard = 0.0f;
    for (int i = 0; i < 25; ++i) Frame();  // half a second
    alGetSourcef(Audio_FindVoice(v)->SourceId(), AL_GAIN, &heard);
    EXPECT_NEAR(heard, 0.5f, 0.03f);
    EXPECT_FLOAT_EQ(Audio_GetGain(v), 1.0f) << "the voice's own ramp";
    EXPECT_NEAR(Audio_GetGain(kSndLong), 0.5f, 0.03f);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(Audio_GetGain(kSndLong), 0.0f);

    Audio_SetGain(v, -3.0f, 0);
    EXPECT_EQ(Audio_GetGain(v), 0.0f) << "negative gains count as 0";
    Audio_SetGain(kSndLong, 1.0f, 0);
    Audio_SetGain(v, 0.25f, 0);
    alGetSourcef(Audio_FindVoice(v)->SourceId(), AL_GAIN, &heard);
    Frame();
    alGetSourcef(Audio_FindVoice(v)->SourceId(), AL_GAIN, &heard);
    EXPECT_FLOAT_EQ(heard, 0.25f);
}

TEST_F(Voices, PitchIsClampedAndTrackPositionsFollowTheirRules) {
    const int32_t v = Play(kSndLong);
    Audio_SetPitch(v, 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(v), 0.0039f);
    Audio_SetPitch(v, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(v), 256.0f);

    Audio_SetTrackPosition(kSndLong, 5.0f);
    EXPECT_EQ(Audio_GetTrackPosition(kSndLong), 0.0f) << "past the sound's length: unchanged";
    Audio_SetTrackPosition(kSndLong, 0.5f);
    EXPECT_EQ(Audio_GetTrackPosition(kSndLong), 0.5f);
    EXPECT_NEAR(Audio_GetTrackPosition(Play(kSndLong)), 0.5f, 0.001f) << "new voices start there";
    Audio_SetTrackPosition(v, 0.25f);
    EXPECT_NEAR(Audio_GetTrackPosition(v), 0.25f, 0.001f);

    AudioLog log;
    Audio_SetTrackPosition(200003, 1.0f);
    EXPECT_TRUE(log.Has("Error: audio_sound_set_track_position not supported on sound queues.\n"));
}

TEST_F(Voices, LoopPointsAreKeptInsideTheSound) {
    Audio_SetLoopEnd(kSndLong, 0.75);
    Audio_SetLoopStart(kSndLong, 0.9);
    EXPECT_DOUBLE_EQ(Audio_GetLoopEnd(kSndLong), 0.75);
    EXPECT_DOUBLE_EQ(Audio_GetLoopStart(kSndLong), 0.75) << "a start past the end is pulled back";
    Audio_SetLoopEnd(kSndLong, 7.0);
    EXPECT_DOUBLE_EQ(Audio_GetLoopEnd(kSndLong), 1.0) << "the end stops at the sound's length";

    const int32_t v = Play(kSndLong, 1.0, true);
    EXPECT_DOUBLE_EQ(Audio_GetLoopStart(v), 0.75) << "voices take the sound's region";
    EXPECT_TRUE(Audio_GetLoop(v));
    Audio_SetLoop(v, false);
    EXPECT_FALSE(Audio_GetLoop(v));
    EXPECT_FALSE(Audio_GetLoop(kSndLong)) << "a sound id has no loop flag";
    Audio_SetLoopEnd(v, 0.0);
    EXPECT_DOUBLE_EQ(Audio_GetLoopEnd(v), 0.0) << "0: the end of the sound";
}

TEST_F(Voices, PauseAndResumeKeepTheVoice) {
    const int32_t v = Play(kSndLong);
    Audio_PauseSound(kSndLong);
    EXPECT_TRUE(Audio_IsPaused(v));
    EXPECT_TRUE(Audio_IsPlaying(v)) << "a paused voice still counts as playing";
    Frame();
    EXPECT_TRUE(Audio_IsPaused(kSndLong));
    Audio_ResumeAll();
    EXPECT_FALSE(Audio_IsPaused(v));
    EXPECT_EQ(SourceState(v), AL_PLAYING);
    Audio_PauseAll();
    Audio_ResumeSound(v);
    EXPECT_EQ(SourceState(v), AL_PLAYING);
}

TEST_F(Voices, ChannelCountsRoundUpAndRemakeTheSources) {
    struct Case {
        int32_t asked, sources;
    };
    for (const Case c : {Case{5, 6}, Case{1, 4}, Case{6, 8}, Case{7, 10}, Case{8, 8}, Case{-3, 4}}) {
        Play(kSndLong);
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_State().sourceCount, c.sources) << c.asked;
        EXPECT_EQ(Audio_VoiceCount(), 0) << "the voice table starts again";
    }
    AudioLog log;
    Audio_SetChannelCount(4);
    EXPECT_FALSE(log.Contains("channel count")) << "the current count does nothing";
    Audio_SetChannelCount(2000);
    EXPECT_EQ(Audio_State().sourceCount, 4) << "counts above 1024 are refused";

    // Five asked, six sources: the Ogg player serves slots 0 to 3 only, so Ogg sounds play there.
    Audio_SetChannelCount(5);
    for (int i = 0; i < 6; ++i) Play(kSndLong, 5.0, true);
    const int32_t ogg = Play(kSndOgg, 10.0);
    ASSERT_GT(ogg, 0);
    EXPECT_LT(Audio_FindVoice(ogg)->sourceIndex, 4);
}

TEST_F(Voices, StopAllIsImmediateForGameEndAndGentleForScripts) {
    const int32_t a = Play(kSndLong, 1.0, true);
    const int32_t b = Play(kSndBeep, 1.0, true);
    Audio_StopAll(false);
    EXPECT_FALSE(Audio_IsPlaying(a));
    EXPECT_EQ(Audio_VoiceAt(0)->active, 1) << "gentle: the records finish at the second tick";
    Frame();
    Frame();
    EXPECT_EQ(Audio_VoiceAt(0)->active, 0);
    EXPECT_FALSE(Audio_IsPlaying(b));
    const int32_t c = Play(kSndLong, 1.0, true);
    const CNoise* voice = Audio_FindVoice(c);
    Audio_StopAll(true);
    EXPECT_EQ(voice->active, 0) << "immediate: released at once";
    int32_t state = 0;
    alGetSourcei(voice->SourceId(), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(Voices, OperationsDoNothingWithoutAudio) {
    Audio_SetNoAudio(true);
    EXPECT_EQ(Play(kSndBeep), -1);
    EXPECT_FALSE(Audio_IsPlaying(kSndBeep));
    EXPECT_EQ(Audio_GetPitch(kSndBeep), 1.0f);
    EXPECT_EQ(Audio_GetGain(kSndBeep), 0.0f);
    Audio_SetLoopStart(kSndLong, 0.5);
    Audio_SetNoAudio(false);
    EXPECT_EQ(Audio_GetLoopStart(kSndLong), 0.0);
}

}  // namespace

namespace {

// The option struct of audio_play_sound_ext, built as scripts build it.
class PlayOptions : public AudioSystemGcTest {
protected:
    // A new struct, kept alive through the global object.
    QPObjectBase* NewStruct(const char* name) {
        RValue value;
        JS_NewObject(value);
        return Keep(value.object, name);
    }
};

TEST_F(PlayOptions, KeysAreReadByNameAndOnlyNumbersCount) {
    QPObjectBase* o = NewStruct("options");
    QPObjectBase::SetNamedInt(o, "sound", kSndLong, 0);
    QPObjectBase::SetNamedReal(o, "priority", 3.0, 0);
    QPObjectBase::SetNamedBool(o, "loop", 1, 0);
    QPObjectBase::SetNamedReal(o, "gain", 0.5, 0);
    QPObjectBase::SetNamedReal(o, "offset", 0.25, 0);
    QPObjectBase::SetNamedString(o, "pitch", "high", 0);  // not a number: the default stays
    QPObjectBase::SetNamedReal(o, "listener_mask", -3.9, 0);
    SoundPlayParams p = Audio_ParsePlayOptions(o);
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.soundId, kSndLong);
    EXPECT_EQ(p.sound, Audio_GetSound(kSndLong));
    EXPECT_EQ(p.priority, 3.0f);
    EXPECT_EQ(p.loop, 1);
    EXPECT_EQ(p.gain, 0.5f);
    EXPECT_EQ(p.offset, 0.25f);
    EXPECT_EQ(p.pitch, 1.0f);
    EXPECT_EQ(p.listenerMask, -3) << "truncated towards zero";
    const int32_t v = Audio_Play(p);
    EXPECT_NEAR(Audio_GetTrackPosition(v), 0.25f, 0.001f);
    EXPECT_TRUE(Audio_GetLoop(v));

    QPObjectBase* place = NewStruct("place");
    const double values[6] = {1, 2, 3, 4, 5, 6};
    const char* keys[6] = {"x", "y", "z", "falloff_ref", "falloff_max", "falloff_factor"};
    for (int i = 0; i < 6; ++i) QPObjectBase::SetNamedReal(place, keys[i], values[i], 0);
    QPObjectBase* at = NewStruct("at");
    QPObjectBase::SetNamedInt(at, "sound", kSndBeep, 0);
    QPObjectBase::SetNamedObject(at, "position", place, 0);
    p = Audio_ParsePlayOptions(at);
    EXPECT_EQ(p.kind, 1);
    const SoundPosition& q = p.position;
    EXPECT_EQ((std::vector<float>{q.x, q.y, q.z, q.falloffReference, q.falloffMax, q.falloffFactor}),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));

    AudioLog log;
    QPObjectBase::SetNamedInt(at, "emitter", 3, 0);
    p = Audio_ParsePlayOptions(at);
    EXPECT_EQ(p.kind, 2) << "an emitter wins over the position";
    EXPECT_EQ(p.position.x, 0.0f);
    EXPECT_EQ(p.listenerMask, 1);
    EXPECT_EQ(Audio_Play(p), -1);
    EXPECT_TRUE(log.Has("Error: No emitter found for index 3\n"));

    QPObjectBase::SetNamedString(o, "sound", "snd_long", 0);
    EXPECT_EQ(Audio_Play(Audio_ParsePlayOptions(o)), -1);
    EXPECT_TRUE(log.Has("Error: No sound found for asset index -1\n"));
}

}  // namespace
