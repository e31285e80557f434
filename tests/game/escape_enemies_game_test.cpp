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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/runtime/builtin_registry.h"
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
// The ids of the instances a test made, by address: an instance the game destroyed may already be
// freed, so whether it still exists is asked by the id taken when it was made, never read from it.
std::unordered_map<const CInstance*, Value>& MadeIds() {
    static std::unordered_map<const CInstance*, Value> ids;
    return ids;
}
CInstance* Made(int32_t object, double x, double y, const char* layer = "enemies") {
    const Value id = Create(object, x, y, layer);
    CInstance* made = game::InstanceOf(id);
    MadeIds()[made] = id;
    return made;
}
bool Exists(CInstance* i) {
    const auto found = MadeIds().find(i);
    return found != MadeIds().end() && game::CallBool(Controller(), "instance_exists", {found->second});
}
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
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        GameRunTest::SetUpTestSuite();
        s_data = level_test::ContentData();
    }

    void SetUp() override {
        ASSERT_FALSE(s_data.empty());
        level_test::FreshSaveArea();
    }

    // Runs room 12 (or the first room the options name) for `options.frames` frames at the skill and
    // wave given.
    RunnerTestResult Run(RunnerTestOptions options, double skill = 2, double wave = kQuietWave) {
        g_frame = 0;
        g_played.clear();
        options.dataFile = s_data;
        if (options.firstRoom.empty()) options.firstRoom = "rm_secret";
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
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }

    static std::string s_data;
};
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
    std::vector<int> fanFrames;
    std::set<double> seen;  // instance ids: a freed shot's memory may hold a later one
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
                if (seen.insert(game::IdOf(b).Real()).second) fresh.insert(R(b, "direction"));
            });
            if (!fresh.empty()) {
                fans.push_back(fresh);
                fanFrames.push_back(w.Frame());
            }
            if (w.Frame() == 151) EXPECT_NEAR(R(game::FirstOf(nullptr, obj::obj_secret_enemy_8), "y"), 150, 0.01);
        };
    Run(options);
    // Made after frame 1, its step n runs in frame 1 + n: the glide ends at its 150th step; the fans
    // come at its steps 151, 211 and 271.
    EXPECT_EQ(fanFrames, (std::vector<int>{1 + 151, 1 + 211, 1 + 271}));
    ASSERT_GE(fans.size(), 2u);
    for (const std::set<double>& fan : fans) EXPECT_EQ(fan, (std::set<double>{160, 180, 200}));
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
    // A shot every 120 steps while its life lasts (700 steps), none while it fades out; the fade
    // from full to 0.01 takes 198 steps.
    const std::vector<int> shots = FramesOf(snd::snd_volley);
    EXPECT_EQ(shots, (std::vector<int>{1 + 120, 1 + 240, 1 + 360, 1 + 480, 1 + 600}));
    EXPECT_GE(gone, 1 + 897);
    EXPECT_LE(gone, 1 + 901);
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
// quarter of the gap to its slot a step, fires with the ship (at once, then every 14 steps) and hides
// the step after the ship goes.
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
    std::set<double> seen;  // instance ids: a freed shot's memory may hold a later one
    for (int f = 2; f <= 110; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            CInstance* ship = Ship();
            game::With(obj::obj_secret_bullet_single, [&](CInstance* b) {
                if (seen.insert(game::IdOf(b).Real()).second && R(b, "x") < R(ship, "x")) satelliteShots.push_back(w.Frame());
            });
        };
    options.afterFrame[120] = [](RunnerTestWatch& w) { w.Destroy("obj_player_vosk"); };
    options.afterFrame[121] = [](RunnerTestWatch&) {
        EXPECT_EQ(CountOf(obj::obj_player_option), 2);
        game::With(obj::obj_player_option, [](CInstance* s) { EXPECT_EQ(R(s, "visible"), 0); });
    };
    Run(options);
    EXPECT_EQ(FramesOf(snd::snd_pickup).size(), 3u);
    // Both satellites at once as the ship starts firing, then every 14 steps while it fires.
    ASSERT_EQ(satelliteShots.size(), 6u);
    EXPECT_EQ(satelliteShots[1], satelliteShots[0]);
    EXPECT_EQ(satelliteShots[2] - satelliteShots[0], 14);
    EXPECT_EQ(satelliteShots[4] - satelliteShots[2], 14);
}

