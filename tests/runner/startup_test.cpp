// Whole runs of builder-made data files through the runner's test entry: the logged start-up, the
// frame loop, shutdown, relaunch, and how each kind of broken file ends the run.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/object_container.h"
#include "core/runtime/variable_state.h"
#include "files/load_save.h"
#include "game_data_builder.h"
#include "platform/gpu/gpu_device.h"
#include "records.h"
#include "runner/code_load.h"
#include "runner/game_data.h"
#include "runner/runner_main.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// Runs create and destroy the game window. Video and the GL driver stay loaded for the whole test
// program: the driver keeps a few blocks for its lifetime, which the leak checker sees as lost once
// the driver is unloaded.
class RunnerStartUp : public testing::Test {
protected:
    // Both SDL calls count their users, and nothing here gives these references back, so a run
    // that closes its window and quits video cannot bring the count to zero. Video has to come up
    // first, because loading the GL library needs an initialised video driver.
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }
};

// A device maker that cannot make a device.
GpuResult NoDevice(GpuDriverType, uint32_t, const GpuFeatureLevel*, uint32_t, GpuDevice**, GpuFeatureLevel*,
                   GpuDeviceContext**) {
    // The out parameters are left unnamed and unwritten, so the returned failure code is all the
    // caller gets.
    return GPU_E_FAIL;
}

