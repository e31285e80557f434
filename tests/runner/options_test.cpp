// The "options.ini" keys and the data file's options chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/script_array.h"
#include "draw/draw_services.h"
#include "gfx/draw_state.h"
#include "files/ini_file.h"
#include "files/load_save.h"
#include "objects/collision_geometry.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"
#include "runner/game_options.h"
#include "runner/options_ini.h"
#include "runner/window.h"

namespace {

// Checks how options reach the runner's global settings from the data file's options chunk, the
// command line and options.ini. The helpers build chunk payloads number by number in little-endian
// order, and Image places a payload in a small data file image beside the texts its constants
// point to. Texts are added first, because a payload stores their offsets. OptionsTest::Load then
// passes the image to OPTN_Load, and the tests read the global settings back. As these settings
// outlive a test, the fixture resets them before and after each one, and several tests do so
// between passes.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // A write at bytes.size() therefore appends four bytes, which the layout builders use to add
    // constants.
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A data file image holding texts, and options chunks whose constants point into it. A chunk goes
// into a slot at the front of the image (after the FORM header), so the texts keep their offsets
// and the image still ends with its last text.
struct Image {
    // The tag is at 8, the size at 12 and the payload at 16. With a slot of 256 bytes the first
    // text lands at offset 272, whatever the payload's length.
    static constexpr uint32_t kChunkAt = 8;
    static constexpr uint32_t kSlotSize = 256;  // room for the largest payload of these tests
    std::vector<uint8_t> bytes = Start();

    static std::vector<uint8_t> Start() {
        std::vector<uint8_t> start(kChunkAt + 8 + kSlotSize, 0);
        std::memcpy(start.data(), "FORM", 4);  // offset 0 is never a text
        std::memcpy(start.data() + kChunkAt, "OPTN", 4);
        return start;
    }

    // Returns the offset of the text's first byte and ends the text with a 0. Offsets already
    // handed out stay right, as the image grows only at its end.
    uint32_t Text(const std::string& text) {
        const auto at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }

