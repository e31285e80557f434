// The escape stage's enemies, bosses, bombs, option pickups and waves (room 12 of the data file built
// from content/), through the runner's test entry. The watch places instances between frames as the
// game's own code would (on the controller's behalf) and reads what their events did; a wave number
// no schedule row has keeps the director, the launcher and the controller's alarms quiet where a
// test places its own enemies.
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QP_PAUSE_LEAK_CHECKS 1
#endif
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/builtin_registry.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;
namespace snd = assets::sound;
using game::Value;

constexpr double kQuietWave = 50;

// Sounds started, with the frame (frames completed + 1).
struct Played {
    int frame;
    int sound;
};
int g_frame = 0;
std::vector<Played> g_played;
BuiltinFn g_play = nullptr;
void PlayWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 0) g_played.push_back({g_frame + 1, static_cast<int>(RValue_GetReal(args[0]))});
    g_play(result, self, other, argc, args);
}
void WrapPlay() {
    int32_t id = -1;
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    ASSERT_TRUE(Builtin_FindId("audio_play_sound", &id));
    Builtin_GetInfo(id, &entry, &function, nullptr);
    if (function != &PlayWrapper) g_play = function;
    Function_Replace("audio_play_sound", &PlayWrapper);
}
std::vector<int> FramesOf(int sound) {
    std::vector<int> frames;
    for (const Played& p : g_played)
        if (p.sound == sound) frames.push_back(p.frame);
    return frames;
}

CInstance* Controller() { return game::FirstOf(nullptr, obj::obj_level_8); }
CInstance* Ship() { return game::FirstOf(nullptr, obj::obj_player_vosk); }
Value Create(int32_t object, double x, double y, const char* layer = "enemies") {
    return game::Call(Controller(), "instance_create_layer", {x, y, Value(std::string(layer)), object});
}
CInstance* Made(int32_t object, double x, double y, const char* layer = "enemies") {
    return game::InstanceOf(Create(object, x, y, layer));
}
bool Exists(CInstance* i) { return i != nullptr && game::CallBool(Controller(), "instance_exists", {game::IdOf(i)}); }
int CountOf(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}
double R(CInstance* i, const char* name) { return game::GetReal(i, name); }
// The ship's fly-in and protection ended at once, the ship put at (x, y).
void EndFlyIn(RunnerTestWatch& w, double x = 200, double y = 300) {
    game::Set(Ship(), "x", x);
    game::Set(Ship(), "y", y);
    game::Set(Ship(), "is_respawn", false);
    game::Set(Ship(), "is_appearing", false);
    w.SetGlobal("respawn", 0);
}

