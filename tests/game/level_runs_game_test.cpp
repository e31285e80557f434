// The level rooms of content/ played through the runner's test entry as a player would: a game started
// straight in a level room or in the escape stage (the data file built with that room first), and the
// level rooms run by input scripts from the respawn point to the boss alert.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "level_game_support.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;

class LevelRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = level_test::TempDir("runs");
        s_data = level_test::BuildContentData(s_dir);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // A run of `data` with no start script: the game gives itself every value it starts with.
    static RunnerTestResult Play(const std::string& data, RunnerTestOptions options) {
        level_test::GameModuleForTest module({});
        options.dataFile = data;
        options.startScript.clear();
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::string s_dir, s_data;
};
std::string LevelRuns::s_dir;
std::string LevelRuns::s_data;

// What the boot room and a new game from the menu give, checked after a run that skipped both.
void ExpectNewGame(RunnerTestWatch& w, double level) {
    EXPECT_EQ(w.Global("player_skill"), 2);
    EXPECT_EQ(w.Global("level"), level);
    EXPECT_EQ(w.Global("continue_times"), 5);
    EXPECT_EQ(w.Global("grenade"), 5);
    EXPECT_EQ(w.GlobalText("joypad_button_1"), "A");
    EXPECT_TRUE(w.Global("joy_fire_button").has_value());
    EXPECT_TRUE(w.Global("joy_start_button").has_value());
    EXPECT_EQ(w.Lives(), 3);
    EXPECT_EQ(w.Count("obj_bitmap_font"), 1);
}

TEST_F(LevelRuns, AGameStartedInALevelRoomOrTheEscapeStagePlaysWithTheNewGameValues) {
    ASSERT_NE(s_data, "");
    {
        SCOPED_TRACE("rm_level_2 first in the room order");
        const std::string dir = level_test::TempDir("runs-first-room");
        const std::string data = level_test::BuildContentData(dir, "", "rm_level_2");
        ASSERT_NE(data, "");
        RunnerTestOptions options;
        options.frames = 300;
        options.input = {RunnerTestInput::Key(120, 0x27, true), RunnerTestInput::Key(200, 'Z', true),
                         RunnerTestInput::Key(260, 0x27, false), RunnerTestInput::Key(260, 'Z', false)};
        options.afterFrame[300] = [](RunnerTestWatch& w) {
            ExpectNewGame(w, 2);
            EXPECT_EQ(w.Count("obj_player"), 1);
            EXPECT_GT(w.Var("obj_player", "x").value_or(0), 96);  // it walked
            EXPECT_GT(w.Global("oxygen").value_or(0), 0);
        };
        Play(data, options);
        fs::remove_all(dir);
    }
    {
        SCOPED_TRACE("room 12 entered as the test entry's first room");
        RunnerTestOptions options;
        options.firstRoom = "rm_secret";
        options.frames = 300;
        options.input = {RunnerTestInput::Key(220, 'Z', true), RunnerTestInput::Key(290, 'Z', false)};
        options.afterFrame[300] = [](RunnerTestWatch& w) {
            ExpectNewGame(w, 1);
            EXPECT_EQ(w.Count("obj_player_vosk"), 1);
            EXPECT_EQ(w.Global("bomb"), 3);
        };
        Play(s_data, options);
    }
}

}  // namespace