// Played from a new stage: F2 once the fly-in ends (the stage's invincibility key), the ship a
// little up into wave 1's lane and fire held; the groups it shoots down drop the option pickups and
// it flies into them. With two satellites, fire let go and F2 pressed again, the stage's own enemies
// ram the ship: the satellites wait hidden while no ship is there, join the next ship when it flies
// in and fire with it; the count stays at two, so the group shot meanwhile gives a life, not a third.
TEST_F(EscapeEnemies, SatellitesWaitThroughADeathAndJoinTheNextShip) {
    constexpr int kKeyF2 = 0x71, kKeyUp = 0x26, kFlyInEnd = 205, kLetGo = 800, kFireAgain = 1300, kEnd = kFireAgain + 20;
    int twoAt = 0, deathAt = 0, nextShipAt = 0, noShipFrames = 0, hiddenFrames = 0, satelliteShots = 0;
    double livesAtLetGo = 0;
    std::set<double> seen;  // instance ids: a freed shot's memory may hold a later one
    RunnerTestOptions options;
    options.frames = kEnd;
    auto tap = [&](int frame, int key) {
        options.input.push_back(RunnerTestInput::Key(frame, key, true));
        options.input.push_back(RunnerTestInput::Key(frame + 1, key, false));
    };
    tap(kFlyInEnd, kKeyF2);
    options.input.push_back(RunnerTestInput::Key(kFlyInEnd, 'Z', true));
    options.input.push_back(RunnerTestInput::Key(kFlyInEnd + 1, kKeyUp, true));
    options.input.push_back(RunnerTestInput::Key(kFlyInEnd + 17, kKeyUp, false));
    options.input.push_back(RunnerTestInput::Key(kLetGo, 'Z', false));
    tap(kLetGo, kKeyF2);
    options.input.push_back(RunnerTestInput::Key(kFireAgain, 'Z', true));
    for (int f = 2; f <= kEnd; ++f)
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (twoAt == 0 && w.Global("option") == 2) twoAt = f;
            if (f == kLetGo) livesAtLetGo = w.Lives();
            CInstance* ship = Ship();
            if (f > kLetGo && deathAt == 0 && ship == nullptr) deathAt = f;
            if (deathAt != 0 && nextShipAt == 0) {
                if (ship != nullptr) {
                    nextShipAt = f;
                } else if (f > deathAt) {  // they hide on their first step without a ship
                    ++noShipFrames;
                    game::With(obj::obj_player_option,
                               [&](CInstance* s) { hiddenFrames += R(s, "visible") == 0 ? 1 : 0; });
                }
            }
            if (f < kFireAgain || ship == nullptr) return;
            game::With(obj::obj_secret_bullet_single, [&](CInstance* b) {
                if (seen.insert(game::IdOf(b).Real()).second && R(b, "x") < R(ship, "x")) ++satelliteShots;
            });
        };
    options.afterFrame[kFireAgain - 1] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Lives(), livesAtLetGo);  // the third pickup's life, then the one the ram took
        EXPECT_EQ(w.Global("option"), 2);
        CInstance* ship = Ship();
        ASSERT_NE(ship, nullptr);
        std::set<double> orders;
        game::With(obj::obj_player_option, [&](CInstance* s) {
            orders.insert(R(s, "order"));
            const double dy = R(s, "order") == 1 ? 25 : -25;
            EXPECT_NEAR(R(s, "x"), R(ship, "x") - 25, 2);
            EXPECT_NEAR(R(s, "y"), R(ship, "y") + dy, 0.5);
            EXPECT_EQ(R(s, "visible"), R(ship, "visible"));
        });
        EXPECT_EQ(orders, (std::set<double>{1, 2}));
    };
    Run(options, 2, 1);
    EXPECT_GT(twoAt, kFlyInEnd);
    EXPECT_LT(twoAt, kLetGo);
    ASSERT_GT(deathAt, kLetGo);
    ASSERT_GT(nextShipAt, deathAt);
    EXPECT_LT(nextShipAt, kFireAgain - 60);
    // Both hidden on every frame the stage had no ship, from the step after it went.
    EXPECT_GT(noShipFrames, 40);
    EXPECT_EQ(hiddenFrames, 2 * noShipFrames);
    EXPECT_EQ(satelliteShots, 4);  // both at once, then both again 14 steps later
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
// invincible, yet out of harm: an enemy on the hidden ship during the fade takes no life.
TEST_F(EscapeEnemies, WaveFifteenBringsTheBossWhoseDeathLeadsToTheCredits) {
    constexpr int kLimit = 700;
    int bosses = 0, dyingFrom = 0, bossGone = 0;
    double bossX = 0, bossY = 0, viewEnd = 0, wave = 0, lives = 0, livesAtCredits = 0;
    bool credits = false;
    RunnerTestOptions options;
    options.frames = kLimit;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndFlyIn(w);
        w.SetGlobal("invincible", 1);
        lives = w.Lives();
    };
    for (int f = 2; f <= kLimit; ++f)
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (w.Count("obj_credits") > 0) {
                credits = true;
                livesAtCredits = w.Lives();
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
                // An enemy meets the hidden ship during the fade to the credits.
                if (CInstance* ship = Ship()) Create(obj::obj_secret_enemy_1, R(ship, "x"), R(ship, "y"));
            }
        };
    options.stopWhen = [&] { return credits; };
    Run(options, 2, 15);
    EXPECT_EQ(livesAtCredits, lives);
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

