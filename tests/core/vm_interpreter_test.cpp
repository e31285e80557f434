// The bytecode interpreter run on hand-assembled code entries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <deque>
#include <string>
#include <vector>

#include "bytecode_assembler.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/object_base.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variables.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/vm.h"
#include "core/vm/vm_handlers.h"
#include "core/vm/vm_code.h"
#include "runner/command_line.h"
#include "script_test_module.h"

namespace {

std::vector<std::string> g_errors;
void RecordError(const char* text) { g_errors.emplace_back(text); }

// The code a hand-made state of the operator tests runs, for the name its messages give.
const VMCodeIdentity kTypedIdentity = [] {
    VMCodeIdentity identity;
    identity.name = "typed";
    return identity;
}();

// Little-endian words and operands.
struct Code {
    std::vector<uint8_t> bytes;
    Code& Word(uint32_t w) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        return *this;
    }
    Code& Double(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Word(uint32_t(bits));
        return Word(uint32_t(bits >> 32));
    }
    Code& PushD(double d) { return Word(0xC0000000u).Double(d); }
    Code& PushI(int32_t i) { return Word(0xC0020000u).Word(uint32_t(i)); }
    Code& Op(uint8_t op, int t1, int t2, uint32_t extra = 0) {
        return Word((uint32_t(op) << 24) | (uint32_t(t2) << 20) | (uint32_t(t1) << 16) | extra);
    }
    Code& Ret(int type) { return Op(VM_OP_RET, type, 0); }
};

class VMRunTest : public testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        m_previous = Error_SetHandler(RecordError);
        Code_SetCompiledMode(false);
    }
    void TearDown() override {
        VM_FreeCodeRecords();
        Code_SetCompiledMode(true);
        Error_SetHandler(m_previous);
    }
    // Runs the code as the only entry; the result.
    RValue Run(Code& code, bool* ok = nullptr) {
        m_code = code.bytes;
        std::vector<VMCodeRecord> records(1);
        records[0].name = "test_code";
        records[0].bytes = m_code.data();
        records[0].length = int32_t(m_code.size());
        VM_SetCodeRecords(std::move(records));
        RValue result;
        RValue_FromReal(result, -12345);
        const bool ran = VM_Execute(VM_CodeRecordCode(0), nullptr, nullptr, &result, nullptr, 0, nullptr);
        if (ok != nullptr) *ok = ran;
        return result;
    }
    std::vector<uint8_t> m_code;
    ScriptErrorHandler m_previous = nullptr;
};

TEST_F(VMRunTest, ArithmeticFollowsTheOperandTypes) {
    struct Case {
        const char* what;
        Code code;
        uint32_t kind;
        double value;
    };
    std::vector<Case> cases;
    cases.push_back({"int 7 div int 2", Code().PushI(7).PushI(2).Op(VM_OP_DIV, VM_T_INT, VM_T_INT).Ret(VM_T_INT),
                     VALUE_REAL, 3});
    cases.push_back({"7.0 div int 2", Code().PushD(7).PushI(2).Op(VM_OP_DIV, VM_T_INT, VM_T_DOUBLE).Ret(VM_T_DOUBLE),
                     VALUE_REAL, 3.5});
    cases.push_back({"rem 7.9 2.2", Code().PushD(7.9).PushD(2.2).Op(VM_OP_REM, VM_T_DOUBLE, VM_T_DOUBLE).Ret(VM_T_DOUBLE),
                     VALUE_REAL, 3});
    cases.push_back({"mod 5.5 2", Code().PushD(5.5).PushI(2).Op(VM_OP_MOD, VM_T_INT, VM_T_DOUBLE).Ret(VM_T_DOUBLE),
                     VALUE_REAL, 1.5});
    cases.push_back({"shr -8 1", Code().PushI(-8).PushI(1).Op(VM_OP_SHR, VM_T_INT, VM_T_INT).Ret(VM_T_INT), VALUE_REAL,
                     -4});
    cases.push_back({"shr -8 1 sign cleared",
                     Code().PushI(-8).PushI(1).Op(VM_OP_SHR, VM_T_INT, VM_T_INT, 0x8000).Ret(VM_T_INT), VALUE_REAL,
                     double(0x7FFFFFFC)});
    cases.push_back({"smallest int div -1 wraps",
                     Code().PushI(INT32_MIN).PushI(-1).Op(VM_OP_DIV, VM_T_INT, VM_T_INT).Ret(VM_T_INT), VALUE_REAL,
                     double(INT32_MIN)});
    cases.push_back({"set = within epsilon",
                     Code().PushD(0.1 + 0.2).PushD(0.3).Op(VM_OP_SET, VM_T_DOUBLE, VM_T_DOUBLE, 3 << 8).Ret(VM_T_BOOL),
                     VALUE_BOOL, 1});
    cases.push_back({"set = beyond epsilon",
                     Code().PushD(1).PushD(1.00002).Op(VM_OP_SET, VM_T_DOUBLE, VM_T_DOUBLE, 3 << 8).Ret(VM_T_BOOL),
                     VALUE_BOOL, 0});
    for (Case& c : cases) {
        RValue result = Run(c.code);
        EXPECT_EQ(RValue_Kind(result), c.kind) << c.what;
        EXPECT_DOUBLE_EQ(result.real, c.value) << c.what;
        EXPECT_TRUE(g_errors.empty()) << c.what << ": " << (g_errors.empty() ? "" : g_errors[0]);
        VM_FreeCodeRecords();
    }
}

TEST_F(VMRunTest, ErrorsEndTheRunWithTheirText) {
    struct Case {
        const char* what;
        Code code;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({"mod by 1e-11", Code().PushD(5).PushD(1e-11).Op(VM_OP_MOD, VM_T_DOUBLE, VM_T_DOUBLE).Ret(VM_T_DOUBLE),
                     "DoMod :: Divide by zero"});
    cases.push_back({"int div by 0", Code().PushI(5).PushI(0).Op(VM_OP_DIV, VM_T_INT, VM_T_INT).Ret(VM_T_INT),
                     "DoDiv :: Divide by zero"});
    cases.push_back({"chkindex -1", Code().PushI(-1).Word(0xFF0FFFFFu), "Array index must be positive"});
    cases.push_back({"chkindex 32000", Code().PushI(32000).Word(0xFF0FFFFFu), "Array index must be < 32000"});
    cases.push_back({"pop below the frame", Code().Op(VM_OP_ADD, VM_T_INT, VM_T_INT), "stack underflow"});
    for (Case& c : cases) {
        g_errors.clear();
        bool ok = true;
        Run(c.code, &ok);
        EXPECT_FALSE(ok) << c.what;
        ASSERT_FALSE(g_errors.empty()) << c.what;
        EXPECT_NE(g_errors[0].find(c.text), std::string::npos) << c.what << ": " << g_errors[0];
        VM_FreeCodeRecords();
    }
    for (int32_t index : {0, 31999}) {
        g_errors.clear();
        Code code;
        code.PushI(index).Word(0xFF0FFFFFu).Ret(VM_T_INT);
        RValue result = Run(code);
        EXPECT_TRUE(g_errors.empty()) << index;
        EXPECT_DOUBLE_EQ(result.real, index);
        VM_FreeCodeRecords();
    }
}

TEST_F(VMRunTest, EmptyCodeLeavesTheResult) {
    Code code;
    code.Word(0x9D000000u);  // exit at depth 0
    RValue result = Run(code);
    EXPECT_DOUBLE_EQ(result.real, -12345);
}

TEST_F(VMRunTest, BadCodeIsRefusedBeforeItRuns) {
    Code code;
    code.PushI(1).Word(0xB6000000u | 0x100u);  // a branch far past the end
    bool ok = true;
    Run(code, &ok);
    EXPECT_FALSE(ok);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find("does not land on an instruction"), std::string::npos) << g_errors[0];
}

// Several functions as code entries (code index i is functions[i]) and scripts over them.
class VMProgramTest : public VMRunTest {
protected:
    void Load(std::vector<gamedata::BytecodeFunction> functions, std::vector<test_module::ScriptSpec> scripts = {}) {
        std::string error;
        m_blobs.clear();
        std::vector<VMCodeRecord> records;
        for (gamedata::BytecodeFunction& f : functions) {
            ASSERT_TRUE(f.Finish(&error)) << error;
            m_blobs.push_back(f.Bytes());
            m_names.push_back(f.Name());
        }
        for (size_t i = 0; i < functions.size(); ++i) {
            VMCodeRecord record;
            record.name = m_names[i].c_str();
            record.bytes = m_blobs[i].data();
            record.length = int32_t(m_blobs[i].size());
            record.argCount = functions[i].Arguments();
            record.localCount = functions[i].Locals();
            record.flags = functions[i].Flags();
            records.push_back(record);
        }
        VM_SetCodeRecords(std::move(records));
        if (!scripts.empty()) {
            m_scripts = test_module::BuildScriptImage(scripts);
            ASSERT_TRUE(Script_Load(GameDataImage(m_scripts.bytes.data(), m_scripts.bytes.size()), m_scripts.chunk, &error))
                << error;
            Script_Prepare(nullptr, 0);
        }
    }
    void TearDown() override {
        Script_Free();
        VMRunTest::TearDown();
    }
    bool Execute(int32_t index, RValue* result, int32_t argc = 0, RValue* args = nullptr) {
        return VM_Execute(VM_CodeRecordCode(index), nullptr, nullptr, result, nullptr, argc, args);
    }
    std::vector<std::vector<uint8_t>> m_blobs;
    std::deque<std::string> m_names;
    test_module::ScriptImage m_scripts;
};

using namespace gamedata;

// A call of script 100000 + index with argc arguments (no name chain: the id is the operand).
void CallScript(BytecodeFunction& f, int32_t id, int32_t argc) { f.Op(VM_OP_CALL_OPERAND, kBcInt, 0, uint32_t(argc)).Word(uint32_t(id)); }

TEST_F(VMProgramTest, DeepRecursionGrowsTheStackAndReturnsThroughEveryFrame) {
    // scr_down(n): n > 0 ? scr_down(n - 1) : 7
    BytecodeFunction down("scr_down", 1);
    const int bottom = down.NewLabel();
    down.PushArgument(0).PushD(0).Op(VM_OP_SET, kBcDouble, kBcVar, 6 << 8).Branch(VM_OP_BF, bottom);
    down.PushArgument(0).PushD(1).Op(VM_OP_SUB, kBcDouble, kBcVar);
    CallScript(down, 100000, 1);
    down.Ret(kBcVar);
    down.Mark(bottom).PushD(7).Op(VM_OP_CONV, kBcDouble, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main");
    main.PushD(5000).Op(VM_OP_CONV, kBcDouble, kBcVar);
    CallScript(main, 100000, 1);
    main.Ret(kBcVar);
    Load({down, main}, {{"scr_down", 0}});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 7);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// A runaway recursion of script calls grows the operand stack to its cap and ends with the overflow
// error (a headless run: the host's hook leaves the process running).
TEST_F(VMProgramTest, ARunawayRecursionEndsAtTheStackCapWithTheOverflowError) {
    Runner_Settings().headless = true;
    BytecodeFunction runaway("scr_runaway");
    CallScript(runaway, 100000, 0);
    runaway.Ret(kBcVar);
    Load({runaway}, {{"scr_runaway", 0}});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_FALSE(Execute(0, &result));
    RValue_Release(result);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find("Stack overflow detected - scr_runaway"), std::string::npos) << g_errors[0];
    Runner_Settings().headless = false;
}

// Runs nested through a native body (each callv of the method starts a new run of entry 0) end at
// the nesting and native-stack guard with the overflow error instead of exhausting the native stack.
RValue g_reenterMethod;
int g_reenterDepth = 0;
void Reenter(RValue&, CInstance*, CInstance*, int, RValue*) {
    ++g_reenterDepth;
    RValue inner;
    RValue_InitUndefined(inner);
    VM_Execute(VM_CodeRecordCode(0), nullptr, nullptr, &inner, nullptr, 1, &g_reenterMethod);
    RValue_Release(inner);
}

TEST_F(VMProgramTest, RunsNestedWithoutEndStopAtTheGuardWithTheOverflowError) {
    Runner_Settings().headless = true;
    BytecodeFunction reenter("reenter", 1);
    reenter.Op(VM_OP_PUSH, kBcVar, 0, uint16_t(-14)).Word(0xA0000000u);  // no self: the current one
    reenter.PushArgument(0).CallV(0).Ret(kBcVar);
    Load({reenter});
    RValue_InitUndefined(g_reenterMethod);
    RValue_FromNewMethod(g_reenterMethod);
    static_cast<CScriptRef*>(g_reenterMethod.object)->nativeFn = &Reenter;
    g_reenterDepth = 0;
    RValue result;
    RValue_InitUndefined(result);
    Execute(0, &result, 1, &g_reenterMethod);
    RValue_Release(result);
    RValue_Release(g_reenterMethod);
    EXPECT_GT(g_reenterDepth, 0);
    EXPECT_LE(g_reenterDepth, VM_MAX_NESTED_RUNS);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find("Stack overflow detected - reenter"), std::string::npos) << g_errors[0];
    Runner_Settings().headless = false;
}

