// The shooting, bombing and rolling enemies through the runner's test entry on the data file built
// from content/, with a test room merged over it. The watch places enemies between frames as the
// game's own code would and reads what their events did: their moves, their shots and their ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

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
using game::Value;

// A floor at y 320 with the hero standing on it at x 96; a block from x 512 to 544 and a wall from
// x 992 on, both 64 pixels high; a gap in the floor from x 1280 to 1344.
constexpr char kTestRooms[] = R"({"rooms": [
  {"name": "rm_test_shooters", "index": 16, "size": [1600, 360], "layers": "level",
   "floors": [[0, 1280, 320], [1344, 1600, 320], [512, 544, 256, 320], [992, 1280, 256, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_player", 96, 296, "battlefield"]]}]})";

// Sounds started, in order (the real built-in still plays them).
std::vector<int>& g_sounds = level_test::PassThroughSounds();
using level_test::InstallSoundRecorder;
// The count comes from the shared g_sounds list, which SetUp empties before a test. A test that
// clears the list halfway counts from that point on.
int Played(int sound) { return level_test::TimesPlayed(sound); }

// Hands back the first hero instance. The helpers below run their built-ins on it, so they need
// the room's hero to exist; calling them before the first room has started has nothing to act on.
CInstance* Player() { return game::FirstOf(nullptr, obj::obj_player); }
// Creates the instance through the game's own instance_create_layer, called as the hero, and turns
// the returned id into a pointer. The layer must exist in the test room: enemies go on the default
// one, while bullets, liquid and thorns are put on "battlefield".
CInstance* Create(int32_t object, double x, double y, const char* layer = "enemies") {
    return game::InstanceOf(
        game::Call(Player(), "instance_create_layer", {x, y, Value(std::string(layer)), object}));
}
// Returns the id and not the pointer, because tests keep it over many frames and still ask Exists
// about it after the enemy has gone. Read through the pointer only within the hook that created
// it.
Value Make(int32_t object, double x, double y, const char* layer = "enemies") {
    return game::IdOf(Create(object, x, y, layer));
}
bool Exists(const Value& id) { return game::CallBool(Player(), "instance_exists", {id}); }
double Num(const Value& id, const char* name) { return game::GetOn(id, name).Real(); }
// Instances whose IsAlive is false are left out of the count even when With still visits them, so
// an enemy or effect that has ended does not count in a later check of the same hook.
int CountAll(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}
// What the standard death leaves: explosions and score popups.
int DeathMarks() { return CountAll(obj::obj_explosion_1) + CountAll(obj::obj_points_hundred); }

// Builds one data file for the whole suite and starts a new runner on it for each test. A test
// fills options.afterFrame with hooks keyed by frame number and passes them to Run. The hooks
// capture the test's locals by reference, which works because Run returns only when the frames are
// over. Enemies made in the hook of frame 1 take their first Step in frame 2, so after frame f
// they have taken f - 1 steps.
class ShootersGame : public ::testing::Test {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    // Works in three stages: the room description is written as JSON, GenerateContent turns it
    // into an overlay directory, and the gamedata-build program merges that overlay with content/
    // into data.win. Each stage reads what the one before wrote, and the ASSERTs stop at the first
    // that fails. The directory is emptied first so that leftovers of an earlier run cannot end up
    // in the overlay.
    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / "shooters-game";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path spec = dir / "test_rooms.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // named stream would still hold the text in its buffer when GenerateContent opens the
        // file.
        std::ofstream(spec) << kTestRooms;
        std::string error;
        ASSERT_TRUE(contentgen::GenerateContent(spec.string(), (dir / "overlay").string(), &error)) << error;
        s_data = (dir / "data.win").string();
        const std::string build = (fs::path(QP_BINARY_DIR) / "bin" / "gamedata-build").string();
        const std::string command = build + " --overlay " + (dir / "overlay").string() + " " + QP_SOURCE_DIR +
                                    "/content " + s_data;
        // std::system gives back a wait status and not the exit code itself, so WIFEXITED has to
        // hold before WEXITSTATUS means anything.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(fs::temp_directory_path() / "shooters-game"); }

    // The list outlives a single test. Tests that start with played = 0 compare against a running
    // count, so a sound left over from the previous test would look like a shot in their first
    // frame.
    void SetUp() override { g_sounds.clear(); }

    // The hero is invincible unless a test says otherwise: the enemies' shots pass it unharmed.
    RunnerTestResult Run(RunnerTestOptions options, double skill = 2) {
        // The module object has to stay in scope until the runner returns. Run owns its copy of
        // the options and fills in the data file, the first room and the starting globals; the
        // frame hooks stay as the test set them. The camera globals make a window from x 0 to 640
        // and y 0 to 360, and tests that need enemies further right widen it in a hook.
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = "rm_test_shooters";
        // Captures skill by value. These globals are set before the first room starts, so the
        // room's own instances already find them there.
        options.beforeFirstRoom = [skill](RunnerTestWatch& w) {
            InstallSoundRecorder();
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("x_camera_begin", 0);
            w.SetGlobal("x_camera_end", 640);
            w.SetGlobal("y_camera_begin", 0);
            w.SetGlobal("y_camera_end", 360);
            w.SetGlobal("player_skill", skill);
        };
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::string s_data;
};
std::string ShootersGame::s_data;

// ---- the astronauts ----

TEST_F(ShootersGame, AMarchingAstronautFacesAHeroAtItsExactHeightFallsOffLedgesAndLeavesBehindTheWindowSilently) {
    // The astronauts march 2 pixels a step. The hero's y is 296, so the first two are level with
    // it and turn towards it: 300 goes to 298 and 50 goes to 52.
    RunnerTestOptions options;
    options.frames = 5;
    Value right, left, higher, ledge;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        right = Make(obj::obj_astronaut, 300, 296);   // hero on its left at its height
        left = Make(obj::obj_astronaut, 50, 296);     // hero on its right at its height
        higher = Make(obj::obj_astronaut, 40, 295);   // one pixel higher: keeps marching left
        ledge = Make(obj::obj_astronaut, 1290, 296);  // its left end over the floor's edge
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Num(right, "x"), 298);
        EXPECT_EQ(Num(left, "x"), 52);
        EXPECT_EQ(Num(left, "image_xscale"), -1);
        EXPECT_EQ(Num(higher, "x"), 38);
        EXPECT_EQ(Num(higher, "image_xscale"), 1);
        // Outside the window the ledge walker stands.
        EXPECT_EQ(Num(ledge, "x"), 1290);
        // Widening the window wakes the ledge walker: from the next frame on it marches from 1290
        // to 1288 and drops 3 pixels, from 296 to 299.
        w.SetGlobal("x_camera_end", 1600);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        // At the hero's height it turned towards the hero, and fell in the same step as it
        // marched over the gap.
        EXPECT_EQ(Num(ledge, "x"), 1288);
        EXPECT_EQ(Num(ledge, "y"), 299);
        EXPECT_EQ(Num(right, "y"), 296);  // on the floor it does not fall
        // The window's left edge passes 32 pixels beyond the left astronauts.
        w.SetGlobal("x_camera_begin", 100);
        // Emptied here so that the check after frame 4 hears only the frame in which the two
        // astronauts go.
        g_sounds.clear();
    };
    options.afterFrame[4] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Num(ledge, "x"), 1286);  // no longer at the hero's height, it keeps its way
        EXPECT_FALSE(Exists(left));
        EXPECT_FALSE(Exists(higher));
        EXPECT_TRUE(Exists(right));
        // Going out behind the window must not pass through the standard death, which would leave
        // an explosion or a popup to count here.
        EXPECT_EQ(DeathMarks(), 0);
        EXPECT_TRUE(g_sounds.empty());
    };
    Run(options);
}

