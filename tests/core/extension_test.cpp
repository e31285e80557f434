// Extension packages: the EXTN chunk written by the builder and read back, binding the native
// files, the initialisation and finalisation functions, option values, and malformed chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "extension/extension_interface.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "extension_records.h"
#include "support/extension_test_support.h"
#include "support/game_data_fixture.h"
#include "support/gc_test_support.h"
#include "test_paths.h"

using namespace gamedata;

namespace {

// Builds extension packages as records, writes them into a data file and checks what the loader
// and the binder make of them. Function, File and Package assemble the records, Load writes them
// into m_data and passes its EXTN chunk to Extension_LoadPackages, and LoadBytes loads m_data
// again as it stands. Native functions can be called by id, through CallId, only after
// Extension_InitNative has bound them, so tests load, then bind, then call. Packages and the
// interface filler are global state, which TearDown clears for the next test.
ExtensionFunctionRecord Function(const char* name, int32_t id, std::vector<int32_t> kinds = {}, int32_t result = 2,
                                 const char* external = nullptr) {
    ExtensionFunctionRecord function;
    function.name = name;
    function.externalName = external != nullptr ? external : name;
    function.id = id;
    function.argKinds = std::move(kinds);
    function.resultKind = result;
    return function;
}

// An empty init or final name means that the file has no such function.
ExtensionFileRecord File(const char* name, std::vector<ExtensionFunctionRecord> functions, const char* init = "",
                         const char* final = "") {
    ExtensionFileRecord file;
    file.fileName = name;
    file.initName = init;
    file.finalName = final;
    file.functions = std::move(functions);
    return file;
}

// The label is derived from the name, so "first" gets "label of first". The origin matters to
// binding: the native test gives one package a maker's origin and its functions stay unbound.
ExtensionPackageRecord Package(const char* name, std::vector<ExtensionFileRecord> files,
                               std::vector<ExtensionOptionRecord> options = {}, const char* origin = "") {
    ExtensionPackageRecord package;
    package.name = name;
    package.origin = origin;
    package.label = "label of " + package.name;
    package.files = std::move(files);
    package.options = std::move(options);
    return package;
}

// Stands in for the runner's print function in the interface table. Text beyond 255 characters is
// cut, since vsnprintf keeps the last byte of the buffer for the zero.
void PrintOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" because the text is already formatted; a percent sign in it must not be
    // read as a format again.
    OutputConsole().Output("%s", text);
}

class ExtensionTest : public LibrarySuite<ExtensionTest> {
protected:
    static void SetUpTestSuite() {
        OpenDirectory("extension-packages", {{QP_TEST_LIBRARY, "libtx.so"}, {QP_TEST_LIBRARY, "libtx2.so"}});
    }
    // The filler is reset because it would otherwise fill the table for later tests too. m_value
    // is released before the heap is emptied, as it may hold an array or a struct.
    void TearDown() override {
        Extension_FreeAll();
        Extension_SetInterfaceFiller(nullptr);
        RValue_Release(m_value);
        GcTest_EmptyHeap();
        GcTest_RestoreDefaults();
    }

