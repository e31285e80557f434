// The sound built-ins as game code calls them, through the runner's test entry: WAV, in-memory,
// decompress-on-load and streamed Ogg sounds play on the manual null device (Ogg decoded on the main
// thread), voices end by themselves, results come in their kinds, the variadic play rules and their
// argument-count errors hold, audio group 1 loads from its file, and under -noaudio the gated
// built-ins answer undefined.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/ogg_audio.h"
#include "audio/output_devices.h"
#include "audio_run_support.h"
#include "collections/builtin_call_support.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "ogg_encoder.h"
#include "platform/os/os_clock.h"

using namespace gamedata;

namespace {

// Runs a small game through the runner and calls the sound built-ins by name from its step
// function. Run writes the music file and the file of audio group 1, clears g_seen and starts the
// game; Step makes the one-shot calls in the first frame, then polls the voices and the group load
// and mixes 20 ms of sound per frame. What the built-ins answer is gathered in g_seen, which the
// tests read after the run has ended. These constants are asset indexes and must keep the order in
// which Run lists the sounds.
enum : int32_t { kWav, kOgg, kWhole, kMusic, kFarWav, kFarOgg, kFarWhole };
// 40 frames of 20 ms are 0.8 s, twice the longest sound. The group load also has to be seen, with
// two frames to spare, within them.
constexpr int kFrames = 40;

struct Answer {
    uint32_t kind = VALUE_UNSET;
    double real = 0.0;
    std::string text;
    // Stays -1 for an answer that is no array, which sets it apart from an empty array's 0.
    int32_t length = -1;  // arrays
};

struct Seen {
    std::vector<std::string> errors;
    std::vector<Answer> answers;  // the one-shot calls of the first frame, in order
    int32_t voices[4] = {};       // WAV, Ogg, whole, music
    int endedAt[4] = {-1, -1, -1, -1};
    int groupLoadedAt = -1;
    double farPlay = 0.0;
    bool farPlaying = false;
    std::vector<double> progress;
    int frame = 0;
};
// Global because Step and the error handler are plain functions with no state of their own to
// write to.
Seen g_seen;

RValue Undefined() {
    RValue r;
    RValue_InitUndefined(r);
    return r;
}

// Calls and records the answer's kind and value.
double Record(const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(name, std::move(args));
    Answer a;
    // Numbers of three kinds end up in one field, with int32 read from its own member. Text and
    // length have to be taken before the release below, which gives up the string or array behind
    // them.
    a.kind = RValue_Kind(r);
    if (a.kind == VALUE_REAL || a.kind == VALUE_BOOL) a.real = r.real;
    if (a.kind == VALUE_INT32) a.real = r.i32;
    if (a.kind == VALUE_STRING) a.text = RValue_TextOrEmpty(r);
    if (a.kind == VALUE_ARRAY) a.length = r.array->Length();
    g_seen.answers.push_back(a);
    RValue_Release(r);
    return a.real;
}

double PlayReal(std::vector<RValue> args) {
    RValue r = CallBuiltin("audio_play_sound", std::move(args));
    // -2 marks an answer that is not a real, such as undefined, and stays apart from the -1
    // built-ins give for failure.
    const double v = RValue_Kind(r) == VALUE_REAL ? r.real : -2.0;
    RValue_Release(r);
    return v;
}

void FirstFrame() {
    // 0..3: the four kinds of sound play, the first voice being 400001.
    for (int i = 0; i < 4; ++i) g_seen.voices[i] = static_cast<int32_t>(PlayReal({Real(i), Real(1), Real(0)}));
    Record("audio_is_playing", {Real(g_seen.voices[0])});         // 0: real 1
    Record("audio_emitter_exists", {Real(0)});                    // 1: bool
    Record("audio_emitter_create", {});                           // 2: int32
    Record("audio_sound_get_audio_group", {Real(kFarWav)});       // 3: int32 1
    Record("audio_play_sound", {Real(kWav), Real(1)});            // 4: error, undefined
    Record("audio_play_sound_on", {Real(0), Real(kWav), Real(0)});  // 5: error
    Record("audio_play_sound_at", {Real(kWav), Real(0), Real(0)});  // 6: error
    Record("audio_effect_create", {});                            // 7: error
    // 8: exactly 9 arguments: gain 1, pitch 1, the sound's own start.
    const double at = Record("audio_play_sound_at",
                             {Real(kWav), Real(0), Real(0), Real(0), Real(10), Real(100), Real(1), Real(0), Real(1)});
    Record("audio_sound_get_gain", {Real(at)});                   // 9: 1
    Record("audio_sound_get_pitch", {Real(at)});                  // 10: 1
    // 11: undefined gain kept, offset 0.1.
    const double offset = Record("audio_play_sound", {Real(kWav), Real(1), Real(0), Undefined(), Real(0.1)});
    Record("audio_sound_get_gain", {Real(offset)});               // 12: 1
    Record("audio_sound_get_track_position", {Real(offset)});     // 13: 0.1
    // 14: eight arguments: every optional one ignored.
    const double eight = Record("audio_play_sound", {Real(kWav), Real(1), Real(0), Real(0.5), Real(0.1), Real(2),
                                                     Real(1), Real(9)});
    // 0.5 was passed as the gain, so a 1 here shows that it was ignored.
    Record("audio_sound_get_gain", {Real(eight)});                // 15: 1
    Record("audio_music_is_playing", {});                         // 16: real 0
    Record("audio_play_music", {Real(kWav), Real(1)});            // 17: undefined
    RValue command;
    RValue_FromText(command, "open cdaudio");
    Record("MCI_command", {command});                             // 18: ""
    Record("audio_get_listener_count", {});                       // 19: 1
    Record("audio_get_listener_info", {Real(1)});                 // 20: -1
    Record("audio_group_get_assets", {Real(5)});                  // 21: empty array
    Record("audio_group_get_assets", {Real(1)});                  // 22: three int32
    Record("audio_play_sound_ext", {Real(3)});                    // 23: no struct: -1
    Record("audio_emitter_bus", {Real(0), Real(5)});              // 24: error
    Record("audio_effect_create", {Real(2), Real(7)});            // 25: a struct, the number ignored
    // The order of these three matters: the group is not loaded yet, the first request is accepted
    // with 1, and a second one for the same group is turned down with 0.
    Record("audio_group_is_loaded", {Real(1)});                   // 26: 0
    Record("audio_group_load", {Real(1)});                        // 27: 1
    Record("audio_group_load", {Real(1)});                        // 28: 0
    Record("audio_exists", {Real(g_seen.voices[0])});             // 29: real 1
    Record("audio_system_is_available", {});                      // 30: bool
    Record("audio_sound_is_playable", {Real(kWav)});              // 31: real 1
    Record("audio_bus_get_emitters", {Real(0)});                  // 32: empty array
}

void Step(CInstance*, CInstance*) {
    const int frame = g_seen.frame++;
    if (frame == 0) FirstFrame();
    // The first frame's calls run without audio too, since the no-audio test reads their answers.
    // Polling the voices and mixing into the device are for runs with sound.
    if (Audio_State().noAudio) return;
    for (int i = 0; i < 4; ++i) {
        RValue playing = CallBuiltin("audio_is_playing", {Real(g_seen.voices[i])});
        if (g_seen.endedAt[i] < 0 && playing.real == 0.0) g_seen.endedAt[i] = frame;
    }
    if (g_seen.groupLoadedAt < 0) {
        RValue progress = CallBuiltin("audio_group_load_progress", {Real(1)});
        g_seen.progress.push_back(progress.real);
        RValue loaded = CallBuiltin("audio_group_is_loaded", {Real(1)});
        if (loaded.real == 1.0) {
            g_seen.groupLoadedAt = frame;
            // Played in the very frame that reports the group as loaded, to show that its sounds
            // are usable from then on.
            g_seen.farPlay = PlayReal({Real(kFarOgg), Real(1), Real(0)});
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the load thread runs in real time
        }
    } else if (frame == g_seen.groupLoadedAt + 2) {
        // Two frames are 40 ms into a sound of 0.3 s, so the voice has to be playing still.
        g_seen.farPlaying = CallBuiltin("audio_is_playing", {Real(g_seen.farPlay)}).real == 1.0;
    }
    // 20 ms of sound per frame, and 20 ms of clock for the next tick.
    static_cast<ALCdevice_null*>(Mixer_GetContext()->device)->MixBlock(960);
    Platform_SleepMicros(20000, false);
}

class SoundBuiltins : public AudioRunTest {
protected:
    void SetUp() override {
        // Decoding on the main thread ties each voice's end to the frames mixed, not to the timing
        // of a thread.
        COggAudio::ForcePollingForTest(true);
        m_previousHandler = Error_SetHandler([](const char* text) { g_seen.errors.emplace_back(text); });
    }
    void TearDown() override {
        // The handler and the polling switch outlive this fixture, so both have to be put back for
        // the tests that follow.
        Error_SetHandler(m_previousHandler);
        COggAudio::ForcePollingForTest(false);
    }
    RunnerTestResult Run(std::vector<std::string> arguments) {
        const std::string dir = GameDir();
        SoundGame game;
        // The number after the kind picks an entry of game.entries: 0 is the WAV, 1 the Ogg, 2 the
        // whole decode. In the last three sounds a final 1 names audio group 1, whose own file
        // holds the same three entries in the same order.
        game.sounds = {MakeSound("snd_wav", kSoundUncompressed, 0),
                       MakeSound("snd_ogg", kSoundCompressed, 1),
                       MakeSound("snd_whole", kSoundDecompressOnLoad, 2),
                       MakeSound("snd_music", kSoundStreamed, 0),
                       MakeSound("snd_far_wav", kSoundUncompressed, 0, 1),
                       MakeSound("snd_far_ogg", kSoundCompressed, 1, 1),
                       MakeSound("snd_far_whole", kSoundDecompressOnLoad, 2, 1)};
        game.sounds[kMusic].fileName = "music.ogg";
        // The lengths decide when the voices must end: 8820 / 44100 = 0.2 s, 13230 / 44100 = 0.3
        // s, 4410 / 22050 = 0.2 s and 8820 / 22050 = 0.4 s. Changing one means changing the
        // expected frames in the test.
        const std::vector<uint8_t> wav = MakeWav(SynthesizeTone16(8820, 1, 44100, 880.0, 0.5), 1, 16, 44100);
        const std::vector<uint8_t> ogg = EncodeOggVorbis(SynthesizeTone16(13230, 2, 44100, 440.0, 0.5), 2, 44100);
        const std::vector<uint8_t> whole = EncodeOggVorbis(SynthesizeTone16(4410, 1, 22050, 330.0, 0.5), 1, 22050);
        const std::vector<uint8_t> music = EncodeOggVorbis(SynthesizeTone16(8820, 1, 22050, 220.0, 0.5), 1, 22050);
        game.entries = {{wav}, {ogg}, {whole}};
        game.groups = {"audiogroup_default", "audiogroup_far"};
        std::string error;
        EXPECT_TRUE(WriteBytesFile(dir + "/music.ogg", music, &error)) << error;
        EXPECT_TRUE(WriteAudioGroupFile(dir + "/audiogroup1.dat", {{wav}, {ogg}, {whole}}, &error)) << error;
        // An earlier test's answers and frame count would otherwise still be there, and the
        // first-frame calls would not run again.
        g_seen = Seen{};
        return RunGame(dir, game, Step, kFrames, std::move(arguments));
    }

private:
    ScriptErrorHandler m_previousHandler = nullptr;
};

TEST_F(SoundBuiltins, GameCodePlaysEveryKindOfSoundAndTheVoicesEndByThemselves) {
    const RunnerTestResult run = Run({});
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_seen.voices[0], 400001);
    EXPECT_EQ(g_seen.voices[3], 400004);
    // Each voice stops playing within a frame after its sound ran out (WAV 0.2 s, Ogg 0.3 s,
    // whole 0.2 s, stream 0.4 s; a frame mixes 20 ms).
    const int last[4] = {11, 16, 11, 21};
    for (int i = 0; i < 4; ++i) {
        // The expected frame is the length in frames of 20 ms plus one for the release: 0.3 s is
        // 15 frames, so 16. Two frames of slack are allowed either way.
        EXPECT_GE(g_seen.endedAt[i], last[i] - 2) << "sound " << i;
        EXPECT_LE(g_seen.endedAt[i], last[i] + 2) << "sound " << i;
    }
    EXPECT_FALSE(run.Logged("Error (thread index", true)) << run.Text();
    EXPECT_FALSE(run.Logged("OpenAL error", true)) << run.Text();

