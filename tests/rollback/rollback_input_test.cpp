// Rollback inputs: definitions and their bit layout, sampling the local devices, the players'
// tables, the struct rollback_get_input answers, mocks, and the backends' fixed-size record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "input/gamepad.h"
#include "input/input_fixture.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_log.h"

namespace {

// Follows rollback input from definition to script value: a struct becomes a list of bindings
// sorted by code, the devices are sampled into packed bits, and the bits are distributed to
// players and read back as struct members. A test defines the input, allocates the tables, whose
// size depends on the definition, and then calls Frame once per simulated frame. Raised errors
// collect in g_errors through a handler the fixture installs. The handler, pads, tables and
// definition are global, so TearDown puts them back.
std::vector<std::string> g_errors;

class RollbackInputTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        g_errors.clear();
        m_previousHandler = Error_SetHandler([](const char* text) { g_errors.emplace_back(text); });
        RollbackInput_ClearTables();
        RollbackInput_ClearDefinition();
    }
    void TearDown() override {
        // A test may have put a pad from its own stack in this slot, and that pad is gone by now.
        Gamepad_SetSlot(0, nullptr);
        Gamepad_SetCount(0);
        RollbackInput_ClearTables();
        RollbackInput_ClearDefinition();
        Error_SetHandler(m_previousHandler);
        // Struct and Input leave their values here, so the objects stay usable until the test
        // ends.
        for (RValue& value : m_values) RValue_Release(value);
        InputTest::TearDown();
    }

    // A struct with the members, each a real code or an array of real codes (or a text).
    struct Member {
        std::string name;
        std::vector<double> codes;
        // Separates an array, even an empty one, from a single code. When false and there is no
        // text, codes must have an entry, or at(0) throws.
        bool array = false;
        const char* text = nullptr;
    };
    // The returned pointer is borrowed: m_values holds the reference that TearDown releases, so
    // callers must not release it.
    QPObjectBase* Struct(const std::vector<Member>& members) {
        RValue value;
        RValue_FromNewStruct(value);
        m_values.push_back(value);
        for (const Member& m : members) {
            RValue v;
            if (m.text != nullptr) {
                RValue_FromText(v, m.text);
            } else if (!m.array) {
                RValue_FromReal(v, m.codes.at(0));
            } else {
                v.array = Array_New();
                v.flags = 0;
                v.kind = VALUE_ARRAY;
                v.array->SetLength(int32_t(m.codes.size()));
                for (size_t i = 0; i < m.codes.size(); ++i) RValue_FromReal(*v.array->ElementAt(int32_t(i)), m.codes[i]);
            }
            QPObjectBase::SetNamedValue(value.object, m.name.c_str(), v, 7);
            RValue_Release(v);
        }
        return value.object;
    }

    // One simulated frame: the local devices become every player's input of the frame.
    void Frame() {
        // Key changes made with KeyDown and KeyUp must go through a step before sampling picks
        // them up.
        Step();
        const uint8_t* local = RollbackInput_SampleLocal();
        const int32_t bytes = RollbackInput_GetInputBytes();
        // Each player's block starts at player * bytes, so with two players and one byte each the
        // same input lands at offsets 0 and 1.
        for (int32_t player = 0; player < RollbackInput_PlayerCount(); ++player)
            std::copy(local, local + bytes, RollbackInput_FrameInputs() + player * bytes);
        RollbackInput_DistributeFrame();
    }

    double Get(const RValue& s, const char* name) {
        RValue* slot = QPObjectBase::FindSlotByName(s.object, name);
        return slot != nullptr && RValue_Kind(*slot) == VALUE_REAL ? slot->real : -999;
    }
    // The result starts undefined, so a test can see that a rejected player number left it alone.
    // The returned copy shares the reference kept in m_values.
    RValue Input(int32_t player, bool mocks = false) {
        RValue out;
        RValue_InitUndefined(out);
        RollbackInput_GetStruct(out, player, mocks);
        m_values.push_back(out);
        return out;
    }

    std::vector<RValue> m_values;
    ScriptErrorHandler m_previousHandler = nullptr;
};

