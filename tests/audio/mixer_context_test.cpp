// The mixer context: source and buffer records, property checks, queues, loop points, the error
// word and RIFF WAVE images.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_test_support.h"
#include "sound_records.h"

namespace {

// The tests drive the mixer through its al and Mixer calls on the fixture's context and device,
// then check the getters, the records themselves or the mixed samples. Ramp16 gives frame f the
// value 100 * (f + 1) on every channel, so an output sample tells which frame it came from; past
// 327 frames the value would no longer fit 16 bits. Playback moves on only when a test mixes a
// block, so the order of setting, mixing and reading matters. Reading alGetError also clears it,
// which readies it for the next check. Chunk, Riff and Fmt build the WAVE images, including ones
// whose sizes are wrong on purpose.
std::vector<int16_t> Ramp16(int frames, int channels) {
    std::vector<int16_t> samples;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) samples.push_back(static_cast<int16_t>(100 * (f + 1)));
    return samples;
}

TEST_F(MixerTest, SourcesAreNumberedFromOneAndDeletedRecordsComeBackUnchanged) {
    int32_t ids[3] = {};
    alGenSources(3, ids);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 3);
    // Source 2 gets a pitch and a state that differ from the defaults before it is deleted, so the
    // test can tell a record that was kept from one that was reset.
    alSourcef(2, AL_PITCH, 0.5f);
    alSourcePlay(2);
    alDeleteSources(1, &ids[1]);
    int32_t state = 0;
    alGetSourcei(2, AL_SOURCE_STATE, &state);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME) << "a deleted id names nothing";

    // The freed record is handed out first and brings its old pitch and playing state along. Only
    // the next request makes a new id, 4.
    EXPECT_EQ(NewSource(), 2);
    float pitch = 0.0f;
    alGetSourcef(2, AL_PITCH, &pitch);
    alGetSourcei(2, AL_SOURCE_STATE, &state);
    EXPECT_EQ(pitch, 0.5f);
    EXPECT_EQ(state, AL_PLAYING);
    EXPECT_EQ(NewSource(), 4);
    // The list keeps creation order, the reused record at the tail.
    std::vector<int32_t> order;
    for (MixerSource* s = context->sourceHead; s != nullptr; s = s->next) order.push_back(s->id);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 4}));
}

// Each case runs on its own new source, so after a refused value readBack is the property's
// default, which the setter must have left alone.
struct SetterCase {
    const char* what;
    int32_t property;
    float value;
    int32_t error;
    float readBack;  // through alGetSourcef, when the setter was accepted
};