    // Writes the packages into a data file and loads its EXTN chunk.
    bool Load(const std::vector<ExtensionPackageRecord>& packages, std::string* error = nullptr) {
        GameDataBuilder builder;
        WriteExtensions(builder, packages);
        // The built file stays in m_data, where the malformed-chunk test takes its good bytes
        // from.
        if (!m_data.Build(builder)) return false;
        const DataChunk* chunk = m_data.Find("EXTN");
        std::string ignored;
        return Extension_LoadPackages(m_data.bytes.data(), m_data.bytes.size(), chunk->payloadOffset, chunk->size,
                                      error != nullptr ? error : &ignored);
    }
    // Needs m_data to have been built with an EXTN chunk, by Load or by the test itself. Nothing
    // is rebuilt, so bytes changed in between are what the loader sees.
    bool LoadBytes(std::string* error) {
        const DataChunk* chunk = m_data.Find("EXTN");
        return Extension_LoadPackages(m_data.bytes.data(), m_data.bytes.size(), chunk->payloadOffset, chunk->size,
                                      error);
    }
    // Calls a bound function with numbers only; reals own nothing, so the arguments need no
    // release. NAN means that the id names no callable function, which keeps that apart from a
    // function that answers 0.
    double CallId(int32_t id, std::vector<double> numbers = {}) {
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) RValue_FromReal(args[i], numbers[i]);
        RValue result;
        // A value no test expects, so a call that reports success without writing a result is
        // noticed.
        RValue_FromReal(result, -99);
        if (!Extension_CallByIndex(nullptr, nullptr, id, static_cast<int32_t>(args.size()), args.data(), result)) {
            return NAN;
        }
        return result.real;
    }

    BuiltGameData m_data;
    RValue m_value{0.0, 0, VALUE_UNDEFINED};
};

TEST_F(ExtensionTest, PackagesRoundTripThroughTheChunk) {
    // Twenty kinds, four more than are kept. The 1 at index 3 must survive and the 1 at index 18
    // must be lost, so GetArgKind(18) answers 2 below.
    std::vector<int32_t> twenty(20, 2);
    twenty[3] = 1;
    twenty[18] = 1;
    ExtensionPackageRecord first =
        Package("first", {File("libtx.so", {Function("f_one", 3, {1, 2}, 1, "tx_concat"), Function("f_many", 9, twenty)},
                               "tx_init", "tx_final"),
                          File("helpers.cvx", {Function("f_script", 4)})},
                {{"name", "ada", 2}});
    first.origin = "someone";
    ASSERT_TRUE(Load({first, Package("second", {}, {}, "TamberGames")}));

    ASSERT_EQ(Extension_PackageCount(), 2);
    const CExtensionPackage* package = Extension_GetPackage(0);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->name, "first");
    EXPECT_EQ(package->origin, "someone");
    EXPECT_EQ(package->label, "label of first");
    ASSERT_EQ(package->files.size(), 2u);
    const CExtensionFile& file = package->files[0];
    EXPECT_EQ(file.fileName, "libtx.so");
    EXPECT_EQ(file.initName, "tx_init");
    EXPECT_EQ(file.finalName, "tx_final");
    EXPECT_EQ(file.kind, 1);
    ASSERT_EQ(file.functions.size(), 2u);
    const CExtensionFunction& one = file.functions[0];
    EXPECT_EQ(one.name, "f_one");
    EXPECT_EQ(one.externalName, "tx_concat");
    EXPECT_EQ(one.id, 3);
    EXPECT_EQ(one.argCount, 2);
    EXPECT_EQ(one.GetArgKind(0), 1);
    EXPECT_EQ(one.GetArgKind(1), 2);
    EXPECT_EQ(one.resultKind, 1);
    // More than 16 argument kinds: the count stays, only the first 16 kinds are kept.
    const CExtensionFunction& many = file.functions[1];
    EXPECT_EQ(many.argCount, 20);
    EXPECT_EQ(many.GetArgKind(3), 1);
    EXPECT_EQ(many.GetArgKind(18), 2);
    ASSERT_EQ(package->options.size(), 1u);
    EXPECT_EQ(package->options[0].name, "name");
    // The record keeps the encoded form of "ada". Decoding happens when the option is read, as the
    // option value test shows with "text".
    EXPECT_EQ(package->options[0].value, "YWRh");  // base64
    EXPECT_EQ(package->options[0].type, 2);
    EXPECT_TRUE(Extension_GetPackage(1)->files.empty());
}

