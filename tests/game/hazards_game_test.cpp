// The hazards through the runner's test entry on the data file built from content/, with a test room
// merged over it: the hero on a floor, the car parked beside it, a wall column further right. The
// watch places shots, traps and pickups between frames as their creators would (direction, speed and
// cur_speed set in the creating step) and reads what their events did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "game/common/game_runtime.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace snd = assets::sound;
using game::Value;

// A floor at y 320 with the hero on it at x 96, the car at x 400 and a wall column from x 992 on.
constexpr char kTestRooms[] = R"({"rooms": [
  {"name": "rm_test_hazards", "index": 16, "size": [1600, 360], "layers": "level",
   "floors": [[0, 1600, 320], [992, 1600, 256, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_player", 96, 296, "battlefield"],
                 ["obj_vehicle", 400, 320, "battlefield"]]}]})";

int Played(int sound) {
    const auto& sounds = level_test::Rec().sounds;
    return static_cast<int>(std::count(sounds.begin(), sounds.end(), "play " + std::to_string(sound)));
}

CInstance* Player() { return game::FirstOf(nullptr, obj::obj_player); }
CInstance* Vehicle() { return game::FirstOf(nullptr, obj::obj_vehicle); }
double PlayerX() { return game::GetReal(Player(), "x"); }
double PlayerY() { return game::GetReal(Player(), "y"); }
Value Create(int32_t object, double x, double y) {
    return game::Call(Player(), "instance_create_layer", {x, y, Value(std::string("enemies")), object});
}
// A shot as its creators make it: direction, speed and cur_speed set in the creating step.
Value Fire(int32_t object, double x, double y, double direction, double speed) {
    const Value shot = Create(object, x, y);
    game::SetOn(shot, "direction", direction);
    game::SetOn(shot, "speed", speed);
    game::SetOn(shot, "cur_speed", speed);
    return shot;
}
bool Exists(const Value& id) { return game::CallBool(Player(), "instance_exists", {id}); }
double Read(const Value& id, const char* name) { return game::GetOn(id, name).Real(); }
int CountAll(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}
void DestroyAll(int32_t object) { game::Call(Player(), "instance_destroy", {object}); }
// The hero starts in its respawn time, when nothing harms it: ends it.
void EndRespawn(RunnerTestWatch& w) {
    game::Set(Player(), "is_respawn", false);
    w.SetGlobal("respawn", 0);
}

class HazardsGame : public ::testing::Test {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        s_dir = level_test::TempDir("hazards");
        s_data = level_test::BuildContentDataWithRooms(s_dir, kTestRooms);
        ASSERT_NE(s_data, "");
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // The window is the room's first 640 x 360 on normal skill unless a test moves it.
    RunnerTestResult Run(RunnerTestOptions options) {
        return level_test::RunInTestWindow(display, std::move(options), s_data, "rm_test_hazards", 2);
    }
    static std::string s_dir, s_data;
};
std::string HazardsGame::s_dir;
std::string HazardsGame::s_data;

// Runs `count` cases a frame apart with the world paused, so only the collision events act: after
// frame i + 1 `start(w, i)` sets case i up (the hero out of its respawn time), after the next frame
// `check(w, i)` reads what the frame did.
void OneCaseAFrame(RunnerTestOptions& options, size_t count,
                   const std::function<void(RunnerTestWatch&, size_t)>& start,
                   const std::function<void(RunnerTestWatch&, size_t)>& check) {
    options.frames = int(count) + 1;
    for (size_t i = 0; i <= count; ++i) {
        options.afterFrame[int(i) + 1] = [=](RunnerTestWatch& w) {
            if (i > 0) check(w, i - 1);
            if (i == count) return;
            w.SetGlobal("pause", 1);
            EndRespawn(w);
            start(w, i);
        };
    }
}

const std::vector<int32_t> kShots = {obj::obj_bomb_1,      obj::obj_bomb_2,   obj::obj_bomb_3,
                                     obj::obj_bomb_4,      obj::obj_bomb_5,   obj::obj_laser_gun,
                                     obj::obj_laser_gun_horizontal, obj::obj_eye_3_ray, obj::obj_mini_laser,
                                     obj::obj_bullet_laser};

// ---- the two-hit rule ----

struct HitCase {
    const char* name;
    double state;
    bool damaged;             // global.player_damage before the hit
    const char* flag;         // a global held true during the hit
    bool shotEnds;
    bool playerDies;
    bool damagedAfter;
    int impacts, overlays, balloons;  // made by the hit
};

