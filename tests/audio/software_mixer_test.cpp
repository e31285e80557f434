// The software mixer on the manual null device: exact samples of passes, positions after the
// advance, late starts, loops, queues, gain ramps, channel weights and the output conversion.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_test_support.h"

namespace {

// Mono 16-bit frames step, 2 x step, 3 x step, ... (step 0: silence of that length).
std::vector<int16_t> Ramp(int frames, int step = 100) {
    std::vector<int16_t> samples;
    // The cast to 16 bits would wrap above 32767, so frames x step has to stay below that; the
    // highest ramp here ends at 100 x 100 = 10000.
    for (int f = 0; f < frames; ++f) samples.push_back(static_cast<int16_t>(step * (f + 1)));
    return samples;
}

int32_t Offset(MixerSource* s) {
    return static_cast<int32_t>(s->offset);
}

TEST_F(MixerTest, PitchStepOfA44100HzSourceOnA48000HzDevice) {
    std::vector<int16_t> pcm = Ramp(44100, 0);
    const int32_t source = PlayFlat(NewBuffer(AL_FORMAT_MONO16, pcm.data(), 88200, 44100));
    device->MixBlock(1600);
    MixerSource* s = Source(source);
    // Steps are in 1/16384 of a frame: 44100 / 48000 x 16384 = 15052.8, cut to 15052.
    EXPECT_EQ(Mixer_PitchStep(s, s->current, device), 15052u);
    // 15052 x 1600 = 1469 frames and 15104 / 16384.
    EXPECT_EQ(Offset(s), 1469);
    EXPECT_EQ(s->fraction, 15104u);

    alSourcef(source, AL_PITCH, 2.0f);
    device->MixBlock(1600);
    // The pitch is multiplied in before the cut: 2 x 15052.8 = 30105.6 gives 30105, while doubling
    // the cut step would give 30104.
    EXPECT_EQ(Mixer_PitchStep(s, s->current, device), 30105u);
}

TEST_F(MixerTest, AShortBufferPlaysOnceAndTheAdvanceStopsIt) {
    std::vector<int16_t> pcm = Ramp(10);
    const int32_t source = PlayFlat(NewBuffer(AL_FORMAT_MONO16, pcm.data(), 20, 48000));
    const std::vector<int16_t> out = Mix16(1600);
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(out[2 * f], 100 * (f + 1)) << f;
        EXPECT_EQ(out[2 * f + 1], 100 * (f + 1)) << f;
    }
    for (int f = 10; f < 1600; ++f) ASSERT_EQ(out[2 * f], 0) << f;
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_EQ(Offset(Source(source)), 0);
    EXPECT_NE(Source(source)->current, nullptr) << "a single buffer stays current";
}

TEST_F(MixerTest, ALoopCrossedInMidPassContinuesFromItsStart) {
    std::vector<int16_t> pcm = Ramp(100);
    const int32_t buffer = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 200, 48000);
    const int32_t source = PlayFlat(buffer);
    alSourcei(source, AL_LOOPING, 1);
    // The loop point is given in seconds; the extra half frame keeps rounding from landing on
    // frame 19 when it is turned back into frame 20.
    Mixer_SetSourceLoopPoint(source, kMixerLoopStart, 20.5 / 48000.0);
    alSourcef(source, AL_SAMPLE_OFFSET, 90.0f);
    const std::vector<int16_t> out = Mix16(30);
    for (int f = 0; f < 10; ++f) EXPECT_EQ(out[2 * f], 100 * (91 + f)) << f;
    // Output frame 10 is the first after the wrap and plays source frame 20, whose value is 100 x
    // 21.
    for (int f = 10; f < 30; ++f) EXPECT_EQ(out[2 * f], 100 * (21 + f - 10)) << f;
    // (120 - 100) mod (100 - 20) + 20
    EXPECT_EQ(Offset(Source(source)), 40);

    // A step longer than the loop wraps as often as it spans it, inside the data.
    alSourcef(source, AL_PITCH, 200.0f);
    // Three output frames at this pitch ask for 600 source frames, more than seven times the
    // 80-frame loop.
    Mix16(3);
    EXPECT_LT(Offset(Source(source)), 100);
    EXPECT_GE(Offset(Source(source)), 20);
}

TEST_F(MixerTest, AQueuedSourceMovesThroughItsBuffersAndEnds) {
    std::vector<int16_t> pcm = Ramp(10);
    int32_t buffers[3];
    for (int32_t& id : buffers) id = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 20, 48000);
    const int32_t source = PlayQueued(buffers, 3);
    // One pass of 100 frames runs through all three 10-frame buffers, which must join without a
    // gap, and then falls silent.
    const std::vector<int16_t> out = Mix16(100);
    for (int f = 0; f < 30; ++f) EXPECT_EQ(out[2 * f], 100 * (f % 10 + 1)) << f;
    EXPECT_EQ(out[2 * 30], 0);
    int32_t processed = 0;
    int32_t state = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(state, AL_STOPPED);
    // Unlike a single buffer, which stays current after its end, a finished queue leaves no
    // current buffer.
    EXPECT_EQ(Source(source)->current, nullptr);
    EXPECT_EQ(Offset(Source(source)), 0);
}

