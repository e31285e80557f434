// The hero's weapons through the runner's test entry on the data file built from content/, with test
// rooms merged over it. The watch places targets and shots between frames as the game's own code
// would (the targets get the variables their own events will define: alive, no hits, no flash) and
// reads what the weapons' events did to them; keys drive the hero in the full run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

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

// rm_test_weapons: lanes 128 pixels apart down a tall room, a wall column at x 1216 and a ceiling
// over x 0 to 320; no camera (the watch sets the window's edges). rm_test_weapons_run: the hero on a
// floor with the camera and the level controller, rows of targets ahead of it and the exit at the end.
constexpr char kTestRooms[] = R"({"rooms": [
  {"name": "rm_test_weapons", "index": 16, "size": [1920, 4096], "layers": "level",
   "floors": [[1216, 1248, 0, 4096], [0, 320, 0, 32]],
   "instances": [["obj_pause", 0, 0, "hud"], ["obj_turn_marker", 8, 4000, "battlefield"]]},
  {"name": "rm_test_weapons_run", "index": 17, "size": [1600, 360], "layers": "level",
   "floors": [[0, 1600, 320], [0, 1600, 0, 32]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_camera", 0, 0, "battlefield"],
                 ["obj_player", 96, 296, "battlefield"],
                 ["obj_drone", 400, 280, "enemies"], ["obj_wasp", 470, 280, "enemies"],
                 ["obj_killer_ball", 540, 280, "enemies"], ["obj_enemy_1", 620, 296, "enemies"],
                 ["obj_block", 760, 264, "battlefield"], ["obj_block_blue", 900, 264, "battlefield"],
                 ["obj_squid", 1040, 280, "enemies"],
                 ["obj_end_point_ver", 1568, 224, "battlefield"]]}]})";

constexpr int kLane = 128;

// Sounds started (the real built-in still plays them).
// Sounds started, in order (the real built-in still plays them).
std::vector<int>& g_sounds = level_test::PassThroughSounds();
using level_test::InstallSoundRecorder;
int Played(int sound) { return level_test::TimesPlayed(sound); }

// Some instance to call the game's built-ins with between frames.
CInstance* Anyone() {
    CInstance* found = nullptr;
    for (int32_t kind : {obj::obj_turn_marker, obj::obj_level, obj::obj_player}) {
        game::With(kind, [&](CInstance* i) {
            if (found == nullptr) found = i;
        });
        if (found != nullptr) break;
    }
    return found;
}
CInstance* Create(int32_t object, double x, double y, const char* layer = "battlefield") {
    return game::InstanceOf(game::Call(Anyone(), "instance_create_layer", {x, y, Value(std::string(layer)), object}));
}
// A target as its own variable definitions will make it.
CInstance* Target(int32_t object, double x, double y) {
    CInstance* t = Create(object, x, y, "enemies");
    if (game::Get(t, "is_alive").IsUndefined()) game::Set(t, "is_alive", true);
    if (game::Get(t, "hit_count").IsUndefined()) game::Set(t, "hit_count", 0);
    game::Set(t, "flash_alpha", 0);
    return t;
}
CInstance* Shot(int32_t object, double x, double y, double direction) {
    CInstance* s = Create(object, x, y);
    game::Set(s, "direction", direction);
    return s;
}
bool Exists(const Value& id) { return game::CallBool(Anyone(), "instance_exists", {id}); }
double Num(const Value& id, const char* name) { return game::GetOn(id, name).Real(); }
// Instances of the object whose y lies in [top, top + height).
int CountIn(int32_t object, double top, double height = kLane) {
    int n = 0;
    game::With(object, [&](CInstance* i) {
        const double y = game::GetReal(i, "y");
        if (i->IsAlive() && y >= top && y < top + height) ++n;
    });
    return n;
}
int CountAll(int32_t object) { return CountIn(object, -1e9, 2e9); }

class WeaponsGame : public ::testing::Test {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / "weapons-game";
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
    static void TearDownTestSuite() { fs::remove_all(fs::temp_directory_path() / "weapons-game"); }

    void SetUp() override { g_sounds.clear(); }

    // A run in the lanes room: the window from 0 to 640 unless the test moves it; `setup` after.
    RunnerTestResult Run(RunnerTestOptions options, const std::string& room = "rm_test_weapons",
                         std::function<void(RunnerTestWatch&)> setup = nullptr) {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = room;
        options.beforeFirstRoom = [setup](RunnerTestWatch& w) {
            InstallSoundRecorder();
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("x_camera_begin", 0);
            w.SetGlobal("x_camera_end", 640);
            if (setup) setup(w);
        };
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::string s_data;
};
std::string WeaponsGame::s_data;

// ---- flight ----

TEST_F(WeaponsGame, AShotFliesTenAStepLivesAtTheWindowsEdgeAndDiesBeyondIt) {
    RunnerTestOptions options;
    options.frames = 8;
    Value right, left, car, up;
    std::vector<double> rights, lefts;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        right = game::IdOf(Shot(obj::obj_bullet_single, 600, 200, 0));
        left = game::IdOf(Shot(obj::obj_bullet_double, 40, 328, 180));
        car = game::IdOf(Shot(obj::obj_bullet_car, 400, 456, 0));
        up = game::IdOf(Shot(obj::obj_bullet_car_up, 400, 584, 90));
    };
    for (int f = 2; f <= 8; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            rights.push_back(Exists(right) ? Num(right, "x") : -1);
            lefts.push_back(Exists(left) ? Num(left, "x") : -1);
            if (f == 3) {
                EXPECT_EQ(Num(right, "speed"), 10);
                EXPECT_EQ(Num(right, "cur_speed"), 10);
                EXPECT_EQ(Num(car, "x"), 416);
                EXPECT_EQ(Num(up, "y"), 584 - 16);
                EXPECT_EQ(Num(up, "x"), 400);
            }
        };
    }
    Run(options);
    // Inside up to 640, moved on to 650, then destroyed in its next Step; the leftward one likewise
    // at 0 and -10.
    EXPECT_EQ(rights, (std::vector<double>{610, 620, 630, 640, 650, -1, -1}));
    EXPECT_EQ(lefts, (std::vector<double>{30, 20, 10, 0, -10, -1, -1}));
    EXPECT_EQ(CountAll(obj::obj_explosion_4), 0);
}

