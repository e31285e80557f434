// The sound chunks: builder-made "SOND", "AUDO" and "AGRP" read back through the engine's loaders,
// the sound lookups, malformed chunks, preparation into mixer buffers and the timed gain.
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "platform/os/os_clock.h"
#include "sound_records.h"
#include "support/game_data_fixture.h"

using namespace gamedata;

namespace {

// One second of a 16-bit stereo tone at 44100 Hz: 176400 bytes of samples.
std::vector<uint8_t> OneSecondWav() {
    return MakeWav(SynthesizeTone16(44100, 2, 44100, 440.0, 0.5), 2, 16, 44100);
}

// Each test writes its records with a GameDataBuilder, turns them into an image with Build and
// reads that image back with Load or LoadAll. The checks then go through the engine's global sound
// and group tables, which TearDown has to empty between tests.
class SoundTablesTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
    }
    void TearDown() override {
        // Emptying the tables without closing the context the fixture made.
        Audio_SetEnabled(false);
        Audio_Quit();
        // The no-audio switch outlives a test, and one test here ends with it on. Left set, it
        // would make the next test's lookups answer as if no sound existed.
        Audio_SetNoAudio(false);
        MixerTest::TearDown();
    }

    bool Build(GameDataBuilder& builder) { return data.Build(builder); }
    bool Load(const char (&tag)[5]) { return LoadSoundChunk(data, tag); }
    // SOND goes first because it makes the sounds that AUDO later gives their data. An image
    // without AGRP skips that step, and the chain stops at the first loader that fails.
    bool LoadAll() { return Load("SOND") && (data.Find("AGRP") == nullptr || Load("AGRP")) && Load("AUDO"); }

    BuiltGameData data;
};

TEST_F(SoundTablesTest, EverySoundKindRoundTripsThroughTheLoaders) {
    GameDataBuilder builder;
    // The position in this list is the sound id. MakeSound takes the name, the kind, the index of
    // the audio entry and, optionally, the group. The last three use bare kind numbers: 1 must
    // load as streamed, while 0 and 104 must load as plain.
    std::vector<SoundRecord> sounds = {
        MakeSound("snd_shot", kSoundUncompressed, 0),
        MakeSound("mus_title", kSoundStreamed, 1),
        MakeSound("snd_boom", kSoundCompressed, 1, 1),
        MakeSound("snd_jingle", kSoundDecompressOnLoad, 2),
        SoundRecord{},
        MakeSound("snd_old_streamed", 1, 0),
        MakeSound("snd_old_plain", 0, 0),
        MakeSound("snd_later", 104, 0),
    };
    sounds[0].volume = 0.25f;
    sounds[1].fileName = "title.ogg";
    // An empty record still takes up its id, so the sounds after it keep ids 5 to 7 and the
    // table's length stays 8.
    sounds[4].empty = true;
    WriteSounds(builder, sounds);
    const std::vector<uint8_t> wav = OneSecondWav();
    // The two Ogg entries are only a few bytes long. That is enough because this test never
    // prepares the sounds, so nothing has to decode them.
    WriteAudioEntries(builder, {{wav}, {{'O', 'g', 'g', 'S', 1, 2, 3}}, {{'O', 'g', 'g', 'S'}}});
    WriteAudioGroups(builder, {"audiogroup_default", "music"});
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(LoadAll());

    AudioState& audio = Audio_State();
    ASSERT_EQ(audio.sounds.Length(), 8);
    EXPECT_EQ(audio.groups.Count(), 2);
    EXPECT_STREQ(audio.groups.GetGroup(1)->name, "music");
    EXPECT_STREQ(Audio_GetSoundName(0), "snd_shot");
    EXPECT_EQ(Audio_GetSound(4), nullptr);
    EXPECT_EQ(Audio_GetSoundName(4), nullptr);

    const cAudio_Sound* shot = Audio_GetSound(0);
    EXPECT_EQ(shot->gain.Get(), 0.25f);
    // The length is unknown until Audio_PrepareSounds has run; -1 stands for that.
    EXPECT_EQ(shot->length, -1.0f);
    EXPECT_EQ(shot->fileName, nullptr);
    ASSERT_NE(shot->data, nullptr);
    // The data pointer names the start of the entry, where a 32-bit length stands; the WAV bytes
    // follow 4 bytes later.
    EXPECT_EQ(std::vector<uint8_t>(shot->data + 4, shot->data + 4 + wav.size()), wav);

    struct Flags {
        int32_t id;
        uint8_t streamed, compressed, decompress;
    };
    // Streamed sounds count as compressed too. Id 4 is left out because its lookup gives null and
    // the loop reads through the pointer.
    const Flags flags[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 0, 1, 0}, {3, 0, 0, 1},
                           {5, 1, 1, 0}, {6, 0, 0, 0}, {7, 0, 0, 0}};
    for (const Flags& f : flags) {
        const cAudio_Sound* s = Audio_GetSound(f.id);
        EXPECT_EQ(s->streamed, f.streamed) << f.id;
        EXPECT_EQ(s->compressed, f.compressed) << f.id;
        EXPECT_EQ(s->decompressOnLoad, f.decompress) << f.id;
    }
    EXPECT_STREQ(Audio_GetSound(1)->fileName, "title.ogg");
    EXPECT_EQ(Audio_GetSound(2)->audioGroup, 1);
    EXPECT_EQ(Audio_GetSound(2)->data, nullptr) << "group 1's data is in its own file";
    EXPECT_EQ(Audio_GetSoundType(1), 1);
    EXPECT_EQ(Audio_GetSoundType(0), 0);
    EXPECT_EQ(Audio_GetSoundType(4), -1);
    // 400001 is the id a first voice would get, and no voice is playing.
    EXPECT_EQ(Audio_GetSoundType(400001), -1);
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(4));
    EXPECT_FALSE(Audio_Exists(100000));
    EXPECT_STREQ(Audio_GetName(0), "snd_shot");
    EXPECT_STREQ(Audio_GetName(77), "<undefined>");
}