class EscapeEnemies : public GameRunTest {
protected:
    static void SetUpTestSuite() {
        GameRunTest::SetUpTestSuite();
        s_dir = fs::temp_directory_path() / "escape-enemies-content";
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        s_data = level_test::BuildContentData(s_dir.string());
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    void SetUp() override {
        ASSERT_FALSE(s_data.empty());
        const fs::path save = fs::path(std::getenv("XDG_DATA_HOME")) / "vosk";
        fs::remove_all(save);
        fs::create_directories(save);
    }

    // Runs room 12 for `options.frames` frames at the skill and wave given.
    RunnerTestResult Run(RunnerTestOptions options, double skill = 2, double wave = kQuietWave) {
        g_frame = 0;
        g_played.clear();
        options.dataFile = s_data;
        options.firstRoom = "rm_secret";
        std::function<void(RunnerTestWatch&)> before = options.beforeFirstRoom;
        options.beforeFirstRoom = [before, skill, wave](RunnerTestWatch& w) {
            WrapPlay();
            w.SetGlobal("player_skill", skill);
            w.SetGlobal("wave", wave);
            w.SetGlobal("continue_times", 0);
            w.SetGlobal("fname", "vosk.ini");
            if (before) before(w);
        };
        for (int f = 1; f <= options.frames; ++f) {
            std::function<void(RunnerTestWatch&)> watch = options.afterFrame[f];
            options.afterFrame[f] = [watch](RunnerTestWatch& w) {
                g_frame = w.Frame();
                if (watch) watch(w);
            };
        }
        level_test::GameModuleForTest module({});
#ifdef QP_PAUSE_LEAK_CHECKS
        __lsan::ScopedDisabler leakChecksPaused;  // the software rasteriser's generated code
#endif
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }

    static fs::path s_dir;
    static std::string s_data;
};
fs::path EscapeEnemies::s_dir;
std::string EscapeEnemies::s_data;

// ---- the ship's shots against every target ----

// Per target: the shot kinds in order single, double, triple, laser, vanish; a kill (hits 0) or the
// hits a hit adds.
struct TargetRow {
    const char* name;
    int32_t object;
    double hits[5];
};

// All 65 cells with the game paused (only the collision pass and the End Steps act): a kill ends the
// target and ends the shot, except the laser and vanish, which fly on; a hit adds its hits and the
// flash and ends every shot. The score is the table's sum plus the 250 of the tough kinds' deaths.
TEST_F(EscapeEnemies, EveryShotDoesItsCellToEveryTargetAndLaserAndVanishFlyOnThroughKills) {
    const TargetRow rows[] = {
        {"enemy 1", obj::obj_secret_enemy_1, {0, 0, 0, 0, 0}},
        {"enemy 2", obj::obj_secret_enemy_2, {0, 0, 0, 0, 0}},
        {"enemy 3", obj::obj_secret_enemy_3, {0, 0, 0, 0, 0}},
        {"enemy 4", obj::obj_secret_enemy_4, {0, 0, 0, 0, 0}},
        {"enemy 5", obj::obj_secret_enemy_5, {0, 0, 0, 0, 0}},
        {"enemy 6", obj::obj_secret_enemy_6, {0, 0, 0, 0, 0}},
        {"enemy 7", obj::obj_secret_enemy_7, {1, 2, 1, 0, 0}},
        {"enemy 8", obj::obj_secret_enemy_8, {0, 0, 0, 0, 0}},
        {"enemy 9", obj::obj_secret_enemy_9, {1, 2, 1, 0, 0}},
        {"enemy 10", obj::obj_secret_enemy_10, {1, 2, 1, 0, 0}},
        {"mini boss", obj::obj_secret_mini_boss, {1, 2, 1, 4, 6}},
        {"boss", obj::obj_secret_boss, {1, 2, 1, 4, 6}},
        {"asteroid", obj::obj_secret_asteroid, {1, 2, 1, 4, 6}},
    };
    const int32_t shots[5] = {obj::obj_secret_bullet_single, obj::obj_secret_bullet_double,
                              obj::obj_secret_bullet_triple, obj::obj_secret_bullet_laser,
                              obj::obj_secret_bullet_vanish};
    struct Cell {
        CInstance* target;
        CInstance* shot;
    };
    std::vector<Cell> cells;
    // Enemy 9 still fading in and a dying mini boss and boss: the shots pass.
    std::vector<Cell> passing;
    RunnerTestOptions options;
    options.frames = 3;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        w.SetScore(0);
        int n = 0;
        for (const TargetRow& row : rows) {
            for (int k = 0; k < 5; ++k, ++n) {
                const double x = 200 + (n % 33) * 150, y = n < 33 ? 90 : 270;
                CInstance* target = Made(row.object, x, y);
                if (row.object == obj::obj_secret_enemy_9) game::Set(target, "image_alpha", 1);
                cells.push_back({target, Made(shots[k], x, y, "battlefield")});
            }
        }
        const struct {
            int32_t object;
            const char* name;
            double value;
        } shields[] = {{obj::obj_secret_enemy_9, "image_alpha", 0.5},
                       {obj::obj_secret_mini_boss, "is_dying", 1},
                       {obj::obj_secret_boss, "is_dying", 1}};
        for (int i = 0; i < 3; ++i) {
            const double x = 5300 + i * 150;
            CInstance* target = Made(shields[i].object, x, 180);
            game::Set(target, shields[i].name, shields[i].value);
            passing.push_back({target, Made(obj::obj_secret_bullet_single, x, 180, "battlefield")});
        }
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Score(), 7790);
        int n = 0;
        for (const TargetRow& row : rows) {
            for (int k = 0; k < 5; ++k, ++n) {
                SCOPED_TRACE(std::string(row.name) + " shot " + std::to_string(k));
                const Cell& c = cells[n];
                if (row.hits[k] == 0) {
                    EXPECT_FALSE(Exists(c.target));
                    EXPECT_EQ(Exists(c.shot), k >= 3);
                } else {
                    ASSERT_TRUE(Exists(c.target));
                    EXPECT_EQ(R(c.target, "hit_count"), row.hits[k]);
                    EXPECT_EQ(R(c.target, "flash_alpha"), 1);
                    EXPECT_FALSE(Exists(c.shot));
                }
            }
        }
        for (const Cell& c : passing) {
            EXPECT_TRUE(Exists(c.target));
            EXPECT_TRUE(Exists(c.shot));
            EXPECT_EQ(R(c.target, "hit_count"), 0);
        }
    };
    Run(options);
}

