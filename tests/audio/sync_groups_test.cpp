// Ogg sync groups on the manual null device with their passes run on the test's thread: slots are
// reused, refusals say why, sounds start in one pass and keep in step, the state answers at once,
// a gain change fades within a chunk, and the first sound decides the output format.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio/audio_sync_groups.h"
#include "audio/ogg_sync_thread.h"
#include "audio_system_support.h"

namespace {

class SyncGroups : public AudioSystemTest {
protected:
    void SetUp() override {
        Audio_SetSyncGroupsManualForTest(true);
        AudioSystemTest::SetUp();
    }
    void TearDown() override {
        AudioSystemTest::TearDown();
        Audio_SetSyncGroupsManualForTest(false);
    }
    // A pass of every group, then a frame: the tick and 20 ms of mixing. The peak of the block.
    int Step() {
        Audio_RunSyncGroupPassesForTest();
        clock.Advance(20000);
        Audio_Tick();
        const auto* block = static_cast<const int16_t*>(device->MixBlock(960));
        int peak = 0;
        for (int i = 0; i < 960 * device->channelCount; ++i) peak = std::max(peak, std::abs(static_cast<int>(block[i])));
        return peak;
    }
    SyncGroupView View(int32_t group) {
        SyncGroupView view;
        EXPECT_TRUE(Audio_ViewSyncGroupForTest(group, &view));
        return view;
    }
};

TEST_F(SyncGroups, AFreedSlotIsTakenAgain) {
    EXPECT_EQ(Audio_CreateSyncGroup(true), 0);
    EXPECT_EQ(Audio_CreateSyncGroup(false), 1);
    Audio_DestroySyncGroup(0);
    EXPECT_FALSE(Audio_ViewSyncGroupForTest(0, nullptr));
    EXPECT_EQ(Audio_CreateSyncGroup(true), 0);
    EXPECT_EQ(Audio_GetSyncGroupTrackPos(7), -1.0f);
}

TEST_F(SyncGroups, RefusalsSayWhyAndAFullGroupKeepsItsSounds) {
    AudioLog log;
    const int32_t g = Audio_CreateSyncGroup(false);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, kSndBeep), -1);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, kSndWhole), -1);  // decoded on load: it plays from a buffer
    EXPECT_EQ(log.Count("Error: cannot play uncompressed sounds in a sync group\n"), 2);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, kSndFarOgg), -1);
    EXPECT_TRUE(log.Has("snd_far_ogg: Audio Group 1 is not loaded\n"));
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 999), -1);
    EXPECT_TRUE(log.Has("Error: no sound exists for soundid 999\n"));
    EXPECT_EQ(Audio_PlayInSyncGroup(5, kSndOgg), 0);  // no such group
    for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(Audio_PlayInSyncGroup(g, kSndOgg), i);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, kSndOgg), -1);
    EXPECT_TRUE(log.Has("Too many sounds added to sync group, not adding this one.\n"));
    EXPECT_EQ(View(g).soundCount, 32);
}

TEST_F(SyncGroups, AStartWithoutSoundsDoesNothing) {
    const int32_t g = Audio_CreateSyncGroup(false);
    Audio_StartSyncGroup(g);
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
    Step();
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
    EXPECT_EQ(Audio_GetSyncGroupTrackPos(g), 0.0f);
}

