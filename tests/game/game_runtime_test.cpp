// How the game's code reaches the engine: calls of built-ins by name and variables by name, without a
// running game (a built-in registered here, a global object made here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "game/common/game_runtime.h"

namespace {

using game::Value;

// A built-in that half-makes a result (a new string) and then raises, as a failing built-in does.
void StoreThenRaise(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignText(result, "half-made result");
    RValue thrown;
    RValue_FromReal(thrown, 7);
    throw QPCVXException(thrown);
}

constexpr const char* kRaising = "qp_test_store_then_raise";

// What the recording built-in saw of each argument: a number, or a string's text with its count.
std::vector<std::string> g_seen;

void RecordArguments(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_seen.clear();
    for (int i = 0; i < argc; ++i) {
        if (RValue_Kind(args[i]) == VALUE_STRING) {
            g_seen.push_back(std::string(RValue_TextOrEmpty(args[i])) + "#" + std::to_string(args[i].str->count));
        } else if (RValue_Kind(args[i]) == VALUE_UNDEFINED) {
            g_seen.push_back("undefined");
        } else {
            g_seen.push_back(std::to_string(RValue_GetReal(args[i])));
        }
    }
    RValue_FromReal(result, argc);
}

constexpr const char* kRecording = "qp_test_record_arguments";

class GameCallTest : public testing::Test {
protected:
    void SetUp() override {
        int32_t id = -1;
        if (!Builtin_FindId(kRaising, &id)) Builtin_Register(kRaising, &StoreThenRaise, BUILTIN_ARGS_ANY, 0);
        if (!Builtin_FindId(kRecording, &id)) Builtin_Register(kRecording, &RecordArguments, BUILTIN_ARGS_ANY, 0);
        game::ForgetNameIds();
    }
    void TearDown() override { game::ForgetNameIds(); }
};

// The call's own copies of its arguments and the half-made result go back when the built-in raises:
// the argument string's count is as before (and the sanitized build finds no result string left), on
// the short path of up to 16 arguments and on the engine's general path beyond.
TEST_F(GameCallTest, ARaisingBuiltInLeavesNoArgumentCopyOrResultBehind) {
    const Value text(std::string("an argument"));
    const int32_t count = text.Raw().str->count;
    const Value n(1);
    EXPECT_THROW(game::Call(nullptr, kRaising, {text}), QPCVXException);
    EXPECT_EQ(text.Raw().str->count, count) << "one argument";
    EXPECT_THROW(game::Call(nullptr, kRaising, {n, text, n, text, n, text, n, text, n, text, n, text, n, text, n, text}),
                 QPCVXException);
    EXPECT_EQ(text.Raw().str->count, count) << "16 arguments";
    EXPECT_THROW(
        game::Call(nullptr, kRaising, {n, text, n, text, n, text, n, text, n, text, n, text, n, text, n, text, text}),
        QPCVXException);
    EXPECT_EQ(text.Raw().str->count, count) << "17 arguments";
    EXPECT_THROW(game::CallReal(nullptr, kRaising, {text, text}), QPCVXException);
    EXPECT_EQ(text.Raw().str->count, count) << "CallReal";
}

// A built-in sees every argument's value, in numbers-only calls and in calls with a string alike; a
// string argument is lent with a reference of the call's own (beside the argument list's copy) that
// goes back afterwards.
TEST_F(GameCallTest, ABuiltInSeesItsArgumentsAndAStringsCountComesBack) {
    const Value text(std::string("kept"));
    const int32_t count = text.Raw().str->count;
    EXPECT_EQ(game::CallReal(nullptr, kRecording, {1, 2.5, true}), 3);
    EXPECT_EQ(g_seen, (std::vector<std::string>{std::to_string(1.0), std::to_string(2.5), std::to_string(1.0)}));
    EXPECT_EQ(game::CallReal(nullptr, kRecording, {7, text, Value()}), 3);
    EXPECT_EQ(g_seen, (std::vector<std::string>{std::to_string(7.0), "kept#" + std::to_string(count + 2),
                                                "undefined"}));
    EXPECT_EQ(text.Raw().str->count, count);
    EXPECT_EQ(game::CallReal(nullptr, kRecording, {}), 0);
}

// One position hint per name serves objects whose maps hold the name elsewhere (another object read by
// the same name in between), and slots that hold a string are read and overwritten as the engine does.
TEST_F(GameCallTest, ReadsAndWritesByNameAnswerEveryLayoutAndKindOfValue) {
    Variable_InitNameTables(0, 0);
    QPObjectBase* saved = Global_Object();
    QPObjectBase* first = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    QPObjectBase* second = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    std::vector<std::string> fillers;
    for (int i = 0; i < 40; ++i) fillers.push_back("qp_filler_" + std::to_string(i));
    // The variables are set by name on two loose structs: what is under test is the name access itself
    // (its hint across map layouts), which no game input reaches apart from the rest of the game.
    Global_SetObject(first);
    game::SetGlobal("qp_layout_a", 1);
    game::SetGlobal("qp_layout_b", 2);
    Global_SetObject(second);
    for (const std::string& name : fillers) game::SetGlobal(name.c_str(), -1);
    game::SetGlobal("qp_layout_b", 20);
    game::SetGlobal("qp_layout_a", 10);
    for (int round = 0; round < 3; ++round) {
        Global_SetObject(first);
        EXPECT_EQ(game::GlobalReal("qp_layout_a"), 1) << round;
        EXPECT_EQ(game::GlobalReal("qp_layout_b"), 2) << round;
        game::SetGlobal("qp_layout_b", 2);
        Global_SetObject(second);
        EXPECT_EQ(game::GlobalReal("qp_layout_a"), 10) << round;
        EXPECT_EQ(game::GlobalReal("qp_layout_b"), 20) << round;
        game::SetGlobal("qp_layout_b", 20);
    }
    Global_SetObject(first);
    game::SetGlobal("qp_layout_a", Value(std::string("text")));
    EXPECT_EQ(game::GetGlobal("qp_layout_a").Text(), "text");
    EXPECT_TRUE(game::GlobalBool("qp_layout_b"));
    game::SetGlobal("qp_layout_a", 3);
    EXPECT_EQ(game::GlobalReal("qp_layout_a"), 3);
    EXPECT_TRUE(game::GetGlobal("qp_layout_a").Raw().kind == VALUE_REAL);
    Global_SetObject(saved);
    QPObjectBase::FreeNow(first, false);
    QPObjectBase::FreeNow(second, false);
}

// Names are kept by the literal's address in a table that grows: thousands of names, each read back
// as the value stored under it, before and after the table is emptied for a new game.
TEST_F(GameCallTest, ManyVariableNamesEachKeepTheirOwnVariable) {
    Variable_InitNameTables(0, 0);
    QPObjectBase* global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    QPObjectBase* saved = Global_Object();
    Global_SetObject(global);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("qp_many_" + std::to_string(i));
    // Set through the game's own call, not played: the table's growth needs thousands of distinct
    // names, more than any room of the game reads, so no input can reach it.
    for (int i = 0; i < 3000; ++i) game::SetGlobal(names[i].c_str(), i);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; i += 7) {
            ASSERT_EQ(game::GlobalReal(names[i].c_str()), i) << names[i] << " round " << round;
            EXPECT_EQ(game::GlobalBool(names[i].c_str()), i > 0) << names[i];
            EXPECT_EQ(game::GetGlobal(names[i].c_str()).Real(), i) << names[i];
        }
        game::ForgetNameIds();
    }
    EXPECT_TRUE(game::GetGlobal("qp_many_missing").IsUndefined());
    Global_SetObject(saved);
    QPObjectBase::FreeNow(global, false);
}

