// Play queues and recording as game code drives them, through the runner's test entry on the
// manual null device: three queued buffers play back to back and come back in playback events in
// order; a freed queue hands its waiting buffers back as a shutdown; a recorder on the fake capture
// back end delivers what was fed in recording events that own their buffers.
#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"
#include "audio_run_support.h"
#include "collections/async_load.h"
#include "collections/builtin_call_support.h"
#include "core/runtime/script_error.h"
#include "fake_capture.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "platform/os/os_clock.h"

using namespace gamedata;

namespace {

struct AsyncSeen {
    double queueId = -9, bufferId = -9, shutdown = -9;  // playback
    double channel = -9, length = -9;                   // recording
    int frame = -1;
    std::vector<int16_t> data;  // the recording's buffer
};

struct Seen {
    int frame = 0;
    std::vector<double> buffers;
    std::vector<double> firstBuffers;
    double queue = -2, voice = -2, secondQueue = -2;
    std::vector<int16_t> mixed;  // first channel of every mixed frame
    std::vector<AsyncSeen> events;
    std::vector<double> answers;
    std::vector<std::string> errors;
};
Seen g_seen;

double CallReal(const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(name, std::move(args));
    const double v = RValue_Kind(r) == VALUE_INT32 ? r.i32 : RValue_Kind(r) == VALUE_REAL ? r.real : -99.0;
    RValue_Release(r);
    return v;
}

double MapReal(int32_t map, const char* key) {
    RValue k;
    RValue_FromText(k, key);
    return CallReal("ds_map_find_value", {Real(map), k});
}

void SeeAsync(CInstance*, CInstance*) {
    const int32_t map = AsyncEvent_CurrentMap();
    AsyncSeen e;
    e.frame = g_seen.frame;
    e.queueId = MapReal(map, "queue_id");
    e.bufferId = MapReal(map, "buffer_id");
    e.shutdown = MapReal(map, "queue_shutdown");
    e.channel = MapReal(map, "channel_index");
    e.length = MapReal(map, "data_len");
    if (e.channel != -99.0) {
        const IBuffer* b = Buffer_Get(static_cast<int32_t>(e.bufferId));
        if (b != nullptr) {
            const auto* words = reinterpret_cast<const int16_t*>(b->Data());
            e.data.assign(words, words + b->UsedSize() / 2);
        }
    }
    g_seen.events.push_back(std::move(e));
}

void MixFrame() {
    ALCdevice_null* device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
    const auto* block = static_cast<const int16_t*>(device->MixBlock(960));
    for (int f = 0; f < 960; ++f) g_seen.mixed.push_back(block[f * device->channelCount]);
}

// An s16 mono buffer of 400 samples (50 ms at 8000 Hz), every one the given level.
double LevelBuffer(int16_t level) {
    const double b = CallReal("buffer_create", {Real(800), Real(buffer_fixed), Real(2)});
    for (int i = 0; i < 400; ++i) CallBuiltin("buffer_write", {Real(b), Real(buffer_s16), Real(level)});
    return b;
}

void QueueStep(CInstance*, CInstance*) {
    const int frame = g_seen.frame++;
    if (frame == 0) {
        g_seen.queue = CallReal("audio_create_play_queue", {Real(buffer_s16), Real(8000), Real(0)});
        for (int16_t level : {4000, 8000, 12000}) {
            g_seen.buffers.push_back(LevelBuffer(level));
            g_seen.voice = CallReal("audio_queue_sound", {Real(g_seen.queue), Real(g_seen.buffers.back()), Real(0), Real(0)});
        }
        CallBuiltin("audio_play_sound", {Real(g_seen.queue), Real(1), Real(0)});
        // In use by its buffer sound: the buffer cannot be deleted yet.
        CallBuiltin("buffer_delete", {Real(g_seen.buffers[0])});
    }
    if (frame == 12) {
        // Every buffer came back: they can go now, and the queue with them.
        g_seen.firstBuffers = g_seen.buffers;
        for (double b : g_seen.buffers) CallBuiltin("buffer_delete", {Real(b)});
        g_seen.answers.push_back(CallReal("audio_free_play_queue", {Real(g_seen.queue)}));
        // A new queue takes slot 0 again; freeing it with two buffers waiting hands them back.
        g_seen.secondQueue = CallReal("audio_create_play_queue", {Real(buffer_s16), Real(8000), Real(0)});
        g_seen.buffers = {LevelBuffer(100), LevelBuffer(200)};
        for (double b : g_seen.buffers)
            CallReal("audio_queue_sound", {Real(g_seen.secondQueue), Real(b), Real(0), Real(0)});
        g_seen.answers.push_back(CallReal("audio_free_play_queue", {Real(g_seen.secondQueue)}));
    }
    if (frame < 12) MixFrame();
    Platform_SleepMicros(20000, false);
}

class BufferSoundsRun : public AudioRunTest {
protected:
    void SetUp() override {
        AudioRunTest::SetUp();
        g_seen = Seen{};
        m_previous = Error_SetHandler([](const char* text) { g_seen.errors.emplace_back(text); });
    }
    void TearDown() override {
        Error_SetHandler(m_previous);
        AudioRunTest::TearDown();
    }
    ScriptErrorHandler m_previous = nullptr;
};

TEST_F(BufferSoundsRun, QueuedBuffersPlayBackToBackAndComeBackInOrder) {
    const RunnerTestResult run = RunGame(GameDir(), SoundGame{}, QueueStep, 16, {}, SeeAsync);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_seen.queue, kAudioQueueBase);
    EXPECT_GT(g_seen.voice, kAudioVoiceBase);
    ASSERT_EQ(g_seen.errors.size(), 1u);
    EXPECT_EQ(g_seen.errors[0], "Cannot delete buffer, it's in use by 1 others");

