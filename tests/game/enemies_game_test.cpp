// The enemies through the runner's test entry on the data file built from content/, with a test room
// merged over it. The watch places enemies between frames as the game's own code would and reads what
// their events did: the player-touch rules (with the world paused, so only the collision events act),
// the walkers' patrols and the ambushers' timers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "content_gen.h"
#include "core/builtin_registry.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;
namespace spr = assets::sprite;
using game::Value;

// A floor at y 320 with the hero standing on it at x 96, two turn markers at x 400 and 600, and a
// wall column from x 992 on.
constexpr char kTestRooms[] = R"({"rooms": [
  {"name": "rm_test_enemies", "index": 16, "size": [1600, 360], "layers": "level",
   "floors": [[0, 1600, 320], [992, 1600, 256, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_player", 96, 296, "battlefield"],
                 ["obj_turn_marker", 400, 304, "enemies"], ["obj_turn_marker", 600, 304, "enemies"]]}]})";

std::vector<int> g_sounds;
BuiltinFn g_play = nullptr;
void RecordPlay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    g_sounds.push_back(static_cast<int>(RValue_GetReal(args[0])));
    g_play(result, self, other, argc, args);
}
void InstallSoundRecorder() {
    int32_t id = -1;
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    ASSERT_TRUE(Builtin_FindId("audio_play_sound", &id));
    Builtin_GetInfo(id, &entry, &function, nullptr);
    if (function != &RecordPlay) g_play = function;
    Function_Replace("audio_play_sound", &RecordPlay);
}
int Played(int sound) { return static_cast<int>(std::count(g_sounds.begin(), g_sounds.end(), sound)); }

CInstance* Player() { return game::FirstOf(nullptr, obj::obj_player); }
CInstance* Create(int32_t object, double x, double y) {
    return game::InstanceOf(
        game::Call(Player(), "instance_create_layer", {x, y, Value(std::string("enemies")), object}));
}
bool Exists(const Value& id) { return game::CallBool(Player(), "instance_exists", {id}); }
// The hero starts in its respawn time, when nothing harms it: ends it.
void EndRespawn(RunnerTestWatch& w) {
    game::Set(Player(), "is_respawn", false);
    w.SetGlobal("respawn", 0);
}
int CountAll(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}

class EnemiesGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / "enemies-game";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path spec = dir / "test_rooms.json";
        std::ofstream(spec) << kTestRooms;
        std::string error;
        ASSERT_TRUE(contentgen::GenerateContent(spec.string(), (dir / "overlay").string(), &error)) << error;
        s_data = (dir / "data.win").string();
        const std::string build = (fs::path(QP_BINARY_DIR) / "bin" / "gamedata-build").string();
        const std::string command = build + " --overlay " + (dir / "overlay").string() + " " + QP_SOURCE_DIR +
                                    "/content " + s_data;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(fs::temp_directory_path() / "enemies-game"); }

    void SetUp() override { g_sounds.clear(); }

    RunnerTestResult Run(RunnerTestOptions options) {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = "rm_test_enemies";
        options.beforeFirstRoom = [](RunnerTestWatch& w) {
            InstallSoundRecorder();
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("x_camera_begin", 0);
            w.SetGlobal("x_camera_end", 640);
            w.SetGlobal("y_camera_begin", 0);
            w.SetGlobal("y_camera_end", 360);
            w.SetGlobal("player_skill", 2);
        };
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::string s_data;
};
std::string EnemiesGame::s_data;

// ---- the player-touch rules ----

struct TouchCase {
    const char* name;
    int32_t enemy;
    double state;
    bool playerDies;
    bool enemyDies;
    double score;
    const char* flag = nullptr;  // a global held true during the touch
    double skill = 2;
};

