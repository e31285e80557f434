// The high-pass and low-pass filters, the reverb and the tremolo on generated signals, made through
// the factory the effect structs use. Without a mixer context the output runs at 48000 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/wavetable_lfo.h"

namespace {

// Each test makes an effect with Make, runs a generated signal through it in place with Pass, and
// compares levels or single samples with what the parameters imply. In every parameter list the
// first value is the bypass flag, 0 for active and 1 for bypassed. Level checks use Rms over a
// late window, so that the effect has settled before it is measured. The last test skips the
// effects and reads the oscillator and its tables directly.
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// AudioEffect_Create gets a bare pointer with no count, so params must hold as many values as the
// type reads. The tests pass three for a filter, four for the reverb and five for the tremolo.
std::unique_ptr<AudioEffect> Make(int32_t type, std::vector<float> params) {
    return std::unique_ptr<AudioEffect>(AudioEffect_Create(type, params.data()));
}

// The phase is computed from the frame index and starts at zero, so two calls with the same
// frequency line up sample for sample. That lets a clean tone serve as the reference for a
// processed one.
std::vector<float> Sine(double hz, int frames, int channels = 1, float offset = 0.0f) {
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f) * channels + c] = offset + static_cast<float>(std::sin(2 * kPi * hz * f / kRate));
    return out;
}

// Runs the samples through in passes of 480 frames.
void Pass(AudioEffect& effect, std::vector<float>& samples, int channels = 1) {
    // The size must be a multiple of channels, or the odd samples at the end stay unprocessed. The
    // last pass may be short: 16 mono samples make a single pass of 16 frames.
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int f = 0; f < frames; f += 480)
        effect.Process(samples.data() + static_cast<size_t>(f) * channels, channels, std::min(480, frames - f));
}

// The bounds count samples, not frames, so stereo callers double them. The end is exclusive and
// must lie above from, as the sum is divided by their difference.
double Rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

TEST(FilterEffects, HighPassKeepsATonesLevelAndRemovesAnOffset) {
    auto hpf = Make(kAudioEffectHPF2, {0, 10, 1.5f});
    std::vector<float> tone = Sine(1000, kRate, 1, 0.5f);
    Pass(*hpf, tone);
    // This reference has no offset, so the levels match only if the filter has removed the 0.5.
    const std::vector<float> clean = Sine(1000, kRate);
    // The last half second: the offset is gone and the tone within 0.1 dB.
    EXPECT_NEAR(Db(Rms(tone, kRate / 2, kRate) / Rms(clean, kRate / 2, kRate)), 0.0, 0.1);
    // One cycle of 1000 Hz is 48 samples, so the 24000 samples summed hold 500 whole cycles. The
    // tone cancels out and the mean is what remains of the offset.
    double mean = 0;
    for (int i = kRate / 2; i < kRate; ++i) mean += tone[i];
    EXPECT_NEAR(mean / (kRate / 2), 0.0, 1e-3);
}

// The tone lies a decade above the cutoff, where a second-order low-pass is about 40 dB down; the
// limit of -30 leaves room for the resonance.
TEST(FilterEffects, LowPassCutsATenfoldToneByThirtyDecibels) {
    auto lpf = Make(kAudioEffectLPF2, {0, 500, 1.5f});
    std::vector<float> tone = Sine(5000, kRate / 2);
    Pass(*lpf, tone);
    const std::vector<float> clean = Sine(5000, kRate / 2);
    EXPECT_LT(Db(Rms(tone, kRate / 4, kRate / 2) / Rms(clean, kRate / 4, kRate / 2)), -30.0);

    // Cutoff and q are clamped: 10 ... half the output rate, 1 ... 100.
    auto* filter = static_cast<Biquad2Effect*>(lpf.get());
    filter->SetParam(1, 40000.0f);
    EXPECT_EQ(filter->Cutoff(), 20000.0f);
    filter->SetParam(2, 0.0f);
    EXPECT_EQ(filter->Q(), 1.0f);
    // Read with both clamped values in force, so the extremes must still give finite coefficients.
    float set[5];
    filter->Coefficients(set);
    for (float v : set) EXPECT_TRUE(std::isfinite(v));
}