TEST_F(VMProgramTest, CalledScriptsReturnZeroOffTheEndAndUndefinedOnExit) {
    BytecodeFunction falls("scr_falls");
    falls.PushD(1).Popz(kBcDouble);
    BytecodeFunction exits("scr_exits");
    exits.Exit();
    BytecodeFunction main("main");
    CallScript(main, 100000, 0);
    CallScript(main, 100001, 0);
    // [undefined, 0] -> returns the first, then the second is checked by a second entry.
    main.Ret(kBcVar);
    BytecodeFunction second("second");
    CallScript(second, 100000, 0);
    second.Ret(kBcVar);
    Load({falls, exits, main, second}, {{"scr_falls", 0}, {"scr_exits", 1}});
    RValue result;
    RValue_InitUnset(result);
    EXPECT_TRUE(Execute(2, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);
    EXPECT_TRUE(Execute(3, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 0);
}

TEST_F(VMProgramTest, ArgumentsCopyOutAndMissingOnesReadUndefined) {
    BytecodeFunction f("f", 0);
    // argument0 := 9; return argument5 (two were given).
    f.PushD(9).Op(VM_OP_POP, kBcVar, kBcDouble, uint16_t(kScopeArgument)).Word(0xA0000000u);
    f.PushArgument(5).Ret(kBcVar);
    Load({f});
    RValue args[2];
    RValue_FromReal(args[0], 1);
    RValue_FromReal(args[1], 2);
    RValue result;
    RValue_InitUnset(result);
    EXPECT_TRUE(Execute(0, &result, 2, args));
    EXPECT_DOUBLE_EQ(args[0].real, 9);
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);
}

// A method whose declared parameter count ("length") is 3, called through callv with one argument,
// has three argument slots: the missing ones read undefined and can be assigned. (Its code declares
// none, so only the callv path pads.)
TEST_F(VMProgramTest, CallvPadsTheArgumentsToTheMethodsLength) {
    BytecodeFunction assigns("scr_assigns");
    assigns.PushD(5).Op(VM_OP_POP, kBcVar, kBcDouble, uint16_t(kScopeArgument)).Word(0xA0000002u);
    assigns.PushArgument(2).Ret(kBcVar);
    BytecodeFunction reads("scr_reads");
    reads.PushArgument(1).Ret(kBcVar);
    BytecodeFunction main("main", 1);
    main.PushD(1).Op(VM_OP_CONV, kBcDouble, kBcVar);
    main.Op(VM_OP_PUSH, kBcVar, 0, uint16_t(-14)).Word(0xA0000000u);  // no self: the current one
    main.PushArgument(0).CallV(1).Ret(kBcVar);
    Load({assigns, reads, main}, {{"scr_assigns", 0}, {"scr_reads", 1}});
    const int32_t lengthId = Variable_SlotIdForName("length");
    for (int32_t script : {0, 1}) {
        RValue method;
        RValue_InitUndefined(method);
        RValue_FromNewMethod(method);
        static_cast<CScriptRef*>(method.object)->script = Script_ByIndex(script);
        RValue three;
        RValue_FromReal(three, 3);
        ASSERT_TRUE(Variable_SetOnObject(method.object, lengthId, ARRAY_INDEX_NONE, &three));
        RValue result;
        RValue_FromReal(result, -1);
        EXPECT_TRUE(Execute(2, &result, 1, &method));
        EXPECT_TRUE(g_errors.empty()) << g_errors[0];
        if (script == 0) {
            EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
            EXPECT_DOUBLE_EQ(result.real, 5);
        } else {
            EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);
        }
        RValue_Release(result);
        RValue_Release(method);
    }
}

int g_nativeCalls = 0;
void CountingNative(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++g_nativeCalls;
    RValue_FromReal(result, 42);
}

// callv with a self id that names no instance: a native body is refused with the error and not
// called; a script body runs on the current self.
TEST_F(VMProgramTest, CallvOnAMissingInstanceIdRefusesANativeBody) {
    BytecodeFunction body("scr_body");
    body.PushD(8).Op(VM_OP_CONV, kBcDouble, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main", 1);
    main.PushD(123456).Op(VM_OP_CONV, kBcDouble, kBcVar);  // the self: an id nobody has
    main.PushArgument(0).CallV(0).Ret(kBcVar);
    Load({body, main}, {{"scr_body", 0}});
    for (bool native : {true, false}) {
        g_errors.clear();
        g_nativeCalls = 0;
        RValue method;
        RValue_InitUndefined(method);
        RValue_FromNewMethod(method);
        if (native) static_cast<CScriptRef*>(method.object)->nativeFn = &CountingNative;
        else static_cast<CScriptRef*>(method.object)->script = Script_ByIndex(0);
        RValue result;
        RValue_FromReal(result, -1);
        Execute(1, &result, 1, &method);
        if (native) {
            EXPECT_EQ(g_nativeCalls, 0);
            ASSERT_FALSE(g_errors.empty());
            EXPECT_NE(g_errors[0].find("Unable to get object for index 123456\n"), std::string::npos) << g_errors[0];
        } else {
            EXPECT_TRUE(g_errors.empty()) << g_errors[0];
            EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
            EXPECT_DOUBLE_EQ(result.real, 8);
        }
        RValue_Release(result);
        RValue_Release(method);
    }
}

TEST_F(VMProgramTest, PushacGrowsTheArrayAndMakesTheElementAnArray) {
    BytecodeFunction f("f");
    f.PushArgument(0).PushI(3).Word(0xFF0FFFFCu).Popz(kBcVar).Exit();
    Load({f});
    RValue args[1];
    args[0].array = Array_New();
    args[0].flags = 0;
    args[0].kind = VALUE_ARRAY;
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result, 1, args));
    ASSERT_EQ(args[0].array->Length(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RValue_Kind(*args[0].array->ElementAt(i)), VALUE_REAL);
        EXPECT_DOUBLE_EQ(args[0].array->ElementAt(i)->real, 0);
    }
    EXPECT_EQ(RValue_Kind(*args[0].array->ElementAt(3)), VALUE_ARRAY);
    EXPECT_EQ(args[0].array->ElementAt(3)->array->Length(), 0);
    RValue_Release(args[0]);
}

TEST_F(VMProgramTest, StringOperandsComeFromTheStringTable) {
    static const char* const kStrings[] = {"ab", "1.7"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i >= 0 && i < 2 ? kStrings[i] : nullptr; };
    VM_SetHostHooks(hooks);
    BytecodeFunction repeat("repeat");
    repeat.PushI(3).Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_MUL, kBcString, kBcInt).Ret(kBcString);
    BytecodeFunction sum("sum");
    sum.PushD(2.5).Op(VM_OP_PUSH, kBcString).Word(1).Op(VM_OP_ADD, kBcString, kBcDouble).Ret(kBcDouble);
    Load({repeat, sum});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result));
    EXPECT_STREQ(RValue_TextOrEmpty(result), "ababab");
    RValue_Release(result);
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result));
    EXPECT_DOUBLE_EQ(result.real, 3.5);
    VM_SetHostHooks(saved);
}

TEST_F(VMProgramTest, QuietErrorsEndTheRunWithTheErrorFlag) {
    BytecodeFunction f("f");
    f.PushI(1).PushI(0).Op(VM_OP_DIV, kBcInt, kBcInt).Ret(kBcInt);
    Load({f});
    Error_State().quietMode = true;
    VM_ErrorOccurred() = false;
    RValue result;
    RValue_FromReal(result, 42);
    EXPECT_FALSE(Execute(0, &result));
    Error_State().quietMode = false;
    EXPECT_TRUE(VM_ErrorOccurred());
    EXPECT_DOUBLE_EQ(result.real, 42);
    EXPECT_TRUE(g_errors.empty());
}

// ---- breakpoints ----

std::vector<int32_t> g_pauses;

TEST_F(VMProgramTest, ABreakpointOnTheFirstInstructionStopsBeforeItAndRunsItAfter) {
    BytecodeFunction f("f");
    f.PushD(4).Ret(kBcDouble);
    Load({f});
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.debuggerConnected = [] { return true; };
    hooks.pauseLoop = [](VMExecState* state) { g_pauses.push_back(state->pc); };
    VM_SetHostHooks(hooks);
    g_pauses.clear();
    VMDebug_ClearBreakpoints();
    VMDebug_SetBreakpoint(m_blobs[0].data(), 0, nullptr);
    VMDebug_PatchBreakpoints();
    uint32_t patched;
    std::memcpy(&patched, m_blobs[0].data(), 4);
    EXPECT_EQ(patched, VM_BREAKPOINT_WORD);
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result));
    EXPECT_EQ(g_pauses, std::vector<int32_t>{0});
    EXPECT_DOUBLE_EQ(result.real, 4);
    VMDebug_UnpatchBreakpoints();
    VMDebug_ClearBreakpoints();
    VM_SetHostHooks(saved);
}

TEST(VMBreakpointTable, SettingTwiceKeepsTheFirstConditionAndDisabledPatchingLeavesTheCode) {
    uint32_t code[2] = {0xC0020000u, 7};
    const uint8_t first[4] = {1, 2, 3, 4};
    const uint8_t second[8] = {};
    VMDebug_ClearBreakpoints();
    auto* at = reinterpret_cast<uint8_t*>(code);
    VMDebug_SetBreakpoint(at, 4, first);
    VMDebug_SetBreakpoint(at, 8, second);
    int used = 0;
    for (int i = 0; i < VM_BREAKPOINT_COUNT; ++i) {
        const VMBreakpoint* entry = VMDebug_Breakpoint(i);
        if (entry->address == 0xFFFFFFFFu) continue;
        ++used;
        EXPECT_EQ(entry->condition, first);
        EXPECT_EQ(entry->conditionLength, 4u);
        EXPECT_EQ(entry->savedWord, 0xC0020000u);
    }
    EXPECT_EQ(used, 1);
    VMDebug_PatchingDisabled() = true;
    VMDebug_RemoveBreakpoint(at);
    VMDebug_SetBreakpoint(at, 0, nullptr);
    VMDebug_PatchBreakpoints();
    EXPECT_EQ(code[0], 0xC0020000u);
    VMDebug_PatchingDisabled() = false;
    VMDebug_PatchBreakpoints();
    EXPECT_EQ(code[0], VM_BREAKPOINT_WORD);
    VMDebug_UnpatchBreakpoints();
    EXPECT_EQ(code[0], 0xC0020000u);
    VMDebug_ClearBreakpoints();
}