TEST_F(WeaponsGame, AShotOnAWallTileLeavesOneWallSparkAlsoOutsideTheWindowAndTheCarsUpwardShotStopsAtTheCeiling) {
    RunnerTestOptions options;
    options.frames = 40;
    Value wall, outside, up;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1920);
        wall = game::IdOf(Shot(obj::obj_bullet_single, 1150, 200, 0));
        up = game::IdOf(Shot(obj::obj_bullet_car_up, 100, 300, 90));
    };
    int wallSparks = -1;
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        EXPECT_FALSE(Exists(wall));
        wallSparks = CountIn(obj::obj_explosion_4, 128, 128);
        // Beyond the window's right edge and inside the wall in the same step: gone, with a spark.
        w.SetGlobal("x_camera_end", 640);
        outside = game::IdOf(Shot(obj::obj_bullet_single, 1224, 456, 0));
    };
    int outsideSparks = -1;
    options.afterFrame[11] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(outside));
        outsideSparks = CountIn(obj::obj_explosion_4, 384, 128);
    };
    int ceilingSparks = -1;
    options.afterFrame[36] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(up));  // from 300 at 8 a step to the tiles above y 32
        ceilingSparks = CountIn(obj::obj_explosion_4, 0, 64);
    };
    Run(options);
    EXPECT_EQ(wallSparks, 1);
    EXPECT_EQ(outsideSparks, 1);
    EXPECT_EQ(ceilingSparks, 1);
}

TEST_F(WeaponsGame, APausedShotStandsWithoutSparkingOrLeavingThenFliesAtItsSpeedAgain) {
    RunnerTestOptions options;
    options.frames = 8;
    Value shot, car;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        shot = game::IdOf(Shot(obj::obj_bullet_single, 700, 200, 0));  // outside the window
        car = game::IdOf(Shot(obj::obj_bullet_car, 1224, 328, 0));      // in the wall
    };
    options.afterFrame[4] = [&](RunnerTestWatch& w) {
        // Created paused: its Step stopped it before it ever moved.
        EXPECT_EQ(Num(shot, "x"), 700);
        EXPECT_EQ(Num(shot, "speed"), 0);
        EXPECT_EQ(Num(car, "cur_speed"), 8);
        EXPECT_EQ(CountAll(obj::obj_explosion_4), 0);
        w.SetGlobal("pause", 0);
        w.SetGlobal("x_camera_end", 1000);
    };
    options.afterFrame[5] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Num(shot, "x"), 710);
        EXPECT_EQ(Num(shot, "speed"), 10);
        EXPECT_FALSE(Exists(car));
        EXPECT_EQ(CountAll(obj::obj_explosion_4), 1);
    };
    Run(options);
}

TEST_F(WeaponsGame, TheChargedShotShowsFrameZeroForTwoUnpausedStepsOneToTheThirteenthThenTwo) {
    RunnerTestOptions options;
    options.frames = 20;
    Value bolt;
    std::vector<double> frames;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1000);
        bolt = game::IdOf(Shot(obj::obj_bullet_blaster, 0, 200, 0));
        EXPECT_EQ(Num(bolt, "image_speed"), 0);
    };
    for (int f = 2; f <= 20; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (f == 5) w.SetGlobal("pause", 1);  // steps 5 to 7 paused
            if (f == 7) w.SetGlobal("pause", 0);
            frames.push_back(Num(bolt, "image_index"));
        };
    }
    Run(options);
    // Unpaused steps: frames 2, 3, 4 (after frame 4 paused in 5 and 6), 7, 8 ...
    const std::vector<double> want = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2};
    EXPECT_EQ(frames, want);
}

// ---- hit tables ----

// What one shot did to one target.
struct Outcome {
    bool killed = false;   // the target is gone
    double hits = 0;       // added to hit_count (of the boss for the boss-3 hitbox)
    bool flash = false;
    bool finished = false; // is_alive set false
    bool spent = true;     // the shot is gone
    int spark = 0;         // 83, 39 or 0 at the shot
    double points = 0;
};
struct Lane {
    const char* name;
    int32_t target;
    Outcome want;
    std::function<void(CInstance*)> tweak = nullptr;  // the target's state before the shot
};

