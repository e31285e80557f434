// The wave launcher scripts, the enemy launchers, the enemy doors and the boss spawner through the
// runner's test entry on the data file built from content/, with a test room merged over it. The
// watch places launchers and doors, sets the level's holds and the camera window between frames, and
// reads what they released.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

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
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        s_dir = level_test::TempDir("launchers");
        s_data = level_test::BuildContentDataWithRooms(s_dir, kTestRooms);
        ASSERT_NE(s_data, "");
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // The window is the room's first 640 x 360 unless a test moves it.
    RunnerTestResult Run(RunnerTestOptions options, double skill = 2, const std::string& room = "rm_test_launchers") {
        return level_test::RunInTestWindow(display, std::move(options), s_data, room, skill);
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

// ---- the launchers ----

// The instances of an object made since the last look, in the order found.
struct Seen {
    std::set<double> ids;
    std::vector<CInstance*> Fresh(int32_t object) {
        std::vector<CInstance*> fresh;
        game::With(object, [&](CInstance* i) {
            if (ids.insert(game::IdOf(i).Real()).second) fresh.push_back(i);
        });
        return fresh;
    }
};

// The level plays on: no banner, the hero out of its respawn time and invincible, so the flyers that
// reach it neither kill it nor die.
void LevelPlaysOn(RunnerTestWatch& w) {
    w.SetGlobal("show_level", 0);
    game::Set(Player(), "is_respawn", false);
    w.SetGlobal("respawn", 0);
    w.SetGlobal("invincible", 1);
}

TEST_F(LaunchersGame, EyeAndWaspLaunchersReleaseARowOfSkillPlusFiveAndWaitUntilTheirKindIsGone) {
    struct Flyer {
        int32_t launcher, launched;
        double x, y;
        CInstance* self = nullptr;
        Seen seen{};
        std::vector<int> frames{};
        std::vector<double> xs{};
    };
    std::vector<Flyer> flyers = {{obj::obj_laucher_eye_2, obj::obj_eye_2, 200, 100},
                                 {obj::obj_laucher_wasp, obj::obj_wasp, 300, 150}};
    RunnerTestOptions options;
    const int frames = 208;
    options.frames = frames;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        for (Flyer& f : flyers) f.self = Create(f.launcher, f.x, f.y);
    };
    for (int frame = 2; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch&) {
            for (Flyer& f : flyers) {
                SCOPED_TRACE(f.launcher);
                for (CInstance* made : f.seen.Fresh(f.launched)) {
                    f.frames.push_back(frame);
                    f.xs.push_back(game::GetReal(made, "xstart"));
                    EXPECT_EQ(game::GetReal(made, "ystart"), f.y);
                }
                // Its first tick came before its first step had seen the window: the watch brings
                // the next one forward, and the wave starts in frame 3.
                if (frame == 2) game::SetElement(f.self, "alarm", 0, 1);
                if (frame == 3) {
                    EXPECT_EQ(game::GetReal(f.self, "wave_turn"), 1);
                    EXPECT_EQ(game::GetReal(f.self, "spawn_max"), 7);
                }
                // The wave lasts 200 active steps.
                if (frame == 201) EXPECT_EQ(game::GetReal(f.self, "wave_turn"), 1);
                if (frame == 202) EXPECT_EQ(game::GetReal(f.self, "wave_turn"), 0);
                // A flyer of its kind left keeps the next wave back; with none left one starts.
                if (frame == 202) {
                    if (CountAll(f.launched) == 0) Create(f.launched, 1000, 100);
                    game::SetElement(f.self, "alarm", 0, 1);
                }
                if (frame == 203) {
                    EXPECT_EQ(game::GetReal(f.self, "wave_turn"), 0);
                    EXPECT_EQ(game::GetReal(f.self, "wasps"), 1);
                    DestroyAll(f.launched);
                    game::SetElement(f.self, "alarm", 0, 1);
                }
                if (frame == 204) {
                    EXPECT_EQ(game::GetReal(f.self, "wave_turn"), 1);
                    EXPECT_EQ(game::GetReal(f.self, "wasps"), 0);
                }
            }
        };
    }
    Run(options);
    for (const Flyer& f : flyers) {
        SCOPED_TRACE(f.launcher);
        // The first on the 21st active step (frame 23), then every 20, in a row 26 px apart.
        EXPECT_EQ(f.frames, (std::vector<int>{23, 43, 63, 83, 103, 123, 143}));
        std::vector<double> row;
        for (int i = 0; i < 7; ++i) row.push_back(f.x + 26 * i);
        EXPECT_EQ(f.xs, row);
    }
}