TEST(VMCallstack, ZeroFramesGiveOneRealZero) {
    RValue arg;
    RValue_FromReal(arg, 0);
    RValue result;
    RValue_InitUndefined(result);
    CodeTraceFrame a, b, c;
    CodeTraceFrame::Push(&a, "outer", 4);
    CodeTraceFrame::Push(&b, "middle", -1);
    CodeTraceFrame::Push(&c, "inner", 0);
    F_DebugGetCallstack(result, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(RValue_Kind(result), VALUE_ARRAY);
    ASSERT_EQ(result.array->Length(), 1);
    EXPECT_EQ(RValue_Kind(*result.array->ElementAt(0)), VALUE_REAL);
    RValue_Release(result);
    RValue_InitUndefined(result);
    F_DebugGetCallstack(result, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(result.array->Length(), 4);
    EXPECT_STREQ(RValue_TextOrEmpty(*result.array->ElementAt(0)), "inner:1");
    EXPECT_STREQ(RValue_TextOrEmpty(*result.array->ElementAt(1)), "middle");
    EXPECT_STREQ(RValue_TextOrEmpty(*result.array->ElementAt(2)), "outer:5");
    RValue_Release(result);
    CodeTraceFrame::Pop(&c);
    CodeTraceFrame::Pop(&b);
    CodeTraceFrame::Pop(&a);
}

}  // namespace

namespace {

// Bytes as a code entry: whole words only (a tail that is no word is cut off, as the fuzz target does).
Code FromWords(std::initializer_list<uint32_t> words) {
    Code code;
    for (uint32_t w : words) code.Word(w);
    return code;
}

TEST_F(VMRunTest, CodeThatReadsASlotAsAnotherKindIsRefusedBeforeItRuns) {
    struct Case {
        const char* what;
        Code code;
    };
    std::vector<Case> cases;
    // Found by the fuzz target: integers pushed, then read as string records or as a value.
    cases.push_back({"ints read as strings by mod", FromWords({0x84846732u, 0x8484673du, 0xffffffffu, 0x0b260067u})});
    cases.push_back({"forged operands of mod", FromWords({0x84840b67u, 0x84000000u, 0x0b670084u})});
    cases.push_back({"an int dropped as a value", Code().PushI(1).Op(VM_OP_POPZ, VM_T_VAR, 0)});
    cases.push_back({"a double read as a string", Code().PushD(1).PushD(2).Op(VM_OP_ADD, VM_T_STRING, VM_T_DOUBLE)});
    cases.push_back({"paths meet with different stacks",
                     Code().PushI(1).Word(0xB7000000u | 3).PushI(2).Op(VM_OP_CONV, VM_T_INT, VM_T_VAR).Ret(VM_T_VAR)});
    cases.push_back({"a with record dropped as a value",
                     Code().PushI(-1).Word(0xBA000000u | 2).Op(VM_OP_POPZ, VM_T_VAR, 0).Word(0xBB000000u)});
    cases.push_back({"a stack target scope with no value below",
                     Code().Word(0x8400FFF7u).Word(0xC0050000u).Word(0x80000001u).Ret(VM_T_VAR)});
    cases.push_back({"popaf over a plain value", Code().PushD(1).Op(VM_OP_CONV, VM_T_DOUBLE, VM_T_VAR)
                                                     .PushD(2).Op(VM_OP_CONV, VM_T_DOUBLE, VM_T_VAR)
                                                     .PushI(0).Word(0xFF0FFFFDu)});
    for (Case& c : cases) {
        g_errors.clear();
        bool ok = true;
        RValue result = Run(c.code, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_DOUBLE_EQ(result.real, -12345) << c.what;
        ASSERT_FALSE(g_errors.empty()) << c.what;
        EXPECT_NE(g_errors[0].find("test_code: "), std::string::npos) << c.what << ": " << g_errors[0];
        EXPECT_NE(g_errors[0].find("offset"), std::string::npos) << c.what << ": " << g_errors[0];
        VM_FreeCodeRecords();
    }
}

// Found by the fuzz target: a run that ends with numbers on the stack and no `ret` has no result (the
// top bytes were taken as a value and released).
TEST_F(VMRunTest, ARunEndingWithoutRetLeavesTheResult) {
    Code ints = FromWords({0xc0020000u, 7, 0xc0020000u, 9, 0xc0020000u, 4, 0x0a220000u, 0xc0020000u, 3, 0x0b220000u,
                           0xc0020000u, 1, 0xc0020000u, 0x132200f8u});
    bool ok = false;
    RValue result = Run(ints, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, -12345);
}

// A debugger evaluation (and a code entry's run) frees the strings and values its code leaves on the
// stack, however the run ends there (found by the fuzz target: a string made by conv stayed behind).
TEST_F(VMRunTest, AnEvaluationReleasesWhatItLeavesOnTheStack) {
    // A string value (int -> string -> value) under a string record.
    auto leftovers = [] {
        Code code;
        code.PushI(5).Op(VM_OP_CONV, VM_T_INT, VM_T_STRING).Op(VM_OP_CONV, VM_T_STRING, VM_T_VAR);
        code.PushI(6).Op(VM_OP_CONV, VM_T_INT, VM_T_STRING);
        return code;
    };
    struct Case {
        const char* what;
        Code code;
        int64_t budget;
        bool ran;
        double result;  // -1: the result is left as it was
    };
    std::vector<Case> cases;
    cases.push_back({"nothing left", Code().PushI(2).Ret(VM_T_INT), -1, true, 2});
    cases.push_back({"the end of the code", leftovers(), -1, true, -1});
    cases.push_back({"exit", leftovers().Word(0x9D000000u), -1, true, -1});
    cases.push_back({"ret of a value above them",
                     leftovers().PushI(3).Op(VM_OP_CONV, VM_T_INT, VM_T_VAR).Ret(VM_T_VAR), -1, true, 3});
    cases.push_back({"ret of an int above them", leftovers().PushI(4).Ret(VM_T_INT), -1, true, 4});
    cases.push_back({"the instruction budget", leftovers().PushI(1).Ret(VM_T_INT), 5, false, -1});
    // The budget runs out where the run would end: the ret or exit has not run.
    cases.push_back({"the instruction budget at a ret", leftovers().PushI(1).Ret(VM_T_INT), 6, false, -1});
    cases.push_back({"the instruction budget at an exit", leftovers().Word(0x9D000000u), 5, false, -1});
    // The code from the fuzz run: a bool pushed, read as an int and made a string.
    cases.push_back({"fuzz input", FromWords({0xc004bff1u, 0xff00feffu, 0x07620047u}), -1, true, -1});
    const bool quiet = Error_State().quietMode;
    Error_State().quietMode = true;
    for (Case& c : cases) {
        const int64_t before = ScriptString_LiveRecords();
        RValue result;
        RValue_FromReal(result, -1);
        const bool ran = VM_Evaluate(c.code.bytes.data(), int32_t(c.code.bytes.size()), nullptr, nullptr, nullptr,
                                     &result, c.budget);
        EXPECT_EQ(ran, c.ran) << c.what;
        EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << c.what;
        EXPECT_DOUBLE_EQ(result.real, c.result) << c.what;
        RValue_Release(result);
        EXPECT_EQ(ScriptString_LiveRecords(), before) << c.what;
        // A code entry's run ends the same way.
        if (c.budget >= 0) continue;
        bool ok = false;
        result = Run(c.code, &ok);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_DOUBLE_EQ(result.real, c.result == -1 ? -12345 : c.result) << c.what;
        RValue_Release(result);
        VM_FreeCodeRecords();
        EXPECT_EQ(ScriptString_LiveRecords(), before) << c.what << " (code entry)";
    }
    Error_State().quietMode = quiet;
    VM_ErrorOccurred() = false;
}

// The check predicts the slot each typed operator leaves; the handlers must leave exactly that.
TEST(VMTypedOperators, LeaveTheSlotTheCheckPredicts) {
    const int32_t types[] = {VM_T_DOUBLE, VM_T_FLOAT, VM_T_INT, VM_T_LONG, VM_T_BOOL, VM_T_STRING, VM_T_VAR};
    const uint8_t ops[] = {VM_OP_MUL, VM_OP_DIV, VM_OP_REM, VM_OP_MOD, VM_OP_ADD, VM_OP_SUB,
                           VM_OP_AND, VM_OP_OR,  VM_OP_XOR, VM_OP_SHL, VM_OP_SHR};
    alignas(16) uint8_t stack[256];
    auto put = [](uint8_t* at, int32_t type, double number) {
        switch (type) {
            case VM_T_DOUBLE: VM_Store<double>(at, number); return 8;
            case VM_T_LONG: VM_Store<int64_t>(at, int64_t(number)); return 8;
            case VM_T_FLOAT: VM_Store<float>(at, float(number)); return 4;
            case VM_T_STRING:
                VM_Store<ScriptString*>(at, VM_NewStringRecord(number == 6 ? "6" : "3"));
                return 8;
            case VM_T_VAR: {
                RValue v;
                RValue_FromReal(v, number);
                std::memcpy(at, &v, sizeof v);
                return 16;
            }
            default: VM_Store<int32_t>(at, int32_t(number)); return 4;
        }
    };
    for (uint8_t op : ops) {
        for (int32_t right : types) {
            for (int32_t left : types) {
                VMExecState state;
                state.stackBase = stack;
                state.stackSize = sizeof stack;
                state.topFrame = stack + 192;
                state.identity = &kTypedIdentity;
                // Left below, right on top, both ending at the frame.
                const int32_t leftBytes = VM_SlotSize(left), rightBytes = VM_SlotSize(right);
                uint8_t* sp = state.topFrame - leftBytes - rightBytes;
                put(sp + rightBytes, left, 6);
                put(sp, right, 3);
                const uint32_t word = (uint32_t(op) << 24) | (uint32_t(left) << 20) | (uint32_t(right) << 16);
                uint8_t* after = VM_HandlerTable[op & 31](word, sp, nullptr, &state);
                const int32_t predicted = VM_TypedBinaryResultSize(op, right, left);
                ASSERT_FALSE(state.aborted) << int(op) << " " << right << " " << left;
                EXPECT_EQ(int32_t(state.topFrame - after), predicted < 0 ? -predicted : predicted)
                    << "op " << int(op) << " right " << right << " left " << left;
                if (predicted == -8) VM_ReleaseStringRecord(VM_Load<ScriptString*>(after));
                if (predicted == 16) RValue_Release(*reinterpret_cast<RValue*>(after));
            }
        }
    }
}

}  // namespace

namespace {

// ---- fast forms against the general ones ----

// The typed forms made for double and value sides answer as the general handler does for every
// kind a value side may hold: the same slot, the same bytes, the same error.
TEST_F(VMRunTest, TypedFormsForRealsAgreeWithTheGeneralForm) {
    struct Side {
        int32_t type;
        uint32_t kind;  // of a value side
        const char* text;
    };
    const Side sides[] = {{VM_T_DOUBLE, VALUE_REAL, nullptr}, {VM_T_VAR, VALUE_REAL, nullptr},
                          {VM_T_VAR, VALUE_INT32, nullptr},   {VM_T_VAR, VALUE_BOOL, nullptr},
                          {VM_T_VAR, VALUE_STRING, "3"},      {VM_T_VAR, VALUE_UNDEFINED, nullptr}};
    std::vector<uint32_t> words;
    for (uint8_t op : {VM_OP_ADD, VM_OP_SUB, VM_OP_MUL, VM_OP_DIV}) words.push_back(uint32_t(op) << 24);
    for (uint32_t mode = 1; mode <= 6; ++mode) words.push_back((uint32_t(VM_OP_SET) << 24) | mode << 8);
    auto put = [](uint8_t* at, const Side& side, double number) {
        if (side.type == VM_T_DOUBLE) {
            VM_Store<double>(at, number);
            return 8;
        }
        RValue v;
        if (side.kind == VALUE_STRING) RValue_FromText(v, side.text);
        else if (side.kind == VALUE_INT32) RValue_FromInt32(v, int32_t(number));
        else if (side.kind == VALUE_BOOL) RValue_FromBool(v, 1);
        else if (side.kind == VALUE_UNDEFINED) RValue_InitUndefined(v);
        else RValue_FromReal(v, number);
        std::memcpy(at, &v, sizeof v);
        return 16;
    };
    struct Outcome {
        int32_t used;
        bool aborted;
        size_t errors;
        uint8_t bytes[16];
        std::string text;  // of a string result, whose record differs between the runs
    };
    for (uint32_t base : words) {
        for (const Side& right : sides) {
            for (const Side& left : sides) {
                const uint32_t word = base | uint32_t(left.type) << 20 | uint32_t(right.type) << 16;
                const VMHandler fast = VM_ChooseTypedOperator(word);
                ASSERT_NE(fast, nullptr) << std::hex << word;
                Outcome outcomes[2];
                for (int run = 0; run < 2; ++run) {
                    alignas(16) uint8_t stack[256] = {};
                    VMExecState state;
                    state.stackBase = stack;
                    state.stackSize = sizeof stack;
                    state.topFrame = stack + 192;
                    state.identity = &kTypedIdentity;
                    uint8_t* sp = state.topFrame - VM_SlotSize(left.type) - VM_SlotSize(right.type);
                    put(sp + VM_SlotSize(right.type), left, 6.5);
                    put(sp, right, 2);
                    g_errors.clear();
                    VMHandler handler = run == 0 ? fast : VM_HandlerTable[(word >> 24) & 31];
                    uint8_t* after = handler(word, sp, nullptr, &state);
                    Outcome& o = outcomes[run];
                    o.used = int32_t(state.topFrame - after);
                    o.aborted = state.aborted;
                    o.errors = g_errors.size();
                    std::memset(o.bytes, 0, sizeof o.bytes);
                    if (state.aborted) {
                        // A refused operation leaves both sides where they were.
                        if (right.type == VM_T_VAR) RValue_Release(*reinterpret_cast<RValue*>(sp));
                        if (left.type == VM_T_VAR)
                            RValue_Release(*reinterpret_cast<RValue*>(sp + VM_SlotSize(right.type)));
                    }
                    if (!state.aborted) std::memcpy(o.bytes, after, size_t(o.used < 16 ? o.used : 16));
                    if (!state.aborted && o.used == 16) {
                        auto* value = reinterpret_cast<RValue*>(after);
                        if (RValue_Kind(*value) == VALUE_STRING) {
                            o.text = RValue_TextOrEmpty(*value);
                            std::memset(o.bytes, 0, 8);
                        }
                        RValue_Release(*value);
                    }
                }
                const std::string what = "word " + std::to_string(word) + " right kind " + std::to_string(right.kind) +
                                         " left kind " + std::to_string(left.kind);
                EXPECT_EQ(outcomes[0].used, outcomes[1].used) << what;
                EXPECT_EQ(outcomes[0].aborted, outcomes[1].aborted) << what;
                EXPECT_EQ(outcomes[0].errors, outcomes[1].errors) << what;
                EXPECT_EQ(std::memcmp(outcomes[0].bytes, outcomes[1].bytes, 16), 0) << what;
                EXPECT_EQ(outcomes[0].text, outcomes[1].text) << what;
            }
        }
    }
    g_errors.clear();
}

}  // namespace

namespace {

void PushLocalElement(BytecodeFunction& f, int32_t slot) {
    f.Op(VM_OP_PUSH, kBcVar, 0, uint16_t(kScopeLocal)).Word(0x20000000u | uint32_t(slot));
}
void PopLocalElement(BytecodeFunction& f, int32_t slot) {
    f.Op(VM_OP_POP, kBcVar, kBcVar, uint16_t(kScopeLocal)).Word(0x20000000u | uint32_t(slot));
}
void ToValue(BytecodeFunction& f, double d) { f.PushD(d).Op(VM_OP_CONV, kBcDouble, kBcVar); }

// "run_<name>": calls the script of the given id with one number and returns its result.
BytecodeFunction RunnerOf(const char* name, int32_t scriptId, double argument) {
    BytecodeFunction f(std::string("run_") + name);
    ToValue(f, argument);
    CallScript(f, scriptId, 1);
    f.Ret(kBcVar);
    return f;
}

// Loops over locals and a local array (the stores of the first round grow the array, the later
// ones overwrite elements in place), and strings through locals, arguments and elements, which the
// fast forms hand to the general ones.
TEST_F(VMProgramTest, LocalsArgumentsAndElementsKeepTheirValues) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);

    // Locals: 0 i, 1 s, 2 a, 3 round. Fills a[i] = i for i < 50 and sums them, three rounds.
    BytecodeFunction sums("sums", 0, 4);
    const int round = sums.NewLabel(), fill = sums.NewLabel(), sumStart = sums.NewLabel(), sum = sums.NewLabel(),
              roundEnd = sums.NewLabel(), end = sums.NewLabel();
    ToValue(sums, 0);
    sums.PopLocal(1);
    ToValue(sums, 0);
    sums.PopLocal(3);
    sums.Mark(round).PushLocal(3).PushD(3).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
    ToValue(sums, 0);
    sums.PopLocal(0);
    sums.Mark(fill).PushLocal(0).PushD(50).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, sumStart);
    sums.PushLocal(0).PushLocal(0).Op(VM_OP_CONV, kBcVar, kBcInt);
    PopLocalElement(sums, 2);
    sums.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, fill);
    sums.Mark(sumStart);
    ToValue(sums, 0);
    sums.PopLocal(0);
    sums.Mark(sum).PushLocal(0).PushD(50).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, roundEnd);
    sums.PushLocal(1).PushLocal(0).Op(VM_OP_CONV, kBcVar, kBcInt);
    PushLocalElement(sums, 2);
    sums.Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    sums.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, sum);
    sums.Mark(roundEnd).PushLocal(3).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(3).Branch(VM_OP_B, round);
    sums.Mark(end).PushLocal(1).Ret(kBcVar);

    // Locals: 0 s, 1 a. Both take s := "ab"; a[0] := x (a string argument).
    auto begin = [](BytecodeFunction& f) {
        f.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(0);
        f.PushArgument(0).PushI(0);
        PopLocalElement(f, 1);
    };
    // a[1] := s + s; a[1] := 1.5 (a plain value over a string element); return a[1] + a[1].
    BytecodeFunction numbers("numbers", 1, 2);
    begin(numbers);
    numbers.PushLocal(0).PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).PushI(1);
    PopLocalElement(numbers, 1);
    ToValue(numbers, 1.5);
    numbers.PushI(1);
    PopLocalElement(numbers, 1);
    numbers.PushI(1);
    PushLocalElement(numbers, 1);
    numbers.PushI(1);
    PushLocalElement(numbers, 1);
    numbers.Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    // a[0] := a[0] + s; s := s + s; return a[0] + s.
    BytecodeFunction texts("texts", 1, 2);
    begin(texts);
    texts.PushI(0);
    PushLocalElement(texts, 1);
    texts.PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).PushI(0);
    PopLocalElement(texts, 1);
    texts.PushLocal(0).PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(0);
    texts.PushI(0);
    PushLocalElement(texts, 1);
    texts.PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);

    BytecodeFunction unset("unset", 0, 1);
    unset.PushLocal(0).Ret(kBcVar);
    Load({sums, numbers, texts, unset});

    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 3 * 1225);

    RValue args[1];
    RValue_FromText(args[0], "x");
    EXPECT_TRUE(Execute(1, &result, 1, args));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 3);
    EXPECT_TRUE(Execute(2, &result, 1, args));
    EXPECT_STREQ(RValue_TextOrEmpty(result), "xababab");
    RValue_Release(result);
    EXPECT_STREQ(RValue_TextOrEmpty(args[0]), "x");
    RValue_Release(args[0]);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];

    EXPECT_FALSE(Execute(3, &result));
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find("not set before reading it"), std::string::npos) << g_errors[0];
    VM_SetHostHooks(saved);
}

}  // namespace