TEST(FilterEffects, ABypassedFilterPassesItsInputWhileItsStateFollows) {
    auto lpf = Make(kAudioEffectLPF2, {1, 500, 1.5f});
    // Ten passes of a constant let the bypassed filter settle at 1, the value it must continue
    // from.
    std::vector<float> ones(4800, 1.0f);
    Pass(*lpf, ones);
    for (float v : ones) ASSERT_EQ(v, 1.0f);
    lpf->SetParam(0, 0.0f);
    std::vector<float> more(16, 1.0f);
    Pass(*lpf, more);
    EXPECT_NEAR(more[0], 1.0f, 1e-4) << "leaving bypass does not start from silence";

    // The counterpart: a filter with no past starts near zero on the same input, so the check
    // above does depend on the state kept during bypass.
    auto fresh = Make(kAudioEffectLPF2, {0, 500, 1.5f});
    std::vector<float> cold(16, 1.0f);
    Pass(*fresh, cold);
    EXPECT_LT(cold[0], 0.01f);
}

TEST(ReverbEffect, RoomSizeSetsTheCombFeedbackAndTheTailDecays) {
    auto reverb = Make(kAudioEffectReverb1, {0, 0.7f, 0.1f, 0.35f});
    auto* r = static_cast<Reverb1Effect*>(reverb.get());
    float combs[3];
    // The expected feedback fits 0.28 * room + 0.7: 0.896 for 0.7 and 0.98 for 1. The other two
    // values add up to 1.
    r->CombValues(combs);
    EXPECT_FLOAT_EQ(combs[0], 0.896f);
    EXPECT_FLOAT_EQ(combs[1], 0.04f);
    EXPECT_FLOAT_EQ(combs[2], 0.96f);
    r->SetParam(1, 1.0f);
    r->SetParam(3, 1.0f);  // all wet, after a 720-frame glide
    r->CombValues(combs);
    EXPECT_FLOAT_EQ(combs[0], 0.98f);

    std::vector<float> signal(static_cast<size_t>(kRate) * 6 * 2, 0.0f);
    for (int f = 0; f < 480; ++f) signal[f * 2] = signal[f * 2 + 1] = 1.0f;  // a 10 ms burst
    Pass(*reverb, signal, 2);
    // Indices are doubled for two channels. The windows cover 0.5 to 1 s, 3 to 4 s and 5 to 6 s,
    // all well after the burst and the glide.
    const double first = Rms(signal, 2 * kRate / 2, 2 * kRate);
    const double third = Rms(signal, 2 * 3 * kRate, 2 * 4 * kRate);
    const double sixth = Rms(signal, 2 * 5 * kRate, 2 * 6 * kRate);
    EXPECT_GT(third, first * 0.01) << "the tail lasts";
    EXPECT_LT(third, first);
    EXPECT_LT(sixth, third) << "and decays";
    for (float v : signal) ASSERT_TRUE(std::isfinite(v));
}

TEST(ReverbEffect, ABypassedReverbPassesItsInputButKeepsFillingItsCombs) {
    auto reverb = Make(kAudioEffectReverb1, {1, 0.7f, 0.1f, 0.5f});
    std::vector<float> burst = Sine(440, 4800, 2);
    const std::vector<float> original = burst;
    Pass(*reverb, burst, 2);
    EXPECT_EQ(burst, original);
    reverb->SetParam(0, 0.0f);
    // With silence going in, whatever comes out was stored in the reverb earlier.
    std::vector<float> silence(4800 * 2, 0.0f);
    Pass(*reverb, silence, 2);
    EXPECT_GT(Rms(silence, 0, silence.size()), 1e-3) << "the tail of what played during the bypass";
}

// A constant signal of 1 on two channels through the tremolo.
std::vector<float> Tremolo(std::vector<float> params, int frames) {
    auto tremolo = Make(kAudioEffectTremolo, std::move(params));
    std::vector<float> ones(static_cast<size_t>(frames) * 2, 1.0f);
    Pass(*tremolo, ones, 2);
    return ones;
}

