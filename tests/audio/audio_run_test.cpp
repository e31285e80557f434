// A whole game run through the runner's test entry on a builder-made data file with sounds: audio
// starts with the options' audio bit, every group-0 WAV becomes a mixer buffer, the frames run with
// the audio tick, and shutdown frees it all; with -noaudio nothing of it starts.
#include <string>
#include <vector>

#include "audio/audio_bus.h"
#include "audio/audio_system.h"
#include "audio/audio_variables.h"
#include "audio/mixer_context.h"
#include "audio_run_support.h"
#include "platform/os/os_clock.h"

using namespace gamedata;

namespace {

// What the Step event saw on its first frame.
struct Seen {
    int steps = 0;
    int passes = 0;
    bool initialised = false;
    bool context = false;
    bool mainBus = false;
    int32_t groups = -1;
    std::vector<int32_t> sizes, channels, bits, rates;
    std::vector<float> lengths;
    int32_t groupOneBuffer = 0;
    int64_t tickTime = 0;
    int64_t stepTime = 0;
};
Seen g_seen;

void Step(CInstance*, CInstance*) {
    // The frame's audio tick runs before its Step: the second frame (the first present waited once,
    // so game time has moved) sees the tick stamped with its own time.
    if (g_seen.steps == 1) {
        g_seen.tickTime = Audio_State().tickTime;
        g_seen.stepTime = Platform_TimeMicros();
    }
    // Recorded afresh on the first frame of each pass (three frames a pass).
    if (g_seen.steps++ % 3 != 0) return;
    ++g_seen.passes;
    g_seen.sizes.clear(), g_seen.channels.clear(), g_seen.bits.clear(), g_seen.rates.clear(), g_seen.lengths.clear();
    const AudioState& audio = Audio_State();
    g_seen.initialised = audio.initialised;
    g_seen.context = Mixer_GetContext() != nullptr;
    g_seen.mainBus = AudioBus_Main() != nullptr;
    g_seen.groups = audio.groups.Count();
    for (int32_t i = 0; i < 2; ++i) {
        const cAudio_Sound* sound = Audio_GetSound(i);
        int32_t size = 0, count = 0, width = 0, rate = 0;
        alGetBufferi(sound->mixerBuffer, AL_SIZE, &size);
        alGetBufferi(sound->mixerBuffer, AL_CHANNELS, &count);
        alGetBufferi(sound->mixerBuffer, AL_BITS, &width);
        alGetBufferi(sound->mixerBuffer, AL_FREQUENCY, &rate);
        g_seen.sizes.push_back(size);
        g_seen.channels.push_back(count);
        g_seen.bits.push_back(width);
        g_seen.rates.push_back(rate);
        g_seen.lengths.push_back(Audio_GetSoundLength(i));
    }
    g_seen.groupOneBuffer = Audio_GetSound(2)->mixerBuffer;
}

class AudioRun : public AudioRunTest {
protected:
    RunnerTestResult Run(std::vector<std::string> arguments) {
        SoundGame game;
        const char* names[3] = {"snd_a", "snd_b", "snd_far"};
        for (int i = 0; i < 3; ++i) game.sounds.push_back(MakeSound(names[i], kSoundUncompressed, i));
        game.sounds[2].group = 1;  // its data would come from audiogroup1.dat
        const std::vector<uint8_t> wav = MakeWav(SynthesizeTone16(44100, 2, 44100, 440.0, 0.5), 2, 16, 44100);
        game.entries = {{wav}, {wav}, {wav}};
        game.groups = {"audiogroup_default", "audiogroup_far"};
        g_seen = Seen{};
        return RunGame(GameDir(), game, Step, 3, std::move(arguments));
    }
};

TEST_F(AudioRun, SoundsBecomeBuffersAndEverythingShutsDown) {
    const RunnerTestResult run = Run({});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 3);
    EXPECT_EQ(g_seen.steps, 3);
    EXPECT_TRUE(g_seen.initialised);
    EXPECT_TRUE(g_seen.context);
    EXPECT_TRUE(g_seen.mainBus);
    EXPECT_EQ(g_seen.groups, 2);
    EXPECT_EQ(g_seen.sizes, (std::vector<int32_t>{176400, 176400}));
    EXPECT_EQ(g_seen.channels, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(g_seen.bits, (std::vector<int32_t>{16, 16}));
    EXPECT_EQ(g_seen.rates, (std::vector<int32_t>{44100, 44100}));
    EXPECT_EQ(g_seen.lengths, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_LE(g_seen.groupOneBuffer, 0) << "group 1 loads from its own file";
    EXPECT_GT(g_seen.stepTime, 0);
    EXPECT_EQ(g_seen.tickTime, g_seen.stepTime) << "the audio tick ran before the Step";
    EXPECT_TRUE(run.Logged("Audio_Init()\n"));
    EXPECT_TRUE(run.Logged("AudioGroup_Load()\n"));
    EXPECT_FALSE(run.Logged("OpenAL error", true)) << run.Text();
    EXPECT_EQ(Mixer_GetContext(), nullptr);
    EXPECT_EQ(AudioBusManager_Get(), nullptr);
    EXPECT_EQ(Audio_State().sounds.Length(), 0);
}

TEST_F(AudioRun, AGameStartedAgainByExitHasItsOwnMixer) {
    // The first pass ends with its frames and -exit starts the same game again in this process.
    const std::string game = (std::filesystem::temp_directory_path() / "audio-run" / "data.win").string();
    const RunnerTestResult run = Run({"-exit", game});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_seen.passes, 2) << run.Text();
    EXPECT_TRUE(g_seen.context) << "the second pass has a mixer context";
    EXPECT_TRUE(g_seen.initialised);
    EXPECT_EQ(g_seen.sizes, (std::vector<int32_t>{176400, 176400}));
    EXPECT_EQ(Mixer_GetContext(), nullptr);
}

TEST_F(AudioRun, NoAudioStartsNothing) {
    const RunnerTestResult run = Run({"-noaudio"});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_seen.steps, 3);
    EXPECT_FALSE(g_seen.initialised);
    EXPECT_FALSE(g_seen.context);
    EXPECT_FALSE(g_seen.mainBus);
    EXPECT_EQ(g_seen.groups, 0) << "AGRP is not read";
    EXPECT_EQ(g_seen.sizes, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(g_seen.lengths, (std::vector<float>{-1.0f, -1.0f}));
    EXPECT_FALSE(run.Logged("AudioGroup_Load()\n"));
    EXPECT_EQ(Audio_State().sounds.Length(), 0);
}

}  // namespace