TEST_F(ExtensionTest, NativeFilesAreBoundAndScriptAndMakerFilesAreNot) {
    ExtensionCapture capture;
    // Ids 2 and 6 are native and bindable, -1 is no id, 5 belongs to a script file and 40 to a
    // maker's package. The highest id is therefore 6.
    ASSERT_TRUE(Load({Package("native", {File("libtx.so", {Function("ext_add", 2, {2, 2}, 2, "tx_add"),
                                                           Function("ext_skip", -1, {}, 2, "tx_none")}),
                                         File("code.cvxs", {Function("ext_script", 5, {}, 2, "tx_none")})}),
                      Package("native", {File("libtx.so", {Function("ext_shadowed", 6, {}, 2, "tx_none")})}),
                      Package("makers", {File("libtx.so", {Function("ext_makers", 40, {}, 2, "tx_none")})}, {},
                              "TamberGames")}));
    RValue result;
    RValue_InitUndefined(result);
    // Resets the library's own counters, so that the count read at the end covers only what
    // Extension_InitNative does.
    DLL_Call(nullptr, nullptr, DLL_Define("libtx.so", "tx_reset", 0, nullptr, false), 0, nullptr, result);
    Extension_InitNative();
    EXPECT_EQ(Extension_MaxId(), 6);  // the maker's id 40 does not count
    EXPECT_EQ(CallId(2, {2, 3}), 5.0);
    // -1 means not bound at all. A function whose library is missing is different: its kind is 0
    // and calling it succeeds.
    EXPECT_EQ(Extension_KindOf(5), -1);  // a script file's function
    EXPECT_TRUE(std::isnan(CallId(5)));
    EXPECT_TRUE(std::isnan(CallId(40)));
    EXPECT_EQ(Extension_FindFunction("ext_makers"), 40);  // found by name all the same
    EXPECT_EQ(Extension_FindFunction("ext_skip"), -1);    // a negative id is no id
    EXPECT_EQ(Extension_FindFunction("nothing"), -1);
    // Package names are compared with case, and the first match wins, so the second "native"
    // cannot be reached by name.
    EXPECT_EQ(Extension_FindPackage("native"), 0);  // the first of two of that name
    EXPECT_EQ(Extension_FindPackage("Native"), -1);
    // A library named by two files loads once; its initialisation export runs for each.
    const int32_t initialised = DLL_Define("libtx.so", "tx_initialised", 0, nullptr, false);
    DLL_Call(nullptr, nullptr, initialised, 0, nullptr, result);
    // Two, one for the libtx.so of each "native" package; the maker's file adds nothing.
    EXPECT_EQ(result.real, 2.0);
    EXPECT_EQ(capture.Count("dlopen"), 0) << capture.Text();
}

TEST_F(ExtensionTest, MissingLibraryPrintsOncePerFunctionAndInitialiseNameAndAnswersZero) {
    ExtensionCapture capture;
    ASSERT_TRUE(Load({Package("gone", {File("libgone.so", {Function("g1", 0), Function("g2", 1)})})}));
    Extension_InitNative();
    // A library that failed to open is tried again at each lookup: two attempts for the functions
    // and two more for initialisation names.
    EXPECT_EQ(capture.Count("dlopen(\"" + Directory().Path() + "libgone.so\")"), 2 + 2);
    EXPECT_EQ(capture.Count("File doesn't exist."), 4);
    // The id stays registered although its library is missing, so the call succeeds with 0 and
    // CallId does not answer NAN.
    EXPECT_EQ(Extension_KindOf(1), 0);
    EXPECT_EQ(CallId(1), 0.0);
}

TEST_F(ExtensionTest, InitialisationExportGetsTheTableAndLaterCallsUseItsCopy) {
    ExtensionCapture capture;
    // Has to be set before Extension_InitNative, which is when the library receives the table.
    // Only printOutput is filled here, as it is the one member this test uses.
    Extension_SetInterfaceFiller([](QPRunnerInterface* table) { table->printOutput = PrintOutput; });
    ASSERT_TRUE(Load({Package("p", {File("libtx2.so", {Function("size", 0, {}, 2, "tx_table_size"),
                                                       Function("print", 1, {1}, 2, "tx_print")})})}));
    Extension_InitNative();
    // The table's size as the library reports it. The number is fixed, so a change to the table's
    // layout that alters its size shows up here.
    EXPECT_EQ(CallId(0), 792.0);
    RValue text;
    // CallId takes only numbers, so the text argument is built, passed and released by hand.
    RValue_FromText(text, "later");
    RValue result;
    RValue_InitUndefined(result);
    EXPECT_TRUE(Extension_CallByIndex(nullptr, nullptr, 1, 1, &text, result));
    EXPECT_EQ(result.real, 1.0);
    // The print happens well after initialisation returned, so the library must be using a table
    // it kept for itself.
    EXPECT_EQ(capture.Count("tx says later\n"), 1);
    RValue_Release(text);
}

