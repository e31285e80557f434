// The enemies through the runner's test entry on the data file built from content/, with a test room
// merged over it. The watch places enemies between frames as the game's own code would and reads what
// their events did: the player-touch rules (with the world paused, so only the collision events act),
// the walkers' patrols and the ambushers' timers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "content_gen.h"
#include "core/runtime/builtin_registry.h"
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

// Sounds started, in order (the real built-in still plays them).
std::vector<int>& g_sounds = level_test::PassThroughSounds();
using level_test::InstallSoundRecorder;
int Played(int sound) { return level_test::TimesPlayed(sound); }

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
// The hero was killed (or already taken away by its death).
bool HeroDown() { return Player() == nullptr || !game::GetBool(Player(), "is_alive"); }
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

// A standard death leaves its explosion at the kind's height above the origin and a popup 10 above it
// showing the kind's frame, which the dying enemy keeps as its `points`.
TEST_F(EnemiesGame, AStandardDeathPlacesItsExplosionAndAPopupShowingTheKindsFrame) {
    struct DeathCase {
        int32_t enemy;
        double frame, explosionDy;
    };
    RunnerTestOptions options;
    options.frames = 2;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        for (const DeathCase& c : {DeathCase{obj::obj_enemy_1, 1, -16}, DeathCase{obj::obj_robot_3, 3, 0},
                                   DeathCase{obj::obj_astronaut, 2, 0}, DeathCase{obj::obj_tardigrade, 0, 0}}) {
            SCOPED_TRACE(c.enemy);
            for (const int32_t leftover : {obj::obj_explosion_1, obj::obj_points_hundred})
                game::Call(Player(), "instance_destroy", {leftover});
            CInstance* enemy = Create(c.enemy, 700, 200);
            ASSERT_NE(enemy, nullptr);
            game::Call(enemy, "instance_destroy");
            ASSERT_EQ(CountAll(obj::obj_explosion_1), 1);
            ASSERT_EQ(CountAll(obj::obj_points_hundred), 1);
            // The leftovers destroyed above stay in the lists until the frame's end.
            game::With(obj::obj_explosion_1, [&](CInstance* e) {
                if (!e->IsAlive()) return;
                EXPECT_EQ(game::GetReal(e, "x"), 700);
                EXPECT_EQ(game::GetReal(e, "y"), 200 + c.explosionDy);
            });
            game::With(obj::obj_points_hundred, [&](CInstance* p) {
                if (!p->IsAlive()) return;
                EXPECT_EQ(game::GetReal(p, "image_index"), c.frame);
                EXPECT_EQ(game::GetReal(p, "y"), 190);
                EXPECT_EQ(game::GetReal(enemy, "points"), p->id);
            });
        }
    };
    Run(options);
}