// The blast strikes the first asteroid, mini boss and boss it meets once each: 20 hits and 400
// points a strike, the second asteroid untouched.
TEST_F(EscapeEnemies, OneBlastStrikesOneOfEachHardTargetOnce) {
    std::vector<CInstance*> asteroids;
    CInstance *mini = nullptr, *boss = nullptr;
    RunnerTestOptions options;
    options.frames = 4;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        w.SetScore(0);
        asteroids = {Made(obj::obj_secret_asteroid, 200, 100), Made(obj::obj_secret_asteroid, 400, 100)};
        mini = Made(obj::obj_secret_mini_boss, 300, 260);
        boss = Made(obj::obj_secret_boss, 500, 200);
        Create(obj::obj_secret_explosion, 320, 190, "hud");
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Score(), 1200);
        EXPECT_EQ(R(asteroids[0], "hit_count") + R(asteroids[1], "hit_count"), 20);
        EXPECT_EQ(R(mini, "hit_count"), 20);
        EXPECT_EQ(R(boss, "hit_count"), 20);
        EXPECT_EQ(w.Global("is_special"), 1);
    };
    Run(options);
}

// ---- the enemies' attacks ----

TEST_F(EscapeEnemies, EnemyThreeOnEasyRisesThenFiresFourAimedVolleysFortyStepsApart) {
    std::vector<double> speeds;
    RunnerTestOptions options;
    options.frames = 420;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        Create(obj::obj_secret_enemy_3, w.Global("x_camera_end").value_or(0), 400);
    };
    for (int f = 2; f <= 420; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch&) {
            game::With(obj::obj_secret_bomb_1, [&](CInstance* b) {
                if (speeds.size() < 3) speeds.push_back(R(b, "cur_speed"));
            });
        };
    Run(options, 1);
    const std::vector<int> volleys = FramesOf(snd::snd_volley);
    ASSERT_EQ(volleys.size(), 4u);
    for (size_t i = 1; i < volleys.size(); ++i) EXPECT_EQ(volleys[i] - volleys[i - 1], 40);
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds[0], 3);
}

TEST_F(EscapeEnemies, EnemyFiveOnNormalFiresFivePairsInSixtySteps) {
    std::vector<double> shotYs;
    RunnerTestOptions options;
    options.frames = 260;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        Create(obj::obj_secret_enemy_5, 560, 180);
    };
    Run(options, 2);
    const std::vector<int> pairs = FramesOf(snd::snd_volley);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs.back() - pairs.front(), 60);
}

// Two hits leave it, the third ends it with 250; a ram gives 400 and costs a life with sound 16,
// and a new ship comes 50 steps after the old one went.
TEST_F(EscapeEnemies, EnemySevenDiesOnItsThirdHitAndARamCostsALife) {
    CInstance* seven = nullptr;
    double lives = 0;
    int shipGone = 0, shipBack = 0;
    RunnerTestOptions options;
    options.frames = 320;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetScore(0);
        seven = Made(obj::obj_secret_enemy_7, 600, 60);
        game::Set(seven, "hit_count", 2);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        ASSERT_TRUE(Exists(seven));
        game::Set(seven, "hit_count", 3);
        EXPECT_EQ(w.Score(), 0);
    };
    options.afterFrame[4] = [&](RunnerTestWatch& w) {
        EXPECT_FALSE(Exists(seven));
        EXPECT_EQ(w.Score(), 250);
        lives = w.Lives();
        CInstance* ship = Ship();
        Create(obj::obj_secret_enemy_7, R(ship, "x"), R(ship, "y"));
    };
    for (int f = 5; f <= 320; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            if (shipGone == 0 && Ship() == nullptr) shipGone = w.Frame();
            if (shipGone != 0 && shipBack == 0 && Ship() != nullptr) shipBack = w.Frame();
        };
    options.afterFrame[6] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Score(), 650);
        EXPECT_EQ(w.Lives(), lives - 1);
    };
    Run(options);
    EXPECT_FALSE(FramesOf(snd::snd_explosion_big).empty());
    EXPECT_GT(shipGone, 0);
    EXPECT_EQ(shipBack - shipGone, 49);  // the step of the death is the first of the 50
}