TEST_F(LaunchersGame, ShipAndSquidLaunchersRunThreeWavesThenASeriesOfTwoAtTheirTick) {
    RunnerTestOptions options;
    const int frames = 620;
    options.frames = frames;
    CInstance *ships = nullptr, *squids = nullptr;
    Seen seenShips, seenSquids;
    std::vector<int> shipFrames, squidFrames;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        ships = Create(obj::obj_launcher_ship, 300, 40);
        squids = Create(obj::obj_launcher_squid, 100, 300);
        EXPECT_EQ(game::GetReal(ships, "spawn_max"), 3);
        EXPECT_EQ(game::GetReal(squids, "spawn_max"), 5);
        EXPECT_EQ(game::GetReal(ships, "wave_turn"), 3);
        EXPECT_FALSE(game::GetBool(squids, "can_launch"));
    };
    for (int frame = 2; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
            for (CInstance* ship : seenShips.Fresh(obj::obj_enemy_ship_1)) {
                shipFrames.push_back(frame);
                EXPECT_EQ(game::GetReal(ship, "xstart"), 300);
                EXPECT_EQ(game::GetReal(ship, "ystart"), 40);
            }
            for (CInstance* squid : seenSquids.Fresh(obj::obj_squid)) {
                squidFrames.push_back(frame);
                // Near the window's top right corner, wherever the launcher stands.
                const double top = w.Global("y_camera_begin").value_or(0);
                EXPECT_GE(game::GetReal(squid, "xstart"), 640 - 100);
                EXPECT_LE(game::GetReal(squid, "xstart"), 640 - 40);
                EXPECT_GE(game::GetReal(squid, "ystart"), top + 80);
                EXPECT_LE(game::GetReal(squid, "ystart"), top + 150);
            }
            if (frame == 2) EXPECT_TRUE(game::GetBool(squids, "can_launch"));
            // The first wave of ships ends on its 400th active step; the next starts at once.
            if (frame == 400) EXPECT_EQ(game::GetReal(ships, "wave_turn"), 3);
            if (frame == 401) EXPECT_EQ(game::GetReal(ships, "wave_turn"), 2);
            if (frame == 403) {
                // The watch ends the series and brings the 40-second tick forward: a new series of
                // two waves of skill + 3.
                game::Set(ships, "wave_turn", 0);
                game::Set(ships, "spawn_count", 0);
                game::SetElement(ships, "alarm", 0, 1);
            }
            if (frame == 404) {
                EXPECT_EQ(game::GetReal(ships, "wave_turn"), 2);
                EXPECT_EQ(game::GetReal(ships, "spawn_max"), 5);
                EXPECT_EQ(game::GetElement(ships, "alarm", 0).Real(), 2400);
            }
        };
    }
    Run(options);
    EXPECT_EQ(shipFrames, (std::vector<int>{102, 202, 302, 402, 504, 604}));
    // Five squids a wave: the second wave starts on the step after the first one's 600th.
    EXPECT_EQ(squidFrames, (std::vector<int>{102, 202, 302, 402, 502, 602}));
}

// One frame of each case: the launchers and doors placed at y 100 count their active step
// (spawn_time_max) or stand still. Columns: eye, wasp, ship, squid launchers, ball doors 1 and 2.
struct HoldCase {
    const char* name;
    std::vector<const char*> flags;  // globals held true for the frame
    double top = 0;                  // the window's top edge (its bottom 360 below)
    const char* counts;
    bool squid = false;              // a squid lives
    bool noHero = false;             // the hero is deactivated
};

