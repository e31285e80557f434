// Audio groups: loading "audiogroup1.dat" on the load thread with its progress, playing its sounds,
// group gains, unloading after silence, and refused or malformed files.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "audio_system_support.h"

namespace {

// Guards `g_progress`, because the hook may add to it while a load is running on its own thread.
std::mutex g_progressLock;
std::vector<int32_t> g_progress;

void RecordProgress(int32_t group, int32_t percent) {
    std::lock_guard<std::mutex> hold(g_progressLock);
    // Packs both numbers into one so that a test can compare a plain list: group 1 at 33 percent
    // becomes 1033.
    g_progress.push_back(group * 1000 + percent);
}

class AudioGroups : public AudioSystemTest {
protected:
    void SetUp() override {
        AudioSystemTest::SetUp();
        // Cleared before the hook is installed, so the list holds only this test's reports.
        g_progress.clear();
        AudioGroup_SetProgressHook(RecordProgress);
    }
    void TearDown() override {
        AudioGroup_SetProgressHook(nullptr);
        AudioSystemTest::TearDown();
    }
    AudioGroupManager& Groups() { return Audio_State().groups; }
    // Ticks until the group reports loaded (the load thread runs in real time).
    bool WaitLoaded(int32_t g) {
        // Gives up after 500 rounds of at least 2 ms, about a second, and then returns false, so a
        // stuck load fails the test instead of hanging it. The tick inside the loop is required: a
        // group counts as loaded only once a tick has seen that the load finished.
        for (int i = 0; i < 500 && !Groups().IsLoaded(g); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Frame();
        }
        return Groups().IsLoaded(g);
    }
};

TEST_F(AudioGroups, GroupZeroIsAlwaysLoadedAndOthersLoadFromTheirFile) {
    EXPECT_TRUE(Groups().IsLoaded(0));
    EXPECT_EQ(Groups().GetLoadProgress(0), 100.0);
    // Group 0 can be neither loaded nor unloaded; both calls return false and leave it loaded.
    EXPECT_FALSE(Groups().Load(0));
    EXPECT_FALSE(Groups().Unload(0));
    EXPECT_STREQ(Groups().GetName(1), "audiogroup_far");
    EXPECT_STREQ(Groups().GetName(2), "<undefined>");
    EXPECT_EQ(Audio_GroupGetAssets(1), (std::vector<int32_t>{kSndFarWav, kSndFarOgg, kSndFarWhole}));
    EXPECT_TRUE(Audio_GroupGetAssets(5).empty());
    EXPECT_EQ(Audio_GetSoundGroup(kSndFarOgg), 1);

    AudioLog log;
    ASSERT_TRUE(Groups().Load(1));
    EXPECT_TRUE(log.Has("Audio group 1 -> Loading...\n"));
    EXPECT_FALSE(Groups().Load(1)) << "a group that is loading is not loaded again";
    // No tick has run since Load, so this holds even if the load thread has already finished, and
    // the check does not depend on timing.
    EXPECT_FALSE(Groups().IsLoaded(1));
    EXPECT_EQ(Play(kSndFarWav), -1) << "its sounds wait for the tick that sees the load finished";
    ASSERT_TRUE(WaitLoaded(1));
    EXPECT_EQ(log.Count("Audio group 1 -> Loaded\n"), 1);
    {
        std::lock_guard<std::mutex> hold(g_progressLock);
        // Three sounds give one report each, with the percentage rounded down: 33, 66 and 100.
        EXPECT_EQ(g_progress, (std::vector<int32_t>{1033, 1066, 1100}));
    }
    EXPECT_EQ(Groups().GetLoadProgress(1), 100.0);

    const cAudio_Sound* whole = Audio_GetSound(kSndFarWhole);
    EXPECT_GT(whole->mixerBuffer, 0) << "decoded whole by the load";
    const int32_t wav = Play(kSndFarWav);
    const int32_t ogg = Play(kSndFarOgg);
    EXPECT_TRUE(Audio_IsPlaying(wav));
    EXPECT_TRUE(Audio_IsPlaying(ogg));
    Frame();
    EXPECT_EQ(SourceState(ogg), AL_PLAYING);
}

TEST_F(AudioGroups, GroupGainsScaleTheirVoices) {
    ASSERT_TRUE(Groups().Load(1));
    ASSERT_TRUE(WaitLoaded(1));
    const int32_t v = Play(kSndFarWav, 1.0, true);
    float heard = 0.0f;
    Audio_GroupSetGain(1, 0.5f, 0);
    // A time of 0 sets the group gain at once, but the source takes it over only in a tick. The
    // value read back is the voice's 1.0 times the group's 0.5.
    Frame();
    alGetSourcef(Audio_FindVoice(v)->SourceId(), AL_GAIN, &heard);
    EXPECT_FLOAT_EQ(heard, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GroupGetGain(1), 0.5f);

    // The target is limited to 0 before the fade starts. The checks fit ticks of 20 ms: after 13
    // of them 260 of 500 ms have passed, leaving 0.5 x 0.48 = 0.24. Fading towards -2 would
    // already be below 0 by then.
    Audio_GroupSetGain(1, -2.0f, 500);
    for (int i = 0; i < 13; ++i) Frame();
    EXPECT_NEAR(Audio_GroupGetGain(1), 0.24f, 0.02f) << "half way down from 0.5";
    // Another 13 ticks make 520 ms, past the end of the fade, so the gain must be exactly 0.
    for (int i = 0; i < 13; ++i) Frame();
    EXPECT_EQ(Audio_GroupGetGain(1), 0.0f);
    EXPECT_EQ(Audio_GroupGetGain(9), 1.0f) << "no such group";
}

TEST_F(AudioGroups, AnUnloadWaitsUntilTheGroupIsSilent) {
    ASSERT_TRUE(Groups().Load(1));
    ASSERT_TRUE(WaitLoaded(1));
    const int32_t v = Play(kSndFarWav, 1.0, true);
    AudioLog log;
    // Unload only begins the work: the group stops counting as loaded and its voices start to
    // stop, but the sound data has to stay while a voice can still read it.
    ASSERT_TRUE(Groups().Unload(1));
    EXPECT_TRUE(log.Has("Audio group 1 -> Unloading...\n"));
    EXPECT_FALSE(Audio_IsPlaying(v)) << "its voices stop gently";
    EXPECT_FALSE(Groups().IsLoaded(1));
    EXPECT_EQ(Groups().GetLoadProgress(1), 0.0);
    // A group that is already unloading refuses a second request.
    EXPECT_FALSE(Groups().Unload(1));
    Frame();
    EXPECT_FALSE(log.Contains("-> Unloaded")) << "the voice still sounds";
    // Two more ticks let the voice fall silent, and only then are the buffers released and the
    // message logged.
    Frame();
    Frame();
    EXPECT_TRUE(log.Has("Audio group 1 -> Unloaded\n"));
    const cAudio_Sound* wav = Audio_GetSound(kSndFarWav);
    // Unloading puts the sound back to having no buffer (-1) and no data pointers, so nothing
    // refers to the released file and a new load can fill them again.
    EXPECT_EQ(wav->mixerBuffer, -1);
    EXPECT_EQ(wav->data, nullptr);
    EXPECT_EQ(Audio_GetSound(kSndFarOgg)->compressedData, nullptr);

    ASSERT_TRUE(Groups().Load(1)) << "and it loads again";
    ASSERT_TRUE(WaitLoaded(1));
    EXPECT_TRUE(Audio_IsPlaying(Play(kSndFarWav)));
}

TEST_F(AudioGroups, MissingAndMalformedFilesAreRefused) {
    AudioLog log;
    const std::string path = dir + "/audiogroup1.dat";
    // The good file is moved aside and not deleted, because the end of the test puts it back to
    // show that the failures left the group usable.
    std::filesystem::rename(path, path + ".kept");
    EXPECT_FALSE(Groups().Load(1));
    EXPECT_TRUE(log.Has("Failed to load audiogroup1.dat\n"));

    std::string error;
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> value;
    };
    // Each case spoils one 4-byte field: the tag at offset 8 or the chunk size at 12. The size is
    // little-endian, so {0, 0, 1, 0} means 65536 bytes.
    const Case cases[] = {{"wrong tag", 8, {'O', 'O', 'P', 'S'}},
                          {"chunk size 0", 12, {0, 0, 0, 0}},
                          {"chunk past the end", 12, {0, 0, 1, 0}}};
    int formatErrors = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> file = TestAudio().beepWav;  // any bytes, long enough
        // A correct tag and a size of 16 are written first on each pass, so the field spoiled by
        // the case is the only reason for the refusal.
        std::memcpy(file.data() + 8, "AUDO", 4);
        const uint8_t size[4] = {16, 0, 0, 0};
        std::memcpy(file.data() + 12, size, 4);
        std::memcpy(file.data() + c.offset, c.value.data(), 4);
        ASSERT_TRUE(gamedata::WriteBytesFile(path, file, &error)) << error;
        EXPECT_FALSE(Groups().Load(1)) << c.what;
        // The expected count rises by one per case, so each refusal must log its message exactly
        // once.
        EXPECT_EQ(log.Count("Format error loading audiogroup1.dat\n"), ++formatErrors) << c.what;
        // A refused load has to return the group to unloaded; left in a loading state, it would
        // turn down the next case before reading its file.
        EXPECT_EQ(Groups().GetGroup(1)->state, kAudioGroupUnloaded) << c.what;
    }
    std::filesystem::rename(path + ".kept", path);
    EXPECT_TRUE(Groups().Load(1)) << "the group loads once its file is right";
    EXPECT_TRUE(WaitLoaded(1));
}

