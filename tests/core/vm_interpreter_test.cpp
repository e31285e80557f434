// The bytecode interpreter run on hand-assembled code entries.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bytecode_assembler.h"
#include "core/compiled_code.h"
#include "core/script_array.h"
#include "core/script_error.h"
#include "core/script_string.h"
#include "core/scripts.h"
#include "core/vm/vm.h"
#include "core/vm/vm_handlers.h"
#include "core/vm/vm_code.h"
#include "script_test_module.h"

namespace {

std::vector<std::string> g_errors;
void RecordError(const char* text) { g_errors.emplace_back(text); }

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
                state.name = "typed";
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
