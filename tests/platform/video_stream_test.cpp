// The video layer's player over files the test encodes: what it opens and refuses, the frames and
// sound it hands on, its events, the H.264 row stride and shutdown with the thread mid-play.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/video/video_convert.h"
#include "platform/video/video_stream.h"
#include "support/video_encoder.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

namespace fs = std::filesystem;

// Collects what the player's thread hands over while the test's thread waits. m_lock guards the
// fields during play; the tests read them directly only after Shutdown or the stream's
// destruction, and use Events() otherwise. Declare it before the stream, so that it is destroyed
// after it.
class Recorder final : public VideoStreamListener {
public:
    void OnVideoEvent(int32_t event, int32_t value) override {
        std::lock_guard<std::mutex> hold(m_lock);
        events.push_back(event);
        if (event == kVideoEventCapabilitiesChanged) capabilities = value;
        m_changed.notify_all();
    }
    void OnVideoFrame(const uint8_t* yuyv, size_t length, int32_t width, int32_t height, int64_t stride) override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++frames;
        lastWidth = width;
        lastHeight = height;
        lastStride = stride;
        // Sized to the visible picture, so the padding that a wide stride adds never shows up
        // here. Only the latest frame is kept.
        pixels.assign(static_cast<size_t>(width) * height, 0);
        Video_ConvertYuyv(yuyv, length, width, height, stride, pixels.data(), pixels.size());
        m_changed.notify_all();
    }
    void OnVideoSound(const int16_t*, size_t count, int32_t channels, int32_t rate) override {
        std::lock_guard<std::mutex> hold(m_lock);
        soundFrames += count;
        soundChannels = channels;
        soundRate = rate;
    }

    // Waits (bounded) until the event has been seen count times.
    bool WaitFor(int32_t event, int count = 1) {
        // The condition looks at the whole recorded list under the lock, so an event that came
        // before the call still counts. The answer is false after ten seconds without it.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [&] {
            return std::count(events.begin(), events.end(), event) >= count;
        });
    }
    std::vector<int32_t> Events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return events;
    }

    std::vector<int32_t> events;
    int32_t capabilities = -1;
    int frames = 0;
    int32_t lastWidth = 0, lastHeight = 0;
    int64_t lastStride = 0;
    std::vector<uint32_t> pixels;
    size_t soundFrames = 0;
    int32_t soundChannels = 0, soundRate = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

class VideoStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directory.
        m_dir = fs::temp_directory_path() /
                ("video-stream-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// Black on the left quarter, white on the next, red on the right half.
void ThreeBands(int, int x, int, uint8_t& luma, uint8_t& u, uint8_t& v) {
    // The bands change at even columns (8 and 16), because two neighbouring pixels share one u and
    // v in YUYV; an odd edge would mix colours inside a pair.
    if (x < 8) {
        luma = 16, u = 128, v = 128;
    } else if (x < 16) {
        luma = 235, u = 128, v = 128;
    } else {
        luma = 81, u = 90, v = 240;
    }
}

TEST_F(VideoStreamTest, PlaysALosslessClipToTheEndWithItsFramesAndSound) {
    TestClip clip;
    clip.pixel = ThreeBands;
    clip.soundRate = 8000;
    std::string error;
    // The pixel checks below compare exact values, which only a lossless clip can satisfy.
    ASSERT_TRUE(EncodeTestClip(Path("clip.mkv"), clip, &error)) << error;

    Recorder recorder;
    VideoStream stream;
    ASSERT_EQ(stream.Open(Path("clip.mkv").c_str(), VideoSource::kFile, &recorder, {}), 0);
    EXPECT_EQ(stream.Info().width, 32);
    EXPECT_EQ(stream.Info().height, 16);
    // 32 pixels at 2 bytes each, with no padding.
    EXPECT_EQ(stream.Info().stride, 64);
    EXPECT_TRUE(stream.Info().seekable);
    EXPECT_TRUE(stream.Info().hasSound);
    // The duration counts units of 100 nanoseconds: 200 ms is 2000000 of them.
    EXPECT_EQ(stream.Info().duration, 2000000);  // 5 frames at 25 a second: 200 ms

    stream.Start();
    // The end is awaited before Close, so that all frames and sound have been delivered when the
    // counts are checked.
    ASSERT_TRUE(recorder.WaitFor(kVideoEventEndOfPresentation));
    stream.Close();
    ASSERT_TRUE(recorder.WaitFor(kVideoEventClosed));
    stream.Shutdown();

    const std::vector<int32_t> events = recorder.Events();
    // Capabilities, started, end and closed make four. Only the first two have their position
    // checked.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], kVideoEventCapabilitiesChanged);
    EXPECT_EQ(events[1], kVideoEventStarted);
    EXPECT_EQ(recorder.capabilities, kVideoCanSeek);
    EXPECT_EQ(recorder.frames, 5);
    EXPECT_EQ(recorder.lastStride, 64);
    ASSERT_EQ(recorder.pixels.size(), 32u * 16u);
    // Engine pixels hold red in the low byte.
    EXPECT_EQ(recorder.pixels[0], 0xFF000000u);
    // Column 10 lies in the white band (8 to 15) and column 20 in the red one (from 16).
    EXPECT_EQ(recorder.pixels[10], 0xFFFFFFFFu);
    EXPECT_EQ(recorder.pixels[20], 0xFF0000FFu);
    EXPECT_EQ(recorder.soundRate, 8000);
    EXPECT_EQ(recorder.soundChannels, 1);
    // 200 ms at 8000 a second.
    EXPECT_EQ(recorder.soundFrames, 1600u);
}

TEST_F(VideoStreamTest, SeeksBackAfterTheEndAndPlaysAgain) {
    TestClip clip;
    clip.frames = 3;
    std::string error;
    ASSERT_TRUE(EncodeTestClip(Path("clip.mkv"), clip, &error)) << error;
    Recorder recorder;
    VideoStream stream;
    ASSERT_EQ(stream.Open(Path("clip.mkv").c_str(), VideoSource::kFile, &recorder, {}), 0);
    stream.Start();
    ASSERT_TRUE(recorder.WaitFor(kVideoEventEndOfPresentation));
    stream.StartAt(0);
    // The first end is still in the recorded list, so waiting for a count of 1 would return at
    // once; the second one proves the replay.
    ASSERT_TRUE(recorder.WaitFor(kVideoEventEndOfPresentation, 2));
    stream.Shutdown();
    // Three frames, played twice.
    EXPECT_EQ(recorder.frames, 6);
}

TEST_F(VideoStreamTest, AnH264StreamKeepsItsWidthAndPadsItsRowsToSixteenPixels) {
    if (!HasVideoEncoder("libx264")) GTEST_SKIP() << "no H.264 encoder on this system";
    TestClip clip;
    clip.codec = "h264";
    // Not a multiple of 16, so that the width and the padded row differ.
    clip.width = 1366;
    clip.height = 8;
    clip.frames = 2;
    std::string error;
    ASSERT_TRUE(EncodeTestClip(Path("wide.mp4"), clip, &error)) << error;
    Recorder recorder;
    VideoStream stream;
    ASSERT_EQ(stream.Open(Path("wide.mp4").c_str(), VideoSource::kFile, &recorder, {}), 0);
    EXPECT_EQ(stream.Info().width, 1366);
    // 1366 is rounded up to 1376 (86 * 16) pixels, and 1376 * 2 bytes make 2752.
    EXPECT_EQ(stream.Info().stride, 2752);
    stream.Start();
    ASSERT_TRUE(recorder.WaitFor(kVideoEventEndOfPresentation));
    stream.Shutdown();
    EXPECT_EQ(recorder.lastWidth, 1366);
    EXPECT_EQ(recorder.lastStride, 2752);
}

TEST_F(VideoStreamTest, RefusesNamesOfTheWrongShapeAndDemuxersThatOpenFurtherNames) {
    {
        // The inner scope closes the file, which writes its text out before Open reads it.
        std::ofstream list(Path("list.ffconcat"));
        list << "ffconcat version 1.0\nfile /etc/hostname\n";
    }
    {
        std::ofstream playlist(Path("list.m3u8"));
        playlist << "#EXTM3U\n#EXTINF:1,\nfile:///etc/hostname\n#EXT-X-ENDLIST\n";
    }
    Recorder recorder;
    const struct {
        const char* name;
        VideoSource source;
    } cases[] = {
        {"relative.mkv", VideoSource::kFile},
        {"file:///etc/hostname", VideoSource::kNetwork},
        {"concat:a|b", VideoSource::kNetwork},
        {"ftp://127.0.0.1/a.mkv", VideoSource::kNetwork},
    };
    for (const auto& c : cases) {
        VideoStream stream;
        // A name of the wrong shape must give exactly this error; the list files and the missing
        // file below may fail with any negative code.
        EXPECT_EQ(stream.Open(c.name, c.source, &recorder, {}), AVERROR(EINVAL)) << c.name;
    }
    for (const char* name : {"list.ffconcat", "list.m3u8"}) {
        VideoStream stream;
        EXPECT_LT(stream.Open(Path(name).c_str(), VideoSource::kFile, &recorder, {}), 0) << name;
    }
    VideoStream missing;
    EXPECT_LT(missing.Open(Path("none.mkv").c_str(), VideoSource::kFile, &recorder, {}), 0);
    // A refused Open reports through its result alone and sends the listener no event.
    EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(VideoStreamTest, SkipsFramesAboveTheSizeCapAndShutsDownMidPlay) {
    TestClip clip;
    clip.frames = 50;
    std::string error;
    ASSERT_TRUE(EncodeTestClip(Path("clip.mkv"), clip, &error)) << error;
    Recorder recorder;
    VideoStreamLimits limits;
    // The default clip has 32 * 16 = 512 pixels a frame, one more than this cap of 511, so no
    // frame gets through. Playback still starts.
    limits.maxFramePixels = 32 * 16 - 1;
    {
        VideoStream stream;
        ASSERT_EQ(stream.Open(Path("clip.mkv").c_str(), VideoSource::kFile, &recorder, limits), 0);
        stream.Start();
        ASSERT_TRUE(recorder.WaitFor(kVideoEventStarted));
        // The destructor stops and joins the thread two seconds before the clip would end.
    }
    EXPECT_EQ(recorder.frames, 0);
}

}  // namespace
