// The hero through the runner's test entry on the data file built from content/, with a test room
// merged over it: a floor at y 320, a wall column, a pit, a pair of teleporter pads, the car, run-over
// targets and the level's controller and camera, the player at (96, 296). Keys go in through the
// input script; the watch reads and sets the game between frames.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "content_gen.h"
#include "core/runtime/builtin_registry.h"
#include "game/common/game_runtime.h"
#include "game/player/player.h"
#include "level_game_support.h"
#include "runner/test_entry.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using game::Value;

constexpr int kKeySpace = 0x20, kKeyRight = 0x27, kKeyDown = 0x28;
constexpr int kKeyZ = 'Z', kKeyX = 'X';

// The test room, in the stand-in generator's description form.
constexpr char kTestRoom[] = R"({"rooms": [
  {"name": "rm_test_player", "index": 16, "size": [2400, 360], "layers": "level",
   "floors": [[0, 1280, 320], [1344, 2400, 320], [320, 352, 160, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_camera", 0, 0, "battlefield"],
                 ["obj_player", 96, 296, "battlefield"],
                 ["obj_teleport_a", 480, 309, "battlefield"], ["obj_teleport_b", 800, 309, "battlefield"],
                 ["obj_vehicle", 1024, 320, "battlefield"],
                 ["obj_drone", 1700, 300, "enemies"], ["obj_block", 1800, 288, "battlefield"],
                 ["obj_hide_brick", 2016, 288, "battlefield"], ["obj_block_blue", 2144, 288, "battlefield"],
                 ["obj_end_point_ver", 2368, 0, "battlefield"]]}]})";

// Sounds started, in order (the real built-in still plays them).
std::vector<int>& g_sounds = level_test::PassThroughSounds();
using level_test::InstallSoundRecorder;
int Played(int sound) { return level_test::TimesPlayed(sound); }

struct Placed {
    double x, y, direction, xscale, speed;
    bool visible;
};
std::vector<Placed> All(int32_t object) {
    std::vector<Placed> out;
    game::With(object, [&](CInstance* i) {
        if (!i->IsAlive()) return;  // destroyed by the watch, freed after the frame
        out.push_back({game::GetReal(i, "x"), game::GetReal(i, "y"), game::GetReal(i, "direction"),
                       game::GetReal(i, "image_xscale"), game::GetReal(i, "speed"), game::GetBool(i, "visible")});
    });
    return out;
}
CInstance* First(int32_t object) { return game::FirstOf(nullptr, object); }
// The first balloon's line, without the breaks its draw wraps it with.
std::string BalloonText() {
    CInstance* balloon = First(assets::object::obj_balloon);
    std::string text = balloon != nullptr ? game::GetElement(balloon, "text", 0).Text() : std::string();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

class PlayerGame : public ::testing::Test {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / "player-game";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path spec = dir / "test_rooms.json";
        std::ofstream(spec) << kTestRoom;
        std::string error;
        ASSERT_TRUE(contentgen::GenerateContent(spec.string(), (dir / "overlay").string(), &error)) << error;
        s_data = (dir / "data.win").string();
        const std::string build = (fs::path(QP_BINARY_DIR) / "bin" / "gamedata-build").string();
        const std::string command = build + " --overlay " + (dir / "overlay").string() + " " + QP_SOURCE_DIR +
                                    "/content " + s_data;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(fs::temp_directory_path() / "player-game"); }

    void SetUp() override { g_sounds.clear(); }

    // The game with its own code table; `room` first; new-game values, then `setup`.
    RunnerTestResult Run(RunnerTestOptions options, const std::string& room = "rm_test_player",
                         std::function<void(RunnerTestWatch&)> setup = nullptr, bool started = true) {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = room;
        options.beforeFirstRoom = [setup, started](RunnerTestWatch& w) {
            InstallSoundRecorder();
            if (started) {  // the start pose is over: the player acts from the first step
                w.SetGlobal("starting_game", 0);
                w.SetGlobal("starting_level", 0);
            }
            if (setup) setup(w);
        };
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::vector<RunnerTestInput> Hold(int key, int from, int to) {
        return {RunnerTestInput::Key(from, key, true), RunnerTestInput::Key(to, key, false)};
    }
    static std::string s_data;
};
std::string PlayerGame::s_data;

double Var(RunnerTestWatch& w, const char* name) { return w.Var("obj_player", name).value_or(-12345); }

TEST_F(PlayerGame, ANewGameHoldsTheStartPoseForAHundredStepsThenSaysHereWeGoWithTheLevelSong) {
    RunnerTestOptions options;
    options.frames = 101;
    options.input = Hold(kKeyRight, 2, 101);  // held: the start pose ignores it
    int songs = 0;
    options.afterFrame[99] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "sprite_index"), assets::sprite::spr_player_turn);
        EXPECT_EQ(Var(w, "image_index"), 2);
        EXPECT_EQ(Var(w, "hsp"), 0);
        EXPECT_EQ(Var(w, "x"), 96);
        EXPECT_EQ(w.Count("obj_balloon"), 0);
        EXPECT_EQ(w.Global("starting_game"), 1);
        songs = Played(assets::sound::snd_song_level_1);
        EXPECT_NEAR(game::CallReal(nullptr, "audio_sound_get_gain", {assets::sound::snd_song_level_1}), 0.7, 1e-6);
    };
    options.afterFrame[100] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("starting_game"), 0);
        ASSERT_EQ(w.Count("obj_balloon"), 1);
        EXPECT_EQ(w.Var("obj_balloon", "x"), 106);
        EXPECT_EQ(w.Var("obj_balloon", "y"), 262);
        EXPECT_EQ(w.Var("obj_balloon", "sprite_index"), assets::sprite::spr_balloon_alert);
        EXPECT_EQ(BalloonText(), "Here we go!");
    };
    Run(options, "rm_level_1", nullptr, false);
    EXPECT_EQ(songs, 1);  // started once, looping
    EXPECT_EQ(Played(assets::sound::snd_song_level_1), 1);
}

