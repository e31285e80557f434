// The bytecode interpreter run on hand-assembled code entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/compiled_code.h"
#include "core/script_error.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"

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

}  // namespace