// A folder of its own under the test program's private temp directory.
std::string TempDir(const std::string& name) {
    // Whatever an earlier call left under the same name is deleted, so a second call with one name
    // invalidates the files of the first. The result has no trailing slash, and callers append "/"
    // and the file name themselves.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("startup-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The object-free game: header, options, one script, the global-script list and empty reference tables.
void WriteMinimalGame(GameDataBuilder& builder) {
    HeaderRecord header;
    header.name = "startup";
    header.projectName = "startup-test";
    header.displayName = "Startup";
    header.windowWidth = 320;
    header.windowHeight = 240;
    WriteHeader(builder, header);
    OptionsRecord options;
    options.flags = (1ull << 4) | (1ull << 9);
    WriteOptions(builder, options);
    // Script 0 points at code entry 0, and the global-script list below holds 0 as well. With the
    // test module installed further down, entry 0 is GlobalInit, which is why one run of this game
    // raises g_globalRuns by one.
    WriteScripts(builder, {{"cvx_Script_init", 0}});
    WriteGlobalScripts(builder, {0});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
}

// The check is an EXPECT because gtest's fatal ASSERT macros only compile in functions returning
// void. A failed write is therefore reported while the path is still returned. A separate name
// lets two games share one folder, as the relaunch tests need.
std::string WriteGame(const std::string& dir, const GameDataBuilder& builder, const BuildOptions& build = {},
                      const std::string& name = "data.win") {
    const std::string path = dir + "/" + name;
    std::string error;
    EXPECT_TRUE(builder.WriteFile(path, &error, build)) << error;
    return path;
}

// Runs one data file to its end and hands back the exit status, the frame count and the log. The
// defaults suit a game that should start normally; tests that check the frame count against a wish
// pass their own number.
RunnerTestResult RunGame(const std::string& path, int frames = 3, std::vector<std::string> arguments = {},
                         bool deviceComesUp = true) {
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = frames;
    options.arguments = std::move(arguments);
    // The device factory is process-wide, so it is swapped in before the run and taken out again
    // right after it. Left in place, it would make the starts of the following tests fail too.
    if (!deviceComesUp) Gpu_SetDeviceFactory(NoDevice);
    RunnerTestResult run = Runner_RunForTest(options);
    if (!deviceComesUp) Gpu_SetDeviceFactory(nullptr);
    return run;
}

// The lines appear in this order (others may lie between them).
void ExpectInOrder(const RunnerTestResult& run, const std::vector<std::string>& lines) {
    // Position in the log where the next search begins. It moves one past each match, so a line
    // listed twice needs two separate log entries: a match at 4 makes the next search start at 5.
    int at = 0;
    for (const std::string& line : lines) {
        const int found = run.IndexOf(line, at);
        // A fatal failure leaves only this helper, not the test that called it, so the caller's
        // later checks still run. Stopping here avoids searching on from an index of -1.
        ASSERT_GE(found, 0) << "missing or out of order: " << line << "\nlog:\n" << run.Text();
        at = found + 1;
    }
}

TEST_F(RunnerStartUp, BuilderMadeGameStartsRunsFramesAndShutsDownCleanly) {
    GameDataBuilder builder;
    WriteMinimalGame(builder);
    const std::string path = WriteGame(TempDir("clean"), builder);

    // Four frames rather than the helper's default of three, so the count checked below shows that
    // the requested number reached the frame loop.
    const RunnerTestResult run = RunGame(path, 4);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 4);

    // The expected log is put together in three parts: the lines up to the built-in registration,
    // one label per category, then the rest. The size in the "Loaded File" line is read from the
    // disk, so it follows the builder's output without a fixed number here.
    std::vector<std::string> steps = {
        "Setting scheduler resolution to 1\n",
        "Create Error Form\n",
        "RunnerLoadGame: " + path + "\n",
        "QPG Game launching. Game file: " + path + "\n",
        "Loaded File " + path + "(" + std::to_string(std::filesystem::file_size(path)) + ")\n",
        "IFF wad found\n",
        "Get Resolution\n",
        "Get Header Information\n",
        "InitCVXFunctions\n"};
    // The labels come from the runner's own function, so this test checks only that they are
    // logged between "InitCVXFunctions" and "Fini". Their actual text and order are pinned by the
    // next test.
    for (int i = 0; i < kBuiltinCategoryCount; ++i) steps.emplace_back(InitCVXFunctions_Label(i));
    // The GEN8 size is computed from a default HeaderRecord although the game sets names and a
    // window size, so the expected line relies on those fields not changing the record's size.
    const std::vector<std::string> rest = {
        "Fini\n",
        "ID_STRG\n",
        "Create Window\n",
        "Init Graphics\n",
        "GR_D3D_Init()\n",
        "Background_InitTextures()\n",
        "Sprite_InitTextures()\n",
        "IO Init\n",
        "Process Messages\n",
        "Splash!\n",
        "Start Frame\n",
        "Part Create Textures\n",
        "Debug Init Remote Interface\n",
        "VM Init\n",
        "Create Load Form\n",
        "Do The Work\n",
        "LoadGameData()\n",
        "Process Chunk: GEN8   " + std::to_string(HeaderRecord_Size({})) + "  (0.00MB)\n",
        "Variable_Global_Init()\n",
        "PrepareGame()\n",
        "Audio_Init()\n",
        "Game_Prepare()\n",
        "Script_Prepare() \n",
        "TimeLine_Prepare() \n",
        "Object_Prepare() \n",
        "Room_Prepare() \n",
        "Finished PrepareGame() \n",
        "Run_Start\n",
        "Entering main loop.\n",
        "Unsetting previous scheduler resolution of 1\n"};
    steps.insert(steps.end(), rest.begin(), rest.end());
    ExpectInOrder(run, steps);
    EXPECT_FALSE(run.Logged("Failed to load the game\n"));
    // With true as the second argument the text may be any part of a log line. The chunk's tag and
    // number would follow these words, so a whole-line comparison could not catch them.
    EXPECT_FALSE(run.Logged("unknown Chunk", true));
}

TEST_F(RunnerStartUp, BuiltinCategoriesRegisterInTheirFixedOrder) {
    const std::vector<std::string> expected = {
        "HighScore..",   "Game..",    "Math..",     "Graphic..",    "Action..",  "File..",   "Resource..",
        "Interaction..", "3D..",      "Particle..", "Misc..",       "Time..",    "DS..",     "Sound..",
        "Physics..",     "Gamepad..", "Buffers..",  "Networking..", "Shaders..", "Tamber..", "Multiplayer.."};
    // The length check has to be fatal: the loop runs to kBuiltinCategoryCount and indexes the
    // vector without a bounds check, so a shorter list would be read past its end.
    ASSERT_EQ(static_cast<int>(expected.size()), kBuiltinCategoryCount);
    for (int i = 0; i < kBuiltinCategoryCount; ++i)
        EXPECT_EQ(expected[static_cast<size_t>(i)], InitCVXFunctions_Label(i));
}