namespace {

// Locals: 0 a, 1 c. a := 1; c := 40 by a branch onto the pop that ends the group `c := a + 2`;
// while c == 40 the group runs from its start. Returns c (3).
BytecodeFunction GroupProgram(int* addOffset) {
    BytecodeFunction f("group", 0, 2);
    const int top = f.NewLabel(), middle = f.NewLabel(), again = f.NewLabel();
    ToValue(f, 1);
    f.PopLocal(0);
    ToValue(f, 40);
    f.Branch(VM_OP_B, middle);
    f.Mark(top).PushLocal(0).PushD(2);
    *addOffset = f.Size();
    f.Op(VM_OP_ADD, kBcDouble, kBcVar).Mark(middle).PopLocal(1);
    f.PushLocal(1).PushD(40).Op(VM_OP_SET, kBcDouble, kBcVar, 3 << 8).Branch(VM_OP_BT, again);
    f.PushLocal(1).Ret(kBcVar);
    f.Mark(again).Branch(VM_OP_B, top);
    return f;
}

// A branch into a group runs its remaining instructions one by one; a breakpoint written over an
// instruction inside a group stops there (outside the debugger's loop too) and the group's result
// stays the same.
TEST_F(VMProgramTest, GroupsEnteredInsideOrCoveringABreakpointRunInstructionByInstruction) {
    int addOffset = 0;
    Load({GroupProgram(&addOffset)});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 3);

    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.pauseLoop = [](VMExecState* state) { g_pauses.push_back(state->pc); };
    VM_SetHostHooks(hooks);
    g_pauses.clear();
    VMDebug_ClearBreakpoints();
    VMDebug_SetBreakpoint(m_blobs[0].data() + addOffset, 0, nullptr);
    VMDebug_PatchBreakpoints();
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result));
    VMDebug_UnpatchBreakpoints();
    VMDebug_ClearBreakpoints();
    VM_SetHostHooks(saved);
    EXPECT_EQ(g_pauses, std::vector<int32_t>{addOffset});
    EXPECT_DOUBLE_EQ(result.real, 3);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}


// A breakpoint stops the run also where the handlers go on from one to the next without the loop:
// at a callee's first instruction after a short call, at the caller's instruction after a short
// return, and at a loop's head reached by the closing group's branch.
TEST_F(VMProgramTest, BreakpointsStopWhereHandlersGoOnFromOneToTheNext) {
    BytecodeFunction add("scr_add", 2);
    add.PushArgument(0).PushArgument(1).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    // Locals 0 i, 1 s: while i < 3 { s = scr_add(s, 1); i = i + 1 }; return s.
    BytecodeFunction main("main", 0, 2);
    const int top = main.NewLabel(), end = main.NewLabel();
    ToValue(main, 0);
    main.PopLocal(0);
    ToValue(main, 0);
    main.PopLocal(1);
    const int32_t head = main.Size();
    main.Mark(top).PushLocal(0).PushD(3).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
    ToValue(main, 1);
    main.PushLocal(1);
    CallScript(main, 100000, 2);
    const int32_t afterCall = main.Size();
    main.PopLocal(1);
    main.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
    main.Mark(end).PushLocal(1).Ret(kBcVar);
    Load({add, main}, {{"scr_add", 0}});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result));  // the call site resolves
    EXPECT_DOUBLE_EQ(result.real, 3);

    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.pauseLoop = [](VMExecState* state) { g_pauses.push_back(state->pc); };
    VM_SetHostHooks(hooks);
    const struct {
        uint8_t* at;
        std::vector<int32_t> pauses;
    } cases[] = {
        {m_blobs[0].data(), {0, 0, 0}},
        {m_blobs[1].data() + afterCall, {afterCall, afterCall, afterCall}},
        {m_blobs[1].data() + head, {head, head, head, head}},
    };
    for (const auto& c : cases) {
        g_pauses.clear();
        VMDebug_ClearBreakpoints();
        VMDebug_SetBreakpoint(c.at, 0, nullptr);
        VMDebug_PatchBreakpoints();
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(1, &result));
        VMDebug_UnpatchBreakpoints();
        VMDebug_ClearBreakpoints();
        EXPECT_EQ(g_pauses, c.pauses);
        EXPECT_DOUBLE_EQ(result.real, 3);
    }
    VM_SetHostHooks(saved);
    // With the breakpoints gone, the handlers are the instructions' own again.
    g_pauses.clear();
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result));
    EXPECT_TRUE(g_pauses.empty());
    EXPECT_DOUBLE_EQ(result.real, 3);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// Stepping from a breakpoint stop in a run that uses the loop without the debugger's checks (no
// debugger connected when the run began): the step goes on in the debugger's loop, in the run that
// stopped (step into) and in the outer run a nested run returns to (step out).
std::vector<std::pair<std::string, int32_t>> g_stops;
int32_t g_stepMode = -1;
char g_fakeDebugData[8];
void RunInnerCode(RValue& result, CInstance*, CInstance*, int, RValue*) {
    VM_Execute(VM_CodeRecordCode(1), nullptr, nullptr, &result, nullptr, 0, nullptr);
}

TEST_F(VMProgramTest, AStepAskedForAtABreakpointOutsideTheDebuggersLoopStopsWhereTheStepEnds) {
    Builtin_Register("vm_test_run_inner", RunInnerCode, 0, 0);
    int32_t runInner = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_run_inner", &runInner));
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.debuggerConnected = nullptr;
    hooks.debugDataForCode = [](int32_t index) -> const void* { return &g_fakeDebugData[index & 7]; };
    hooks.sourceLine = [](VMExecState*, int32_t pc) { return pc; };  // a line for each instruction
    hooks.pauseLoop = [](VMExecState* state) {
        g_stops.emplace_back(state->identity->name, state->pc);
        if (g_stops.size() == 1) VMDebug_BeginStep(g_stepMode);
    };
    VM_SetHostHooks(hooks);
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<std::pair<std::string, int32_t>> stops;
    };
    // main: push 1 (12 bytes), popz, call vm_test_run_inner (8 bytes), popz, push 5, ret;
    // inner: push 2, popz, exit. The breakpoint covers main's first instruction for step into,
    // inner's for step out.
    const Case cases[] = {
        {"step into", 0, {{"main", 0}, {"main", 12}}},
        {"step out of a nested run", 2, {{"inner", 0}, {"main", 24}}},
    };
    for (const Case& c : cases) {
        BytecodeFunction main("main");
        main.PushD(1).Popz(kBcDouble).Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0u).Word(uint32_t(runInner)).Popz(kBcVar);
        main.PushD(5).Ret(kBcDouble);
        BytecodeFunction inner("inner");
        inner.PushD(2).Popz(kBcDouble).Exit();
        Load({main, inner});
        g_stops.clear();
        g_stepMode = c.mode;
        VMDebug_ClearBreakpoints();
        VMDebug_SetBreakpoint(m_blobs[c.mode == 0 ? 0 : 1].data(), 0, nullptr);
        VMDebug_PatchBreakpoints();
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(0, &result)) << c.what;
        VMDebug_UnpatchBreakpoints();
        VMDebug_ClearBreakpoints();
        VMDebug_StepState().mode = -1;
        EXPECT_EQ(g_stops, c.stops) << c.what;
        EXPECT_DOUBLE_EQ(result.real, 5) << c.what;
    }
    VM_SetHostHooks(saved);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

}  // namespace

TEST(VMInstructionSize, IsTheWordPlusTheOperandOfTypeOne) {
    for (uint32_t operandBit : {0u, 0x40000000u}) {
        for (int32_t type = 0; type < 16; ++type) {
            const uint32_t word = 0x80000000u | operandBit | uint32_t(type) << 16;
            EXPECT_EQ(VM_InstructionSize(word), 4 + (operandBit != 0 ? VM_OperandSize(type) : 0)) << type;
        }
    }
}