    const std::vector<Answer>& a = g_seen.answers;
    // Stops the test here if the count differs, as the lookups by position below would read past
    // the end.
    ASSERT_EQ(a.size(), 33u);
    struct Expect {
        int index;
        uint32_t kind;
        double real;
    };
    const Expect kinds[] = {
        {0, VALUE_REAL, 1},   {1, VALUE_BOOL, 0},    {2, VALUE_INT32, 0},  {3, VALUE_INT32, 1},
        {4, VALUE_UNDEFINED, 0}, {5, VALUE_UNDEFINED, 0}, {6, VALUE_UNDEFINED, 0}, {7, VALUE_UNDEFINED, 0},
        {9, VALUE_REAL, 1},   {10, VALUE_REAL, 1},   {12, VALUE_REAL, 1},   {15, VALUE_REAL, 1},
        {16, VALUE_REAL, 0},  {17, VALUE_UNDEFINED, 0}, {19, VALUE_REAL, 1}, {20, VALUE_REAL, -1},
        {23, VALUE_REAL, -1}, {24, VALUE_UNDEFINED, 0}, {26, VALUE_REAL, 0}, {27, VALUE_REAL, 1},
        {28, VALUE_REAL, 0},  {29, VALUE_REAL, 1},   {30, VALUE_BOOL, 1},   {31, VALUE_REAL, 1},
    };
    // Answers missing from the table are checked one by one below, except 11 and 14: these are
    // voices, and show through the gain and position read back from them.
    for (const Expect& e : kinds) {
        EXPECT_EQ(a[e.index].kind, e.kind) << "answer " << e.index;
        EXPECT_EQ(a[e.index].real, e.real) << "answer " << e.index;
    }
    EXPECT_GT(a[8].real, 400000) << "audio_play_sound_at with exactly 9 arguments plays";
    EXPECT_NEAR(a[13].real, 0.1, 1e-4) << "the offset argument";
    EXPECT_EQ(a[18].kind, VALUE_STRING);
    EXPECT_EQ(a[18].text, "");
    EXPECT_EQ(a[21].length, 0);
    EXPECT_EQ(a[22].length, 3);
    EXPECT_EQ(a[25].kind, VALUE_OBJECT);
    EXPECT_EQ(a[32].kind, VALUE_ARRAY);
    EXPECT_EQ(a[32].length, 0);
    // Comparing the whole list also fixes the order and shows that no other call raised an error,
    // audio_play_music included, though it answers undefined.
    EXPECT_EQ(g_seen.errors,
              (std::vector<std::string>{"audio_play_sound requires at least 3 arguments",
                                        "audio_play_sound_on requires at least 4 arguments",
                                        "audio_play_sound_at requires at least 9 arguments",
                                        "audio_effect_create requires at least 1 argument",
                                        "audio_emitter_bus argument 1 is not an audio bus"}));
    EXPECT_TRUE(run.Logged("audio_music_is_playing :: deprecated function\n"));
    EXPECT_TRUE(run.Logged("Error: No sound found for asset index -1\n"));