TEST_F(PlayerGame, WalkingAcceleratesToTwoPixelsAStepAndAWallStopsTheMaskOnItsLastFreePixel) {
    RunnerTestOptions options;
    options.frames = 140;
    options.input = Hold(kKeyRight, 2, 200);  // from the second step: n steps held by step n + 1
    std::vector<double> xs;
    for (int f = 2; f <= 21; ++f) options.afterFrame[f] = [&](RunnerTestWatch& w) { xs.push_back(Var(w, "x")); };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        xs.push_back(Var(w, "x"));
        EXPECT_NEAR(Var(w, "hsp_decimal"), 0.32, 1e-9);
        EXPECT_EQ(Var(w, "state"), game::kStateWalk);
    };
    options.afterFrame[140] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "x"), 312);  // the mask's right edge at 319, the wall from 320
        EXPECT_EQ(Var(w, "bbox_right"), 319);
        EXPECT_EQ(Var(w, "y"), 296);
    };
    Run(options);
    ASSERT_EQ(xs.size(), 20u);
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(xs[size_t(n - 1)], 96 + 2 * n - 1) << n;
}

TEST_F(PlayerGame, AShortTapOfSpaceJumpsHoldsTheJumpSpriteAloftAndLandsOnTheFloor) {
    RunnerTestOptions options;
    options.frames = 120;
    options.input = Hold(kKeySpace, 2, 7);  // released in the 7th step
    double top = 1000;
    options.afterFrame[7] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateJump);
        EXPECT_EQ(Var(w, "sprite_index"), assets::sprite::spr_player_jump);
    };
    for (int f = 8; f <= 60; ++f) options.afterFrame[f] = [&](RunnerTestWatch& w) { top = std::min(top, Var(w, "y")); };
    options.afterFrame[30] = [&](RunnerTestWatch& w) {
        top = std::min(top, Var(w, "y"));
        EXPECT_EQ(Var(w, "state"), game::kStateJump);
        EXPECT_EQ(Var(w, "image_speed"), 0);  // the last image held aloft
    };
    options.afterFrame[120] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "y"), 296);
        EXPECT_EQ(Var(w, "state"), game::kStateIdle);
    };
    Run(options);
    EXPECT_LT(top, 296 - 40);  // 4.5 up less what the standing carry held back, 0.12 down a step

    // A tap released in the air is no jump: state 0.
    options = {};
    options.frames = 12;
    options.input = {RunnerTestInput::Key(2, kKeySpace, true), RunnerTestInput::Key(4, kKeySpace, false),
                     RunnerTestInput::Key(9, kKeySpace, true), RunnerTestInput::Key(11, kKeySpace, false)};
    options.afterFrame[11] = [&](RunnerTestWatch& w) {
        EXPECT_LT(Var(w, "y"), 290);
        EXPECT_EQ(Var(w, "state"), game::kStateIdle);
    };
    Run(options);
}

TEST_F(PlayerGame, DownCrouchesAndStandsUpOffThePadsAndTeleportsToThePartnerOnThem) {
    RunnerTestOptions options;
    options.frames = 40;
    options.input = Hold(kKeyDown, 3, 20);
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateCrouch);
        EXPECT_EQ(Var(w, "sprite_index"), assets::sprite::spr_player_crouch);
        EXPECT_EQ(Var(w, "hsp"), 0);
        EXPECT_EQ(Var(w, "image_speed"), 0);  // the crouched pose held
    };
    options.afterFrame[20] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "sprite_index"), assets::sprite::spr_player_stand_up);
        EXPECT_EQ(Var(w, "state"), game::kStateCrouch);
    };
    options.afterFrame[40] = [&](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "state"), game::kStateIdle); };
    Run(options);

    // On pad a: teleport (state 3, sound 3), arrival beside pad b, 13 above it, on the side faced.
    for (const double side : {1.0, -1.0}) {
        SCOPED_TRACE(side);
        g_sounds.clear();
        options = {};
        options.frames = 60;
        options.input = Hold(kKeyDown, 3, 5);
        options.afterFrame[3] = [&](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "state"), game::kStateTeleport); };
        options.afterFrame[60] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(Var(w, "x"), 800 + 3 * side);
            EXPECT_EQ(Var(w, "y"), 296);
            EXPECT_EQ(Var(w, "state"), game::kStateIdle);
        };
        options.afterFrame[1] = [side](RunnerTestWatch& w) { w.SetVar("obj_player", "last_side", side); };
        Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 480); });
        EXPECT_EQ(Played(assets::sound::snd_teleport), 1);
    }
}