namespace {

// Code with no local slots still gets a locals object when an instruction may reach one: here the
// local scope comes from the stack.
TEST_F(VMRunTest, ALocalScopeTakenFromTheStackStillFindsTheLocals) {
    Code code;
    code.PushD(5).Op(VM_OP_CONV, VM_T_DOUBLE, VM_T_VAR).PushI(-7).Word(0x45550000u).Word(0x80000003u);
    code.PushI(-7).Word(0xC0050000u).Word(0x80000003u).Ret(VM_T_VAR);
    bool ok = false;
    RValue result = Run(code, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 5);
}

// A pointer value as the target of `.name` reads and writes the object it points at only when that is
// a live collected object; ptr() makes a pointer from any number, and such an address is no object.
TEST_F(VMProgramTest, APointerTargetIsUsedOnlyWhenItIsACollectedObject) {
    const int32_t id = Variable_SlotIdForName("tag");
    const uint32_t ref = 0xA0000000u | uint32_t(id);
    BytecodeFunction read("read", 1);
    read.PushArgument(0).Op(VM_OP_PUSH, kBcVar, 0, uint16_t(kScopeStackTarget)).Word(ref).Ret(kBcVar);
    BytecodeFunction write("write", 2);
    write.PushArgument(1).PushArgument(0).Op(VM_OP_POP, kBcVar, kBcVar, uint16_t(kScopeStackTarget)).Word(ref).Exit();
    Load({read, write});

    QPObjectBase* object = QPObjectBase::Allocate(4, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    uint64_t notAnObject[8] = {};
    struct Case {
        const char* what;
        void* pointer;
        bool used;
    };
    for (const Case& c : {Case{"a struct", object, true}, Case{"a plain address", notAnObject, false}}) {
        g_errors.clear();
        RValue args[2];
        RValue_FromPointer(args[0], c.pointer);
        RValue_FromReal(args[1], 6);
        RValue result;
        RValue_InitUndefined(result);
        Execute(1, &result, 2, args);
        RValue_FromPointer(args[0], c.pointer);
        Execute(0, &result, 1, args);
        if (c.used) {
            EXPECT_TRUE(g_errors.empty()) << c.what << ": " << g_errors[0];
            EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << c.what;
            EXPECT_DOUBLE_EQ(result.real, 6) << c.what;
        } else {
            ASSERT_EQ(g_errors.size(), 2u) << c.what;
            for (const std::string& error : g_errors) EXPECT_NE(error.find("cannot be resolved"), std::string::npos) << error;
            EXPECT_NE(RValue_Kind(result), VALUE_REAL) << c.what;
            for (uint64_t word : notAnObject) EXPECT_EQ(word, 0u) << c.what;
        }
        RValue_Release(result);
    }
    QPObjectBase::FreeNow(object, false);
}

}  // namespace

namespace {

// `argument0 + argument1` runs as one group on reals and instruction by instruction otherwise.
TEST_F(VMProgramTest, ArgumentSumsOfRealsAndOfStrings) {
    BytecodeFunction add("add", 2);
    add.PushArgument(0).PushArgument(1).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    Load({add});
    struct Case {
        RValue left, right;
        uint32_t kind;
        double real;
        const char* text;
    };
    std::vector<Case> cases(3);
    RValue_FromReal(cases[0].left, 7), RValue_FromReal(cases[0].right, 2.5), cases[0].kind = VALUE_REAL, cases[0].real = 9.5;
    RValue_FromInt32(cases[1].left, 7), RValue_FromReal(cases[1].right, 2), cases[1].kind = VALUE_REAL, cases[1].real = 9;
    RValue_FromText(cases[2].left, "ab"), RValue_FromText(cases[2].right, "cd"), cases[2].kind = VALUE_STRING;
    cases[2].text = "abcd";
    for (Case& c : cases) {
        RValue args[2] = {c.left, c.right};
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(0, &result, 2, args));
        EXPECT_EQ(RValue_Kind(result), c.kind);
        if (c.text != nullptr) EXPECT_STREQ(RValue_TextOrEmpty(result), c.text);
        else EXPECT_DOUBLE_EQ(result.real, c.real);
        RValue_Release(result);
        RValue_Release(args[0]);
        RValue_Release(args[1]);
    }
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

}  // namespace

namespace {

// The frame address of each call of the recording built-in.
std::vector<uintptr_t> g_frames;
void RecordFrame(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_frames.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

// Handlers of the loop's form go on from one to the next by jumps: a built-in reached after 4,000
// of them is called from the same native depth as one called by the loop itself.
TEST_F(VMProgramTest, ALongRunOfHandlersKeepsTheNativeStackFlat) {
    Builtin_Register("vm_test_record_frame", RecordFrame, 0, 0);
    int32_t id = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_record_frame", &id));
    auto record = [id](BytecodeFunction& f) { f.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0u).Word(uint32_t(id)).Popz(kBcVar); };
    BytecodeFunction f("flat", 0, 2);
    record(f);
    ToValue(f, 4);
    f.PopLocal(0);
    for (int i = 0; i < 2000; ++i) f.PushLocal(0).PopLocal(1);
    record(f);
    f.PushLocal(1).Ret(kBcVar);
    Load({f});
    g_frames.clear();
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(0, &result));
    EXPECT_DOUBLE_EQ(result.real, 4);
    ASSERT_EQ(g_frames.size(), 2u);
    EXPECT_EQ(g_frames[0], g_frames[1]);
}

// Profiling switched on by a built-in while a called script runs, and the markers it opens and
// closes counted.
bool g_profiling = false;
int32_t g_openMarkers = 0;
int32_t g_profileCalls = 0;
void SwitchProfilingOnAtThirdCall(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (++g_profileCalls == 3) g_profiling = true;
}

// A script call on the short path opens no profiler marker (it is not taken while profiling), so
// its return closes none when profiling came on while the callee ran: the caller's markers stay
// open. The site's first two calls take the general path (the first prepares the callee, the second
// resolves the site with it), the third the short path.
TEST_F(VMProgramTest, AShortCallsReturnClosesNoMarkerWhenProfilingCameOnInside) {
    Builtin_Register("vm_test_profile_on", SwitchProfilingOnAtThirdCall, 0, 0);
    int32_t id = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_profile_on", &id));
    BytecodeFunction inner("scr_inner", 1);
    inner.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0u).Word(uint32_t(id)).Popz(kBcVar);
    inner.PushArgument(0).Ret(kBcVar);
    // for (i = 0; i < 3; i += 1) scr_inner(i); return i
    BytecodeFunction main("main", 0, 1);
    const int top = main.NewLabel();
    const int end = main.NewLabel();
    ToValue(main, 0);
    main.PopLocal(0).Mark(top);
    main.PushLocal(0).PushD(3).Op(VM_OP_SET, kBcDouble, kBcVar, 1u << 8).Branch(VM_OP_BF, end);
    main.PushLocal(0);
    CallScript(main, 100000, 1);
    main.Popz(kBcVar);
    main.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
    main.Mark(end).PushLocal(0).Ret(kBcVar);
    Load({inner, main}, {{"scr_inner", 0}});
    g_profiling = false;
    g_openMarkers = 0;
    g_profileCalls = 0;
    ProfilerMarkerHooks hooks;
    hooks.active = &g_profiling;
    hooks.push = [](int32_t, int32_t) { ++g_openMarkers; };
    hooks.pop = [] { --g_openMarkers; };
    ProfilerMarkers_Install(hooks);
    RValue result;
    RValue_InitUndefined(result);
    const bool ok = Execute(1, &result);
    ProfilerMarkers_Install(ProfilerMarkerHooks{});
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(result.real, 3);
    EXPECT_EQ(g_profileCalls, 3);
    EXPECT_EQ(g_openMarkers, 0);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// A call site keeps the script it resolved to only while the scripts stay: loaded anew, the same
// script index names another code entry and the call follows it.
TEST_F(VMProgramTest, ScriptCallsFollowScriptsLoadedAnew) {
    BytecodeFunction one("scr_one", 1);
    one.PushArgument(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).Ret(kBcVar);
    BytecodeFunction two("scr_two", 1);
    two.PushArgument(0).PushD(2).Op(VM_OP_MUL, kBcDouble, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main");
    ToValue(main, 10);
    CallScript(main, 100000, 1);
    main.Ret(kBcVar);
    Load({one, two, main}, {{"scr_a", 0}});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(2, &result));
    EXPECT_DOUBLE_EQ(result.real, 11);
    const test_module::ScriptImage image = test_module::BuildScriptImage({{"scr_b", 1}});
    std::string error;
    ASSERT_TRUE(Script_Load(GameDataImage(image.bytes.data(), image.bytes.size()), image.chunk, &error)) << error;
    Script_Prepare(nullptr, 0);
    EXPECT_TRUE(Execute(2, &result));
    EXPECT_DOUBLE_EQ(result.real, 20);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// A call site keeps the tables of the code it calls: when they are freed (and made again by the
// next run of that code), the site resolves again rather than run the freed ones.
TEST_F(VMProgramTest, CallSitesResolveAgainAfterTheCalleesTablesAreFreed) {
    BytecodeFunction add("scr_add", 2);
    add.PushArgument(0).PushArgument(1).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main");
    ToValue(main, 3);
    ToValue(main, 2);
    CallScript(main, 100000, 2);
    main.Ret(kBcVar);
    Load({add, main}, {{"scr_add", 0}});
    RValue result;
    RValue_InitUndefined(result);
    for (int run = 0; run < 4; ++run) {
        // The first run resolves the site, the second takes the short call; then the callee's
        // tables go, twice.
        EXPECT_TRUE(Execute(1, &result));
        EXPECT_DOUBLE_EQ(result.real, 5) << "run " << run;
        if (run >= 1) VM_CodeRecordCode(0)->bytecode->FreeInstructions();
    }
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// A call site run many times takes the short call and return once resolved. A script of no arguments
// returns its value into the place of the caller's frame; the caller's locals and arguments are its
// own again after every return.
TEST_F(VMProgramTest, RepeatedCallsOfAScriptWithoutArgumentsReturnIntoTheCaller) {
    BytecodeFunction seven("scr_seven");
    ToValue(seven, 7);
    seven.Ret(kBcVar);
    // Locals: 0 i, 1 s. s := s + scr_seven() five times; return s + argument0.
    BytecodeFunction main("main", 1, 2);
    const int top = main.NewLabel(), end = main.NewLabel();
    ToValue(main, 0);
    main.PopLocal(0);
    ToValue(main, 0);
    main.PopLocal(1);
    main.Mark(top).PushLocal(0).PushD(5).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
    CallScript(main, 100000, 0);
    main.PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    main.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
    main.Mark(end).PushLocal(1).PushArgument(0).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    Load({seven, main}, {{"scr_seven", 0}});
    RValue arg;
    RValue_FromReal(arg, 100);
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result, 1, &arg));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 135);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// A call without arguments from a callee whose locals lie on the operand stack: the value the
// short return moves lands where the arguments would have been, on the top of the callee's frame,
// and the caller gets its locals back as they were. scr_outer(a): x = a; y = scr_seven(); return
// x + y, called by main twice (the second run takes the short way at both calls).
TEST_F(VMProgramTest, ACallWithoutArgumentsHandsTheCallerItsLocalsOnTheOperandStackBack) {
    BytecodeFunction seven("scr_seven");
    ToValue(seven, 7);
    seven.Ret(kBcVar);
    BytecodeFunction outer("scr_outer", 1, 2);
    outer.PushArgument(0).PopLocal(0);
    CallScript(outer, 100000, 0);
    outer.PopLocal(1).PushLocal(0).PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main");
    ToValue(main, 5);
    CallScript(main, 100001, 1);
    ToValue(main, 20);
    CallScript(main, 100001, 1);
    main.Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    Load({seven, outer, main}, {{"scr_seven", 0}, {"scr_outer", 1}});
    for (int run = 0; run < 3; ++run) {
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(2, &result)) << "run " << run;
        EXPECT_EQ(RValue_Kind(result), VALUE_REAL) << "run " << run;
        EXPECT_DOUBLE_EQ(result.real, 39) << "run " << run;
    }
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// `var t = ...; return t`: a callee whose locals lie on the operand stack returns the value without
// storing it (a real, and a string that the caller then owns: nothing is left behind under the leak
// checker), and a run whose locals object was given to it stores it there as before.
TEST_F(VMProgramTest, AStoreReadBackByTheReturnKeepsItsValueWhereverTheLocalsLie) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);
    // scr_plus(a): t = a + 1; return t.
    BytecodeFunction plus("scr_plus", 1, 1);
    plus.PushArgument(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).PushLocal(0).Ret(kBcVar);
    // scr_text(): t = "ab"; return t.
    BytecodeFunction text("scr_text", 0, 1);
    text.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(0).PushLocal(0).Ret(kBcVar);
    // main: s = 0; i = 0; while (i < 4) { s = s + scr_plus(i); u = scr_text(); i = i + 1 } return s.
    BytecodeFunction main("main", 0, 3);
    const int top = main.NewLabel(), end = main.NewLabel();
    ToValue(main, 0);
    main.PopLocal(0);
    ToValue(main, 0);
    main.PopLocal(1);
    main.Mark(top).PushLocal(1).PushD(4).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
    main.PushLocal(1);
    CallScript(main, 100000, 1);
    main.PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(0);
    CallScript(main, 100001, 0);
    main.PopLocal(2);
    main.PushLocal(1).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(1).Branch(VM_OP_B, top);
    main.Mark(end).PushLocal(0).Ret(kBcVar);
    // text_of: u = scr_text(); return u.
    BytecodeFunction textOf("text_of", 0, 1);
    CallScript(textOf, 100001, 0);
    textOf.PopLocal(0).PushLocal(0).Ret(kBcVar);
    Load({plus, text, main, textOf}, {{"scr_plus", 0}, {"scr_text", 1}});
    for (int run = 0; run < 2; ++run) {
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(2, &result)) << "run " << run;
        EXPECT_DOUBLE_EQ(result.real, 10) << "run " << run;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(3, &result)) << "run " << run;
        EXPECT_STREQ(RValue_TextOrEmpty(result), "ab") << "run " << run;
        RValue_Release(result);
    }
    // The run's own locals, given to it: the store lands in them.
    QPObjectBase* locals = VM_CreateLocalsObject(1, nullptr);
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(VM_Execute(VM_CodeRecordCode(3), nullptr, nullptr, &result, locals, 0, nullptr));
    EXPECT_STREQ(RValue_TextOrEmpty(result), "ab");
    RValue_Release(result);
    ASSERT_NE(locals->denseSlots, nullptr);
    EXPECT_STREQ(RValue_TextOrEmpty(locals->denseSlots[0]), "ab");
    VM_FreeLocals(locals);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    VM_SetHostHooks(saved);
}

