// Native library functions: defining, calling with every argument pattern, the built-in signature,
// freeing, loading only from the program directory, name variants, and the diagnosis of a file
// that does not load.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extension/extension_interface.h"
#include "core/runtime/script_string.h"
#include "support/extension_test_support.h"
#include "test_paths.h"

namespace {

// Numbers and texts as script values.
struct Arg {
    // Chooses the live field: chars when true, number when false.
    bool text;
    double number;
    const char* chars;
};
Arg N(double value) { return {false, value, nullptr}; }
Arg T(const char* value) { return {true, 0, value}; }

// Tests define entry points through Define, which gives an index or -1, then run them through
// Call. Arguments and result stay in the fixture, so they remain readable after the call.
class DllFunctionTest : public LibrarySuite<DllFunctionTest> {
protected:
    static void SetUpTestSuite() { OpenDirectory("dll-functions", {{QP_TEST_LIBRARY, "libtx.so"}}); }
    // Runs even when an ASSERT leaves a test early, so the stub switch cannot stay on for the next
    // test.
    void TearDown() override {
        DLL_SetCallsStubbed(false);
        for (RValue& value : m_args) RValue_Release(value);
        RValue_Release(m_result);
    }

    // The flags give the signature: one entry for each argument, 1 for text and 0 for a number,
    // with the argument count taken from the vector's size. So {0, 1} defines a number followed by
    // a text.
    int32_t Define(const char* entry, std::vector<int32_t> textFlags, bool textResult, const char* library = "libtx.so") {
        return DLL_Define(library, entry, static_cast<int32_t>(textFlags.size()), textFlags.data(), textResult);
    }
    // Calls the function and leaves its result in m_result.
    RValue& Call(int32_t index, const std::vector<Arg>& args) {
        // The previous call's arguments are released only here or in TearDown. The returned
        // reference is m_result itself, so the next Call overwrites what an earlier one returned.
        for (RValue& value : m_args) RValue_Release(value);
        m_args.clear();
        for (const Arg& arg : args) {
            RValue value;
            if (arg.text) {
                RValue_FromText(value, arg.chars);
            } else {
                RValue_FromReal(value, arg.number);
            }
            m_args.push_back(value);
        }
        DLL_Call(nullptr, nullptr, index, static_cast<int32_t>(m_args.size()), m_args.data(), m_result);
        return m_result;
    }
    double CallNumber(const char* entry) {
        const int32_t index = Define(entry, {}, false);
        // NAN stands for a result that is not a number. It equals nothing, itself included, so a
        // later EXPECT_EQ on it fails instead of passing by chance.
        return RValue_Kind(Call(index, {})) == VALUE_REAL ? m_result.real : NAN;
    }