// One shot of each kind meets the hero in each case's condition.
TEST_F(HazardsGame, EveryShotAppliesTheTwoHitRuleToTheHero) {
    const std::vector<HitCase> cases = {
        {"first hit", 0, false, nullptr, true, false, true, 1, 1, 1},
        {"second hit", 1, true, nullptr, true, true, true, 1, 0, 0},
        {"first hit while charging", 6, false, nullptr, true, false, false, 0, 0, 0},
        {"second hit while blasting", 7, true, nullptr, true, false, true, 1, 0, 0},
        {"during the respawn", 0, false, "respawn", false, false, false, 0, 0, 0},
        {"while invincible", 0, true, "invincible", false, false, true, 0, 0, 0},
        {"driving", 13, false, nullptr, false, false, false, 0, 0, 0},
    };
    const size_t count = cases.size() * kShots.size();
    RunnerTestOptions options;
    Value shot;
    int impacts = 0, overlays = 0;
    auto what = [&](size_t i) {
        return std::string(cases[i / kShots.size()].name) + ", object " + std::to_string(kShots[i % kShots.size()]);
    };
    OneCaseAFrame(
        options, count,
        [&](RunnerTestWatch& w, size_t i) {
            const HitCase& c = cases[i / kShots.size()];
            if (c.flag != nullptr) w.SetGlobal(c.flag, 1);
            w.SetGlobal("player_damage", c.damaged ? 1 : 0);
            game::Set(Player(), "is_alive", true);
            game::Set(Player(), "state", c.state);
            DestroyAll(obj::obj_balloon);
            impacts = CountAll(obj::obj_explosion_4);
            overlays = CountAll(obj::obj_player_damage);
            shot = Fire(kShots[i % kShots.size()], PlayerX(), PlayerY() - 8, 180, 0);
        },
        [&](RunnerTestWatch& w, size_t i) {
            const HitCase& c = cases[i / kShots.size()];
            EXPECT_EQ(!Exists(shot), c.shotEnds) << what(i);
            EXPECT_EQ(!game::GetBool(Player(), "is_alive"), c.playerDies) << what(i);
            EXPECT_EQ(w.Global("player_damage").value_or(-1) != 0, c.damagedAfter) << what(i);
            EXPECT_EQ(CountAll(obj::obj_explosion_4) - impacts, c.impacts) << what(i);
            EXPECT_EQ(CountAll(obj::obj_player_damage) - overlays, c.overlays) << what(i);
            EXPECT_EQ(CountAll(obj::obj_balloon), c.balloons) << what(i);
            if (c.overlays > 0) {
                EXPECT_EQ(CountAll(obj::obj_damage_marker), 1) << what(i);
                EXPECT_EQ(w.Var("obj_damage_marker", "x").value_or(-1), 640 - 80);
                EXPECT_EQ(w.Var("obj_damage_marker", "y").value_or(-1), 80);
            }
            game::With(obj::obj_balloon, [&](CInstance* b) {
                EXPECT_EQ(game::GetReal(b, "sprite_index"), spr::spr_balloon_alert) << what(i);
                EXPECT_EQ(game::GetElement(b, "text", 0).Text(), "DAMN IT!") << what(i);
            });
            if (Exists(shot)) game::Call(Player(), "instance_destroy", {shot});
            if (c.flag != nullptr) w.SetGlobal(c.flag, 0);
        });
    Run(options);
}

TEST_F(HazardsGame, TwoShotsInOneFrameKillAnUndamagedHeroAndOnlyOneMarkerIsEverMade) {
    RunnerTestOptions options;
    options.frames = 3;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        EndRespawn(w);
        w.SetGlobal("player_damage", 0);
        Fire(obj::obj_bomb_3, PlayerX(), PlayerY() - 8, 0, 0);
        Fire(obj::obj_bullet_laser, PlayerX(), PlayerY() - 8, 0, 0);
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_FALSE(game::GetBool(Player(), "is_alive"));
        EXPECT_EQ(w.Global("player_damage").value_or(-1), 1);
        EXPECT_EQ(CountAll(obj::obj_bomb_3) + CountAll(obj::obj_bullet_laser), 0);
        EXPECT_EQ(CountAll(obj::obj_damage_marker), 1);
        // A later first hit makes no second marker.
        game::Set(Player(), "is_alive", true);
        w.SetGlobal("player_damage", 0);
        Fire(obj::obj_bomb_2, PlayerX(), PlayerY() - 8, 0, 0);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("player_damage").value_or(-1), 1);
        EXPECT_EQ(CountAll(obj::obj_player_damage), 2);
        EXPECT_EQ(CountAll(obj::obj_damage_marker), 1);
    };
    Run(options);
}