// The short return takes arguments of any plain kind (here an int beside a real) and leaves a
// string argument to the general return, which releases it: the caller's string keeps its value,
// and nothing is released twice or left behind.
TEST_F(VMProgramTest, ReturnsReleaseStringArgumentsAndPassPlainOnes) {
    BytecodeFunction second("scr_second", 2);
    second.PushArgument(1).Ret(kBcVar);
    // Locals: 0 i, 1 s. Three times: s := s + scr_second(argument0, 1) + scr_second(5 as an int, 2).
    BytecodeFunction main("main", 1, 2);
    const int top = main.NewLabel(), end = main.NewLabel();
    ToValue(main, 0);
    main.PopLocal(0);
    ToValue(main, 0);
    main.PopLocal(1);
    main.Mark(top).PushLocal(0).PushD(3).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
    ToValue(main, 1);
    main.PushArgument(0);
    CallScript(main, 100000, 2);
    main.PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    ToValue(main, 2);
    main.PushI(5).Op(VM_OP_CONV, kBcInt, kBcVar);
    CallScript(main, 100000, 2);
    main.PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    main.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
    main.Mark(end).PushLocal(1).Ret(kBcVar);
    Load({second, main}, {{"scr_second", 0}});
    RValue arg;
    RValue_FromText(arg, "x");
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result, 1, &arg));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 9);
    EXPECT_STREQ(RValue_TextOrEmpty(arg), "x");
    RValue_Release(arg);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// A script with locals of its own gets a fresh locals object on every call, also once its call sites
// take the short way: a recursive script finds its local as it left it after each inner call, a
// string kept in a local comes back to the caller and goes with the callee's locals (nothing left
// behind under the leak checker), and a local read before it is set is an error.
TEST_F(VMProgramTest, ScriptsWithLocalsGetLocalsOfTheirOwnOnEveryCall) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);
    // scr_fact(n): t = n; if (t <= 1) return 1; return scr_fact(t - 1) * t (t read after the call).
    BytecodeFunction fact("scr_fact", 1, 1);
    const int deeper = fact.NewLabel();
    fact.PushArgument(0).PopLocal(0);
    fact.PushLocal(0).PushD(1).Op(VM_OP_SET, kBcDouble, kBcVar, 2 << 8).Branch(VM_OP_BF, deeper);
    ToValue(fact, 1);
    fact.Ret(kBcVar);
    fact.Mark(deeper).PushLocal(0).PushD(1).Op(VM_OP_SUB, kBcDouble, kBcVar);
    CallScript(fact, 100000, 1);
    fact.PushLocal(0).Op(VM_OP_MUL, kBcVar, kBcVar).Ret(kBcVar);
    // scr_text(k): t = k; u = "ab"; if (t < 3) return u; return v (never set).
    BytecodeFunction text("scr_text", 1, 3);
    const int unset = text.NewLabel();
    text.PushArgument(0).PopLocal(0);
    text.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(1);
    text.PushLocal(0).PushD(3).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, unset);
    text.PushLocal(1).Ret(kBcVar);
    text.Mark(unset).PushLocal(2).Ret(kBcVar);
    // Locals 0 i, 1 s: while i < limit { s = s + scr_fact(6); scr_text(i) }; return s.
    auto program = [](const char* name, double limit) {
        BytecodeFunction f(name, 0, 2);
        const int top = f.NewLabel(), end = f.NewLabel();
        ToValue(f, 0);
        f.PopLocal(0);
        ToValue(f, 0);
        f.PopLocal(1);
        f.Mark(top).PushLocal(0).PushD(limit).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
        ToValue(f, 6);
        CallScript(f, 100000, 1);
        f.PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
        f.PushLocal(0);
        CallScript(f, 100001, 1);
        f.Popz(kBcVar);
        f.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
        f.Mark(end).PushLocal(1).Ret(kBcVar);
        return f;
    };
    BytecodeFunction strings("strings");
    ToValue(strings, 0);
    CallScript(strings, 100001, 1);
    strings.Ret(kBcVar);
    Load({fact, text, program("three", 3), program("four", 4), strings}, {{"scr_fact", 0}, {"scr_text", 1}});
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(2, &result));
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_DOUBLE_EQ(result.real, 3 * 720);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    for (int run = 0; run < 2; ++run) {
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(4, &result));
        EXPECT_STREQ(RValue_TextOrEmpty(result), "ab");
        RValue_Release(result);
    }
    // The fourth round reads the local never set.
    RValue_InitUndefined(result);
    Execute(3, &result);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_NE(g_errors[0].find("not set before reading it"), std::string::npos) << g_errors[0];
    VM_SetHostHooks(saved);
}

// The locals object each call of the recording built-in found, with its two slots' kinds then.
struct LocalsSeen {
    QPObjectBase* locals;
    uint32_t kinds[2];
};
std::vector<LocalsSeen> g_localsSeen;
void RecordLocals(RValue&, CInstance*, CInstance*, int, RValue*) {
    QPObjectBase* locals = VM_LocalsObject(VM_CurrentState());
    ASSERT_NE(locals, nullptr);
    ASSERT_GE(locals->denseCapacity, 2);
    g_localsSeen.push_back({locals, {RValue_Kind(locals->denseSlots[0]), RValue_Kind(locals->denseSlots[1])}});
}

// A call's locals object is emptied at its return and serves the next call of as many slots: each
// call finds its locals unset (the last call's string released, nothing left behind under the leak
// checker). An object a run was given is not the run's to free: it keeps what the run stored and
// never serves another call.
TEST_F(VMProgramTest, ALocalsObjectServesTheNextCallEmptiedAndOnlyWhenTheCallOwnedIt) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);
    Builtin_Register("vm_test_record_locals", RecordLocals, 0, 0);
    int32_t id = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_record_locals", &id));
    // scr_pair(k): record; t = k; u = "ab"; return t.
    BytecodeFunction pair("scr_pair", 1, 2);
    pair.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0u).Word(uint32_t(id)).Popz(kBcVar);
    pair.PushArgument(0).PopLocal(0);
    pair.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(1);
    pair.PushLocal(0).Ret(kBcVar);
    // Locals 0 i, 1 s: while i < 3 { s = s + scr_pair(i) }; return s.
    BytecodeFunction main("main", 0, 2);
    const int top = main.NewLabel(), end = main.NewLabel();
    ToValue(main, 0);
    main.PopLocal(0);
    ToValue(main, 0);
    main.PopLocal(1);
    main.Mark(top).PushLocal(0).PushD(3).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
    main.PushLocal(0);
    CallScript(main, 100000, 1);
    main.PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
    main.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
    main.Mark(end).PushLocal(1).Ret(kBcVar);
    Load({pair, main}, {{"scr_pair", 0}});
    g_localsSeen.clear();
    RValue result;
    for (int run = 0; run < 2; ++run) {
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(1, &result));
        EXPECT_DOUBLE_EQ(result.real, 0 + 1 + 2);
    }
    ASSERT_EQ(g_localsSeen.size(), 6u);
    for (const LocalsSeen& seen : g_localsSeen) {
        EXPECT_EQ(seen.locals, g_localsSeen[0].locals);
        EXPECT_EQ(seen.kinds[0], uint32_t(VALUE_UNSET));
        EXPECT_EQ(seen.kinds[1], uint32_t(VALUE_UNSET));
    }
    // A run given a locals object of the same size (made from a kept one): the object keeps the
    // run's values afterwards.
    QPObjectBase* given = VM_CreateLocalsObject(2, nullptr);
    RValue arg;
    RValue_FromReal(arg, 9);
    RValue_InitUndefined(result);
    EXPECT_TRUE(VM_Execute(VM_CodeRecordCode(0), nullptr, nullptr, &result, given, 1, &arg));
    EXPECT_DOUBLE_EQ(result.real, 9);
    EXPECT_EQ(RValue_Kind(given->denseSlots[0]), uint32_t(VALUE_REAL));
    EXPECT_STREQ(RValue_TextOrEmpty(given->denseSlots[1]), "ab");
    // The calls that follow while the given object is alive get one of their own.
    g_localsSeen.clear();
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result));
    ASSERT_EQ(g_localsSeen.size(), 3u);
    for (const LocalsSeen& seen : g_localsSeen) EXPECT_NE(seen.locals, given);
    EXPECT_DOUBLE_EQ(given->denseSlots[0].real, 9);
    EXPECT_STREQ(RValue_TextOrEmpty(given->denseSlots[1]), "ab");
    VM_FreeLocals(given);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    VM_SetHostHooks(saved);
}

// scr_deep(n): t = n; u = "ab" (with `text`, else t); if (t <= 0) return <local 2, never set, with
// `unsetAtBottom`, else 0>; return scr_deep(t - 1) + t (t read after the inner call). Its locals lie
// on the operand stack once its call sites take the short way, until the string's store makes them
// an object.
BytecodeFunction DeepScript(const char* name, int32_t selfId, bool text, bool unsetAtBottom) {
    BytecodeFunction f(name, 1, 3);
    const int deeper = f.NewLabel();
    f.PushArgument(0).PopLocal(0);
    if (text) f.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(1);
    else f.PushLocal(0).PopLocal(1);
    f.PushLocal(0).PushD(0).Op(VM_OP_SET, kBcDouble, kBcVar, 2 << 8).Branch(VM_OP_BF, deeper);
    if (unsetAtBottom) f.PushLocal(2);
    else ToValue(f, 0);
    f.Ret(kBcVar);
    f.Mark(deeper).PushLocal(0).PushD(1).Op(VM_OP_SUB, kBcDouble, kBcVar);
    CallScript(f, selfId, 1);
    f.PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    return f;
}

// Recursions 600 calls deep of a script that keeps reals, or a real and a string, in its locals:
// the operand stack grows several times under the frames, and each frame still finds its locals
// after its inner call returns (the sum is right); when the innermost call fails, the error leaves
// all the frames, and every string goes with its frame (nothing left behind under the leak checker).
TEST_F(VMProgramTest, LocalsOnTheOperandStackMoveWithItAndGoWithTheirFrames) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);
    struct Case {
        const char* name;
        bool text, unsetAtBottom;
    };
    const Case cases[] = {{"scr_reals", false, false}, {"scr_text", true, false}, {"scr_reals_bad", false, true},
                          {"scr_text_bad", true, true}};
    std::vector<BytecodeFunction> code;
    std::vector<test_module::ScriptSpec> scripts;
    for (int32_t i = 0; i < 4; ++i) {
        code.push_back(DeepScript(cases[i].name, 100000 + i, cases[i].text, cases[i].unsetAtBottom));
        scripts.push_back({cases[i].name, uint32_t(i)});
    }
    for (int32_t i = 0; i < 4; ++i) code.push_back(RunnerOf(cases[i].name, 100000 + i, 600));
    Load(code, scripts);
    for (int32_t i = 0; i < 4; ++i) {
        // The first run resolves the call sites on the way, the second takes the short way throughout.
        for (int run = 0; run < 2; ++run) {
            g_errors.clear();
            RValue result;
            RValue_InitUndefined(result);
            const bool ran = Execute(4 + i, &result);
            if (cases[i].unsetAtBottom) {
                ASSERT_FALSE(g_errors.empty()) << cases[i].name << " run " << run;
                EXPECT_NE(g_errors[0].find("not set before reading it"), std::string::npos) << g_errors[0];
            } else {
                EXPECT_TRUE(ran) << cases[i].name << " run " << run;
                EXPECT_TRUE(g_errors.empty()) << g_errors[0];
                EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
                EXPECT_DOUBLE_EQ(result.real, 600.0 * 601 / 2) << cases[i].name << " run " << run;
            }
            RValue_Release(result);
        }
    }
    VM_SetHostHooks(saved);
}

// The locals each frame of the running state shows as an object (the debugger's views): the running
// callee's own, then its callers' from their frames; -1 for a caller without locals.
std::vector<double> g_viewedLocals;
std::vector<std::string> g_viewedTexts;
void ViewLocals(RValue&, CInstance*, CInstance*, int, RValue*) {
    VMExecState* state = VM_CurrentState();
    auto view = [](QPObjectBase* locals) {
        g_viewedLocals.push_back(locals != nullptr ? locals->denseSlots[0].real : -1);
        if (locals != nullptr) g_viewedTexts.push_back(RValue_TextOrEmpty(locals->denseSlots[1]));
    };
    view(VM_LocalsObject(state));
    uint8_t* at = state->topFrame;
    for (int32_t i = 0; i < state->callDepth && at != nullptr; ++i) {
        const auto* frame = reinterpret_cast<const VMCallFrame*>(at);
        if (frame->identity == nullptr) break;
        view(VM_FrameLocalsObject(state, at));
        if (frame->topFrameDistance < 0) break;
        at += frame->topFrameDistance;
    }
}