// A large asteroid breaks at 20 hits into two, each of those at 10 into four, each of those ends at
// 5: eleven deaths of 250.
TEST_F(EscapeEnemies, AnAsteroidBreaksAtTwentyTenAndFiveHitsForTwoThousandSevenHundredFifty) {
    RunnerTestOptions options;
    options.frames = 8;
    const auto hitAll = [](double hits) {
        game::With(obj::obj_secret_asteroid, [hits](CInstance* a) { game::Set(a, "hit_count", hits); });
    };
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetScore(0);
        Create(obj::obj_secret_asteroid, 320, 180);
        hitAll(20);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(CountOf(obj::obj_secret_asteroid), 2);
        game::With(obj::obj_secret_asteroid, [](CInstance* a) {
            EXPECT_EQ(R(a, "sprite_index"), assets::sprite::spr_asteroid_medium);
            EXPECT_EQ(R(a, "angle_toggle"), -1);
            EXPECT_EQ(R(a, "hit_count"), 0);
        });
        EXPECT_EQ(w.Score(), 250);
        hitAll(10);
    };
    options.afterFrame[5] = [&](RunnerTestWatch&) {
        EXPECT_EQ(CountOf(obj::obj_secret_asteroid), 8);
        hitAll(5);
    };
    options.afterFrame[7] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(CountOf(obj::obj_secret_asteroid), 0);
        EXPECT_EQ(w.Score(), 2750);
    };
    Run(options);
    EXPECT_EQ(FramesOf(snd::snd_explosion_small).size(), 8u);
}

// Past 90 hits the mini boss dies over 251 steps with 13 explosions, then gives 5,000.
TEST_F(EscapeEnemies, TheMiniBossDiesInTwoHundredFiftyOneStepsAndGivesFiveThousand) {
    CInstance* mini = nullptr;
    int gone = 0;
    RunnerTestOptions options;
    options.frames = 270;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        w.SetScore(0);
        mini = Made(obj::obj_secret_mini_boss, 500, 180);
        game::Set(mini, "hit_count", 90);
    };
    options.afterFrame[3] = [&](RunnerTestWatch&) {
        EXPECT_EQ(R(mini, "is_dying"), 0);
        game::Set(mini, "hit_count", 91);
    };
    for (int f = 4; f <= 270; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            if (gone == 0 && !Exists(mini)) gone = w.Frame();
        };
    options.afterFrame[4] = [&](RunnerTestWatch&) { EXPECT_EQ(R(mini, "is_dying"), 1); };
    Run(options);
    EXPECT_EQ(gone, 4 + 250);
    int explosions = 0;
    for (const Played& p : g_played) explosions += p.sound == snd::snd_explosion_big && p.frame >= 4 ? 1 : 0;
    EXPECT_EQ(explosions, 13);
}

TEST_F(EscapeEnemies, EnemyEightGlidesInThenFansAtOneSixtyOneEightyTwoHundredEverySixtySteps) {
    std::vector<std::set<double>> fans;
    std::set<CInstance*> seen;
    RunnerTestOptions options;
    options.frames = 280;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        Create(obj::obj_secret_enemy_8, 600, -40);
    };
    for (int f = 2; f <= 280; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            std::set<double> fresh;
            game::With(obj::obj_secret_bomb_3, [&](CInstance* b) {
                if (seen.insert(b).second) fresh.insert(R(b, "direction"));
            });
            if (!fresh.empty()) fans.push_back(fresh);
            if (w.Frame() == 151) EXPECT_NEAR(R(game::FirstOf(nullptr, obj::obj_secret_enemy_8), "y"), 150, 0.01);
        };
    Run(options);
    ASSERT_GE(fans.size(), 2u);
    EXPECT_EQ(fans[0], (std::set<double>{160, 180, 200}));
}

// Enemy 9 fires its first aimed shot 120 steps after it appears, then fades out after 700 steps
// and goes without points.
TEST_F(EscapeEnemies, EnemyNineFiresAfterTwoSecondsAndFadesOutWithoutPoints) {
    CInstance* nine = nullptr;
    int gone = 0;
    RunnerTestOptions options;
    options.frames = 920;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        w.SetScore(0);
        nine = Made(obj::obj_secret_enemy_9, 400, 180);
    };
    for (int f = 2; f <= 920; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            if (gone == 0 && !Exists(nine)) {
                gone = w.Frame();
                EXPECT_EQ(w.Score(), 0);
            }
        };
    Run(options);
    const std::vector<int> shots = FramesOf(snd::snd_volley);
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots[0], 1 + 120);
    EXPECT_GT(gone, 1 + 700);
}