TEST_F(HazardsGame, TheDrivenCarTakesEachShotAsOneHitAndAnEmptyCarLetsItPass) {
    // Each kind while the hero drives, then the last one with the hero on foot.
    RunnerTestOptions options;
    Value shot;
    double hits = 0;
    OneCaseAFrame(
        options, kShots.size() + 1,
        [&](RunnerTestWatch&, size_t i) {
            level_test::Rec().sounds.clear();
            hits = game::GetReal(Vehicle(), "hit_count");
            game::Set(Player(), "state", i < kShots.size() ? 13 : 0);
            const int32_t kind = kShots[std::min(i, kShots.size() - 1)];
            // At the car's middle (its origin is the middle of its bottom edge).
            const double middle = (game::GetReal(Vehicle(), "bbox_top") + game::GetReal(Vehicle(), "bbox_bottom")) / 2;
            shot = Fire(kind, game::GetReal(Vehicle(), "x"), middle, 180, 0);
        },
        [&](RunnerTestWatch&, size_t i) {
            const bool driving = i < kShots.size();
            EXPECT_EQ(Exists(shot), !driving) << i;
            EXPECT_EQ(game::GetReal(Vehicle(), "hit_count") - hits, driving ? 1 : 0) << i;
            if (driving) {
                // Set after the car's own step faded it (the collision pass comes later).
                EXPECT_EQ(game::GetReal(Vehicle(), "flash_alpha"), 1);
                EXPECT_EQ(Played(snd::snd_hit), 1) << i;
                EXPECT_EQ(CountAll(obj::obj_explosion_3), 1) << i;
            }
            EXPECT_EQ(CountAll(obj::obj_player_damage), 0);
            if (Exists(shot)) game::Call(Player(), "instance_destroy", {shot});
            DestroyAll(obj::obj_explosion_3);
        });
    Run(options);
}

// ---- bombs ----

TEST_F(HazardsGame, BombOneFliesBySkillAndBombsSpinEveryFiveStepsExceptInAPause) {
    RunnerTestOptions options;
    options.frames = 15;
    Value one, two;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        one = Fire(obj::obj_bomb_1, 200, 60, 0, 10);  // its creator's speed does not count
        two = Fire(obj::obj_bomb_2, 200, 200, 0, 1.5);
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(Read(one, "x"), 203.5, 1e-4);
        EXPECT_NEAR(Read(two, "x"), 201.5, 1e-4);
        EXPECT_EQ(Read(one, "image_angle"), 45);  // the first turn one step after creation
        EXPECT_EQ(Read(two, "image_angle"), 45);
    };
    options.afterFrame[6] = [&](RunnerTestWatch&) { EXPECT_EQ(Read(one, "image_angle"), 45); };
    options.afterFrame[7] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(one, "image_angle"), 90);
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[13] = [&](RunnerTestWatch& w) {
        // Six paused steps: no turn (the alarm fired in the 12th), no move, bomb 2's animation held.
        EXPECT_EQ(Read(one, "image_angle"), 90);
        EXPECT_EQ(Read(two, "image_angle"), 90);
        EXPECT_NEAR(Read(one, "x"), 200 + 3.5 * 6, 1e-4);
        EXPECT_EQ(Read(two, "image_speed"), 0);
        w.SetGlobal("pause", 0);
        w.SetGlobal("player_skill", 1);
    };
    options.afterFrame[14] = [&](RunnerTestWatch& w) {
        EXPECT_NEAR(Read(one, "x"), 200 + 3.5 * 6 + 2.5, 1e-4);
        EXPECT_NEAR(Read(one, "y"), 60, 1e-4);  // on its course
        EXPECT_NEAR(Read(two, "x"), 200 + 1.5 * 7, 1e-4);
        w.SetGlobal("player_skill", 3);
    };
    options.afterFrame[15] = [&](RunnerTestWatch&) { EXPECT_NEAR(Read(one, "x"), 200 + 3.5 * 6 + 2.5 + 4.5, 1e-4); };
    Run(options);
}

struct EndCase {
    const char* name;
    int32_t bomb;
    double x, y, direction, speed;
    bool ends;  // after its first step
};