// Two gunners stand within reach of the hero at x 96, 144 pixels to its right and 56 to its left,
// and fire in the same frames. The first shots come in their first Step, frame 2, and then 61
// frames apart: 63 and 124. The next would be at 185, after the run has ended.
TEST_F(ShootersGame, AGunnerFiresABoltAlongItsLineEverySixtyOneStepsFromItsMuzzleAndPatrolsOtherwise) {
    RunnerTestOptions options;
    options.frames = 130;
    Value facingLeft, facingRight, patrol;
    std::vector<int> shotFrames;
    std::set<std::pair<double, double>> starts;  // (xstart, direction) of the bolts
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        facingLeft = Make(obj::obj_astronaut_2, 240, 319);
        facingRight = Make(obj::obj_astronaut_2, 40, 319);
        patrol = Make(obj::obj_astronaut_2, 500, 319);  // 404 pixels away: out of range
    };
    int played = 0;
    for (int f = 2; f <= 130; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            game::With(obj::obj_mini_laser, [&](CInstance* s) {
                // A bolt is seen again in each frame it lives, but xstart and direction stay the
                // same, so the set keeps one entry per muzzle and direction. The gunner at 240
                // fires from 222, 18 pixels ahead of it, and the one at 40 fires from its own x.
                starts.insert({game::GetReal(s, "xstart"), game::GetReal(s, "direction")});
                EXPECT_EQ(game::GetReal(s, "ystart"), 305);
                EXPECT_EQ(game::GetReal(s, "speed"), 4);
            });
            const int now = Played(assets::sound::snd_enemy_attack);
            if (now > played) shotFrames.push_back(f);
            // The count may grow by two or not at all. One gunner firing alone, or the patrolling
            // one joining in, would give another number and fail in that very frame.
            EXPECT_EQ(now - played, now > played ? 2 : 0) << f;  // both gunners in step
            played = now;
            if (f == 2) {
                // Patrolling goes 1.5 pixels a step, from 500 to 498.5.
                EXPECT_EQ(Num(patrol, "x"), 498.5);
                EXPECT_EQ(Num(facingLeft, "x"), 240);  // it stands while it shoots
            }
        };
    }
    Run(options);
    EXPECT_EQ(shotFrames, (std::vector<int>{2, 63, 124}));
    EXPECT_TRUE(starts.count({222, 180}));
    EXPECT_TRUE(starts.count({40, 0}));
}