// The enemies ask for the player every step through FirstOf: it answers what instance_find(object, 0)
// answers, with none, one, and several instances of which the first met was destroyed this step.
TEST_F(EnemiesGame, TheFirstInstanceOfAKindIsWhatInstanceFindAnswers) {
    RunnerTestOptions options;
    options.frames = 2;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        const auto same = [](int32_t object, const char* when) {
            CInstance* found = game::InstanceOf(game::Call(Player(), "instance_find", {object, 0}));
            EXPECT_EQ(game::FirstOf(Player(), object), found) << object << " " << when;
            EXPECT_EQ(game::FirstOf(nullptr, object), found) << object << " " << when;
        };
        ASSERT_NE(Player(), nullptr);
        same(obj::obj_player, "the hero");
        same(obj::obj_spider, "none");
        std::vector<CInstance*> made;
        for (int i = 0; i < 3; ++i) made.push_back(Create(obj::obj_spider, 900 + 40 * i, 200));
        same(obj::obj_spider, "three");
        CInstance* first = game::FirstOf(nullptr, obj::obj_spider);
        ASSERT_NE(first, nullptr);
        game::Call(first, "instance_destroy");
        same(obj::obj_spider, "the first destroyed");
        EXPECT_NE(game::FirstOf(nullptr, obj::obj_spider), first);
        for (CInstance* spider : made)
            if (spider->IsAlive()) game::Call(spider, "instance_destroy");
        same(obj::obj_spider, "all destroyed");
        EXPECT_EQ(game::FirstOf(nullptr, obj::obj_spider), nullptr);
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

namespace {

// ---- the tough kinds ----

TEST_F(EnemiesGame, ToughKindsLiveAtTheirLimitDieOnTheNextHitAndLeaveTheirWrecksScoreAndLine) {
    struct Tough {
        int32_t kind;
        double limit;
        double score;
        int32_t wreck;  // -1: none
        int balloons;   // balloons up after the death
    };
    // The arm's line shows only while no balloon is up: the second arm finds the first one's.
    const std::vector<Tough> kinds = {
        {obj::obj_hive_1, 10, 100, obj::obj_hive_1_remains, 0},
        {obj::obj_hive_2, 10, 100, obj::obj_boss_3_remains, 0},
        {obj::obj_antenna, 10, 150, obj::obj_antenna_remains, 0},
        {obj::obj_hive_wasp, 10, 0, obj::obj_hive_wasp_remains, 0},
        {obj::obj_rock_big, 10, 0, -1, 0},
        {obj::obj_enemy_1, 6, 0, -1, 0},
        {obj::obj_arm, 10, 0, -1, 1},
        {obj::obj_arm, 10, 0, -1, 1},
    };
    RunnerTestOptions options;
    options.frames = int(kinds.size()) * 3;
    Value enemy;
    double score0 = 0;
    int wrecks0 = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Tough& k = kinds[i];
        options.afterFrame[int(3 * i) + 1] = [&, k](RunnerTestWatch& w) {
            if (k.kind == obj::obj_arm) EndRespawn(w);
            enemy = game::IdOf(Create(k.kind, 1200, 320));
            game::SetOn(enemy, "hit_count", k.limit);
            score0 = w.Score();
            wrecks0 = k.wreck < 0 ? 0 : CountAll(k.wreck);
        };
        options.afterFrame[int(3 * i) + 2] = [&, k](RunnerTestWatch&) {
            ASSERT_TRUE(Exists(enemy)) << k.kind;
            game::SetOn(enemy, "hit_count", k.limit + 1);
        };
        options.afterFrame[int(3 * i) + 3] = [&, k](RunnerTestWatch& w) {
            EXPECT_FALSE(Exists(enemy)) << k.kind;
            EXPECT_EQ(w.Score() - score0, k.score) << k.kind;
            if (k.wreck >= 0) EXPECT_EQ(CountAll(k.wreck) - wrecks0, 1) << k.kind;
            EXPECT_EQ(CountAll(obj::obj_balloon), k.balloons) << k.kind;
            game::With(obj::obj_balloon, [](CInstance* b) {
                EXPECT_EQ(game::GetElement(b, "text", 0).Text(), "Die, Monster!");
            });
        };
    }
    Run(options);
}

TEST_F(EnemiesGame, AHitFlashFadesOverTwentyUnpausedStepsAndShowsTheHiveOnlyThenButTheAntennaFadesAndDiesInAPause) {
    RunnerTestOptions options;
    options.frames = 40;
    Value hive, antenna, hiveWasp;
    uint32_t flashing = 0;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        hive = game::IdOf(Create(obj::obj_hive_1, 200, 320));
        antenna = game::IdOf(Create(obj::obj_antenna, 300, 320));
        hiveWasp = game::IdOf(Create(obj::obj_hive_wasp, 400, 320));
        for (const Value& t : {hive, antenna, hiveWasp}) game::SetOn(t, "flash_alpha", 1);
    };
    // Frames 2 to 5 fade, 6 to 8 are paused.
    options.afterFrame[3] = [&](RunnerTestWatch& w) { flashing = w.Pixel(200, 296); };
    options.afterFrame[5] = [&](RunnerTestWatch& w) {
        EXPECT_NEAR(game::GetOn(hive, "flash_alpha").Real(), 0.8, 1e-9);
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[6] = [&](RunnerTestWatch&) { game::SetOn(antenna, "hit_count", 11); };
    options.afterFrame[7] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(antenna)); };
    options.afterFrame[8] = [&](RunnerTestWatch& w) {
        EXPECT_NEAR(game::GetOn(hive, "flash_alpha").Real(), 0.8, 1e-9);
        EXPECT_NEAR(game::GetOn(hiveWasp, "flash_alpha").Real(), 0.8, 1e-9);
        EXPECT_TRUE(game::GetOn(hiveWasp, "visible").Bool());
        w.SetGlobal("pause", 0);
    };
    // Set between frames, the flash is drawn after each of 19 unpaused steps (frames 2 to 5 and 9
    // to 23); a hit in the collision stage is drawn once more at full strength.
    options.afterFrame[23] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(game::GetOn(hive, "flash_alpha").Real(), 0.05, 1e-9);
        EXPECT_TRUE(game::GetOn(hiveWasp, "visible").Bool());
    };
    // The wasp hive shows for 20 unpaused steps: it turns visible in the step that finds a flash.
    options.afterFrame[24] = [&](RunnerTestWatch&) {
        EXPECT_LE(game::GetOn(hive, "flash_alpha").Real(), 0);
        EXPECT_TRUE(game::GetOn(hiveWasp, "visible").Bool());
    };
    options.afterFrame[25] = [&](RunnerTestWatch&) { EXPECT_FALSE(game::GetOn(hiveWasp, "visible").Bool()); };
    options.afterFrame[40] = [&](RunnerTestWatch& w) {
        EXPECT_GT(game::GetOn(hive, "flash_alpha").Real(), -1e-9);  // the fade stopped just below 0
        // Read back: the flashed hive was drawn nearly white, the rested one in its own colours.
        const uint32_t rested = w.Pixel(200, 296);
        EXPECT_NE(flashing, rested);
        for (int shift : {0, 8, 16}) EXPECT_GE((flashing >> shift) & 0xFF, 0xE0u) << std::hex << flashing;
    };
    Run(options);
}