TEST_F(HazardsGame, BombsEndInTilesOrOffTheTilemapOrPastTheWindowByTheirRule) {
    // The window runs from x 100 to 740 and y 0 to 300; the room is 360 high; the wall from x 992.
    const std::vector<EndCase> cases = {
        {"bomb 3 in the wall", obj::obj_bomb_3, 1000, 300, 0, 0, true},
        {"bomb 3 above the tilemap", obj::obj_bomb_3, 300, -5, 0, 0, true},
        {"bomb 3 left of the window", obj::obj_bomb_3, 95, 100, 0, 0, true},
        {"bomb 3 in the air", obj::obj_bomb_3, 300, 100, 0, 0, false},
        {"bomb 2 in the floor", obj::obj_bomb_2, 300, 330, 0, 0, true},
        {"bomb 1 right of the window", obj::obj_bomb_1, 800, 100, 90, 0, false},
        {"bomb 4 in the wall", obj::obj_bomb_4, 1000, 300, 0, 0, false},
        {"bomb 4 31 px below the window", obj::obj_bomb_4, 300, 331, 0, 0, false},
        {"bomb 4 33 px below the window", obj::obj_bomb_4, 300, 333, 0, 0, true},
        {"bomb 4 above the room", obj::obj_bomb_4, 300, -41, 0, 0, true},
        {"bomb 5 in the floor", obj::obj_bomb_5, 300, 330, 90, 4, false},
        {"bomb 5 left of the window", obj::obj_bomb_5, 90, 100, 0, 4, true},
    };
    RunnerTestOptions options;
    options.frames = 2;
    std::vector<Value> bombs;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_begin", 100);
        w.SetGlobal("x_camera_end", 740);
        w.SetGlobal("y_camera_end", 300);
        for (const EndCase& c : cases) bombs.push_back(Fire(c.bomb, c.x, c.y, c.direction, c.speed));
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(!Exists(bombs[i]), cases[i].ends) << cases[i].name;
    };
    Run(options);
}

TEST_F(HazardsGame, BombFourWithoutItsCreatorsSpeedStandsAndBombFiveArcsAtSpeedFour) {
    RunnerTestOptions options;
    options.frames = 250;
    Value still, lobbed;
    double lastDirection = 60, lastY = 0;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        still = Create(obj::obj_bomb_4, 300, 100);
        game::SetOn(still, "speed", 3);  // no cur_speed: its Create kept the new instance's 0
        lobbed = Create(obj::obj_bomb_5, 200, 200);
        game::SetOn(lobbed, "direction", 60);
        game::SetOn(lobbed, "speed", 4);
        game::SetOn(lobbed, "gravity", 0.1);
        game::SetOn(lobbed, "gravity_direction", 270);
    };
    for (int frame = 2; frame <= 250; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
            if (frame <= 30) EXPECT_EQ(Read(still, "x"), 300);
            if (!Exists(lobbed)) return;
            const bool paused = frame >= 11 && frame <= 14;
            const double direction = Read(lobbed, "direction");
            if (paused) {
                EXPECT_EQ(Read(lobbed, "speed"), 0) << frame;
                EXPECT_EQ(direction, lastDirection) << frame;
            } else if (frame <= 30) {
                // The step gives back 4, the motion stage then adds 0.1 downwards.
                EXPECT_NEAR(Read(lobbed, "speed"), 4, 0.1) << frame;
                EXPECT_LT(direction, lastDirection) << frame;
            }
            lastDirection = direction;
            lastY = Read(lobbed, "y");
            if (frame == 10) w.SetGlobal("pause", 1);
            if (frame == 14) w.SetGlobal("pause", 0);
        };
    }
    options.afterFrame[250] = [&, check = options.afterFrame[250]](RunnerTestWatch& w) {
        check(w);
        // It ended once more than 32 px below the window's bottom (360).
        EXPECT_FALSE(Exists(lobbed));
        // Its last step found it past 392; the one before had not.
        EXPECT_GT(lastY, 392);
        EXPECT_LE(lastY, 392 + 4.2);
    };
    Run(options);
}

// ---- beams ----

// A stand-in for the enemy that fires the beam: any instance with is_shooting.
Value Source() {
    const Value source = Create(obj::obj_turn_marker, 1400, 100);
    game::SetOn(source, "is_shooting", true);
    game::SetOn(source, "cur_img_speed", 1);
    return source;
}
Value Beam(int32_t object, const Value& source) {
    const Value beam = Create(object, 700, 20);
    if (!source.IsUndefined()) game::SetOn(beam, "source_instance", source);
    return beam;
}