// A view of the locals, of the running callee or of a caller, takes them as they are, wherever they
// lie, and the frames go on with the same values afterwards: scr_view(k) keeps k and a string in
// its locals, calls itself down to 0, which views every frame; each then reads its k after the
// call (the sum is right).
TEST_F(VMProgramTest, ViewsOfLocalsSeeEveryFramesValuesAndTheFramesGoOnWithThem) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);
    Builtin_Register("vm_test_view_locals", ViewLocals, 0, 0);
    int32_t id = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_view_locals", &id));
    // scr_view(k): t = k; u = "ab"; if (t <= 0) { view; return 0 } return scr_view(t - 1) + t.
    BytecodeFunction scr("scr_view", 1, 2);
    const int deeper = scr.NewLabel();
    scr.PushArgument(0).PopLocal(0);
    scr.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(1);
    scr.PushLocal(0).PushD(0).Op(VM_OP_SET, kBcDouble, kBcVar, 2 << 8).Branch(VM_OP_BF, deeper);
    scr.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0u).Word(uint32_t(id)).Popz(kBcVar);
    ToValue(scr, 0);
    scr.Ret(kBcVar);
    scr.Mark(deeper).PushLocal(0).PushD(1).Op(VM_OP_SUB, kBcDouble, kBcVar);
    CallScript(scr, 100000, 1);
    scr.PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main");
    ToValue(main, 3);
    CallScript(main, 100000, 1);
    main.Ret(kBcVar);
    Load({scr, main}, {{"scr_view", 0}});
    // The first run resolves the call sites on the way (its outer calls take the general way), the
    // second takes the short way at every call.
    for (int run = 0; run < 2; ++run) {
        g_viewedLocals.clear();
        g_viewedTexts.clear();
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(1, &result)) << "run " << run;
        EXPECT_DOUBLE_EQ(result.real, 6) << "run " << run;
        EXPECT_EQ(g_viewedLocals, (std::vector<double>{0, 1, 2, 3, -1})) << "run " << run;
        EXPECT_EQ(g_viewedTexts, (std::vector<std::string>(4, "ab"))) << "run " << run;
    }
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    VM_SetHostHooks(saved);
}

// Two code objects over the same entry (a script's and an event's, say) share the tables the first
// run made; freeing the one that made them leaves the other running, by direct call and by script
// call.
TEST_F(VMProgramTest, CodeOutlivesTheCodeObjectWhoseRunMadeItsTables) {
    BytecodeFunction add("scr_add", 2);
    add.PushArgument(0).PushArgument(1).Op(VM_OP_ADD, kBcVar, kBcVar).Ret(kBcVar);
    BytecodeFunction main("main");
    ToValue(main, 3);
    ToValue(main, 2);
    CallScript(main, 100000, 2);
    main.Ret(kBcVar);
    Load({add, main}, {{"scr_add", 0}});
    auto* first = new CCode(0, 0);
    RValue args[2];
    RValue_FromReal(args[0], 4);
    RValue_FromReal(args[1], 5);
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(VM_Execute(first, nullptr, nullptr, &result, nullptr, 2, args));
    EXPECT_DOUBLE_EQ(result.real, 9);
    EXPECT_TRUE(Execute(1, &result));
    EXPECT_DOUBLE_EQ(result.real, 5);
    delete first;
    EXPECT_TRUE(Execute(1, &result));
    EXPECT_DOUBLE_EQ(result.real, 5);
    EXPECT_TRUE(Execute(0, &result, 2, args));
    EXPECT_DOUBLE_EQ(result.real, 9);
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

}  // namespace