// Hits each target with one bullet a frame and notes the last hit count read before it vanished.
// After frame f the count is f - 1, so the target that needs 21 hits shows 21 after frame 22 and
// is gone after frame 23, which the 25 frames cover.
TEST_F(ShootersGame, ToughKindsDieOnTheShotThatTakesTheirHitsPastTheirLimit) {
    RunnerTestOptions options;
    options.frames = 25;
    std::vector<Value> targets;
    std::vector<int> diedAfter, lastHits;
    int shots = 0;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        targets = {Make(obj::obj_astronaut_2, 500, 319), Make(obj::obj_robot_2, 500, 160),
                   Make(obj::obj_robot_3, 600, 320), Make(obj::obj_cannon_laser, 300, 160)};
        diedAfter.assign(targets.size(), 0);
        lastHits.assign(targets.size(), 0);
        for (const Value& t : targets) game::SetOn(t, "cur_img_speed", 0);
    };
    for (int f = 1; f <= 25; ++f) {
        // The capture copies the hook stored for this frame before the assignment replaces it. For
        // frame 1 that is the one which creates the targets, and it has to run before the loop
        // reads them; for the other frames the copy is empty, hence the test before the call.
        options.afterFrame[f] = [&, f, first = options.afterFrame[f]](RunnerTestWatch& w) {
            if (first) first(w);
            for (size_t i = 0; i < targets.size(); ++i) {
                const Value& t = targets[i];
                if (!Exists(t)) {
                    // Taken once, in the first frame the target is missing. lastHits still holds
                    // the count from the frame before, because a missing target skips the update
                    // below.
                    if (diedAfter[i] == 0) diedAfter[i] = lastHits[i];
                    continue;
                }
                // One single shot a frame, each one hit; the one that passes the limit ends the
                // target in its next Step.
                if (shots > 0) EXPECT_EQ(Num(t, "hit_count"), shots) << i << " in frame " << f;
                lastHits[i] = int(Num(t, "hit_count"));
                // The middle of the bounding box is worked out anew each frame, so the bullet is
                // created on top of the target and hits it by the next frame wherever the target
                // has moved to.
                const double cx = (Num(t, "bbox_left") + Num(t, "bbox_right")) / 2;
                const double cy = (Num(t, "bbox_top") + Num(t, "bbox_bottom")) / 2;
                game::Set(Create(obj::obj_bullet_single, cx, cy, "battlefield"), "direction", 0);
            }
            // Raised once a frame after the whole round has been fired, so the next hook compares
            // hit_count with the number of bullets each target has received.
            ++shots;
        };
    }
    // Wraps the loop's hook for the last frame, so the totals are compared after that frame's own
    // bookkeeping has been done.
    options.afterFrame[25] = [&, body = options.afterFrame[25]](RunnerTestWatch& w) {
        body(w);
        EXPECT_EQ(diedAfter, (std::vector<int>{7, 7, 21, 11}));
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 4);
        EXPECT_EQ(CountAll(obj::obj_balloon), 1);  // the hero's line after the cannon
    };
    Run(options);
}

// ---- the robots ----

TEST_F(ShootersGame, RobotOneDropsABoltWhereItsXMeetsAHundredAndHoldsItDuringARespawn) {
    // The robot moves 2.5 pixels a step, so 355 becomes 300 after 22 steps, in frame 23. It would
    // reach 200 after 62 steps, in frame 63, while the respawn is on.
    RunnerTestOptions options;
    options.frames = 72;
    Value robot, waiting;
    std::vector<std::pair<int, double>> drops;  // (frame, xstart)
    std::set<double> seen;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        game::Set(Player(), "is_respawn", false);
        w.SetGlobal("respawn", 0);
        w.SetGlobal("invincible", 1);
        robot = Make(obj::obj_robot_1, 355, 320);
        // Its x is already a multiple of 100, so it would drop a bolt at once if it acted outside
        // the window. A drop from it would show up as an extra entry in drops.
        waiting = Make(obj::obj_robot_1, 700, 320);  // right of the window
    };
    for (int f = 2; f <= 72; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            game::With(obj::obj_mini_laser, [&](CInstance* s) {
                // xstart is enough to tell the bolts apart here, because the drops happen at
                // different places. Bolts already seen return early, so their values are checked
                // only in their first frame.
                if (!seen.insert(game::GetReal(s, "xstart")).second) return;
                drops.push_back({f, game::GetReal(s, "xstart")});
                EXPECT_EQ(game::GetReal(s, "direction"), 180);
                EXPECT_EQ(game::GetReal(s, "cur_speed"), 4);
                EXPECT_EQ(game::GetReal(s, "ystart"), 304);
            });
            // The respawn goes on right after the first drop and off after frame 70. In frame 71
            // the robot has taken 70 steps and is at 355 - 175 = 180, which is where the held bolt
            // appears.
            if (f == 23 || f == 70) {
                game::Set(Player(), "is_respawn", f == 23);
                w.SetGlobal("respawn", f == 23 ? 1 : 0);
            }
        };
    }
    Run(options);
    // 300 after 22 steps of 2.5; 200 lands in the respawn and drops on the first step after it.
    EXPECT_EQ(drops, (std::vector<std::pair<int, double>>{{23, 300}, {71, 180}}));
}

// The robot at 170 is 74 pixels from the hero and stays put for the whole run, while the one at
// 400 is 304 pixels away and walks on at 1.5 pixels a step. Shots come in frames 2, 83 and 164, 81
// apart.
TEST_F(ShootersGame, RobotTwoStandsAndFiresItsLaserEveryEightyOneStepsWhileTheHeroIsInItsBox) {
    RunnerTestOptions options;
    options.frames = 170;
    Value robot, walker;
    std::vector<int> fired;
    Value last;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        robot = Make(obj::obj_robot_2, 170, 320);
        walker = Make(obj::obj_robot_2, 400, 320);
    };
    for (int f = 2; f <= 170; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            // The robot keeps its laser's id in attack_laser, which is undefined until the first
            // shot. A new shot is recognised by the id differing from the one read in the frame
            // before.
            const Value laser = game::GetOn(robot, "attack_laser");
            if (!laser.IsUndefined() && (last.IsUndefined() || laser.Real() != last.Real())) {
                fired.push_back(f);
                EXPECT_EQ(game::GetOn(laser, "image_xscale").Real(), 1);
                EXPECT_EQ(game::GetOn(laser, "y").Real(), 302);
            }
            last = laser;
            EXPECT_EQ(Num(robot, "x"), 170);
            if (f == 2) {
                EXPECT_EQ(Num(robot, "sprite_index"), assets::sprite::spr_robot_2_fire);
                EXPECT_EQ(Num(walker, "x"), 398.5);
            }
        };
    }
    Run(options);
    EXPECT_EQ(fired, (std::vector<int>{2, 83, 164}));
}