TEST_F(MixerTest, ASourceStartedAfterTheLastPassBeginsLateInTheNextOne) {
    std::vector<int16_t> pcm = Ramp(3000, 1);
    const int32_t buffer = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 6000, 48000);
    Mixer_SetLastMixTime(1000000);
    Audio_State().tickTime = 1010000;  // the tick that plays it, 10 ms after the last pass
    // The 10000 microseconds between the last pass and this tick are 480 frames at 48000 Hz, so
    // the source begins at frame 480 of the next pass. It then plays 1600 - 480 = 1120 frames,
    // ending on ramp value 1120.
    const int32_t source = PlayFlat(buffer);
    const std::vector<int16_t> out = Mix16(1600);
    EXPECT_EQ(out[2 * 479], 0);
    EXPECT_EQ(out[2 * 480], 1);
    EXPECT_EQ(out[2 * 1599], 1120);
    EXPECT_EQ(Offset(Source(source)), 1120) << "the advance moves it by the frames it played";
}

TEST_F(MixerTest, NewGainsApplyAtOnceAfterPlayAndLaterChangesRampOverAPass) {
    UseFormat(AL_FORMAT_STEREO_FLOAT32);
    const std::vector<float> ones(4000, 1.0f);
    const int32_t source = NewSource();
    alSourcei(source, kMixerNonPositional, 1);
    alSourcei(source, AL_BUFFER, NewBuffer(AL_FORMAT_MONO_FLOAT32, ones.data(), 16000, 48000));
    alSourcef(source, AL_GAIN, 0.5f);
    alSourcePlay(source);
    std::vector<float> out = MixFloat(1600);
    EXPECT_EQ(out[0], 0.5f) << "no ramp from the previous gains";
    EXPECT_EQ(out[2 * 1599], 0.5f);

    alSourcef(source, AL_GAIN, 0.0f);
    out = MixFloat(1600);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_NEAR(out[2 * 800], 0.25f, 1e-4);
    // The ramp runs from 0.5 towards 0 as 0.5 x (1 - f / 1600): 0.25 at frame 800 and one last
    // step above 0 at frame 1599. The target itself is reached at the start of the next pass.
    EXPECT_NEAR(out[2 * 1599], 0.5f / 1600, 1e-4);
    out = MixFloat(16);
    EXPECT_EQ(out[0], 0.0f) << "a constant gain of 0 adds nothing";
}

TEST_F(MixerTest, StereoOnFivePointOneFeedsCentreAndLowFrequencyFromBothSides) {
    UseFormat(AL_FORMAT_51CHN32);
    ASSERT_EQ(device->channelCount, 6);
    const float frame[2] = {0.5f, 0.25f};
    PlayFlat(NewBuffer(AL_FORMAT_STEREO_FLOAT32, frame, 8, 48000));
    const std::vector<float> out = MixFloat(1);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.25f);
    // Centre and low frequency each take half of both sides: (0.5 + 0.25) / 2. The back pair
    // repeats left and right at full weight.
    EXPECT_EQ(out[2], 0.375f);
    EXPECT_EQ(out[3], 0.375f);
    EXPECT_EQ(out[4], 0.5f);
    EXPECT_EQ(out[5], 0.25f);
}

TEST(MixerWeights, ChannelWeightTable) {
    struct Case {
        int32_t a, b, j, k;
        float weight;
    };
    // Weights are compared exactly, so 0.707 is the value itself and not a closer root of one
    // half. The cases starting with 2, 3 and with 4, 2 expect weight 0.
    const Case cases[] = {
        {1, 6, 0, 5, 1.0f},   {2, 1, 1, 0, 0.5f}, {2, 2, 0, 1, 0.0f}, {2, 4, 0, 2, 1.0f}, {2, 4, 1, 2, 0.0f},
        {2, 8, 0, 2, 0.707f}, {2, 8, 1, 5, 0.5f}, {2, 8, 0, 6, 1.0f}, {2, 3, 0, 0, 0.0f}, {4, 2, 0, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mixer_ChannelWeight(c.a, c.b, c.j, c.k), c.weight)
            << c.a << " " << c.b << " " << c.j << " " << c.k;
}

TEST_F(MixerTest, SixteenBitOutputClipsAndNaNIsSilence) {
    const float frames[6] = {NAN, 1.0f, 1.5f, -2.0f, 0.25f, -0.25f};
    PlayFlat(NewBuffer(AL_FORMAT_STEREO_FLOAT32, frames, sizeof frames, 48000));
    const std::vector<int16_t> out = Mix16(3);
    EXPECT_EQ(out[0], 0);
    // Samples are scaled by 32768, as 0.25 giving 8192 shows, so even 1.0 lands one above the
    // 16-bit range and is clipped to 32767.
    EXPECT_EQ(out[1], 32767);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[3], -32768);
    EXPECT_EQ(out[4], 8192);
    EXPECT_EQ(out[5], -8192);
}