    // From the first sound to the last, no silent sample: the buffers follow one another at once.
    const auto first = std::find_if(g_seen.mixed.begin(), g_seen.mixed.end(), [](int16_t s) { return s != 0; });
    const auto last = std::find_if(g_seen.mixed.rbegin(), g_seen.mixed.rend(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, g_seen.mixed.end());
    const auto end = last.base();
    EXPECT_EQ(std::count(first, end, static_cast<int16_t>(0)), 0);
    // 150 ms at 48 kHz, give or take the first pass's late start.
    EXPECT_NEAR(static_cast<double>(end - first), 7200.0, 960.0);
    // Three levels, rising.
    EXPECT_LT(*first, *(end - 1));

    std::vector<AsyncSeen> playback;
    for (const AsyncSeen& e : g_seen.events)
        if (e.queueId != -99.0) playback.push_back(e);
    ASSERT_EQ(playback.size(), 5u) << run.Text();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(playback[i].queueId, kAudioQueueBase);
        EXPECT_EQ(playback[i].shutdown, 0);
        EXPECT_LT(playback[i].frame, 12);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(playback[i].bufferId, g_seen.firstBuffers[i]);
    EXPECT_LT(playback[0].frame, playback[2].frame);
    // The freed second queue (slot 0 again): its two waiting buffers, named by the slot.
    EXPECT_EQ(g_seen.secondQueue, kAudioQueueBase);
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(playback[i].queueId, 0);
        EXPECT_EQ(playback[i].shutdown, 1);
    }
    EXPECT_EQ(playback[3].bufferId, g_seen.buffers[0]);
    EXPECT_EQ(playback[4].bufferId, g_seen.buffers[1]);
    EXPECT_EQ(g_seen.answers, (std::vector<double>{1, 1}));
}

// ---------------------------------------------------------------- recording

FakeCapture* g_fake = nullptr;

void RecordStep(CInstance*, CInstance*) {
    const int frame = g_seen.frame++;
    if (frame == 0) {
        g_seen.answers.push_back(CallReal("audio_start_recording", {Real(0)}));  // -1: no count yet
        g_seen.answers.push_back(CallReal("audio_get_recorder_count", {}));      // 2
        const double info = CallReal("audio_get_recorder_info", {Real(1)});
        g_seen.answers.push_back(MapReal(static_cast<int32_t>(info), "sample_rate"));  // 16000
        g_seen.answers.push_back(CallReal("audio_get_recorder_info", {Real(2)}));     // -1
        g_seen.answers.push_back(CallReal("audio_start_recording", {Real(0)}));       // 0
        g_seen.answers.push_back(CallReal("audio_start_recording", {Real(0)}));       // -1: already
    }
    if (frame < 8) {
        // 20 ms of 16 kHz mono float per frame.
        std::vector<float> packet(320);
        for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<float>(frame * 320 + i) / 4000.0f - 0.3f;
        g_fake->FeedFloats(packet);
    }
    if (frame == 9) {
        g_seen.answers.push_back(CallReal("audio_stop_recording", {Real(0)}));  // 0
        g_seen.answers.push_back(CallReal("audio_stop_recording", {Real(0)}));  // -1
    }
    Platform_SleepMicros(20000, false);
}

TEST_F(BufferSoundsRun, ARecorderDeliversWhatWasRecordedOnceATenthOfASecondWaits) {
    FakeCapture fake;
    g_fake = &fake;
    const RunnerTestResult run = RunGame(GameDir(), SoundGame{}, RecordStep, 11, {}, SeeAsync);
    g_fake = nullptr;
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_seen.answers, (std::vector<double>{-1, 2, 16000, -1, 0, -1, 0, -1}));
    auto logged = [&](const std::string& line) {
        return std::find(run.log.begin(), run.log.end(), line) != run.log.end();
    };
    EXPECT_TRUE(logged("audio_start_recording: device 0 not available\n")) << run.Text();
    EXPECT_TRUE(logged("audio_start_recording: device 0 already recording\n"));
    EXPECT_TRUE(logged("audio_get_recorder_info: device 2 no longer attached\n"));
    EXPECT_TRUE(logged("audio_stop_recording : recorder 0 is not currently recording\n"));
    EXPECT_EQ(fake.closed, 1);

    std::vector<AsyncSeen> recordings;
    for (const AsyncSeen& e : g_seen.events)
        if (e.channel != -99.0) recordings.push_back(e);
    // The 640 samples fed after it never make a tenth of a second: no second event.
    ASSERT_EQ(recordings.size(), 1u) << run.Text();
    // Fed after the tick of frames 0 to 7: 1920 samples wait at the tick of frame 6, and the event
    // comes after that frame's Step (which counted 7 frames).
    EXPECT_EQ(recordings[0].frame, 7);
    EXPECT_EQ(recordings[0].channel, 0);
    EXPECT_EQ(recordings[0].length, 2 * 1920);
    ASSERT_EQ(recordings[0].data.size(), 1920u);
    for (size_t i = 0; i < 1920; ++i) {
        const float x = static_cast<float>(i) / 4000.0f - 0.3f;
        ASSERT_EQ(recordings[0].data[i], static_cast<int16_t>(x * 32767.0f)) << i;
    }
}

}  // namespace