    // Puts payload into the slot and returns its chunk.
    DataChunk Put(const std::vector<uint8_t>& payload) {
        // EXPECT_LE records a failure but does not stop, so the size is also limited below;
        // otherwise the copy would run over the texts behind the slot.
        EXPECT_LE(payload.size(), kSlotSize);
        const auto size = static_cast<uint32_t>(std::min<size_t>(payload.size(), kSlotSize));
        // Clears the whole slot, so a short payload is not followed by bytes of a longer one put
        // earlier. Each Put replaces the chunk before it.
        std::fill(bytes.begin() + kChunkAt + 8, bytes.begin() + kChunkAt + 8 + kSlotSize, 0);
        std::copy_n(payload.begin(), size, bytes.begin() + kChunkAt + 8);
        PutU32(bytes, kChunkAt + 4, size);
        return DataChunk{DataTag("OPTN"), kChunkAt, kChunkAt + 8, size};
    }
    // Adding a text can move the vector's memory, so Load takes a new view each time.
    GameDataImage View() const { return GameDataImage(bytes.data(), bytes.size()); }
};

using Constants = std::vector<std::pair<uint32_t, uint32_t>>;

// The header has 64 bytes: -1 at 0, the version at 4, the two halves of the flags at 8 and 12, the
// colour at 20 and the number of constants at 60. Pairs of text offsets, name then value, follow
// from 64 on, so two constants make 80 bytes.
std::vector<uint8_t> NewLayout(uint64_t flags, uint32_t colour, const Constants& constants,
                               int32_t version = 2) {
    std::vector<uint8_t> payload(64, 0);
    PutU32(payload, 0, static_cast<uint32_t>(-1));
    PutU32(payload, 4, static_cast<uint32_t>(version));
    PutU32(payload, 8, static_cast<uint32_t>(flags));
    PutU32(payload, 12, static_cast<uint32_t>(flags >> 32));
    PutU32(payload, 20, colour);
    PutU32(payload, 60, static_cast<uint32_t>(constants.size()));
    for (const auto& [name, value] : constants) {
        PutU32(payload, payload.size(), name);
        PutU32(payload, payload.size(), value);
    }
    return payload;
}

// Old layout: one i32 per option; fields maps offsets to values.
std::vector<uint8_t> OldLayout(const std::vector<std::pair<size_t, uint32_t>>& fields,
                               const Constants& constants) {
    // The count of constants is at 140 and the pairs start at 144. Options that fields does not
    // name stay 0.
    std::vector<uint8_t> payload(144, 0);
    for (const auto& [offset, value] : fields) PutU32(payload, offset, value);
    PutU32(payload, 140, static_cast<uint32_t>(constants.size()));
    for (const auto& [name, value] : constants) {
        PutU32(payload, payload.size(), name);
        PutU32(payload, payload.size(), value);
    }
    return payload;
}

class OptionsTest : public testing::Test {
protected:
    // Resets before the test too, since other code in the same process may have changed the
    // settings.
    void SetUp() override { ResetAll(); }
    void TearDown() override {
        ResetAll();
        OptionsIni_SetPreGraphicsInitCall(nullptr);
    }
    // The sleep margin of 10 and window colour of 0 set here are the values that later checks take
    // to mean "not changed by the load".
    static void ResetAll() {
        Runner_ResetSettings();
        GameOptions_ResetToStart();
        LoadSave_SetSandboxEnabled(true);
        Platform_SetSleepMargin(10);
        Window_SetColour(0);
        GR_Draw_ResetState();
    }
    bool Load(const std::vector<uint8_t>& payload, uint8_t bytecodeVersion = 17) {
        // Put comes before View, because it rewrites the slot and the size that the view is to
        // show.
        const DataChunk chunk = image.Put(payload);
        return OPTN_Load(image.View(), chunk, bytecodeVersion);
    }
    Image image;
};

TEST_F(OptionsTest, StartValuesAndChunkWalkDefaults) {
    EXPECT_EQ(GameOptions_Get().flags,
              kOptionShowCursor | kOptionAltEnterFullScreen | kOptionArrayCopyOnWrite);
    GameOptions_Get().flags = kOptionFreezeWhenInactive | kOptionAbortOnError | kOptionAudioGroups |
                              kOptionCollisionCompat | kOptionLeaveSandbox;
    Runner_Settings().errorDialogs = false;
    GR_Draw_SetDefaultColour(0xFF8000);  // the last game's "@@DrawColour"
    Draw_ResetColour();
    // Freeze and abort are cleared, cursor and Alt+Enter are set, and the audio, collision and
    // sandbox bits stay as they were. The array copy bit is missing from the flags assigned above
    // and is not put back.
    GameOptions_SetDefaults();
    // Back to the start colours: opaque black in force, white as the default.
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF000000u);
    EXPECT_EQ(GR_Draw_GetDefaultColour(), 0xFFFFFFFFu);
    EXPECT_EQ(GameOptions_Get().flags, kOptionShowCursor | kOptionAltEnterFullScreen | kOptionAudioGroups |
                                           kOptionCollisionCompat | kOptionLeaveSandbox);
    EXPECT_TRUE(Runner_Settings().errorDialogs);
}

TEST_F(OptionsTest, NewLayoutAppliesFlagsColourAndConstants) {
    const Constants constants = {
        {image.Text("VersionMajor"), image.Text("3")},
        {image.Text("@@SleepMargin"), image.Text("7")},
        {image.Text("@@DrawColour"), image.Text("0xFF8000")},
        {image.Text("VersionMinor"), image.Text("14")},
        {image.Text("Unknown"), image.Text("1")},
    };
    // Bits 7, 19 and 26 are not read: they keep their values (bit 19 set before, 7 given).
    GameOptions_Get().flags |= 1ull << 19;
    const uint64_t given = kOptionFullScreen | kOptionAudioGroups | kOptionFreezeWhenInactive |
                           kOptionLeaveSandbox | (1ull << 7);
    // The constants are found by name in any position, and the one called "Unknown" does not make
    // the load fail.
    ASSERT_TRUE(Load(NewLayout(given, 0x123456, constants)));
    const GameOptions& options = GameOptions_Get();
    // The flags that are read get replaced, not added to: the start values for the cursor and
    // Alt+Enter are gone because the chunk does not give them.
    EXPECT_EQ(options.flags, kOptionFullScreen | kOptionAudioGroups | kOptionFreezeWhenInactive |
                                 kOptionLeaveSandbox | (1ull << 19));
    EXPECT_EQ(options.windowColour, 0x123456u);
    EXPECT_EQ(Window_GetColour(), 0x123456u);
    EXPECT_EQ(Platform_GetSleepMargin(), 7);
    EXPECT_TRUE(options.drawColourSet);
    // The text "0xFF8000" is read as hexadecimal. The colour becomes both the current one and the
    // default, so a later colour reset returns to it.
    EXPECT_EQ(options.drawColour, 0xFF8000u);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF8000u);
    EXPECT_EQ(GR_Draw_GetDefaultColour(), 0xFF8000u);
    EXPECT_EQ(Runner_Settings().gameVersionMajor, 3);
    EXPECT_EQ(Runner_Settings().gameVersionMinor, 14);
    EXPECT_FALSE(LoadSave_SandboxEnabled());
    // Bit 29 not given: arrays are no longer copied on write.
    EXPECT_FALSE(Array_CopyOnWriteEnabled());
    EXPECT_FALSE(Collision_WholePixel());
    GameOptions_ResetToStart();
    EXPECT_TRUE(Array_CopyOnWriteEnabled());
    // Bit 27 turns whole-pixel boxes on for the run; a reset turns them off.
    ASSERT_TRUE(Load(NewLayout(kOptionCollisionCompat, 0, {})));
    EXPECT_TRUE(Collision_WholePixel());
    GameOptions_ResetToStart();
    EXPECT_FALSE(Collision_WholePixel());
}