TEST_F(PlayerGame, APadWithoutPartnerEndsTheTeleportWherethePlayerStands) {
    RunnerTestOptions options;
    options.frames = 20;
    options.input = Hold(kKeyDown, 3, 4);
    options.afterFrame[1] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Destroy("obj_teleport_b"), 1); };
    options.afterFrame[20] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "x"), 480);
        EXPECT_EQ(Var(w, "state"), game::kStateIdle);
    };
    Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 480); });
}

TEST_F(PlayerGame, HoldingSpaceFliesFromTheTenthStepUnderACeilingUntilTheChargeRunsOut) {
    RunnerTestOptions options;
    options.pacing = true;  // the jetpack runs on real time: 60 steps a second
    options.frames = 136;
    options.input = Hold(kKeySpace, 2, 400);
    double lowest = 1000;
    int flying = 0;
    options.afterFrame[10] = [&](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "state"), game::kStateIdle); };
    options.afterFrame[11] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateFly);
        EXPECT_EQ(w.Global("jetpack"), 20);
    };
    for (int f = 11; f <= 136; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (f == 11) EXPECT_EQ(Var(w, "state"), game::kStateFly);
            if (Var(w, "state") == game::kStateFly) ++flying;
            lowest = std::min(lowest, Var(w, "y"));
        };
    }
    const auto atEnd = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("jetpack"), 0);
        EXPECT_TRUE(Var(w, "state") == game::kStateIdle || Var(w, "state") == game::kStateWalk);
        EXPECT_FALSE(game::CallBool(nullptr, "audio_is_playing", {assets::sound::snd_jetpack}));
    };
    const auto every = options.afterFrame[136];
    options.afterFrame[136] = [every, atEnd](RunnerTestWatch& w) {
        every(w);
        atEnd(w);
    };
    Run(options);
    EXPECT_GT(lowest, 50 - 4);  // no climb once y <= 50
    EXPECT_LE(lowest, 50);
    EXPECT_NEAR(flying, 121, 3);  // 20 of charge at 10 a second
}

// The shots are read as the firing scripts leave them (their own events move them afterwards).
TEST_F(PlayerGame, EachShotStartsAheadOfThePlayerPointingTheWayItFaces) {
    struct Case {
        const char* name;
        void (*fire)(CInstance*);
        double xscale, state, doubles;
        int32_t object;
        double dx, dy, direction;
    };
    const Case cases[] = {
        {"single right", game::scp_player_fire, 1, 0, 0, assets::object::obj_bullet_single, 10, -16, 0},
        {"single left", game::scp_player_fire, -1, 0, 0, assets::object::obj_bullet_single, -10, -16, 180},
        {"single crouched", game::scp_player_fire, 1, 8, 0, assets::object::obj_bullet_single, 10, -12, 0},
        {"double crouched", game::scp_player_fire, 1, 8, 3, assets::object::obj_bullet_double, 10, -10, 0},
        {"double left", game::scp_player_fire, -1, 0, 3, assets::object::obj_bullet_double, -10, -10, 180},
        {"blaster", game::scp_player_blast, 1, 0, 0, assets::object::obj_bullet_blaster, 10, -16, 0},
        {"blaster crouched left", game::scp_player_blast, -1, 8, 0, assets::object::obj_bullet_blaster, -10, -12, 180},
    };
    RunnerTestOptions options;
    options.frames = 2;
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        CInstance* player = First(assets::object::obj_player);
        ASSERT_NE(player, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            w.SetGlobal("double_bullets", c.doubles);
            game::Set(player, "image_xscale", c.xscale);
            game::Set(player, "state", c.state);
            const size_t before = g_sounds.size();
            c.fire(player);
            const std::vector<Placed> shots = All(c.object);
            ASSERT_EQ(shots.size(), 1u);
            EXPECT_EQ(shots[0].x, 96 + c.dx);
            EXPECT_EQ(shots[0].y, 296 + c.dy);
            EXPECT_EQ(shots[0].direction, c.direction);
            EXPECT_EQ(shots[0].xscale, c.xscale < 0 ? -1 : 1);
            EXPECT_EQ(w.Global("double_bullets"), c.doubles > 0 ? c.doubles - 1 : 0);
            ASSERT_EQ(g_sounds.size(), before + 1);
            EXPECT_EQ(g_sounds.back(), c.object == assets::object::obj_bullet_blaster ? assets::sound::snd_blaster
                                                                                       : assets::sound::snd_shot);
            w.Destroy(c.object == assets::object::obj_bullet_single   ? "obj_bullet_single"
                      : c.object == assets::object::obj_bullet_double ? "obj_bullet_double"
                                                                      : "obj_bullet_blaster");
        }
        game::Set(player, "state", game::StateValue(game::kStateIdle));
        game::Set(player, "image_xscale", 1);
    };
    Run(options);
}