Outcome Kills(double points, bool spent = true) { return {.killed = true, .spent = spent, .points = points}; }
Outcome Damages(double hits, double points) { return {.hits = hits, .flash = true, .spark = 83, .points = points}; }
Outcome Passes() { return {.spent = false}; }
Outcome Finishes(bool spent) { return {.finished = true, .spent = spent}; }
auto Sprite(int32_t sprite) {
    return [sprite](CInstance* t) { game::Set(t, "sprite_index", sprite); };
}
// A wasp hatches at a fifth of its size; the lanes shoot a grown one.
auto FullGrown() {
    return [](CInstance* t) {
        game::Set(t, "image_xscale", 1);
        game::Set(t, "image_yscale", 1);
    };
}

struct Seen {
    std::vector<Outcome> lanes;
    double score = 0;
    int hitSounds = 0;
    double bossHits = 0;  // obj_boss_3's hit_count, hit through its hitbox
    std::map<int32_t, int> drops;
};

class WeaponsVolley : public WeaponsGame {
public:
    RunnerTestResult RunVolley(RunnerTestOptions options) { return Run(std::move(options)); }
};

// One shot of the kind into each lane's target in the same step; a boss 3 stands far right for the
// hitbox, and `extra` adds instances (the shield, an eye) before the shots.
Seen VolleyIn(WeaponsVolley& test, int32_t shotObject, const std::vector<Lane>& lanes, bool bossFight,
              const std::function<void()>& extra = nullptr) {
    Seen seen;
    RunnerTestOptions options;
    options.frames = 2;
    std::vector<Value> targets, shots;
    Value boss3;
    double score0 = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("boss_is_alive", bossFight ? 1 : 0);
        w.SetGlobal("boss_is_dying", 0);
        w.SetGlobal("x_camera_end", 1920);
        boss3 = game::IdOf(Target(obj::obj_boss_3, 1800, 100));
        if (extra) extra();
        for (size_t i = 0; i < lanes.size(); ++i) {
            const double laneTop = kLane * double(i);
            CInstance* t = Target(lanes[i].target, 400, laneTop + 64);
            if (lanes[i].target == obj::obj_boss_3_hitbox) {
                // The box rides on its boss (55 up, 18 towards the side it faces): the boss stands
                // where it puts the box on this lane, and the box it made itself goes.
                game::Set(t, "boss", boss3);
                game::SetOn(boss3, "x", 400 + 18);
                game::SetOn(boss3, "y", laneTop + 64 + 55);
                game::Call(Anyone(), "instance_destroy", {game::GetOn(boss3, "hitbox")});
            }
            if (lanes[i].tweak) lanes[i].tweak(t);
            targets.push_back(game::IdOf(t));
            // The shot at the middle of the target's box: it moves on by its speed and still overlaps.
            const double cx = (game::GetReal(t, "bbox_left") + game::GetReal(t, "bbox_right")) / 2;
            const double cy = (game::GetReal(t, "bbox_top") + game::GetReal(t, "bbox_bottom")) / 2;
            shots.push_back(game::IdOf(Shot(shotObject, cx, cy, shotObject == obj::obj_bullet_car_up ? 90 : 0)));
        }
        // The bosses' Creates start a fight: the test's wish holds; and no boss 6 raises its shield
        // in the shots' step.
        w.SetGlobal("boss_is_alive", bossFight ? 1 : 0);
        game::With(obj::obj_boss_6, [](CInstance* b) { game::SetElement(b, "alarm", 0, -1); });
        score0 = w.Score();
        g_sounds.clear();
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        for (size_t i = 0; i < lanes.size(); ++i) {
            Outcome o;
            const double laneTop = kLane * double(i);
            o.killed = !Exists(targets[i]);
            if (!o.killed) {
                o.hits = Num(targets[i], "hit_count");
                o.flash = Num(targets[i], "flash_alpha") > 0;
                o.finished = !game::GetOn(targets[i], "is_alive").Bool();
            }
            o.spent = !Exists(shots[i]);
            o.spark = CountIn(obj::obj_explosion_3, laneTop) > 0 ? 83 : CountIn(obj::obj_explosion_4, laneTop) > 0 ? 39 : 0;
            seen.lanes.push_back(o);
        }
        seen.score = w.Score() - score0;
        seen.hitSounds = Played(assets::sound::snd_hit);
        seen.bossHits = Num(boss3, "hit_count");
        for (int32_t drop : {obj::obj_pu_new_life, obj::obj_pu_double_bullets, obj::obj_pu_grenade, obj::obj_pu_oxygen})
            seen.drops[drop] = CountAll(drop);
    };
    test.RunVolley(options);
    return seen;
}

void ExpectLanes(const std::vector<Lane>& lanes, const Seen& seen, const char* shot) {
    ASSERT_EQ(seen.lanes.size(), lanes.size());
    double points = 0;
    int sounds = 0;
    for (size_t i = 0; i < lanes.size(); ++i) {
        const Outcome& want = lanes[i].want;
        const Outcome& got = seen.lanes[i];
        const std::string where = std::string(shot) + " on " + lanes[i].name;
        EXPECT_EQ(got.killed, want.killed) << where;
        if (lanes[i].target != obj::obj_boss_3_hitbox) {
            EXPECT_EQ(got.hits, want.hits) << where;
            EXPECT_EQ(got.flash, want.flash) << where;
        }
        EXPECT_EQ(got.finished, want.finished) << where;
        EXPECT_EQ(got.spent, want.spent) << where;
        EXPECT_EQ(got.spark, want.spark) << where;
        points += want.points;
        sounds += want.spark != 0 ? 1 : 0;
    }
    EXPECT_EQ(seen.score, points) << shot;
    EXPECT_EQ(seen.hitSounds, sounds) << shot;
}