TEST_F(ShootersGame, RobotThreeTurnsToTheHeroAndFiresAFanForwardWhereItsXMeetsAHundred) {
    // The hero is moved to 600 so that it stands between the two robots, and the window is widened
    // to 1280 so that both of them act.
    RunnerTestOptions options;
    options.frames = 26;
    Value toLeft, toRight;
    std::map<int, std::vector<double>> fans;  // frame -> directions of the new bolts
    std::set<double> seen;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        game::Set(Player(), "is_respawn", false);
        w.SetGlobal("respawn", 0);
        w.SetGlobal("invincible", 1);
        w.SetGlobal("x_camera_end", 1280);
        game::Set(Player(), "x", 600);
        toLeft = Make(obj::obj_robot_3, 851, 320);     // 800.4 after 23 steps of 2.2
        toRight = Make(obj::obj_robot_3, 378.5, 320);  // 400.5 after 10 steps
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_TRUE(game::GetOn(toLeft, "going_left").Bool());
        EXPECT_NEAR(Num(toLeft, "x"), 848.8, 1e-3);
        EXPECT_EQ(Num(toRight, "image_xscale"), -1);
    };
    for (int f = 2; f <= 26; ++f) {
        // The loop starts at frame 2, which already has a hook, so that one is copied into check
        // and run first. Assigning without it would drop the checks on the first turn.
        options.afterFrame[f] = [&, f, check = options.afterFrame[f]](RunnerTestWatch& w) {
            if (check) check(w);
            game::With(obj::obj_mini_laser, [&](CInstance* s) {
                const double id = game::IdOf(s).Real();
                // Here the id is the key and not xstart, because the bolts of one fan start
                // together and would otherwise count as one.
                if (!seen.insert(id).second) return;
                fans[f].push_back(game::GetReal(s, "direction"));
                EXPECT_EQ(game::GetReal(s, "cur_speed"), 5);
                // image_angle can keep a value such as 370 while direction reads back as 10, so
                // the angle is brought below 360 before the two are compared.
                EXPECT_EQ(std::fmod(game::GetReal(s, "image_angle"), 360), game::GetReal(s, "direction"));
                EXPECT_EQ(game::GetReal(s, "ystart"), 285);
            });
        };
    }
    Run(options);
    // Two entries mean that the steps on either side fire nothing: the right-going robot is at
    // 398.3 in frame 10, 400.5 in frame 11 and 402.7 in frame 12, and only frame 11 has bolts. It
    // also keeps the lookups below from reading a frame that was never filled.
    ASSERT_EQ(fans.size(), 2u);
    std::vector<double> right = fans[11], left = fans[24];
    std::sort(right.begin(), right.end());
    std::sort(left.begin(), left.end());
    // The engine keeps directions in [0, 360): 370 reads back as 10.
    EXPECT_EQ(right, (std::vector<double>{0, 10, 350}));
    EXPECT_EQ(left, (std::vector<double>{170, 180, 190}));
}

TEST_F(ShootersGame, RobotFourThrowsEightBombsElevenStepsApartAfterOneHundredFiftyCountedSteps) {
    // Steps are counted from frame 2, so 150 of them are done after frame 151 and the bombing
    // shows from frame 152. Eight throws 11 frames apart span 77 frames, which leaves time before
    // frame 320 for the robot to return to its walk.
    RunnerTestOptions options;
    options.frames = 320;
    Value robot, outside;
    std::vector<int> throws;
    int played = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        game::Set(Player(), "is_respawn", false);
        w.SetGlobal("respawn", 0);
        w.SetGlobal("invincible", 1);
        robot = Make(obj::obj_robot_4, 400, 320);
        outside = Make(obj::obj_robot_4, 700, 320);
    };
    for (int f = 2; f <= 320; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            const int now = Played(assets::sound::snd_enemy_attack);
            if (now > played) {
                throws.push_back(f);
                int fresh = 0;
                game::With(obj::obj_bomb_5, [&](CInstance* b) {
                    // Picks the bombs that started 8 pixels left of where the robot is now.
                    // Earlier bombs thrown from the same x match as well, so the check below asks
                    // for at least one and not for exactly one.
                    if (game::GetReal(b, "xstart") != Num(robot, "x") - 8) return;
                    ++fresh;
                    EXPECT_NEAR(game::GetReal(b, "gravity"), 0.1, 1e-6);
                    EXPECT_EQ(game::GetReal(b, "ystart"), 282);
                });
                EXPECT_GE(fresh, 1) << f;
            }
            played = now;
            if (f == 151) EXPECT_FALSE(game::GetOn(robot, "is_bombing").Bool());
            if (f == 152) EXPECT_TRUE(game::GetOn(robot, "is_bombing").Bool());
            if (f == 320) {
                EXPECT_FALSE(game::GetOn(robot, "is_bombing").Bool());
                EXPECT_EQ(Num(robot, "sprite_index"), assets::sprite::spr_robot_4_walk);
                EXPECT_EQ(Num(outside, "bomb_timer"), 150);  // out of the window it does not count
                EXPECT_EQ(Num(outside, "x"), 700);
            }
        };
    }
    Run(options);
    // The count must hold first: with fewer than two throws the loop below would compare nothing
    // and pass.
    ASSERT_EQ(throws.size(), 8u);
    for (size_t i = 1; i < throws.size(); ++i) EXPECT_EQ(throws[i] - throws[i - 1], 11) << i;
}