TEST_F(EnemiesGame, EachTouchRuleKillsTheHeroOrTheEnemyAndScoresByItsRow) {
    const std::vector<TouchCase> cases = {
        {"tardigrade walked into", obj::obj_tardigrade, 0, true, false, 0},
        {"tardigrade charged", obj::obj_tardigrade, 6, false, true, 0},
        {"tardigrade in the special scene", obj::obj_tardigrade, 0, false, false, 0, "is_special"},
        {"worm charged", obj::obj_worm_1, 6, false, false, 100},
        {"router walked into", obj::obj_router, 0, true, false, 100},
        {"drone walked into", obj::obj_drone, 0, true, true, 100},
        {"wasp blasted", obj::obj_wasp, 7, false, true, 150},
        {"drone from the vehicle", obj::obj_drone, 13, false, false, 0},
        {"drone during the respawn", obj::obj_drone, 0, false, false, 0, "respawn"},
        {"drone while invincible", obj::obj_drone, 0, false, false, 0, "invincible"},
        {"roll charged", obj::obj_roll, 6, true, true, 0},
        {"robot 3 charged", obj::obj_robot_3, 6, false, false, 0},
        {"robot 3 in the special scene", obj::obj_robot_3, 0, true, false, 0, "is_special"},
        {"robot 1 charged", obj::obj_robot_1, 6, false, true, 0},
        {"droid 3 walked into", obj::obj_droid_3, 0, true, false, 0},
        {"mine on normal", obj::obj_mine, 0, true, true, 0},
        {"mine on easy", obj::obj_mine, 0, false, false, 0, nullptr, 1},
    };
    RunnerTestOptions options;
    options.frames = int(cases.size()) + 1;
    Value enemy;
    double score0 = 0;
    for (size_t i = 0; i <= cases.size(); ++i) {
        options.afterFrame[int(i) + 1] = [&, i](RunnerTestWatch& w) {
            if (i > 0) {
                const TouchCase& c = cases[i - 1];
                EXPECT_EQ(!game::GetBool(Player(), "is_alive"), c.playerDies) << c.name;
                EXPECT_EQ(!Exists(enemy), c.enemyDies) << c.name;
                EXPECT_EQ(w.Score() - score0, c.score) << c.name;
                if (Exists(enemy)) game::Call(Player(), "instance_destroy", {enemy});
                if (c.flag != nullptr) w.SetGlobal(c.flag, 0);
            }
            if (i == cases.size()) return;
            const TouchCase& c = cases[i];
            w.SetGlobal("pause", 1);
            EndRespawn(w);
            w.SetGlobal("player_skill", c.skill);
            if (c.flag != nullptr) w.SetGlobal(c.flag, 1);
            game::Set(Player(), "is_alive", true);
            game::Set(Player(), "state", c.state);
            enemy = game::IdOf(Create(c.enemy, game::GetReal(Player(), "x"), game::GetReal(Player(), "y")));
            score0 = w.Score();
        };
    }
    Run(options);
}

TEST_F(EnemiesGame, AChargedTardigradeDiesWithItsSoundExplosionAndPopupButOneThatLeavesShowsNothing) {
    RunnerTestOptions options;
    options.frames = 3;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        EndRespawn(w);
        game::Set(Player(), "state", 6);
        Create(obj::obj_tardigrade, game::GetReal(Player(), "x"), game::GetReal(Player(), "y"));
        g_sounds.clear();
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Played(assets::sound::snd_explosion_small), 1);
        EXPECT_EQ(CountAll(obj::obj_explosion_1), 1);
        ASSERT_EQ(CountAll(obj::obj_points_hundred), 1);
        game::With(obj::obj_points_hundred, [](CInstance* p) {
            EXPECT_EQ(game::GetReal(p, "image_index"), 0);
            EXPECT_EQ(game::GetReal(p, "y"), game::GetReal(Player(), "y") - 10);
        });
        // A router leaving the play area dies silently.
        CInstance* router = Create(obj::obj_router, 800, 320);
        game::Set(router, "is_out", true);
        g_sounds.clear();
        game::Call(router, "instance_destroy");
        EXPECT_TRUE(g_sounds.empty());
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 1);
    };
    Run(options);
}

// ---- the walkers ----