TEST_F(ExtensionTest, InitialisersAndFinalisersRunThroughTheLibraryAndMissingOnesStop) {
    // tx_init and tx_final are listed as functions as well as named as the file's initialiser and
    // finaliser. The file in the second half lists no functions, and its two names are not found.
    ASSERT_TRUE(Load({Package("p", {File("libtx.so", {Function("tx_init", 0, {}, 2), Function("tx_final", 1),
                                                      Function("inits", 2, {}, 2, "tx_inits"),
                                                      Function("finals", 3, {}, 2, "tx_finals")},
                                         "tx_init", "tx_final")})}));
    Extension_InitNative();
    // The library keeps its counters for as long as it is loaded, so the test compares with the
    // values before the run and not with 0.
    const double inits = CallId(2);
    const double finals = CallId(3);
    EXPECT_TRUE(Extension_RunInitialisers());
    EXPECT_TRUE(Extension_RunFinalisers());
    EXPECT_EQ(CallId(2), inits + 1);
    EXPECT_EQ(CallId(3), finals + 1);

    ExtensionCapture capture;
    ASSERT_TRUE(Load({Package("p", {File("libtx.so", {}, "nowhere_init", "nowhere_final")})}));
    Extension_InitNative();
    // A missing function makes the run answer false and raises an error that names it.
    EXPECT_FALSE(Extension_RunInitialisers());
    EXPECT_FALSE(Extension_RunFinalisers());
    EXPECT_EQ(capture.Errors(), (std::vector<std::string>{"Could not locate initialization function nowhere_init",
                                                          "Could not locate finalization function nowhere_final"}));
}