// ---- the laser cannons ----

TEST_F(ShootersGame, CannonsTiltTowardsTheHerosFeetAndFireFromTheMuzzleOfTheirPoseEveryNinetySteps) {
    // Six shots are fired but four different bolts are expected. The level and the mirrored cannon
    // repeat their shot exactly, while the one at 400 fires first from its low pose at y 298 and,
    // once tilted, from its high pose at y 280. No bolt comes from the cannon at 500, which rests
    // between poses.
    RunnerTestOptions options;
    options.frames = 95;
    Value level, below, between, mirrored;
    std::set<std::tuple<double, double, double>> bolts;  // (xstart, ystart, direction)
    std::vector<int> fired;
    int played = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        level = Make(obj::obj_cannon_laser, 300, 320);  // feet level with the hero's
        below = Make(obj::obj_cannon_laser, 400, 330);  // the hero stands higher
        between = Make(obj::obj_cannon_laser, 500, 310);
        game::SetOn(between, "image_index", 1);         // the hero's feet are lower: it stays between
        mirrored = Make(obj::obj_cannon_laser_2, 150, 320);
    };
    for (int f = 2; f <= 95; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            game::With(obj::obj_bullet_laser, [&](CInstance* b) {
                bolts.insert({game::GetReal(b, "xstart"), game::GetReal(b, "ystart"), game::GetReal(b, "direction")});
                EXPECT_EQ(game::GetReal(b, "cur_speed"), 5.5);
            });
            // One sound count covers all the cannons, so fired holds the frames with a shot and
            // the totals at frames 2 and 92 tell how many cannons took part.
            const int now = Played(assets::sound::snd_laser);
            if (now > played) fired.push_back(f);
            if (f == 2) EXPECT_EQ(now, 3);   // level, below (still low) and mirrored
            if (f == 92) EXPECT_EQ(now, 6);  // the same three, below now high
            played = now;
            if (f == 6) EXPECT_NEAR(Num(below, "image_index"), 1, 1e-5);
            if (f == 20) {
                EXPECT_NEAR(Num(below, "image_index"), 2, 1e-5);
                EXPECT_EQ(Num(level, "image_index"), 0);
                EXPECT_EQ(Num(between, "image_index"), 1);
            }
        };
    }
    Run(options);
    EXPECT_EQ(fired, (std::vector<int>{2, 92}));
    const std::set<std::tuple<double, double, double>> want = {
        {273, 288, 180}, {373, 298, 180}, {373, 280, 180}, {177, 288, 0}};
    EXPECT_EQ(bolts, want);
}

// ---- the laser-growing enemy ----

TEST_F(ShootersGame, TheLaserGrowerGrowsFortyStepsFiresItsBeamRewindsShrinksAndGrowsAgainAtItsNextAlarm) {
    // Follows one cycle by noting the first frame of each stage: full size, beam, start of
    // shrinking, rest and regrowth. Zero means not reached yet, and the later stages wait for an
    // earlier one, so the first growth cannot be taken for the regrowth. Going from 0.2 to 1 in 40
    // steps is 0.02 a step.
    RunnerTestOptions options;
    options.frames = 490;
    Value grower;
    int full = 0, beam = 0, shrinkStart = 0, rest = 0, regrow = 0;
    double last = 0.2;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        grower = Make(obj::obj_enemy_2, 400, 200);
    };
    for (int f = 2; f <= 490; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            const double scale = Num(grower, "image_xscale");
            EXPECT_NEAR(Num(grower, "image_yscale"), scale, 1e-6) << f;
            EXPECT_LE(CountAll(obj::obj_laser_gun), 1);
            if (full == 0 && std::fabs(scale - 1) < 1e-5) full = f;
            if (beam == 0 && CountAll(obj::obj_laser_gun) == 1) {
                beam = f;
                EXPECT_TRUE(game::GetOn(grower, "is_shooting").Bool());
                game::With(obj::obj_laser_gun, [&](CInstance* l) {
                    EXPECT_EQ(game::GetReal(l, "x"), Num(grower, "x"));
                    EXPECT_EQ(game::IdOf(l).Real(), Num(grower, "laser"));
                });
            }
            if (beam != 0 && shrinkStart == 0 && scale < last - 1e-6) shrinkStart = f;
            if (shrinkStart != 0 && rest == 0 && std::fabs(scale - 0.2) < 1e-5) rest = f;
            if (rest != 0 && regrow == 0 && scale > 0.2 + 1e-5) regrow = f;
            // Updated last, since the shrink check above needs the scale of the frame before.
            last = scale;
        };
    }
    Run(options);
    EXPECT_EQ(full, 41);  // 40 growth steps from frame 2
    EXPECT_GT(beam, full);
    EXPECT_GT(shrinkStart, beam);
    // shrinkStart is the frame after the first shrinking step, so 40 steps end 39 frames later.
    EXPECT_EQ(rest - shrinkStart, 39);  // 40 shrinking steps
    // The alarm repeats every 480 steps from frame 2; growth begins within two steps of it.
    EXPECT_GE(regrow, 482);
    EXPECT_LE(regrow, 483);
}