// ---- the brute and the arm ----

// The brute and the arm stand with their foot row on the floor, so the line at their origin height
// crosses a standing hero's box.
constexpr double kFootRow = 319;

TEST_F(EnemiesGame, TheBruteChargesSwingsEveryEightyStepsItsMaskFollowsItAndOnlyTheMaskKills) {
    RunnerTestOptions options;
    options.frames = 240;
    Value near, far;
    double px = 0;
    std::vector<int> swings;
    int impact = 0, death = 0, bodyContacts = 0;
    const int unguard = 150;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        w.SetGlobal("invincible", 1);
        px = game::GetReal(Player(), "x");
        far = game::IdOf(Create(obj::obj_enemy_1, 1400, kFootRow));  // the room's first brute
        near = game::IdOf(Create(obj::obj_enemy_1, px + 100, kFootRow));
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(game::GetOn(near, "x").Real(), px + 100 - 2.2, 1e-4);  // charging on normal
        EXPECT_TRUE(game::GetOn(near, "is_closer").Bool());
        EXPECT_NEAR(game::GetOn(far, "x").Real(), 1400 - 0.5, 1e-4);      // patrolling
        EXPECT_FALSE(game::GetOn(far, "is_closer").Bool());
    };
    for (int f = 3; f <= 240; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (game::GetOn(near, "attack_timer").Real() == 79) swings.push_back(f);
            // Every mask stands in front of the brute that swung it (within its last step's move and
            // turn), never at the room's first brute.
            const double nx = game::GetOn(near, "x").Real();
            game::With(obj::obj_enemy_1_attack_mask,
                       [&](CInstance* m) { EXPECT_NEAR(game::GetReal(m, "x"), nx, 20) << f; });
            if (f == unguard) w.SetGlobal("invincible", 0);
            if (f <= unguard || death != 0) return;
            if (HeroDown()) {
                death = f;
            } else if (game::CallBool(Player(), "place_meeting", {game::Get(Player(), "x"), game::Get(Player(), "y"), near})) {
                ++bodyContacts;
            }
            if (impact == 0 && CountAll(obj::obj_explosion_4) > 0) impact = f;
        };
    }
    Run(options);
    ASSERT_GE(swings.size(), 3u);
    EXPECT_EQ(swings[1] - swings[0], 80);
    EXPECT_EQ(swings[2] - swings[1], 80);
    // Unguarded, the hero lives through the brute's body walking into it and dies as a mask hits.
    EXPECT_GT(bodyContacts, 0);
    EXPECT_GT(death, 0);
    EXPECT_EQ(death, impact);
}