TEST_F(SoundTablesTest, WithoutGroupsEverySoundIsGroupZeroAndNamesResolveToTheLast) {
    GameDataBuilder builder;
    // The first sound asks for group 1, but the image has no AGRP chunk, so it must load as group
    // 0 and take its data from entry 0.
    WriteSounds(builder,
                {MakeSound("snd_a", kSoundUncompressed, 0, 1), MakeSound("snd_twin", kSoundUncompressed, 0),
                 MakeSound("snd_twin", kSoundUncompressed, 5)});
    WriteAudioEntries(builder, {{OneSecondWav()}});
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(LoadAll());
    EXPECT_EQ(Audio_GetSound(0)->audioGroup, 0);
    EXPECT_NE(Audio_GetSound(0)->data, nullptr);
    EXPECT_EQ(Audio_GetSound(2)->data, nullptr) << "an entry index past the entries: no data";
    EXPECT_EQ(Audio_FindSoundIndex("snd_twin"), 2);
    EXPECT_EQ(Audio_FindSoundIndex("SND_TWIN"), -1);

    Audio_PrepareSounds();
    // Preparation fills both the buffer and the length: 44100 frames at 44100 Hz make 1.0 second.
    EXPECT_GT(Audio_GetSound(0)->mixerBuffer, 0);
    EXPECT_EQ(Audio_GetSoundLength(0), 1.0f);
    EXPECT_EQ(Audio_GetSoundLength(2), -1.0f) << "a sound without data has no length";
    EXPECT_EQ(Audio_GetSoundLength(3), -1.0f);

    Audio_SetNoAudio(true);
    EXPECT_FALSE(Audio_Exists(0));
    EXPECT_EQ(Audio_GetSoundLength(0), -1.0f);
    EXPECT_STREQ(Audio_GetName(0), "<undefined>");
}

TEST_F(SoundTablesTest, StreamedAndRefusedSoundsGetNoBuffer) {
    GameDataBuilder builder;
    std::vector<uint8_t> broken = OneSecondWav();
    // Byte 20 is the low byte of the WAV format tag, after the 12-byte RIFF header and the 8-byte
    // "fmt " chunk header. PCM is 1.
    broken[20] = 3;  // not PCM
    WriteSounds(builder, {MakeSound("mus", kSoundStreamed, 0), MakeSound("snd_bad", kSoundUncompressed, 1),
                          MakeSound("snd_ogg", kSoundCompressed, 0)});
    WriteAudioEntries(builder, {{OneSecondWav()}, {broken}});
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(LoadAll());
    Audio_PrepareSounds();
    EXPECT_LE(Audio_GetSound(0)->mixerBuffer, 0);
    EXPECT_LE(Audio_GetSound(1)->mixerBuffer, 0);
    // OpenAL keeps an error until alGetError reads it, so one left behind would surface at some
    // later, unrelated check.
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "the refusal's error was read and cleared";
    EXPECT_EQ(Audio_GetSound(2)->compressedSize, static_cast<int32_t>(OneSecondWav().size()));
    EXPECT_EQ(Audio_GetSoundLength(0), -1.0f) << "a streamed sound's length waits for the Ogg player";
}

