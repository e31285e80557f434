// Ogg Vorbis sounds: whole decodes, stream headers, decoding channels with loops, seeks and
// positions (on the main thread and on the decode threads), and streams made from files.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio_system_support.h"
#include "core/runtime/script_string.h"

namespace {

using gamedata::EncodeOggVorbis;
using gamedata::SynthesizeTone16;

// Compares decoded Ogg sounds with the PCM they were encoded from, and follows playing voices
// frame by frame. Most tests start a voice, call Frame to move the sound on by 20 ms, and then
// read the source state and the track position; a seek, pause or stop is given a Frame or more
// before its result is read. The threaded fixture decodes on threads instead, so its frames also
// have to take real time. Sample joins two little-endian bytes into one signed value.
int16_t Sample(const uint8_t* bytes, size_t index) {
    return static_cast<int16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

using OggSounds = AudioSystemTest;

TEST_F(OggSounds, AWholeDecodeHasTheEncodersFramesAndItsSamples) {
    const cAudio_Sound* whole = Audio_GetSound(kSndWhole);
    ASSERT_GT(whole->mixerBuffer, 0);
    const MixerBuffer* buffer = Mixer_GetContext()->FindBuffer(whole->mixerBuffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->frameCount, 22050u) << "exactly the frames that were encoded";
    EXPECT_EQ(buffer->format, AL_FORMAT_MONO16);
    EXPECT_EQ(buffer->frequency, 22050);
    EXPECT_EQ(buffer->flags & kMixerBufferOwnsData, kMixerBufferOwnsData);
    const std::vector<uint8_t>& original = TestAudio().wholePcm;
    int worst = 0;
    for (size_t i = 0; i < 22050; ++i)
        worst = std::max(worst, std::abs(Sample(buffer->data, i) - Sample(original.data(), i)));
    // Half scale peaks near 16384, so 1600 allows an error of about a tenth. Samples are compared
    // index by index, with no allowance for a delay.
    EXPECT_LT(worst, 1600) << "a lossy copy of a half-scale tone";
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(kSndWhole), 1.0f);
}

TEST_F(OggSounds, HeadersGiveLengthRateAndChannels) {
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(kSndOgg), 3.0f);
    const cAudio_Sound* ogg = Audio_GetSound(kSndOgg);
    EXPECT_EQ(ogg->sampleRate, 44100);
    EXPECT_EQ(ogg->channels, 2);
    // Frames count once for both channels: 132300, not 264600, which over 44100 Hz gives the 3
    // seconds above.
    EXPECT_EQ(ogg->totalFrames, 3 * 44100);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(kSndMusic), 5.0f) << "the streamed file is found beside the data";
    EXPECT_NE(Audio_GetSound(kSndMusic)->path, nullptr);

    AudioLog log;
    cAudio_Sound lost;
    lost.streamed = 1;
    lost.fileName = String_Duplicate("lost.ogg");
    Audio_OggPlayer().ReadSoundInfo(&lost);
    EXPECT_TRUE(log.Contains("can't find file for lost.ogg at "));
    EXPECT_EQ(lost.sampleRate, 0);
}

TEST_F(OggSounds, WholeDecodesRefuseWhatTheyCannotPlay) {
    AudioLog log;
    const std::vector<uint8_t> surround = EncodeOggVorbis(SynthesizeTone16(2205, 3, 22050, 200.0, 0.5), 3, 22050);
    ASSERT_FALSE(surround.empty());
    std::vector<uint8_t> broken = TestAudio().whole;
    // Sixty bytes can't hold the three headers a Vorbis stream begins with, so opening it fails
    // before any sound is decoded.
    broken.resize(60);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        const char* message;
    };
    for (const Case& c : {Case{"three channels", &surround, "only mono and stereo play"},
                          Case{"cut short", &broken, "opening ogg stream for"}}) {
        cAudio_Sound sound;
        sound.compressedData = c.bytes->data();
        sound.compressedSize = static_cast<int32_t>(c.bytes->size());
        EXPECT_EQ(DecompressOgg(&sound), 0) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what;
    }
}

