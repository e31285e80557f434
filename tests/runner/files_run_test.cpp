// Files and buffers in a whole run through the test entry: compiled event code keeps settings in an
// INI file in the save area, creates buffers by index, and loads a buffer group whose save-and-load
// event arrives in the next frame's async stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_string.h"
#include "files/buffer_table.h"
#include "files/ini_builtins.h"
#include "core/base/memory_manager.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// A built-in's result as a number (-999 for other kinds).
double CallNumber(CInstance* self, const char* name, std::vector<RValue> args = {}) {
    RValue result = CallBuiltin(self, name, std::move(args));
    const double number = RValue_Kind(result) == VALUE_REAL ? result.real : -999;
    RValue_Release(result);
    return number;
}

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
RValue Str(const char* text) {
    RValue r;
    RValue_FromText(r, text);
    return r;
}

struct RunState {
    std::string scenario;
    std::string gameDirectory;
    int frame = 0;
    double iniRead = 0;
    double keptOpen = 0;
    double lastBuffer = -1;
    int32_t tableLength = 0;
    double groupId = -1;
    std::string tempDirectory;
    int requestFrame = -1;
    std::vector<int> asyncFrames;
    double secureMap = 0;
    std::string firstName;  // highscore_name(1) as the game started
    std::string found;      // file_find_first of "*.txt"
    std::vector<uint32_t> pixels;
};
RunState g_run;

void FilesCreate(CInstance* self, CInstance*) {
    if (g_run.scenario == "main") {
        RValue temp;
        RValue_InitUndefined(temp);
        BuiltinVar_Get(self, BuiltinVar_FindByName("temp_directory"), 0, &temp);
        g_run.tempDirectory = RValue_TextOrEmpty(temp);
        RValue_ReleaseIfCounted(temp);
        Ini_Open("t.ini");
        Ini_WriteReal("main", "a", 0.5);
        CallNumber(self, "ini_close");
        Ini_Open("t.ini");
        CallNumber(self, "ini_write_string", {Str("main"), Str("b"), Str("12abc")});
        CallNumber(self, "ini_open", {Str("")});  // keeps t.ini open
        g_run.keptOpen = Ini_ReadReal("main", "a", -1);
        g_run.iniRead = CallNumber(self, "ini_read_real", {Str("main"), Str("b"), Real(0)});
        Ini_FreeCurrent();  // never closed: t.ini keeps what ini_close wrote
        for (int i = 0; i < 33; ++i) g_run.lastBuffer = CallNumber(self, "buffer_create", {Real(8), Real(1), Real(1)});
        g_run.tableLength = Buffer_TableLength();
    } else if (g_run.scenario == "mixed") {
        std::ofstream(g_run.gameDirectory + "/bundled.bin") << "shipped";
        const double b = CallNumber(self, "buffer_create", {Real(0), Real(1), Real(1)});
        CallNumber(self, "buffer_async_group_begin", {Str("mix")});
        CallNumber(self, "buffer_load_async", {Real(b), Str("bundled.bin"), Real(0), Real(-1)});
        CallNumber(self, "buffer_load_async", {Real(b), Str("saved.bin"), Real(0), Real(-1)});
        CallNumber(self, "buffer_async_group_end");
    } else if (g_run.scenario == "pipes") {
        mkfifo((g_run.gameDirectory + "/t.ini").c_str(), 0600);  // an INI file shipped with the game
        Ini_Open("t.ini");
        g_run.iniRead = Ini_ReadReal("main", "a", 7);
        Ini_FreeCurrent();
        g_run.secureMap = CallNumber(self, "ds_map_secure_load", {Str("secure.dat")});
        RValue first = CallBuiltin(self, "highscore_name", {Real(1)});
        g_run.firstName = RValue_TextOrEmpty(first);
        RValue_Release(first);
    } else if (g_run.scenario == "scores") {
        RValue first = CallBuiltin(self, "highscore_name", {Real(1)});
        g_run.firstName = RValue_TextOrEmpty(first);
        RValue_Release(first);
        CallBuiltin(self, "highscore_add", {Str("ada"), Real(70)});
        CallBuiltin(self, "highscore_add", {Str("bob"), Real(50)});
        std::ofstream(g_run.gameDirectory + "/log.txt", std::ios::binary) << "shipped\r\n";
        const double log = CallNumber(self, "file_text_open_append", {Str("log.txt")});
        CallBuiltin(self, "file_text_write_string", {Real(log), Str("run\n")});
        CallBuiltin(self, "file_text_close", {Real(log)});
        RValue found = CallBuiltin(self, "file_find_first", {Str("*.txt"), Real(0)});
        g_run.found = RValue_TextOrEmpty(found);
        RValue_Release(found);
    }
}