TEST(TremoloEffect, ASquareTremoloMutesHalfOfEveryCycle) {
    // Rate 5: a cycle of 0.2 s (9600 frames), muted while the square is low.
    const std::vector<float> out = Tremolo({0, 5, 1, 0, kLFOSquare}, 3 * 9600);
    // The square switches at frame 4800 of each cycle. The gaps around that point and before the
    // cycle's end leave room for the edge.
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int f = cycle * 9600; f < cycle * 9600 + 4700; ++f) ASSERT_NEAR(out[f * 2], 0.0f, 1e-5) << f;
        for (int f = cycle * 9600 + 4900; f < cycle * 9600 + 9500; ++f) ASSERT_NEAR(out[f * 2], 1.0f, 1e-5) << f;
    }
    // Offset 0.5: the odd channels sound while the even ones are muted.
    const std::vector<float> offset = Tremolo({0, 5, 1, 0.5f, kLFOSquare}, 9600);
    for (int f = 0; f < 4700; ++f) {
        ASSERT_NEAR(offset[f * 2], 0.0f, 1e-5) << f;
        ASSERT_NEAR(offset[f * 2 + 1], 1.0f, 1e-5) << f;
    }
}

TEST(TremoloEffect, RateZeroHoldsAConstantFactorAndBypassPassesTheInput) {
    const std::vector<float> held = Tremolo({0, 0, 0.5f, 0.5f, kLFOTriangle}, 4800);
    for (int f = 1; f < 4800; ++f) {
        ASSERT_NEAR(held[f * 2], held[0], 1e-6);
        ASSERT_NEAR(held[f * 2 + 1], held[1], 1e-6);
    }
    // The factors fit 1 - intensity * (1 - wave): wave 0 gives 0.5 and wave 1 gives 1.
    EXPECT_NEAR(held[0], 0.5f, 1e-5) << "phase 0 of the triangle is 0: half the level at intensity 0.5";
    EXPECT_NEAR(held[1], 1.0f, 1e-5) << "half a cycle ahead the triangle is at its peak";
    const std::vector<float> bypassed = Tremolo({1, 5, 1, 0, kLFOSquare}, 4800);
    for (float v : bypassed) ASSERT_EQ(v, 1.0f);
}

TEST(WavetableOscillator, PhaseOffsetsWrapAndTheTablesHoldTheShapes) {
    WavetableLFO lfo;
    lfo.SetOffset(1.0f);
    EXPECT_EQ(lfo.Phase(), 0.0f) << "a whole cycle ahead is where it started";
    lfo.SetOffset(0.25f);
    EXPECT_EQ(lfo.Phase(), 0.25f);
    // An offset replaces the one before it: going from 0.25 back to 0 returns the phase to 0.
    lfo.SetOffset(0.0f);
    EXPECT_EQ(lfo.Phase(), 0.0f);
    lfo.SetRate(NAN);
    EXPECT_EQ(lfo.Rate(), 0.0f);
    lfo.SetShape(9);
    EXPECT_EQ(lfo.Shape(), kLFOTriangle);

    struct Entry {
        int32_t shape;
        int j;
        float value;
    };
    // The values fit 512 entries per cycle in the range 0 to 1: the saw at 128 is 128 / 512 =
    // 0.25. The sine is raised, with its low point at entry 0 and its peak at 256.
    for (const Entry& e : {Entry{kLFOInverseSaw, 128, 0.75f}, {kLFOSaw, 128, 0.25f}, {kLFOSine, 0, 0.0f},
                           {kLFOSine, 256, 1.0f}, {kLFOSquare, 255, 0.0f}, {kLFOSquare, 256, 1.0f},
                           {kLFOTriangle, 128, 0.5f}, {kLFOTriangle, 384, 0.5f}}) {
        const float* table = WavetableLFO::Table(e.shape);
        ASSERT_NE(table, nullptr);
        EXPECT_NEAR(table[e.j], e.value, 1e-6) << e.shape << " " << e.j;
    }

    // A saw at the top rate: the value is the phase, taken before the step.
    WavetableLFO saw;
    saw.SetShape(kLFOSaw);
    saw.SetSampleRate(kRate);
    saw.SetRate(100.0f);
    EXPECT_EQ(saw.Rate(), 20.0f);
    EXPECT_EQ(saw.Next(), 0.0f);
    // One step is about 0.0004 of a cycle, less than a quarter of a table entry, so the result has
    // to lie between two entries.
    EXPECT_NEAR(saw.Next(), 20.0f / kRate, 1e-7);
}

}  // namespace