// Enemy 10 turns at once left of centre + 100 and fires five rings of eight at 1, 46 ... 316
// degrees, 40 steps apart; a ram gives 350.
TEST_F(EscapeEnemies, EnemyTenFiresFiveRingsFortyStepsApartAndARamGivesThreeHundredFifty) {
    std::set<double> firstRing;
    RunnerTestOptions options;
    options.frames = 200;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        Create(obj::obj_secret_enemy_10, 300, 100);
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        game::With(obj::obj_secret_bomb_4, [&](CInstance* b) { firstRing.insert(R(b, "image_angle")); });
    };
    options.afterFrame[190] = [](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 0);
        w.SetScore(0);
        game::With(obj::obj_secret_bomb_4, [](CInstance* b) { game::Call(b, "instance_destroy"); });
        CInstance* ship = Ship();
        Create(obj::obj_secret_enemy_10, R(ship, "x"), R(ship, "y"));
    };
    options.afterFrame[192] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Score(), 350); };
    Run(options);
    EXPECT_EQ(firstRing, (std::set<double>{1, 46, 91, 136, 181, 226, 271, 316}));
    std::vector<int> rings;
    for (const Played& p : g_played)
        if (p.sound == snd::snd_car_shot && p.frame < 190) rings.push_back(p.frame);
    ASSERT_EQ(rings.size(), 5u);
    for (size_t i = 1; i < rings.size(); ++i) EXPECT_EQ(rings[i] - rings[i - 1], 40);
}

// ---- the option pickup and its satellites ----

// The first two pickups give satellites of order 1 and 2, the third a life; each satellite closes a
// quarter of the gap to its slot a step, fires with the ship (at once, then every 14 steps) and goes
// the step after the ship.
TEST_F(EscapeEnemies, PickupsGiveTwoSatellitesThenALifeAndTheSatellitesTrailAndFireWithTheShip) {
    double lives = 0;
    std::vector<int> satelliteShots;
    RunnerTestOptions options;
    options.frames = 130;
    options.input.push_back(RunnerTestInput::Key(60, 'Z', true));
    options.input.push_back(RunnerTestInput::Key(100, 'Z', false));
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndFlyIn(w, 200, 180);
        w.SetGlobal("invincible", 1);
        lives = w.Lives();
        CInstance* ship = Ship();
        for (int i = 0; i < 3; ++i)
            Create(obj::obj_player_option_pu, R(ship, "x") + 20 + i * 16, R(ship, "y"), "battlefield");
    };
    options.afterFrame[40] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("option"), 2);
        EXPECT_EQ(w.Lives(), lives + 1);
        EXPECT_EQ(CountOf(obj::obj_player_option_pu), 0);
        std::set<double> orders;
        game::With(obj::obj_player_option, [&](CInstance* s) { orders.insert(R(s, "order")); });
        EXPECT_EQ(orders, (std::set<double>{1, 2}));
    };
    options.afterFrame[58] = [](RunnerTestWatch&) {
        CInstance* ship = Ship();
        game::With(obj::obj_player_option, [ship](CInstance* s) {
            const double dy = R(s, "order") == 1 ? 25 : -25;
            EXPECT_NEAR(R(s, "x"), R(ship, "x") - 25, 2);
            EXPECT_NEAR(R(s, "y"), R(ship, "y") + dy, 0.01);
        });
    };
    std::set<CInstance*> seen;
    for (int f = 2; f <= 110; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            CInstance* ship = Ship();
            game::With(obj::obj_secret_bullet_single, [&](CInstance* b) {
                if (seen.insert(b).second && R(b, "x") < R(ship, "x")) satelliteShots.push_back(w.Frame());
            });
        };
    options.afterFrame[120] = [](RunnerTestWatch& w) { w.Destroy("obj_player_vosk"); };
    options.afterFrame[121] = [](RunnerTestWatch&) { EXPECT_EQ(CountOf(obj::obj_player_option), 0); };
    Run(options);
    EXPECT_EQ(FramesOf(snd::snd_pickup).size(), 3u);
    // Both satellites at once as the ship starts firing, then every 14 steps while it fires.
    ASSERT_EQ(satelliteShots.size(), 6u);
    EXPECT_EQ(satelliteShots[1], satelliteShots[0]);
    EXPECT_EQ(satelliteShots[2] - satelliteShots[0], 14);
    EXPECT_EQ(satelliteShots[4] - satelliteShots[2], 14);
}

