// Effect processing: sample blocks, smoothing, and the exact arithmetic of the gain, bitcrusher and
// delay effects. Without a mixer context the effects take the default output (48000 Hz, stereo).
#include "audio/audio_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/audio_buffer.h"

namespace {

// Processes samples in blocks of `block` frames, as the mixing passes would.
void ProcessInBlocks(AudioEffect& effect, std::vector<float>& samples, int channels, int block) {
    // Samples are interleaved, so 200 samples in two channels are 100 frames.
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int f = 0; f < frames; f += block) {
        // The last block takes what is left: 100 frames in blocks of 7 make 14 full blocks and one
        // of 2.
        const int n = frames - f < block ? frames - f : block;
        effect.Process(samples.data() + static_cast<size_t>(f) * channels, channels, n);
    }
}

TEST(AudioBuffers, ResizeZeroesAndKeepsAtLeastOneChannelAndFrame) {
    AudioBuffer buffer;
    buffer.Resize(0, 0);
    EXPECT_EQ(buffer.Channels(), 1u);
    EXPECT_EQ(buffer.Frames(), 1u);
    buffer.Resize(2, 4);
    // Channel 1, frame 3 is the last of the 2 x 4 = 8 samples, hence index 7 below.
    buffer.SetSample(1, 3, 0.5f);
    buffer.SetSample(2, 0, 9.0f);  // outside: ignored
    EXPECT_EQ(buffer.Samples()[7], 0.5f);
    // Frame 4 is one past the end; such a read gives 0 instead of touching memory outside the
    // buffer.
    EXPECT_EQ(buffer.GetSample(1, 4), 0.0f);
    buffer.Resize(1, 8);  // each dimension keeps its largest: room for 2 x 8 now
    const float* grown = buffer.Samples();
    buffer.Resize(2, 4);
    EXPECT_EQ(buffer.GetSample(1, 3), 0.0f) << "a resize zeroes";
    buffer.Resize(1, 8);
    // Eight frames in two channels were never asked for together, yet they fit, because the block
    // grew to the largest of each dimension.
    buffer.Resize(2, 8);
    EXPECT_EQ(buffer.Samples(), grown) << "shapes within what was held reuse the block";
}

TEST(AudioSmoothing, RampsGlideOver720FramesAndSmoothersNeverOvershoot) {
    LinearRamp ramp(0.0f);
    ramp.Set(1.0f);
    float value = 0.0f;
    // 360 of the 720 steps cover half of the way from 0 to 1. The tolerance allows for float error
    // adding up over the steps.
    for (int i = 0; i < 360; ++i) value = ramp.Next();
    EXPECT_NEAR(value, 0.5f, 1e-5);
    for (int i = 0; i < 360; ++i) value = ramp.Next();
    EXPECT_NEAR(value, 1.0f, 1e-5);
    EXPECT_EQ(ramp.Next(), 1.0f) << "the target once the ramp is done";

    const float params[2] = {0.0f, 1.0f};
    GainEffect gain(params);
    // The gain was 1 at construction, so the change starts a glide. Each frame keeps about 0.974
    // of the previous gain, which leaves roughly 0.073 after 100 frames.
    gain.SetParam(1, 0.0f);
    std::vector<float> ones(100, 1.0f);
    gain.Process(ones.data(), 1, 100);
    EXPECT_NEAR(ones[99], std::pow(0.97415978, 100.0), 1e-4);
    // Strictly falling and still above 0 at the end means the gain approaches its target without
    // passing it.
    for (int i = 1; i < 100; ++i) ASSERT_LT(ones[i], ones[i - 1]);
    EXPECT_GT(ones[99], 0.0f);
}

TEST(AudioEffects, BitcrusherQuantisesPositiveAndNegativeSamplesDifferently) {
    const float params[5] = {0.0f, 1.0f, 1.0f, 16.0f, 1.0f};
    BitcrusherEffect crusher(params);
    std::vector<float> samples = {0.3f, -0.3f};
    crusher.Process(samples.data(), 2, 1);
    // Positive samples scale by 32767 and negative ones by 32768: 9830.1 and -9830.4 round to 9830
    // and -9830, each divided by its own scale.
    EXPECT_EQ(samples[0], std::round(32767.0f * 0.3f) / 32767.0f);
    EXPECT_EQ(samples[1], std::round(32768.0f * -0.3f) / 32768.0f);

    // A gain of 4 turns 0.5 and -0.5 into 2 and -2, which must be clipped to full scale before
    // quantising.
    const float loud[5] = {0.0f, 4.0f, 1.0f, 16.0f, 1.0f};
    BitcrusherEffect clipped(loud);
    samples = {0.5f, -0.5f};
    clipped.Process(samples.data(), 2, 1);
    EXPECT_EQ(samples[0], 1.0f);
    EXPECT_EQ(samples[1], -1.0f);
}

