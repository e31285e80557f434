// Source gains and panning: listener space, distance models, the cone, Doppler, the panning table
// and the speaker layouts of the output formats.
#include "audio/mixer_gains.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/mixer_context.h"
#include "audio/output_devices.h"

namespace {

// Computes the gains of one source for one listener and one output device and compares them with
// values worked out by hand; nothing is mixed. Scene sets up the speakers for a format, a test
// then changes fields of the source or the context, and each Gains call returns a fresh record
// made from their present state. Gains are indexed by output channel but panning rows by speaker,
// a difference the surround test depends on. The panning row and mix format tests need no Scene.
constexpr float kHalfRoot2 = 0.70710677f;

struct Scene {
    explicit Scene(int32_t format = AL_FORMAT_STEREO16) {
        // The format has to be in place first: the speaker setup derives the channel count,
        // speaker map and panning table from it.
        device.format = format;
        Mixer_SetupSpeakers(&device);
    }
    MixerGainRecord Gains(float gain = 1.0f) {
        MixerGainRecord record;
        MixerSource_ComputeGains(&source, &context, &device, gain, &record);
        return record;
    }
    void At(float x, float y, float z) {
        source.position[0] = x;
        source.position[1] = y;
        source.position[2] = z;
    }
    MixerSource source;
    MixerContext context;
    ALCdevice_null device{true};
};

TEST(MixerGains, ASourceAtTheListenerIsSpreadEvenly) {
    Scene scene;
    scene.source.relative = 1;
    const MixerGainRecord r = scene.Gains(0.5f);
    EXPECT_FLOAT_EQ(r.gains[0], kHalfRoot2 * 0.5f);
    EXPECT_FLOAT_EQ(r.gains[1], kHalfRoot2 * 0.5f);
    EXPECT_EQ(r.gains[2], 0.0f);
    EXPECT_EQ(r.pitchFactor, 1.0f);
}

TEST(MixerGains, DirectionsPanAcrossTheSpeakers) {
    Scene scene;
    scene.source.distanceModel = AL_NONE;
    scene.At(10, 0, 0);  // to the right of a listener looking along -z
    MixerGainRecord r = scene.Gains();
    EXPECT_FLOAT_EQ(r.gains[0], 0.0f);
    EXPECT_FLOAT_EQ(r.gains[1], 1.0f);
    scene.At(0, 0, -10);  // straight ahead
    r = scene.Gains();
    EXPECT_NEAR(r.gains[0], kHalfRoot2, 1e-6);
    EXPECT_NEAR(r.gains[1], kHalfRoot2, 1e-6);

    // A turned listener: looking along +x, the same source is now on its left.
    scene.context.listenerAt[0] = 1.0f;
    // The old -z part has to go: left in, the listener would look along the diagonal and the
    // source would be only half way to the left.
    scene.context.listenerAt[2] = 0.0f;
    r = scene.Gains();
    EXPECT_NEAR(r.gains[0], 1.0f, 1e-6);
    EXPECT_NEAR(r.gains[1], 0.0f, 1e-6);
}

TEST(MixerGains, PanningRowsOfDirections) {
    struct Case {
        float re, im;
        int32_t row;
    };
    // Each quarter turn spans 128 rows, and inside it the row follows one component's share of the
    // sum of both, not the true angle: (3, 1) gives 128 x 1 / (3 + 1) = 32, where 18.4 degrees
    // would give 26. A zero or non-finite direction falls back to row 0.
    const Case cases[] = {{1, 0, 0},  {0, 1, 128},  {-1, 0, 256},  {0, -1, 384},
                          {1, 1, 64}, {-1, 1, 192}, {-1, -1, 320}, {1, -1, 448},
                          {0, 0, 0},  {3, 1, 32},   {NAN, 1, 0},   {INFINITY, 1, 0}};
    for (const Case& c : cases) EXPECT_EQ(Mixer_LUTPosition(c.re, c.im), c.row) << c.re << ", " << c.im;
}

TEST(MixerGains, DistanceModels) {
    struct Case {
        const char* what;
        int32_t model;
        float reference, maximum, rolloff, distance;
        float attenuation;
    };
    const float big = 3.4028235e38f;
    // Worked rows: inverse is 1 / (1 + 1 x (10 - 1)) = 0.1, and clamping first moves the distance
    // 200 to 100, or 1 up to the reference 2. Linear is 1 - (6 - 1) / (11 - 1) = 0.5, stops at 0
    // for 50, and is 1 where reference equals maximum and the divisor would be 0. Inverse with
    // fade reaches 0 at the maximum, where plain inverse still gives 0.01.
    const Case cases[] = {
        {"inverse", AL_INVERSE_DISTANCE, 1, big, 1, 10, 0.1f},
        {"inverse clamped beyond the maximum", AL_INVERSE_DISTANCE_CLAMPED, 1, 100, 1, 200, 0.01f},
        {"inverse clamped inside the reference", AL_INVERSE_DISTANCE_CLAMPED, 2, 100, 1, 1, 1.0f},
        {"linear with reference equal to maximum", AL_LINEAR_DISTANCE, 1, 1, 1, 5, 1.0f},
        {"linear clamped", AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 6, 0.5f},
        {"linear beyond the maximum", AL_LINEAR_DISTANCE, 1, 11, 1, 50, 0.0f},
        {"exponent", AL_EXPONENT_DISTANCE, 1, big, 1, 4, 0.25f},
        {"exponent clamped", AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 1, 4, 0.5f},
        {"inverse with fade at the maximum", kMixerInverseDistanceFade, 1, 100, 1, 100, 0.0f},
        {"exponent with fade at the reference", kMixerExponentDistanceFade, 1, 100, 1, 1, 1.0f},
        {"none", AL_NONE, 1, 100, 1, 50, 1.0f},
        {"an unknown model", 0x1234, 1, 100, 1, 50, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.source.relative = 1;
        scene.source.nonPositional = 1;  // every channel carries the volume itself
        scene.source.distanceModel = c.model;
        scene.source.referenceDistance = c.reference;
        scene.source.maxDistance = c.maximum;
        scene.source.rolloffFactor = c.rolloff;
        scene.At(0, 0, c.distance);
        const MixerGainRecord r = scene.Gains();
        EXPECT_NEAR(r.gains[0], c.attenuation, 1e-6);
        EXPECT_EQ(r.gains[1], r.gains[0]);
    }
}

TEST(MixerGains, ConeLimitsAndListenerGainShapeTheVolume) {
    Scene scene;
    scene.source.relative = 1;
    scene.source.nonPositional = 1;
    scene.source.distanceModel = AL_NONE;
    scene.At(0, 0, -10);
    scene.source.direction[2] = -1.0f;  // facing away from the listener
    // Cone angles are full widths, so 90 covers 45 degrees to each side. The listener lies 180
    // degrees off the direction, outside both outer angles tried.
    scene.source.coneInnerAngle = 90.0f;
    scene.source.coneOuterAngle = 180.0f;
    scene.source.coneOuterGain = 0.25f;
    EXPECT_FLOAT_EQ(scene.Gains().gains[0], 0.25f);
    scene.source.coneOuterAngle = 120.0f;
    EXPECT_FLOAT_EQ(scene.Gains().gains[0], 0.25f) << "beyond the outer angle";
    scene.source.direction[2] = 1.0f;
    EXPECT_FLOAT_EQ(scene.Gains().gains[0], 1.0f) << "facing the listener";

    scene.source.minGain = 0.6f;
    // The volume of 1 is capped to 0.4 and then raised to 0.6: the minimum is applied last.
    scene.source.maxGain = 0.4f;
    EXPECT_FLOAT_EQ(scene.Gains().gains[0], 0.6f) << "min gain above max gain wins";
    scene.source.minGain = 0.0f;
    scene.context.listenerGain = 0.5f;
    // The listener's gain comes after the limits: 1 is capped to 0.4, then halved. Halving first
    // would end at 0.4.
    EXPECT_FLOAT_EQ(scene.Gains().gains[0], 0.2f);
}

TEST(MixerGains, DopplerShiftIsLimitedBelowTheSpeedOfSound) {
    Scene scene;
    scene.source.relative = 1;
    scene.At(0, 0, -10);
    scene.source.velocity[2] = 5.0f;  // towards the listener
    EXPECT_FLOAT_EQ(scene.Gains().pitchFactor, 343.3f / (343.3f - 5.0f));
    scene.source.velocity[2] = 1000.0f;
    // The approach speed is held 1 below the speed of sound, leaving a divisor of 1; at the full
    // 1000 it would be negative.
    EXPECT_FLOAT_EQ(scene.Gains().pitchFactor, 343.3f / (343.3f - 342.3f));
    scene.source.dopplerScale = 0.0f;
    EXPECT_EQ(scene.Gains().pitchFactor, 1.0f);
    scene.source.dopplerScale = 1.0f;
    scene.source.nonPositional = 1;
    EXPECT_EQ(scene.Gains().pitchFactor, 1.0f);
}

TEST(MixerGains, PositionsThatAreNotFiniteAreHeardFromAheadWithoutShift) {
    Scene scene;
    // The source moves, so a pitch factor of 1 shows that the shift was left out for the bad
    // position.
    scene.source.velocity[2] = 5.0f;
    for (float bad : {NAN, INFINITY}) {
        scene.At(bad, 0, 0);
        const MixerGainRecord r = scene.Gains();
        EXPECT_TRUE(std::isfinite(r.gains[0]) && std::isfinite(r.gains[1]));
        EXPECT_FLOAT_EQ(r.gains[0], r.gains[1]);
        EXPECT_EQ(r.pitchFactor, 1.0f);
    }
}

TEST(MixerGains, SurroundLayoutsKeepTheLowFrequencyChannelAtFullVolume) {
    Scene scene(AL_FORMAT_51CHN16);
    ASSERT_EQ(scene.device.channelCount, 6);
    // Output channels 4 and 5 take table columns 6 and 7, the back pair; columns 4 and 5 have no
    // channel in this layout.
    const int32_t map[6] = {0, 1, 2, 3, 6, 7};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(scene.device.speakerMap[c], map[c]);
    scene.source.distanceModel = AL_NONE;
    scene.At(0, 0, 10);  // straight behind: between back left and back right
    const MixerGainRecord r = scene.Gains(0.8f);
    EXPECT_FLOAT_EQ(r.gains[3], 0.8f);
    EXPECT_NEAR(r.gains[4], kHalfRoot2 * 0.8f, 1e-6);
    EXPECT_NEAR(r.gains[5], kHalfRoot2 * 0.8f, 1e-6);
    EXPECT_NEAR(r.gains[0], 0.0f, 1e-6);
    EXPECT_NEAR(scene.device.panning[256][6], kHalfRoot2, 1e-6);

    Scene mono(AL_FORMAT_MONO16);
    EXPECT_EQ(mono.device.channelCount, 1);
    EXPECT_EQ(mono.device.speakerMap[0], 2);
    EXPECT_EQ(mono.device.panning[77][2], 1.0f);
    // Every row of a layout keeps its power.
    Scene seven(AL_FORMAT_71CHN32);
    // Steps of 17 also reach rows between the quarter turns. Squares adding up to 1 leave no room
    // for the low frequency channel's full volume in a row.
    for (int p = 0; p < kMixerPanningRows; p += 17) {
        float power = 0.0f;
        for (float g : seven.device.panning[p]) power += g * g;
        EXPECT_NEAR(power, 1.0f, 1e-5) << p;
    }
}

TEST(MixerGains, SystemMixFormatsMapToOutputFormats) {
    struct Case {
        int32_t channels;
        bool isFloat;
        int32_t bits;
        int32_t format;
    };
    const Case cases[] = {
        {2, true, 32, AL_FORMAT_STEREO_FLOAT32}, {6, false, 16, AL_FORMAT_51CHN16},
        {3, false, 16, AL_FORMAT_MONO16},        {8, false, 8, AL_FORMAT_71CHN8},
        {1, true, 32, AL_FORMAT_MONO_FLOAT32},   {7, true, 32, AL_FORMAT_61CHN32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mixer_FormatForMixFormat(c.channels, c.isFloat, c.bits), c.format) << c.channels;
}

}  // namespace