TEST_F(ExtensionTest, OptionValuesReadByType) {
    struct Case {
        const char* text;
        int32_t type;
        uint32_t kind;
        double number;
        const char* string;
    };
    // Only the exact text "True" is true; "true" and "1" are false. Reals pass through single
    // precision: "0.1" becomes 0.10000000149..., and "1e40" is beyond the largest float, about
    // 3.4e38, so it becomes infinity. "12abc" reads its leading 12, an empty text reads 0, and the
    // unknown type 7 gives undefined.
    const std::vector<Case> cases = {
        {"True", 0, VALUE_BOOL, 1, nullptr},
        {"true", 0, VALUE_BOOL, 0, nullptr},
        {"1", 0, VALUE_BOOL, 0, nullptr},
        {"", 0, VALUE_BOOL, 0, nullptr},
        {"0.1", 1, VALUE_REAL, 0.100000001490116119384765625, nullptr},
        {"1e40", 1, VALUE_REAL, INFINITY, nullptr},
        {"12abc", 1, VALUE_REAL, 12, nullptr},
        {"", 1, VALUE_REAL, 0, nullptr},
        {"text", 2, VALUE_STRING, 0, "text"},
        {"", 2, VALUE_STRING, 0, ""},
        {"x", 7, VALUE_UNDEFINED, 0, nullptr},
    };
    std::vector<ExtensionOptionRecord> options;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Named by index, so that options[i] belongs to cases[i]: o0 is "True", o4 is "0.1" and o8
        // is "text".
        options.push_back({"o" + std::to_string(i), cases[i].text, cases[i].type});
    }
    ASSERT_TRUE(Load({Package("opts", {}, options)}));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Extension_GetOptionValue(0, options[i].name.c_str(), m_value);
        ASSERT_EQ(RValue_Kind(m_value), cases[i].kind);
        if (cases[i].kind == VALUE_STRING) {
            EXPECT_STREQ(RValue_TextOrEmpty(m_value), cases[i].string);
        } else if (cases[i].kind != VALUE_UNDEFINED) {
            // Booleans are read through the real field too, as 1 or 0.
            EXPECT_EQ(m_value.real, cases[i].number);
        }
    }
    Extension_GetOptionValue(0, "no such option", m_value);
    EXPECT_EQ(RValue_Kind(m_value), VALUE_UNDEFINED);
    // Only package 0 exists, so index 1 gives undefined, just as an unknown option name does.
    Extension_GetOptionValue(1, "o0", m_value);
    EXPECT_EQ(RValue_Kind(m_value), VALUE_UNDEFINED);

    EXPECT_EQ(Extension_GetOptionCount(0), static_cast<int32_t>(cases.size()));
    EXPECT_EQ(Extension_GetOptionCount(1), -1);
    EXPECT_EQ(Extension_FindOptionReal("opts", "o0"), 1.0);
    EXPECT_EQ(Extension_FindOptionReal("opts", "o4"), 0.100000001490116119384765625);
    // A text option reads as 0, the same answer as for an unknown package below, so a caller
    // cannot tell the two apart by the number.
    EXPECT_EQ(Extension_FindOptionReal("opts", "o8"), 0.0);
    EXPECT_EQ(Extension_FindOptionReal("none", "o0"), 0.0);
    // The text stays the same for the rest of the game: asking again gives the same pointer.
    const char* text = Extension_FindOptionString("opts", "o8");
    EXPECT_STREQ(text, "text");
    // Compares the pointers, not the texts.
    EXPECT_EQ(Extension_FindOptionString("opts", "o8"), text);
}

TEST_F(ExtensionTest, OptionNamesAndOptionsStructFollowOptionOrder) {
    // The names are deliberately not in alphabetical order: "zeta" must come first, which a sorted
    // list would not give.
    ASSERT_TRUE(Load({Package("opts", {}, {{"zeta", "True", 0}, {"alpha", "2.5", 1}, {"mid", "m", 2}})}));
    Extension_GetOptionNames(0, m_value);
    ASSERT_EQ(RValue_Kind(m_value), VALUE_ARRAY);
    ASSERT_EQ(m_value.array->Length(), 3);
    EXPECT_STREQ(RValue_TextOrEmpty(*m_value.array->ElementAt(0)), "zeta");
    EXPECT_STREQ(RValue_TextOrEmpty(*m_value.array->ElementAt(2)), "mid");
    Extension_GetOptions(0, m_value);
    ASSERT_EQ(RValue_Kind(m_value), VALUE_OBJECT);
    RValue* zeta = QPObjectBase::FindSlotByName(m_value.object, "zeta");
    RValue* alpha = QPObjectBase::FindSlotByName(m_value.object, "alpha");
    ASSERT_NE(zeta, nullptr);
    ASSERT_NE(alpha, nullptr);
    // The struct holds converted values, a boolean and a real, and not the option texts.
    EXPECT_EQ(RValue_Kind(*zeta), VALUE_BOOL);
    EXPECT_EQ(alpha->real, 2.5);
    // Indices past the last package and below zero both give undefined; neither leaves the
    // previous struct or array in m_value.
    Extension_GetOptions(3, m_value);
    EXPECT_EQ(RValue_Kind(m_value), VALUE_UNDEFINED);
    Extension_GetOptionNames(-1, m_value);
    EXPECT_EQ(RValue_Kind(m_value), VALUE_UNDEFINED);
}