TEST_F(LaunchersGame, EachLauncherAndBallDoorHoldsByItsRowAndCountsOnlyInItsWindow) {
    const std::vector<HoldCase> cases = {
        {"nothing holds", {}, 0, "111111"},
        {"pause", {"pause"}, 0, "000000"},
        {"respawn", {"respawn"}, 0, "000000"},
        {"level banner", {"show_level"}, 0, "000000"},
        {"continue prompt", {"continue_game"}, 0, "000000"},
        {"game over", {"game_over"}, 0, "000000"},
        {"special freeze", {"is_special"}, 0, "000000"},
        {"boss alert", {"alert_time"}, 0, "111011"},
        {"boss part before the boss", {"boss_time"}, 0, "001011"},
        {"boss fight", {"boss_time", "boss_is_alive"}, 0, "111111"},
        {"boss destroyed", {"boss_is_destroyed"}, 0, "110100"},
        {"boss part after the boss", {"boss_time", "boss_is_destroyed"}, 0, "000000"},
        {"a squid lives", {}, 0, "111100", true},
        {"no hero", {}, 0, "000011", false, true},
        // Windows: eye and wasp see 64 px below the bottom; the ship (y + 50) from 50 px above the top.
        {"window top one below", {}, 101, "001000"},
        {"window top 100 below the ship", {}, 200, "001000"},
        {"window top 101 below the ship", {}, 201, "000000"},
        {"window bottom at the row", {}, -260, "110111"},
        {"window bottom 64 above", {}, -324, "110000"},
        {"window bottom 65 above", {}, -325, "000000"},
    };
    const std::vector<int32_t> kinds = {obj::obj_laucher_eye_2, obj::obj_laucher_wasp, obj::obj_launcher_ship,
                                        obj::obj_launcher_squid, obj::obj_killer_ball_door,
                                        obj::obj_killer_ball_door_2};
    std::vector<CInstance*> placed;
    std::vector<double> before;
    RunnerTestOptions options;
    options.frames = int(cases.size()) + 2;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        for (size_t k = 0; k < kinds.size(); ++k) placed.push_back(Create(kinds[k], 100 + 60 * double(k), 100));
    };
    for (size_t i = 0; i <= cases.size(); ++i) {
        options.afterFrame[int(i) + 2] = [&, i](RunnerTestWatch& w) {
            if (i > 0) {
                const HoldCase& c = cases[i - 1];
                std::string counted;
                for (size_t k = 0; k < kinds.size(); ++k)
                    counted += game::GetReal(placed[k], "spawn_time_max") > before[k] ? '1' : '0';
                EXPECT_EQ(counted, c.counts) << c.name;
                for (const char* flag : c.flags) w.SetGlobal(flag, 0);
                game::Set(Player(), "is_respawn", false);
                w.SetGlobal("y_camera_begin", 0);
                w.SetGlobal("y_camera_end", 360);
                DestroyAll(obj::obj_squid);
                if (c.noHero) game::Call(Player(), "instance_activate_object", {obj::obj_player});
            }
            if (i == cases.size()) return;
            const HoldCase& c = cases[i];
            for (const char* flag : c.flags) w.SetGlobal(flag, 1);
            // The hero's own step publishes its respawn flag.
            if (std::string(c.name) == "respawn") game::Set(Player(), "is_respawn", true);
            w.SetGlobal("y_camera_begin", c.top);
            w.SetGlobal("y_camera_end", c.top + 360);
            if (c.squid) Create(obj::obj_squid, 1200, 200);
            if (c.noHero) game::Call(Player(), "instance_deactivate_object", {obj::obj_player});
            before.clear();
            for (CInstance* p : placed) before.push_back(game::GetReal(p, "spawn_time_max"));
        };
    }
    Run(options);
}