TEST_F(HazardsGame, BeamsPlayOutReportToTheirEnemyAndTheRayRetractsBeforeItEnds) {
    // Sprites at 15 frames a second advance a quarter frame a step: the six-frame laser ends at
    // index 4.75 (19 steps), the eight-frame beams turn at 6.75 (27 steps); the ray then runs back
    // from 7 to 0 and wraps to 7.75 in its 57th step.
    RunnerTestOptions options;
    options.frames = 60;
    Value laser, gun, ray, gunSource, raySource, orphanGun, orphanRay;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        laser = Beam(obj::obj_laser_gun_horizontal, Value());
        gunSource = Source();
        gun = Beam(obj::obj_laser_gun, gunSource);
        raySource = Source();
        ray = Beam(obj::obj_eye_3_ray, raySource);
        // Their enemies are shot before the end: the gun still ends, the ray at once.
        const Value a = Source(), b = Source();
        orphanGun = Beam(obj::obj_laser_gun, a);
        orphanRay = Beam(obj::obj_eye_3_ray, b);
        game::Call(Player(), "instance_destroy", {a});
        game::Call(Player(), "instance_destroy", {b});
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_TRUE(Exists(orphanGun));
        EXPECT_FALSE(Exists(orphanRay));
        EXPECT_TRUE(game::GetOn(gun, "is_alive").Bool());
    };
    options.afterFrame[19] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(laser)); };
    options.afterFrame[20] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(laser)); };
    options.afterFrame[27] = [&](RunnerTestWatch&) {
        EXPECT_TRUE(Exists(gun));
        EXPECT_TRUE(game::GetOn(gunSource, "is_shooting").Bool());
    };
    options.afterFrame[28] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(gun));
        EXPECT_FALSE(Exists(orphanGun));
        EXPECT_FALSE(game::GetOn(gunSource, "is_shooting").Bool());
        EXPECT_EQ(Read(gunSource, "cur_img_speed"), -1);
        EXPECT_FALSE(game::GetOn(raySource, "is_shooting").Bool());
        EXPECT_EQ(Read(ray, "cur_img_speed"), -1);
    };
    options.afterFrame[40] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(Read(ray, "image_index"), 7 - 0.25 * (40 - 29), 1e-6);
    };
    options.afterFrame[57] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(ray)); };
    options.afterFrame[58] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(ray)); };
    Run(options);
}

TEST_F(HazardsGame, APausedBeamHoldsItsImageAndStillHurts) {
    RunnerTestOptions options;
    options.frames = 12;
    Value beam;
    double held = 0;
    options.afterFrame[1] = [&](RunnerTestWatch&) { beam = Beam(obj::obj_laser_gun_horizontal, Value()); };
    options.afterFrame[5] = [&](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        held = Read(beam, "image_index");
    };
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        // The speed the last unpaused step gave still carried the first paused frame on.
        EXPECT_EQ(Read(beam, "image_index"), held + 0.25);
        EndRespawn(w);
        game::SetOn(beam, "x", PlayerX() + 100);  // its 160 px reach left from its origin
        game::SetOn(beam, "y", PlayerY() - 8);
    };
    options.afterFrame[11] = [&](RunnerTestWatch& w) {
        EXPECT_FALSE(Exists(beam));
        EXPECT_EQ(w.Global("player_damage").value_or(-1), 1);
    };
    Run(options);
}

// ---- bolts ----

TEST_F(HazardsGame, TheMiniLaserHoldsItsLastImageFliesThroughAPauseAndEndsInTheWall) {
    // Four frames at a quarter a step: held at 3.75 from its 11th step (index 2.75).
    RunnerTestOptions options;
    options.frames = 150;
    Value bolt, leftward;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        bolt = Fire(obj::obj_mini_laser, 600, 280, 0, 4);  // towards the wall from y 256
        leftward = Fire(obj::obj_mini_laser, 40, 200, 180, 4);
    };
    options.afterFrame[11] = [&](RunnerTestWatch&) { EXPECT_NEAR(Read(bolt, "image_index"), 2.5, 1e-6); };
    options.afterFrame[12] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(bolt, "image_index"), 3.75);
        EXPECT_EQ(Read(bolt, "image_speed"), 0);
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[20] = [&](RunnerTestWatch& w) {
        EXPECT_NEAR(Read(bolt, "x"), 600 + 4 * 19, 1e-3);  // a pause does not stop it
        EXPECT_EQ(Read(bolt, "image_index"), 3.75);
        w.SetGlobal("pause", 0);
    };
    // Left of the window from frame 13 on, but a paused step checks nothing: it goes in the first
    // step after the pause.
    options.afterFrame[13] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(leftward)); };
    options.afterFrame[21] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(leftward)); };
    options.afterFrame[99] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(bolt)); };
    options.afterFrame[100] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(bolt)); };  // its step found it at 992
    Run(options);
}