TEST_F(PlayerGame, ATapFiresOneShotAndThreeDoubleShotsUseUpTheCounter) {
    RunnerTestOptions options;
    options.frames = 40;
    options.input = Hold(kKeyZ, 20, 22);
    options.afterFrame[22] = [](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "state"), game::kStateShooting); };
    options.afterFrame[40] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_bullet_single"), 1);
        EXPECT_EQ(Var(w, "state"), game::kStateIdle);
    };
    Run(options);
    EXPECT_EQ(Played(assets::sound::snd_shot), 1);

    // Crouched, the tap fires in place: the state stays 8.
    g_sounds.clear();
    options = {};
    options.frames = 40;
    options.input = Hold(kKeyDown, 3, 60);
    for (auto step : Hold(kKeyZ, 20, 22)) options.input.push_back(step);
    options.afterFrame[22] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_bullet_single"), 1);
        EXPECT_EQ(Var(w, "state"), game::kStateCrouch);
    };
    Run(options);
    EXPECT_EQ(Played(assets::sound::snd_shot), 1);

    options = {};
    options.frames = 90;
    for (int tap : {10, 40, 70})
        for (auto step : Hold(kKeyZ, tap, tap + 2)) options.input.push_back(step);
    // Three shots (counted by their sound: a shot leaves the window within 60 steps), all double.
    options.afterFrame[90] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Global("double_bullets"), 0); };
    g_sounds.clear();
    Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetGlobal("double_bullets", 3); });
    EXPECT_EQ(Played(assets::sound::snd_shot), 3);
}

// Fire tapped every second step for 120 steps: standing, a tap made in the 8 steps after a shot is
// held and its shot leaves as the gap ends, so the taps give 15 shots, never two within 8 steps;
// crouched, every tap fires at once.
TEST_F(PlayerGame, TapsEverySecondStepFireEveryEightStepsStandingAndAtEachTapCrouched) {
    for (const bool crouched : {false, true}) {
        SCOPED_TRACE(crouched ? "crouched" : "standing");
        RunnerTestOptions options;
        options.frames = 131;
        if (crouched) options.input = Hold(kKeyDown, 2, 200);
        for (int f = 10; f < 130; ++f) options.input.push_back(RunnerTestInput::Key(f, kKeyZ, f % 2 == 0));
        std::set<double> known;
        std::vector<int> shots;  // the frames new shots are first seen
        for (int f = 2; f <= options.frames; ++f) {
            options.afterFrame[f] = [&, f](RunnerTestWatch&) {
                game::With(assets::object::obj_bullet_single, [&](CInstance* i) {
                    if (known.insert(game::IdOf(i).Real()).second) shots.push_back(f);
                });
            };
        }
        Run(options);
        ASSERT_FALSE(shots.empty());
        if (crouched) {
            EXPECT_EQ(shots.size(), 60u);  // a tap (the key going up) every second step
            continue;
        }
        EXPECT_EQ(shots.size(), 15u);
        for (size_t k = 1; k < shots.size(); ++k) EXPECT_GE(shots[k] - shots[k - 1], 8) << "shot " << k;
    }
}

