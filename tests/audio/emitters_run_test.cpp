// Emitters and bus effects as game code drives them, through the runner's test entry on the manual
// null device: the object makes an emitter, sends it to a bus of its own, sets inverse-clamped
// falloff, plays a looping tone on it and moves it away, and the level of each mixed frame follows
// the model; a square tremolo in the bus's first slot mutes half of every 0.2 s.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"
#include "audio_run_support.h"
#include "collections/builtin_call_support.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "platform/os/os_clock.h"

using namespace gamedata;

namespace {

constexpr int kPhaseFrames = 5;
constexpr double kDistances[] = {100, 200, 400, 800};
constexpr int kFrames = 1 + kPhaseFrames * 4;

struct Seen {
    int frame = 0;
    double emitter = -2;
    double voice = -2;
    bool onBus = false;
    std::vector<int> peaks;  // per frame, of the first channel
    std::vector<std::string> errors;
};
Seen g_seen;

double CallReal(const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(name, std::move(args));
    const double v = RValue_Kind(r) == VALUE_INT32 ? r.i32 : RValue_Kind(r) == VALUE_REAL ? r.real : -2.0;
    RValue_Release(r);
    return v;
}

int PeakOfNextBlock() {
    ALCdevice_null* device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
    const auto* block = static_cast<const int16_t*>(device->MixBlock(960));
    int peak = 0;
    for (int f = 0; f < 960; ++f) peak = std::max(peak, std::abs(static_cast<int>(block[f * device->channelCount])));
    return peak;
}

// A property store as compiled code makes it.
void SetProperty(QPObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
    Variable_SetOnObject(object, Variable_SlotIdForName(name), index, &value);
}

void Step(CInstance*, CInstance*) {
    const int frame = g_seen.frame++;
    if (frame == 0) {
        g_seen.emitter = CallReal("audio_emitter_create", {});
        RValue bus = CallBuiltin("audio_bus_create", {});
        QPObjectBase::SetNamedObject(Global_Object(), "test_bus", bus.object, 0);
        CallBuiltin("audio_emitter_bus", {Real(g_seen.emitter), bus});
        CallBuiltin("audio_falloff_set_model", {Real(2)});
        CallBuiltin("audio_emitter_falloff", {Real(g_seen.emitter), Real(100), Real(1000), Real(1)});
        g_seen.voice = CallReal("audio_play_sound_on", {Real(g_seen.emitter), Real(0), Real(1), Real(1)});
        RValue onBus = CallBuiltin("audio_bus_get_emitters", {bus});
        g_seen.onBus = RValue_Kind(onBus) == VALUE_ARRAY && onBus.array->Length() == 1;
        RValue_Release(onBus);
    }
    // Straight ahead of the listener, further away every phase.
    if ((frame - 1) % kPhaseFrames == 0 && frame <= kPhaseFrames * 4) {
        const double d = kDistances[(frame - 1) / kPhaseFrames];
        CallBuiltin("audio_emitter_position", {Real(g_seen.emitter), Real(0), Real(0), Real(d)});
    }
    g_seen.peaks.push_back(PeakOfNextBlock());
    Platform_SleepMicros(20000, false);
}

// The emitter at the listener on a bus whose first slot holds a square tremolo at 5 Hz.
void TremoloStep(CInstance*, CInstance*) {
    const int frame = g_seen.frame++;
    if (frame == 0) {
        g_seen.emitter = CallReal("audio_emitter_create", {});
        RValue bus = CallBuiltin("audio_bus_create", {});
        QPObjectBase::SetNamedObject(Global_Object(), "test_bus", bus.object, 0);
        RValue tremolo = CallBuiltin("audio_effect_create", {Real(6)});
        SetProperty(tremolo.object, "shape", Real(3));
        SetProperty(tremolo.object, "rate", Real(5));
        SetProperty(tremolo.object, "intensity", Real(1));
        SetProperty(bus.object, "effects", tremolo, 0);
        CallBuiltin("audio_emitter_bus", {Real(g_seen.emitter), bus});
        g_seen.voice = CallReal("audio_play_sound_on", {Real(g_seen.emitter), Real(0), Real(1), Real(1)});
    }
    g_seen.peaks.push_back(PeakOfNextBlock());
    Platform_SleepMicros(20000, false);
}

class EmitterRun : public AudioRunTest {
protected:
    void SetUp() override {
        m_previousHandler = Error_SetHandler([](const char* text) { g_seen.errors.emplace_back(text); });
    }
    void TearDown() override { Error_SetHandler(m_previousHandler); }

private:
    ScriptErrorHandler m_previousHandler = nullptr;
};

SoundGame ToneGame() {
    SoundGame game;
    game.sounds = {MakeSound("snd_tone", kSoundUncompressed, 0)};
    game.entries = {{MakeWav(SynthesizeTone16(44100, 1, 44100, 440.0, 0.5), 1, 16, 44100)}};
    return game;
}

TEST_F(EmitterRun, TheLevelFallsAsTheModelSaysWhileTheEmitterMovesAway) {
    g_seen = Seen{};
    const RunnerTestResult run = RunGame(GameDir(), ToneGame(), Step, kFrames);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(g_seen.errors.empty()) << g_seen.errors.front();
    EXPECT_EQ(g_seen.emitter, 0);
    EXPECT_GT(g_seen.voice, 400000);
    EXPECT_TRUE(g_seen.onBus);
    ASSERT_EQ(g_seen.peaks.size(), static_cast<size_t>(kFrames));
    // The last frame of each phase: inverse distance, clamped: 100 / d.
    const double reference = g_seen.peaks[kPhaseFrames];
    ASSERT_GT(reference, 3000);
    for (int phase = 1; phase < 4; ++phase) {
        const double expected = 100.0 / kDistances[phase];
        EXPECT_NEAR(g_seen.peaks[kPhaseFrames * (phase + 1)] / reference, expected, expected * 0.03)
            << kDistances[phase];
    }
    EXPECT_FALSE(run.Logged("OpenAL error", true)) << run.Text();
}

TEST_F(EmitterRun, ASquareTremoloOnTheEmittersBusMutesHalfOfEveryCycle) {
    g_seen = Seen{};
    const RunnerTestResult run = RunGame(GameDir(), ToneGame(), TremoloStep, 30);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(g_seen.errors.empty()) << g_seen.errors.front();
    EXPECT_GT(g_seen.voice, 400000);
    ASSERT_EQ(g_seen.peaks.size(), 30u);
    // A cycle is ten 20 ms frames: the first four silent whole, the fifth rising at its very end.
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int f = 0; f < 4; ++f) EXPECT_EQ(g_seen.peaks[cycle * 10 + f], 0) << cycle * 10 + f;
        for (int f = 5; f < 9; ++f) EXPECT_GT(g_seen.peaks[cycle * 10 + f], 3000) << cycle * 10 + f;
    }
}

}  // namespace