// ---- the wave director ----

// Normal: wave 1 launches 7 enemies 1 twenty steps apart, every turn ends on its 150th running step;
// its first turn registers as the group whose end drops the option pickup where the last one left.
TEST_F(EscapeEnemies, WaveOneLaunchesItsTurnsAndItsGroupDropsTheOptionPickup) {
    std::vector<int> launches;
    int lastCount = 0, waveTwo = 0, pickup = 0;
    double pickupX = 0, lastX = 0;
    RunnerTestOptions options;
    options.frames = 900;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
    };
    for (int f = 2; f <= 900; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            const int n = static_cast<int>(w.Var("obj_secret_spawner", "spawn_count").value_or(0));
            if (n > lastCount) launches.push_back(w.Frame());
            lastCount = n;
            if (waveTwo == 0 && w.Global("wave") == 2) waveTwo = w.Frame();
            if (pickup == 0 && CountOf(obj::obj_player_option_pu) > 0) {
                pickup = w.Frame();
                pickupX = w.Var("obj_player_option_pu", "x").value_or(0);
                lastX = w.Global("group_wave_enemy_x").value_or(-1);
            }
        };
    Run(options, 2, 1);
    ASSERT_GE(launches.size(), 14u);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(launches[i] - launches[i - 1], 20);
    EXPECT_EQ(launches[7] - launches[0], 150);
    EXPECT_EQ(launches[14] - launches[7], 150);
    EXPECT_EQ(waveTwo - launches[0], 450);
    ASSERT_GT(pickup, 0);
    EXPECT_NEAR(pickupX, lastX, 1.6);
}

}  // namespace

// ---- the whole stage ----

namespace {

// Wave 15 makes one boss at the view's end + 96; past 260 hits it dies in 251 steps with 13
// explosions, and its end leads to the credits with the boss destroyed and the ship no longer
// invincible.
TEST_F(EscapeEnemies, WaveFifteenBringsTheBossWhoseDeathLeadsToTheCredits) {
    constexpr int kLimit = 700;
    int bosses = 0, dyingFrom = 0, bossGone = 0;
    double bossX = 0, bossY = 0, viewEnd = 0, wave = 0;
    bool credits = false;
    RunnerTestOptions options;
    options.frames = kLimit;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
    };
    for (int f = 2; f <= kLimit; ++f)
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (w.Count("obj_credits") > 0) {
                credits = true;
                return;
            }
            const int n = w.Count("obj_secret_boss");
            if (n > 0 && bosses == 0) {
                bossX = w.Var("obj_secret_boss", "x").value_or(0);
                bossY = w.Var("obj_secret_boss", "y").value_or(0);
                viewEnd = w.Global("x_camera_end").value_or(0);
                wave = w.Global("wave").value_or(0);
                w.SetVar("obj_secret_boss", "hit_count", 260);
            }
            if (f == 4) {
                EXPECT_EQ(w.Global("boss_is_dying"), 0);
                w.SetVar("obj_secret_boss", "hit_count", 261);
            }
            bosses = std::max(bosses, n);
            if (dyingFrom == 0 && w.Global("boss_is_dying") == 1) dyingFrom = f;
            if (dyingFrom != 0 && bossGone == 0 && n == 0) {
                bossGone = f;
                EXPECT_EQ(w.Global("boss_is_destroyed"), 1);
                EXPECT_EQ(w.Global("invincible"), 0);
                EXPECT_EQ(w.Global("transition_room"), assets::room::rm_credits);
            }
        };
    options.stopWhen = [&] { return credits; };
    Run(options, 2, 15);
    EXPECT_EQ(bosses, 1);
    EXPECT_EQ(wave, 16);
    EXPECT_NEAR(bossX, viewEnd + 96, 0.5);
    EXPECT_NEAR(bossY, 176, 1);
    EXPECT_EQ(dyingFrom, 5);
    EXPECT_EQ(bossGone - dyingFrom + 1, 251);  // both ends are dying steps
    int explosions = 0;
    for (const Played& p : g_played) explosions += p.sound == snd::snd_explosion_big && p.frame >= dyingFrom ? 1 : 0;
    EXPECT_EQ(explosions, 13);
    EXPECT_TRUE(credits);
}

}  // namespace
