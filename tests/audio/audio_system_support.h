// The whole audio system started on the manual null device over a builder-made set of sounds: WAV,
// in-memory Ogg, decompress-on-load Ogg, a streamed Ogg file beside the data file, and three sounds
// of audio group 1 whose data is in "audiogroup1.dat". The clock is a fake one that each frame moves
// by 20 ms; Ogg decoding runs on the main thread (the polling fallback) unless a test asks for the
// decode threads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "audio/audio_services.h"
#include "audio/ogg_audio.h"
#include "files/load_save.h"
#include "ogg_encoder.h"
#include "platform/os/os_clock.h"
#include "sound_records.h"
#include "support/gc_test_support.h"

enum TestSound : int32_t {
    kSndBeep = 0,     // WAV, mono, 0.1 s
    kSndLong = 1,     // WAV, stereo, 1 s
    kSndBroken = 2,   // an entry that is no WAV: no buffer
    kSndOgg = 3,      // Ogg in memory, stereo, 3 s
    kSndWhole = 4,    // Ogg decoded on load, mono 22050 Hz, 1 s
    kSndMusic = 5,    // streamed from "music.ogg", mono, 5 s
    kSndFarWav = 6,   // group 1: WAV
    kSndFarOgg = 7,   // group 1: Ogg in memory
    kSndFarWhole = 8  // group 1: Ogg decoded on load
};

struct TestAudioData {
    std::vector<uint8_t> beepPcm, longPcm, oggPcm, wholePcm, musicPcm;
    std::vector<uint8_t> beepWav, longWav, ogg, whole, music;
};

// Encoded once per program: the encoder is deterministic.
inline const TestAudioData& TestAudio() {
    static const TestAudioData data = [] {
        using namespace gamedata;
        TestAudioData d;
        d.beepPcm = SynthesizeTone16(4410, 1, 44100, 880.0, 0.5);
        d.longPcm = SynthesizeTone16(44100, 2, 44100, 440.0, 0.5);
        d.oggPcm = SynthesizeTone16(3 * 44100, 2, 44100, 440.0, 0.5);
        d.wholePcm = SynthesizeTone16(22050, 1, 22050, 330.0, 0.5);
        d.musicPcm = SynthesizeTone16(5 * 22050, 1, 22050, 220.0, 0.5);
        d.beepWav = MakeWav(d.beepPcm, 1, 16, 44100);
        d.longWav = MakeWav(d.longPcm, 2, 16, 44100);
        d.ogg = EncodeOggVorbis(d.oggPcm, 2, 44100);
        d.whole = EncodeOggVorbis(d.wholePcm, 1, 22050);
        d.music = EncodeOggVorbis(d.musicPcm, 1, 22050);
        return d;
    }();
    return data;
}

class AudioSystemTest : public testing::Test {
protected:
    void SetUp() override {
        using namespace gamedata;
        m_previousClock = Platform_SetClockSource(&clock);
        Platform_TimerInit();  // the engine clock counts from this test's start
        COggAudio::ForcePollingForTest(!DecodeThreads());
        Mixer_ResetForTest();
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);

        dir = (std::filesystem::temp_directory_path() / "audio-system").string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        LoadSave_SetGameFile(dir + "/data.win");
        const TestAudioData& a = TestAudio();
        std::string error;
        ASSERT_TRUE(WriteBytesFile(dir + "/music.ogg", a.music, &error)) << error;
        ASSERT_TRUE(WriteAudioGroupFile(dir + "/audiogroup1.dat", {{a.longWav}, {a.ogg}, {a.whole}}, &error)) << error;

        GameDataBuilder builder;
        std::vector<SoundRecord> sounds = {
            MakeSound("snd_beep", kSoundUncompressed, 0),
            MakeSound("snd_long", kSoundUncompressed, 1),
            MakeSound("snd_broken", kSoundUncompressed, 2),
            MakeSound("snd_ogg", kSoundCompressed, 3),
            MakeSound("snd_whole", kSoundDecompressOnLoad, 4),
            MakeSound("snd_music", kSoundStreamed, 0),
            MakeSound("snd_far_wav", kSoundUncompressed, 0, 1),
            MakeSound("snd_far_ogg", kSoundCompressed, 1, 1),
            MakeSound("snd_far_whole", kSoundDecompressOnLoad, 2, 1),
        };
        sounds[kSndMusic].fileName = "music.ogg";
        WriteSounds(builder, sounds);
        WriteAudioEntries(builder, {{a.beepWav}, {a.longWav}, {{'n', 'o', 'p', 'e'}}, {a.ogg}, {a.whole}});
        WriteAudioGroups(builder, {"audiogroup_default", "audiogroup_far"});
        ASSERT_TRUE(data.Build(builder));
        ASSERT_TRUE(LoadSoundChunk(data, "SOND") && LoadSoundChunk(data, "AGRP") && LoadSoundChunk(data, "AUDO"));
        Audio_Init();
        Audio_PrepareSounds();
        ASSERT_TRUE(Audio_State().initialised);
        device = dynamic_cast<ALCdevice_null*>(Mixer_GetContext()->device);
        ASSERT_NE(device, nullptr);
        alGetError();
    }
    void TearDown() override {
        Audio_Quit();
        Audio_SetEnabled(false);
        Mixer_ResetForTest();
        COggAudio::ForcePollingForTest(false);
        LoadSave_SetGameFile("");
        Platform_SetClockSource(m_previousClock);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Tests of the decode threads override this.
    virtual bool DecodeThreads() const { return false; }

    // One frame: 20 ms pass, the audio tick runs, then the device mixes `frames` frames.
    void Frame(int32_t frames = 960) {
        clock.Advance(20000);
        Audio_Tick();
        device->MixBlock(frames);
    }
    int32_t Play(int32_t sound, double priority = 1.0, bool loop = false) {
        return Audio_Play(SoundPlayParams_Plain(sound, priority, loop));
    }
    int32_t SourceState(int32_t voiceId) {
        const CNoise* v = Audio_FindVoice(voiceId);
        int32_t state = 0;
        if (v != nullptr) alGetSourcei(v->SourceId(), AL_SOURCE_STATE, &state);
        return state;
    }

    FakeClock clock{1000000};
    BuiltGameData data;
    std::string dir;
    ALCdevice_null* device = nullptr;

private:
    ClockSource* m_previousClock = nullptr;
};

// The audio system with the collector started: objects the test keeps hang on the global object.
class AudioSystemGcTest : public AudioSystemTest {
protected:
    void SetUp() override {
        m_global = GcTest_StartWithGlobal();
        AudioSystemTest::SetUp();
    }
    void TearDown() override {
        AudioSystemTest::TearDown();
        GcTest_CollectAllExpectEmpty();
        GcTest_RestoreDefaults();
    }
    template <typename T>
    T* Keep(T* object, const char* name) {
        QPObjectBase::SetNamedObject(m_global, name, object, 0);
        return object;
    }

    QPObjectBase* m_global = nullptr;
};