TEST_F(RunnerStartUp, HeadlessStartsTheGameButRunsNoFrame) {
    GameDataBuilder builder;
    WriteMinimalGame(builder);
    const std::string path = WriteGame(TempDir("headless"), builder);
    // Five frames are asked for so that the zero below is the effect of the switch and not of the
    // request. The game itself still gets as far as Run_Start.
    const RunnerTestResult run = RunGame(path, 5, {"-headless"});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 0);
    EXPECT_TRUE(run.Logged("Run_Start\n"));
}

// Every broken start ends the run with exit status 1, a message saying what went wrong, and no game.
TEST_F(RunnerStartUp, BrokenStartsEndWithTheirMessageAndExitStatusOne) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything. It fills
        // the builder and may alter the build options, which are applied only when the file is
        // written.
        void (*write)(GameDataBuilder& builder, BuildOptions& build);
        // False makes RunGame install NoDevice, so the start fails although the data file is
        // sound.
        bool device;
        std::vector<std::string> messages;  // each contained in some log line
    };
    const std::vector<Case> cases = {
        {"wrong FORM size",
         [](GameDataBuilder& b, BuildOptions& build) {
             WriteMinimalGame(b);
             // Overrides the size recorded for the FORM container while the contents stay whole.
             // The same 1 comes back in the expected " szFORM 1" message.
             build.formSize = 1;
         },
         true,
         {"Error attempting to load wad file with unexpected size ", " szFORM 1\n",
          "Failed to load the game\n"}},
        {"unknown chunk",
         [](GameDataBuilder& b, BuildOptions&) {
             WriteMinimalGame(b);
             // The message prints the tag as text and as a little-endian 32-bit number: 'Z' is
             // 0x5A, so "ZZZZ" is 0x5A5A5A5A, or 1515870810.
             b.AddRawChunk("ZZZZ", {1, 2, 3, 4}, {.declaredSize = std::nullopt, .before = "SCPT"});
         },
         true,
         {"unknown Chunk ZZZZ:1515870810\n", "Failed to load the game\n"}},
        {"truncated chunk",
         [](GameDataBuilder& b, BuildOptions&) {
             WriteMinimalGame(b);
             // The chunk claims 4096 bytes but brings only four. The offset in the message depends
             // on the layout of the file, so the expected text stops just before it.
             b.AddRawChunk("TAGS", {0, 0, 0, 0}, {.declaredSize = 4096, .before = ""});
         },
         true,
         {"chunk TAGS at offset ", "Failed to load the game\n"}},
        {"graphics device fails",
         [](GameDataBuilder& b, BuildOptions&) { WriteMinimalGame(b); },
         false,
         {"Failed to initialise the graphics device\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builder and options are made afresh for each case, because the write functions change
        // them and a wrong size or extra chunk would otherwise carry over into the next case.
        GameDataBuilder builder;
        BuildOptions build;
        c.write(builder, build);
        const std::string path = WriteGame(TempDir("broken"), builder, build);
        const RunnerTestResult run = RunGame(path, 3, {}, c.device);
        EXPECT_EQ(run.exitStatus, 1) << run.Text();
        EXPECT_EQ(run.framesRun, 0);
        EXPECT_FALSE(run.Logged("Run_Start\n")) << run.Text();
        for (const std::string& message : c.messages)
            EXPECT_TRUE(run.Logged(message, true)) << message << "\n" << run.Text();
    }
}

TEST_F(RunnerStartUp, HeaderTaggedGen7IsReadByTheCodeLoaderButUnknownToTheChunkWalk) {
    GameDataBuilder builder;
    WriteMinimalGame(builder);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(builder.Build(&bytes, &error)) << error;
    // The container's tag and size take the first eight bytes, so the first chunk's tag lies at
    // offsets 8 to 11. The check makes sure that byte 11 really is the '8' before it is
    // overwritten.
    ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "GEN8");
    bytes[11] = '7';
    const std::string path = TempDir("gen7") + "/data.win";
    // Written by hand because the patch is made on the finished bytes, after the builder is done.
    // Binary mode keeps them unchanged on every platform, and closing the file flushes them before
    // the runner opens it.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    const RunnerTestResult run = RunGame(path);
    EXPECT_EQ(run.exitStatus, 1);
    // The number is the tag read as a little-endian integer: 'G', 'E', 'N', '7' are 0x47, 0x45,
    // 0x4E, 0x37, giving 0x374E4547, or 927876423. The header line comes first in the log, so the
    // file is refused only at the later chunk walk.
    ExpectInOrder(run, {"Get Header Information\n", "InitCVXFunctions\n", "unknown Chunk GEN7:927876423\n",
                        "Failed to load the game\n"});
}

