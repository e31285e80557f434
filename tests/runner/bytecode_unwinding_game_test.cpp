// A bytecode game that catches an error every frame: what the operand stack held where the error
// left it (operands of an operator, a `with` record and its target list, the arguments of a native
// reached through a method call) is released as the handler resumes, so a long run grows nothing.
// Under LeakSanitizer the check after the run finds no block lost.
#include <gtest/gtest.h>

#include <string>

#include "bytecode_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "runner/test_entry.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QP_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QP_TEST_LEAK_CHECK 1
#endif
#ifdef QP_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

using namespace gamedata;
using namespace bytecode_game;

namespace {

constexpr uint8_t kAdd = 0x0C;

// A fresh string value on the stack: string(n).
void PushFreshText(BytecodeFunction& f, double n) {
    PushValueD(f, n);
    f.Call("string", 1);
}

std::string WriteGame(const std::string& dir) {
    GameDataBuilder builder;
    BytecodeFunction create("ev_probe_create");
    create.Exit();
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
    {
        // A native reached through a method call: string(4); fn(string(5)) where fn holds the
        // function index of the built-in that throws its argument.
        TryBlock block(step);
        PushFreshText(step, 4);
        PushFreshText(step, 5);
        step.Call("@@This@@", 0).PushVar(kScopeSelf, "fn").CallV(1);
        step.Popz(kBcVar).Popz(kBcVar);
        block.Catch(builder, "caught method");
    }
    step.Exit();
    ProbeCode game;
    game.functions = {create, step};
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
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    for (const char* caught : {"caught operator\n", "caught in with\n", "caught method\n"}) {
        int count = 0;
        for (int at = run.IndexOf(caught); at >= 0; at = run.IndexOf(caught, at + 1)) ++count;
        EXPECT_EQ(count, kFrames) << caught << run.Text();
    }
#ifdef QP_TEST_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