TEST_F(RollbackInputTest, TheDefaultDefinitionPacksSpaceIntoBitZeroAndZIntoBitEleven) {
    RollbackInput_MakeDefault();
    ASSERT_EQ(RollbackInput_Definition().size(), 12u);
    EXPECT_EQ(RollbackInput_GetInputBytes(), 2);
    RollbackInput_AllocateTables(1);
    KeyDown(' ');
    KeyDown('Z');
    Step();
    const uint8_t* bits = RollbackInput_SampleLocal();
    EXPECT_EQ(bits[0], 1);
    // Z is bit 11, which is bit 3 of byte 1, so the byte reads 1 << 3 = 8.
    EXPECT_EQ(bits[1], 8);
    // A defined game keeps its definition.
    Struct({{"jump", {32}}});
    RollbackInput_DefineFromStruct(m_values.back().object);
    // Has no effect once a definition exists, so the count below stays 1 instead of going back to
    // 12.
    RollbackInput_MakeDefault();
    EXPECT_EQ(RollbackInput_Definition().size(), 1u);
}

TEST_F(RollbackInputTest, SeveralCodesUnderOneLabelAreHeldWhileEitherIs) {
    RollbackInput_DefineFromStruct(Struct({{"jump", {32}}, {"fire", {90, 88}, true}}));
    ASSERT_TRUE(g_errors.empty());
    std::vector<int32_t> codes;
    for (const RollbackInputBinding& b : RollbackInput_Definition()) codes.push_back(b.code);
    // The struct gave 90 before 88, but bindings are sorted by code. Space takes bit 0, X bit 1
    // and Z bit 2, which fit in one byte.
    EXPECT_EQ(codes, (std::vector<int32_t>{32, 88, 90}));
    EXPECT_EQ(RollbackInput_GetInputBytes(), 1);
    RollbackInput_AllocateTables(2);

    KeyDown('Z');
    Frame();
    RValue first = Input(0);
    EXPECT_EQ(Get(first, "jump"), 0);
    EXPECT_EQ(Get(first, "jump_pressed"), 0);
    EXPECT_EQ(Get(first, "jump_released"), 0);
    EXPECT_EQ(Get(first, "fire"), 1) << "Z alone holds fire";
    EXPECT_EQ(Get(first, "fire_pressed"), 1);
    EXPECT_EQ(Get(first, "fire_released"), 0);
    EXPECT_EQ(Get(Input(1), "fire"), 1) << "player 1 got the same frame here";

    // The second frame is judged against the first: fire goes from 1 to 0 and reports a release,
    // while jump goes from 0 to 1 and reports a press.
    KeyUp('Z');
    KeyDown(' ');
    Frame();
    RValue second = Input(0);
    EXPECT_EQ(Get(second, "jump_pressed"), 1);
    EXPECT_EQ(Get(second, "fire"), 0);
    EXPECT_EQ(Get(second, "fire_released"), 1);
}

// Axis values are stored as whole steps: rest (0) becomes 250 and full deflection (1) becomes 500,
// which needs nine bits because eight stop at 255. Reading back turns them into 0 and 1 again.
TEST_F(RollbackInputTest, AnaloguePadInputsAreQuantisedAndReadBack) {
    CGamepad pad(16, 4);
    pad.Resize(16, 4);
    pad.SetConnected(true);
    Gamepad_SetCount(1);
    Gamepad_SetSlot(0, &pad);
    RollbackInput_DefineFromStruct(Struct({{"steer", {32785}}, {"go", {65}}}));
    EXPECT_EQ(RollbackInput_GetInputBytes(), 2) << "9 bits of axis and a key";
    RollbackInput_AllocateTables(1);
    float buttons[16] = {};
    float axes[4] = {};
    pad.UpdateValues(buttons, axes);
    Frame();
    // Sorted by code: the key takes bit 0, the axis bits 1 to 9.
    EXPECT_EQ(RollbackInput_ReadBits(RollbackInput_CurrentInput(0), 1, 9), 250u) << "an axis at rest";
    EXPECT_DOUBLE_EQ(Get(Input(0), "steer"), 0);

    for (float& a : axes) a = 1;
    for (float& b : buttons) b = 1;
    pad.UpdateValues(buttons, axes);
    Frame();
    EXPECT_EQ(RollbackInput_ReadBits(RollbackInput_CurrentInput(0), 1, 9), 500u);
    EXPECT_DOUBLE_EQ(Get(Input(0), "steer"), 1);

    // The pad button takes eight bits, and fully pressed is 250. The input shrinks from two bytes
    // to one, so the tables are allocated again before the next frame.
    RollbackInput_DefineFromStruct(Struct({{"brake", {32775}}}));
    EXPECT_EQ(RollbackInput_GetInputBytes(), 1);
    RollbackInput_AllocateTables(1);
    Frame();
    EXPECT_EQ(RollbackInput_ReadBits(RollbackInput_CurrentInput(0), 0, 8), 250u);
    EXPECT_DOUBLE_EQ(Get(Input(0), "brake"), 1);

    // Without a pad the bits stay 0.
    Gamepad_SetSlot(0, nullptr);
    Gamepad_SetCount(0);
    Frame();
    EXPECT_EQ(RollbackInput_ReadBits(RollbackInput_CurrentInput(0), 0, 8), 0u);
}

