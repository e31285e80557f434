// The wave launcher scripts, the enemy launchers, the enemy doors and the boss spawner through the
// runner's test entry on the data file built from content/, with a test room merged over it. The
// watch places launchers and doors, sets the level's holds and the camera window between frames, and
// reads what they released.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "content_gen.h"
#include "game/common/game_runtime.h"
#include "game/hazards/launcher_scripts.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;
using game::Value;

// A floor at y 320 with the hero on it at x 96.
constexpr char kTestRooms[] = R"({"rooms": [
  {"name": "rm_test_launchers", "index": 16, "size": [3200, 720], "layers": "level",
   "floors": [[0, 3200, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_player", 96, 296, "battlefield"]]}]})";

CInstance* Player() { return game::FirstOf(nullptr, obj::obj_player); }
CInstance* Create(int32_t object, double x, double y, const char* layer = "enemies") {
    return game::InstanceOf(
        game::Call(Player(), "instance_create_layer", {x, y, Value(std::string(layer)), object}));
}
int CountAll(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}
void DestroyAll(int32_t object) { game::Call(Player(), "instance_destroy", {object}); }

class LaunchersGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = level_test::TempDir("launchers");
        const fs::path spec = fs::path(s_dir) / "test_rooms.json";
        std::ofstream(spec) << kTestRooms;
        const std::string overlay = (fs::path(s_dir) / "overlay").string();
        std::string error;
        ASSERT_TRUE(contentgen::GenerateContent(spec.string(), overlay, &error)) << error;
        s_data = level_test::BuildContentData(s_dir, overlay);
        ASSERT_NE(s_data, "");
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // The window is the room's first 640 x 360 unless a test moves it.
    RunnerTestResult Run(RunnerTestOptions options, double skill = 2, const std::string& room = "rm_test_launchers") {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = room;
        auto before = options.beforeFirstRoom;
        options.beforeFirstRoom = [skill, before](RunnerTestWatch& w) {
            level_test::Recorders_Install();
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("x_camera_begin", 0);
            w.SetGlobal("x_camera_end", 640);
            w.SetGlobal("y_camera_begin", 0);
            w.SetGlobal("y_camera_end", 360);
            w.SetGlobal("player_skill", skill);
            if (before) before(w);
        };
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::string s_dir, s_data;
};
std::string LaunchersGame::s_dir;
std::string LaunchersGame::s_data;

// ---- the launcher scripts ----

// One case: a director's state before the calls (after the standard initialisation with `waves`
// waves a cycle), the arguments of every call, and what the calls released and left.
struct ScriptCase {
    const char* name;
    int second;                    // 0: scp_enemy_launcher; n: scp_enemy_launcher_second with number n
    std::map<std::string, double> start;  // director variables set before the first call
    double spacing, timeMax, nowMax;      // _new, _time_max, _now_max (nowMax < 0: left undefined)
    bool twice;
    int calls;
    std::vector<int> releases;            // the calls (1 on) that released
    std::vector<char> at;                 // 'a' first position, 'b' second, per release
    std::vector<double> groupWave;        // group_wave of each release
    std::map<std::string, double> end;    // director variables after the calls
    double waveRise;                      // global.wave after minus before
};

TEST_F(LaunchersGame, TheLauncherScriptsReleaseWavesAndRestartCyclesOnTheirDirectorsVariables) {
    constexpr double kAx = 700, kAy = 100, kBx = 900, kBy = 140;
    const std::vector<ScriptCase> cases = {
        {"releases _new calls apart; the wave ends once the last pause ran out", 0, {{"wave_turn", 2}},
         3, 0, 3, false, 9, {1, 4, 7}, {'a', 'a', 'a'}, {2, 2, 2},
         {{"wave_turn", 1}, {"spawn_count", 0}, {"spawn_new", 0}, {"spawn_time_max", 0}}, 0},
        {"a wave lasts _time_max director steps", 0, {{"wave_turn", 1}}, 1, 6, 2, false, 6, {1, 2},
         {'a', 'a'}, {1, 1}, {{"wave_turn", 0}, {"spawn_count", 0}, {"spawn_time_max", 0}}, 0},
        {"one step short of _time_max the wave still runs", 0, {{"wave_turn", 1}}, 1, 6, 2, false, 5, {1, 2},
         {'a', 'a'}, {1, 1}, {{"wave_turn", 1}, {"spawn_count", 2}, {"spawn_time_max", 5}}, 0},
        {"the next wave's first release comes on the call after the end", 0, {{"wave_turn", 2}}, 2, 0, 1,
         false, 4, {1, 3}, {'a', 'a'}, {2, 1}, {{"wave_turn", 0}}, 0},
        {"_now_max 0 releases nothing and ends on _time_max", 0, {{"wave_turn", 1}}, 5, 3, 0, false, 3, {}, {},
         {}, {{"wave_turn", 0}, {"spawn_new", -3}}, 0},
        {"an undefined _now_max neither releases nor ends", 0, {{"wave_turn", 1}}, 1, 0, -1, false, 4, {}, {},
         {}, {{"wave_turn", 1}, {"spawn_new", -4}}, 0},
        {"a restart adds 1 to global.wave and releases nothing", 0,
         {{"wave_turn", 0}, {"tmp_turn", 4}, {"get_wave_turn", 0}, {"spawn_count", 2}, {"spawn_new", -7},
          {"spawn_time_max_secondary", 9}, {"enemy_toggle", 1}},
         1, 0, 3, true, 1, {}, {}, {},
         {{"wave_turn", 4}, {"get_wave_turn", 1}, {"spawn_count", 0}, {"spawn_time_max", 0},
          {"spawn_time_max_secondary", 0}, {"spawn_new", -7}, {"enemy_toggle", 1}},
         1},
        {"a cycle ends and restarts; its first release comes on the call after", 0,
         {{"wave_turn", 1}, {"tmp_turn", 2}}, 1, 0, 1, false, 3, {1, 3}, {'a', 'a'}, {1, 2},
         {{"wave_turn", 1}, {"spawn_count", 0}}, 1},
        {"twin waves alternate and carry the toggle over", 0, {{"wave_turn", 2}}, 1, 0, 3, true, 6,
         {1, 2, 3, 4, 5, 6}, {'a', 'b', 'a', 'b', 'a', 'b'}, {2, 2, 2, 1, 1, 1}, {{"enemy_toggle", 0}}, 0},
        {"a single wave leaves the toggle as it is", 0, {{"wave_turn", 1}, {"enemy_toggle", 1}}, 1, 0, 2,
         false, 2, {1, 2}, {'a', 'a'}, {1, 1}, {{"enemy_toggle", 1}}, 0},
        {"the second script ignores another number", 2,
         {{"wave_secondary", 1}, {"wave_turn_secondary", 1}, {"spawn_new_secondary", 0}}, 1, 0, 2, false, 3,
         {}, {}, {}, {{"wave_turn_secondary", 1}, {"spawn_new_secondary", 0}, {"spawn_count_secondary", 0}}, 0},
        {"the second script runs its own channel", 1,
         {{"wave_secondary", 1}, {"wave_turn_secondary", 1}, {"wave_turn", 5}}, 2, 0, 2, true, 4, {1, 3},
         {'a', 'b'}, {1, 1},
         {{"wave_turn_secondary", 0}, {"enemy_toggle_secondary", 0}, {"enemy_toggle", 0}, {"wave_turn", 5},
          {"spawn_count", 0}, {"spawn_new", 0}},
         0},
        {"the second restart advances wave_secondary only", 1,
         {{"wave_secondary", 1}, {"wave_turn_secondary", 0}, {"tmp_secondary_turn", 3},
          {"get_wave_turn_secondary", 0}, {"spawn_time_max", 8}},
         1, 0, 2, false, 1, {}, {}, {},
         {{"wave_secondary", 2}, {"wave_turn_secondary", 3}, {"get_wave_turn_secondary", 1},
          {"spawn_time_max_secondary", 0}, {"spawn_time_max", 8}},
         0},
    };
    RunnerTestOptions options;
    options.frames = 2;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        for (const ScriptCase& c : cases) {
            SCOPED_TRACE(c.name);
            CInstance* director = Create(obj::obj_arena_limit, 0, 0);
            // The standard initialisation of a director with 3 waves a cycle.
            for (const char* zero : {"spawn_count", "spawn_new", "spawn_time_max", "spawn_count_secondary",
                                     "spawn_new_secondary", "spawn_time_max_secondary"})
                game::Set(director, zero, 0);
            game::Set(director, "wave_secondary", 1);
            game::Set(director, "get_wave_turn", true);
            game::Set(director, "get_wave_turn_secondary", true);
            for (const char* turn : {"wave_turn", "tmp_turn", "wave_turn_secondary", "tmp_secondary_turn"})
                game::Set(director, turn, 3);
            game::Set(director, "enemy", -4);
            game::Set(director, "enemy_secondary", -4);
            game::Set(director, "enemy_toggle", false);
            game::Set(director, "enemy_toggle_secondary", false);
            for (const auto& [name, value] : c.start) game::Set(director, name.c_str(), value);

            const double wave = w.Global("wave").value_or(0);
            std::vector<int> releases;
            std::vector<char> at;
            std::vector<double> groups;
            const char* timer = c.second > 0 ? "spawn_time_max_secondary" : "spawn_time_max";
            for (int call = 1; call <= c.calls; ++call) {
                game::Set(director, timer, game::GetReal(director, timer) + 1);  // the director's own count
                const int before = CountAll(obj::obj_turn_marker);
                game::LauncherArgs args{obj::obj_turn_marker, kAx,      kAy, c.spacing, c.timeMax,
                                        c.nowMax < 0 ? Value() : Value(c.nowMax), c.twice, kBx, kBy};
                if (c.second > 0) {
                    game::scp_enemy_launcher_second(director, c.second, args);
                } else {
                    game::scp_enemy_launcher(director, args);
                }
                if (CountAll(obj::obj_turn_marker) == before) continue;
                releases.push_back(call);
                CInstance* made =
                    game::InstanceOf(game::Get(director, c.second > 0 ? "enemy_secondary" : "enemy"));
                ASSERT_NE(made, nullptr);
                at.push_back(game::GetReal(made, "x") == kBx && game::GetReal(made, "y") == kBy ? 'b' : 'a');
                if (at.back() == 'a') EXPECT_EQ(game::GetReal(made, "x"), kAx);
                groups.push_back(game::GetReal(made, "group_wave"));
            }
            EXPECT_EQ(releases, c.releases);
            EXPECT_EQ(at, c.at);
            EXPECT_EQ(groups, c.groupWave);
            for (const auto& [name, value] : c.end)
                EXPECT_EQ(game::Get(director, name.c_str()).Real(), value) << name;
            EXPECT_EQ(w.Global("wave").value_or(0) - wave, c.waveRise);
            // The argument copies stay readable on the director.
            EXPECT_EQ(game::GetReal(director, "_xpos2"), kBx);
            EXPECT_EQ(game::GetReal(director, "_new"), c.spacing);
            if (c.second > 0) EXPECT_EQ(game::GetReal(director, "_wave_second"), c.second);
            DestroyAll(obj::obj_turn_marker);
            game::Call(Player(), "instance_destroy", {game::IdOf(director)});
        }
    };
    Run(options);
}

// The scripts are reached by name, as a director's compiled Step calls them.
TEST_F(LaunchersGame, TheLauncherScriptsAreCalledByName) {
    RunnerTestOptions options;
    options.frames = 2;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        CInstance* director = Create(obj::obj_arena_limit, 0, 0);
        for (const char* name : {"wave_turn", "spawn_count", "spawn_new", "spawn_time_max", "wave_secondary",
                                 "wave_turn_secondary", "spawn_count_secondary", "spawn_new_secondary",
                                 "spawn_time_max_secondary"})
            game::Set(director, name, 1);
        game::Set(director, "enemy_toggle", false);
        game::Set(director, "enemy_toggle_secondary", false);
        game::Set(director, "spawn_new", 0);
        game::Set(director, "spawn_new_secondary", 0);
        game::Set(director, "spawn_count", 0);
        game::Set(director, "spawn_count_secondary", 0);
        const Value main = game::Call(director, "asset_get_index", {Value(std::string("scp_enemy_launcher"))});
        const Value second =
            game::Call(director, "asset_get_index", {Value(std::string("scp_enemy_launcher_second"))});
        game::Call(director, "script_execute", {main, obj::obj_turn_marker, 10, 20, 5, 0, 1, false, 0, 0});
        game::Call(director, "script_execute",
                   {second, 1, obj::obj_turn_marker, 30, 40, 5, 0, 1, false, 0, 0});
        EXPECT_EQ(CountAll(obj::obj_turn_marker), 2);
        EXPECT_EQ(game::GetOn(game::Get(director, "enemy"), "x").Real(), 10);
        EXPECT_EQ(game::GetOn(game::Get(director, "enemy_secondary"), "x").Real(), 30);
        DestroyAll(obj::obj_turn_marker);
    };
    Run(options);
}

}  // namespace