namespace {

// The fast local forms read the frame's slot block without testing each id: a frame whose locals
// hold fewer slots than the code names (a code entry declaring too few, a supplied locals object)
// runs the same program through the general forms, with the same result.
TEST_F(VMProgramTest, LocalsBeyondTheFramesSlotsKeepTheirValues) {
    // Locals 0 i, 1 s, 2 t: while i < 20 { s = s + i; t = s; i = i + 1 }; return t.
    auto program = [](uint16_t declared) {
        BytecodeFunction f("sum", 0, declared);
        const int top = f.NewLabel(), end = f.NewLabel();
        for (int32_t slot : {0, 1}) {
            ToValue(f, 0);
            f.PopLocal(slot);
        }
        f.Mark(top).PushLocal(0).PushD(20).Op(VM_OP_SET, kBcDouble, kBcVar, 1 << 8).Branch(VM_OP_BF, end);
        f.PushLocal(1).PushLocal(0).Op(VM_OP_ADD, kBcVar, kBcVar).PopLocal(1);
        f.PushLocal(1).PopLocal(2);
        f.PushLocal(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(0).Branch(VM_OP_B, top);
        f.Mark(end).PushLocal(2).Ret(kBcVar);
        return f;
    };
    Load({program(3), program(1)});
    for (int32_t entry : {0, 1}) {
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Execute(entry, &result)) << entry;
        EXPECT_DOUBLE_EQ(result.real, 190) << entry;
        QPObjectBase* supplied = VM_CreateLocalsObject(0, nullptr);
        RValue_InitUndefined(result);
        EXPECT_TRUE(VM_Execute(VM_CodeRecordCode(entry), nullptr, nullptr, &result, supplied, 0, nullptr)) << entry;
        EXPECT_DOUBLE_EQ(result.real, 190) << entry;
        VM_FreeLocals(supplied);
    }
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// What the recording built-in found: whether the frame's locals object kept its dense block through
// the stores, and whether the frame's fast slots still named that block.
struct BlockSeen {
    bool sameBlock;
    bool fastSlotsOnBlock;
};
std::vector<BlockSeen> g_blocksSeen;
// Writes 200 locals past the frame's declared ones into its locals object, by id as a general form
// or a debugger's store does (the object is made first when the locals lie on the operand stack).
void StoreManyLocals(RValue&, CInstance*, CInstance*, int, RValue*) {
    VMExecState* state = VM_CurrentState();
    QPObjectBase* locals = VM_LocalsObject(state);
    ASSERT_NE(locals, nullptr);
    RValue* const block = locals->denseSlots;
    const int32_t first = locals->slotCount;
    for (int32_t id = first; id < first + 200; ++id) RValue_FromReal(*QPObjectBase::SlotById(locals, id), id);
    g_blocksSeen.push_back({locals->denseSlots == block, state->localSlots == locals->denseSlots});
}

// Stores to locals past a frame's declared slots (a general form naming a local the code did not
// declare, a built-in storing into the frame's locals) go to the object's named slots: the dense
// block the fast forms read through the frame stays where it is while the frame runs, whether the
// call made the object or it came from locals on the operand stack (made by a string's store, or by
// the built-in's view). The frame reads its fast locals after the stores (under the address
// sanitizer a moved block would be a read of freed memory).
TEST_F(VMProgramTest, StoresPastTheDeclaredLocalsLeaveTheBlockTheFastFormsRead) {
    static const char* const kStrings[] = {"ab"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i == 0 ? kStrings[0] : nullptr; };
    VM_SetHostHooks(hooks);
    Builtin_Register("vm_test_store_many_locals", StoreManyLocals, 0, 0);
    int32_t storeMany = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_store_many_locals", &storeMany));
    enum Kind { kGeneralForms, kBuiltinOnStackLocals, kStringThenBuiltin };
    struct Case {
        const char* name;
        Kind kind;
        double expected;
    };
    const Case cases[] = {{"scr_general_forms", kGeneralForms, 5 + 6 + 5 + 68},
                          {"scr_builtin_view", kBuiltinOnStackLocals, 5 + 6},
                          {"scr_string_then_builtin", kStringThenBuiltin, 5 + 6}};
    std::vector<BytecodeFunction> code;
    std::vector<test_module::ScriptSpec> scripts;
    for (int32_t i = 0; i < 3; ++i) {
        // scr(k): a = k; b = k + 1; <the stores>; return a + b (+ the first and last general local).
        BytecodeFunction f(cases[i].name, 1, 3);
        f.PushArgument(0).PopLocal(0);
        f.PushArgument(0).PushD(1).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(1);
        if (cases[i].kind == kGeneralForms) {
            for (int32_t id = 5000; id < 5064; ++id) f.PushArgument(0).PushD(id - 5000).Op(VM_OP_ADD, kBcDouble, kBcVar).PopLocal(id);
        } else {
            if (cases[i].kind == kStringThenBuiltin)
                f.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar).PopLocal(2);
            f.Op(VM_OP_CALL_OPERAND, kBcInt, 0, 0u).Word(uint32_t(storeMany)).Popz(kBcVar);
        }
        f.PushLocal(0).PushLocal(1).Op(VM_OP_ADD, kBcVar, kBcVar);
        if (cases[i].kind == kGeneralForms)
            f.PushLocal(5000).Op(VM_OP_ADD, kBcVar, kBcVar).PushLocal(5063).Op(VM_OP_ADD, kBcVar, kBcVar);
        f.Ret(kBcVar);
        code.push_back(f);
        scripts.push_back({cases[i].name, uint32_t(i)});
    }
    for (int32_t i = 0; i < 3; ++i) code.push_back(RunnerOf(cases[i].name, 100000 + i, 5));
    Load(code, scripts);
    for (int32_t i = 0; i < 3; ++i) {
        // The first run resolves the call site, the second takes the short way.
        for (int run = 0; run < 2; ++run) {
            g_blocksSeen.clear();
            RValue result;
            RValue_InitUndefined(result);
            EXPECT_TRUE(Execute(3 + i, &result)) << cases[i].name << " run " << run;
            EXPECT_DOUBLE_EQ(result.real, cases[i].expected) << cases[i].name << " run " << run;
            for (const BlockSeen& seen : g_blocksSeen) {
                EXPECT_TRUE(seen.sameBlock) << cases[i].name << " run " << run;
                EXPECT_TRUE(seen.fastSlotsOnBlock) << cases[i].name << " run " << run;
            }
            EXPECT_EQ(g_blocksSeen.size(), cases[i].kind == kGeneralForms ? 0u : 1u) << cases[i].name;
        }
    }
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    VM_SetHostHooks(saved);
}

// An evaluation whose budget runs out inside a script it called (a frame below the evaluation's
// own): the called script's stack, a string under a string record, goes with its frame, and so do
// its locals and arguments.
TEST_F(VMProgramTest, AnEvaluationStoppedInsideACalledScriptReleasesThatScriptsStack) {
    // scr_spin(a): t = string(a); <a string value, a string record>; loop forever.
    BytecodeFunction spin("scr_spin", 1, 1);
    spin.PushArgument(0).PopLocal(0);
    spin.PushI(5).Op(VM_OP_CONV, kBcInt, kBcString).Op(VM_OP_CONV, kBcString, kBcVar);
    spin.PushI(6).Op(VM_OP_CONV, kBcInt, kBcString);
    const int top = spin.NewLabel();
    spin.Mark(top).Branch(VM_OP_B, top);
    BytecodeFunction main("main");
    main.PushI(7).Op(VM_OP_CONV, kBcInt, kBcString).Op(VM_OP_CONV, kBcString, kBcVar);
    CallScript(main, 100000, 1);
    main.Ret(kBcVar);
    Load({spin, main}, {{"scr_spin", 0}});
    std::string error;
    ASSERT_TRUE(main.Finish(&error)) << error;
    const bool quiet = Error_State().quietMode;
    Error_State().quietMode = true;
    const int64_t before = ScriptString_LiveRecords();
    RValue result;
    RValue_FromReal(result, -1);
    EXPECT_FALSE(VM_Evaluate(main.Bytes().data(), int32_t(main.Bytes().size()), nullptr, nullptr, nullptr, &result, 200));
    RValue_Release(result);
    EXPECT_EQ(ScriptString_LiveRecords(), before);
    Error_State().quietMode = quiet;
    VM_ErrorOccurred() = false;
}

// ---- try records ----

int32_t BuiltinIdFor(const char* name) {
    int32_t id = -1;
    if (!Builtin_FindId("@@try_hook@@", &id)) LanguageBuiltins_Register();
    if (!Builtin_FindId(name, &id)) return -1;
    return id;
}
void CallBuiltinId(BytecodeFunction& f, int32_t id, int32_t argc) {
    f.Op(VM_OP_CALL_OPERAND, kBcInt, 0, uint32_t(argc)).Word(uint32_t(id));
}

int g_marks = 0;
void CountMark(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_marks; }

// A try record whose catch position is no instruction start (inside an operand, past the end,
// before the start) is refused with an error naming the code and the offset of the hook's call,
// and the run goes no further. Positions the check can follow are refused before anything runs; a
// computed one when the record would be pushed.
TEST_F(VMProgramTest, ATryRecordWhoseTargetIsNoInstructionIsRefused) {
    const int32_t tryHook = BuiltinIdFor("@@try_hook@@");
    ASSERT_GE(tryHook, 0);
    Builtin_Register("vm_test_count_mark", CountMark, 0, 0);
    int32_t mark = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_count_mark", &mark));
    struct Case {
        const char* what;
        int32_t position;
        bool computed;
        int marks;  // calls of the mark before the refusal
        const char* text;
    };
    // Offset 4 is the operand of the first instruction (the mark's call).
    const Case cases[] = {
        {"inside an operand", 4, false, 0, "try handler position 4 is not an instruction"},
        {"past the end", 4096, false, 0, "try handler position 4096 is not an instruction"},
        {"before the start", -8, false, 0, "try handler position -8 is not an instruction"},
        {"computed, inside an operand", 4, true, 1, "try target 4 / -1 at offset "},
    };
    for (const Case& c : cases) {
        BytecodeFunction main("main");
        CallBuiltinId(main, mark, 0);
        main.Popz(kBcVar);
        main.PushI(-1).Op(VM_OP_CONV, kBcInt, kBcVar);  // no finally
        if (c.computed) main.PushI(c.position - 1).PushI(1).Op(VM_OP_ADD, kBcInt, kBcInt);
        else main.PushI(c.position);
        main.Op(VM_OP_CONV, kBcInt, kBcVar);
        const int32_t hookAt = main.Size();
        CallBuiltinId(main, tryHook, 2);
        main.Popz(kBcVar);
        CallBuiltinId(main, mark, 0);
        main.Popz(kBcVar);
        main.PushD(1).Ret(kBcDouble);
        Load({main});
        g_errors.clear();
        g_marks = 0;
        RValue result;
        RValue_FromReal(result, -12345);
        EXPECT_FALSE(Execute(0, &result)) << c.what;
        EXPECT_DOUBLE_EQ(result.real, -12345) << c.what;
        EXPECT_EQ(g_marks, c.marks) << c.what;
        ASSERT_EQ(g_errors.size(), 1u) << c.what;
        const std::string& error = g_errors[0];
        EXPECT_EQ(error.rfind("main: ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("at offset " + std::to_string(hookAt)), std::string::npos) << c.what << ": " << error;
        VM_FreeCodeRecords();
    }
}

// A run that ends by an exception leaving it hands its arguments back as it holds them. The native
// body below runs the callee over values it owns (a native running a script, as script_execute
// does); the callee stores a string over the array and a real over the string, then throws, and
// the native's caller catches. The native's values are then the callee's: each has one owner (the
// sanitizers see a release of a freed array and a leaked string otherwise).
struct HandedBack {
    uint32_t kinds[2];
    std::string text;
    double real;
};
HandedBack g_handedBack;
void RunCalleeOverOwnValues(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue values[2];
    values[0].array = Array_New();
    values[0].flags = 0;
    values[0].kind = VALUE_ARRAY;
    values[0].array->SetLength(3);
    RValue_FromText(values[1], "kept");
    VM_Execute(VM_CodeRecordCode(0), nullptr, nullptr, &result, nullptr, 2, values);
    g_handedBack = {{RValue_Kind(values[0]), RValue_Kind(values[1])}, RValue_TextOrEmpty(values[0]), values[1].real};
    RValue_Release(values[0]);
    RValue_Release(values[1]);
}

TEST_F(VMProgramTest, ArgumentsWrittenBeforeAThrowAreHandedBackToTheCaller) {
    static const char* const kStrings[] = {"fresh", "thrown"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i >= 0 && i < 2 ? kStrings[i] : nullptr; };
    VM_SetHostHooks(hooks);
    const int32_t tryHook = BuiltinIdFor("@@try_hook@@");
    const int32_t tryUnhook = BuiltinIdFor("@@try_unhook@@");
    const int32_t finishCatch = BuiltinIdFor("@@finish_catch@@");
    const int32_t thrower = BuiltinIdFor("@@throw@@");
    ASSERT_TRUE(tryHook >= 0 && tryUnhook >= 0 && finishCatch >= 0 && thrower >= 0);
    Builtin_Register("vm_test_run_callee", RunCalleeOverOwnValues, 0, 0);
    int32_t runCallee = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_run_callee", &runCallee));

    // callee(a, b): a := "fresh"; b := 5; throw "thrown"; (not reached) return 0.
    BytecodeFunction callee("callee", 2);
    callee.Op(VM_OP_PUSH, kBcString).Word(0).Op(VM_OP_CONV, kBcString, kBcVar);
    callee.Op(VM_OP_POP, kBcVar, kBcVar, uint16_t(kScopeArgument)).Word(0xA0000000u);
    callee.PushD(5).Op(VM_OP_POP, kBcVar, kBcDouble, uint16_t(kScopeArgument)).Word(0xA0000001u);
    callee.Op(VM_OP_PUSH, kBcString).Word(1).Op(VM_OP_CONV, kBcString, kBcVar);
    CallBuiltinId(callee, thrower, 1);
    callee.Popz(kBcVar).PushD(0).Ret(kBcDouble);
    // main: try { run_callee() } catch (e) { return e }; return -1.
    BytecodeFunction main("main");
    const int caught = main.NewLabel();
    main.PushI(-1).Op(VM_OP_CONV, kBcInt, kBcVar).PushLabel(caught).Op(VM_OP_CONV, kBcInt, kBcVar);
    CallBuiltinId(main, tryHook, 2);
    main.Popz(kBcVar);
    CallBuiltinId(main, runCallee, 0);
    main.Popz(kBcVar);
    CallBuiltinId(main, tryUnhook, 0);
    main.Popz(kBcVar).PushD(-1).Ret(kBcDouble);
    main.Mark(caught);
    CallBuiltinId(main, tryUnhook, 0);
    main.Popz(kBcVar);
    CallBuiltinId(main, finishCatch, 0);
    main.Popz(kBcVar);
    main.Ret(kBcVar);  // the exception value the handler was given
    Load({callee, main});

    g_handedBack = {};
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Execute(1, &result));
    EXPECT_TRUE(g_errors.empty()) << g_errors[0];
    EXPECT_STREQ(RValue_TextOrEmpty(result), "thrown");
    RValue_Release(result);
    EXPECT_EQ(g_handedBack.kinds[0], uint32_t(VALUE_STRING));
    EXPECT_EQ(g_handedBack.text, "fresh");
    EXPECT_EQ(g_handedBack.kinds[1], uint32_t(VALUE_REAL));
    EXPECT_DOUBLE_EQ(g_handedBack.real, 5);
    VM_SetHostHooks(saved);
}

// What a throw leaves on the operand stack above a try's position goes as the handler resumes:
// strings and values pushed in the try's frame, the stacks of the frames between the try and the
// throw, and the arguments of a native that ran a script over its own stack slots (the callee's
// writes to its arguments come back into them). Each string has one owner: the count of live string
// records comes back to where it was, with no release of a freed record.
void RunOverStackArguments(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // callee(a, b) is code 0: it runs over the caller's slots, as the built-in that runs a script does.
    VM_Execute(VM_CodeRecordCode(0), nullptr, nullptr, &result, nullptr, argc, args);
}

TEST_F(VMProgramTest, WhatAThrowLeavesOnTheStackGoesWhenTheHandlerResumes) {
    static const char* const kStrings[] = {"a", "b", "c", "thrown", "fresh"};
    VMHostHooks hooks = VM_HostHooks();
    const VMHostHooks saved = hooks;
    hooks.dataString = [](int32_t i) -> const char* { return i >= 0 && i < 5 ? kStrings[i] : nullptr; };
    VM_SetHostHooks(hooks);
    const int32_t tryHook = BuiltinIdFor("@@try_hook@@");
    const int32_t tryUnhook = BuiltinIdFor("@@try_unhook@@");
    const int32_t finishCatch = BuiltinIdFor("@@finish_catch@@");
    const int32_t thrower = BuiltinIdFor("@@throw@@");
    ASSERT_TRUE(tryHook >= 0 && tryUnhook >= 0 && finishCatch >= 0 && thrower >= 0);
    Builtin_Register("vm_test_run_over_stack_arguments", RunOverStackArguments, -1, 0);
    int32_t runOver = -1;
    ASSERT_TRUE(Builtin_FindId("vm_test_run_over_stack_arguments", &runOver));

    auto pushString = [](BytecodeFunction& f, uint32_t i) -> BytecodeFunction& {
        return f.Op(VM_OP_PUSH, kBcString).Word(i);
    };
    auto pushValue = [&](BytecodeFunction& f, uint32_t i) -> BytecodeFunction& {
        return pushString(f, i).Op(VM_OP_CONV, kBcString, kBcVar);
    };
    auto throwThrown = [&](BytecodeFunction& f) {
        pushValue(f, 3);
        CallBuiltinId(f, thrower, 1);
        f.Popz(kBcVar);
    };
    // main: try { body } catch (e) { return e }; return -1. The body leaves the stack as it found it.
    auto tryAround = [&](BytecodeFunction& main, const std::function<void(BytecodeFunction&)>& body) {
        const int caught = main.NewLabel();
        main.PushD(1).PushI(2);  // below the try: left alone
        main.PushI(-1).Op(VM_OP_CONV, kBcInt, kBcVar).PushLabel(caught).Op(VM_OP_CONV, kBcInt, kBcVar);
        CallBuiltinId(main, tryHook, 2);
        main.Popz(kBcVar);
        body(main);
        CallBuiltinId(main, tryUnhook, 0);
        main.Popz(kBcVar).PushD(-1).Ret(kBcDouble);
        main.Mark(caught);
        CallBuiltinId(main, tryUnhook, 0);
        main.Popz(kBcVar);
        CallBuiltinId(main, finishCatch, 0);
        main.Popz(kBcVar);
        main.Ret(kBcVar);
    };

    struct Case {
        const char* what;
        std::function<void(std::vector<BytecodeFunction>&, std::vector<test_module::ScriptSpec>&)> build;
        int32_t mainIndex;
    };
    const Case cases[] = {
        {"a string, a number and a value pushed in the try's frame",
         [&](std::vector<BytecodeFunction>& fs, std::vector<test_module::ScriptSpec>&) {
             BytecodeFunction main("main");
             tryAround(main, [&](BytecodeFunction& f) {
                 pushString(f, 0).PushI(7);
                 pushValue(f, 1);
                 throwThrown(f);
                 f.Popz(kBcVar).Popz(kBcInt).Popz(kBcString);
             });
             fs.push_back(main);
         },
         0},
        {"frames between the try and the throw, each with strings on its stack",
         [&](std::vector<BytecodeFunction>& fs, std::vector<test_module::ScriptSpec>& scripts) {
             // scr_outer: "b" + scr_inner(); scr_inner: "c" + throw.
             BytecodeFunction outer("scr_outer");
             pushString(outer, 1);
             CallScript(outer, 100001, 0);
             outer.Popz(kBcVar).Popz(kBcString).PushD(0).Ret(kBcDouble);
             BytecodeFunction inner("scr_inner");
             pushValue(inner, 2).PushD(3);
             throwThrown(inner);
             inner.Popz(kBcDouble).Popz(kBcVar).PushD(0).Ret(kBcDouble);
             BytecodeFunction main("main");
             tryAround(main, [&](BytecodeFunction& f) {
                 pushValue(f, 0);
                 CallScript(f, 100000, 0);
                 f.Popz(kBcVar).Popz(kBcVar);
             });
             fs.push_back(outer);
             fs.push_back(inner);
             fs.push_back(main);
             scripts = {{"scr_outer", 0}, {"scr_inner", 1}};
         },
         2},
        {"a native's arguments that a script it ran wrote to before throwing",
         [&](std::vector<BytecodeFunction>& fs, std::vector<test_module::ScriptSpec>&) {
             // callee(a, b): a := "fresh"; b := 5; throw "thrown".
             BytecodeFunction callee("callee", 2);
             pushValue(callee, 4).Op(VM_OP_POP, kBcVar, kBcVar, uint16_t(kScopeArgument)).Word(0xA0000000u);
             callee.PushD(5).Op(VM_OP_POP, kBcVar, kBcDouble, uint16_t(kScopeArgument)).Word(0xA0000001u);
             throwThrown(callee);
             callee.PushD(0).Ret(kBcDouble);
             BytecodeFunction main("main");
             tryAround(main, [&](BytecodeFunction& f) {
                 pushString(f, 0);
                 pushValue(f, 2);
                 pushValue(f, 1);
                 CallBuiltinId(f, runOver, 2);
                 f.Popz(kBcVar).Popz(kBcString);
             });
             fs.push_back(callee);
             fs.push_back(main);
         },
         1},
    };
    for (const Case& c : cases) {
        std::vector<BytecodeFunction> functions;
        std::vector<test_module::ScriptSpec> scripts;
        c.build(functions, scripts);
        Load(functions, scripts);
        g_errors.clear();
        // The first run may make records that stay (the exception's state keeps its last value):
        // the second must leave the count where the first did.
        int64_t live[2] = {};
        for (int64_t& after : live) {
            RValue result;
            RValue_InitUndefined(result);
            EXPECT_TRUE(Execute(c.mainIndex, &result)) << c.what;
            EXPECT_TRUE(g_errors.empty()) << c.what << ": " << g_errors[0];
            EXPECT_STREQ(RValue_TextOrEmpty(result), "thrown") << c.what;
            RValue_Release(result);
            after = ScriptString_LiveRecords();
        }
        EXPECT_EQ(live[1], live[0]) << c.what;
        Script_Free();
        VM_FreeCodeRecords();
    }
    VM_SetHostHooks(saved);
}

}  // namespace