// ---- the bombing flyers ----

TEST_F(ShootersGame, TheShipBombsAtTheHeroEvery152StepsAndEndsOnItsThousandAndSecondStep) {
    // The first bomb falls after 152 steps, in frame 153, and the next ones 152 frames apart up to
    // 913. A seventh would be due in frame 1065, but the ship ends in frame 1003, its step number
    // 1002.
    RunnerTestOptions options;
    options.frames = 1004;
    Value ship;
    std::vector<int> bombs;
    std::set<double> seen;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        game::Set(Player(), "is_respawn", false);
        w.SetGlobal("respawn", 0);
        ship = Make(obj::obj_enemy_ship_1, 320, 0);
    };
    for (int f = 2; f <= 1004; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch&) {
            game::With(obj::obj_bomb_3, [&](CInstance* b) {
                // Each bomb is checked only in the frame it first appears, and its flight in later
                // frames adds nothing to the list.
                if (!seen.insert(game::IdOf(b).Real()).second) return;
                bombs.push_back(f);
                EXPECT_EQ(game::GetReal(b, "cur_speed"), 5);
                // The aim is worked out again with the game's own point_direction, from the bomb's
                // start to a point 15 pixels above the hero's origin.
                const double want = game::CallReal(b, "point_direction",
                                                   {game::GetReal(b, "xstart"), game::GetReal(b, "ystart"),
                                                    game::GetReal(Player(), "x"), game::GetReal(Player(), "y") - 15});
                EXPECT_NEAR(game::GetReal(b, "direction"), want, 1e-3);
            });
            if (f == 1002) EXPECT_TRUE(Exists(ship));
            if (f == 1003) {
                EXPECT_FALSE(Exists(ship));
                EXPECT_EQ(CountAll(obj::obj_points_hundred), 1);
            }
        };
    }
    Run(options);
    EXPECT_EQ(bombs, (std::vector<int>{153, 305, 457, 609, 761, 913}));
}

TEST_F(ShootersGame, TheMotherDescendsToOneHundredFiftyFiresAFanAtOnceThenEvery81StepsAndDiesLeavingTheRoom) {
    // The second mother is created left of the room and dies in its first Step, leaving an
    // explosion and a popup. The other one sinks to y 149 by frame 101 and fires its first fan in
    // frame 102, then in 183 and 264.
    RunnerTestOptions options;
    options.frames = 270;
    Value mom, leaving;
    std::vector<int> fans;
    std::set<double> seenShots;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        game::Set(Player(), "is_respawn", false);
        w.SetGlobal("respawn", 0);
        mom = Make(obj::obj_enemy_mom, 400, 50);
        leaving = Make(obj::obj_enemy_mom, -100, 100);
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(leaving));
        EXPECT_EQ(CountAll(obj::obj_explosion_1), 1);
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 1);
    };
    options.afterFrame[101] = [&](RunnerTestWatch&) { EXPECT_NEAR(Num(mom, "y"), 149, 1e-3); };
    for (int f = 2; f <= 270; ++f) {
        // Frames 2 and 101 already have hooks of their own. They are carried along in check and
        // run before the bombs are counted.
        options.afterFrame[f] = [&, f, check = options.afterFrame[f]](RunnerTestWatch& w) {
            if (check) check(w);
            int fresh = 0;
            game::With(obj::obj_bomb_2, [&](CInstance* b) {
                if (!seenShots.insert(game::IdOf(b).Real()).second) return;
                ++fresh;
                EXPECT_EQ(game::GetReal(b, "cur_speed"), 3.5);
            });
            if (fresh > 0) fans.push_back(f);
            if (fresh > 0) EXPECT_EQ(fresh, 3) << f;
        };
    }
    Run(options);
    EXPECT_EQ(fans, (std::vector<int>{102, 183, 264}));
}

// ---- the killer balls ----

TEST_F(ShootersGame, AKillerBallRollsBySkillAndKeepsEightyPercentAtEachWall) {
    // With skill 3 the ball rolls 3 pixels a step, so 900 becomes 903. The wall turns that into -3
    // * 0.8 = -2.4, and the block turns it into 2.4 * 0.8 = 1.92.
    RunnerTestOptions options;
    options.frames = 300;
    Value ball;
    std::vector<double> speeds;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_end", 1600);
        ball = Make(obj::obj_killer_ball_2, 900, 300);
    };
    options.afterFrame[2] = [&](RunnerTestWatch&) { EXPECT_EQ(Num(ball, "x"), 903); };
    for (int f = 3; f <= 300; ++f) {
        options.afterFrame[f] = [&](RunnerTestWatch&) {
            const double hsp = Num(ball, "hsp");
            // Adds a speed only when it differs from the last one, so the list has one entry per
            // stretch between walls, however many frames the stretch takes.
            if (speeds.empty() || speeds.back() != hsp) speeds.push_back(hsp);
        };
    }
    Run(options, 3);
    // Right into the wall at 992, back left into the block at 544, right again.
    ASSERT_GE(speeds.size(), 3u);
    EXPECT_NEAR(speeds[0], 3, 1e-9);
    EXPECT_NEAR(speeds[1], -2.4, 1e-9);
    EXPECT_NEAR(speeds[2], 1.92, 1e-9);
}

