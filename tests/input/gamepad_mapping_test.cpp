// The gamepad mapping database: parsing, lookups by GUID, the text form and the evaluation of mapping
// inputs from raw values; the public controller database read in place.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/base/console.h"
#include "input/gamepad_mapping.h"
#include "test_paths.h"

namespace {

class MappingTest : public testing::Test {
protected:
    static inline std::string* s_console = nullptr;
    void SetUp() override {
        GamepadMapping_FreeAll();
        s_console = &console;
        Console_SetCapture([](const char* text) { *s_console += text; });
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        GamepadMapping_FreeAll();
    }
    std::string console;
};

std::unique_ptr<GamepadMapping> Parse(const std::string& line) {
    return std::unique_ptr<GamepadMapping>(GamepadMapping_ParseLine(line, ConsoleChannel::Error));
}

float Eval(const GamepadMapping& m, int slot, std::initializer_list<float> axes, std::initializer_list<float> buttons = {},
           std::initializer_list<int32_t> hats = {}) {
    return GamepadMapping_Evaluate(m, slot, axes.begin(), int(axes.size()), buttons.begin(), int(buttons.size()),
                                   hats.begin(), int(hats.size()));
}

TEST_F(MappingTest, LinesParseIntoBindings) {
    auto m = Parse("030000004c050000c405000000000000,Some Pad,a:b0,leftx:a0,righty:a3~,-lefty:-a1,dpleft:h0.8,"
                   "paddle1:b9,platform:Linux,");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "Some Pad");
    EXPECT_EQ(m->platform, kPlatformLinux);
    EXPECT_EQ(m->bindings[kMapA].kind, kBindButton);
    EXPECT_EQ(m->bindings[kMapRightY].flags, kBindInverted);
    EXPECT_EQ(m->bindings[kMapLeftYMinus].flags, kBindNegativeHalf);
    EXPECT_EQ(m->bindings[kMapDpLeft].hatMask, 8);

    // Platforms: the four known, anything else Windows; no field: the running platform.
    EXPECT_EQ(Parse("x,y,a:b0,platform:iOS,")->platform, kPlatformWindows);
    EXPECT_EQ(Parse("x,y,a:b0,platform:MAC OS X")->platform, kPlatformMac);
    EXPECT_EQ(Parse("x,y,a:b0")->platform, kRunningPlatform);

    // Malformed: no two commas is no mapping; bad values are logged and skipped; negative and
    // overflowing indices are refused; a field without ':' ends the line.
    EXPECT_EQ(Parse("just,one"), nullptr);
    EXPECT_NE(console.find("Unable to parse mapping string - just,one\n"), std::string::npos);
    auto bad = Parse("x,y,a:b-1,b:a99999999999,x:h1,y:q3,start:b2,guide b5,back:b6");
    ASSERT_NE(bad, nullptr);
    for (int slot : {kMapA, kMapB, kMapX, kMapY, kMapGuide, kMapBack}) EXPECT_EQ(bad->bindings[slot].kind, kBindNone);
    EXPECT_EQ(bad->bindings[kMapStart].index, 2);
    EXPECT_NE(console.find("Unable to parse gamepad mapping value - q3"), std::string::npos);
}

TEST_F(MappingTest, EvaluationOfEachBindingKind) {
    auto m = Parse("g,n,dpup:-a1,righttrigger:-a2,lefttrigger:+a2,leftshoulder:a4,leftx:a0,righty:a3~,dpleft:h0.8,"
                   "platform:Linux");
    ASSERT_NE(m, nullptr);
    // dpup on the negative half of axis 1: rest 0, -1 reads 1.
    EXPECT_FLOAT_EQ(Eval(*m, kMapDpUp, {0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapDpUp, {0, -1}), 1.0f);
    // Triggers on the two halves of one axis both rest at 0.
    EXPECT_FLOAT_EQ(Eval(*m, kMapRightTrigger, {0, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftTrigger, {0, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftTrigger, {0, 0, 0.5f}), 0.5f);
    // A whole axis on a trigger: -1 reads 0, 1 reads 1, rest 0.5.
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftShoulder, {0, 0, 0, 0, -1}), 0.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftShoulder, {0, 0, 0, 0, 1}), 1.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftShoulder, {0, 0, 0, 0, 0}), 0.5f);
    // Sticks read the raw axis, negated with a tilde.
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftX, {0.25f}), 0.25f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapRightY, {0, 0, 0, 0.75f}), -0.75f);
    // A hat with mask 8 reads 1 for left, up-left and down-left.
    for (int32_t hat : {8, 9, 12}) EXPECT_FLOAT_EQ(Eval(*m, kMapDpLeft, {}, {}, {hat}), 1.0f) << hat;
    EXPECT_FLOAT_EQ(Eval(*m, kMapDpLeft, {}, {}, {2}), 0.0f);
    // An axis beyond the device reads as one at rest.
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftX, {}), 0.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapDpUp, {}), 0.0f);
}