TEST_F(MixerTest, SourceSettersCheckTheirRanges) {
    const SetterCase cases[] = {
        {"pitch 0 is stored as 0.001", AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
        {"negative pitch", AL_PITCH, -1.0f, AL_INVALID_VALUE, 1.0f},
        {"NaN pitch", AL_PITCH, NAN, AL_INVALID_VALUE, 1.0f},
        {"negative gain", AL_GAIN, -0.1f, AL_INVALID_VALUE, 1.0f},
        {"cone angle above 360", AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {"cone angle 90", AL_CONE_OUTER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f},
        {"min gain above 1", AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f},
        {"Doppler scale 0.25", kMixerDopplerScale, 0.25f, AL_NO_ERROR, 0.25f},
        {"Doppler scale above 1", kMixerDopplerScale, 2.0f, AL_INVALID_VALUE, 1.0f},
        {"an integer property through the float setter", AL_LOOPING, 1.0f, AL_INVALID_ENUM, 0.0f},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t source = NewSource();
        alSourcef(source, c.property, c.value);
        EXPECT_EQ(alGetError(), c.error);
        // Looping is no float property, so there is nothing to read back through alGetSourcef.
        if (c.property == AL_LOOPING) continue;
        // No case expects -1, so a getter that writes nothing fails the comparison.
        float value = -1.0f;
        alGetSourcef(source, c.property, &value);
        EXPECT_EQ(value, c.readBack);
    }
    const int32_t source = NewSource();
    // The two kinds of refusal differ: a bad value for a property the setter knows is
    // AL_INVALID_VALUE, while a property of another type is AL_INVALID_ENUM.
    alSourcei(source, AL_LOOPING, 2);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourcei(source, AL_GAIN, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alSource3f(source, AL_GAIN, 0, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alGetSourcef(source, AL_PITCH, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(MixerTest, GainReadsTheAppliedValueUntilAPassHasRun) {
    const std::vector<int16_t> pcm = Ramp16(100, 1);
    const int32_t source = PlayFlat(NewBuffer(AL_FORMAT_MONO16, pcm.data(), 200, 48000));
    alSourcef(source, AL_GAIN, 0.5f);
    float gain = 0.0f;
    alGetSourcef(source, AL_GAIN, &gain);
    // The setter only records the new gain. The getter reports the applied one, still 1, until
    // MixBlock has taken the change over.
    EXPECT_EQ(gain, 1.0f);
    device->MixBlock(16);
    alGetSourcef(source, AL_GAIN, &gain);
    EXPECT_EQ(gain, 0.5f);
}

TEST_F(MixerTest, BufferCannotChangeWhilePlayingAndQueuesUnqueueOnlyProcessedBuffers) {
    const std::vector<int16_t> pcm = Ramp16(10, 1);
    const int32_t a = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 20, 48000);
    const int32_t b = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 20, 48000);
    const int32_t playing = PlayFlat(a);
    // Replacing the buffer of a playing source is refused, and the source goes on with a.
    alSourcei(playing, AL_BUFFER, b);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Source(playing)->current->id, a);

    const int32_t both[2] = {a, b};
    const int32_t queued = PlayQueued(both, 2);
    // Each buffer holds 20 bytes, or 10 mono frames, so 15 frames end halfway through b and only a
    // counts as processed.
    device->MixBlock(15);  // past the first buffer only
    int32_t processed = 0;
    alGetSourcei(queued, AL_BUFFERS_PROCESSED, &processed);
    ASSERT_EQ(processed, 1);
    int32_t out[2] = {};
    // Asking for more buffers than are processed fails as a whole: the one that is ready stays
    // queued too.
    alSourceUnqueueBuffers(queued, 2, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    int32_t count = 0;
    alGetSourcei(queued, AL_BUFFERS_QUEUED, &count);
    EXPECT_EQ(count, 2) << "nothing was removed";
    alSourceUnqueueBuffers(queued, 1, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], a);
    alGetSourcei(queued, AL_BUFFERS_QUEUED, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(MixerTest, BufferDataIsCheckedInOrder) {
    uint8_t bytes[16] = {};
    struct Case {
        const char* what;
        int32_t format;
        int32_t size;
        int32_t error;
    };
    // Sizes must be above zero and a whole number of frames: 3 bytes do not divide into 2-byte
    // mono frames, while 16 bytes are four stereo ones. A format can be known to the mixer and
    // still be refused as buffer data.
    const Case cases[] = {
        {"3 bytes of 16-bit mono", AL_FORMAT_MONO16, 3, AL_INVALID_VALUE},
        {"an output-only format", AL_FORMAT_QUAD16, 16, AL_INVALID_ENUM},
        {"no bytes", AL_FORMAT_MONO16, 0, AL_INVALID_VALUE},
        {"a format that names nothing", 0x1234, 16, AL_INVALID_ENUM},
        {"whole frames", AL_FORMAT_STEREO16, 16, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, c.format, bytes, c.size, 48000);
        EXPECT_EQ(alGetError(), c.error);
    }
    // The data would be valid here, one 8-bit frame, so the error comes from id 0. It is
    // AL_INVALID_VALUE, unlike the AL_INVALID_NAME for the unknown id 999 below.
    alBufferData(0, AL_FORMAT_MONO8, bytes, 1, 48000);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);

    int32_t bits = 0;
    // AL_BITS counts one sample of one channel, so stereo float gives 32, not 64.
    alGetBufferi(NewBuffer(AL_FORMAT_STEREO_FLOAT32, bytes, 16, 48000), AL_BITS, &bits);
    EXPECT_EQ(bits, 32);
    alGetBufferi(NewBuffer(AL_FORMAT_MONO8, bytes, 16, 48000), AL_BITS, &bits);
    EXPECT_EQ(bits, 8);
    alGetBufferi(999, AL_BITS, &bits);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(MixerTest, LoopPointsStayInsideTheBufferAndInOrder) {
    const std::vector<int16_t> pcm = Ramp16(100, 1);
    const int32_t buffer = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 200, 100);  // one frame per 10 ms
    const int32_t source = NewSource();
    alSourcei(source, AL_BUFFER, buffer);
    // The points are set through the source but stored in its buffer, so that is where the test
    // reads them.
    MixerBuffer* b = context->FindBuffer(buffer);
    Mixer_SetSourceLoopPoint(source, kMixerLoopEnd, 0.0);
    EXPECT_EQ(b->loopEnd, 100u) << "0 seconds means the end";
    Mixer_SetSourceLoopPoint(source, kMixerLoopEnd, 0.5);
    EXPECT_EQ(b->loopEnd, 50u);
    // 0.8 s is frame 80, beyond the end at 50, so the start becomes 49.
    Mixer_SetSourceLoopPoint(source, kMixerLoopStart, 0.8);
    EXPECT_EQ(b->loopStart, 49u) << "a start beyond the end becomes end - 1";
    // 0.1 s is frame 10, below the start at 49. The end becomes start + 1, which keeps at least
    // one frame in the loop.
    Mixer_SetSourceLoopPoint(source, kMixerLoopEnd, 0.1);
    EXPECT_EQ(b->loopEnd, 50u) << "the end stays above the start";
    // 9 s would be frame 900 and is cut to the buffer's 100 frames.
    Mixer_SetSourceLoopPoint(source, kMixerLoopEnd, 9.0);
    EXPECT_EQ(b->loopEnd, 100u);
    Mixer_SetSourceLoopPoint(source, AL_PITCH, 1.0);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(MixerTest, TheContextIsMadeOncePerProcess) {
    // The fixture already has a context, so creation is refused and the existing one stays in
    // place.
    EXPECT_FALSE(MixerContext_Create(nullptr, nullptr));
    EXPECT_EQ(Mixer_GetContext(), context);
    int dummy = 0;
    Mixer_ResetForTest();
    // The refused call must not use up the one creation allowed, since the next call with both
    // arguments has to succeed.
    EXPECT_FALSE(MixerContext_Create(&dummy, nullptr)) << "exactly one argument given";
    EXPECT_TRUE(MixerContext_Create(&dummy, &dummy));
    // The fixture's pointers were taken before the reset, so both must be renewed to name the new
    // context and its device.
    context = Mixer_GetContext();
    device = static_cast<ALCdevice_null*>(context->device);
}

TEST_F(MixerTest, ErrorWordIsStickyUntilRead) {
    alDistanceModel(0xD009);
    alListenerf(AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // One read empties the word even after two calls in a row, so errors do not queue up.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Pitch belongs to sources, so the listener refuses it as an unknown property.
    alListenerf(AL_PITCH, 1.0f);
    EXPECT_EQ(context->lastError, AL_INVALID_ENUM);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(context->lastError, AL_INVALID_ENUM) << "the context's copy is never cleared";

    // The first three values are the direction the listener faces and the last three are its up
    // vector.
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(context->listenerAt[2], 1.0f);
    EXPECT_EQ(context->listenerUp[1], 1.0f);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "QPOpenAL Device");
    // A device list is a run of strings closed by an empty one, so a list without capture devices
    // starts with the terminator.
    const char* captures = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(captures, nullptr);
    EXPECT_EQ(captures[0], '\0');
}

TEST_F(MixerTest, DeletingABufferTakesItOffTheSourcesThatUseIt) {
    const std::vector<int16_t> pcm = Ramp16(10, 1);
    const int32_t single = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 20, 48000);
    const int32_t playing = PlayFlat(single);
    // The buffer is deleted while its source is playing; the source must let go of it instead of
    // keeping a pointer to the record.
    alDeleteBuffers(1, &single);
    // Starts at 1 so that the getter has to write the 0.
    int32_t hasBuffer = 1;
    alGetSourcei(playing, AL_BUFFER, &hasBuffer);
    EXPECT_EQ(hasBuffer, 0);

    int32_t three[3];
    for (int32_t& id : three) id = NewBuffer(AL_FORMAT_MONO16, pcm.data(), 20, 48000);
    const int32_t queued = PlayQueued(three, 3);
    alDeleteBuffers(1, &three[1]);
    int32_t count = 0;
    alGetSourcei(queued, AL_BUFFERS_QUEUED, &count);
    EXPECT_EQ(count, 2);
    // Output is interleaved stereo, so index 2 * f is the left sample of frame f. Two buffers of
    // 10 frames remain, and frame 19 is the last of the third buffer, 100 * 10 = 1000. Mixing 40
    // frames runs past the end, which is what stops the source.
    const std::vector<int16_t> out = Mix16(40);
    EXPECT_EQ(out[2 * 19], 1000) << "the third buffer follows the first";
    EXPECT_EQ(out[2 * 20], 0) << "the deleted one is gone: the third ends the data";
    int32_t state = 0;
    alGetSourcei(queued, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

// The declared size is separate from the payload so that a case can state a false one. It is
// written low byte first: 4000 becomes A0 0F 00 00. The id must have at least four characters.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> payload, uint32_t declared) {
    std::vector<uint8_t> out(id, id + 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(declared >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The overall size stays zero, even in the images that must be accepted, so these cases expect the
// loader to do without it.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// Tag, channels and bits are written as single bytes and must stay below 256. Bytes 44 AC are the
// rate, 0xAC44 = 44100. The byte rate and block align stay zero.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t size = 16) {
    std::vector<uint8_t> p = {
        static_cast<uint8_t>(tag), 0, static_cast<uint8_t>(channels), 0, 0x44, 0xAC, 0, 0};
    p.resize(14, 0);
    p.push_back(static_cast<uint8_t>(bits));
    p.push_back(0);
    // The bit depth sits at offset 14, so size 14 cuts it off, while 18 adds two zero bytes after
    // it.
    p.resize(size, 0);
    return Chunk("fmt ", p, size);
}

TEST_F(MixerTest, WaveImagesBecomeBuffersInPlace) {
    const std::vector<uint8_t> data(8, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool accepted;
    };
    // Chunks start at even offsets, so the LIST chunk declares 3 bytes but carries a fourth as
    // padding. The size 0x7FFFFFF0 lies so near the 32-bit limit that adding the chunk's offset to
    // it would overflow a signed int.
    const Case cases[] = {
        {"PCM 16-bit stereo", Riff({Fmt(1, 2, 16), Chunk("data", data, 8)}), true},
        {"an odd chunk before the format, padded",
         Riff({Chunk("LIST", {1, 2, 3, 0}, 3), Fmt(1, 1, 8), Chunk("data", data, 8)}), true},
        {"a longer format chunk", Riff({Fmt(1, 1, 16, 18), Chunk("data", data, 8)}), true},
        {"data before the format", Riff({Chunk("data", data, 8), Fmt(1, 2, 16)}), false},
        {"data longer than the image", Riff({Fmt(1, 2, 16), Chunk("data", data, 4000)}), false},
        {"a chunk longer than the image",
         Riff({Chunk("LIST", {}, 0x7FFFFFF0), Fmt(1, 2, 16), Chunk("data", data, 8)}), false},
        {"a short format chunk", Riff({Fmt(1, 2, 16, 14), Chunk("data", data, 8)}), false},
        {"not PCM", Riff({Fmt(3, 2, 16), Chunk("data", data, 8)}), false},
        {"24-bit samples", Riff({Fmt(1, 1, 24), Chunk("data", std::vector<uint8_t>(6, 1), 6)}), false},
        {"no data chunk", Riff({Fmt(1, 2, 16)}), false},
        {"not a RIFF file", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {"cut short", {'R', 'I', 'F', 'F'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = Mixer_BufferFromWAV(c.image.data(), static_cast<int32_t>(c.image.size()));
        EXPECT_EQ(id != 0, c.accepted);
        // A refused image is reported by id 0 alone and leaves the error word untouched.
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        if (id == 0) continue;
        const MixerBuffer* b = context->FindBuffer(id);
        // The buffer points into the image, so the image has to outlive it. Here cases lives until
        // the test ends, and c is a reference, not a copy.
        EXPECT_GE(b->data, c.image.data());
        EXPECT_LT(b->data, c.image.data() + c.image.size()) << "the samples are not copied";
    }
    // A refused image leaves no buffer record behind.
    int32_t records = 0;
    // The three records belong to the three accepted images. The count has to come before the next
    // buffer is made.
    for (const MixerBuffer* b = context->bufferHead; b != nullptr; b = b->next) ++records;
    EXPECT_EQ(records, 3);

    const std::vector<uint8_t> wav =
        gamedata::MakeWav(gamedata::SynthesizeTone16(44100, 2, 44100, 440.0, 0.5), 2, 16, 44100);
    const int32_t id = Mixer_BufferFromWAV(wav.data(), static_cast<int32_t>(wav.size()));
    int32_t size = 0;
    int32_t frequency = 0;
    int32_t channels = 0;
    alGetBufferi(id, AL_SIZE, &size);
    alGetBufferi(id, AL_FREQUENCY, &frequency);
    alGetBufferi(id, AL_CHANNELS, &channels);
    // 44100 frames of 2 channels at 2 bytes each make 176400 bytes, the samples alone without the
    // headers.
    EXPECT_EQ(size, 176400);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(channels, 2);
}

}  // namespace
