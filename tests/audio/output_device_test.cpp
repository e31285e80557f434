// The output devices on real drivers: the system device through SDL's disk driver writes the mixed
// sound to a file; without a usable driver the open falls back to the clock-paced null device.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_support.h"
#include "platform/os/os_clock.h"

namespace {

// Waits (for real) until the condition holds, at most ten seconds.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Runs a test with the system output device and one SDL audio driver; restores the test defaults.
class SystemOutput : public testing::Test {
protected:
    void SetUp() override {
        m_previousFactory = MixerDevice_SetFactory(nullptr);
        Mixer_ResetForTest();
    }
    void TearDown() override {
        AudioBusManager_Destroy();
        Mixer_ResetForTest();
        if (m_previousClock != nullptr) Platform_SetClockSource(m_previousClock);
        MixerDevice_SetFactory(m_previousFactory);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    MixerDeviceFactory m_previousFactory = nullptr;
    ClockSource* m_previousClock = nullptr;  // put back after the device's thread has stopped
};

TEST_F(SystemOutput, APlayedToneReachesTheDiskDriversFile) {
    const std::string file = std::string(std::getenv("TMPDIR")) + "/audio-out.raw";
    std::remove(file.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    AudioLog log;
    ASSERT_TRUE(MixerContext_Create(nullptr, nullptr));
    ASSERT_FALSE(log.Contains("Falling back")) << "the disk driver opened";
    ALCdevice_struct* device = Mixer_GetContext()->device;
    ASSERT_NE(dynamic_cast<ALCdevice_system*>(device), nullptr);
    EXPECT_EQ(device->format, AL_FORMAT_STEREO_FLOAT32);
    EXPECT_EQ(device->channelCount, 2);
    AudioBusManager_Create();

    static const std::vector<float> tone(4800, 0.25f);
    int32_t buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, tone.data(),
                 static_cast<int32_t>(tone.size() * sizeof(float)), device->frequency);
    int32_t source = 0;
    alGenSources(1, &source);
    alSourcei(source, kMixerNonPositional, 1);
    alSourcei(source, AL_LOOPING, 1);
    alSourcei(source, AL_BUFFER, buffer);
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);

    // The driver writes silence until the source plays, so wait for the tone itself: under a loaded
    // machine the silent lead-in can be long.
    auto toneSamples = [&] {
        std::ifstream in(file, std::ios::binary);
        int64_t count = 0;
        float sample = 0.0f;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) count += sample == 0.25f ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return toneSamples() > 8000; }))
        << "the driver wrote " << toneSamples() << " tone samples";
    AudioBusManager_Destroy();
    Mixer_ResetForTest();  // closes the device: the file is complete
    EXPECT_GT(toneSamples(), 8000);
}

// A clock that moves only when the test moves it; sleeping on it waits a little for real, so the
// null device's thread sees exactly the time the test gives it.
class HeldClock : public ClockSource {
public:
    int64_t NowMicros() override { return m_now.load(); }
    void SleepMicros(int64_t) override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
    void Advance(int64_t micros) { m_now += micros; }

private:
    std::atomic<int64_t> m_now{1000000};
};

TEST_F(SystemOutput, WithoutADeviceTheNullDeviceKeepsTimeByTheClock) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    static HeldClock clock;
    m_previousClock = Platform_SetClockSource(&clock);
    AudioLog log;
    ASSERT_TRUE(MixerContext_Create(nullptr, nullptr));
    EXPECT_TRUE(log.Has("Could not initialize audio output device.  Falling back to use dummy output.\n"));
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "the failed open's error was taken by the open sequence";
    auto* device = dynamic_cast<ALCdevice_null*>(Mixer_GetContext()->device);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->manual);
    EXPECT_EQ(device->frequency, 48000);

    // One second: 30 blocks of 1600 frames (33333 microseconds each), and no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device->FramesMixed(), 0);
    clock.Advance(1000000);
    ASSERT_TRUE(WaitFor([&] { return device->FramesMixed() >= 48000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device->FramesMixed(), 48000);
    // Half a second more: 15 blocks, the 10 microseconds left over from the first second included.
    clock.Advance(500000);
    ASSERT_TRUE(WaitFor([&] { return device->FramesMixed() >= 72000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device->FramesMixed(), 72000);

}

}  // namespace