TEST(AudioEffects, BitcrusherHoldsEachCaptureForFactorFrames) {
    const float params[5] = {0.0f, 1.0f, 20.0f, 8.0f, 1.0f};
    BitcrusherEffect crusher(params);
    std::vector<float> samples(100);
    for (int f = 0; f < 100; ++f) samples[f] = static_cast<float>(f) / 100.0f;
    // 7 does not divide 20, so a capture has to survive from one call to the next: the second one
    // falls on frame 20, the last frame of the third block.
    ProcessInBlocks(crusher, samples, 1, 7);
    // `f - f % 20` is the frame of the latest capture; frame 47, for example, must repeat frame
    // 40.
    for (int f = 0; f < 100; ++f) ASSERT_EQ(samples[f], samples[f - f % 20]) << f;
    // Without this check a constant output would pass the loop above.
    EXPECT_NE(samples[20], samples[0]);
}

TEST(AudioEffects, DelayRepeatsAnImpulse9601FramesLaterHalvingEachTime) {
    // 0.2 seconds at 48000 Hz are 9600 frames, and the echo comes out one frame after that. The
    // feedback of 0.5 halves the second echo, at 2 x 9601 = 19202.
    const float params[4] = {0.0f, 0.2f, 0.5f, 1.0f};
    DelayEffect delay(params);
    std::vector<float> samples(2 * 20000, 0.0f);
    samples[0] = 1.0f;
    // The first echo falls on the second frame of the seventh block, so the line and its position
    // must carry over between calls.
    ProcessInBlocks(delay, samples, 2, 1600);
    EXPECT_EQ(samples[2 * 9601], 1.0f);
    EXPECT_EQ(samples[2 * 9600], 0.0f);
    EXPECT_EQ(samples[2 * 9602], 0.0f);
    EXPECT_EQ(samples[2 * 19202], 0.5f);
    EXPECT_EQ(samples[2 * 9601 + 1], 0.0f) << "channels keep their own lines";
}

TEST(AudioEffects, ABypassedDelayPassesItsInputButKeepsRecording) {
    const float params[4] = {1.0f, 0.2f, 0.0f, 1.0f};
    DelayEffect delay(params);
    std::vector<float> samples(2 * 10000, 0.0f);
    samples[0] = 1.0f;
    delay.Process(samples.data(), 2, 100);
    EXPECT_EQ(samples[0], 1.0f);
    delay.SetParam(0, 0.0f);
    // 200 samples are the 100 stereo frames already processed, so the two calls form one
    // continuous signal. An echo at frame 9601 of the whole shows that the line also moved on
    // during the bypass.
    delay.Process(samples.data() + 200, 2, 9900);
    EXPECT_EQ(samples[2 * 9601], 1.0f) << "the echo of what played during the bypass";
}

TEST(AudioEffects, NaNParametersTakeTheirDefaults) {
    const float params[4] = {0.0f, NAN, NAN, NAN};
    DelayEffect delay(params);  // a NaN time would read outside the line
    std::vector<float> samples(2 * 9700, 0.0f);
    samples[0] = 1.0f;
    // 9700 frames reach the first echo but not a second one, so the time and the mix are checked
    // here and the feedback's default is not.
    delay.Process(samples.data(), 2, 9700);
    EXPECT_NEAR(samples[2 * 9601], 0.35f, 1e-6) << "time 0.2, mix 0.35";

    const float crushed[5] = {0.0f, 1.0f, NAN, 8.0f, 1.0f};
    BitcrusherEffect crusher(crushed);
    std::vector<float> ramp(40);
    for (int f = 0; f < 40; ++f) ramp[f] = static_cast<float>(f) / 40.0f;
    crusher.Process(ramp.data(), 1, 40);
    EXPECT_EQ(ramp[19], ramp[0]) << "factor 20";
    EXPECT_NE(ramp[20], ramp[0]);
}

}  // namespace