// The targets every hand shot meets, with what a hit of `hits` scoring `points` does to them.
std::vector<Lane> HandShotLanes(double hits, double points) {
    return {
        {"drone", obj::obj_drone, Kills(100)},
        {"router", obj::obj_router, Kills(100)},
        {"wasp", obj::obj_wasp, Kills(150), FullGrown()},
        {"eye_3", obj::obj_eye_3, Kills(150)},
        {"killer ball", obj::obj_killer_ball, Kills(200)},
        {"enemy ship", obj::obj_enemy_ship_1, Kills(200)},
        {"squid", obj::obj_squid, Kills(150)},
        {"spider waiting", obj::obj_spider, Kills(100)},
        {"spider in 226", obj::obj_spider, Passes(), Sprite(spr::spr_spider_jump)},
        {"worm up", obj::obj_worm_1, Kills(100), Sprite(spr::spr_worm_1_up)},
        {"worm down", obj::obj_worm_2, Passes()},
        {"enemy_1", obj::obj_enemy_1, Damages(hits, points)},
        {"astronaut", obj::obj_astronaut_2, Damages(hits, points)},
        {"cannon", obj::obj_cannon_laser, Damages(hits, 0)},
        {"hidden brick", obj::obj_hide_brick, Damages(hits, 0)},
        {"rock standing", obj::obj_rock_big, Damages(hits, 0), Sprite(spr::spr_rock_big)},
        {"rock rising", obj::obj_rock_big, Passes()},
        {"shield", obj::obj_boss_6_shield, {.flash = true, .spark = 83}},
        {"platform", obj::obj_platform_64, {.spark = 39}},
        {"block o2", obj::obj_block_o2, Kills(100)},
    };
}

TEST_F(WeaponsVolley, SingleAndDoubleShotsKillDamageOrPassEachTargetByTheirTable) {
    for (const auto& [shot, hits, points] : {std::tuple{obj::obj_bullet_single, 1.0, 10.0},
                                             std::tuple{obj::obj_bullet_double, 2.0, 20.0}}) {
        const std::vector<Lane> lanes = HandShotLanes(hits, points);
        const Seen seen = VolleyIn(*this, shot, lanes, false);
        ExpectLanes(lanes, seen, shot == obj::obj_bullet_single ? "single" : "double");
        EXPECT_EQ(seen.drops.at(obj::obj_pu_oxygen), 1);
    }
}

TEST_F(WeaponsVolley, TheChargedShotKillsAndFliesOnFinishesToughTargetsAndBreaksARowOfBlocks) {
    const std::vector<Lane> lanes = {
        {"drone", obj::obj_drone, Kills(100, false)},
        {"enemy mom", obj::obj_enemy_mom, Kills(200, false)},
        {"squid", obj::obj_squid, Kills(150, false)},
        {"spider in 226", obj::obj_spider, Passes(), Sprite(spr::spr_spider_jump)},
        {"enemy_1", obj::obj_enemy_1, Finishes(false)},
        {"robot_2", obj::obj_robot_2, Finishes(true)},
        {"hidden brick", obj::obj_hide_brick, Finishes(true)},
        {"rock standing", obj::obj_rock_big, Finishes(false), Sprite(spr::spr_rock_big)},
        {"boss 1 out of the fight", obj::obj_boss_1_in, Passes()},
        {"shield", obj::obj_boss_6_shield, {.flash = true, .spark = 83}},
        {"platform", obj::obj_platform_movement, {.spark = 39}},
        {"block", obj::obj_block, Kills(100, false)},
    };
    ExpectLanes(lanes, VolleyIn(*this, obj::obj_bullet_blaster, lanes, false), "blaster");
}

TEST_F(WeaponsVolley, CarShotsHitFiveTimesOnceOnRobotTwoAndPassBossesShieldRouterDroidFourEyesAndTheBrick) {
    const std::vector<Lane> common = {
        {"drone", obj::obj_drone, Kills(100)},
        {"robot_4", obj::obj_robot_4, Kills(150)},
        {"enemy mom", obj::obj_enemy_mom, Kills(200)},
        {"enemy_1", obj::obj_enemy_1, Damages(5, 10)},
        {"robot_2", obj::obj_robot_2, Damages(1, 10)},
        {"hive wasp", obj::obj_hive_wasp, Damages(5, 0)},
        {"router", obj::obj_router, Passes()},
        {"droid_4", obj::obj_droid_4, Passes()},
        {"eye_1", obj::obj_eye_1, Passes()},
        {"hidden brick", obj::obj_hide_brick, Passes()},
        {"boss 2", obj::obj_boss_2, Passes()},
        {"boss 7's eye", obj::obj_boss_7_eye_2, Passes()},
        {"shield", obj::obj_boss_6_shield, Passes()},
        {"platform", obj::obj_platform_64, {.spark = 39}},
    };
    std::vector<Lane> forward = common;
    forward.push_back({"antenna", obj::obj_antenna, Damages(5, 0)});
    forward.push_back({"block", obj::obj_block_blue, Kills(100)});
    ExpectLanes(forward, VolleyIn(*this, obj::obj_bullet_car, forward, true), "car");
    std::vector<Lane> upward = common;
    upward.push_back({"antenna", obj::obj_antenna, Passes()});
    upward.push_back({"block", obj::obj_block_blue, Passes()});
    ExpectLanes(upward, VolleyIn(*this, obj::obj_bullet_car_up, upward, true), "car up");
}