TEST_F(LaunchersGame, TheRollLauncherDropsARollEveryTwoSecondsInViewAlsoInAPause) {
    RunnerTestOptions options;
    const int frames = 370;
    options.frames = frames;
    Seen seen;
    std::vector<int> drops;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        Create(obj::obj_launcher_roll, 400, 300);
    };
    for (int frame = 2; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
            for (CInstance* roll : seen.Fresh(obj::obj_roll)) {
                drops.push_back(frame);
                EXPECT_EQ(game::GetReal(roll, "xstart"), 400);
            }
            if (frame == 100) w.SetGlobal("pause", 1);
            if (frame == 130) w.SetGlobal("pause", 0);
            // Out of view at its third tick.
            if (frame == 200) w.SetGlobal("x_camera_end", 399);
            if (frame == 300) w.SetGlobal("x_camera_end", 640);
        };
    }
    Run(options);
    EXPECT_EQ(drops, (std::vector<int>{2, 122, 362}));
}

// ---- the doors ----

TEST_F(LaunchersGame, BallDoorsReleaseTheirSeriesAtTheEndOfTheirAnimationAndShutBetweenSeries) {
    struct Door {
        int32_t door, ball;
        double x;
        CInstance* self = nullptr;
        std::vector<int> frames{};
        std::vector<double> waveTurn{};  // at each release
        bool shutSeen = false;
        bool idle = false;  // no series ran at the last look
    };
    std::vector<Door> doors = {{obj::obj_killer_ball_door, obj::obj_killer_ball, 200},
                               {obj::obj_killer_ball_door_2, obj::obj_killer_ball_2, 400}};
    Seen seen;
    RunnerTestOptions options;
    const int frames = 760;
    options.frames = frames;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        for (Door& d : doors) d.self = Create(d.door, d.x, 320);
    };
    for (int frame = 2; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch&) {
            for (Door& d : doors) {
                SCOPED_TRACE(d.door);
                // Its first tick came before its first step had seen the window.
                if (frame == 2) {
                    EXPECT_EQ(game::GetReal(d.self, "wave_turn"), 0);
                    game::SetElement(d.self, "alarm", 0, 1);
                }
                for (CInstance* ball : seen.Fresh(d.ball)) {
                    d.frames.push_back(frame);
                    d.waveTurn.push_back(game::GetReal(d.self, "wave_turn"));
                    EXPECT_EQ(game::GetReal(ball, "xstart"), d.x);
                    EXPECT_EQ(game::GetReal(ball, "depth"), -1000);
                    // Out only at the animation's last images: 8 - 15 / 60 - 5.
                    EXPECT_GE(game::GetReal(d.self, "image_index"), 2.75);
                    EXPECT_EQ(game::GetReal(d.self, "image_speed"), 1);
                }
                // The step after a series ended the door stands shut.
                const bool running = game::GetReal(d.self, "wave_turn") > 0;
                const bool wasIdle = d.idle;
                d.idle = !running;
                if (!running && wasIdle && frame > 3) {
                    EXPECT_EQ(game::GetReal(d.self, "image_index"), 0);
                    EXPECT_EQ(game::GetReal(d.self, "image_speed"), 0);
                    d.shutSeen = true;
                }
            }
        };
    }
    Run(options);
    // Door 1 on normal: waves of five, three to a series (the first wave and the start of the
    // second fit the run); door 2: two waves of three, then shut.
    ASSERT_GE(doors[0].frames.size(), 6u);
    EXPECT_EQ(std::vector<double>(doors[0].waveTurn.begin(), doors[0].waveTurn.begin() + 6),
              (std::vector<double>{3, 3, 3, 3, 3, 2}));
    EXPECT_EQ(doors[1].waveTurn, (std::vector<double>{2, 2, 2, 1, 1, 1}));
    EXPECT_TRUE(doors[1].shutSeen);
    EXPECT_FALSE(doors[0].shutSeen);
    for (const Door& d : doors) {
        SCOPED_TRACE(d.door);
        // The first on the 101st active step (frame 103) at the earliest, then 100 apart at least.
        EXPECT_GE(d.frames.front(), 103);
        for (size_t i = 1; i < d.frames.size(); ++i) EXPECT_GE(d.frames[i] - d.frames[i - 1], 100) << i;
    }
}