TEST_F(PlayerGame, ASixtyStepHoldFiresTheBlasterAndAHundredAndFiftyOverheatsByDifficulty) {
    // 60 held steps: state 7, one blaster shot and sound 32; 59: a normal shot. The glow from the
    // 15th held step to the release.
    for (const int hold : {60, 59}) {
        SCOPED_TRACE(hold);
        g_sounds.clear();
        RunnerTestOptions options;
        options.frames = 100;
        options.input = Hold(kKeyZ, 5, 5 + hold);
        options.afterFrame[5 + 13] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_player_charging"), 0); };
        options.afterFrame[5 + 14] = [](RunnerTestWatch& w) {
            EXPECT_EQ(w.Count("obj_player_charging"), 1);
            EXPECT_EQ(Var(w, "state"), game::kStateCharging);
        };
        options.afterFrame[5 + hold] = [hold](RunnerTestWatch& w) {
            EXPECT_EQ(w.Count("obj_player_charging"), 0);
            EXPECT_EQ(Var(w, "state"), hold == 60 ? game::kStateBlasting : game::kStateShooting);
        };
        Run(options);
        EXPECT_EQ(Played(assets::sound::snd_blaster), hold == 60 ? 1 : 0);
        EXPECT_EQ(Played(assets::sound::snd_shot), hold == 60 ? 0 : 1);
    }
    // 150 held steps: the cool-down by skill (normal 320, easy 180) and a queued shot when it ends;
    // on hard the player dies.
    for (const double skill : {2.0, 1.0, 3.0}) {
        SCOPED_TRACE(skill);
        RunnerTestOptions options;
        const int cool = skill == 2 ? 320 : 180;
        options.frames = skill == 1 ? 161 + cool : 152;  // the whole cool-down on easy only
        options.input = Hold(kKeyZ, 2, 161);  // 150 steps held by step 151, released at 161
        options.afterFrame[151] = [skill](RunnerTestWatch& w) {
            if (skill == 3) {
                EXPECT_EQ(Var(w, "state"), game::kStateDead);
            } else {
                EXPECT_EQ(Var(w, "overheat_timer"), skill == 2 ? 320 : 180);
                EXPECT_EQ(Var(w, "flash_alpha"), 1 - 0.05);
            }
        };
        if (skill == 1) {
            options.afterFrame[161] = [](RunnerTestWatch& w) {
                EXPECT_EQ(Var(w, "can_shoot"), 1);  // queued by the release
                EXPECT_EQ(w.Count("obj_bullet_single") + w.Count("obj_bullet_blaster"), 0);
            };
            options.afterFrame[151 + cool] = [](RunnerTestWatch& w) {
                EXPECT_EQ(Var(w, "overheat_timer"), 0);
                EXPECT_EQ(Var(w, "state"), game::kStateShooting);
            };
        }
        Run(options, "rm_test_player", [skill](RunnerTestWatch& w) { w.SetGlobal("player_skill", skill); });
    }
}

TEST_F(PlayerGame, XThrowsAGrenadeFromTheThrowStateAndAtOnceInAJumpWithoutUsingOne) {
    RunnerTestOptions options;
    options.frames = 40;
    options.input = Hold(kKeyX, 5, 7);
    options.afterFrame[5] = [](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "state"), game::kStateGrenade); };
    options.afterFrame[40] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_grenade"), 1);
        EXPECT_EQ(w.Global("grenade"), 4);
        EXPECT_EQ(BalloonText(), "Fire in the hole!!!");
        EXPECT_EQ(Var(w, "state"), game::kStateIdle);
        // The throw as the firing script leaves it, facing right and left; with a balloon up no
        // second balloon comes.
        CInstance* player = First(assets::object::obj_player);
        for (const double side : {1.0, -1.0}) {
            SCOPED_TRACE(side);
            w.Destroy("obj_grenade");
            game::Set(player, "last_side", side);
            game::scp_player_fire_grenade(player);
            const std::vector<Placed> grenades = All(assets::object::obj_grenade);
            ASSERT_EQ(grenades.size(), 1u);
            EXPECT_EQ(grenades[0].x, Var(w, "x") + 10);
            EXPECT_EQ(grenades[0].y, Var(w, "y") - 14);
            EXPECT_EQ(grenades[0].speed, 4);
            EXPECT_EQ(grenades[0].direction, side == 1 ? 45 : 135);
            CInstance* grenade = First(assets::object::obj_grenade);
            EXPECT_NEAR(game::GetReal(grenade, "gravity"), 0.1, 1e-6);
            EXPECT_EQ(game::GetReal(grenade, "gravity_direction"), 270);
            EXPECT_EQ(w.Count("obj_balloon"), 1);
        }
    };
    Run(options);
    EXPECT_EQ(Played(assets::sound::snd_throw), 3);

    // In a jump: thrown at once, the stock kept.
    options = {};
    options.frames = 30;
    options.input = Hold(kKeySpace, 2, 4);
    for (auto step : Hold(kKeyX, 8, 9)) options.input.push_back(step);
    options.afterFrame[8] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateJump);
        EXPECT_EQ(w.Count("obj_grenade"), 1);
    };
    options.afterFrame[30] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Global("grenade"), 5); };
    Run(options);
}

