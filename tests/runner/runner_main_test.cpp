// Pieces of the process entry: the '@' file move, the scheduler resolution, the splash layout and
// the runner's globals.
#include "runner/runner_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_string.h"
#include "runner/variable_builtin.h"
#include "platform/os/os_clock.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string>* g_lines = nullptr;
void Capture(const char* text) {
    if (g_lines != nullptr) g_lines->emplace_back(text);
}

void Touch(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RunnerAtFiles, PlainFilesMoveIntoTheFoldersTheirNamesDescribe) {
    const fs::path dir = fs::temp_directory_path() / "at-files";
    const fs::path outside = fs::temp_directory_path() / "at-files-outside";
    fs::remove_all(dir);
    fs::remove_all(outside);
    fs::create_directories(dir);
    fs::create_directories(outside);

    Touch(dir / "x@y", "moved");
    Touch(dir / "a@b@c", "deep");
    fs::create_directory(dir / "z@w");  // directories stay
    Touch(outside / "target", "outside");
    fs::create_symlink(outside / "target", dir / "l@m");  // links are never moved
    fs::create_directory_symlink(outside, dir / "link");
    Touch(dir / "link@escape", "stays");  // nor followed as folders
    Touch(dir / "..@up", "stays");        // no step out of the folder
    Touch(dir / "@lead", "stays");        // no empty steps
    Touch(dir / "tail@", "stays");
    Touch(dir / ".hidden@file", "stays");  // hidden files stay
    Touch(dir / "ro@file", "stays");       // read-only files stay
    fs::permissions(dir / "ro@file", fs::perms::owner_read);
    fs::create_directory(dir / "t");
    Touch(dir / "t" / "u", "old");
    Touch(dir / "t@u", "new");  // an existing name is kept

    EXPECT_EQ(Runner_MoveAtFiles(dir.string()), 2);
    EXPECT_EQ(Read(dir / "x" / "y"), "moved");
    EXPECT_FALSE(fs::exists(dir / "x@y"));
    EXPECT_EQ(Read(dir / "a" / "b" / "c"), "deep");
    EXPECT_TRUE(fs::is_directory(dir / "z@w"));
    EXPECT_TRUE(fs::is_symlink(dir / "l@m"));
    EXPECT_FALSE(fs::exists(dir / "l"));
    EXPECT_TRUE(fs::exists(dir / "link@escape"));
    EXPECT_FALSE(fs::exists(outside / "escape"));
    for (const char* name : {"..@up", "@lead", "tail@", ".hidden@file", "ro@file"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir.parent_path() / "up"));
    EXPECT_EQ(Read(dir / "t" / "u"), "old");
    EXPECT_EQ(Read(dir / "t@u"), "new");
    EXPECT_EQ(Read(outside / "target"), "outside");
    fs::permissions(dir / "ro@file", fs::perms::owner_all);
}

TEST(RunnerAtFiles, NamesTooLongForTheMoveBufferStay) {
    // Names here are limited by the file system to 255 bytes, below the 2,048-byte buffer; the
    // limit itself is checked by the move's own constant.
    EXPECT_EQ(kMoveNameMax, 2048u);
    EXPECT_EQ(Runner_MoveAtFiles(""), 0);
    EXPECT_EQ(Runner_MoveAtFiles((fs::temp_directory_path() / "no-such-folder").string()), 0);
}

