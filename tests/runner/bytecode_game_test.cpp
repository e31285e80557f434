// A game whose code is bytecode, built by the data-file builder's assembler and run through the
// test entry: events, scripts with arguments, a `with` over several instances, and a ReferenceError
// thrown two runs deep and caught by the event's try, or run through a finally block and left uncaught;
// `new` of a constructor that runs its parent's, and a method call on the struct it builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bytecode_assembler.h"
#include "bytecode_game_support.h"
#include "compiled_game_support.h"
#include "core/runtime/compiled_code.h"
#include "core/vm/vm.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

constexpr uint8_t kAdd = 0x0C, kConv = 0x07, kB = 0xB6;

// Pushes a number as a full value, then calls show_debug_message with it.
void Show(BytecodeFunction& f) {
    f.Call("show_debug_message", 1).Popz(kBcVar);
}
void PushValueD(BytecodeFunction& f, double v) { f.PushD(v).Op(kConv, kBcDouble, kBcVar); }

// finallyOnly: obj_a's Create guards the throwing call with a finally block and no catch, so the
// error runs the block and then leaves the event uncaught.
std::vector<BytecodeFunction> GameCode(GameDataBuilder& builder, bool finallyOnly) {
    std::vector<BytecodeFunction> code;
    // 0: scr_add(a, b) returns a + b, through a local: var t = a; return t + b.
    BytecodeFunction add("scr_add", 2, 1);
    add.PushArgument(0).PopLocal(0);
    add.PushLocal(0).PushArgument(1).Op(kAdd, kBcVar, kBcVar).Ret(kBcVar);
    code.push_back(add);
    // 1: scr_inner calls an unset value.
    BytecodeFunction inner("scr_inner");
    inner.Op(0xC0, kBcVar, 0, uint16_t(-14)).Word(0xA0000000u);
    inner.Op(0xC0, kBcVar, 0, uint16_t(-14)).Word(0xA0000000u);
    inner.CallV(0).Popz(kBcVar);
    inner.PushS(builder, "after the throw").Op(kConv, kBcString, kBcVar);
    Show(inner);
    inner.Exit();
    code.push_back(inner);
    // 2: scr_thrower runs scr_inner through script_execute (a nested run).
    BytecodeFunction thrower("scr_thrower");
    PushValueD(thrower, 100001);
    thrower.Call("script_execute", 1).Ret(kBcVar);
    code.push_back(thrower);
    // 3: obj_a's Create: counter = 0; show(scr_add(2, 3)); try { script_execute(scr_thrower) } catch.
    BytecodeFunction create("ev_a_create");
    const int caught = create.NewLabel();
    const int end = create.NewLabel();
    create.PushD(0).PopVar(kScopeSelf, "counter", kBcDouble);
    PushValueD(create, 3);
    PushValueD(create, 2);
    create.Call("scr_add", 2);
    Show(create);
    if (finallyOnly) create.PushLabel(caught).Op(kConv, kBcInt, kBcVar).PushI(-1).Op(kConv, kBcInt, kBcVar);
    else create.PushI(-1).Op(kConv, kBcInt, kBcVar).PushLabel(caught).Op(kConv, kBcInt, kBcVar);
    create.Call("@@try_hook@@", 2).Popz(kBcVar);
    PushValueD(create, 100002);
    create.Call("script_execute", 1).Popz(kBcVar);
    create.Call("@@try_unhook@@", 0).Popz(kBcVar);
    create.PushS(builder, "not caught").Op(kConv, kBcString, kBcVar);
    Show(create);
    create.Branch(kB, end);
    create.Mark(caught).Popz(kBcVar);
    if (finallyOnly) {
        create.Call("@@try_unhook@@", 0).Popz(kBcVar);
        create.PushS(builder, "finally").Op(kConv, kBcString, kBcVar);
        Show(create);
        create.Call("@@finish_finally@@", 0).Popz(kBcVar);
        create.PushS(builder, "after finally").Op(kConv, kBcString, kBcVar);
        Show(create);
    } else {
        create.Call("@@try_unhook@@", 0).Popz(kBcVar).Call("@@finish_catch@@", 0).Popz(kBcVar);
        create.PushS(builder, "caught").Op(kConv, kBcString, kBcVar);
        Show(create);
    }
    create.Mark(end).Exit();
    code.push_back(create);
    // 4: obj_a's Step: counter += 1; show(counter); with (obj_b) show(tag).
    BytecodeFunction step("ev_a_step");
    const int body = step.NewLabel();
    const int pop = step.NewLabel();
    step.PushVar(kScopeSelf, "counter").PushD(1).Op(kAdd, kBcDouble, kBcVar).PopVar(kScopeSelf, "counter");
    step.PushVar(kScopeSelf, "counter");
    Show(step);
    step.PushI(1).PushEnv(pop);
    step.Mark(body).PushVar(kScopeSelf, "tag");
    Show(step);
    step.Mark(pop).PopEnv(body);
    // A value kept across a with over two instances (obj_c), shown after it.
    const int bodyC = step.NewLabel();
    const int popC = step.NewLabel();
    PushValueD(step, 77);
    step.PushI(2).PushEnv(popC);
    step.Mark(bodyC).PushVar(kScopeSelf, "tag");
    Show(step);
    step.Mark(popC).PopEnv(bodyC);
    Show(step);
    step.Exit();
    code.push_back(step);
    // 5: obj_b's Create: tag = x.
    BytecodeFunction bCreate("ev_b_create");
    bCreate.PushVar(kScopeSelf, "x").PopVar(kScopeSelf, "tag");
    code.push_back(bCreate);
    // 6: scr_parent(a), a constructor: hp = a + 1000.
    constexpr uint32_t kConstructor = 0x80000000u;
    BytecodeFunction parent("scr_parent", 1, 0, kConstructor);
    parent.PushArgument(0).PushD(1000).Op(kAdd, kBcDouble, kBcVar).PopVar(kScopeSelf, "hp").Exit();
    code.push_back(parent);
    // 7: scr_child(a), a constructor: runs scr_parent(a) on the new struct, links the parent's
    // statics, then bonus = 7; total = method(self, scr_total).
    BytecodeFunction child("scr_child", 1, 0, kConstructor);
    child.PushArgument(0).Call("scr_parent", 1).Popz(kBcVar);
    PushValueD(child, 100003);
    child.Call("@@CopyStatic@@", 1).Popz(kBcVar);
    child.PushD(7).PopVar(kScopeSelf, "bonus", kBcDouble);
    PushValueD(child, 100005);
    child.Call("@@This@@", 0).Call("method", 2).PopVar(kScopeSelf, "total");
    child.Exit();
    code.push_back(child);
    // 8: scr_total() returns hp + bonus of its self.
    BytecodeFunction total("scr_total");
    total.PushVar(kScopeSelf, "hp").PushVar(kScopeSelf, "bonus").Op(kAdd, kBcVar, kBcVar).Ret(kBcVar);
    code.push_back(total);
    // 9: obj_d's Create: n = 0.
    BytecodeFunction dCreate("ev_d_create");
    dCreate.PushD(0).PopVar(kScopeSelf, "n", kBcDouble).Exit();
    code.push_back(dCreate);
    // 10: obj_d's Step: n += 1; s = new scr_child(n); show(s.hp); show(s.total()).
    BytecodeFunction dStep("ev_d_step");
    dStep.PushVar(kScopeSelf, "n").PushD(1).Op(kAdd, kBcDouble, kBcVar).PopVar(kScopeSelf, "n");
    dStep.PushVar(kScopeSelf, "n");
    PushValueD(dStep, 100004);
    dStep.Call("@@NewCVXObject@@", 2).PopVar(kScopeSelf, "s");
    dStep.PushVar(kScopeSelf, "s").PushVar(kScopeStackTarget, "hp");
    Show(dStep);
    dStep.PushVar(kScopeSelf, "s");
    dStep.PushVar(kScopeSelf, "s").PushVar(kScopeStackTarget, "total").CallV(0);
    Show(dStep);
    dStep.Exit();
    code.push_back(dStep);
    // 11: scr_outer(a): var x = a; var y = scr_seven(); return x + y (its locals lie on the operand
    // stack when it is called the short way, and the call without arguments returns onto its
    // frame's top).
    BytecodeFunction outer("scr_outer", 1, 2);
    outer.PushArgument(0).PopLocal(0);
    outer.Call("scr_seven", 0).PopLocal(1);
    outer.PushLocal(0).PushLocal(1).Op(kAdd, kBcVar, kBcVar).Ret(kBcVar);
    code.push_back(outer);
    // 12: scr_seven() returns 6000.
    BytecodeFunction seven("scr_seven");
    PushValueD(seven, 6000);
    seven.Ret(kBcVar);
    code.push_back(seven);
    // 13: obj_e's Step: show(scr_outer(4)).
    BytecodeFunction eStep("ev_e_step");
    PushValueD(eStep, 4);
    eStep.Call("scr_outer", 1);
    Show(eStep);
    eStep.Exit();
    code.push_back(eStep);
    std::string error;
    for (BytecodeFunction& f : code) EXPECT_TRUE(f.Finish(&error)) << error;
    return code;
}