// The table drawn in rows 20 pixels apart, the scores ending at x 60; read back after the draw.
void FilesDraw(CInstance* self, CInstance*) {
    if (g_run.scenario != "scores") return;
    GR_Draw_SetColour(0xFFFFFF);
    CallBuiltin(self, "draw_highscore", {Real(0), Real(0), Real(60), Real(200)});
}

void FilesPostDraw(CInstance*, CInstance*) {
    if (g_run.scenario != "scores" || !g_run.pixels.empty()) return;
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, 64, 64);
    if (bytes == nullptr) return;
    g_run.pixels.resize(64 * 64);
    std::memcpy(g_run.pixels.data(), bytes, g_run.pixels.size() * 4);
    MemoryManager_Deallocate(bytes);
}

void FilesStep(CInstance* self, CInstance*) {
    ++g_run.frame;
    if (g_run.scenario == "main" && g_run.frame == 2) {
        const double b = CallNumber(self, "buffer_create", {Real(0), Real(1), Real(1)});
        CallNumber(self, "buffer_async_group_begin", {Str("slot")});
        CallNumber(self, "buffer_load_async", {Real(b), Str("missing-1.bin"), Real(0), Real(-1)});
        CallNumber(self, "buffer_load_async", {Real(b), Str("missing-2.bin"), Real(0), Real(-1)});
        g_run.groupId = CallNumber(self, "buffer_async_group_end");
        g_run.requestFrame = g_run.frame;
    }
}

void FilesAsyncSaveLoad(CInstance*, CInstance*) {
    g_run.asyncFrames.push_back(g_run.frame);
}

const std::initializer_list<TestHandler> kHandlers = {
    {"cvx_Object_obj_files_Create_0", FilesCreate},
    {"cvx_Object_obj_files_Step_0", FilesStep},
    {"cvx_Object_obj_files_Other_72", FilesAsyncSaveLoad},
    {"cvx_Object_obj_files_Draw_0", FilesDraw},
    {"cvx_Object_obj_files_Draw_77", FilesPostDraw},
};