TEST_F(OggSounds, AnInMemorySoundPlaysToItsEndAndTheVoiceGoesWithinAFrame) {
    AudioLog log;
    const int32_t v = Play(kSndOgg);
    ASSERT_EQ(v, 400001);
    EXPECT_TRUE(log.Has("Error 0 creating ogg thread, swapping to main thread polling\n"));
    EXPECT_TRUE(Audio_IsPlaying(v));
    Frame();
    ASSERT_EQ(SourceState(v), AL_PLAYING);
    float previous = -1.0f;
    bool ended = false;
    // 200 frames are 4 s for a 3 s sound, so a voice that never ends fails the test instead of
    // hanging it.
    for (int frame = 0; frame < 200 && !ended; ++frame) {
        const CNoise* voice = Audio_FindVoice(v);
        int32_t state = 0;
        alGetSourcei(voice->SourceId(), AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) {
            const float position = Audio_GetTrackPosition(v);
            EXPECT_GE(position, previous) << "frame " << frame;
            previous = position;
        }
        Frame();
        // The state was read before this Frame, so the source had run out in an earlier one and
        // the tick just done had to release the voice.
        if (state == AL_STOPPED) {
            EXPECT_FALSE(Audio_IsPlaying(v)) << "released by the tick after the source ran out";
            ended = true;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(previous, 2.9f);
    EXPECT_FALSE(log.Contains("Error (thread index"));
}

TEST_F(OggSounds, ALoopRegionKeepsTheTrackPositionInsideIt) {
    Audio_SetLoopStart(kSndOgg, 1.0);
    Audio_SetLoopEnd(kSndOgg, 2.0);
    const int32_t v = Play(kSndOgg, 1.0, true);
    float highest = 0.0f;
    for (int frame = 0; frame < 250; ++frame) {  // 5 s of frames
        Frame();
        const float position = Audio_GetTrackPosition(v);
        highest = std::max(highest, position);
        // Playback starts at 0, outside the region, and first wraps at 2 s, which is frame 100.
        // From frame 110 on the position has to stay between the loop points, give or take 10 ms.
        if (frame > 110) {
            EXPECT_GE(position, 0.99f) << "frame " << frame;
            EXPECT_LE(position, 2.01f) << "frame " << frame;
        }
    }
    // Shows that the region is played up to its end and not wrapped early.
    EXPECT_GT(highest, 1.9f);
    EXPECT_TRUE(Audio_IsPlaying(v));
}

TEST_F(OggSounds, SeeksMoveAStreamAndKeepItPaused) {
    const int32_t v = Play(kSndMusic);
    for (int i = 0; i < 5; ++i) Frame();
    Audio_SetTrackPosition(v, 3.5f);
    Frame();
    EXPECT_NEAR(Audio_GetTrackPosition(v), 3.5f, 0.05f);
    EXPECT_EQ(SourceState(v), AL_PLAYING);

    Audio_PauseSound(v);
    Audio_SetTrackPosition(v, 1.0f);
    Frame();
    EXPECT_EQ(SourceState(v), AL_PAUSED) << "a paused voice stays paused";
    // A paused voice gains no time in the Frame, so the tolerance is tighter than the 0.05 above,
    // which has to admit 20 ms of playing.
    EXPECT_NEAR(Audio_GetTrackPosition(v), 1.0f, 0.01f);
    Audio_ResumeSound(v);
    Frame();
    EXPECT_GT(Audio_GetTrackPosition(v), 1.0f);

    Audio_SetTrackPosition(v, 60.0f);
    Frame();
    Frame();
    EXPECT_FALSE(Audio_IsPlaying(v)) << "a seek past the end finds nothing to play";
}

TEST_F(OggSounds, AnOffsetPastTheEndFinishesAtOnce) {
    SoundPlayParams p = SoundPlayParams_Plain(kSndMusic, 1.0, false);
    p.offset = 10.0f;
    const int32_t v = Audio_Play(p);
    // An offset of 10 s into a 5 s stream is not refused: the call hands out a voice, which then
    // ends by itself.
    ASSERT_GT(v, 0);
    Frame();
    Frame();
    EXPECT_FALSE(Audio_IsPlaying(v));
}

TEST_F(OggSounds, APauseBeforeTheChannelStartsIsHonoured) {
    const int32_t v = Play(kSndOgg);
    // No Frame has run yet, so the pause arrives before the source starts, and the start must not
    // override it.
    Audio_PauseSound(v);
    Frame();
    EXPECT_EQ(SourceState(v), AL_PAUSED);
    Audio_ResumeSound(v);
    Frame();
    EXPECT_EQ(SourceState(v), AL_PLAYING);
    Audio_StopSound(v);
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(Audio_VoiceAt(0)->active, 0) << "the channel let the voice go";
}

TEST_F(OggSounds, StreamsComeFromFilesAndGoOnceNothingPlaysThem) {
    AudioLog log;
    const int32_t a = Audio_CreateStream("music.ogg");
    const int32_t b = Audio_CreateStream("music.ogg");
    EXPECT_EQ(a, 300000);
    EXPECT_EQ(b, 300001);
    EXPECT_EQ(Audio_CreateStream("nothing.ogg"), -1);
    EXPECT_TRUE(log.Has("audio_create_stream : could not file file 'nothing.ogg'\n"));
    EXPECT_EQ(Audio_GetSoundType(a), 1);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(a), 5.0f);

    const int32_t v = Play(a);
    Frame();
    EXPECT_TRUE(Audio_IsPlaying(v));
    EXPECT_EQ(Audio_DestroyStream(a), 1);
    EXPECT_EQ(Audio_GetSound(a), nullptr) << "the index names no sound at once";
    EXPECT_TRUE(Audio_Exists(a)) << "while its slot still holds the record";
    // The voice was playing when its stream was destroyed; these frames give the channel time to
    // stop and the slot time to empty.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(Audio_IsPlaying(v));
    EXPECT_FALSE(Audio_Exists(a)) << "freed once no channel played it";
    // The other stream still holds 300001, so the new one takes the lower slot that became free.
    EXPECT_EQ(Audio_CreateStream("music.ogg"), 300000) << "the empty slot is taken again";
    EXPECT_EQ(Audio_DestroyStream(5), -1);
    EXPECT_TRUE(log.Has("audio_destroy_stream : Invalid stream id: 5\n"));
}

class OggThreads : public AudioSystemTest {
protected:
    bool DecodeThreads() const override { return true; }
    // Frames paced in real time, so that the decode threads keep up.
    void RealFrame() {
        // Each Frame consumes 20 ms of sound, so sleeping as long keeps the mixer from outrunning
        // the decoder.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Frame();
    }
};

TEST_F(OggThreads, DecodeThreadsPlayASoundToItsEnd) {
    AudioLog log;
    SoundPlayParams p = SoundPlayParams_Plain(kSndOgg, 1.0, false);
    // Leaves 0.4 s of the 3 s sound, about 20 frames of real time.
    p.offset = 2.6f;
    const int32_t v = Audio_Play(p);
    ASSERT_GT(v, 0);
    EXPECT_FALSE(log.Contains("swapping to main thread polling"));
    bool started = false;
    // No Frame runs in this wait of about a second at most, so the start has to come from the
    // decode threads. That is also why the position is still 2.6 below.
    for (int i = 0; i < 250 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        started = SourceState(v) == AL_PLAYING;
    }
    ASSERT_TRUE(started);
    EXPECT_NEAR(Audio_GetTrackPosition(v), 2.6f, 0.01f);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        RealFrame();
        ended = !Audio_IsPlaying(v);
    }
    EXPECT_TRUE(ended);
}

}  // namespace