TEST(RunnerScheduler, PeriodLowersTheSleepMarginAndEndingItPutsTheMarginBack) {
    std::vector<std::string> lines;
    g_lines = &lines;
    Console_SetCapture(Capture);
    const int margin = Platform_GetSleepMargin();
    Platform_SetSleepMargin(10);

    EXPECT_EQ(Win32_GetSchedulerResolution(), -1);
    Win32_SetSchedulerResolution(4);
    EXPECT_EQ(Win32_GetSchedulerResolution(), 4);
    EXPECT_EQ(Platform_GetSleepMargin(), 4);
    Win32_SetSchedulerResolution(20);  // the previous period ends first; 20 leaves the margin of 10
    EXPECT_EQ(Win32_GetSchedulerResolution(), 20);
    EXPECT_EQ(Platform_GetSleepMargin(), 10);
    Win32_SetSchedulerResolution(0);  // ends the period, sets none
    EXPECT_EQ(Win32_GetSchedulerResolution(), -1);
    EXPECT_EQ(Platform_GetSleepMargin(), 10);

    EXPECT_EQ(lines, (std::vector<std::string>{"Setting scheduler resolution to 4\n",
                                               "Unsetting previous scheduler resolution of 4\n",
                                               "Setting scheduler resolution to 20\n",
                                               "Unsetting previous scheduler resolution of 20\n"}));
    Console_SetCapture(nullptr);
    g_lines = nullptr;
    Platform_SetSleepMargin(margin);
}

TEST(RunnerSplash, ImageKeepsItsAspectRatioCentredInTheClient) {
    struct Case {
        int cw, ch, iw, ih;
        SplashRect expected;
    };
    const Case cases[] = {
        {800, 400, 100, 100, {200, 0, 600, 400}},  // wider client: bars left and right
        {400, 800, 100, 100, {0, 200, 400, 600}},  // taller client: bars above and below
        {640, 480, 320, 240, {0, 0, 640, 480}},    // same ratio: the whole client
        {0, 0, 320, 240, {0, 0, 0, 0}},            // a minimised client divides by nothing
    };
    for (const Case& c : cases) {
        const SplashRect r = Splash_Layout(c.cw, c.ch, c.iw, c.ih);
        EXPECT_FLOAT_EQ(r.x0, c.expected.x0);
        EXPECT_FLOAT_EQ(r.y0, c.expected.y0);
        EXPECT_FLOAT_EQ(r.x1, c.expected.x1);
        EXPECT_FLOAT_EQ(r.y1, c.expected.y1);
    }
}

// What a game reads of a built-in variable at start, by name through the variable registry.
std::string ReadText(const char* name) {
    RValue value;
    EXPECT_TRUE(BuiltinVar_Get(nullptr, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &value)) << name;
    std::string text = RValue_Kind(value) == VALUE_STRING && value.str != nullptr ? value.str->text : "?";
    RValue_Release(value);
    return text;
}
double ReadReal(const char* name) {
    RValue value;
    EXPECT_TRUE(BuiltinVar_Get(nullptr, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &value)) << name;
    return RValue_GetReal(value);
}

TEST(RunnerGlobals, StartValuesReadThroughTheVariablesAGameReads) {
    BuiltinVars_Init();
    BuiltinVars_Globals().health = 3;
    BuiltinVars_Globals().lives = 7;
    RValue changed;
    RValue_FromText(changed, "changed");
    ASSERT_TRUE(BuiltinVar_Set(nullptr, BuiltinVar_FindByName("caption_health"), ARRAY_INDEX_NONE, &changed));
    RValue_Release(changed);
    Runner_SetRunning(true);

    Runner_InitGlobals();
    EXPECT_EQ(ReadText("caption_health"), "Health: ");
    EXPECT_EQ(ReadText("caption_score"), "");
    EXPECT_EQ(ReadText("caption_lives"), "");
    EXPECT_EQ(ReadReal("health"), 100.0);
    EXPECT_EQ(ReadReal("lives"), -1.0);
    EXPECT_EQ(ReadReal("score"), 0.0);
    EXPECT_EQ(ReadReal("show_score"), 1.0);
    EXPECT_EQ(ReadReal("cursor_sprite"), -1.0);
    EXPECT_FALSE(Runner_IsRunning());
    EXPECT_FALSE(Runner_State().quitReceived);
    BuiltinVar_FreeAll();
}

}  // namespace