// The pause flag's inline read keeps the name's id and a position hint of its own: it answers as the
// read by name does for every kind of value, on globals whose maps hold the flag at other positions,
// and after the names are forgotten for a new game whose name table gives "pause" another id.
// This checks the read itself, not play: the globals are written by hand because no input reaches
// the values and map layouts it must answer for (texts, unset values, two global objects, fillers).
TEST_F(GameCallTest, ThePauseFlagReadsAsTheReadByName) {
    QPObjectBase* saved = Global_Object();
    for (int game = 0; game < 2; ++game) {
        Variable_InitNameTables(0, 0);
        QPObjectBase* first = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
        QPObjectBase* second = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
        Global_SetObject(second);
        // The second game's table learns another name first, so "pause" comes out with another id.
        if (game == 1) game::SetGlobal("qp_pause_other_first", 1);
        for (int i = 0; i < 20; ++i) game::SetGlobal(("qp_pause_filler_" + std::to_string(i)).c_str(), i);
        Global_SetObject(first);
        EXPECT_FALSE(game::GamePaused()) << "not set yet, game " << game;
        const Value values[] = {Value(true), Value(false), Value(0.6), Value(0.5), Value(1),
                                Value(std::string("text")), Value()};
        for (const Value& value : values) {
            for (QPObjectBase* global : {first, second, first}) {
                Global_SetObject(global);
                game::SetGlobal("pause", value);
                EXPECT_EQ(game::GamePaused(), game::GlobalBool("pause")) << "kind " << value.Kind() << ", game " << game;
            }
        }
        Global_SetObject(second);
        game::SetGlobal("pause", true);
        Global_SetObject(first);
        game::SetGlobal("pause", false);
        EXPECT_FALSE(game::GamePaused());
        Global_SetObject(second);
        EXPECT_TRUE(game::GamePaused());
        Global_SetObject(saved);
        QPObjectBase::FreeNow(first, false);
        QPObjectBase::FreeNow(second, false);
        game::ForgetNameIds();
    }
}

}  // namespace
