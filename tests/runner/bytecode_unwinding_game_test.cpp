// A bytecode game that catches an error every frame: what the operand stack held where the error
// left it (operands of an operator, a `with` record and its target list, the arguments of a native
// reached through a method call) is released as the handler resumes, so a long run grows nothing.
// Under LeakSanitizer the check after the run finds no block lost. Also where a method's bound
// arguments go among the call's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bytecode_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "runner/test_entry.h"

using namespace gamedata;
using namespace bytecode_game;

namespace {

constexpr uint8_t kAdd = 0x0C;
// An operator's mode bits (8-11): 1 converts both sides through the object model.
constexpr uint32_t kDynamicMode = 1u << 8;
// An instance id above the first one that names no instance.
constexpr double kNoInstance = 123456;

// A fresh string value on the stack: string(n).
void PushFreshText(BytecodeFunction& f, double n) {
    PushValueD(f, n);
    f.Call("string", 1);
}

// self.<into> = method(self, self.<function>) with the bound arguments of the array pushArray
// pushes (set by name, as a script can).
void Bind(BytecodeFunction& f, GameDataBuilder& builder, const std::string& function, const std::string& into,
          const std::function<void()>& pushArray) {
    f.PushVar(kScopeSelf, function).Call("@@This@@", 0).Call("method", 2).PopVar(kScopeSelf, into);
    pushArray();
    PushValueS(f, builder, "[[BoundArgs]]");
    f.PushVar(kScopeSelf, into).Call("variable_struct_set", 3).Popz(kBcVar);
}

// try { string(n); self.<method>(string(n + 1)) } catch, showing caughtText.
void CatchMethodCall(BytecodeFunction& f, GameDataBuilder& builder, const std::string& method, double n,
                     const std::string& caughtText) {
    TryBlock block(f);
    PushFreshText(f, n);
    PushFreshText(f, n + 1);
    f.Call("@@This@@", 0).PushVar(kScopeSelf, method).CallV(1);
    f.Popz(kBcVar).Popz(kBcVar);
    block.Catch(builder, caughtText);
}

// An array of texts, the first text first: [texts...].
void PushTexts(BytecodeFunction& f, GameDataBuilder& builder, const std::vector<std::string>& texts) {
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) PushValueS(f, builder, *it);
    f.Call("@@NewCVXArray@@", static_cast<int32_t>(texts.size()));
}

// The function id of the game's only script, scr_join.
constexpr double kJoinScript = 100000;