TEST_F(LaunchersGame, TheDroneDoorThrowsTenDronesThirtyStepsApartOncePassedAndHoldsOnlyForThePause) {
    RunnerTestOptions options;
    const int frames = 380;
    options.frames = frames;
    CInstance* door = nullptr;
    CInstance* waiting = nullptr;
    Seen seen;
    std::vector<int> drops;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        door = Create(obj::obj_drone_door, 300, 320);
        waiting = Create(obj::obj_drone_door, 540, 320);  // exactly 100 px inside: not yet passed
        // The banner, a respawn and the boss fight do not hold it.
        w.SetGlobal("show_level", 1);
        w.SetGlobal("boss_time", 1);
        w.SetGlobal("boss_is_alive", 1);
    };
    for (int frame = 2; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
            for (CInstance* drone : seen.Fresh(obj::obj_drone)) {
                drops.push_back(frame);
                EXPECT_EQ(game::GetReal(drone, "xstart"), 300);
                EXPECT_EQ(game::GetReal(drone, "ystart"), 310);
            }
            if (frame == 2) {
                EXPECT_EQ(game::GetElement(door, "alarm", 1).Real(), 900);  // 30 s / normal skill
                EXPECT_FALSE(game::GetBool(waiting, "is_trhowing"));
            }
            // A pause across the fourth drone's time: it comes on the first step after.
            if (frame == 85) w.SetGlobal("pause", 1);
            if (frame == 85) EXPECT_EQ(game::GetReal(door, "image_speed"), game::GetReal(door, "cur_img_speed"));
            if (frame == 86) EXPECT_EQ(game::GetReal(door, "image_speed"), 0);
            if (frame == 120) w.SetGlobal("pause", 0);
            if (frame == 302) {
                EXPECT_EQ(game::GetReal(door, "total_drones"), 0);
                // The refill tick, brought forward: a new batch on the step after it.
                game::SetElement(door, "alarm", 1, 1);
            }
            if (frame == 303) {
                EXPECT_EQ(game::GetReal(door, "total_drones"), 10);
                EXPECT_EQ(game::GetElement(door, "alarm", 1).Real(), 900);
            }
        };
    }
    Run(options);
    ASSERT_EQ(drops.size(), 13u);
    const std::vector<int> batch(drops.begin(), drops.begin() + 10);
    EXPECT_EQ(batch, (std::vector<int>{3, 33, 63, 121, 151, 181, 211, 241, 271, 301}));
    EXPECT_EQ(std::vector<int>(drops.begin() + 10, drops.end()), (std::vector<int>{304, 334, 364}));
}

TEST_F(LaunchersGame, TheDroneDoorFallsToItsEleventhSingleHitWithItsSoundExplosionAndPopupAndNoScore) {
    RunnerTestOptions options;
    const int frames = 16;
    options.frames = frames;
    Value door;
    double score = -1;
    int diedAfter = 0, hits = 0, explosions = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        door = game::IdOf(Create(obj::obj_drone_door, 600, 320));  // not yet passed: no drones
        score = w.Score();
    };
    for (int frame = 2; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&](RunnerTestWatch& w) {
            if (diedAfter != 0) return;
            if (!game::CallBool(Player(), "instance_exists", {door})) {
                diedAfter = hits;
                EXPECT_EQ(CountAll(obj::obj_explosion_1) - explosions, 1);
                int popups = 0;
                game::With(obj::obj_points_hundred, [&](CInstance* p) {
                    if (game::GetReal(p, "x") != 600) return;
                    ++popups;
                    EXPECT_EQ(game::GetReal(p, "image_index"), 2);
                });
                EXPECT_EQ(popups, 1);
                const auto& sounds = level_test::Rec().sounds;
                EXPECT_EQ(std::count(sounds.begin(), sounds.end(),
                                     "play " + std::to_string(assets::sound::snd_explosion_big)),
                          1);
                EXPECT_EQ(w.Score(), score);
                return;
            }
            hits = int(game::GetOn(door, "hit_count").Real());
            explosions = CountAll(obj::obj_explosion_1);
            game::Set(Create(obj::obj_bullet_single, 600, 288, "battlefield"), "direction", 0);
        };
    }
    Run(options);
    EXPECT_EQ(diedAfter, 11);
}