TEST_F(OptionsTest, InAWindowClearsFullScreen) {
    // The switch is parsed before the load, and it takes away the full screen bit that the chunk
    // sets while the cursor bit still comes through.
    Runner_ParseCommandLine("game -inawindow");
    ASSERT_TRUE(Load(NewLayout(kOptionFullScreen | kOptionShowCursor, 0, {})));
    EXPECT_FALSE(GameOptions_Get().Has(kOptionFullScreen));
    EXPECT_TRUE(GameOptions_Get().Has(kOptionShowCursor));
}

TEST_F(OptionsTest, NewLayoutOfAnotherVersionIsIgnored) {
    const uint64_t before = GameOptions_Get().flags;
    // Version 3 in place of 2 makes the load return false before the flags or the colour are taken
    // over.
    EXPECT_FALSE(Load(NewLayout(kOptionFullScreen, 0xFFFFFF, {}, 3)));
    EXPECT_EQ(GameOptions_Get().flags, before);
    EXPECT_EQ(GameOptions_Get().windowColour, 0u);
}

TEST_F(OptionsTest, OldLayoutWithoutConstantsKeepsMarginColourAndVersion) {
    GameOptions_Get().flags |= kOptionCollisionCompat;  // bits 27 to 29 keep their values
    GR_Draw_SetDefaultColour(0x00FF00);
    // Puts the new default in force. The chunk has no "@@DrawColour", so green must still be the
    // current colour after the load.
    Draw_ResetColour();
    const auto payload =
        OldLayout({{0, 1}, {8, 5}, {16, 0}, {32, 0xABCDEF}, {60, 1}, {88, 1}, {128, 1}, {136, 1}}, {});
    ASSERT_TRUE(Load(payload));
    const GameOptions& options = GameOptions_Get();
    // The cursor bit is on at the start and missing here, so an option field of 0 clears its flag.
    EXPECT_EQ(options.flags, kOptionFullScreen | kOptionAudioGroups | kOptionAltEnterFullScreen |
                                 kOptionFreezeWhenInactive | kOptionAbortOnError | (1ull << 23) |
                                 kOptionCollisionCompat | kOptionArrayCopyOnWrite);
    EXPECT_EQ(options.windowColour, 0xABCDEFu);
    EXPECT_EQ(Window_GetColour(), 0xABCDEFu);
    EXPECT_EQ(Platform_GetSleepMargin(), 10);
    EXPECT_FALSE(options.drawColourSet);
    EXPECT_EQ(GR_Draw_GetColour(), 0x00FF00u);
    EXPECT_EQ(Runner_Settings().gameVersionMajor, 0);
    EXPECT_TRUE(LoadSave_SandboxEnabled());
}

TEST_F(OptionsTest, OldLayoutReadsItsLastOptionOnlyFromBytecodeFive) {
    // The field at 136 feeds bit 23. Bytecode version 4 leaves it unread and version 5 reads it,
    // from the same payload.
    const auto payload = OldLayout({{136, 1}}, {});
    ASSERT_TRUE(Load(payload, 4));
    EXPECT_FALSE(GameOptions_Get().Has(1ull << 23));
    ASSERT_TRUE(Load(payload, 5));
    EXPECT_TRUE(GameOptions_Get().Has(1ull << 23));
}