TEST_F(PlayerGame, WalkingIntoTheCarDrivesItFiresVolleysAndDownLeapsOut) {
    RunnerTestOptions options;
    options.frames = 125;
    options.input = Hold(kKeyRight, 2, 60);
    for (auto step : Hold(kKeyZ, 70, 99)) options.input.push_back(step);  // held 29 steps: 3 volleys
    for (auto step : Hold(kKeyDown, 120, 122)) options.input.push_back(step);
    double carX = 0;
    int entered = 0;
    for (int f = 1; f < 120; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (entered == 0 && Var(w, "state") == game::kStateDriving) {
                entered = f;
                carX = w.Var("obj_vehicle", "x").value_or(0);
            } else if (entered != 0 && f == entered + 1) {
                // The car closes a tenth of the gap each step.
                EXPECT_NEAR(w.Var("obj_vehicle", "x").value_or(0), carX + (Var(w, "x") - carX) * 0.1, 0.25);
            }
        };
    }
    options.afterFrame[110] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateDriving);
        EXPECT_EQ(Var(w, "visible"), 0);
        EXPECT_EQ(Played(assets::sound::snd_car_shot), 3);  // three volleys (the shots fly off)
        // One volley as the car's fire script leaves it: ahead from (x + 30, y - 20), up from
        // (x - 2, y - 20), one sound.
        w.Destroy("obj_bullet_car");
        w.Destroy("obj_bullet_car_up");
        game::scp_car_fire(First(assets::object::obj_player));
        const double x = w.Var("obj_vehicle", "x").value_or(0);
        const std::vector<Placed> ahead = All(assets::object::obj_bullet_car);
        const std::vector<Placed> up = All(assets::object::obj_bullet_car_up);
        ASSERT_EQ(ahead.size(), 1u);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(ahead[0].x, x + 30);
        EXPECT_EQ(ahead[0].y, 320 - 20);
        EXPECT_EQ(ahead[0].direction, 0);
        EXPECT_EQ(up[0].x, x - 2);
        EXPECT_EQ(up[0].y, 320 - 20);
        EXPECT_EQ(up[0].direction, 90);
    };
    options.afterFrame[120] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateJump);
        EXPECT_EQ(Var(w, "visible"), 1);
        EXPECT_LT(Var(w, "vsp"), -4.5);
    };
    Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 900); });
    EXPECT_GT(entered, 0);
    EXPECT_EQ(Played(assets::sound::snd_level_clear), 1);
    EXPECT_EQ(Played(assets::sound::snd_car_shot), 4);
}

TEST_F(PlayerGame, TheCarCreepsInViewRunsOverTargetsAndPastSixtyOfWearExplodesAndKillsItsDriver) {
    RunnerTestOptions options;
    options.frames = 52;
    double x0 = 0;
    options.afterFrame[40] = [&](RunnerTestWatch& w) { x0 = w.Var("obj_vehicle", "x").value_or(0); };
    options.afterFrame[50] = [&](RunnerTestWatch& w) {
        const double x = w.Var("obj_vehicle", "x").value_or(0);
        EXPECT_NEAR(x, x0 + 3, 1e-3);  // 0.3 a step, unmanned in view
        // Run-overs: a drone (+100, wear 5) and a block (+100, no wear, one drop).
        w.SetVar("obj_drone", "x", x);
        w.SetVar("obj_drone", "y", 280);
        w.SetVar("obj_block", "x", x - 16);
        w.SetVar("obj_block", "y", 272);
        w.SetScore(0);
    };
    options.afterFrame[52] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_drone"), 0);
        EXPECT_EQ(w.Count("obj_block"), 0);
        EXPECT_EQ(w.Score(), 200);
        EXPECT_EQ(w.Var("obj_vehicle", "hit_count"), 5);
        EXPECT_EQ(w.Count("obj_pu_new_life") + w.Count("obj_pu_double_bullets") + w.Count("obj_pu_grenade"), 1);
    };
    Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 800); });

    // Wear 60 leaves the car whole; 65 starts the end: 18 explosions 20 steps apart, the car gone
    // 350 steps later with the player inside.
    g_sounds.clear();
    options = {};
    options.frames = 385;
    options.input = Hold(kKeyRight, 2, 30);
    options.afterFrame[30] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateDriving);
        w.SetVar("obj_vehicle", "hit_count", 60);
    };
    options.afterFrame[31] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vehicle", "is_dying"), 0);
        w.SetVar("obj_vehicle", "hit_count", 65);
    };
    int explosions = 0;
    options.afterFrame[32] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vehicle", "is_dying"), 1);
        explosions = Played(assets::sound::snd_explosion_big);
    };
    options.afterFrame[32 + 349] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_vehicle"), 1);
        EXPECT_EQ(Played(assets::sound::snd_explosion_big), 18);
    };
    options.afterFrame[32 + 350] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_vehicle"), 0);
        EXPECT_EQ(Var(w, "is_alive"), 0);
    };
    options.afterFrame[32 + 352] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_player"), 0);
        EXPECT_EQ(w.Count("obj_player_dead"), 1);
    };
    Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 960); });
    EXPECT_EQ(explosions, 1);
    EXPECT_EQ(Played(assets::sound::snd_alarm_beep), 1);
}

TEST_F(PlayerGame, FallingOutOfTheRoomLeavesABodyTakesALifeAndTheLevelRespawnsTheHero) {
    RunnerTestOptions options;
    options.frames = 200;
    int dead = 0, destroyed = 0, reborn = 0;
    for (int f = 1; f <= 200; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (dead == 0 && Var(w, "state") == game::kStateDead) dead = f;
            if (dead != 0 && destroyed == 0 && w.Count("obj_player") == 0) {
                destroyed = f;
                EXPECT_EQ(w.Count("obj_player_dead"), 1);
                EXPECT_EQ(w.Lives(), 2);
            }
            if (destroyed != 0 && reborn == 0 && w.Count("obj_player") == 1) {
                reborn = f;
                EXPECT_EQ(Var(w, "x"), 96);
                EXPECT_EQ(Var(w, "y"), 296);
            }
        };
    }
    Run(options, "rm_test_player", [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 1312); });
    EXPECT_GT(dead, 0);
    EXPECT_EQ(destroyed, dead + 1);
    EXPECT_NEAR(reborn, destroyed + 120, 1);
    EXPECT_EQ(Played(assets::sound::snd_player_die), 1);
}