    std::vector<RValue> m_args;
    // Zeroed at the start because TearDown releases it even in tests that never make a call.
    RValue m_result{};
};

TEST_F(DllFunctionTest, EveryArgumentPatternReachesTheEntryPoint) {
    struct Case {
        const char* entry;
        std::vector<int32_t> flags;
        bool textResult;
        std::vector<Arg> args;
        double number;        // for number results
        const char* text;     // for text results
    };
    // Text and numbers mix only up to four arguments; the five and sixteen argument cases are all
    // numbers, the limits that the refusal test checks from the other side. The expected totals
    // are sums of squares, not plain sums: 1+4+9+16+25 = 55 where a plain sum gives 15, and 1496
    // for 1 to 16 where it gives 136.
    const std::vector<Case> cases = {
        {"tx_none", {}, false, {}, 42, nullptr},
        {"tx_add", {0, 0}, false, {N(2.5), N(3)}, 5.5, nullptr},
        {"tx_length", {1}, false, {T("abcd")}, 4, nullptr},
        {"tx_concat", {1, 1}, true, {T("ab"), T("cd")}, 0, "abcd"},
        {"tx_mixed", {0, 1, 0, 1}, true, {N(1.5), T("x"), N(-2), T("y")}, 0, "1.5|x|-2|y"},
        {"tx_sum5", {0, 0, 0, 0, 0}, false, {N(1), N(2), N(3), N(4), N(5)}, 55, nullptr},
        {"tx_sum16", std::vector<int32_t>(16, 0), false,
         {N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11), N(12), N(13), N(14), N(15), N(16)},
         1496, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const int32_t index = Define(c.entry, c.flags, c.textResult);
        // An assertion, because the next line reads the record behind this index.
        ASSERT_GE(index, 0);
        EXPECT_EQ(DLL_GetFunction(index)->callForm, DLL_CALL_PLAIN);
        RValue& result = Call(index, c.args);
        if (c.textResult) {
            // The kind is settled before the value is read, since text and number are read in
            // different ways.
            ASSERT_EQ(RValue_Kind(result), VALUE_STRING);
            EXPECT_STREQ(RValue_TextOrNull(result), c.text);
        } else {
            ASSERT_EQ(RValue_Kind(result), VALUE_REAL);
            EXPECT_EQ(result.real, c.number);
        }
    }
}

TEST_F(DllFunctionTest, NullTextResultIsAStringWithoutText) {
    const int32_t index = Define("tx_null_text", {}, true);
    RValue& result = Call(index, {});
    ASSERT_EQ(RValue_Kind(result), VALUE_STRING);
    // TextOrNull keeps a null text apart from an empty one, which a comparison with "" would not
    // show.
    EXPECT_EQ(RValue_TextOrNull(result), nullptr);
}

TEST_F(DllFunctionTest, SignaturesThatCannotBeCalledAreRefusedAtDefinition) {
    ExtensionCapture capture;
    // One text among five arguments is enough for refusal; tx_mixed with four and tx_sum5 with
    // numbers only are both accepted.
    EXPECT_EQ(Define("tx_sum5", {0, 0, 1, 0, 0}, false), -1);
    EXPECT_EQ(capture.Count("ERROR :: DLL_Define :: function tx_sum5 has more than 4 parameters and they are not "
                            "all numbers"),
              1);
    // Seventeen is one past the limit; the same entry with sixteen flags is defined and called
    // above.
    EXPECT_EQ(Define("tx_sum16", std::vector<int32_t>(17, 0), false), -1);
    EXPECT_EQ(capture.Count("ERROR :: DLL_Define :: function tx_sum16 has too many parameters (limit 16) - has 17"), 1);
    EXPECT_EQ(Define("tx_missing", {0}, false), -1);
    EXPECT_EQ(capture.Count("Could not find function \"tx_missing\" in \"" + Directory().Path() +
                            "libtx.so\" with argument types [0]."),
              1);
}

TEST_F(DllFunctionTest, CallsAnswerZeroForAWrongCountTheExtSwitchOrAnUnknownIndex) {
    const int32_t add = Define("tx_add", {0, 0}, false);
    EXPECT_EQ(Call(add, {N(1)}).real, 0.0);
    EXPECT_EQ(Call(add, {N(1), N(2), N(3)}).real, 0.0);
    // The same arguments give 0 with the switch on and 3 once it is off, so the zero comes from
    // the switch and not from the definition.
    DLL_SetCallsStubbed(true);
    EXPECT_EQ(Call(add, {N(1), N(2)}).real, 0.0);
    DLL_SetCallsStubbed(false);
    EXPECT_EQ(Call(add, {N(1), N(2)}).real, 3.0);
    // The number of definitions serves as an index that no definition has. The kind is checked
    // first, so the zero is known to be a real number.
    EXPECT_EQ(RValue_Kind(Call(DLL_Count(), {})), VALUE_REAL);
    EXPECT_EQ(m_result.real, 0.0);
}

TEST_F(DllFunctionTest, RedefiningSharesTheIndexWithTheNewSignature) {
    // Library and entry name decide the index, not the signature. The second definition changes
    // the shared record, so holders of the first index also get the one-argument form.
    const int32_t first = Define("tx_add", {0, 0}, false);
    const int32_t second = Define("tx_add", {0}, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(DLL_GetFunction(second)->argCount, 1);
    EXPECT_EQ(Call(second, {N(1), N(2)}).real, 0.0);  // the definition now takes one argument
}

TEST_F(DllFunctionTest, RegisterCallbacksRunsAtEachDefinitionWithTheTableRoutines) {
    static int s_posts = 0;
    // Must be installed before the definitions below, as the library receives the table routines
    // while tx_RegisterCallbacks is being defined.
    Extension_SetInterfaceFiller([](QPRunnerInterface* table) {
        table->asyncPostMap = [](int32_t, int32_t) { ++s_posts; };
    });
    // The count is kept inside the library and may already be above zero, so only the difference
    // is tested. Two definitions add 2 although they share one index.
    const double before = CallNumber("tx_registrations");
    const int32_t a = Define("tx_RegisterCallbacks", {0, 0, 0, 0}, false);
    const int32_t b = Define("tx_RegisterCallbacks", {0, 0, 0, 0}, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(CallNumber("tx_registrations"), before + 2);
    QPRunnerInterface table{};
    // Filled by the same filler, this second table shows which pointer the library should have
    // kept.
    Extension_FillInterface(&table);
    const int32_t post = Define("tx_registered_post", {}, true);
    ASSERT_GE(post, 0);
    DLL_RFunction* record = DLL_GetFunction(post);
    // Calls the entry directly because it returns a function pointer; DLL_Call would treat the
    // result as text under this definition.
    auto kept = reinterpret_cast<void* (*)()>(record->entry)();
    EXPECT_EQ(kept, reinterpret_cast<void*>(table.asyncPostMap));
    // The filler is global state and would otherwise stay in place for later tests.
    Extension_SetInterfaceFiller(nullptr);
}

TEST_F(DllFunctionTest, BuiltinSignatureIsFoundByItsCppNameAndGetsTheValues) {
    const int32_t index = Define("tx_builtin", {}, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(DLL_GetFunction(index)->callForm, DLL_CALL_BUILTIN);
    // Three values reach a function defined with no arguments; a plain call form would answer 0
    // for that mismatch.
    EXPECT_EQ(Call(index, {N(7), T("x"), N(1)}).real, 37.0);  // no count check
}

TEST_F(DllFunctionTest, FreedLibrariesAnswerZeroUntilDefinedAgain) {
    ProgramDirectory own("dll-free");
    // A separate file name keeps DLL_Free away from libtx.so, which the other tests use.
    own.Copy(QP_TEST_LIBRARY, "libfree.so");
    const int32_t index = Define("tx_none", {}, false, "libfree.so");
    const int32_t other = Define("tx_add", {0, 0}, false, "libfree.so");
    EXPECT_EQ(Call(index, {}).real, 42.0);
    DLL_Free("libfree.so");
    // Freeing clears the module but keeps the record, so old indexes remain valid to call and
    // answer 0. Defining the entry again loads the library under the same index.
    EXPECT_EQ(DLL_GetFunction(index)->module, nullptr);
    EXPECT_EQ(Call(index, {}).real, 0.0);
    EXPECT_EQ(Call(other, {N(1), N(2)}).real, 0.0);
    EXPECT_EQ(Define("tx_none", {}, false, "libfree.so"), index);
    EXPECT_EQ(Call(index, {}).real, 42.0);
}

TEST_F(DllFunctionTest, LibrariesLoadOnlyFromTheProgramDirectory) {
    ExtensionCapture capture;
    const std::string absolute = Directory().Path() + "libtx.so";
    // Some of these names lead back to the real libtx.so, so refusal depends on the form of the
    // name and not on whether the file exists. Six names must give six refusals.
    for (const char* name : {absolute.c_str(), "../libtx.so", "sub/../libtx.so", "..\\libtx.so", "C:\\libtx.so", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Define("tx_none", {}, false, name), -1);
    }
    EXPECT_EQ(capture.Count("refused"), 6);
    EXPECT_EQ(capture.Count("dlopen(\"" + absolute + "\") for function \"tx_none\" refused"), 1);
    DLL_SetProgramDirectorySource(nullptr);
    EXPECT_EQ(Define("tx_none", {}, false), -1);
    EXPECT_EQ(capture.Count("no program directory is known"), 1);
}

TEST_F(DllFunctionTest, NameVariantsAreTriedBesideTheFileOnlyForNamesWithADot) {
    ProgramDirectory own("dll-variants");
    own.Copy(QP_TEST_LIBRARY, "libvar_x64.so");
    own.Copy(QP_TEST_LIBRARY, "plain_arm64.so");
    ExtensionCapture capture;
    // Only libvar_x64.so exists, so the match needs the lib prefix, the _x64 suffix and the .so
    // ending in place of .dll.
    EXPECT_GE(Define("tx_none", {}, false, "var.dll"), 0);
    // Found as plain_arm64.so, so the base name ends at the first dot, not the last.
    EXPECT_GE(Define("tx_none", {}, false, "plain.x.dll"), 0);
    EXPECT_EQ(Define("tx_none", {}, false, "var"), -1);
    EXPECT_EQ(capture.Count("dlopen(\"" + own.Path() + "var\") for function \"tx_none\" failed with error code"), 1);
}

TEST_F(DllFunctionTest, LoadFailuresPrintTheLoaderMessageAndTheDiagnosis) {
    ExtensionCapture capture;
    EXPECT_EQ(Define("tx_none", {}, false, "absent.so"), -1);
    ASSERT_EQ(capture.Lines().size(), 1u);
    const std::string& line = capture.Lines()[0];
    const std::string path = Directory().Path() + "absent.so";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Code 2 is the system's "no such file" error.
    EXPECT_EQ(line.rfind("dlopen(\"" + path + "\") for function \"tx_none\" failed with error code 2 ", 0), 0u) << line;
    EXPECT_NE(line.find("(\"" + path + ": cannot open shared object file"), std::string::npos) << line;
    EXPECT_NE(line.find("\"). File doesn't exist.\n"), std::string::npos) << line;
}

// Writes head at the front and fills the rest with zeros; size must be at least the length of
// head.
std::string Bytes(std::initializer_list<int> head, size_t size) {
    std::string bytes(size, '\0');
    size_t i = 0;
    for (int b : head) bytes[i++] = static_cast<char>(b);
    return bytes;
}
// An ELF header: class, data encoding and machine at byte 18.
std::string Elf(int elfClass, int machine) {
    std::string bytes = Bytes({0x7f, 'E', 'L', 'F', elfClass, 1, 1}, 256);
    // The machine number is stored low byte first: 999 is 0x03E7, so byte 18 gets 0xE7 and byte 19
    // gets 0x03.
    bytes[18] = static_cast<char>(machine & 0xff);
    bytes[19] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST_F(DllFunctionTest, DiagnosisNamesWhatIsWrongWithTheFile) {
    ProgramDirectory own("dll-diagnosis");
    std::filesystem::create_directories(own.Path() + "folder.so");
    own.Write("empty.so", "");
    // 64 bytes are reported as too small, while the 100 bytes of text.so get as far as the
    // signature check.
    own.Write("tiny.so", std::string(64, 'x'));
    // The signature is the first four bytes read as a little-endian number: "hell" is 68 65 6c 6c,
    // reported as 0x6c6c6568.
    own.Write("text.so", std::string(100, ' ').replace(0, 5, "hello"));
    own.Write("pe.so", Bytes({'M', 'Z', 0x90, 0}, 200));
    own.Write("macho.so", Bytes({0xcf, 0xfa, 0xed, 0xfe}, 200));
    own.Write("elf32.so", Elf(1, 3));
    own.Write("arm64.so", Elf(2, 183));
    own.Write("odd.so", Elf(2, 999));
    // A bare header with the right class and machine draws no complaint, so an empty diagnosis
    // does not prove that the file would load.
    own.Write("good.so", Elf(2, 62));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.so", "File doesn't exist."},
        {"folder.so", "Path points to a directory, not a file."},
        {"empty.so", "The file is empty."},
        {"tiny.so", "The file is too small to be a valid shared library."},
        {"text.so", "The file is not a valid shared library (expected a 0x464c457f signature, got 0x6c6c6568)."},
        {"pe.so",
         "The file is not a valid shared library (expected a 0x464c457f signature, got 0x00905a4d). Looks like a "
         "Windows binary (PE)."},
        {"macho.so",
         "The file is not a valid shared library (expected a 0x464c457f signature, got 0xfeedfacf). Looks like a Mac "
         "binary (Mach-O)."},
        {"elf32.so",
         "Machine type mismatch - library is type 3 (x86/I386, 32-bit), game is type 62 (x86-64/AMD64, 64-bit)."},
        {"arm64.so", "Machine type mismatch - library is type 183 (ARM64, 64-bit), game is type 62 (x86-64/AMD64, "
                     "64-bit)."},
        {"odd.so", "Possible machine type mismatch - library is type 999 (Unknown, 64-bit), game is type 62 "
                   "(x86-64/AMD64, 64-bit)."},
        {"good.so", ""},
    };
    for (const auto& [file, text] : cases) {
        EXPECT_EQ(DLL_DiagnoseFile((own.Path() + file).c_str()), text) << file;
    }
}

TEST_F(DllFunctionTest, PreGraphicsCallLoadsTheFirstExistingLibrary) {
    ExtensionCapture capture;
    // Empty entries and the absent file are passed over until libtx.so is reached. The text read
    // back through tx_pregraphics shows that the call arrived with its argument.
    DLL_CallFirstAvailable("|absent.so||libtx.so|other.so", "PreGraphicsInitialisation", "arg text");
    const int32_t index = Define("tx_pregraphics", {}, true);
    EXPECT_STREQ(RValue_TextOrNull(Call(index, {})), "arg text");
    EXPECT_EQ(DLL_LoadAndCall("libtx.so", "tx_no_such_entry", ""), -1);
    // With no file present, a single message repeats the list as it was given.
    DLL_CallFirstAvailable("a.so|b.so", "PreGraphicsInitialisation", "");
    EXPECT_EQ(capture.Count("Failed to initialized extension, tried files: a.so|b.so.\n"), 1);
}

}  // namespace