TEST_F(SoundTablesTest, MalformedChunksFailNamingWhereAndChangeNothing) {
    GameDataBuilder builder;
    WriteSounds(builder,
                {MakeSound("snd_a", kSoundUncompressed, 0), MakeSound("snd_b", kSoundUncompressed, 0)});
    WriteAudioEntries(builder, {{OneSecondWav()}});
    WriteAudioGroups(builder, {"audiogroup_default"});
    ASSERT_TRUE(Build(builder));
    // Each case starts from this intact copy, so the damage of one case never carries into the
    // next.
    const std::vector<uint8_t> good = data.bytes;
    const DataChunk sond = *data.Find("SOND");
    const DataChunk audo = *data.Find("AUDO");
    const DataChunk agrp = *data.Find("AGRP");
    // A payload starts with a 32-bit count, followed by file offsets: record 0's at +4, record 1's
    // at +8. Damaging the second sound means that the first one is good, yet the table must still
    // end up empty.
    const uint32_t secondRecord = data.GetU32(sond.payloadOffset + 8);
    const uint32_t entry = data.GetU32(audo.payloadOffset + 4);
    const uint32_t beyond = static_cast<uint32_t>(good.size()) + 16;

    struct Case {
        const char* what;
        const char* tag;
        uint32_t offset;
        uint32_t value;
        const char* expect;
    };
    // The record at size - 8 starts inside the file but does not fit, so the check must cover the
    // whole record. Two values catch sums done in 32 bits: an entry at 0x1000 plus 0xFFFFFF00
    // would wrap to 0xF00, and 0x40000000 groups of 4 bytes would wrap to 0.
    const Case cases[] = {
        {"sound count", "SOND", sond.payloadOffset, 1000000, "SOND: sound count"},
        {"record offset", "SOND", sond.payloadOffset + 8, beyond, "SOND: sound record"},
        {"record at the very end", "SOND", sond.payloadOffset + 8, static_cast<uint32_t>(good.size()) - 8,
         "sound record"},
        {"name offset", "SOND", secondRecord, beyond, "SOND: sound name"},
        {"file name offset", "SOND", secondRecord + 12, beyond, "SOND: sound file name"},
        {"entry offset", "AUDO", audo.payloadOffset + 4, beyond, "AUDO: entry length"},
        {"entry length", "AUDO", entry, 0xFFFFFF00u, "AUDO: entry"},
        {"group count", "AGRP", agrp.payloadOffset, 0x40000000u, "AGRP: group count"},
        {"group record", "AGRP", agrp.payloadOffset + 4, beyond, "AGRP: group record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioLog log;
        data.CorruptFrom(good, c.offset, c.value);
        // Taken after CorruptFrom, which changes the bytes; a pointer from before could be stale.
        const uint8_t* image = data.bytes.data();
        const std::string tag = c.tag;
        const DataChunk& chunk = tag == "SOND" ? sond : tag == "AUDO" ? audo : agrp;
        bool loaded = false;
        if (tag == "SOND")
            loaded = Audio_Load(image + chunk.payloadOffset, chunk.size, image, data.bytes.size());
        if (tag == "AUDO")
            loaded = Audio_WAVs(image + chunk.payloadOffset, chunk.size, image, data.bytes.size(), 0);
        if (tag == "AGRP")
            loaded = AudioGroup_Load(image + chunk.payloadOffset, chunk.size, image, data.bytes.size());
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Audio_State().sounds.Length(), 0);
        EXPECT_EQ(Audio_State().groups.Count(), 0);
        EXPECT_TRUE(log.Contains(c.expect));
        EXPECT_TRUE(log.Contains("lies outside the file"));
    }
}

TEST(TimedGains, RampLinearlyOnTheEngineClock) {
    FakeClock clock(1000000);
    // The clock source is global and the fake one lives on this test's stack, so the previous
    // source must be put back before the test returns.
    ClockSource* previous = Platform_SetClockSource(&clock);
    TimedGain gain(1.0f);
    gain.Set(0.5f, 1000);
    // The clock counts microseconds and the ramp milliseconds: 500000 is half of 1000 ms, so the
    // gain is 1.0 - 0.5 * 0.5 = 0.75.
    clock.Advance(500000);
    gain.Update();
    EXPECT_FLOAT_EQ(gain.Get(), 0.75f);
    clock.Advance(500000);
    gain.Update();
    EXPECT_EQ(gain.Get(), 0.5f);
    // With a time of 0 the gain applies at once, without an Update.
    gain.Set(0.2f, 0);
    EXPECT_EQ(gain.Get(), 0.2f);
    Platform_SetClockSource(previous);
}

}  // namespace