TEST_F(PlayerGame, TheAlertOfRoomTwoRaisesTenHiddenArenaLimitsOnceAndTheBossPartHoldsTheArena) {
    RunnerTestOptions options;
    options.frames = 12;
    options.afterFrame[2] = [](RunnerTestWatch& w) { w.SetGlobal("alert_time", 1); };
    options.afterFrame[3] = [](RunnerTestWatch& w) {
        std::vector<Placed> limits = All(assets::object::obj_arena_limit);
        std::sort(limits.begin(), limits.end(), [](const Placed& a, const Placed& b) { return a.y < b.y; });
        ASSERT_EQ(limits.size(), 10u);
        for (size_t i = 0; i < limits.size(); ++i) {
            EXPECT_EQ(limits[i].x, 7360);
            EXPECT_EQ(limits[i].y, 32.0 * double(i + 1));
            EXPECT_FALSE(limits[i].visible);
        }
        w.SetVar("obj_player", "x", 7000);
        w.SetGlobal("boss_time", 1);
    };
    options.afterFrame[6] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_arena_limit"), 10);  // once per alert
        EXPECT_GE(Var(w, "x"), 7376);
    };
    Run(options, "rm_level_1");
}

// Nothing but a death ends a spider's hold; with the oxygen stopped (the boss destroyed) the
// player is let go once no spider shows its attack sprite.
TEST_F(PlayerGame, AFrozenPlayerScreamsAndIsLetGoWithTheOxygenStoppedOnceNoSpiderHoldsIt) {
    RunnerTestOptions options;
    options.frames = 14;
    options.afterFrame[2] = [](RunnerTestWatch& w) { w.SetVar("obj_player", "freeze", 1); };
    options.afterFrame[8] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateFreeze);
        EXPECT_EQ(Var(w, "sprite_index"), assets::sprite::spr_player_frozen);
        EXPECT_EQ(BalloonText(), "AAAAAHHHHHH");
        CInstance* spider = game::InstanceOf(game::Call(nullptr, "instance_create_layer",
                                                        {200, 300, Value(std::string("enemies")), assets::object::obj_spider}));
        ASSERT_NE(spider, nullptr);
        game::Set(spider, "sprite_index", assets::sprite::spr_spider_jump);
        w.SetGlobal("boss_is_destroyed", 1);
    };
    options.afterFrame[10] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "state"), game::kStateFreeze);  // the spider still holds on
        w.Destroy("obj_spider");
    };
    options.afterFrame[11] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "freeze"), 0);
        EXPECT_EQ(Var(w, "state"), game::kStateIdle);
    };
    Run(options);
}

TEST_F(PlayerGame, TheBalloonTextBreaksAfterTheLastSpaceThatFits) {
    RunnerTestOptions options;
    options.frames = 1;
    options.afterFrame[1] = [](RunnerTestWatch&) {
        CInstance* player = First(assets::object::obj_player);
        ASSERT_NE(player, nullptr);
        game::Call(player, "draw_set_font", {0});
        const double width = game::CallReal(player, "string_width", {Value(std::string("Hey dude, "))});
        EXPECT_EQ(game::scp_player_balloon(player, "Hey dude, take care", 1000), "Hey dude, take care");
        EXPECT_EQ(game::scp_player_balloon(player, "Hey dude, take care", width), "Hey dude, \ntake care");
        EXPECT_EQ(game::scp_player_balloon(player, "Extraordinarily long", 20), "Extraordinarily \nlong");
        EXPECT_EQ(game::scp_player_balloon(player, "", 20), "");
    };
    Run(options);
}

// A jump taken with a shot: the shot's state does not swallow the jump's speed, whether the jump
// key is let go in the same step as the fire key or while the shooting state runs.
TEST_F(PlayerGame, AJumpLetGoWithAShotOrWhileShootingStillLifts) {
    struct Case {
        const char* name;
        int fireUp, jumpDown, jumpUp;
    };
    for (const Case& c : {Case{"same step", 5, 2, 5}, Case{"while shooting", 5, 4, 7}}) {
        SCOPED_TRACE(c.name);
        g_sounds.clear();
        RunnerTestOptions options;
        options.frames = 40;
        options.input = Hold(kKeyZ, 2, c.fireUp);
        for (auto step : Hold(kKeySpace, c.jumpDown, c.jumpUp)) options.input.push_back(step);
        double top = 1000;
        options.afterFrame[c.fireUp] = [](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "state"), game::kStateShooting); };
        for (int f = c.jumpUp; f <= 40; ++f) {
            options.afterFrame[f] = [&](RunnerTestWatch& w) { top = std::min(top, Var(w, "y")); };
        }
        Run(options);
        EXPECT_LT(top, 296 - 35);
        EXPECT_EQ(Played(assets::sound::snd_shot), 1);
    }
}

