// The extension and DLL built-ins: argument checks that raise before anything is loaded, package
// options by name, and the define, call and free cycle of a library function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "extension_records.h"
#include "support/extension_test_support.h"
#include "support/game_data_fixture.h"
#include "support/gc_test_support.h"
#include "system/extension_builtins.h"
#include "test_paths.h"

using namespace gamedata;

namespace {

// Calls the extension and DLL built-ins the way a script would, with a list of values and one
// result slot. Text and Number append arguments to m_args in call order, and Run hands them to a
// built-in, empties the list and returns a reference to m_result. Each test therefore builds its
// arguments afresh before every Run, and reads the returned reference before the next Run writes
// over it.
class ExtensionBuiltinsTest : public LibrarySuite<ExtensionBuiltinsTest> {
public:
    static void SetUpTestSuite() { OpenDirectory("extension-builtins", {{QP_TEST_LIBRARY, "libtx.so"}}); }
    // The fixture's own values go first, so that no argument or result still holds a text, array
    // or struct when the heap is emptied.
    void TearDown() override {
        Clear();
        RValue_Release(m_result);
        Extension_FreeAll();
        GcTest_EmptyHeap();
        GcTest_RestoreDefaults();
    }

    // Releases each value before the vector drops it. An empty list is fine, so TearDown can call
    // this after Run has already done so.
    void Clear() {
        for (RValue& value : m_args) RValue_Release(value);
        m_args.clear();
    }
    ExtensionBuiltinsTest& Text(const char* text) {
        m_args.emplace_back();
        RValue_FromText(m_args.back(), text);
        return *this;
    }
    ExtensionBuiltinsTest& Number(double number) {
        m_args.emplace_back();
        RValue_FromReal(m_args.back(), number);
        return *this;
    }
    // Self and other are null. The arguments are released before the result is returned, so a
    // result must not depend on them.
    RValue& Run(BuiltinFn builtin) {
        builtin(m_result, nullptr, nullptr, static_cast<int>(m_args.size()), m_args.data());
        Clear();
        return m_result;
    }