namespace {

// Who may bring each kind into play, by the wave in force as its creator ran (the wave at the end of
// the frame before: the controller's alarms run first and the director changes the wave only on a
// step that launches nothing), and how many the director launches in each of its waves on normal
// (turns times the skill + the wave's turn size).
struct KindInRun {
    const char* name;
    int32_t object;
    std::set<int> waves;             // the waves it may appear in
    std::map<int, int> launched;     // the director's count per wave (none: the alarms or launcher 200)
    int burst;                       // the alarm's group made in one step; 0: not an alarm's
};

// The escape stage's share of a whole game, one input script on normal: the ending story (room 13)
// skipped by Z, which then stays held; F2 once the ship's fly-in is over; X every 250 steps (a press
// while protected, within 200 steps of the last bomb or with none left does nothing). In room 12 the
// waves come 1 to 16 in order, each with its enemies in their numbers; the alarms' kinds come only in
// their waves and in their groups; wave 15 makes one boss at the view's end + 96, and its death (13
// explosions over 251 steps) leads to the credits (room 11) with the boss destroyed, the ship no
// longer invincible and the stage's score and lives; the credits end in the boot room (room 0).
TEST_F(EscapeEnemies, FromTheEndingStoryTheStagePlaysEveryWaveInOrderAndTheBossLeadsThroughTheCreditsToBoot) {
    constexpr int kLimit = 30000, kKeyF2 = 0x71;
    const KindInRun kinds[] = {
        {"enemy 1", obj::obj_secret_enemy_1, {1, 3, 10, 11}, {{1, 21}, {3, 21}, {10, 21}, {11, 21}}, 0},
        {"enemy 2", obj::obj_secret_enemy_2, {2, 6}, {{2, 28}, {6, 28}}, 0},
        {"enemy 3", obj::obj_secret_enemy_3, {2, 3, 4, 5}, {}, 1},
        {"enemy 4", obj::obj_secret_enemy_4, {5, 7}, {{5, 8}, {7, 8}}, 0},
        {"enemy 5", obj::obj_secret_enemy_5, {2, 6, 8}, {}, 6},
        {"enemy 6", obj::obj_secret_enemy_6, {1, 2, 8, 9, 10, 11, 12}, {}, 0},
        {"enemy 7", obj::obj_secret_enemy_7, {5, 9}, {}, 3},
        {"enemy 8", obj::obj_secret_enemy_8, {8, 12}, {{8, 14}, {12, 14}}, 0},
        {"enemy 9", obj::obj_secret_enemy_9, {13, 14}, {{13, 10}, {14, 10}}, 0},
        {"enemy 10", obj::obj_secret_enemy_10, {7, 9, 10}, {}, 1},
        {"mini boss", obj::obj_secret_mini_boss, {4, 7, 10, 16}, {}, 1},
        {"large asteroid", obj::obj_secret_asteroid, {4, 9}, {{4, 8}, {9, 8}}, 0},
        {"boss", obj::obj_secret_boss, {15}, {{15, 1}}, 0},
    };
    constexpr size_t kKinds = std::size(kinds);
    std::set<double> seen;
    std::map<int, int> counts[kKinds];   // per kind: new ones per wave
    std::vector<std::string> outOfPlace; // a kind made outside its waves or not in its group
    std::vector<int> waves;              // each wave as it began
    std::vector<std::string> enemyNineOutside;
    int miniBossesAtOnce = 0, bossDying = 0, bossGone = 0, credits = 0, lifeLost = 0, previousWave = 1;
    double bossX = 0, viewEnd = 0, bossY = 0, livesAtEnd = 0, scoreAtEnd = 0, livesAtCredits = 0,
           scoreAtCredits = 0, invincibleAtCredits = -1, destroyedAtCredits = -1, invincibleAfterF2 = -1;
    int bossExplosions = 0;
    std::set<double> explosionsSeen;
    double lastLives = 0;
    RunnerTestOptions options;
    std::vector<int> rooms;              // each room as it began, by its number
    int stageStart = 0, shipHidden = 0;
    options.firstRoom = "rm_ending";
    options.frames = kLimit;
    options.input.push_back(RunnerTestInput::Key(5, 'Z', true));
    options.input.push_back(RunnerTestInput::Key(400, kKeyF2, true));
    options.input.push_back(RunnerTestInput::Key(401, kKeyF2, false));
    for (int f = 500; f < kLimit; f += 250) {
        options.input.push_back(RunnerTestInput::Key(f, 'X', true));
        options.input.push_back(RunnerTestInput::Key(f + 1, 'X', false));
    }
    for (int f = 1; f <= kLimit; ++f)
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            const std::pair<const char*, int> roomObjects[] = {{"obj_cutscene_end", assets::room::rm_ending},
                                                               {"obj_level_8", assets::room::rm_secret},
                                                               {"obj_credits", assets::room::rm_credits},
                                                               {"obj_intro", assets::room::rm_intro}};
            for (const auto& [object, room] : roomObjects)
                if (w.Count(object) > 0 && (rooms.empty() || rooms.back() != room)) rooms.push_back(room);
            if (rooms.empty() || rooms.back() != assets::room::rm_secret) {
                if (credits == 0 && w.Count("obj_credits") > 0) {
                    credits = f;
                    livesAtCredits = w.Lives();
                    scoreAtCredits = w.Score();
                    invincibleAtCredits = w.Global("invincible").value_or(-1);
                    destroyedAtCredits = w.Global("boss_is_destroyed").value_or(-1);
                }
                return;
            }
            if (stageStart == 0) {
                stageStart = f;
                lastLives = w.Lives();
            }
            // The stage's last frame leaves these to the credits (mini bosses still dying when the
            // boss goes add their 5,000 later).
            livesAtEnd = w.Lives();
            scoreAtEnd = w.Score();
            if (f == 402) invincibleAfterF2 = w.Global("invincible").value_or(-1);
            if (w.Lives() < lastLives) lifeLost = f;
            // Once protected by F2 the ship flies on, in sight, until the boss's death hides it.
            if (f > 402 && bossDying == 0 && shipHidden == 0) {
                CInstance* ship = Ship();
                if (ship == nullptr || R(ship, "visible") == 0 || R(ship, "image_alpha") < 1) {
                    shipHidden = f;
                    std::printf("ship hidden at frame %d: %s\n", f,
                                ship == nullptr ? "no ship"
                                                : ("visible " + std::to_string(R(ship, "visible")) + " alpha " +
                                                   std::to_string(R(ship, "image_alpha")) + " x " +
                                                   std::to_string(R(ship, "x")) + " y " + std::to_string(R(ship, "y")))
                                                      .c_str());
                }
            }
            lastLives = w.Lives();
            const double begin = w.Global("x_camera_begin").value_or(0);
            for (size_t k = 0; k < kKinds; ++k) {
                int made = 0;
                game::With(kinds[k].object, [&](CInstance* i) {
                    if (!seen.insert(game::IdOf(i).Real()).second) return;
                    if (kinds[k].object == obj::obj_secret_asteroid && R(i, "sprite_index") != assets::sprite::spr_asteroid_large)
                        return;
                    ++made;
                    if (kinds[k].object == obj::obj_secret_enemy_9) {
                        const double dx = R(i, "x") - begin, y = R(i, "y");
                        if (dx < 195 || dx > 605 || y < 95 || y > 265)
                            enemyNineOutside.push_back(std::to_string(dx) + ", " + std::to_string(y));
                    }
                    if (kinds[k].object == obj::obj_secret_boss) {
                        bossX = R(i, "x");
                        bossY = R(i, "y");
                        viewEnd = w.Global("x_camera_end").value_or(0);
                    }
                });
                if (made == 0) continue;
                counts[k][previousWave] += made;
                if (kinds[k].waves.count(previousWave) == 0 || (kinds[k].burst > 0 && made != kinds[k].burst))
                    outOfPlace.push_back(std::string(kinds[k].name) + " x" + std::to_string(made) + " in wave " +
                                         std::to_string(previousWave) + " at frame " + std::to_string(f));
            }
            miniBossesAtOnce = std::max(miniBossesAtOnce, w.Count("obj_secret_mini_boss"));
            const int wave = static_cast<int>(w.Global("wave").value_or(0));
            if (waves.empty() || wave != waves.back()) waves.push_back(wave);
            previousWave = wave;

            CInstance* boss = game::FirstOf(nullptr, obj::obj_secret_boss);
            if (bossDying == 0 && w.Global("boss_is_dying") == 1) bossDying = f;
            if (boss != nullptr && bossDying != 0) {
                game::With(obj::obj_explosion_1, [&](CInstance* e) {
                    if (explosionsSeen.insert(game::IdOf(e).Real()).second && R(e, "x") == R(boss, "x_explosion_pos") &&
                        R(e, "y") == R(boss, "y_explosion_pos"))
                        ++bossExplosions;
                });
            }
            if (bossDying != 0 && bossGone == 0 && boss == nullptr) {
                bossGone = f;
                EXPECT_EQ(w.Global("boss_is_destroyed"), 1);
                EXPECT_EQ(w.Global("invincible"), 0);
                EXPECT_GE(w.Global("highscore").value_or(0), w.Score());
            }
        };
    options.stopWhen = [&] { return !rooms.empty() && rooms.back() == assets::room::rm_intro; };
    Run(options, 2, 1);