TEST_F(ExtensionTest, MalformedChunksAreRefusedWithWhatAndWhere) {
    ASSERT_TRUE(Load({Package("p", {File("libtx.so", {Function("f", 1, {2})})}, {{"o", "v", 2}})}));
    // The untouched bytes, from which every case starts.
    const std::vector<uint8_t> good = m_data.bytes;
    // Follows the offsets down to the records to be damaged. Stored offsets count from the start
    // of the file, so each value read is used directly as the next position. A list starts with
    // its count, so its first entry is 4 bytes in: body + 4 leads to the package, package + 12 to
    // the file list, files + 4 to the file, and file + 20, after the function count at file + 16,
    // to the function.
    const uint32_t body = m_data.Find("EXTN")->payloadOffset;
    const uint32_t package = m_data.GetU32(body + 4);
    const uint32_t files = m_data.GetU32(package + 12);
    const uint32_t file = m_data.GetU32(files + 4);
    const uint32_t function = m_data.GetU32(file + 20);
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Drops the package that loaded well, so that the count of 0 after each case speaks for the
    // refused load.
    Extension_FreeAll();
    struct Case {
        const char* what;
        uint32_t offset;
        uint32_t value;
        const char* expect;
    };
    // The huge counts also test the size arithmetic: 0x40000000 entries of 4 bytes are 0x100000000
    // bytes, which is 0 in 32 bits and would seem to fit. The id case takes the first value past
    // the limit, 65536 against 65535.
    const std::vector<Case> cases = {
        {"package count", body, 1000, "package count 1000"},
        {"package offset", body + 4, size, "package 0 origin at offset"},
        {"package name", package + 4, size + 10, "package 0 name: text offset"},
        {"file list", package + 12, 0, "package 0 at offset"},
        {"file count", files, 0x40000000, "package 0 file list at offset"},
        {"file name", file, size - 1, "package 0 file 0 name: the text at offset"},
        {"function count", file + 16, 0xFFFFFFFF, "package 0 file 0 function list"},
        {"argument count", function + 20, 0x7FFFFFFF, "package 0 file 0 function 0 argument kinds"},
        {"function id", function + 4, 65536, "has id 65536, above the highest extension id 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damages a fresh copy of the good bytes, so the faults do not add up from case to case.
        m_data.CorruptFrom(good, c.offset, c.value);
        // The name now starts at the last byte of the file, which is inside it, so the offset
        // alone passes and the search for the ending zero must fail.
        if (std::string(c.what) == "file name") m_data.bytes[size - 1] = 'x';  // a text with no zero after it
        std::string error;
        EXPECT_FALSE(LoadBytes(&error));
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_NE(error.find("offset"), std::string::npos) << error;
        // A refused chunk leaves no package behind, even where the fault lies deep inside the
        // first one.
        EXPECT_EQ(Extension_PackageCount(), 0);
    }
}

TEST_F(ExtensionTest, SharedRecordsCannotMultiplyBeyondTheFile) {
    // Every package offset names one package, whose file and option lists are one long list.
    GameDataBuilder builder;
    ChunkWriter& chunk = builder.Chunk("EXTN");
    constexpr uint32_t kPackages = 3000;
    chunk.U32(kPackages);
    const Label shared = chunk.NewLabel();
    // 3000 offsets to one package with a list of 3000 entries ask for 3000 * 3000 = 9,000,000 file
    // records from a chunk of about 24 KB. Each offset is valid by itself, so the loader has to
    // limit the total.
    for (uint32_t i = 0; i < kPackages; ++i) chunk.Ref(shared);
    chunk.Place(shared);
    // The package's three text fields, left without a text, come before its two list offsets.
    chunk.NoString();
    chunk.NoString();
    chunk.NoString();
    const Label list = chunk.NewLabel();
    chunk.Ref(list);
    chunk.Ref(list);  // the option list: the same list read as options
    chunk.Place(list);
    chunk.U32(3000);
    for (uint32_t i = 0; i < 3000; ++i) chunk.U32(0);
    // Built and loaded directly, since Load would write its own EXTN chunk from records.
    ASSERT_TRUE(m_data.Build(builder));
    std::string error;
    EXPECT_FALSE(LoadBytes(&error));
    EXPECT_NE(error.find("refer to each other more often than the file has room for"), std::string::npos) << error;
}

}  // namespace