TEST_F(SyncGroups, SoundsStartInOnePassAndThePositionGrowsWithTheMix) {
    const int32_t g = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, kSndOgg), 0);  // stereo 44100 Hz, 3 s
    ASSERT_EQ(Audio_PlayInSyncGroup(g, kSndOgg), 1);
    Audio_StartSyncGroup(g);
    EXPECT_TRUE(Audio_IsSyncGroupPlaying(g));  // at once, before the pass
    EXPECT_GT(Step(), 0);
    // One pass started both: each decoded two chunks of 16 KB (4096 stereo frames each).
    SyncGroupView view = View(g);
    EXPECT_EQ(view.active, (std::vector<bool>{true, true}));
    EXPECT_EQ(view.positions, (std::vector<int64_t>{2 * 4096, 2 * 4096}));
    EXPECT_EQ(view.outputFormat, AL_FORMAT_STEREO16);
    EXPECT_EQ(view.outputRate, 44100);
    // The position is the decoded frames plus the output's offset in its current half: between a
    // half running out and the pass that refills it, it may fall back by less than one chunk.
    const float start = Audio_GetSyncGroupTrackPos(g);
    float highest = start;
    for (int i = 0; i < 40; ++i) {
        Step();
        const float now = Audio_GetSyncGroupTrackPos(g);
        EXPECT_GT(now, highest - 4096.0f / 44100.0f) << i;
        EXPECT_LT(now, 3.0f) << i;
        highest = std::max(highest, now);
    }
    EXPECT_GT(highest, start + 0.6f);
    view = View(g);
    EXPECT_EQ(view.positions[0], view.positions[1]) << "in step";

    Audio_PauseSyncGroup(g);
    EXPECT_TRUE(Audio_IsSyncGroupPaused(g));  // at once
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
    Step();
    EXPECT_TRUE(Audio_IsSyncGroupPaused(g));
    EXPECT_EQ(Step(), 0);
    Audio_ResumeSyncGroup(g);
    EXPECT_TRUE(Audio_IsSyncGroupPlaying(g));
    Step();
    EXPECT_GT(Step(), 0);
    Audio_StopSyncGroup(g);
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
    EXPECT_FALSE(Audio_IsSyncGroupPaused(g));
    Step();
    EXPECT_FALSE(Audio_IsSyncGroupPlaying(g));
    EXPECT_EQ(Step(), 0);
    // A second start plays again from the first frame.
    Audio_StartSyncGroup(g);
    Step();
    EXPECT_TRUE(Audio_IsSyncGroupPlaying(g));
    EXPECT_EQ(View(g).positions[0], 2 * 4096);
}

TEST_F(SyncGroups, AGainChangeFadesWithinTheNextChunk) {
    const int32_t g = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, kSndOgg), 0);
    Audio_StartSyncGroup(g);
    for (int i = 0; i < 10; ++i) EXPECT_GT(Step(), 0) << i;
    Audio_SetGain(kSndOgg, 0.0f, 0);
    // The chunk mixed next ramps down; the halves queued before it still play at full gain, and
    // everything after is silent (a chunk is 93 ms, a step 20 ms).
    std::vector<int> peaks;
    for (int i = 0; i < 20; ++i) peaks.push_back(Step());
    EXPECT_GT(peaks.front(), 0);
    EXPECT_EQ(peaks.back(), 0);
    EXPECT_EQ(std::count(peaks.end() - 5, peaks.end(), 0), 5);
}

TEST_F(SyncGroups, TheFirstSoundDecidesTheFormatAndOthersMixAsTheyStand) {
    const int32_t g = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(g, kSndMusic), 0);  // mono first
    ASSERT_EQ(Audio_PlayInSyncGroup(g, kSndOgg), 1);
    Audio_StartSyncGroup(g);
    Step();
    const SyncGroupView view = View(g);
    EXPECT_EQ(view.outputFormat, AL_FORMAT_MONO16);
    EXPECT_EQ(view.outputRate, 22050);
    // The stereo sound's samples fill the chunk as if they were mono ones: 8192 of its frames.
    EXPECT_EQ(view.positions, (std::vector<int64_t>{2 * 8192, 2 * 4096}));
}

TEST(SyncGroupMix, RampsSampleBySampleAndClamps) {
    std::vector<int16_t> in(100, 10000);
    std::vector<int16_t> out(100, 0);
    OggSyncThread::MixInto(out.data(), in.data(), 200, 1.0f, 0.0f);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], static_cast<int16_t>((static_cast<float>(i) / 100.0f * -1.0f + 1.0f) * 10000.0f)) << i;
    std::vector<int16_t> high = {30000, -30000};
    const std::vector<int16_t> add = {10000, -10000};
    OggSyncThread::MixInto(high.data(), add.data(), 4, 1.0f, 1.0f);
    EXPECT_EQ(high, (std::vector<int16_t>{32767, -32767}));
}

}  // namespace