TEST_F(EnemiesGame, WalkersMoveBySkillAndTurnOncePerMarker) {
    struct Speed {
        int32_t walker;
        double perSkill[3];
    };
    const std::vector<Speed> speeds = {{obj::obj_tardigrade, {0.5, 1.5, 2.5}},
                                       {obj::obj_eye_1, {1, 2, 3}},
                                       {obj::obj_router, {0.7, 1.7, 2.7}}};
    RunnerTestOptions options;
    options.frames = 100;
    std::vector<Value> walkers;
    Value turner;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("player_skill", 1);
        for (size_t i = 0; i < speeds.size(); ++i)
            walkers.push_back(game::IdOf(Create(speeds[i].walker, 200, 100 + 60 * double(i))));
        turner = game::IdOf(Create(obj::obj_tardigrade, 400, 320));  // created on the marker at 400
    };
    // Frames 2, 3 and 4 run at skills 1, 2 and 3.
    for (int skill = 1; skill <= 3; ++skill) {
        options.afterFrame[skill + 1] = [&, skill](RunnerTestWatch& w) {
            for (size_t i = 0; i < speeds.size(); ++i) {
                double want = 0;
                for (int s = 1; s <= skill; ++s) want += speeds[i].perSkill[s - 1];
                EXPECT_NEAR(200 - game::GetOn(walkers[i], "x").Real(), want, 1e-4) << i << " at skill " << skill;
            }
            if (skill == 1) {
                // It stepped left once and turned on the marker it stood on; it stays turned while
                // it overlaps that marker.
                EXPECT_EQ(game::GetOn(turner, "x").Real(), 399.5);
                EXPECT_FALSE(game::GetOn(turner, "going_left").Bool());
            }
            w.SetGlobal("player_skill", std::min(skill + 1, 3));
        };
    }
    // From 403.5 after frame 4 (399.5, then 1.5 and 2.5 to the right), walking right at 2.5 a step it reaches the marker at 600, turns there once and walks back out.
    std::vector<int> turns;
    bool wasLeft = false;
    for (int f = 5; f <= 100; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            const bool left = game::GetOn(turner, "going_left").Bool();
            if (left != wasLeft) turns.push_back(f);
            wasLeft = left;
        };
    }
    options.afterFrame[100] = [&, count = options.afterFrame[100]](RunnerTestWatch& w) {
        count(w);
        ASSERT_EQ(turns.size(), 1u);
        const double turnX = 403.5 + 2.5 * (turns[0] - 4);
        EXPECT_GT(turnX, 560);
        EXPECT_NEAR(game::GetOn(turner, "x").Real(), turnX - 2.5 * (100 - turns[0]), 1e-3);
        EXPECT_EQ(game::GetOn(turner, "image_xscale").Real(), 1);
    };
    Run(options);
}

TEST_F(EnemiesGame, ARouterBesideAWallEndsWithoutAPopupAndARouterOutOfViewStands) {
    RunnerTestOptions options;
    options.frames = 40;
    Value atWall, outside;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1600);
        atWall = game::IdOf(Create(obj::obj_router, 985, 320));
        outside = game::IdOf(Create(obj::obj_router, 300, 320));
        w.SetGlobal("x_camera_begin", 320);
        g_sounds.clear();
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(game::GetOn(atWall, "sprite_index").Real(), spr::spr_router_end);
        EXPECT_EQ(game::GetOn(outside, "x").Real(), 300);
    };
    options.afterFrame[40] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(atWall));
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 0);
        EXPECT_EQ(CountAll(obj::obj_explosion_1), 0);
        EXPECT_TRUE(g_sounds.empty());
    };
    Run(options);
}

TEST_F(EnemiesGame, ARollGrowsFortyStepsThenFallsAndExplodesOnTheGroundWithoutAPopup) {
    RunnerTestOptions options;
    options.frames = 90;
    Value roll;
    double landed = 0;
    options.afterFrame[1] = [&](RunnerTestWatch&) { roll = game::IdOf(Create(obj::obj_roll, 700, 200)); };
    options.afterFrame[40] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(game::GetOn(roll, "image_xscale").Real(), 0.98, 1e-6);  // 39 growth steps
        EXPECT_EQ(game::GetOn(roll, "y").Real(), 200);
    };
    options.afterFrame[41] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(game::GetOn(roll, "image_xscale").Real(), 1, 1e-5);  // float scale, equal by the tolerance
        EXPECT_NEAR(game::GetOn(roll, "y").Real(), 200.2, 1e-4);  // falls from the step it is grown
        g_sounds.clear();
    };
    for (int f = 42; f <= 90; ++f) {
        options.afterFrame[f] = [&](RunnerTestWatch&) {
            if (landed == 0 && !Exists(roll)) landed = 1;
        };
    }
    options.afterFrame[90] = [&, count = options.afterFrame[90]](RunnerTestWatch& w) {
        count(w);
        EXPECT_EQ(landed, 1);
        EXPECT_EQ(Played(assets::sound::snd_hit), 1);
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 0);
    };
    Run(options);
}