// Where a game file missing from the game directory is looked for: the save area of a game whose
// name is not known yet.
std::string NamelessSavePath(const std::string& name) {
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, hence the fallback to an empty prefix.
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data != nullptr ? data : "") + "/" + kNamelessGameFolder + "/" + name;
}

TEST_F(RunnerStartUp, MissingGameFileEndsWithUnableToFindGame) {
    // The log tells where the file was looked for; the player's message names the file given.
    const std::string path = NamelessSavePath("nothing.win");
    const std::string given = TempDir("missing") + "/nothing.win";
    const RunnerTestResult run = RunGame(given);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.Logged("FAILED to load File " + path + "\n")) << run.Text();
    EXPECT_TRUE(run.Logged("Unable to find game!!: " + given + "\n")) << run.Text();
    // This line follows "Loaded File" in a normal start, so its absence shows that the run stopped
    // before reading any header.
    EXPECT_FALSE(run.Logged("Get Resolution\n"));
}

TEST_F(RunnerStartUp, NoGameFileAndNoDialogEndsWithExitStatusOne) {
    const RunnerTestResult run = RunGame("", 3, {"-headless"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(run.Logged("Reading File", true));
}

TEST_F(RunnerStartUp, UnboundFunctionNameEndsTheRun) {
    GameDataBuilder builder;
    HeaderRecord header;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    // One reference to a name that no built-in carries. The run must end while loading, before
    // Run_Start, with the name in the message.
    WriteFunctionReferences(builder, {{"no_such_function", 0, 0}});
    const std::string path = WriteGame(TempDir("unbound"), builder);
    const RunnerTestResult run = RunGame(path);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.Logged("Error on load\nUnable to find function no_such_function\n", true)) << run.Text();
    EXPECT_FALSE(run.Logged("Run_Start\n"));
}

TEST_F(RunnerStartUp, ExitSwitchRunsTheNextGameInTheSameProcess) {
    const std::string dir = TempDir("relaunch");
    GameDataBuilder first;
    WriteMinimalGame(first);
    const std::string a = WriteGame(dir, first, {}, "a.win");
    GameDataBuilder second;
    WriteMinimalGame(second);
    const std::string b = WriteGame(dir, second, {}, "b.win");

    // The argument after -exit is the data file to run next, so one call covers two complete
    // passes and the log holds both.
    const RunnerTestResult run = RunGame(a, 2, {"-exit", b});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    // The scheduler lines show that the first pass is fully undone before the second begins.
    // Because each match moves the search forward, the second "Run_Start" and the second
    // "Unsetting" line must be entries of their own.
    ExpectInOrder(
        run, {"RunnerLoadGame: " + a + "\n", "Run_Start\n", "Unsetting previous scheduler resolution of 1\n",
              "Setting scheduler resolution to 1\n", "RunnerLoadGame: " + b + "\n", "Run_Start\n",
              "Unsetting previous scheduler resolution of 1\n"});
    // The second game runs without -exit, so there is no third pass.
    EXPECT_EQ(run.IndexOf("RunnerLoadGame: " + b + "\n", run.IndexOf("RunnerLoadGame: " + b + "\n") + 1), -1);
}

TEST_F(RunnerStartUp, RelaunchNameThatCannotBePassedOnStartsNothing) {
    GameDataBuilder builder;
    WriteMinimalGame(builder);
    const std::string path = WriteGame(TempDir("relaunch-long"), builder);
    // Far longer than the runner can hand on. The first game still ends normally, so the exit
    // status stays 0 and the refusal shows only in the log.
    const std::string tooLong(5000, 'x');
    const RunnerTestResult run = RunGame(path, 1, {"-exit", tooLong});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.Logged("the name cannot be passed on", true));
    EXPECT_FALSE(run.Logged("RunnerLoadGame: " + tooLong, true));
}

}  // namespace