TEST_F(WeaponsVolley, BossesTakeHitsOnlyInTheFightBossThreeThroughItsHitboxBossSixWithoutItsShieldBossSevenWithoutEyes) {
    struct Kind {
        int32_t shot;
        double hits, points;
    };
    for (const Kind& kind : {Kind{obj::obj_bullet_single, 1, 10}, Kind{obj::obj_bullet_double, 2, 20},
                             Kind{obj::obj_bullet_blaster, 10, 100}}) {
        const std::vector<Lane> lanes = {
            {"boss 1", obj::obj_boss_1_in, Damages(kind.hits, kind.points)},
            {"boss 5", obj::obj_boss_5, Damages(kind.hits, kind.points)},
            {"boss 3's hitbox", obj::obj_boss_3_hitbox, Damages(kind.hits, kind.points)},
            {"boss 6", obj::obj_boss_6, Damages(kind.hits, kind.points)},
            {"boss 7", obj::obj_boss_7, Damages(kind.hits, kind.points)},
        };
        const Seen seen = VolleyIn(*this, kind.shot, lanes, true);
        ExpectLanes(lanes, seen, "boss fight");
        EXPECT_EQ(seen.bossHits, kind.hits);
    }
    // With the shield and an eye about, bosses 6 and 7 take no hits; boss 6's shield sits on it and
    // stops the shot with a spark, boss 7 lets it pass.
    const std::vector<Lane> guarded = {
        {"boss 6 shielded", obj::obj_boss_6, {.spark = 83}},
        {"boss 7 with an eye", obj::obj_boss_7, Passes()},
    };
    const Seen seen = VolleyIn(*this, obj::obj_bullet_single, guarded, true, [] {
        Target(obj::obj_boss_6_shield, 1800, 1000);
        Target(obj::obj_boss_7_eye_3, 1800, 1400);
    });
    ExpectLanes(guarded, seen, "guarded bosses");
}


TEST_F(WeaponsVolley, AGrenadeExplodesOnTargetsButPassesShipsMomsTheHiddenBrickTheHitboxAndBossesOutOfTheFight) {
    const std::vector<Lane> lanes = {
        {"drone", obj::obj_drone, {}},
        {"platform", obj::obj_platform_64, {}},
        {"enemy ship", obj::obj_enemy_ship_1, Passes()},
        {"enemy mom", obj::obj_enemy_mom, Passes()},
        {"hidden brick", obj::obj_hide_brick, Passes()},
        {"boss 3's hitbox", obj::obj_boss_3_hitbox, Passes()},
        {"boss 2 out of the fight", obj::obj_boss_2, Passes()},
        {"moving platform", obj::obj_platform_movement, Passes()},
    };
    const Seen seen = VolleyIn(*this, obj::obj_grenade, lanes, false);
    ASSERT_EQ(seen.lanes.size(), lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i) EXPECT_EQ(seen.lanes[i].spent, lanes[i].want.spent) << lanes[i].name;
    EXPECT_EQ(Played(assets::sound::snd_grenade_explode), 2);
}

TEST_F(WeaponsVolley, TheBlastKillsEveryOrdinaryTargetInReachForItsPointsAndAShipOrAMomEndsIt) {
    const std::vector<Lane> lanes = {
        {"drone", obj::obj_drone, Kills(100, false)},
        {"worm down", obj::obj_worm_1, Kills(100, false)},
        {"enemy_1", obj::obj_enemy_1, Kills(150, false)},
        {"hidden brick", obj::obj_hide_brick, Kills(150, false)},
        {"astronaut", obj::obj_astronaut, Kills(200, false)},
        {"antenna", obj::obj_antenna, Kills(150, false)},  // scored by its own death, not the blast
        {"squid", obj::obj_squid, Kills(150, false)},
        {"spider in 226", obj::obj_spider, Passes(), Sprite(spr::spr_spider_jump)},
        {"rock rising", obj::obj_rock_big, Passes()},
        {"block", obj::obj_block, Kills(100, false)},
        {"block o2", obj::obj_block_o2, Kills(100, true)},
        {"enemy ship", obj::obj_enemy_ship_1, Kills(200, true)},
        {"enemy mom", obj::obj_enemy_mom, Kills(200, true)},
        {"boss 4 out of the fight", obj::obj_boss_4, Passes()},
        {"platform", obj::obj_platform_64, Passes()},
    };
    const Seen seen = VolleyIn(*this, obj::obj_grenade_explosion, lanes, false);
    ExpectLanes(lanes, seen, "blast");
    EXPECT_EQ(seen.drops.at(obj::obj_pu_oxygen), 1);
    EXPECT_EQ(seen.drops.at(obj::obj_pu_new_life) + seen.drops.at(obj::obj_pu_double_bullets) +
                  seen.drops.at(obj::obj_pu_grenade),
              1);
}