// A short hover that ends against a crate's side: the crate stops the hero, the carried fraction of
// the climb holds him a few pixels up for some steps (vsp stays 0 while it runs back through 0), a
// tap of the jump key there does not jump (not on the ground), and he comes down to the floor by
// himself with the walk key still held.
TEST_F(PlayerGame, AHoverEndingAgainstACrateComesDownWithTheKeysStillHeld) {
    RunnerTestOptions options;
    options.frames = 70;
    options.input = Hold(kKeyRight, 2, 100);
    for (auto step : Hold(kKeySpace, 2, 18)) options.input.push_back(step);  // 16 steps: a hover, no jump
    for (auto step : Hold(kKeySpace, 28, 31)) options.input.push_back(step);
    options.afterFrame[26] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "bbox_right"), 2015);  // flush with the crate at 2016
        EXPECT_LT(Var(w, "y"), 296);
        EXPECT_EQ(Var(w, "vsp"), 0);
    };
    options.afterFrame[31] = [](RunnerTestWatch& w) { EXPECT_NE(Var(w, "state"), game::kStateJump); };
    options.afterFrame[70] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "y"), 296);
        EXPECT_EQ(Var(w, "bbox_right"), 2015);
    };
    Run(options, "rm_test_player", [](RunnerTestWatch& w) {
        w.Destroy("obj_drone");
        w.SetVar("obj_player", "x", 1990);
    });
}

// Running into a block, on foot and on the jetpack, from either side. The breakable block is solid
// only up and down: the hero walks into its side, and a climb started there takes him up out of it,
// never down under its bottom edge into the floor (from where he used to drop out of the room). The
// other blocks stop the mask beside them.
TEST_F(PlayerGame, AClimbStartedInOrBesideABlockGoesUpAndBackToTheFloorNeverThroughIt) {
    struct Case {
        const char* object;
        double blockX;  // its mask spans 32 pixels from here
        int key;        // the arrow held, into the block
        double startX;
        int spaceFrom, spaceTo;  // 0: no jump key
        bool stops;              // solid sideways: the mask ends flush with the block
    };
    constexpr int kKeyLeft = 0x25;
    const Case cases[] = {
        {"obj_block", 1800, kKeyRight, 1770, 0, 0, false},
        {"obj_block", 1800, kKeyRight, 1770, 8, 28, false},
        {"obj_block", 1800, kKeyLeft, 1860, 8, 28, false},
        {"obj_block_blue", 2144, kKeyRight, 2114, 8, 28, true},
        {"obj_hide_brick", 2016, kKeyRight, 1986, 8, 28, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + (c.key == kKeyRight ? " from the left" : " from the right") +
                     (c.spaceFrom != 0 ? ", jetpack" : ", on foot"));
        RunnerTestOptions options;
        options.frames = 90;
        options.input = Hold(c.key, 2, c.stops ? 200 : 40);
        if (c.spaceFrom != 0)
            for (auto step : Hold(kKeySpace, c.spaceFrom, c.spaceTo)) options.input.push_back(step);
        double lowest = 0, nearest = 1e9;
        for (int f = 2; f <= options.frames; ++f) {
            options.afterFrame[f] = [&](RunnerTestWatch& w) {
                if (w.Count("obj_player") == 0) return;
                lowest = std::max(lowest, Var(w, "y"));
                // the gap between the mask and the block's near edge: negative once they overlap
                nearest = std::min(nearest, c.key == kKeyRight ? c.blockX - 1 - Var(w, "bbox_right")
                                                               : Var(w, "bbox_left") - (c.blockX + 32));
            };
        }
        options.afterFrame[options.frames] = [&](RunnerTestWatch& w) {
            ASSERT_EQ(w.Count("obj_player"), 1);
            EXPECT_EQ(w.Lives(), 3);
            EXPECT_EQ(Var(w, "y"), 296);  // back on the floor
            if (c.stops) {
                EXPECT_EQ(c.key == kKeyRight ? Var(w, "bbox_right") : Var(w, "bbox_left"),
                          c.key == kKeyRight ? c.blockX - 1 : c.blockX + 32);
            } else {  // past the block
                EXPECT_TRUE(c.key == kKeyRight ? Var(w, "bbox_left") > c.blockX + 31 : Var(w, "bbox_right") < c.blockX);
            }
        };
        Run(options, "rm_test_player", [&](RunnerTestWatch& w) {
            w.Destroy("obj_drone");
            w.SetVar("obj_player", "x", c.startX);
        });
        EXPECT_EQ(lowest, 296);  // never below the standing height
        if (c.stops) EXPECT_EQ(nearest, 0);  // flush, never inside
        else EXPECT_LT(nearest, 0);
    }
}

}  // namespace