class FilesRun : public GameRunTest {
protected:
    RunnerTestResult Run(const std::string& scenario, int frames, bool keepSaveArea = false) {
        g_run = RunState{};
        g_run.scenario = scenario;
        const std::string dir = (std::filesystem::temp_directory_path() / ("files-run-" + scenario)).string();
        std::filesystem::remove_all(dir);
        if (!keepSaveArea) std::filesystem::remove_all(SaveArea());
        g_run.gameDirectory = dir;
        CompiledTestModule module(kHandlers);
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord files;
        files.events = {Event(0, 0, "cvx_Object_obj_files_Create_0"), Event(3, 0, "cvx_Object_obj_files_Step_0"),
                        Event(7, 72, "cvx_Object_obj_files_Other_72"), Event(8, 0, "cvx_Object_obj_files_Draw_0"),
                        Event(8, 77, "cvx_Object_obj_files_Draw_77")};
        EXPECT_TRUE(objects.Add("obj_files", files, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        RoomSourceRecord room;
        RoomInstancePlacement placement;
        placement.object = "obj_files";
        placement.id = 100000;
        room.instances = {placement};
        EXPECT_TRUE(rooms.Add("room_files", room, std::nullopt, &error)) << error;
        HeaderRecord header;
        header.name = "files";
        header.projectName = "files-run";
        header.displayName = "Files";
        header.windowWidth = 64;
        header.windowHeight = 64;
        header.roomOrder = {0};
        header.lastInstanceId = 100000;
        OptionsRecord options;
        const std::string path = WriteObjectRoomGame(dir, header, options, objects, rooms, module.CodeNames());
        RunnerTestOptions run;
        run.dataFile = path;
        run.frames = frames;
        return Runner_RunForTest(run);
    }
    static std::string SaveArea() {
        const char* data = std::getenv("XDG_DATA_HOME");
        return std::string(data != nullptr ? data : "") + "/files-run/";
    }
};

TEST_F(FilesRun, IniFilesBuffersAndALoadGroupFromCompiledCode) {
    const RunnerTestResult run = Run("main", 4);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();

    // Settings written with the direct forms and ini_close land whole in the save area.
    std::ifstream in(SaveArea() + "t.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[main]\r\na=\"0.500000\"\r\n");
    EXPECT_EQ(g_run.keptOpen, 0.5);
    EXPECT_EQ(g_run.iniRead, 12);
    const char* tmp = std::getenv("TMPDIR");
    EXPECT_EQ(g_run.tempDirectory, std::string(tmp != nullptr ? tmp : "/tmp") + "/");

    // The 33rd buffer (index 32) grows the table to 64 slots; the shutdown deletes every buffer.
    EXPECT_EQ(g_run.lastBuffer, 32);
    EXPECT_EQ(g_run.tableLength, 64);
    EXPECT_EQ(Buffer_CountInUse(nullptr, nullptr), 0);

    // The group made in frame 2's Step goes out in the async stage that follows in the same frame
    // (the next pass of the request list), once.
    EXPECT_GE(g_run.groupId, 0);
    EXPECT_EQ(g_run.requestFrame, 2);
    EXPECT_EQ(g_run.asyncFrames, std::vector<int>{2});
    EXPECT_TRUE(run.Logged("LOAD: numFiles 2, numBundleFiles 0\n")) << run.Text();
}

// Named pipes where the high-score table and a secure map are kept (the save area) and where an INI
// file is shipped (the game directory): start-up and the reads go on (nothing opens a pipe and waits
// for a writer), each refusal logged.
TEST_F(FilesRun, NamedPipesAreRefusedWithoutWaiting) {
    std::filesystem::remove_all(SaveArea());
    std::filesystem::create_directories(SaveArea());
    for (const char* name : {"hiscore.dat", "secure.dat"}) {
        ASSERT_EQ(mkfifo((SaveArea() + name).c_str(), 0600), 0) << name;
    }
    const RunnerTestResult run = Run("pipes", 2, true);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_run.iniRead, 7);
    EXPECT_EQ(g_run.secureMap, -1);
    EXPECT_EQ(g_run.firstName, "<nobody>");
    for (const std::string& path :
         {SaveArea() + "hiscore.dat", SaveArea() + "secure.dat", g_run.gameDirectory + "/t.ini"}) {
        const std::string line = "Unable to read '" + path + "': not a regular file\n";
        EXPECT_TRUE(run.Logged(line.c_str())) << line << run.Text();
    }
}

TEST_F(FilesRun, MixingBundleAndSaveFilesInALoadGroupIsAnError) {
    const RunnerTestResult run = Run("mixed", 2);
    EXPECT_TRUE(run.Logged("Do not mix buffer loads from bundle and savedata in one group.", true)) << run.Text();
    EXPECT_TRUE(run.Logged("LOAD: numFiles 2, numBundleFiles 1\n")) << run.Text();
    EXPECT_TRUE(g_run.asyncFrames.empty());
}

// A high score added in one run is written at shutdown and read by the next start; the draw lays the
// table out in rows; appending to a shipped file works on a save-area copy.
TEST_F(FilesRun, HighScoresOutliveTheRunAndFilesGoToTheSaveArea) {
    RunnerTestResult run = Run("scores", 2);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_run.firstName, "<nobody>");
    EXPECT_EQ(g_run.found, "log.txt");
    std::ifstream log(SaveArea() + "log.txt", std::ios::binary);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "shipped\r\nrun\r\n");
    EXPECT_EQ(std::filesystem::file_size(SaveArea() + "hiscore.dat"), 8u + 12 + 12 + 8 * 16);

    // White text pixels (over the grey room) per row band, and the rightmost one of the first band.
    ASSERT_EQ(g_run.pixels.size(), 64u * 64u);
    int bands[3] = {0, 0, 0};
    int rightmost = -1;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 64; ++x) {
            if ((g_run.pixels[size_t(y * 64 + x)] & 0xFF) <= 0xD0) continue;
            ++bands[y / 20];
            if (y < 20) rightmost = std::max(rightmost, x);
        }
    }
    EXPECT_GT(bands[0], 0);
    EXPECT_GT(bands[1], 0);
    EXPECT_GT(bands[2], 0);
    EXPECT_LT(rightmost, 60);  // "70" ends at x 60
    EXPECT_GE(rightmost, 50);

    // Run twice: the file of the first run is read at the second start.
    run = Run("scores", 1, true);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_run.firstName, "ada");
}

}  // namespace