// A target finished by a charged shot ends itself in its next Step; with the game paused by its own
// key (P) in the step the charged shots strike, it stays there finished, and a second weapon meets
// it: the rows guarded by "alive" let the shot pass, the astronaut's row spends it on the body, and
// the grenade and its blast act on a finished cannon as on a live one.
TEST_F(WeaponsVolley, AFinishedTargetHeldByThePauseTakesWhatItsRowGivesADeadOne) {
    struct Case {
        const char* name;
        int32_t target, weapon;
        Outcome want;
    };
    const Outcome passes = {.finished = true, .spent = false};
    const std::vector<Case> cases = {
        {"single shot on a cannon", obj::obj_cannon_laser_2, obj::obj_bullet_single, passes},
        {"double shot on a cannon", obj::obj_cannon_laser_2, obj::obj_bullet_double, passes},
        {"charged shot on enemy_1", obj::obj_enemy_1, obj::obj_bullet_blaster, passes},
        {"charged shot on the arm", obj::obj_arm, obj::obj_bullet_blaster, passes},
        {"charged shot on an astronaut", obj::obj_astronaut, obj::obj_bullet_blaster, {.finished = true}},
        {"grenade on a cannon", obj::obj_cannon_laser, obj::obj_grenade, {.finished = true}},
        {"blast on a cannon", obj::obj_cannon_laser, obj::obj_grenade_explosion, Kills(150, false)},
    };
    RunnerTestOptions options;
    options.frames = 3;
    options.input = {RunnerTestInput::Key(2, 'P', true), RunnerTestInput::Key(3, 'P', false)};
    std::vector<Value> targets, shots;
    double score0 = 0;
    auto centre = [](CInstance* t, double* x, double* y) {
        *x = (game::GetReal(t, "bbox_left") + game::GetReal(t, "bbox_right")) / 2;
        *y = (game::GetReal(t, "bbox_top") + game::GetReal(t, "bbox_bottom")) / 2;
    };
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1920);
        for (size_t i = 0; i < cases.size(); ++i) {
            CInstance* t = Target(cases[i].target, 400, kLane * double(i) + 64);
            targets.push_back(game::IdOf(t));
            double x = 0, y = 0;
            centre(t, &x, &y);
            Shot(obj::obj_bullet_blaster, x, y, 0);
        }
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("pause"), 1);
        for (size_t i = 0; i < cases.size(); ++i) {
            ASSERT_TRUE(Exists(targets[i])) << cases[i].name;
            EXPECT_FALSE(game::GetOn(targets[i], "is_alive").Bool()) << cases[i].name;
            double x = 0, y = 0;
            centre(game::InstanceOf(targets[i]), &x, &y);
            shots.push_back(game::IdOf(Shot(cases[i].weapon, x, y, 0)));
        }
        score0 = w.Score();
    };
    Seen seen;
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        for (size_t i = 0; i < cases.size(); ++i) {
            Outcome o;
            o.killed = !Exists(targets[i]);
            if (!o.killed) {
                o.hits = Num(targets[i], "hit_count");
                o.finished = !game::GetOn(targets[i], "is_alive").Bool();
            }
            o.spent = !Exists(shots[i]);
            seen.lanes.push_back(o);
        }
        seen.score = w.Score() - score0;
    };
    RunVolley(options);
    ASSERT_EQ(seen.lanes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(seen.lanes[i].killed, cases[i].want.killed) << cases[i].name;
        EXPECT_EQ(seen.lanes[i].hits, 0) << cases[i].name;
        EXPECT_EQ(seen.lanes[i].finished, cases[i].want.finished) << cases[i].name;
        EXPECT_EQ(seen.lanes[i].spent, cases[i].want.spent) << cases[i].name;
    }
    EXPECT_EQ(seen.score, 150);
}

TEST_F(WeaponsGame, TheBlastHitsABossInsideItOnceEndsAfterThirtyFiveAdvancesAndTheShieldSpendsItsTouch) {
    RunnerTestOptions options;
    options.frames = 40;
    Value blast, boss, shielded, shield, late;
    double score0 = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("boss_is_alive", 1);
        boss = game::IdOf(Target(obj::obj_boss_1_in, 400, 260));
        blast = game::IdOf(Create(obj::obj_grenade_explosion, 400, 220, "enemies"));
        shield = game::IdOf(Target(obj::obj_boss_6_shield, 400, 800));
        shielded = game::IdOf(Create(obj::obj_grenade_explosion, 400, 800, "enemies"));
        score0 = w.Score();
    };
    options.afterFrame[5] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Num(boss, "hit_count"), 15);
        // Flashed once, in frame 2, and faded by its own Step since: the touch was spent.
        EXPECT_NEAR(Num(shield, "flash_alpha"), 0.85, 1e-9);
        EXPECT_EQ(Num(shield, "hit_count"), 0);
        // A boss that comes into the blast that the shield touched is not hit.
        late = game::IdOf(Target(obj::obj_boss_4, 400, 840));
    };
    options.afterFrame[35] = [&](RunnerTestWatch&) {
        EXPECT_TRUE(Exists(blast));  // 34 advances of a quarter frame: 8.5
        EXPECT_EQ(Num(blast, "last_frame"), 9.75);
    };
    options.afterFrame[36] = [&](RunnerTestWatch& w) {
        EXPECT_FALSE(Exists(blast));
        EXPECT_EQ(Num(boss, "hit_count"), 15);
        EXPECT_EQ(Num(late, "hit_count"), 0);
        EXPECT_EQ(w.Score() - score0, 150);
    };
    Run(options);
}