TEST_F(RollbackInputTest, BadDefinitionsAndPlayersRaiseTheirErrors) {
    struct Case {
        std::vector<Member> members;
        const char* error;
    };
    std::vector<std::string> many;
    const Case cases[] = {
        {{}, "Empty input definition."},
        {{{"a", {65}}, {"b", {65}}}, "Input definition contains constant 65 twice which is not allowed."},
        {{{"a", {65, 66}, true}, {"b", {66}}}, "Input definition contains constant 66 twice which is not allowed."},
        {{{"name", {}, false, "text"}}, "Input definition with label name is not a real value or array of reals."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check proves that one bad definition raises exactly
        // one error.
        g_errors.clear();
        RollbackInput_DefineFromStruct(Struct(c.members));
        ASSERT_EQ(g_errors.size(), 1u) << c.error;
        EXPECT_EQ(g_errors[0], c.error);
    }

    // 241 one-bit keys do not fit the 30 bytes a backend keeps per player.
    std::vector<Member> keys;
    // Each of these codes takes one bit. 240 of them fill exactly 240 / 8 = 30 bytes, so the 241st
    // is the first that cannot fit.
    for (int i = 0; i < 241; ++i) keys.push_back({"k" + std::to_string(i), {double(1000 + i)}});
    g_errors.clear();
    RollbackInput_DefineFromStruct(Struct(keys));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("241 bits"), std::string::npos) << g_errors[0];
    // A rejected definition leaves no input size behind.
    EXPECT_EQ(RollbackInput_GetInputBytes(), 0);
    keys.pop_back();
    g_errors.clear();
    RollbackInput_DefineFromStruct(Struct(keys));
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(RollbackInput_GetInputBytes(), 30);

    RollbackInput_AllocateTables(2);
    // With two players the valid numbers are 0 and 1, so these are the nearest values outside the
    // range.
    for (int32_t player : {-1, 2}) {
        g_errors.clear();
        RValue out = Input(player);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0], "Input player_id " + std::to_string(player) + " is out of range.");
        EXPECT_EQ(RValue_Kind(out), VALUE_UNDEFINED);
    }

    g_errors.clear();
    // The list is not cleared between these two calls, so the check below also covers the order of
    // the errors. The second struct holds an empty array, which does not count as a real value.
    RollbackInput_DefineMock(0, Struct({}));
    RollbackInput_DefineMock(0, Struct({{"a", {}, true}}));
    EXPECT_EQ(g_errors, (std::vector<std::string>{"Empty mock input definition for player_id 0.",
                                                  "Mock definition contains non-real value."}));
}

TEST_F(RollbackInputTest, MocksReplaceSynchronisedValuesOnlyWhenAsked) {
    RollbackInput_DefineFromStruct(Struct({{"jump", {32}}}));
    RollbackInput_AllocateTables(2);
    // Player 1's jump is mocked with the J key, which the real definition does not bind.
    RollbackInput_DefineMock(1, Struct({{"jump", {'J'}}}));
    Frame();  // nothing held: the synchronised jump is 0
    KeyDown('J');
    // Only a step, with no sampling or distribution. The synchronised jump therefore stays 0,
    // while the mock reads the device directly and sees J held.
    Step();
    EXPECT_EQ(Get(Input(1, false), "jump"), 0);
    RValue mocked = Input(1, true);
    EXPECT_EQ(Get(mocked, "jump"), 1);
    EXPECT_EQ(Get(mocked, "jump_pressed"), 1);
    EXPECT_EQ(Get(Input(0, true), "jump"), 0) << "player 0 has no mock";
    // A reset forgets the mocks and the tables, not the definition.
    RollbackInput_ClearTables();
    EXPECT_EQ(RollbackInput_PlayerCount(), 0);
    EXPECT_EQ(RollbackInput_Definition().size(), 1u);
}