// ---- the boss spawner ----

struct SpawnerCase {
    const char* room;
    double level;
    double playerX, playerY;
    double viewX;                    // the view placed at the room's end (-1: left to the camera)
    bool walk;                       // the input script holds the right arrow
    std::vector<int32_t> bosses;     // created in this order
    double x, y;                     // x -1: the window's centre at the creation
    bool holds = false;              // a pause, then a respawn, right as the boss part begins
    bool musicOn = false;            // the boss music already plays
};

TEST_F(LaunchersGame, TheSpawnerBringsEachBossRoomsBossOnceTheBossPartBeginsWithTheBossMusic) {
    constexpr int kRight = 0x27;
    const std::vector<SpawnerCase> cases = {
        {"rm_level_1", 1, 7700, 296, 7360, true, {obj::obj_boss_1_in, obj::obj_boss_1_out}, 7900, 128, true},
        {"rm_level_2", 2, 4580, 1320, -1, false, {obj::obj_boss_2}, 4700, 1140},
        {"rm_level_3", 3, 7700, 296, 7360, true, {obj::obj_boss_3}, 7872, 256, false, true},
        {"rm_level_4", 4, 1130, 300, -1, false, {obj::obj_boss_4}, 736, 446},
        {"rm_level_5", 5, 7700, 296, 7360, true, {obj::obj_boss_5}, 8050, 320},
        {"rm_level_6", 6, 7700, 296, 7360, true, {obj::obj_boss_6}, 8050, 80},
        {"rm_level_7", 7, 7700, 296, 7360, true, {obj::obj_boss_7}, -1, 148},
    };
    for (const SpawnerCase& c : cases) {
        SCOPED_TRACE(c.room);
        RunnerTestOptions options;
        const int frames = 140;
        options.frames = frames;
        if (c.walk) options.input = {RunnerTestInput::Key(1, kRight, true)};
        int bossTimeFrame = 0, createdFrame = 0;
        double levelSong = -1, centre = -1;
        std::vector<std::pair<int, bool>> playsAtCreation;
        std::vector<std::string> soundsAtCreation;
        std::string trail;  // where the hero went, for a failure's message
        options.beforeFirstRoom = [&](RunnerTestWatch& w) {
            w.SetGlobal("level", c.level);
            w.SetVar("obj_player", "x", c.playerX);
            w.SetVar("obj_player", "y", c.playerY);
        };
        options.afterFrame[1] = [&](RunnerTestWatch& w) {
            LevelPlaysOn(w);
            if (c.viewX >= 0)
                game::Call(Player(), "camera_set_view_pos",
                           {game::GetElement(Player(), "view_camera", 0), c.viewX, 0});
        };
        for (int frame = 2; frame <= frames; ++frame) {
            options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
                LevelPlaysOn(w);
                // The warning's 450 steps are not the spawner's business: the watch cuts them short.
                if (w.Count("obj_alert_time") > 0 && w.Var("obj_alert_time", "alert_timer").value_or(0) < 440)
                    w.SetVar("obj_alert_time", "alert_timer", 449);
                const bool bossTime = w.Global("boss_time").value_or(0) != 0;
                int made = 0;
                for (int32_t boss : c.bosses) made += CountAll(boss);
                if (made > 0 && createdFrame == 0) {
                    createdFrame = frame;
                    playsAtCreation = level_test::Rec().plays;
                    soundsAtCreation = level_test::Rec().sounds;
                    // One of each of the room's objects, in the table's order, at its point.
                    std::vector<double> ids;
                    for (int32_t boss : c.bosses) {
                        EXPECT_EQ(CountAll(boss), 1) << boss;
                        CInstance* b = game::FirstOf(nullptr, boss);
                        ASSERT_NE(b, nullptr);
                        ids.push_back(game::IdOf(b).Real());
                        // Where it was made: a boss may already have moved in its first step.
                        EXPECT_EQ(game::GetReal(b, "xstart"), c.x < 0 ? centre : c.x);
                        EXPECT_EQ(game::GetReal(b, "ystart"), c.y);
                        EXPECT_EQ(game::Call(b, "layer_get_name", {game::Get(b, "layer")}).Text(), "enemies");
                    }
                    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
                    // The boss's own Create raises the flag that keeps the spawner idle from now on.
                    w.SetGlobal("boss_is_alive", 1);
                }
                if (bossTime && bossTimeFrame == 0) {
                    bossTimeFrame = frame;
                    levelSong = w.Global("current_song").value_or(-1);
                    if (c.musicOn) level_test::Rec().playing.insert(assets::sound::snd_song_boss);
                    level_test::Rec().plays.clear();
                    level_test::Rec().sounds.clear();
                    if (c.holds) w.SetGlobal("pause", 1);
                }
                if (c.holds && bossTimeFrame > 0 && frame == bossTimeFrame + 2) {
                    w.SetGlobal("pause", 0);
                    game::Set(Player(), "is_respawn", true);
                    w.SetGlobal("respawn", 1);
                }
                if (c.holds && bossTimeFrame > 0 && frame >= bossTimeFrame + 2 && frame < bossTimeFrame + 4) {
                    game::Set(Player(), "is_respawn", true);
                    w.SetGlobal("respawn", 1);
                }
                centre = w.Global("x_camera_center").value_or(-1);
                if (frame % 20 == 0)
                    trail += std::to_string(frame) + ": " + std::to_string(w.Var("obj_player", "x").value_or(-1)) + "," +
                             std::to_string(w.Var("obj_player", "y").value_or(-1)) + " state " +
                             std::to_string(w.Var("obj_player", "state").value_or(-1)) + " level " +
                             std::to_string(w.Global("level").value_or(-1)) + "\n";
            };
        }
        Run(options, 2, c.room);
        EXPECT_GT(bossTimeFrame, 0) << trail;
        // The first step of the boss part without a hold.
        EXPECT_EQ(createdFrame, bossTimeFrame + (c.holds ? 5 : 1));
        EXPECT_EQ(std::count(soundsAtCreation.begin(), soundsAtCreation.end(),
                             "stop " + std::to_string(int(levelSong))),
                  1);
        if (c.musicOn) {
            EXPECT_TRUE(playsAtCreation.empty());
        } else {
            EXPECT_EQ(playsAtCreation, (std::vector<std::pair<int, bool>>{{assets::sound::snd_song_boss, true}}));
        }
    }
}