namespace {

TEST_F(RunnerStartUp, OptionsIniBesideTheDataFileIsRead) {
    const std::string dir = TempDir("ini");
    GameDataBuilder builder;
    WriteMinimalGame(builder);
    const std::string path = WriteGame(dir, builder);
    // The file goes into the data file's own folder, and is closed before the run so that its text
    // is on disk when the runner looks for it.
    FILE* ini = std::fopen((dir + "/options.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    std::fputs("[Windows]\nSleepMargin=3\n", ini);
    std::fclose(ini);

    const RunnerTestResult run = RunGame(path, 1);
    EXPECT_EQ(run.exitStatus, 0);
    // The order matters as much as the lines: the options are loaded before the data file is read.
    ExpectInOrder(run,
                  {"Checking if INIFile exists at " + dir + "/options.ini\n",
                   "INIFile " + dir + "/options.ini Exists, loading....\n", "Reading File " + path + "\n"});
}

}  // namespace

namespace {

// A compiled module of the test's own: one global script and one script, and a function record
// naming the script, bound at load.
int g_globalRuns = 0;
// Filled in during the call, because the test gets control back only after the run has shut down.
// Like the counter, it outlives a test and has to be reset before each run that checks it.
bool g_ranOnTheGlobalObject = false;
RValue& GlobalInit(QPObjectBase* self, QPObjectBase* other, RValue& result, int, RValue**) {
    ++g_globalRuns;
    // The loader made the global object, holding the container that keeps the roots reachable.
    g_ranOnTheGlobalObject = self != nullptr && self == Global_Object() && other == self &&
                             ObjectContainer_Global() != nullptr;
    return result;
}
// Does nothing when called; it is there so that the table has an entry under the name that
// g_scriptRecord is bound by.
RValue& ScriptInit(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    return result;
}
// The descriptor only receives pointers to this table and to the record list, so both have static
// storage and stay valid after FillTestModule returns.
CodeTableEntry g_codeTable[2];
// The starting id of -7 matches none of the results checked later (100000, -1, or zero and above),
// so a record the loader never touched fails its check.
CodeNameRecord g_scriptRecord{"cvx_Script_init", -7};
CodeNameRecord g_unknownRecord{"no_such_builtin", -7};
CodeNameRecord g_languageRecord{"@@NewCVXArray@@", -7};
CodeNameRecord g_matrixRecord{"matrix_build_identity", -7};
// FillTestModule passes no count for this list, so the closing null marks its end and must stay
// last.
CodeNameRecord* g_functionRecords[] = {&g_scriptRecord, &g_unknownRecord, &g_languageRecord, &g_matrixRecord,
                                       nullptr};

// Builds the table anew on each call, since the tests clear the code table when they finish. The
// order is part of the contract: the code-name test expects the global script at 0 and the script
// at 1.
int FillTestModule(CompiledCodeDescriptor* descriptor) {
    g_codeTable[0] = CodeTable_ScriptEntry("cvx_GlobalScript_init", GlobalInit, nullptr);
    g_codeTable[1] = CodeTable_ScriptEntry("cvx_Script_init", ScriptInit, nullptr);
    descriptor->codeCount = 2;
    descriptor->codeTable = g_codeTable;
    descriptor->functions = g_functionRecords;
    return 0;
}

TEST_F(RunnerStartUp, CompiledModuleIsBoundByNameAndItsGlobalScriptsRunBeforeTheGameStarts) {
    GameDataBuilder builder;
    WriteMinimalGame(builder);  // script 0 "cvx_Script_init" at code index 0; global scripts {0}
    const std::string path = WriteGame(TempDir("module"), builder);
    g_globalRuns = 0;
    g_ranOnTheGlobalObject = false;
    // The module must be installed before the run, as binding takes place during loading. It is
    // process-wide, so it is removed and the table reset straight after, which lets later tests
    // start without compiled code.
    CompiledCode_SetModule(FillTestModule);
    const RunnerTestResult run = RunGame(path, 1);
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_globalRuns, 1);
    EXPECT_TRUE(g_ranOnTheGlobalObject);
    EXPECT_EQ(g_scriptRecord.id, 100000);  // script 0
    // An unknown name in a compiled module gets -1 and the run still succeeds, unlike an unknown
    // function reference in the data file, which ends the run with status 1.
    EXPECT_EQ(g_unknownRecord.id, -1);
    EXPECT_GE(g_languageRecord.id, 0);  // the language built-ins lead "Math.."
    EXPECT_GE(g_matrixRecord.id, 0);    // the matrix built-ins are in "3D.."
    ExpectInOrder(run, {"Script_Prepare() \n", "TimeLine_Prepare() \n", "Run_Start\n"});
}

// The data file names its code entries; a file built for another code table is refused before
// anything of it runs.
TEST_F(RunnerStartUp, CodeNamesOfTheDataFileMustBeTheGamesCodeTable) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        // The complete log line expected when the file is refused, or null when the game should
        // start.
        const char* refusal;
    };
    // Names are compared by position, and a list shorter than the table passes. The last case has
    // a third name, index 2, where the two-entry table has nothing, so the game's side reads
    // "(none)".
    const Case cases[] = {
        {"the same table", {"cvx_GlobalScript_init", "cvx_Script_init"}, nullptr},
        {"a leading part of it", {"cvx_GlobalScript_init"}, nullptr},
        {"two entries swapped",
         {"cvx_Script_init", "cvx_GlobalScript_init"},
         "code entry 0 is cvx_Script_init in the data file but cvx_GlobalScript_init in the game\n"},
        {"an entry the game lacks",
         {"cvx_GlobalScript_init", "cvx_Script_init", "cvx_Script_extra"},
         "code entry 2 is cvx_Script_extra in the data file but (none) in the game\n"},
    };
    CompiledCode_SetModule(FillTestModule);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDataBuilder builder;
        WriteMinimalGame(builder);
        WriteCodeNames(builder, c.names);
        // Reset for every case, so that 1 means this run executed the global script and 0 means a
        // refused file ran none of it.
        g_globalRuns = 0;
        const RunnerTestResult run = RunGame(WriteGame(TempDir("code-names"), builder), 1);
        if (c.refusal == nullptr) {
            EXPECT_EQ(run.exitStatus, 0) << run.Text();
            EXPECT_EQ(g_globalRuns, 1);
        } else {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_TRUE(run.Logged(c.refusal)) << run.Text();
            EXPECT_FALSE(run.Logged("Run_Start\n"));
            EXPECT_EQ(g_globalRuns, 0);
        }
    }
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
}

}  // namespace

namespace {

TEST_F(RunnerStartUp, NextGameThatCannotBeFoundEndsTheProcessWithExitStatusOne) {
    const std::string dir = TempDir("relaunch-missing");
    GameDataBuilder builder;
    WriteMinimalGame(builder);
    const std::string a = WriteGame(dir, builder, {}, "a.win");
    // TempDir has just emptied the folder and only a.win was written to it, so this path cannot
    // exist.
    const std::string missing = dir + "/missing.win";
    const RunnerTestResult run = RunGame(a, 1, {"-exit", missing});
    // The first game runs normally, so the status comes from the failed second start. A name too
    // long to pass on is different: no second start is attempted and the status stays 0.
    EXPECT_EQ(run.exitStatus, 1);
    ExpectInOrder(run, {"Run_Start\n", "RunnerLoadGame: " + missing + "\n",
                        "Unable to find game!!: " + missing + "\n"});
}

}  // namespace