TEST_F(HazardsGame, TheBulletLaserFliesAtEightUnlessItsCreatorSetsCurSpeedAndEndsOutsideTheWindowWidth) {
    RunnerTestOptions options;
    options.frames = 60;
    Value plain, given, right;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        plain = Create(obj::obj_bullet_laser, 300, 100);
        game::SetOn(plain, "speed", 3);  // without cur_speed the Create's 8 holds
        given = Fire(obj::obj_bullet_laser, 300, 150, 0, 5);
        right = Fire(obj::obj_bullet_laser, 630, 200, 0, 5);
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(plain, "x"), 308);
        EXPECT_EQ(Read(given, "x"), 305);
        EXPECT_TRUE(Exists(right));  // at 635 after the step that tested 630
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(given, "x"), 305);
        EXPECT_TRUE(Exists(right));  // a paused bolt checks nothing
        w.SetGlobal("pause", 0);
    };
    // 635, 640 (not beyond the edge), then 645 ends it in frame 6.
    options.afterFrame[5] = [&](RunnerTestWatch&) { EXPECT_TRUE(Exists(right)); };
    options.afterFrame[6] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(right)); };
    options.afterFrame[60] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(plain));
        EXPECT_TRUE(Exists(given));
    };
    Run(options);
}

// ---- zappers ----

TEST_F(HazardsGame, ZappersDischargeOnlyWellInsideTheWindowWithOneZapEach) {
    // The first chance comes with the alarm of frame 61; the idle animation (4 frames at 7.5 a
    // second) stood at 3.5 then, so the discharge (6 frames at 15) runs from 3.5 to 4.75.
    RunnerTestOptions options;
    options.frames = 250;
    Value inside, horizontal, nearRight, outside;
    int discharges = 0;
    bool was[2] = {false, false};
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        inside = Create(obj::obj_eletric_zapper, 300, 200);
        horizontal = Create(obj::obj_eletric_zapper_hor, 400, 150);
        nearRight = Create(obj::obj_eletric_zapper, 560, 200);
        outside = Create(obj::obj_eletric_zapper, 700, 200);
        level_test::Rec().sounds.clear();
    };
    for (int frame = 2; frame <= 250; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch&) {
            const bool now[2] = {Read(inside, "sprite_index") == spr::spr_zapper_2,
                                 Read(horizontal, "sprite_index") == spr::spr_zapper_4};
            for (int i = 0; i < 2; ++i) {
                if (now[i] && !was[i]) ++discharges;
                was[i] = now[i];
            }
            if (frame <= 60) EXPECT_FALSE(now[0] || now[1]) << frame;
            if (frame >= 61 && frame <= 65) EXPECT_TRUE(now[0] && now[1]) << frame;
            if (frame == 66) EXPECT_FALSE(now[0] || now[1]);
            EXPECT_EQ(Read(nearRight, "sprite_index"), spr::spr_zapper_1) << frame;
            EXPECT_EQ(Read(outside, "sprite_index"), spr::spr_zapper_1) << frame;
        };
    }
    options.afterFrame[250] = [&, check = options.afterFrame[250]](RunnerTestWatch& w) {
        check(w);
        // Chances come one to three seconds apart: each zapper discharged again by frame 241.
        EXPECT_GE(discharges, 4);
        EXPECT_EQ(Played(snd::snd_zap), discharges);
    };
    Run(options);
}

struct TrapCase {
    const char* name;
    int32_t trap;
    double state;
    const char* flag;  // a global held true during the touch
    bool kills;
    bool discharging = false;  // a zapper shows its discharge
};

TEST_F(HazardsGame, TrapsAndDischargingZappersKillByTheirRules) {
    const std::vector<TrapCase> cases = {
        {"idle zapper", obj::obj_eletric_zapper, 0, nullptr, false},
        {"discharging zapper", obj::obj_eletric_zapper, 0, nullptr, true, true},
        {"discharging zapper, driving", obj::obj_eletric_zapper_hor, 13, nullptr, false, true},
        {"discharging zapper, respawning", obj::obj_eletric_zapper_hor, 0, "respawn", false, true},
        {"thorns", obj::obj_thorns_hor_bottom, 0, nullptr, true},
        {"thorns while charging", obj::obj_thorns_ver_left, 6, nullptr, true},
        {"thorns in the special freeze", obj::obj_thorns_ver_right, 0, "is_special", true},
        {"thorns while invincible", obj::obj_thorns_hor_top, 0, "invincible", false},
        {"liquid", obj::obj_liquid, 1, nullptr, true},
        {"liquid, driving", obj::obj_liquid, 13, nullptr, false},
        {"hurricane", obj::obj_hurricane, 0, nullptr, true},
        {"hurricane while blasting", obj::obj_hurricane, 7, nullptr, false},
        {"hurricane in the special freeze", obj::obj_hurricane, 0, "is_special", false},
        {"hurricane, respawning", obj::obj_hurricane, 0, "respawn", false},
    };
    RunnerTestOptions options;
    Value trap;
    OneCaseAFrame(
        options, cases.size(),
        [&](RunnerTestWatch& w, size_t i) {
            const TrapCase& c = cases[i];
            if (c.flag != nullptr) w.SetGlobal(c.flag, 1);
            game::Set(Player(), "is_alive", true);
            game::Set(Player(), "state", c.state);
            // Every trap's sprite overlaps the hero's box with its origin a little left of its feet.
            trap = Create(c.trap, PlayerX() - 4, PlayerY() + 8);
            if (c.discharging)
                game::SetOn(trap, "sprite_index",
                            c.trap == obj::obj_eletric_zapper ? spr::spr_zapper_2 : spr::spr_zapper_4);
        },
        [&](RunnerTestWatch& w, size_t i) {
            const TrapCase& c = cases[i];
            EXPECT_EQ(!game::GetBool(Player(), "is_alive"), c.kills) << c.name;
            EXPECT_TRUE(Exists(trap)) << c.name;
            game::Call(Player(), "instance_destroy", {trap});
            if (c.flag != nullptr) w.SetGlobal(c.flag, 0);
        });
    Run(options);
}