TEST_F(OptionsTest, OldLayoutConstantsFollowTheOptions) {
    const auto payload = OldLayout({}, {{image.Text("@@SleepMargin"), image.Text("-3")},
                                        {image.Text("@@DrawColour"), image.Text("0777")}});
    ASSERT_TRUE(Load(payload));
    // The text "-3" gives 0: a negative margin is raised to zero.
    EXPECT_EQ(Platform_GetSleepMargin(), 0);
    // A leading 0 means octal, so the text "0777" gives 511.
    EXPECT_EQ(GameOptions_Get().drawColour, 0777u);
}

TEST_F(OptionsTest, ConstantWithoutTextIsSkipped) {
    const uint32_t margin = image.Text("@@SleepMargin");
    // Offset 0 means "no text", for the value in the first pair and for the name in the second.
    // Both pairs are passed over and the load still succeeds.
    ASSERT_TRUE(Load(NewLayout(0, 0, {{margin, 0}, {0, image.Text("5")}})));
    EXPECT_EQ(Platform_GetSleepMargin(), 10);
}

TEST_F(OptionsTest, MalformedChunksApplyNothingAndSayWhere) {
    const uint32_t name = image.Text("@@SleepMargin");
    const uint32_t value = image.Text("99");
    // Changes a count but not the payload's length, so the header promises pairs that are not
    // there.
    auto withCount = [](std::vector<uint8_t> payload, size_t at, uint32_t count) {
        PutU32(payload, at, count);
        return payload;
    };
    // Shortens the payload itself. The chunk size that Put writes then matches the shortened data,
    // and the fault shows up against the layout.
    auto cut = [](std::vector<uint8_t> payload, size_t size) {
        payload.resize(size);
        return payload;
    };
    std::vector<uint8_t> unterminated = NewLayout(0, 0, {{name, 0}});
    const auto end = static_cast<uint32_t>(image.bytes.size());
    // No text may be added after this: 'x' must remain the last byte of the image. The image size
    // is now end + 1, which makes that offset the first one outside, as the "value outside image"
    // case needs.
    image.bytes.push_back('x');  // a text running to the end of the image without its 0
    // The first pair starts at 64, so its value offset is at 68.
    PutU32(unterminated, 68, end);

    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        const char* mentions;
    };
    // The expected offsets count from the start of the payload. A count of 0x80000000 is negative
    // as a signed number and is reported at the count itself, at 60. 0x7FFFFFFF is a valid
    // positive count, but its pairs would take 17179869176 bytes, so it fails at 64, where the
    // pairs begin.
    const Case cases[] = {
        {"empty", {}, "offset 0"},
        {"three bytes", {1, 2, 3}, "offset 0"},
        {"marker only", cut(NewLayout(0, 0, {}), 6), "offset 4"},
        {"new header cut", cut(NewLayout(kOptionFullScreen, 0, {}), 63), "64-byte header"},
        {"old header cut", cut(OldLayout({{0, 1}}, {}), 143), "144-byte header"},
        {"new constants cut", cut(NewLayout(0, 0, {{name, value}, {name, value}}), 75), "offset 64"},
        {"old constants cut", withCount(OldLayout({{0, 1}}, {}), 140, 1), "offset 144"},
        {"negative count", withCount(NewLayout(0, 0, {}), 60, 0x80000000u), "offset 60"},
        {"huge count", withCount(NewLayout(0, 0, {}), 60, 0x7FFFFFFFu), "offset 64"},
        {"name outside image", NewLayout(0, 0, {{0xFFFFFF00u, value}}), "offset 64"},
        {"value outside image", NewLayout(0, 0, {{name, end + 1}}), "offset 68"},
        {"unterminated value", unterminated, "offset 68"},
    };
    std::string captured;
    // The lambda below has no captures, and a static local can be used in it without one.
    static std::string* sink;
    sink = &captured;
    Console_SetCapture([](const char* text) { *sink += text; });
    for (const Case& c : cases) {
        // A fresh start for each case, so that one which did apply something could not disturb the
        // checks of the next.
        ResetAll();
        captured.clear();
        const uint64_t before = GameOptions_Get().flags;
        EXPECT_FALSE(Load(c.payload, 17)) << c.what;
        EXPECT_EQ(GameOptions_Get().flags, before) << c.what;
        // The constants point to the text "99", so a margin applied before the error was found
        // would show here.
        EXPECT_EQ(Platform_GetSleepMargin(), 10) << c.what;
        EXPECT_NE(captured.find("OPTN"), std::string::npos) << c.what << ": " << captured;
        EXPECT_NE(captured.find(c.mentions), std::string::npos) << c.what << ": " << captured;
    }
    // The sink points to a local string, so the capture has to end before the test returns. The
    // loop uses EXPECT and not ASSERT, and so a failed check does not skip this line.
    Console_SetCapture(nullptr);
}