TEST_F(ShootersGame, TheKillerBallCyclesFiveColoursAndHoldsItsColourInThePause) {
    RunnerTestOptions options;
    options.frames = 9;
    Value ball;
    // Five colours followed by the first again, so that frame 7 proves the cycle wraps. Frame f
    // shows entry f - 2.
    const std::vector<double> cycle = {16776960, 32768, 16711680, 0, 255, 16776960};
    options.afterFrame[1] = [&](RunnerTestWatch&) { ball = Make(obj::obj_killer_ball, 300, 200); };
    for (int f = 2; f <= 7; ++f)
        options.afterFrame[f] = [&, f](RunnerTestWatch&) { EXPECT_EQ(Num(ball, "image_blend"), cycle[f - 2]) << f; };
    // The pause goes on after frame 7, once its colour has been checked. Two frames later the ball
    // still shows entry 5; an unpaused ball would have moved on two colours by then.
    options.afterFrame[7] = [&, check = options.afterFrame[7]](RunnerTestWatch& w) {
        check(w);
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[9] = [&](RunnerTestWatch&) { EXPECT_EQ(Num(ball, "image_blend"), cycle[5]); };
    Run(options, 1);
}

// The window is moved to run from 100 to 740. One ball starts 23 pixels past its right edge and
// must go; the other starts 80 pixels left of it and must stay. The check after frame 3 gives them
// two steps.
TEST_F(ShootersGame, KillerBallsVanishWithoutAPopupInLiquidOnThornsAndPastTheWindowButNotLeftOfIt) {
    RunnerTestOptions options;
    options.frames = 4;
    Value inLiquid, onThorns, pastRight, leftOfWindow;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("x_camera_begin", 100);
        w.SetGlobal("x_camera_end", 740);
        Create(obj::obj_liquid, 300, 320, "battlefield");
        Create(obj::obj_thorns_hor_bottom, 400, 304, "battlefield");
        inLiquid = Make(obj::obj_killer_ball, 310, 310);
        onThorns = Make(obj::obj_killer_ball_2, 410, 306);
        pastRight = Make(obj::obj_killer_ball, 763, 200);
        leftOfWindow = Make(obj::obj_killer_ball_2, 20, 200);
        g_sounds.clear();
    };
    options.afterFrame[3] = [&](RunnerTestWatch&) {
        EXPECT_FALSE(Exists(inLiquid));
        EXPECT_FALSE(Exists(onThorns));
        EXPECT_FALSE(Exists(pastRight));
        EXPECT_TRUE(Exists(leftOfWindow));
        EXPECT_EQ(DeathMarks(), 0);
        EXPECT_TRUE(g_sounds.empty());
    };
    Run(options);
}

// ---- the ray eye ----

TEST_F(ShootersGame, RayEyesFreezeOnFrameFourWithTheHeroCloseAndOnlyOneRayIsInTheRoom) {
    // Two eyes have the hero close, 54 and 56 pixels away, so both could want a ray at once, and
    // the check in each frame that there is at most one puts them in competition.
    RunnerTestOptions options;
    options.frames = 90;
    Value near, second, far;
    int raysSeen = 0;
    bool nearShot = false;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        near = Make(obj::obj_eye_3, 150, 260);
        second = Make(obj::obj_eye_3, 40, 250);
        far = Make(obj::obj_eye_3, 300, 260);  // 204 pixels away: out of its box
    };
    for (int f = 2; f <= 90; ++f) {
        options.afterFrame[f] = [&](RunnerTestWatch&) {
            const int rays = CountAll(obj::obj_eye_3_ray);
            EXPECT_LE(rays, 1);
            raysSeen = std::max(raysSeen, rays);
            // Only an eye that is shooting is held to the frozen frame; the others go on animating
            // and are skipped.
            for (const Value& eye : {near, second}) {
                if (!game::GetOn(eye, "is_shooting").Bool()) continue;
                EXPECT_EQ(std::floor(Num(eye, "image_index")), 4);
                EXPECT_EQ(Num(eye, "image_speed"), 0);
            }
            nearShot = nearShot || game::GetOn(near, "is_shooting").Bool();
            game::With(obj::obj_eye_3_ray, [&](CInstance* ray) {
                const Value source = game::Get(ray, "source_instance");
                EXPECT_TRUE(Exists(source));
                EXPECT_NEAR(game::GetReal(ray, "ystart"), game::GetOn(source, "y").Real() - 12, 1e-3);
            });
            EXPECT_FALSE(game::GetOn(far, "is_shooting").Bool());
        };
    }
    Run(options);
    EXPECT_TRUE(nearShot);
    // Shows that a ray did appear. Without it, the limit of one per frame would also hold in a run
    // with no rays at all.
    EXPECT_EQ(raysSeen, 1);
}

// ---- the squid ----