TEST_F(HazardsGame, TheHurricaneCrossesTheWindowBySkillAndEndsAtItsLeftEdge) {
    RunnerTestOptions options;
    options.frames = 40;
    Value storm, waiting;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_begin", 200);
        w.SetGlobal("x_camera_end", 840);
        storm = Create(obj::obj_hurricane, 230, 300);
        waiting = Create(obj::obj_hurricane, 900, 300);
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(storm, "x"), 228);
        EXPECT_EQ(Read(waiting, "x"), 900);
        w.SetGlobal("player_skill", 3);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(storm, "x"), 225);
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[5] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(storm, "x"), 225);
        w.SetGlobal("pause", 0);
    };
    // 222, 219 ... 201, then 198 at or left of the edge ends it in frame 14.
    options.afterFrame[13] = [&](RunnerTestWatch&) { EXPECT_EQ(Read(storm, "x"), 201); };
    options.afterFrame[14] = [&](RunnerTestWatch&) { EXPECT_FALSE(Exists(storm)); };
    options.afterFrame[40] = [&](RunnerTestWatch&) { EXPECT_EQ(Read(waiting, "x"), 900); };
    Run(options);
}

TEST_F(HazardsGame, AGroundTheHeroStandsOnGivesWayAndVanishesAndAnUntouchedOneStays) {
    // The give-way sprites have 6 frames at 15 a second: from index 0 the ground goes once its
    // index reaches 4.75.
    RunnerTestOptions options;
    options.frames = 40;
    Value crumbling, sand, untouched;
    double whole = -1;
    int gone = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EndRespawn(w);
        // Flush under the hero's feet: raised a pixel it meets the hero's box.
        const double feet = game::GetReal(Player(), "bbox_bottom") + 1;
        crumbling = Create(obj::obj_broken_ground, PlayerX() - 32, feet);
        sand = Create(obj::obj_quicksand, PlayerX(), feet);
        untouched = Create(obj::obj_quicksand, PlayerX() + 200, feet);
        whole = Read(sand, "sprite_index");
        EXPECT_NE(whole, spr::spr_quicksand);
        game::SetOn(crumbling, "image_index", 0);
        game::SetOn(sand, "image_index", 0);
        w.SetGlobal("pause", 1);  // the hero holds still; the grounds' steps wait
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(sand, "sprite_index"), whole);
        w.SetGlobal("pause", 0);
    };
    options.afterFrame[4] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Read(crumbling, "sprite_index"), spr::spr_broken_ground);
        EXPECT_EQ(Read(sand, "sprite_index"), spr::spr_quicksand);
        EXPECT_TRUE(game::GetOn(sand, "is_breaking").Bool());
        EXPECT_EQ(Read(untouched, "sprite_index"), whole);
        w.SetGlobal("pause", 1);
        game::Set(Player(), "x", PlayerX() + 400);  // stepping off does not stop it
    };
    options.afterFrame[6] = [&](RunnerTestWatch& w) { w.SetGlobal("pause", 0); };
    for (int frame = 7; frame <= 40; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch&) {
            if (gone == 0 && !Exists(sand)) gone = frame;
        };
    }
    options.afterFrame[40] = [&, check = options.afterFrame[40]](RunnerTestWatch& w) {
        check(w);
        // Running again from index 0.375 a quarter a step, it reaches 4.75 in about frame 25.
        EXPECT_GE(gone, 22);
        EXPECT_LE(gone, 28);
        EXPECT_FALSE(Exists(crumbling));
        EXPECT_TRUE(Exists(untouched));
    };
    Run(options);
}

// ---- pickups ----