TEST_F(MappingTest, StickHalvesBoundToButtonsCombine) {
    auto m = Parse("g,n,+leftx:b0,-leftx:b1,-lefty:b2,platform:Linux");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftX, {}, {0, 0}), 0.0f) << "at rest";
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftX, {}, {1, 0}), 1.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftX, {}, {0, 1}), -1.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftX, {}, {1, 1}), 0.0f);
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftY, {}, {0, 0, 0}), 0.0f) << "a lone '-' half rests at 0";
    EXPECT_FLOAT_EQ(Eval(*m, kMapLeftY, {}, {0, 0, 1}), -1.0f);
}

TEST_F(MappingTest, LookupTextAndLinuxGuids) {
    uint8_t guid[16];
    GamepadMapping_LinuxGuid(3, 0x1234, 0x5678, 0, guid);
    EXPECT_EQ(GamepadMapping_GuidText(guid), "03000000341200007856000000000000");
    const std::string text = "03000000341200007856000000000000,Old,a:b0,platform:Linux,\n"
                             "# comment\r\n\r\n"
                             "03000000341200007856000000000000,Win,a:b5,platform:Windows,\n"
                             "03000000341200007856000000000000,New,a:b1,+leftx:+a0,lefty:a1~,dpup:h0.1,platform:Linux,";
    EXPECT_EQ(GamepadMapping_ParseText(text.c_str(), text.size()), 3);
    GamepadMapping* found = GamepadMapping_Find(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "New") << "the later line for the same GUID and platform wins";

    // A pad of another version finds the version-free line.
    uint8_t versioned[16];
    GamepadMapping_LinuxGuid(3, 0x1234, 0x5678, 0x0111, versioned);
    EXPECT_EQ(GamepadMapping_Find(versioned), nullptr);
    EXPECT_EQ(GamepadMapping_FindForPad(versioned), found);

    // The text form parses back to the same bindings and writes the same text again.
    const std::string written = GamepadMapping_ToText(*found);
    EXPECT_EQ(written, "03000000341200007856000000000000,New,platform:linux,a:b1,dpup:h0.1,+leftx:+a0,lefty:a1~,");
    auto again = Parse(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GamepadMapping_ToText(*again), written);
    for (int slot = 0; slot < kMappingSlots; ++slot) {
        EXPECT_EQ(again->bindings[slot].kind, found->bindings[slot].kind) << slot;
        EXPECT_EQ(again->bindings[slot].flags, found->bindings[slot].flags) << slot;
    }
}

TEST_F(MappingTest, CompiledInTableParses) {
    const char* text = GamepadMapping_BuiltinText();
    const int added = GamepadMapping_ParseText(text, std::char_traits<char>::length(text));
    EXPECT_GE(added, 5);
    EXPECT_EQ(console, "");
    uint8_t guid[16];
    GamepadMapping_LinuxGuid(3, 0x054C, 0x05C4, 0x8111, guid);  // a DualShock 4 of any version
    const GamepadMapping* found = GamepadMapping_FindForPad(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "PS4 Controller");
}

// Every line of the public database parses or is a comment, and looking each GUID up among its own
// platform's lines finds a line of that GUID.
TEST_F(MappingTest, PublicDatabaseReadInPlace) {
    std::ifstream in(std::string(QP_CORPUS_DIR) + "/gamecontrollerdb/gamecontrollerdb.txt", std::ios::binary);
    if (!in) GTEST_SKIP() << "corpus not present";
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    int lines = 0, linuxLines = 0;
    std::istringstream stream(text);
    std::string line;
    std::vector<std::string> linuxGuids;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        ++lines;
        auto m = Parse(line);
        ASSERT_NE(m, nullptr) << line;
        EXPECT_EQ(m->guid, line.substr(0, line.find(','))) << line;
        if (line.find("platform:Linux") != std::string::npos) {
            ++linuxLines;
            EXPECT_EQ(m->platform, kPlatformLinux);
            linuxGuids.push_back(m->guid);
        }
    }
    EXPECT_EQ(GamepadMapping_ParseText(text.c_str(), text.size()), lines);
    EXPECT_GT(linuxLines, 500);
    EXPECT_EQ(console.find("Unable to parse mapping string"), std::string::npos);
    for (const std::string& guidText : linuxGuids) {
        if (guidText.size() != 32) continue;
        uint8_t guid[16];
        for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(std::stoi(guidText.substr(size_t(2 * i), 2), nullptr, 16));
        const GamepadMapping* found = GamepadMapping_Find(guid);
        ASSERT_NE(found, nullptr) << guidText;
        EXPECT_EQ(found->platform, kPlatformLinux);
    }
    // A known line: its buttons as written.
    uint8_t dual[16];
    GamepadMapping_LinuxGuid(3, 0x054C, 0x09CC, 0x8111, dual);
    if (const GamepadMapping* ds4 = GamepadMapping_Find(dual)) EXPECT_EQ(ds4->bindings[kMapA].kind, kBindButton);
}

}  // namespace