TEST_F(LaunchersGame, TheSpawnerOfARoomOutsideItsTableCreatesNothingAndCarriesTheDirectorsWaves) {
    const std::vector<int32_t> bosses = {obj::obj_boss_1_in, obj::obj_boss_1_out, obj::obj_boss_2, obj::obj_boss_3,
                                         obj::obj_boss_4,    obj::obj_boss_5,     obj::obj_boss_6, obj::obj_boss_7};
    RunnerTestOptions options;
    options.frames = 4;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        LevelPlaysOn(w);
        w.SetGlobal("boss_time", 1);
        for (double skill : {1.0, 2.0, 3.0, 5.0}) {
            w.SetGlobal("player_skill", skill);
            CInstance* spawner = Create(obj::obj_enemy_spawner, 0, 0);
            const double turns = skill == 5 ? -1 : skill + 1;
            for (const char* name : {"wave_turn", "tmp_turn", "wave_turn_secondary", "tmp_secondary_turn"}) {
                const Value v = game::Get(spawner, name);
                EXPECT_EQ(v.IsUndefined() ? -1 : v.Real(), turns) << name << " on skill " << skill;
            }
            EXPECT_EQ(game::GetReal(spawner, "wave_secondary"), 1);
            EXPECT_EQ(game::GetReal(spawner, "enemy"), -4);
            EXPECT_TRUE(game::GetBool(spawner, "get_wave_turn"));
        }
        w.SetGlobal("player_skill", 2);
    };
    options.afterFrame[4] = [&](RunnerTestWatch&) {
        for (int32_t boss : bosses) EXPECT_EQ(CountAll(boss), 0) << boss;
    };
    Run(options);
}

}  // namespace