TEST_F(ShootersGame, ASquidFadesInAHundredStepsBombsAfterAHundredStepsOfFlightAndExplodesOnItsThousandAndSecondStep) {
    // The alpha grows by 0.01 a step: 99 steps give 0.99 after frame 100, and the squid has
    // appeared after frame 101. It moves from frame 102 on, 0.8 pixels a step in flight, and drops
    // its bomb in frame 201, a hundred frames after it appeared.
    RunnerTestOptions options;
    options.frames = 1004;
    Value flyer, crawler;
    double x0 = 0;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        w.SetGlobal("invincible", 1);
        game::Set(Player(), "is_respawn", false);
        w.SetGlobal("respawn", 0);
        flyer = Make(obj::obj_squid, 300, 100);
        crawler = Make(obj::obj_squid, 900, 320);
    };
    options.afterFrame[100] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Num(flyer, "x"), 300);
        EXPECT_FALSE(game::GetOn(flyer, "appear").Bool());
        EXPECT_NEAR(Num(flyer, "image_alpha"), 0.99, 1e-4);
    };
    options.afterFrame[101] = [&](RunnerTestWatch&) { EXPECT_TRUE(game::GetOn(flyer, "appear").Bool()); };
    options.afterFrame[102] = [&](RunnerTestWatch&) {
        EXPECT_NEAR(Num(flyer, "x"), 299.2, 1e-4);
        // On the tiles with its feet' ends over open cells it keeps heading left.
        EXPECT_EQ(Num(crawler, "x"), 899);
    };
    options.afterFrame[200] = [&](RunnerTestWatch&) {
        EXPECT_EQ(CountAll(obj::obj_bomb_1), 0);
        // Kept for the next frame's check. The bomb starts at x0 - 0.8, which shows that the squid
        // moves first and drops the bomb from its new place.
        x0 = Num(flyer, "x");
    };
    options.afterFrame[201] = [&](RunnerTestWatch&) {
        ASSERT_EQ(CountAll(obj::obj_bomb_1), 1);
        game::With(obj::obj_bomb_1, [&](CInstance* bomb) {
            EXPECT_EQ(game::GetReal(bomb, "cur_speed"), 2.5);
            const double want = game::CallReal(bomb, "point_direction",
                                               {game::GetReal(bomb, "xstart"), game::GetReal(bomb, "ystart"),
                                                game::GetReal(Player(), "x"), game::GetReal(Player(), "y") - 15});
            EXPECT_NEAR(game::GetReal(bomb, "direction"), want, 1e-3);
            EXPECT_NEAR(game::GetReal(bomb, "xstart"), x0 - 0.8, 1e-3);
        });
    };
    options.afterFrame[1002] = [&](RunnerTestWatch&) {
        EXPECT_TRUE(Exists(crawler));
        EXPECT_TRUE(Exists(flyer));
        // Emptied one frame before the end, so the two explosion sounds counted next belong to
        // frame 1003 alone.
        g_sounds.clear();
    };
    options.afterFrame[1003] = [&](RunnerTestWatch&) {
        // Both squids are 1,001 counted steps old: both explode.
        EXPECT_FALSE(Exists(crawler));
        EXPECT_FALSE(Exists(flyer));
        EXPECT_EQ(Played(assets::sound::snd_explosion_small), 2);
        EXPECT_EQ(CountAll(obj::obj_points_hundred), 0);
    };
    Run(options);
}

// Runs five cases in one room, one per frame. The hook after frame i + 1 first judges case i - 1,
// which the frame just played out, then clears its traces and sets up case i. The last hook only
// judges, which is why the run has one frame more than there are cases.
TEST_F(ShootersGame, ASquidTouchScoresOneHundredFiftyWithPopupFrameOneAndKillsAHeroThatDoesNotCharge) {
    struct Case {
        const char* name;
        double state;
        const char* flag;
        bool heroDies;
        bool squidDies;
    };
    const std::vector<Case> cases = {{"walked into", 0, nullptr, true, true},
                                     {"charged", 6, nullptr, false, true},
                                     {"blasted in the special scene", 7, "is_special", false, true},
                                     {"while invincible", 0, "invincible", false, false},
                                     {"from the vehicle", 13, nullptr, false, false}};
    RunnerTestOptions options;
    options.frames = int(cases.size()) + 1;
    Value squid;
    double score0 = 0;
    for (size_t i = 0; i <= cases.size(); ++i) {
        options.afterFrame[int(i) + 1] = [&, i](RunnerTestWatch& w) {
            if (i > 0) {
                const Case& c = cases[i - 1];
                EXPECT_EQ(!game::GetBool(Player(), "is_alive"), c.heroDies) << c.name;
                EXPECT_EQ(!Exists(squid), c.squidDies) << c.name;
                EXPECT_EQ(w.Score() - score0, c.squidDies ? 150 : 0) << c.name;
                int popups = 0;
                // The popups are destroyed as they are counted, so the next case starts from none
                // and a count of one can only come from its own squid.
                game::With(obj::obj_points_hundred, [&](CInstance* p) {
                    popups += p->IsAlive() ? 1 : 0;
                    EXPECT_EQ(game::GetReal(p, "image_index"), 1) << c.name;
                    game::Call(p, "instance_destroy");
                });
                EXPECT_EQ(popups, c.squidDies ? 1 : 0) << c.name;
                // A squid that survived would still be touching the hero in the next case and
                // could score or kill there, next to that case's own squid.
                if (Exists(squid)) game::Call(Player(), "instance_destroy", {squid});
                if (c.flag != nullptr) w.SetGlobal(c.flag, 0);
            }
            // There is no case left after the last check, and cases[i] would read past the end of
            // the list.
            if (i == cases.size()) return;
            const Case& c = cases[i];
            w.SetGlobal("pause", 1);
            game::Set(Player(), "is_respawn", false);
            w.SetGlobal("respawn", 0);
            if (c.flag != nullptr) w.SetGlobal(c.flag, 1);
            // An earlier case may have killed the hero, so it is brought back to life before the
            // next state is set.
            game::Set(Player(), "is_alive", true);
            game::Set(Player(), "state", c.state);
            squid = Make(obj::obj_squid, game::GetReal(Player(), "x"), game::GetReal(Player(), "y") + 16);
            // Read after the setup is complete, so the difference taken in the next hook is what
            // this one touch scored.
            score0 = w.Score();
        };
    }
    Run(options);
}

}  // namespace