    std::vector<RValue> m_args;
    RValue m_result{0.0, 0, VALUE_UNDEFINED};
};

TEST_F(ExtensionBuiltinsTest, ExternalDefineChecksItsArgumentsBeforeLoading) {
    ExtensionCapture capture;
    // Compared as a difference, since earlier tests may have left definitions behind.
    const int32_t defined = DLL_Count();
    struct Case {
        std::vector<double> types;  // after the four leading arguments: the declared count, then the types
        const char* error;
    };
    // A valid call has 5 + n arguments for a declared count of n. The first case passes 4 + 4 = 8
    // where a count of 2 needs 7, and the second stops before the count. The last two have
    // matching counts, so they reach the later checks: 17 is above 16, and the third of five types
    // is 1, a text.
    const std::vector<Case> cases = {
        {{2, 0, 0, 0}, "Wrong number of arguments to external_define()"},  // six arguments, two declared
        {{}, "Wrong number of arguments to external_define()"},
        {{17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "DLL functions can have at most 16 arguments"},
        {{5, 0, 0, 1, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the comparison below sees exactly one error.
        capture.Errors().clear();
        Text("libtx.so").Text("tx_sum5").Number(0).Number(0);
        for (double value : c.types) Number(value);
        RValue& result = Run(F_ExternalDefine);
        EXPECT_EQ(result.real, -1.0);
        EXPECT_EQ(capture.Errors(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(capture.Count("dlopen"), 0);
    EXPECT_EQ(DLL_Count(), defined);  // nothing was defined or loaded
}

TEST_F(ExtensionBuiltinsTest, DefineCallAndFreeALibraryFunction) {
    ExtensionCapture capture;
    Text("libtx.so").Text("tx_concat").Number(0).Number(1).Number(2).Number(1).Number(1);
    const double id = Run(F_ExternalDefine).real;
    ASSERT_GE(id, 0);
    // Run emptied the list, so the same seven arguments are given again.
    Text("libtx.so").Text("tx_concat").Number(0).Number(1).Number(2).Number(1).Number(1);
    EXPECT_EQ(Run(F_ExternalDefine).real, id);  // the same function twice: the same id
    Number(id).Text("ab").Text("cd");
    EXPECT_STREQ(RValue_TextOrNull(Run(F_ExternalCall)), "abcd");
    // An id that names no function answers -1, unlike the freed function below, which answers 0.
    Number(-1).Text("ab");
    EXPECT_EQ(Run(F_ExternalCall).real, -1.0);
    // Freeing goes by library name, not by function id. The old id can still be passed afterwards,
    // but the call yields the real 0 instead of a text.
    Text("libtx.so");
    Run(F_ExternalFree);
    Number(id).Text("ab").Text("cd");
    RValue& after = Run(F_ExternalCall);
    EXPECT_EQ(RValue_Kind(after), VALUE_REAL);
    EXPECT_EQ(after.real, 0.0);

    Text("libtx.so").Text("tx_missing").Number(0).Number(0).Number(0);
    EXPECT_EQ(Run(F_ExternalDefine).real, -1.0);
    // One error for the whole test: neither the call with id -1 nor the call after the free raised
    // any.
    EXPECT_EQ(capture.Errors(), std::vector<std::string>{"Error defining an external function."});
}

TEST_F(ExtensionBuiltinsTest, PackageOptionsByName) {
    ExtensionPackageRecord package;
    package.name = "pkg";
    package.options = {{"flag", "True", 0}, {"ratio", "0.5", 1}};
    GameDataBuilder builder;
    WriteExtensions(builder, {package});
    BuiltGameData data;
    ASSERT_TRUE(data.Build(builder));
    const DataChunk* chunk = data.Find("EXTN");
    std::string error;
    ASSERT_TRUE(Extension_LoadPackages(data.bytes.data(), data.bytes.size(), chunk->payloadOffset, chunk->size, &error));

    Text("pkg");
    EXPECT_EQ(Run(F_ExtensionExists).real, 1.0);
    Text("other");
    EXPECT_EQ(Run(F_ExtensionExists).real, 0.0);
    Text("pkg");
    RValue& count = Run(F_ExtensionGetOptionCount);
    EXPECT_EQ(RValue_Kind(count), VALUE_INT64);
    EXPECT_EQ(count.i64, 2);
    Text("other");
    EXPECT_EQ(RValue_Kind(Run(F_ExtensionGetOptionCount)), VALUE_UNDEFINED);  // not -1
    Text("pkg").Text("ratio");
    // 0.5 is exact in single precision too, so the comparison can be exact.
    EXPECT_EQ(Run(F_ExtensionGetOptionValue).real, 0.5);
    Text("pkg").Text("flag");
    EXPECT_EQ(RValue_Kind(Run(F_ExtensionGetOptionValue)), VALUE_BOOL);
    Text("pkg");
    EXPECT_EQ(Run(F_ExtensionGetOptionNames).array->Length(), 2);
    Text("pkg");
    EXPECT_EQ(RValue_Kind(Run(F_ExtensionGetOptions)), VALUE_OBJECT);

    // Opened only now, so that it holds just the two errors of the wrong argument counts.
    ExtensionCapture capture;
    // One argument too many raises the error but still answers the count, while one too few,
    // below, leaves the result undefined.
    Text("pkg").Text("flag");
    EXPECT_EQ(RValue_Kind(Run(F_ExtensionGetOptionCount)), VALUE_INT64);
    Text("pkg");
    EXPECT_EQ(RValue_Kind(Run(F_ExtensionGetOptionValue)), VALUE_UNDEFINED);
    EXPECT_EQ(capture.Errors(), (std::vector<std::string>{
                                    "extension_get_option_count() - requires one argument to be passed in",
                                    "extension_get_option_value() - requires two arguments to be passed in"}));
}

}  // namespace