TEST_F(RollbackInputTest, TablesKeepTheirBytesUnlessTheirSizeChanges) {
    RollbackInput_DefineFromStruct(Struct({{"a", {65}}}));
    RollbackInput_AllocateTables(2);
    // Marks player 1's byte, as each player has one byte here. Allocating for two players again
    // must keep the mark, while growing to three must give zeroed tables.
    RollbackInput_LastFrameInputs()[1] = 7;
    RollbackInput_AllocateTables(2);
    EXPECT_EQ(RollbackInput_LastFrameInputs()[1], 7);
    RollbackInput_AllocateTables(3);
    EXPECT_EQ(RollbackInput_LastFrameInputsSize(), 3);
    EXPECT_EQ(RollbackInput_LastFrameInputs()[1], 0);
}

// Position p is bit p % 8 of byte p / 8, and the value's highest bit goes to the lowest position.
// For 500, positions 1 to 5 and 7 are set, so byte 0 is 2 + 4 + 8 + 16 + 32 + 128 = 0xBE.
TEST(RollbackInputBits, MultiBitValuesGoMostSignificantBitFirst) {
    uint8_t bytes[4] = {};
    RollbackInput_WriteBits(bytes, 1, 9, 500);  // 111110100
    EXPECT_EQ(bytes[0], 0xBE);  // positions 1 to 7: 1111101
    EXPECT_EQ(bytes[1], 0x00);  // positions 8 and 9: 00
    EXPECT_EQ(RollbackInput_ReadBits(bytes, 1, 9), 500u);
    RollbackInput_WriteBits(bytes, 0, 32, uint32_t(-5));
    EXPECT_EQ(int32_t(RollbackInput_ReadBits(bytes, 0, 32)), -5);
    // The width of a binding depends on its code: the pad button takes 8 bits, the axis 9, and an
    // ordinary key just 1.
    EXPECT_EQ(RollbackInput_BitsOf(32775), 8);
    EXPECT_EQ(RollbackInput_BitsOf(32785), 9);
    EXPECT_EQ(RollbackInput_BitsOf(40962), 14);
    EXPECT_EQ(RollbackInput_BitsOf(40960), 32);
    EXPECT_EQ(RollbackInput_BitsOf(1), 1);
}

// Sizes 1 to 30 are the accepted range, so 0 and 31 test both edges. The process ends with exit
// code 0 even on a failed assertion, so the text on standard error is what identifies the failure.
TEST(RollbackInputDeathTest, AnInputRecordOfNoBytesOrMoreThanThirtyStopsTheProcessCleanly) {
    GameInput input;
    input.Init(nullptr, 30);
    EXPECT_EQ(input.size, 30);
    // The warning box shows its text on standard error here.
    auto toStderr = [](const char*, const char* text) { std::fprintf(stderr, "%s\n", text); };
    // The hook is set inside the tested statement, which runs in a child process, so the parent's
    // hook stays as it was.
    EXPECT_EXIT((Rollback_SetWarningBoxHook(toStderr), input.Init(nullptr, 0)), testing::ExitedWithCode(0),
                "Assertion: new_size @");
    EXPECT_EXIT((Rollback_SetWarningBoxHook(toStderr), input.Init(nullptr, 31)), testing::ExitedWithCode(0),
                "new_size <= GAMEINPUT_MAX_BYTES \\* GAMEINPUT_MAX_PLAYERS @ multiplayer/lib/game_input");
    PlayerInputQueue queue;
    queue.Init(3, 2);
    EXPECT_EQ(queue.player, 3);
    // Reading the last of the 128 entries shows that Init gave the size to the whole ring, not
    // just its first entry.
    EXPECT_EQ(queue.inputs[127].size, 2);
    EXPECT_EQ(queue.prediction.frame, -1);
}

}  // namespace