// ---- options.ini ----

TEST_F(OptionsTest, SleepMarginPrecedence) {
    // The command line's 4 wins over the 20 of options.ini, and the data file's constant 2, loaded
    // afterwards, wins over both.
    const IniFile ini = IniFile::OpenFromText("[Windows]\nSleepMargin=20\n");
    Runner_ParseCommandLine("game -sleepmargin 4");
    OptionsIni_Read(ini);
    EXPECT_EQ(Platform_GetSleepMargin(), 4);
    ASSERT_TRUE(Load(NewLayout(0, 0, {{image.Text("@@SleepMargin"), image.Text("2")}})));
    EXPECT_EQ(Platform_GetSleepMargin(), 2);

    ResetAll();
    // Parses a line without the switch, so that the value from options.ini counts this time. The
    // negative value below again becomes 0.
    Runner_ParseCommandLine("game");
    OptionsIni_Read(ini);
    EXPECT_EQ(Platform_GetSleepMargin(), 20);
    OptionsIni_Read(IniFile::OpenFromText("[Windows]\nSleepMargin=-4\n"));
    EXPECT_EQ(Platform_GetSleepMargin(), 0);
}

TEST_F(OptionsTest, DebugAndTraceFromTheDefaultSection) {
    OptionsIni_Read(IniFile::OpenFromText("[DEFAULT]\nDebug=1\nTrace=2\nOrientPortrait=1\n"));
    EXPECT_TRUE(Runner_Settings().debug);
    EXPECT_EQ(Runner_Settings().debugOverlayFlags, 2);
    EXPECT_TRUE(Runner_Settings().physicsAssertHandler);
    EXPECT_TRUE(Runner_Settings().trace);

    // "no" turns tracing off just as 0 does for debugging.
    OptionsIni_Read(IniFile::OpenFromText("[DEFAULT]\nDebug=0\nTrace=no\n"));
    EXPECT_FALSE(Runner_Settings().debug);
    EXPECT_FALSE(Runner_Settings().trace);

    // Keys in other sections, and missing keys, change nothing.
    Runner_Settings().trace = true;
    // The section name is matched with its case: Debug=1 under [default] is not taken, and debug
    // keeps the false from the read before.
    OptionsIni_Read(IniFile::OpenFromText("[Windows]\nDebug=1\nTrace=0\n[default]\nDebug=1\n"));
    EXPECT_FALSE(Runner_Settings().debug);
    EXPECT_TRUE(Runner_Settings().trace);
}

// Global so that the lambda given to OptionsIni_SetPreGraphicsInitCall can reach it without a
// capture.
std::vector<std::pair<std::string, std::string>> g_calls;

TEST_F(OptionsTest, PreGraphicsInitInFileOrderFromAnySection) {
    g_calls.clear();
    OptionsIni_SetPreGraphicsInitCall(
        [](const char* library, const char* argument) { g_calls.emplace_back(library, argument); });
    // The first section gives a library and its argument. The second has an argument but no
    // library and causes no call. The third has no argument and passes an empty text.
    OptionsIni_ReadWindows(
        IniFile::OpenFromText("[first]\nPreGraphicsInitFile=libone.so\nPreGraphicsInitArg=a b\n"
                              "[none]\nPreGraphicsInitArg=unused\n"
                              "[Windows]\nPreGraphicsInitFile=libtwo.so\n"));
    EXPECT_EQ(g_calls,
              (std::vector<std::pair<std::string, std::string>>{{"libone.so", "a b"}, {"libtwo.so", ""}}));
}