std::string WriteGame(const std::string& dir, bool finallyOnly = false) {
    std::string error;
    GameDataBuilder builder;
    std::vector<BytecodeFunction> functions = GameCode(builder, finallyOnly);

    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord a;
    a.events = {Event(0, 0, "ev_a_create"), Event(3, 0, "ev_a_step")};
    ObjectRecord b;
    b.events = {Event(0, 0, "ev_b_create")};
    EXPECT_TRUE(objects.Add("obj_a", a, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_b", b, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_c", b, std::nullopt, &error)) << error;
    ObjectRecord d;
    d.events = {Event(0, 0, "ev_d_create"), Event(3, 0, "ev_d_step")};
    EXPECT_TRUE(objects.Add("obj_d", d, std::nullopt, &error)) << error;
    ObjectRecord e;
    e.events = {Event(3, 0, "ev_e_step")};
    EXPECT_TRUE(objects.Add("obj_e", e, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_b", 10, 0, ""), Place("obj_b", 20, 0, ""), Place("obj_b", 30, 0, ""),
                      Place("obj_c", 40, 0, ""), Place("obj_c", 50, 0, ""), Place("obj_a", 0, 0, ""),
                      Place("obj_d", 60, 0, ""), Place("obj_e", 70, 0, "")};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_bytecode", room, std::nullopt, &error)) << error;
    return bytecode_game::WriteBytecodeGameFile(dir, builder, functions,
                                                {{"scr_add", 0},
                                                 {"scr_inner", 1},
                                                 {"scr_thrower", 2},
                                                 {"scr_parent", 6, true},
                                                 {"scr_child", 7, true},
                                                 {"scr_total", 8},
                                                 {"scr_outer", 11},
                                                 {"scr_seven", 12}},
                                                objects, rooms, "bytecode");
}

class BytecodeGameTest : public GameRunTest {};

TEST_F(BytecodeGameTest, EventsScriptsWithAndTryRunFromTheDataFile) {
    const std::string dir = testing::TempDir() + "bytecode_game";
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 2;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // Create: the script's sum, then the error thrown two runs deep is caught by the event's try.
    const int sum = run.IndexOf("5\n");
    ASSERT_GE(sum, 0) << run.Text();
    const int caught = run.IndexOf("caught\n", sum);
    EXPECT_GE(caught, 0) << run.Text();
    EXPECT_FALSE(run.Logged("not caught\n"));
    EXPECT_FALSE(run.Logged("after the throw\n"));
    // Step, each frame: the counter, then the three obj_b instances. The object's list holds the
    // newest first and three or more targets run last first: placement order, as compiled code's
    // with statement visits them.
    // Then the two obj_c instances in list order (the newest first), and the value kept below the
    // with record comes back whole.
    int at = caught;
    for (const char* line : {"1\n", "10\n", "20\n", "30\n", "50\n", "40\n", "77\n", "2\n", "10\n", "20\n", "30\n",
                             "50\n", "40\n", "77\n"}) {
        const int next = run.IndexOf(line, at + 1);
        EXPECT_GT(next, at) << line << run.Text();
        at = next;
    }
}

// Each frame a struct is built with `new` by a constructor that runs its parent's constructor on
// it, and a method bound to it in the constructor is called through callv: both read the struct.
TEST_F(BytecodeGameTest, NewWithAParentConstructorAndAMethodCallRunEveryFrame) {
    const std::string dir = testing::TempDir() + "bytecode_new";
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 2;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    int at = -1;
    for (const char* line : {"1001\n", "1008\n", "1002\n", "1009\n"}) {
        const int next = run.IndexOf(line, at + 1);
        EXPECT_GT(next, at) << line << run.Text();
        at = next;
    }
    EXPECT_FALSE(run.Logged("1003\n")) << run.Text();
}

// A step event calls a script that keeps locals, which calls one without arguments and then reads
// its locals: every frame shows the same sum, also once the calls take the short way.
TEST_F(BytecodeGameTest, AScriptKeepsItsLocalsAcrossACallWithoutArgumentsEveryFrame) {
    const std::string dir = testing::TempDir() + "bytecode_locals_call";
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 3;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    int at = -1;
    for (int frame = 0; frame < 3; ++frame) {
        const int next = run.IndexOf("6004\n", at + 1);
        EXPECT_GT(next, at) << "frame " << frame << run.Text();
        at = next;
    }
}

TEST_F(BytecodeGameTest, AFinallyBlockRunsAndTheUncaughtErrorLeavesTheEvent) {
    const std::string dir = testing::TempDir() + "bytecode_finally";
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, true);
    options.frames = 2;
    const RunnerTestResult run = Runner_RunForTest(options);
    // The finally block runs, then the error leaves the event as an uncaught one from compiled code
    // does: the error report names the event and the object.
    const std::string text = run.Text();
    const size_t finallyAt = text.find("\nfinally\n");
    ASSERT_NE(finallyAt, std::string::npos) << text;
    const size_t reportAt = text.find("of Create Event\nfor object obj_a:", finallyAt);
    ASSERT_NE(reportAt, std::string::npos) << text;
    EXPECT_NE(text.find("Unable to find a handler for exception ReferenceError: Invalid callv target", reportAt),
              std::string::npos)
        << text;
    EXPECT_FALSE(run.Logged("after finally\n")) << run.Text();
    EXPECT_FALSE(run.Logged("not caught\n")) << run.Text();
    EXPECT_FALSE(run.Logged("after the throw\n")) << run.Text();
}