std::string WriteGame(const std::string& dir) {
    GameDataBuilder builder;
    BytecodeFunction create("ev_probe_create");
    PushValueD(create, kJoinScript);
    create.PopVar(kScopeSelf, "join");
    create.Exit();
    // scr_join(a, b, c, d) returns a + b + c + d.
    BytecodeFunction join("scr_join", 4);
    join.PushArgument(0).PushArgument(1).Op(kAdd, kBcVar, kBcVar);
    join.PushArgument(2).Op(kAdd, kBcVar, kBcVar);
    join.PushArgument(3).Op(kAdd, kBcVar, kBcVar).Ret(kBcVar);
    BytecodeFunction step("ev_probe_step");
    {
        // An operator that raises: string(1) + array_create(1).
        TryBlock block(step);
        PushFreshText(step, 1);
        PushValueD(step, 1);
        step.Call("array_create", 1).Op(kAdd, kBcVar, kBcVar);
        Show(step);
        block.Catch(builder, "caught operator");
    }
    {
        // A throw inside a with over three targets (a target list), with a value of the body below
        // the throwing call: with (obj_target) { string(2); throw string(3) }.
        TryBlock block(step);
        const int body = step.NewLabel();
        const int pop = step.NewLabel();
        step.PushI(kTargetObject).PushEnv(pop);
        step.Mark(body);
        PushFreshText(step, 2);
        PushFreshText(step, 3);
        step.Call("@@throw@@", 1).Popz(kBcVar).Popz(kBcVar);
        step.Mark(pop).PopEnv(body);
        block.Catch(builder, "caught in with");
    }
    // A native reached through a method call: string(4); fn(string(5)) where fn holds the function
    // index of the built-in that throws its argument.
    CatchMethodCall(step, builder, "fn", 4, "caught method");
    {
        // The dynamic form of +, whose left side converts first: string(15) + array_create(1).
        TryBlock block(step);
        PushFreshText(step, 15);
        PushValueD(step, 1);
        step.Call("array_create", 1).Op(kAdd, kBcVar, kBcVar, kDynamicMode);
        Show(step);
        block.Catch(builder, "caught dynamic operator");
    }
    {
        // A variable read through an instance that does not exist: string(6); 123456.x.
        TryBlock block(step);
        PushFreshText(step, 6);
        PushValueD(step, kNoInstance);
        step.PushVar(kScopeStackTarget, "x");
        step.Popz(kBcVar).Popz(kBcVar);
        block.Catch(builder, "caught push");
    }
    {
        // A store into one: string(7); 123456.x = string(8) (the value lies below the target).
        TryBlock block(step);
        PushFreshText(step, 7);
        PushFreshText(step, 8);
        PushValueD(step, kNoInstance);
        step.PopVar(kScopeStackTarget, "x");
        step.Popz(kBcVar);
        block.Catch(builder, "caught pop");
    }
    // Calls of values that are no function: string(9); f(string(10)) where f is a string, and
    // where f is a number that indexes no function.
    for (const auto& [pushFunction, caught] :
         {std::pair<std::function<void()>, std::string>{[&] { PushFreshText(step, 11); }, "caught callv text"},
          {[&] { PushValueD(step, -5); }, "caught callv index"}}) {
        TryBlock block(step);
        PushFreshText(step, 9);
        PushFreshText(step, 10);
        step.Call("@@This@@", 0);
        pushFunction();
        step.CallV(1).Popz(kBcVar).Popz(kBcVar);
        block.Catch(builder, caught);
    }
    // A native method with three bound arguments, each a counted copy of string(12): string(13);
    // bound(string(14)).
    Bind(step, builder, "fn", "bound", [&] {
        PushFreshText(step, 12);
        PushValueD(step, 3);
        step.Call("array_create", 2);
    });
    CatchMethodCall(step, builder, "bound", 13, "caught bound method");
    // A native method that raises a script error (array_get of a string): string(16); get(string(17)).
    CatchMethodCall(step, builder, "raising", 16, "caught raising method");
    // Bound arguments go before the call's own: f("a") bound with "b", "c", "d" gets ("b", "c", "d",
    // "a"), through a native body (string_concat) and a script body (scr_join).
    for (const char* function : {"concat", "join"}) {
        const std::string name = function;
        Bind(step, builder, name, "bound_" + name, [&] { PushTexts(step, builder, {"b", "c", "d"}); });
        PushValueS(step, builder, name + ":");
        PushValueS(step, builder, "a");
        step.Call("@@This@@", 0).PushVar(kScopeSelf, "bound_" + name).CallV(1);
        step.Op(kAdd, kBcVar, kBcVar);
        Show(step);
    }
    step.Exit();
    ProbeCode game;
    game.functions = {create, step, join};
    game.create = "ev_probe_create";
    game.step = "ev_probe_step";
    game.targets = 3;
    return WriteProbeGame(dir, builder, game);
}

class BytecodeUnwindingGameTest : public GameRunTest {};

TEST_F(BytecodeUnwindingGameTest, ErrorsCaughtEveryFrameLeaveNothingOnTheStack) {
    constexpr int kFrames = 20;
    RunnerTestOptions options;
    options.dataFile = WriteGame(testing::TempDir() + "bytecode_unwinding");
    options.frames = kFrames;
    options.beforeFirstRoom = [](RunnerTestWatch& watch) {
        int32_t index = -1;
        ASSERT_TRUE(Builtin_FindId("@@throw@@", &index));
        ASSERT_TRUE(watch.SetVar("obj_probe", "fn", index));
        ASSERT_TRUE(Builtin_FindId("string_concat", &index));
        ASSERT_TRUE(watch.SetVar("obj_probe", "concat", index));
        ASSERT_TRUE(Builtin_FindId("array_get", &index));
        ASSERT_TRUE(watch.SetVar("obj_probe", "raising", index));
    };
    // The current-owner stack between frames: the same after every frame, however the game's
    // natives left (a raised error included).
    std::vector<int> ownerDepths;
    for (int frame = 1; frame <= kFrames; ++frame)
        options.afterFrame[frame] = [&](RunnerTestWatch&) { ownerDepths.push_back(CurrentOwnerStack_Depth()); };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const auto occurrences = [&](const char* text) {
        int count = 0;
        for (int at = run.IndexOf(text); at >= 0; at = run.IndexOf(text, at + 1)) ++count;
        return count;
    };
    for (const char* text : {"caught operator\n", "caught dynamic operator\n", "caught in with\n", "caught method\n", "caught push\n", "caught pop\n",
                               "caught callv text\n", "caught callv index\n", "caught bound method\n",
                               "caught raising method\n", "concat:bcda\n", "join:bcda\n"})
        EXPECT_EQ(occurrences(text), kFrames) << text << run.Text();
    ASSERT_EQ(ownerDepths.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(ownerDepths.front(), ownerDepths.back()) << "current owners left on the stack by the game's calls";
    EXPECT_FALSE(bytecode_game::LeaksFound());
}

}  // namespace