TEST_F(EnemiesGame, TheArmStrikesAHeroUpToItsRightAndItsMaskKillsWhereItStands) {
    RunnerTestOptions options;
    options.frames = 30;
    Value arm, leftOf;
    double px = 0;
    int impact = 0, death = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        px = game::GetReal(Player(), "x");
        arm = game::IdOf(Create(obj::obj_arm, px - 90, kFootRow));
        leftOf = game::IdOf(Create(obj::obj_arm, px + 40, kFootRow));  // the hero stands to its left
        g_sounds.clear();
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(game::GetOn(arm, "sprite_index").Real(), spr::spr_arm_strike);
        EXPECT_EQ(Played(assets::sound::snd_enemy_attack), 1);
        EXPECT_FALSE(game::GetOn(leftOf, "is_attacking").Bool());
    };
    for (int f = 3; f <= 30; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            if (death == 0 && HeroDown()) death = f;
            game::With(obj::obj_explosion_4, [&](CInstance* e) {
                if (impact != 0) return;
                impact = f;
                EXPECT_EQ(game::GetReal(e, "x"), px - 90 + 82);  // the mask's spot
                EXPECT_EQ(game::GetReal(e, "y"), kFootRow - 26);
            });
        };
    }
    Run(options);
    // The strike runs 0.25 images a step; the mask comes in at image 3.75, 15 steps on.
    EXPECT_EQ(impact, 16);
    EXPECT_EQ(death, impact);
}

// ---- the wasp hive ----

TEST_F(EnemiesGame, AHiveReleasesSkillPlusThreeWaspsFortyStepsApartEndsItsWaveAndWaitsForTheWaspsToGo) {
    RunnerTestOptions options;
    options.frames = 420;
    Value hive;
    int armed = 0, ended = 0, rearmed = 0;
    std::vector<int> releases;
    double count = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        w.SetGlobal("invincible", 1);  // the wasps neither dive nor kill
        w.SetGlobal("show_level", 0);  // the level's banner holds the waves while it shows
        hive = game::IdOf(Create(obj::obj_hive_wasp, 400, 300));
    };
    for (int f = 2; f <= 420; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            const double turn = game::GetOn(hive, "wave_turn").Real();
            const double now = turn == 1 ? game::GetOn(hive, "spawn_count").Real() : count;
            if (armed == 0 && turn == 1) armed = f;
            if (armed != 0 && ended == 0 && turn == 0) {
                ended = f;
                EXPECT_EQ(CountAll(obj::obj_wasp), 5);  // on normal
            }
            if (ended == 0 && turn == 1 && now > count) releases.push_back(f);
            count = now;
            if (ended != 0 && f == ended + 61) {  // a one-second check has passed
                EXPECT_EQ(game::GetOn(hive, "wave_turn").Real(), 0);  // wasps still about: no wave
                game::With(obj::obj_wasp, [](CInstance* i) { game::Call(i, "instance_destroy"); });
            }
            if (ended != 0 && f > ended + 61 && rearmed == 0 && turn == 1) rearmed = f;
        };
    }
    Run(options);
    ASSERT_GT(armed, 0);
    // Counted from the arming step as step 1: releases at 21, 61, 101, 141, 181, the end at 220.
    EXPECT_EQ(releases, (std::vector<int>{armed + 20, armed + 60, armed + 100, armed + 140, armed + 180}));
    EXPECT_EQ(ended, armed + 219);
    EXPECT_GT(rearmed, ended + 61);
    EXPECT_LE(rearmed, ended + 122);  // the next one-second check
}