TEST_F(EnemiesGame, AWormTurnsAfterTheHeroBurstsOutInRangeAndSinksLeftOfTheWindow) {
    RunnerTestOptions options;
    options.frames = 4;
    Value near, far, left;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        const double px = game::GetReal(Player(), "x");
        near = game::IdOf(Create(obj::obj_worm_1, px + 60, 320));
        far = game::IdOf(Create(obj::obj_worm_2, px + 300, 320));
        left = game::IdOf(Create(obj::obj_worm_2, px - 60, 320));
        w.SetGlobal("x_camera_begin", px - 20);
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(game::GetOn(near, "sprite_index").Real(), spr::spr_worm_1_up);
        EXPECT_EQ(game::GetOn(near, "image_xscale").Real(), -1);  // the hero lies to its left
        EXPECT_EQ(game::GetOn(far, "sprite_index").Real(), spr::spr_worm_2_hidden);
        EXPECT_EQ(game::GetOn(left, "image_xscale").Real(), 1);
        // Out of the window's left edge it sinks in the step it burst out.
        EXPECT_EQ(game::GetOn(left, "sprite_index").Real(), spr::spr_worm_2_hidden);
    };
    Run(options);
}

// ---- the ambushers ----

TEST_F(EnemiesGame, AnEasyMineArmsOnATouchGoesLiveSixtyStepsLaterAndVanishesAfterThirtyMore) {
    RunnerTestOptions options;
    options.frames = 95;
    Value mine;
    int touched = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("player_skill", 1);
        EndRespawn(w);
        mine = game::IdOf(Create(obj::obj_mine, game::GetReal(Player(), "x"), 320));
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        // Touched in frame 2 (T): armed, the sound played, the hero alive.
        EXPECT_TRUE(game::GetOn(mine, "activated").Bool());
        EXPECT_EQ(Played(assets::sound::snd_throw), 1);
        touched = 2;
        // The hero steps away so the blast does not catch it.
        game::Set(Player(), "x", 300);
    };
    options.afterFrame[3] = [&](RunnerTestWatch&) { EXPECT_EQ(game::GetOn(mine, "sprite_index").Real(), spr::spr_mine_armed); };
    options.afterFrame[61] = [&](RunnerTestWatch&) { EXPECT_FALSE(game::GetOn(mine, "exploded").Bool()); };
    options.afterFrame[62] = [&](RunnerTestWatch&) { EXPECT_TRUE(game::GetOn(mine, "exploded").Bool()); };
    options.afterFrame[91] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(mine)); };
    options.afterFrame[92] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(mine));
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 0);
        EXPECT_TRUE(game::GetBool(Player(), "is_alive"));
        EXPECT_EQ(touched, 2);
    };
    Run(options);
}

TEST_F(EnemiesGame, APinnedHeroDiesOnTheHundredAndFortySixthPounceStepUnlessTheSpiderIsShotFirst) {
    RunnerTestOptions options;
    options.frames = 150;
    Value spider;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        spider = game::IdOf(Create(obj::obj_spider, game::GetReal(Player(), "x") + 30, 320));
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(game::GetOn(spider, "sprite_index").Real(), spr::spr_spider_jump);
        EXPECT_TRUE(game::GetBool(Player(), "freeze"));
        EXPECT_EQ(game::GetOn(spider, "attack_timer").Real(), 144);
    };
    options.afterFrame[146] = [&](RunnerTestWatch&) {
        EXPECT_TRUE(Exists(spider));
        EXPECT_TRUE(game::GetBool(Player(), "is_alive"));
    };
    options.afterFrame[147] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(spider));
        EXPECT_FALSE(game::GetBool(Player(), "is_alive"));
    };
    Run(options);
}

}  // namespace