// Float output carries the sum as it is, beyond -1 ... 1 too: only integer output is clipped.
TEST_F(MixerTest, FloatOutputCarriesSumsBeyondFullScaleUnclipped) {
    UseFormat(AL_FORMAT_STEREO_FLOAT32);
    const float loud[2] = {0.75f, -1.25f};
    PlayFlat(NewBuffer(AL_FORMAT_STEREO_FLOAT32, loud, sizeof loud, 48000));
    PlayFlat(NewBuffer(AL_FORMAT_STEREO_FLOAT32, loud, sizeof loud, 48000));
    const std::vector<float> out = MixFloat(1);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -2.5f);
}

TEST_F(MixerTest, UnheardSourcesStillAdvance) {
    AudioLog log;
    // A format the mixer has no function for: logged every pass, yet it moves and ends.
    const std::vector<double> doubles(1000, 0.5);
    const int32_t unmixable = PlayFlat(NewBuffer(AL_FORMAT_MONO_DOUBLE_EXT, doubles.data(), 8000, 48000));
    // A source whose mask shares no bit with the device.
    std::vector<int16_t> pcm = Ramp(48000, 0);
    const int32_t masked = PlayFlat(NewBuffer(AL_FORMAT_MONO16, pcm.data(), 96000, 48000));
    Mixer_SetSourceMask(masked, 2);

    const std::vector<int16_t> out = Mix16(800);
    EXPECT_EQ(out[0], 0) << "neither is heard";
    EXPECT_EQ(Offset(Source(masked)), 800);
    EXPECT_EQ(Offset(Source(unmixable)), 800);
    Mix16(800);
    // The 1000 frames span two passes of 800, and the message comes once in each. The source then
    // stops as an audible one would.
    EXPECT_EQ(log.Count("no mixing function for 1 source channels 8 source bytes\n"), 2);
    int32_t state = 0;
    alGetSourcei(unmixable, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_EQ(Offset(Source(masked)), 1600);
}

TEST_F(MixerTest, APassThatCannotRunWritesSilenceAndSourcesStillAdvance) {
    std::vector<int16_t> pcm = Ramp(4000, 1);
    const int32_t source = PlayFlat(NewBuffer(AL_FORMAT_MONO16, pcm.data(), 8000, 48000));
    AudioBusManager_Destroy();
    // This pass already moves the source by 4 frames, so the offset after the next one is 8. The
    // buffer is then filled with a pattern, because silence that nobody wrote would look the same
    // as silence the pass wrote.
    device->MixBlock(4);
    std::memset(device->mixBuffer, 0x55, static_cast<size_t>(device->mixBufferBytes));
    const std::vector<int16_t> out = Mix16(4);
    EXPECT_EQ(out, std::vector<int16_t>(8, 0));
    EXPECT_EQ(Offset(Source(source)), 8);
}

TEST_F(MixerTest, EightBitSourcesAndOffsetsAtTheEndReadNothingPastTheData) {
    const uint8_t bytes[4] = {0, 64, 192, 255};
    const int32_t buffer = NewBuffer(AL_FORMAT_MONO8, bytes, 4, 48000);
    int32_t source = PlayFlat(buffer);
    std::vector<int16_t> out = Mix16(4);
    // Eight-bit samples are unsigned around 128 and scaled by 256: (0 - 128) x 256 = -32768 and
    // (255 - 128) x 256 = 32512.
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[2], -16384);
    EXPECT_EQ(out[4], 16384);
    EXPECT_EQ(out[6], 32512);

    source = PlayFlat(buffer);
    alSourcef(source, AL_SAMPLE_OFFSET, 9.0f);  // clamped to the frame count
    EXPECT_EQ(Offset(Source(source)), 4);
    // The offset equals the frame count, so there is no frame left to read: the pass stays silent
    // and the advance stops the source.
    out = Mix16(4);
    EXPECT_EQ(out, std::vector<int16_t>(8, 0));
    int32_t state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(MixerTest, APausedSourceKeepsItsPlace) {
    std::vector<int16_t> pcm = Ramp(100);
    const int32_t source = PlayFlat(NewBuffer(AL_FORMAT_MONO16, pcm.data(), 200, 48000));
    Mix16(10);
    alSourcePause(source);
    EXPECT_EQ(Mix16(10)[0], 0);
    EXPECT_EQ(Offset(Source(source)), 10);
    alSourcePlay(source);
    // Frame 10 of the ramp comes next, 100 x 11, so the pass mixed during the pause skipped
    // nothing.
    EXPECT_EQ(Mix16(1)[0], 1100);
}

}  // namespace