TEST_F(EnemiesGame, ARockOpensOnceStrictlyInsideTheWindowAndTheShootingDroidPosesEveryFiveSeconds) {
    RunnerTestOptions options;
    options.frames = 45;
    Value rock, onEdge, droid3, droid4;
    int opened = 0;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        rock = game::IdOf(Create(obj::obj_rock_big, 300, 320));
        onEdge = game::IdOf(Create(obj::obj_rock_big, 640, 320));  // at the window's right edge
        droid3 = game::IdOf(Create(obj::obj_droid_3, 500, 100));
        droid4 = game::IdOf(Create(obj::obj_droid_4, 300, 340));
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(game::GetOn(droid3, "sprite_index").Real(), spr::spr_droid_3_shoot);  // alarm 0 at 1
        EXPECT_EQ(game::GetOn(droid4, "y").Real(), 338);                                  // climbing
    };
    for (int f = 3; f <= 45; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            if (opened == 0 && game::GetOn(rock, "sprite_index").Real() == spr::spr_rock_big) opened = f;
        };
    }
    options.afterFrame[45] = [&, last = options.afterFrame[45]](RunnerTestWatch& w) {
        last(w);
        EXPECT_EQ(game::GetOn(rock, "image_speed").Real(), 0);
        EXPECT_EQ(game::GetOn(onEdge, "sprite_index").Real(), spr::spr_rock_big_open);
        EXPECT_EQ(game::GetOn(onEdge, "image_index").Real(), 0);
        // Six images at 0.25 a step: the pose is over, the droid flies again.
        EXPECT_EQ(game::GetOn(droid3, "sprite_index").Real(), spr::spr_droid_3);
        EXPECT_FALSE(game::GetOn(droid3, "is_shooting").Bool());
    };
    Run(options);
    // Eight images at 0.25 a step end at image 7.75, 31 steps on.
    EXPECT_GE(opened, 32);
    EXPECT_LE(opened, 33);
}

// ---- the flyers ----

TEST_F(EnemiesGame, FlyersWaveBobDiveAndTheDroneLoopsThenZigZagsOffWithoutAPopup) {
    RunnerTestOptions options;
    options.frames = 260;
    Value droid, droidOut, wasp, eye, drone;
    double px = 0;
    int loopEnd = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        w.SetGlobal("player_skill", 3);
        px = game::GetReal(Player(), "x");
        droid = game::IdOf(Create(obj::obj_droid, 300, 150));
        droidOut = game::IdOf(Create(obj::obj_bat, 700, 150));
        wasp = game::IdOf(Create(obj::obj_wasp, px, 200));
        eye = game::IdOf(Create(obj::obj_eye_2, px + 10, 200));
        drone = game::IdOf(Create(obj::obj_drone, 500, 300));
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(game::GetOn(droid, "x").Real(), 299);
        EXPECT_NEAR(game::GetOn(droid, "y").Real(), 150 - std::sin(299 * 0.06), 1e-4);
        EXPECT_EQ(game::GetOn(droidOut, "x").Real(), 700);
        // Both dive at the hero below at 1.5 x skill.
        EXPECT_NEAR(game::GetOn(wasp, "speed").Real(), 4.5, 1e-5);
        EXPECT_NEAR(game::GetOn(eye, "speed").Real(), 4.5, 1e-5);
        EXPECT_NEAR(game::GetOn(wasp, "image_xscale").Real(), 0.22, 1e-5);
        EXPECT_EQ(game::GetOn(drone, "y").Real(), 299);
    };
    // The drone rises 50 steps to y 250 (frame 51), then loops for 80 counted steps.
    options.afterFrame[51] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(game::GetOn(drone, "move_first").Bool());
        EXPECT_EQ(game::GetOn(drone, "sec_move_count").Real(), 1);
    };
    for (int f = 52; f <= 260; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (!Exists(drone)) return;
            if (loopEnd == 0 && game::GetOn(drone, "speed").Real() == 3) {
                loopEnd = f;
                // It leaves sooner with the window's left edge just behind it.
                w.SetGlobal("x_camera_begin", game::GetOn(drone, "x").Real() - 30);
                g_sounds.clear();
            }
        };
    }
    options.afterFrame[260] = [&, last = options.afterFrame[260]](RunnerTestWatch& w) {
        last(w);
        EXPECT_FALSE(Exists(drone));
        EXPECT_EQ(Played(assets::sound::snd_explosion_small), 0);
    };
    Run(options);
    EXPECT_GT(loopEnd, 51 + 79);
}

}  // namespace