    // Group 1 loaded from its file on its thread; its sounds play once the tick saw it loaded.
    ASSERT_GE(g_seen.groupLoadedAt, 1) << run.Text();
    // The load was requested twice, yet the group may be loaded just once.
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "Audio group 1 -> Loaded\n"), 1);
    EXPECT_TRUE(run.Logged("Audio group 1 -> Loading...\n"));
    EXPECT_GT(g_seen.farPlay, 400000);
    EXPECT_TRUE(g_seen.farPlaying);
    // The group holds three sounds, so progress moves in whole percents of thirds.
    for (double p : g_seen.progress) EXPECT_TRUE(p == 0 || p == 33 || p == 66 || p == 100) << p;
}

TEST_F(SoundBuiltins, UnderNoAudioTheGatedBuiltInsAnswerUndefined) {
    const RunnerTestResult run = Run({"-noaudio"});
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const std::vector<Answer>& a = g_seen.answers;
    // The same 33 calls were made, so the positions mean the same as in the run with sound.
    ASSERT_EQ(a.size(), 33u);
    for (int i : {0, 1, 2, 3, 8, 9, 16, 19, 22, 27, 29}) EXPECT_EQ(a[i].kind, VALUE_UNDEFINED) << "answer " << i;
    EXPECT_EQ(g_seen.voices[0], -2) << "audio_play_sound answers undefined";
    EXPECT_TRUE(g_seen.errors.empty()) << "not even the argument counts are checked";
    EXPECT_EQ(a[18].kind, VALUE_STRING) << "MCI_command still answers";
    EXPECT_EQ(a[30].kind, VALUE_BOOL);
    EXPECT_EQ(a[30].real, 1.0);
    EXPECT_EQ(a[31].kind, VALUE_REAL);
    EXPECT_EQ(a[31].real, 0.0) << "audio_sound_is_playable answers, with 0";
    EXPECT_FALSE(run.Logged("deprecated function", true));
}

}  // namespace