TEST_F(BytecodeGameTest, ListingShowsEachCodeEntryOnceBeforeItRuns) {
    const std::string dir = testing::TempDir() + "bytecode_listing";
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 2;
    options.arguments = {"-vmlist"};
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // Every code entry's first instruction is listed once: fourteen entries, though obj_b's Create runs
    // three times and the steps twice, and all before the first line the game writes.
    int firsts = 0;
    int firstListed = -1;
    for (size_t i = 0; i < run.log.size(); ++i) {
        if (run.log[i].find("] 00000000 : ") == std::string::npos) continue;
        ++firsts;
        if (firstListed < 0) firstListed = int(i);
    }
    EXPECT_EQ(firsts, 14) << run.Text();
    EXPECT_GE(firstListed, 0);
    EXPECT_LT(firstListed, run.IndexOf("5\n"));
    // Locals and arguments have no names: they are listed by slot.
    for (const char* operand : {"$local0$", "$argument0$", "$argument1$"})
        EXPECT_TRUE(run.Logged(operand, true)) << operand << run.Text();
}

// The profiler's dump names a bytecode game's code by the game's own code entries.
TEST_F(BytecodeGameTest, ProfileDumpNamesTheBytecodeEntries) {
    const std::string dir = testing::TempDir() + "bytecode_profile";
    const std::string path = dir + "/profile.txt";
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 3;
    options.arguments = {"-profiledump", path, "100"};
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* name : {"ev_a_step", "ev_d_step", "scr_total"})
        EXPECT_NE(text.str().find(std::string(name) + " "), std::string::npos) << name << "\n" << text.str();
}

}  // namespace
