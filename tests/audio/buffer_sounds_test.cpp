// Buffer sounds, play queues and the capture device, unit by unit: buffer sounds take their length,
// range and rate from the arguments and hold their script buffer; queues keep their rate and make
// their buffers at a playable one; the capture device converts packets to 16 kHz mono through the
// fake back end, and its ring keeps one byte free.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/audio_buffer_sounds.h"
#include "audio/capture_device.h"
#include "audio/ring_buffer.h"
#include "audio_system_support.h"
#include "fake_capture.h"
#include "files/buffer.h"
#include "files/buffer_table.h"

namespace {

// A fixed buffer of `bytes` bytes, all of them counted as written.
int32_t FilledBuffer(int32_t bytes, int32_t type = buffer_fixed) {
    const int32_t index = Buffer_Create(bytes, type, 1);
    // Buffer_Create by itself leaves a buffer that counts as empty, and buffer sounds refuse such
    // a buffer, so the used size has to be raised before any test can play from it.
    Buffer_Get(index)->RaiseUsedSize(bytes);
    return index;
}

// Asks the mixer for the value instead of reading the sound's record, so a check on it shows what
// the mixer was really given. An unknown sound id gives -1, which no size or rate in these tests
// equals.
int32_t BufferProperty(int32_t soundId, int32_t property) {
    const cAudio_Sound* sound = Audio_GetSound(soundId);
    int32_t value = -1;
    if (sound != nullptr) alGetBufferi(sound->mixerBuffer, property, &value);
    return value;
}

class BufferSounds : public AudioSystemTest {
protected:
    // The base teardown comes first and the script buffers go last, because a buffer sound holds a
    // reference on its script buffer for as long as it lives.
    void TearDown() override {
        AudioSystemTest::TearDown();
        Buffer_DeleteAll();
    }
};

TEST_F(BufferSounds, LengthRangeAndRateFollowTheArguments) {
    const int32_t big = FilledBuffer(88200);
    const int32_t small = FilledBuffer(1000);
    struct Case {
        // Layout 0 and 2 take one channel and 1 takes two. An s16 stereo frame is thus 4 bytes,
        // and 88200 bytes at 44100 Hz are 22050 frames, or 0.5 s.
        int32_t buffer, format, rate, offset, length, layout;
        float seconds;   // -1: refused
        int32_t bytes;   // of the mixer buffer
        // The rate after it is brought into 8000 to 48000. The length in seconds follows this rate
        // and not the one asked for: 1000 u8 frames asked at 4000 Hz last 1000 / 8000 = 0.125 s.
        int32_t frequency;
    };
    // Length 0 means the rest of the buffer, so offset 100 of 1000 leaves 900 bytes, and a
    // negative offset counts as 0. Offset 900 with length 200 would end at 1100 and is refused.
    // The sum 2147483000 + 1000 is above the largest int32_t, so a plain 32-bit range check could
    // take it for a small or negative end; it must be refused as well.
    const Case cases[] = {
        {big, buffer_s16, 44100, 0, 0, 1, 0.5f, 88200, 44100},
        {big, buffer_u8, 44100, 0, 0, 0, 2.0f, 88200, 44100},
        {small, buffer_u8, 8000, -10, 0, 0, 0.125f, 1000, 8000},
        {small, buffer_u8, 8000, 100, 0, 0, 0.1125f, 900, 8000},
        {small, buffer_u8, 8000, 900, 200, 0, -1.0f, 0, 0},
        {small, buffer_u8, 8000, 0, -4, 0, -1.0f, 0, 0},
        {small, buffer_u8, 8000, 2147483000, 1000, 0, -1.0f, 0, 0},
        {small, buffer_u8, 4000, 0, 0, 0, 0.125f, 1000, 8000},
        {small, buffer_u8, 96000, 0, 0, 2, 1000.0f / 48000.0f, 1000, 48000},
        {small, buffer_s16, 8000, 0, 999, 1, -1.0f, 0, 0},  // not a whole number of frames
    };
    // One log spans the whole loop, so the messages of the refused cases can be looked up after
    // it.
    AudioLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length << " rate " << c.rate);
        const int32_t id = Audio_CreateBufferSound(c.buffer, c.format, c.rate, c.offset, c.length, c.layout);
        if (c.seconds < 0.0f) {
            EXPECT_EQ(id, -1);
            continue;
        }
        // An assertion that stops the test, because the next line dereferences the record that
        // belongs to this id.
        ASSERT_GE(id, kAudioBufferSoundBase);
        EXPECT_FLOAT_EQ(Audio_GetSound(id)->length, c.seconds);
        EXPECT_EQ(BufferProperty(id, AL_SIZE), c.bytes);
        EXPECT_EQ(BufferProperty(id, AL_FREQUENCY), c.frequency);
        // Each sound is freed inside the loop, which gives its slot and its hold on the buffer
        // back before the next case.
        EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    }
    EXPECT_TRUE(log.Has("audio_create_buffer_sound: not enough data in buffer to create sound with offset 900 length 200"));
    EXPECT_TRUE(log.Has("audio_create_buffer_sound: can't create buffer from this data - please check the parameters"));
    // A refused sound leaves no record behind: the next one takes the first slot again.
    const int32_t again = Audio_CreateBufferSound(small, buffer_u8, 8000, 0, 0, 0);
    EXPECT_EQ(again, kAudioBufferSoundBase);
    EXPECT_EQ(Audio_FreeBufferSound(again), 1);
    // Freeing an id that is already free is harmless and answers 0, so the result tells whether a
    // sound was there.
    EXPECT_EQ(Audio_FreeBufferSound(again), 0);
}