TEST_F(HazardsGame, APickupFadesInWaitsBlinksAndVanishesAtItsStep1041AndAPauseHoldsIt) {
    RunnerTestOptions options;
    options.frames = 1060;
    Value pickup, paused;
    std::vector<double> alpha(1100, -1);
    int pickupSteps = 0;  // unpaused steps the pickup has had
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        pickup = Create(obj::obj_pu_grenade, 300, 100);
        EXPECT_NEAR(Read(pickup, "image_alpha"), 0.01, 1e-6);
    };
    for (int frame = 2; frame <= 1060; ++frame) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
            const bool pausedNow = frame >= 301 && frame <= 310;
            if (!pausedNow) ++pickupSteps;
            if (Exists(pickup)) alpha[size_t(pickupSteps)] = Read(pickup, "image_alpha");
            if (frame == 20) EXPECT_FALSE(game::GetOn(pickup, "appear").Bool());
            if (frame == 41) EXPECT_TRUE(game::GetOn(pickup, "appear").Bool());
            if (frame == 300) {
                w.SetGlobal("pause", 1);
                paused = Create(obj::obj_pu_oxygen, 400, 100);  // created during a pause
            }
            if (pausedNow) EXPECT_NEAR(Read(paused, "image_alpha"), 0.01, 1e-6) << frame;
            if (frame == 310) w.SetGlobal("pause", 0);
            if (frame == 311) EXPECT_NEAR(Read(paused, "image_alpha"), 0.025, 1e-6);
        };
    }
    options.afterFrame[1060] = [&, check = options.afterFrame[1060]](RunnerTestWatch& w) {
        check(w);
        EXPECT_NEAR(alpha[20], 0.5, 1e-6);
        EXPECT_NEAR(alpha[40], 1, 1e-5);
        for (int step = 41; step <= 542; ++step) EXPECT_NEAR(alpha[size_t(step)], 1, 1e-5) << step;
        // Blinking from step 543: 0.2 and 1 in turn, six steps each.
        for (int step = 543; step <= 1040; ++step)
            EXPECT_NEAR(alpha[size_t(step)], ((step - 543) / 6) % 2 == 0 ? 0.2 : 1, 1e-5) << step;
        EXPECT_EQ(alpha[1041], -1);  // gone in its step 1041
        EXPECT_FALSE(Exists(pickup));
    };
    Run(options);
}

TEST_F(HazardsGame, TheOxygenLauncherDropsOxygenOnlyDuringABossFight) {
    RunnerTestOptions options;
    options.frames = 4;
    Value quiet, fighting;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        quiet = Create(obj::obj_o2_launcher, 200, 100);
        w.SetGlobal("boss_time", 1);
        w.SetGlobal("boss_is_alive", 1);
        w.SetGlobal("boss_is_destroyed", 1);
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(CountAll(obj::obj_pu_oxygen), 0);  // the boss was already destroyed
        w.SetGlobal("boss_is_destroyed", 0);
        w.SetGlobal("pause", 1);  // the launcher's alarm runs through a pause
        fighting = Create(obj::obj_o2_launcher, 300, 100);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(CountAll(obj::obj_pu_oxygen), 1);
        EXPECT_EQ(w.Var("obj_pu_oxygen", "x").value_or(-1), 300);
        // Each checks again 40 seconds after its last check.
        EXPECT_EQ(game::GetElement(game::InstanceOf(fighting), "alarm", 0).Real(), 2400);
        EXPECT_EQ(game::GetElement(game::InstanceOf(quiet), "alarm", 0).Real(), 2399);
    };
    Run(options);
}

TEST_F(HazardsGame, TheSuitFallsAPixelAStepToATileAndGoesThereWhenNoHeroExists) {
    RunnerTestOptions options;
    options.frames = 23;
    Value suit, farLeft, nearLeft;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        suit = Create(obj::obj_suit, 700, 300);
        // A suit goes once it lies more than its width (24) left of the window.
        w.SetGlobal("x_camera_begin", 200);
        farLeft = Create(obj::obj_suit, 175, 200);
        nearLeft = Create(obj::obj_suit, 176, 200);
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Read(suit, "y"), 301);
        EXPECT_FALSE(Exists(farLeft));
        EXPECT_TRUE(Exists(nearLeft));
    };
    options.afterFrame[21] = [&](RunnerTestWatch&) { EXPECT_EQ(Read(suit, "vsp"), 1); };
    options.afterFrame[22] = [&](RunnerTestWatch& w) {
        // At 320 its origin lies in the floor's top row: it rests there.
        EXPECT_EQ(Read(suit, "y"), 320);
        EXPECT_EQ(Read(suit, "vsp"), 0);
        w.Destroy("obj_player");
    };
    // Only the suit still falling left of it stays (no hero to ask through).
    options.afterFrame[23] = [&](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_suit"), 1); };
    Run(options);
}

}  // namespace