    EXPECT_EQ(rooms, (std::vector<int>{assets::room::rm_ending, assets::room::rm_secret, assets::room::rm_credits,
                                       assets::room::rm_intro}));
    EXPECT_LT(stageStart, 20);

    std::vector<int> inOrder;
    for (int wave = 1; wave <= 16; ++wave) inOrder.push_back(wave);
    EXPECT_EQ(waves, inOrder);
    for (size_t k = 0; k < kKinds; ++k) {
        SCOPED_TRACE(kinds[k].name);
        for (const auto& [wave, n] : kinds[k].launched) EXPECT_EQ(counts[k][wave], n) << "wave " << wave;
        EXPECT_FALSE(counts[k].empty());
    }
    for (int wave : {2, 6, 8}) EXPECT_GE(counts[4][wave], 6) << "enemies 5 in wave " << wave;
    EXPECT_TRUE(outOfPlace.empty()) << ::testing::PrintToString(outOfPlace);
    EXPECT_TRUE(enemyNineOutside.empty()) << ::testing::PrintToString(enemyNineOutside);
    EXPECT_LE(miniBossesAtOnce, 2);
    EXPECT_EQ(invincibleAfterF2, 1);
    EXPECT_EQ(lifeLost, 0);
    EXPECT_EQ(shipHidden, 0);

    EXPECT_NEAR(bossX, viewEnd + 96, 0.5);
    EXPECT_NEAR(bossY, 176, 1);
    ASSERT_GT(bossDying, 0);
    EXPECT_EQ(bossGone - bossDying + 1, 251);
    EXPECT_EQ(bossExplosions, 13);
    ASSERT_GT(credits, 0);
    EXPECT_EQ(destroyedAtCredits, 1);
    EXPECT_EQ(invincibleAtCredits, 0);
    EXPECT_GT(scoreAtEnd, 0);
    EXPECT_EQ(scoreAtCredits, scoreAtEnd);
    EXPECT_EQ(livesAtCredits, livesAtEnd);
    EXPECT_GE(livesAtEnd, 3);
    std::printf("whole stage: room 12 from frame %d, credits from %d, boss dying from %d, score %.0f, lives %.0f\n",
                stageStart, credits, bossDying, scoreAtEnd, livesAtEnd);
}

}  // namespace