TEST_F(AudioGroups, AnEntryOutsideTheFileLeavesOnlyItsSoundWithoutData) {
    const TestAudioData& a = TestAudio();
    std::string error;
    ASSERT_TRUE(gamedata::WriteAudioGroupFile(dir + "/audiogroup1.dat", {{a.longWav}, {a.ogg}, {a.whole}}, &error));
    std::vector<uint8_t> file;
    {
        std::ifstream in(dir + "/audiogroup1.dat", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The chunk's contents start at 16, and two 4-byte words come before this offset. Setting its
    // low three bytes to 0xFF makes it at least 16777215.
    file[16 + 8] = 0xFF;  // the second entry's offset: far past the end
    file[16 + 9] = 0xFF;
    file[16 + 10] = 0xFF;
    ASSERT_TRUE(gamedata::WriteBytesFile(dir + "/audiogroup1.dat", file, &error));
    ASSERT_TRUE(Groups().Load(1));
    // The bad entry must not fail the whole group: it still reports loaded, and the sound after
    // the bad one gets its data as well.
    ASSERT_TRUE(WaitLoaded(1));
    EXPECT_NE(Audio_GetSound(kSndFarWav)->mixerBuffer, -1);
    EXPECT_EQ(Audio_GetSound(kSndFarOgg)->data, nullptr);
    EXPECT_GT(Audio_GetSound(kSndFarWhole)->mixerBuffer, 0);
}

TEST_F(AudioGroups, ShutdownWaitsForALoadStillRunning) {
    ASSERT_TRUE(Groups().Load(1));
    // TearDown quits the audio system at once; the load thread must be done before the group goes.
}

}  // namespace