TEST_F(WeaponsGame, AGrenadeTurnsAnEighthEveryFiveStepsAndExplodesWhereItsOriginMeetsATileOrLeavesThePlayArea) {
    RunnerTestOptions options;
    options.frames = 40;
    Value grenade, low, left, right;
    std::vector<double> angles;
    double lastX = 0, lastY = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1920);
        CInstance* g = Create(obj::obj_grenade, 1150, 200);
        game::Set(g, "speed", 4);
        game::Set(g, "direction", 0);
        game::Set(g, "gravity", 0.1);
        game::Set(g, "gravity_direction", 270);
        grenade = game::IdOf(g);
        low = game::IdOf(Create(obj::obj_grenade, 100, 4090));  // falls on past 4096 + 30
    };
    for (int f = 2; f <= 40; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (Exists(grenade)) {
                angles.push_back(Num(grenade, "image_angle"));
                lastX = Num(grenade, "x");
                lastY = Num(grenade, "y");
            }
            if (f == 2) {
                game::Set(game::InstanceOf(low), "gravity", 1);
                game::Set(game::InstanceOf(low), "gravity_direction", 270);
                w.SetGlobal("x_camera_begin", 500);
                left = game::IdOf(Create(obj::obj_grenade, 480, 200));   // left of the window
                right = game::IdOf(Create(obj::obj_grenade, 1800, 200)); // no test on the right
            }
            if (f == 3) {
                EXPECT_FALSE(Exists(left));
                EXPECT_TRUE(Exists(right));
                w.SetGlobal("x_camera_begin", 0);
            }
        };
    }
    int blastsThere = 0;
    options.afterFrame[40] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(grenade));
        EXPECT_FALSE(Exists(low));
        EXPECT_TRUE(Exists(right));
        const double enemies = game::CallReal(Anyone(), "layer_get_id", {Value(std::string("enemies"))});
        game::With(obj::obj_grenade_explosion, [&](CInstance* b) {
            if (game::GetReal(b, "x") == lastX && game::GetReal(b, "y") == lastY &&
                game::GetReal(b, "layer") == enemies)
                ++blastsThere;
        });
    };
    Run(options);
    ASSERT_GE(angles.size(), 12u);
    // Alarm 0 runs the step after creation, then every 5 steps.
    EXPECT_EQ(angles[0], 45);
    EXPECT_EQ(angles[4], 45);
    EXPECT_EQ(angles[5], 90);
    EXPECT_EQ(angles[10], 135);
    EXPECT_GE(lastX, 1216);  // the origin in the wall's first column: the next Step ends it
    EXPECT_LT(lastX, 1220);
    EXPECT_EQ(blastsThere, 1);
    // Three grenades end here (at the wall, below the room, left of the window), each with its sound.
    EXPECT_EQ(Played(assets::sound::snd_grenade_explode), 3);
}

TEST_F(WeaponsGame, APausedGrenadeDriftsATenthOfAPixelAStepThenFallsFromRest) {
    RunnerTestOptions options;
    options.frames = 10;
    Value grenade;
    std::vector<double> ys;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        CInstance* g = Create(obj::obj_grenade, 600, 200);
        game::Set(g, "speed", 4);
        game::Set(g, "direction", 45);
        game::Set(g, "gravity", 0.1);
        game::Set(g, "gravity_direction", 270);
        grenade = game::IdOf(g);
    };
    for (int f = 2; f <= 10; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            ys.push_back(Num(grenade, "y"));
            if (f == 2) EXPECT_EQ(Num(grenade, "x"), 600);
            if (f == 5) w.SetGlobal("pause", 0);
        };
    }
    Run(options);
    ASSERT_EQ(ys.size(), 9u);
    // Paused steps 2 to 5: 0.1 each; then from rest: 0.2, 0.3, ...
    const double want[] = {200.1, 200.2, 200.3, 200.4, 200.6, 200.9, 201.3, 201.8, 202.4};
    for (size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(ys[i], want[i], 1e-3) << i;
}

TEST_F(WeaponsGame, EffectsStandInFrontAtAWholeAngleAndEndWithinAStepOfTheirLastFrame) {
    RunnerTestOptions options;
    options.frames = 30;
    std::vector<Value> deaths;
    Value spark;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        for (int i = 0; i < 8; ++i) deaths.push_back(game::IdOf(Create(obj::obj_explosion_1, 100 + 50 * i, 200)));
        spark = game::IdOf(Create(obj::obj_explosion_3, 100, 400));
        for (const Value& d : deaths) {
            const double angle = Num(d, "image_angle");
            EXPECT_EQ(angle, std::floor(angle));
            EXPECT_GE(angle, 0);
            EXPECT_LE(angle, 360);
            EXPECT_EQ(Num(d, "depth"), -1000);
        }
    };
    options.afterFrame[5] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(spark)); };
    options.afterFrame[6] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(spark)); };  // 4 frames at 30: 5 advances
    options.afterFrame[27] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(deaths[0])); };
    options.afterFrame[28] = [&](RunnerTestWatch&) {
        for (const Value& d : deaths) EXPECT_FALSE(Exists(d));  // the 27th advance, in frame 28
    };
    Run(options);
}