// Refusals come in two kinds. A wrong format or channel layout raises a script error, while a bad
// buffer id, type or fill state only writes to the log. Either way the caller gets -1.
TEST_F(BufferSounds, RefusalsSayWhy) {
    const int32_t grow = FilledBuffer(100, buffer_grow);
    // It has room for 100 bytes but none are written, and it is the written size that decides
    // whether a buffer is empty.
    const int32_t empty = Buffer_Create(100, buffer_fixed, 1);
    const int32_t fine = FilledBuffer(100);
    AudioLog log;
    ScriptErrorCapture errors;
    EXPECT_EQ(Audio_CreateBufferSound(fine, buffer_s8, 8000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(999, buffer_u8, 8000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(grow, buffer_u8, 8000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(empty, buffer_u8, 8000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(fine, buffer_u8, 8000, 0, 0, 3), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(buffer_u8, 8000, 5), -1);
    EXPECT_EQ(Audio_CreatePlayQueue(buffer_f32, 8000, 0), -1);
    // The match is exact and in call order: s8 format, layout 3, queue layout 5, queue format f32.
    // The three calls with a bad buffer in between must therefore add nothing here.
    EXPECT_THAT(errors.errors,
                testing::ElementsAre("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)",
                                     "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d",
                                     "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d",
                                     "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)"));
    EXPECT_TRUE(log.Has("audio_create_buffer_sound: Invalid buffer id: 999\n"));
    EXPECT_TRUE(log.Has("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n"));
    EXPECT_TRUE(log.Has("audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) + " is empty\n"));
    // The id lies in the queue range, at 200000 + 7, but no queue was made there, so the lookup
    // itself has to fail.
    EXPECT_EQ(Audio_QueueBufferSound(kAudioQueueBase + 7, fine, 0, 0), -1);
    EXPECT_TRUE(log.Has("audio_queue_buffer_sound: Invalid queue id: 200007\n"));
}

// A sound counts one reference on its script buffer. While that count is above zero, Resize leaves
// both the size and the address of the data as they are.
TEST_F(BufferSounds, TheScriptBufferNeitherGoesNorMovesWhileItsSoundLives) {
    const int32_t index = FilledBuffer(400);
    IBuffer* buffer = Buffer_Get(index);
    const uint8_t* data = buffer->Data();
    const int32_t id = Audio_CreateBufferSound(index, buffer_s16, 8000, 0, 0, 0);
    ASSERT_NE(id, -1);
    EXPECT_EQ(buffer->refCount, 1);
    // Asks for ten times the size, yet the pointer taken before the sound was made must still be
    // the current one and the size must stay 400.
    buffer->Resize(4000);
    EXPECT_EQ(buffer->Data(), data);
    EXPECT_EQ(buffer->Size(), 400);
    ASSERT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_EQ(buffer->refCount, 0);
    // The same call goes through once the last reference is gone, which shows that the count alone
    // was holding it back.
    buffer->Resize(4000);
    EXPECT_EQ(buffer->Size(), 4000);
}

TEST_F(BufferSounds, AQueueKeepsItsRateAndMakesItsBuffersAtAPlayableOne) {
    AudioLog log;
    // The rate asked for is below both limits: the queue raises 500 to 1000 and keeps that, while
    // the buffers made for it are raised further to 8000.
    const int32_t queue = Audio_CreatePlayQueue(buffer_s16, 500, 0);
    ASSERT_EQ(queue, kAudioQueueBase);
    EXPECT_TRUE(log.Has("create queue 200000\n"));
    EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 1000);
    const int32_t index = FilledBuffer(400);
    const int32_t voice = Audio_QueueBufferSound(queue, index, 0, 0);
    EXPECT_GT(voice, kAudioVoiceBase);
    // Queueing makes a buffer sound behind the scenes. No other one is alive in this test, so it
    // sits in the first slot and can be read by that id.
    EXPECT_EQ(BufferProperty(kAudioBufferSoundBase, AL_FREQUENCY), 8000);
    // The queue's voice waits, not sounding, with the buffer queued; a second buffer joins it.
    EXPECT_EQ(Audio_QueueBufferSound(queue, index, 0, 200), voice);
    const CNoise* v = Audio_GetSound(queue)->queueVoice;
    ASSERT_NE(v, nullptr);
    int32_t queued = 0;
    alGetSourcei(v->SourceId(), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
    // Every queued piece holds its own reference, even when both come from the same script buffer,
    // so two pieces make a count of 2.
    EXPECT_EQ(Buffer_Get(index)->refCount, 2);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // Freeing the queue also lets go of the pieces that were still waiting in it; otherwise the
    // script buffer could not be resized afterwards.
    EXPECT_EQ(Buffer_Get(index)->refCount, 0);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
}

// ---------------------------------------------------------------- the capture device

struct Collected {
    std::vector<int16_t> samples;
    // Static so that it fits a plain function pointer; the object to fill travels through the user
    // argument. A large packet arrives in several calls, each with at most kCaptureOutputSamples,
    // so the samples are appended and never replaced.
    static void Sink(void* user, const int16_t* s, int32_t n) {
        auto* c = static_cast<Collected*>(user);
        EXPECT_LE(n, kCaptureOutputSamples);
        c->samples.insert(c->samples.end(), s, s + n);
    }
};

class CaptureDevice : public testing::Test {
protected:
    // The fake is a member and so is already constructed when the device list is asked for here.
    void SetUp() override { Mixer_CaptureDeviceList(); }
    // Opens the fake's first device with the format the fake offers.
    ALCdevice_capture* Open() {
        auto* device = static_cast<ALCdevice_capture*>(alcCaptureOpenDevice("Fake Microphone", 0, 0, 0));
        EXPECT_NE(device, nullptr);
        return device;
    }
    // The capture call returns bytes, not samples, so the count is halved: 320 bytes are 160
    // samples. The vector is cut to that, and its size tells a test how many samples really came.
    std::vector<int16_t> Read(ALCdevice_struct* device, int32_t samples) {
        std::vector<int16_t> out(static_cast<size_t>(samples));
        const int32_t bytes = alcCaptureSamples(device, out.data(), samples);
        out.resize(static_cast<size_t>(bytes / 2));
        return out;
    }

    FakeCapture fake;
};

TEST_F(CaptureDevice, FortyEightKilohertzStereoBecomesSixteenKilohertzMono) {
    fake.format.frequency = 48000;
    fake.format.channels = 2;
    Mixer_CaptureDeviceList();
    AudioLog log;
    ALCdevice_capture* device = Open();
    EXPECT_TRUE(log.Has("m_pAudioClient->GetMixFormat failed, using closest match\n"));
    // The step is a fixed-point number in which 16384 stands for one input frame per output
    // sample. 48000 / 16000 = 3, and 3 * 16384 = 49152.
    EXPECT_EQ(Capture_RateStep(48000), 49152u);
    alcCaptureStart(device);
    // 480 interleaved stereo frames, which is 10 ms at 48 kHz and becomes 480 / 3 = 160 samples.
    // The left channel is a ramp, so each output sample shows which frame it came from; the right
    // one is constant.
    std::vector<float> packet(960);
    for (int f = 0; f < 480; ++f) {
        packet[2 * f] = static_cast<float>(f) / 480.0f;
        packet[2 * f + 1] = -0.25f;
    }
    fake.FeedFloats(packet);
    EXPECT_EQ(device->AvailableSamples(), 160);
    const std::vector<int16_t> got = Read(device, 160);
    ASSERT_EQ(got.size(), 160u);
    // Output sample i is input frame 3 * i with its two channels averaged; the frames between are
    // skipped, not blended. For i = 1 the left gives 204.79 and the right -8191.75, half their sum
    // is -3993.48, and the cast cuts that to -3993.
    for (int i = 0; i < 160; ++i) {
        const float l = static_cast<float>(3 * i) / 480.0f * 32767.0f;
        const float r = -0.25f * 32767.0f;
        EXPECT_EQ(got[static_cast<size_t>(i)], static_cast<int16_t>((l + r) * 0.5f)) << i;
    }
    alcCaptureCloseDevice(device);
    // Closing does not free the object, so the test deletes it after the close.
    delete device;
}

// Packets that arrive while capture is stopped are not dropped but stored as zeros. Three packets
// of 160, with only the middle one captured, therefore read back as 480 samples, and 0.5 * 32767
// is cut to 16383 in the middle.
TEST_F(CaptureDevice, SixteenKilohertzMonoPassesFrameForFrameAndStoppedCaptureIsSilence) {
    AudioLog log;
    ALCdevice_capture* device = Open();
    EXPECT_FALSE(log.Contains("closest match"));
    EXPECT_EQ(Capture_RateStep(16000), 16384u);
    std::vector<float> packet(160, 0.5f);
    fake.FeedFloats(packet);  // not capturing yet
    alcCaptureStart(device);
    fake.FeedFloats(packet);
    alcCaptureStop(device);
    fake.FeedFloats(packet);
    const std::vector<int16_t> got = Read(device, 1000);
    ASSERT_EQ(got.size(), 480u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], i >= 160 && i < 320 ? static_cast<int16_t>(0.5f * 32767.0f) : 0) << i;
    // 100 samples asked of 40 give 80 bytes.
    fake.FeedFloats(std::vector<float>(40, 0.1f));
    // Capture is still stopped here, so these 40 samples are silence, yet they count as available
    // like any others.
    std::vector<int16_t> out(100);
    EXPECT_EQ(alcCaptureSamples(device, out.data(), 100), 80);
    alcCaptureCloseDevice(device);
    EXPECT_EQ(fake.closed, 1);
    delete device;
}

TEST_F(CaptureDevice, UnknownNamesAndUnhandledFormatsAreLogged) {
    AudioLog log;
    EXPECT_EQ(alcCaptureOpenDevice("Nobody", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_TRUE(log.Has("could not find device Nobody\n"));
    fake.format.bits = 16;
    fake.format.isFloat = false;
    fake.format.channels = 2;
    ALCdevice_capture* device = Open();
    alcCaptureStart(device);
    // Sixteen-bit stereo is not converted, so nothing reaches the ring. The same packet is fed
    // twice to show that the message is logged once and not for each packet.
    fake.FeedBytes(std::vector<uint8_t>(400, 1));
    fake.FeedBytes(std::vector<uint8_t>(400, 1));
    EXPECT_EQ(device->AvailableSamples(), 0);
    EXPECT_EQ(log.Count("Unhandled input format : 2 channels, 16 bits per sample\n"), 1);
    alcCaptureCloseDevice(device);
    delete device;
}

TEST_F(CaptureDevice, PacketsOfAnySizeConvertInPieces) {
    // 10000 bytes are 5000 samples already at the target rate and width, so they must come out
    // unchanged however the packet is cut up.
    CapturePacketFormat mono16{16000, 1, 16, false};
    std::vector<int16_t> words(5000);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<int16_t>(i);
    Collected c16;
    EXPECT_EQ(Capture_ConvertPacket(mono16, reinterpret_cast<const uint8_t*>(words.data()), 10000, false,
                                    Collected::Sink, &c16),
              5000);
    EXPECT_EQ(c16.samples, words);
    // 12000 frames of 48 kHz float: 4000 samples, across two pieces and a rest.
    CapturePacketFormat mono48{48000, 1, 32, true};
    std::vector<float> floats(12000, -1.0f);
    Collected c48;
    EXPECT_EQ(Capture_ConvertPacket(mono48, reinterpret_cast<const uint8_t*>(floats.data()), 48000, false,
                                    Collected::Sink, &c48),
              4000);
    ASSERT_EQ(c48.samples.size(), 4000u);
    // Full negative scale is -1.0 * 32767 = -32767, so -32768 is not reached. The last sample is
    // checked because it comes from the rest after the full pieces.
    EXPECT_EQ(c48.samples.back(), -32767);
}

TEST(RingBuffer, KeepsOneByteFreeAndWraps) {
    RingBuffer ring(64000);
    std::vector<uint8_t> in(70000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
    // With one byte kept free, a full ring differs from an empty one. A write that does not fit is
    // cut short, and the return value tells how much was taken.
    EXPECT_EQ(ring.Write(in.data(), 70000), 63999);
    EXPECT_EQ(ring.Available(), 63999);
    std::vector<uint8_t> out(100000);
    EXPECT_EQ(ring.Read(out.data(), 50000), 50000);
    EXPECT_EQ(ring.Write(in.data(), 30000), 30000);  // wraps past the end
    // 63999 - 50000 leaves 13999 bytes, and the 30000 written since make 43999. A read that asks
    // for more returns just what is there.
    EXPECT_EQ(ring.Read(out.data() + 50000, 70000), 43999);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 63999, in.begin()));
    // The second write began again at the start of the input, so the bytes after the first 63999
    // must match the input from its beginning.
    EXPECT_TRUE(std::equal(out.begin() + 63999, out.begin() + 93999, in.begin()));
}

}  // namespace

// The system back end over SDL's disk driver, which records from a file of raw 16 kHz mono float
// frames: what the ring holds is the file, scaled. Packets that arrive before capture starts are
// silence, so the file is matched from the first sample that is not.
TEST(SdlCapture, TheDiskDriverRecordsItsFile) {
    const std::string file = (std::filesystem::temp_directory_path() / "capture-in.raw").string();
    std::vector<float> frames(48000);
    // The values run from 0.25 to just under 0.75 and never come near zero, so a recorded frame
    // cannot be mistaken for the silence before capture starts.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = 0.25f + static_cast<float>(i) / 96000.0f;
    {
        // The inner block closes the stream, so the whole file is on disk before SDL opens it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
    }
    // SDL picks and sets up this driver from the environment, so the variables must be in place
    // before the device list is asked for.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    // A null back end selects the system one. The previous back end is kept so that it can be put
    // back for the tests that follow.
    AudioCaptureBackend* previous = AudioCapture_SetBackend(nullptr);
    const char* list = Mixer_CaptureDeviceList();
    ALCdevice_struct* device = list[0] != '\0' ? alcCaptureOpenDevice(list, 16000, AL_FORMAT_MONO16, 32000) : nullptr;
    std::vector<int16_t> got;
    if (device != nullptr) {
        alcCaptureStart(device);
        // Waits for half a second of sound at 16 kHz but gives up after 500 * 10 ms, so a device
        // that delivers nothing cannot hang the test.
        for (int wait = 0; wait < 500 && device->AvailableSamples() < 8000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got.resize(8000);
        got.resize(static_cast<size_t>(alcCaptureSamples(device, got.data(), 8000) / 2));
        alcCaptureCloseDevice(device);
        delete device;
    }
    // All clean-up is done before the skip and the assertions below, since those leave the
    // function early and would let the settings leak into other tests.
    AudioCapture_SetBackend(previous);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIODELAY");
    std::filesystem::remove(file);
    if (device == nullptr) GTEST_SKIP() << "SDL's disk driver offers no capture device here";
    ASSERT_EQ(got.size(), 8000u);
    const auto first = std::find_if(got.begin(), got.end(), [](int16_t s) { return s != 0; });
    // At most the first half may be silence, which leaves more than 4000 samples to compare with
    // the file.
    ASSERT_LT(first - got.begin(), 4000);
    // The first recorded sample names its frame: every value of the file is a different one.
    size_t k = 0;
    while (k < frames.size() && static_cast<int16_t>(frames[k] * 32767.0f) != *first) ++k;
    ASSERT_LT(k, frames.size());
    for (auto it = first; it != got.end(); ++it, ++k)
        ASSERT_EQ(*it, static_cast<int16_t>(frames[k] * 32767.0f)) << (it - got.begin());
}