TEST_F(OptionsTest, NoErrorsHoldsThroughTheChunkWalkDefaults) {
    Runner_ParseCommandLine("game -noerrors");
    // The defaults would otherwise turn error dialogs on, as StartValuesAndChunkWalkDefaults
    // shows; the parsed switch keeps them off.
    GameOptions_SetDefaults();
    EXPECT_FALSE(Runner_Settings().errorDialogs);
    Runner_ParseCommandLine("game");  // the next pass, without the switch
    GameOptions_SetDefaults();
    EXPECT_TRUE(Runner_Settings().errorDialogs);
}

// Every cut of a well-formed chunk, placed at the end of an image held in a block of exactly that
// size, reads safely.
TEST_F(OptionsTest, EveryTruncationIsRejectedSafely) {
    const Constants constants = {{image.Text("@@SleepMargin"), image.Text("3")},
                                 {image.Text("VersionMajor"), image.Text("2")}};
    // Copies the image with its texts into a new block and appends the chunk behind them. The last
    // payload byte is then the last byte of the allocation, so a memory checker can report a read
    // past a cut payload. The slot at the front is not used here.
    const auto parse = [&](const std::vector<uint8_t>& payload, GameDataOptions* options,
                           std::string* error) {
        const auto at = static_cast<uint32_t>(image.bytes.size());
        const size_t total = at + 8 + payload.size();
        const std::unique_ptr<uint8_t[]> block(new uint8_t[total]);
        std::copy(image.bytes.begin(), image.bytes.end(), block.get());
        std::memcpy(block.get() + at, "OPTN", 4);
        for (int i = 0; i < 4; ++i) block[at + 4 + i] = static_cast<uint8_t>(payload.size() >> (8 * i));
        std::copy(payload.begin(), payload.end(), block.get() + at + 8);
        const DataChunk chunk{DataTag("OPTN"), at, at + 8, static_cast<uint32_t>(payload.size())};
        // Calls the parser directly, so the outcome is read from options and error and not from
        // the global settings.
        return GameData_ParseOptions(GameDataImage(block.get(), total), chunk, 17, options, error);
    };
    for (const auto& full : {NewLayout(kOptionShowCursor, 1, constants), OldLayout({}, constants)}) {
        // The full payloads have 80 and 160 bytes. Cuts behind the header fail as well, because
        // the count there still says two constants.
        for (size_t size = 0; size < full.size(); ++size) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(size));
            GameDataOptions options;
            std::string error;
            EXPECT_FALSE(parse(cut, &options, &error)) << size;
            EXPECT_FALSE(error.empty());
        }
        GameDataOptions options;
        std::string error;
        // The uncut payload must parse, which shows that the failures above come from the cuts and
        // not from a badly built payload.
        ASSERT_TRUE(parse(full, &options, &error)) << error;
        EXPECT_EQ(options.constants.size(), 2u);
    }
}

TEST_F(OptionsTest, OptionsIniBesideTheGameFile) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "options-ini-game";
    // The first check needs this directory to hold no options.ini; the remove_all at the end sees
    // to that for the next run.
    fs::create_directories(dir);
    const std::string game = (dir / "data.win").string();
    LoadSave_SetGameFile(game);

    EXPECT_FALSE(OptionsIni_LoadForGame(game));  // no options.ini
    EXPECT_EQ(OptionsIni_Document(), nullptr);
    // The bare name is refused although data.win was named with its directory above, so the path
    // passed in is what counts.
    EXPECT_FALSE(OptionsIni_LoadForGame("data.win"));  // no directory part: nothing read

    // Written with CR LF line ends: the values must be read as 6 and 1 without the CR. The
    // temporary stream closes at the end of the statement, before the load opens the file.
    std::ofstream(dir / "options.ini") << "[Windows]\r\nSleepMargin=6\r\n[DEFAULT]\r\nTrace=1\r\n";
    EXPECT_TRUE(OptionsIni_LoadForGame(game));
    EXPECT_EQ(Platform_GetSleepMargin(), 6);
    EXPECT_TRUE(Runner_Settings().trace);
    // ASSERT and not EXPECT, because the next line dereferences the document.
    ASSERT_NE(OptionsIni_Document(), nullptr);
    EXPECT_NE(OptionsIni_Document()->FindKey("DEFAULT", "Trace"), nullptr);

    // The open document and the game file path are not covered by ResetAll, so the test undoes
    // them itself.
    OptionsIni_Close();
    LoadSave_SetGameFile("");
    fs::remove_all(dir);
}

}  // namespace