// Ten charged shots along ten rows of thirty blocks: each breaks its whole row, every block leaves
// one drop 16 above where it stood and 100 points, and the drops come about a third each.
TEST_F(WeaponsGame, OneChargedShotBreaksARowOfBlocksEachLeavingOneOfThreeDropsAboutAThirdEach) {
    RunnerTestOptions options;
    options.frames = 120;
    double score0 = 0;
    std::map<int32_t, int> drops;
    int blocks = -1, dropsAbove = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1920);
        for (int row = 0; row < 10; ++row) {
            for (int i = 0; i < 30; ++i) Create(obj::obj_block, 40 + 36 * i, kLane * row + 48, "battlefield");
            Shot(obj::obj_bullet_blaster, 20, kLane * row + 64, 0);
        }
        score0 = w.Score();
    };
    options.afterFrame[120] = [&](RunnerTestWatch& w) {
        blocks = CountAll(obj::obj_block);
        for (int32_t drop : {obj::obj_pu_new_life, obj::obj_pu_double_bullets, obj::obj_pu_grenade}) {
            drops[drop] = CountAll(drop);
            game::With(drop, [&](CInstance* d) {
                // A block's (x, y - 16): the block's origin is its top left corner.
                const double x = game::GetReal(d, "x") - 40, y = game::GetReal(d, "y") + 16 - 48;
                if (std::fmod(x, 36) == 0 && std::fmod(y, kLane) == 0) ++dropsAbove;
            });
        }
        EXPECT_EQ(w.Score() - score0, 300 * 100);
    };
    Run(options);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(dropsAbove, 300);
    for (const auto& [drop, count] : drops) {
        EXPECT_GT(count, 60) << drop;  // 100 expected; 60 to 140 is nearly five deviations wide
        EXPECT_LT(count, 140) << drop;
    }
}

// The test room's run: the hero walks right tapping fire at a row of targets and reaches the exit.
// The watch holds the drone, the wasp, the killer ball and the squid where they were placed (they
// would fly, roll or drift out of the hero's line) and clears the drops out of the hero's way.
TEST_F(WeaponsGame, TheTestRoomsRunFiresAtEveryRowAndReachesTheExitWithTheTablesScore) {
    constexpr int kKeyRight = 0x27;
    RunnerTestOptions options;
    options.frames = 760;
    options.input = {RunnerTestInput::Key(2, kKeyRight, true)};
    for (int f = 4; f < 700; f += 12) {
        options.input.push_back(RunnerTestInput::Key(f, 'Z', true));
        options.input.push_back(RunnerTestInput::Key(f + 2, 'Z', false));
    }
    int drops = 0;
    std::map<double, std::pair<double, double>> held;
    auto watch = [&](RunnerTestWatch& w) {
        for (int32_t kind : {obj::obj_drone, obj::obj_wasp, obj::obj_killer_ball, obj::obj_enemy_1, obj::obj_squid}) {
            game::With(kind, [](CInstance* t) {
                if (game::Get(t, "is_alive").IsUndefined()) {
                    game::Set(t, "is_alive", true);
                    game::Set(t, "hit_count", 0);
                    game::Set(t, "flash_alpha", 0);
                }
            });
        }
        for (int32_t kind : {obj::obj_drone, obj::obj_wasp, obj::obj_killer_ball, obj::obj_squid}) {
            game::With(kind, [&](CInstance* t) {
                const double id = game::IdOf(t).Real();
                if (held.count(id) == 0) held[id] = {game::GetReal(t, "x"), game::GetReal(t, "y")};
                game::Set(t, "x", held[id].first);
                game::Set(t, "y", held[id].second);
                game::Set(t, "speed", 0);
                game::Set(t, "image_xscale", 1);
                game::Set(t, "image_yscale", 1);
            });
        }
        // The ball would roll off and the squid would drift off and bomb the hero.
        game::With(obj::obj_killer_ball, [](CInstance* t) {
            game::Set(t, "hsp", 0);
            game::Set(t, "vsp", 0);
        });
        game::With(obj::obj_squid, [](CInstance* t) {
            game::Set(t, "time", 0);
            game::Set(t, "is_bombing", false);
        });
        for (const char* drop : {"obj_pu_new_life", "obj_pu_double_bullets", "obj_pu_grenade"}) drops += w.Destroy(drop);
        if (w.Frame() == 1) {  // the exit lets the hero out, back into the lanes room
            w.SetGlobal("boss_is_destroyed", 1);
            w.SetGlobal("transition_room", 16);  // rm_test_weapons
        }
    };
    // Reaching the exit starts the way to the next level: the score and lives as the hero leaves.
    double score = -1, lives = -1;
    int exitFrame = 0;
    for (int f = 1; f <= 760; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            watch(w);
            if (exitFrame == 0 && w.Global("new_level").value_or(0) == 1) {
                exitFrame = w.Frame();
                score = w.Score();
                lives = w.Lives();
            }
        };
    Run(options, "rm_test_weapons_run");
    // 100 + 150 + 200, seven hits of 10, two blocks of 100, the squid's 150.
    EXPECT_EQ(score, 870);
    EXPECT_EQ(lives, 3);
    EXPECT_EQ(drops, 2);
    EXPECT_GT(exitFrame, 0);
}

}  // namespace
