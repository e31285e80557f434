// The level rooms of content/ played through the runner's test entry as a player would: a game started
// straight in a level room or in the escape stage (the data file built with that room first), and the
// level rooms run by input scripts from the respawn point to the boss alert.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

// ---- the level rooms from the respawn point to the boss alert ----

// One input script for every level room: once the start pose is over the hero walks right, firing a
// shot every 8 steps and jumping on its jetpack for 24 steps of every 96 (over blocks, pits, liquid
// and thorns; the walkers and shooters on its line fall to the shots); a tap of Down before each
// jump leaves the car it may have got into.
std::vector<RunnerTestInput> MarchRight(int frames) {
    std::vector<RunnerTestInput> in = {RunnerTestInput::Key(105, 0x27, true)};
    for (int f = 110; f < frames; f += 8) {
        in.push_back(RunnerTestInput::Key(f, 'Z', true));
        in.push_back(RunnerTestInput::Key(f + 4, 'Z', false));
    }
    for (int f = 300; f < frames; f += 82) {
        in.push_back(RunnerTestInput::Key(f - 8, 0x28, true));  // down: out of the car, if in it
        in.push_back(RunnerTestInput::Key(f - 4, 0x28, false));
        in.push_back(RunnerTestInput::Key(f, 0x20, true));
        in.push_back(RunnerTestInput::Key(f + 6, 0x20, false));
    }
    return in;
}

struct LevelRun {
    const char* room;
    int frames;       // the limit; the run ends once the alert is up
    double score, lives, oxygen;
};

TEST_F(LevelRuns, EachLevelRoomRunsByItsInputScriptFromTheRespawnPointToTheBossAlert) {
    ASSERT_NE(s_data, "");
    const std::vector<LevelRun> runs = {
        {"rm_level_1", 5200, 0, 0, 0},
    };
    for (const LevelRun& r : runs) {
        SCOPED_TRACE(r.room);
        RunnerTestOptions options;
        options.firstRoom = r.room;
        options.frames = r.frames;
        options.pacing = true;  // delta_time as the game sees it: the oxygen runs down
        options.input = MarchRight(r.frames);
        bool alert = false;
        for (int f = 50; f <= r.frames; f += 50) {
            options.afterFrame[f] = [&alert, f](RunnerTestWatch& w) {
                std::printf("frame %d x %.1f y %.1f state %.0f lives %.0f score %.0f oxygen %.1f alert %.0f\n", f,
                            w.Var("obj_player", "x").value_or(-1), w.Var("obj_player", "y").value_or(-1),
                            w.Var("obj_player", "state").value_or(-1), w.Lives(), w.Score(),
                            w.Global("oxygen").value_or(-1), w.Global("alert_time").value_or(-1));
                std::printf("   brick %d hits %.0f bullets %d car %d cx %.1f wear %.0f vsp %.1f hsp %.1f\n", w.Count("obj_hide_brick"),
                            w.Var("obj_hide_brick", "hit_count").value_or(-1), w.Count("obj_bullet_single"),
                            w.Count("obj_vehicle"), w.Var("obj_vehicle", "x").value_or(-1),
                            w.Var("obj_vehicle", "hit_count").value_or(-1), w.Var("obj_player", "vsp").value_or(-1),
                            w.Var("obj_player", "hsp").value_or(-1));
                alert = alert || w.Global("alert_time").value_or(0) > 0.5 || w.Global("boss_time").value_or(0) > 0.5;
            };
        }
        options.stopWhen = [&alert] { return alert; };
        Play(s_data, options);
        EXPECT_TRUE(alert);
    }
}

}  // namespace
