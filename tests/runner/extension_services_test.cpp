// The runner-interface table as the runner fills it, and a whole game run that binds a native
// extension package, calls its function from compiled code and runs its initialisation and
// finalisation functions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "compiled_game_support.h"
#include "core/runtime/compiled_code.h"
#include "extension/extension_interface.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_string.h"
#include "extension_records.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "records.h"
#include "runner/extension_services.h"
#include "runner/test_entry.h"
#include "support/extension_test_support.h"
#include "test_paths.h"

using namespace gamedata;

namespace {

// Fills a fresh interface table for each test. Both values start out undefined, so TearDown can
// release them whether or not the test gave them contents.
class RunnerInterfaceTest : public testing::Test {
protected:
    void SetUp() override { RunnerInterface_Fill(&m_table); }
    void TearDown() override {
        RValue_Release(m_value);
        RValue_Release(m_struct);
    }
    QPRunnerInterface m_table{};
    RValue m_value{0.0, 0, VALUE_UNDEFINED};
    RValue m_struct{0.0, 0, VALUE_UNDEFINED};
};

TEST_F(RunnerInterfaceTest, EverySlotButThirtyOneHoldsARoutine) {
    void* slots[QP_RUNNER_INTERFACE_SLOTS];
    // Views the table as a plain array of pointers, which relies on each of its members being one
    // pointer wide. Adding a member means changing the slot count too.
    std::memcpy(slots, &m_table, sizeof slots);
    for (int i = 0; i < QP_RUNNER_INTERFACE_SLOTS; ++i) {
        if (i == 31) {
            EXPECT_EQ(slots[i], nullptr);
        } else {
            EXPECT_NE(slots[i], nullptr) << "slot " << i;
        }
    }
    // Two slots share one routine, and spareWord is the slot that points at a readable word
    // instead of code.
    EXPECT_EQ(slots[78], slots[89]);
    EXPECT_EQ(*m_table.spareWord, 0);
}

TEST_F(RunnerInterfaceTest, Base64EncodeIntoNeedsRoomForEveryGroupAndMore) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    char out[16];
    // The room asked for is four characters more than the encoded text, not just one for the
    // terminator. Three bytes encode to 4 characters and need 8; four bytes encode to 8 and need
    // 12. Even empty input is refused with room for 3.
    EXPECT_FALSE(m_table.base64EncodeInto(bytes, 3, out, 7));
    ASSERT_TRUE(m_table.base64EncodeInto(bytes, 3, out, 8));
    EXPECT_STREQ(out, "AQID");
    EXPECT_FALSE(m_table.base64EncodeInto(bytes, 4, out, 11));
    ASSERT_TRUE(m_table.base64EncodeInto(bytes, 4, out, 12));
    EXPECT_STREQ(out, "AQIDBA==");
    EXPECT_FALSE(m_table.base64EncodeInto(bytes, 0, out, 3));
}

TEST_F(RunnerInterfaceTest, ValueRoutinesBuildAndMeasureValues) {
    RValue_FromReal(m_value, 2.5);
    // A value that is no array has length -1, which keeps it apart from an empty array.
    EXPECT_EQ(m_table.arrayLength(&m_value), -1);
    EXPECT_STREQ(m_table.kindName(&m_value), RValue_KindName(m_value));
    const double reals[3] = {1, 2, 3};
    m_table.valueMakeRealArray(&m_value, 3, reals);
    EXPECT_EQ(m_table.arrayLength(&m_value), 3);
    EXPECT_EQ(m_table.valueKindOf(&m_value), VALUE_ARRAY);
    // Clearing returns 0 and leaves the value undefined, so the same variable can take the text
    // next.
    EXPECT_EQ(m_table.valueClear(&m_value), 0);
    EXPECT_EQ(RValue_Kind(m_value), VALUE_UNDEFINED);
    m_table.valueMakeText(&m_value, "abc");
    EXPECT_STREQ(RValue_TextOrNull(m_value), "abc");
}

TEST_F(RunnerInterfaceTest, StructRoutinesSetReadAndListProperties) {
    m_table.structNew(&m_struct);
    m_table.structPutInt(&m_struct, "count", 7);
    m_table.structPutText(&m_struct, "name", "ada");
    RValue* count = m_table.structGetSlot(&m_struct, "count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(RValue_Kind(*count), VALUE_REAL);  // stored as a real
    EXPECT_EQ(count->real, 7.0);
    // A name the struct lacks gives a null slot, so callers must test the pointer before reading
    // through it.
    EXPECT_EQ(m_table.structGetSlot(&m_struct, "never_named_anywhere_xyz"), nullptr);
    const char* names[1] = {};
    int32_t room = 1;
    // The variable room goes in as the capacity of names. The return value counts both keys
    // although one fits, which is how a caller learns that its array was too short. The test
    // accepts either key, as it relies on no order.
    EXPECT_EQ(m_table.structKeys(&m_struct, names, &room), 2);
    EXPECT_EQ(room, 1);
    EXPECT_TRUE(std::strcmp(names[0], "count") == 0 || std::strcmp(names[0], "name") == 0);

    ExtensionCapture capture;
    RValue_FromReal(m_value, 1);
    // The index passed is 0 but the message says argument 1: positions count from zero in the call
    // and from one in the text.
    EXPECT_EQ(m_table.argAsStruct(&m_value, 0), nullptr);
    ASSERT_EQ(capture.Errors().size(), 1u);
    EXPECT_NE(capture.Errors()[0].find("argument 1 incorrect type (number) expecting a struct (object)"),
              std::string::npos)
        << capture.Errors()[0];
}

// ---- a whole game ----

std::string g_said;
// Stays -1 until the Create event has run, so a run that never reached it cannot pass for one that
// read 0.
double g_initsAtCreate = -1;
// The ids start at -1 and are filled in during the run, when the names are bound to the package's
// functions. Compiled code then calls by id. The list of records ends with a null.
CodeNameRecord g_print = {"tx_print", -1};
CodeNameRecord g_inits = {"tx_inits", -1};
CodeNameRecord* g_functions[] = {&g_print, &g_inits, nullptr};

// Stands in for the compiled Create event: calls tx_print with one text, then tx_inits with none,
// and leaves both answers in globals for the test to read after the run.
void Create(CInstance* self, CInstance* other) {
    RValue text;
    RValue_FromText(text, "from the game");
    RValue* args[1] = {&text};
    RValue result;
    RValue_InitUndefined(result);
    Extension_CallFunction(self, other, result, 1, g_print.id, args);
    // An answer that is not a real is recorded as -1, distinct from the 0 of a stubbed call.
    g_said = std::to_string(RValue_Kind(result) == VALUE_REAL ? result.real : -1);
    Extension_CallFunction(self, other, result, 0, g_inits.id, args);
    g_initsAtCreate = result.real;
    RValue_Release(text);
}

// Static because the descriptor keeps a pointer to it after FillModule has returned.
CodeTableEntry g_code[1];
int FillModule(CompiledCodeDescriptor* descriptor) {
    g_code[0] = CodeTable_EventEntry("cvx_Object_obj_caller_Create_0", Create);
    descriptor->codeCount = 1;
    descriptor->codeTable = g_code;
    descriptor->functions = g_functions;
    return 0;
}

std::string WriteGame(const std::string& dir) {
    CodeNameTable code;
    // This name has to match both the event's code below and the entry in FillModule, since it
    // links the object's event to Create.
    code.Add("cvx_Object_obj_caller_Create_0");
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord caller;
    ObjectEventRecord create;
    create.type = 0;
    create.code = "cvx_Object_obj_caller_Create_0";
    caller.events = {create};
    EXPECT_TRUE(objects.Add("obj_caller", caller, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    RoomInstancePlacement placement;
    placement.object = "obj_caller";
    placement.id = 100000;
    room.instances = {placement};
    EXPECT_TRUE(rooms.Add("room_only", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "extensions";
    header.projectName = "extensions-test";
    header.displayName = "Extensions";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    ExtensionFileRecord file;
    file.fileName = "libtx.so";
    file.initName = "tx_init";
    file.finalName = "tx_final";
    for (const char* name : {"tx_init", "tx_final", "tx_inits"}) {
        ExtensionFunctionRecord function;
        function.name = function.externalName = name;
        // The size before the push gives ids 0, 1 and 2.
        function.id = static_cast<int32_t>(file.functions.size());
        file.functions.push_back(function);
    }
    ExtensionFunctionRecord print;
    print.name = print.externalName = "tx_print";
    // Deliberately not its position, 3: the bound id comes out as 500000 + 7, so the test can tell
    // that the id counts and not the order.
    print.id = 7;
    print.argKinds = {1};
    file.functions.push_back(print);
    ExtensionPackageRecord package;
    package.name = "tx";
    package.files = {file};
    const std::string path = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code,
                                                 [&](GameDataBuilder& builder) { WriteExtensions(builder, {package}); });
    // Copied after the game is written, because Run has removed the directory and copy_file does
    // not create one. The new name must equal file.fileName.
    std::filesystem::copy_file(QP_TEST_LIBRARY, dir + "/libtx.so", std::filesystem::copy_options::overwrite_existing);
    return path;
}

class ExtensionGameRun : public GameRunTest {
protected:
    RunnerTestResult Run(const std::string& name, std::vector<std::string> arguments) {
        const std::string dir = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove_all(dir);
        const std::string path = WriteGame(dir);
        // The globals outlive a test, so they are reset here lest the answers of an earlier run
        // satisfy the next.
        g_said.clear();
        g_initsAtCreate = -1;
        CompiledCode_SetModule(FillModule);
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = 2;
        options.arguments = std::move(arguments);
        RunnerTestResult run = Runner_RunForTest(options);
        // The module and code table are global as well; they are undone before returning so that
        // later tests do not start with this game's code.
        CompiledCode_SetModule(nullptr);
        CodeTable_Reset();
        DLL_SetCallsStubbed(false);  // the pass's -ext stays with the pass
        return run;
    }
};

TEST_F(ExtensionGameRun, CompiledCodeCallsTheLibraryBesideTheDataFile) {
    const RunnerTestResult run = Run("extension-run", {});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_print.id, 500007);
    EXPECT_TRUE(run.Logged("tx says from the game\n")) << run.Text();
    EXPECT_EQ(g_said, "1.000000");
    EXPECT_EQ(g_initsAtCreate, 1.0);  // the game-start initialiser ran before the room's Create events
    const int done = run.IndexOf("Done Extension_Initialize\n");
    // Checked by itself because a missing line gives a negative index, which the comparison below
    // would let through.
    EXPECT_GE(done, 0);
    EXPECT_GT(run.IndexOf("tx says from the game\n"), done);
    EXPECT_TRUE(run.Logged("tx final 1\n")) << run.Text();  // the finaliser at game end, through the table
}

TEST_F(ExtensionGameRun, ExtSwitchAnswersZeroWithoutCalling) {
    const RunnerTestResult run = Run("extension-run-ext", {"-ext"});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_FALSE(run.Logged("tx says from the game\n")) << run.Text();
    // The stubbed call still answers with a real 0; had it left the result undefined, this would
    // read "-1.000000".
    EXPECT_EQ(g_said, "0.000000");
}

}  // namespace
