// The hero's life support, alarms, pickups, drawing, body, overlays, balloons and escape scene
// through the runner's test entry, on the data file built from content/ with a small test room
// merged over it: a floor at y 320, the level's controller and camera, the player at (96, 296) on a
// spawn pad, a brick standing in the air at (600, 200). Keys go in through the input script; the
// watch reads and sets the game between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "content_gen.h"
#include "core/runtime/builtin_registry.h"
#include "game/common/game_runtime.h"
#include "game/player/player.h"
#include "level_game_support.h"
#include "platform/os/os_clock.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;
namespace spr = assets::sprite;
using game::Value;

constexpr int kKeySpace = 0x20, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27;

constexpr char kTestRoom[] = R"({"rooms": [
  {"name": "rm_test_life", "index": 16, "size": [1280, 360], "layers": "level",
   "floors": [[0, 1280, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_camera", 0, 0, "battlefield"],
                 ["obj_player", 96, 296, "battlefield"], ["obj_born_place", 96, 312, "back_objects"],
                 ["obj_hide_brick", 600, 200, "battlefield"]]}]})";

// The calls of a few built-ins, recorded with the instance that made them (the real built-in still
// runs): one recorder function per built-in, picked by its slot.
struct Call {
    int frame = 0;
    CInstance* self = nullptr;
    std::vector<double> args;  // numbers; other kinds read 0
    double selfX = 0, selfY = 0;  // where self stood at the call
};
constexpr const char* kSpied[] = {"audio_play_sound", "part_particles_create", "draw_sprite_ext"};
constexpr int kSpiedCount = 3;
BuiltinFn g_real[kSpiedCount] = {};
std::map<std::string, std::vector<Call>> g_calls;
int g_frame = 0;

template <int N>
void Spy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Call call{g_frame, self, {}, 0, 0};
    if (N == 1 && self != nullptr) {  // the smoke: made by the player
        call.selfX = game::GetReal(self, "x");
        call.selfY = game::GetReal(self, "y");
    }
    for (int i = 0; i < argc; ++i) {
        const uint32_t kind = RValue_Kind(args[i]);
        call.args.push_back(kind == VALUE_STRING || kind == VALUE_UNDEFINED ? 0 : RValue_GetReal(args[i]));
    }
    g_calls[kSpied[N]].push_back(call);
    g_real[N](result, self, other, argc, args);
}
template <int N>
void InstallSpy() {
    int32_t id = -1;
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    ASSERT_TRUE(Builtin_FindId(kSpied[N], &id));
    Builtin_GetInfo(id, &entry, &function, nullptr);
    if (function != &Spy<N>) g_real[N] = function;
    Function_Replace(kSpied[N], &Spy<N>);
}
const std::vector<Call>& Calls(const char* name) { return g_calls[name]; }
int Sounds(int sound) {
    const auto& calls = Calls("audio_play_sound");
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.args[0] == sound; }));
}

CInstance* First(int32_t object) { return game::FirstOf(nullptr, object); }
std::vector<CInstance*> Balloons() {
    std::vector<CInstance*> out;
    game::With(obj::obj_balloon, [&](CInstance* i) {
        if (i->IsAlive()) out.push_back(i);
    });
    return out;
}
// The first balloon's line, without the breaks its draw wraps it with.
std::string BalloonText() {
    CInstance* balloon = First(obj::obj_balloon);
    std::string text = balloon != nullptr ? game::GetElement(balloon, "text", 0).Text() : std::string();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}
void Say(int32_t sprite, const char* line) {
    CInstance* player = First(obj::obj_player);
    ASSERT_NE(player, nullptr);
    game::Player_Say(player, sprite, Value(std::string(line)));
}
CInstance* Create(double x, double y, int32_t object) {
    return game::InstanceOf(
        game::Call(nullptr, "instance_create_layer", {x, y, Value(std::string("battlefield")), object}));
}

class PlayerLifeGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / "player-life-game";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path spec = dir / "test_rooms.json";
        std::ofstream(spec) << kTestRoom;
        std::string error;
        ASSERT_TRUE(contentgen::GenerateContent(spec.string(), (dir / "overlay").string(), &error)) << error;
        s_data = level_test::BuildContentData(dir.string(), (dir / "overlay").string());
    }
    static void TearDownTestSuite() { fs::remove_all(fs::temp_directory_path() / "player-life-game"); }

    void SetUp() override {
        g_calls.clear();
        g_frame = 0;
    }

    // The game on skill 2 in `room`, the start pose over; then `setup`. Every frame's watch counts
    // the frame for the recorders.
    RunnerTestResult Run(RunnerTestOptions options, const std::string& room = "rm_test_life",
                         std::function<void(RunnerTestWatch&)> setup = nullptr) {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = room;
        options.beforeFirstRoom = [setup](RunnerTestWatch& w) {
            InstallSpy<0>();
            InstallSpy<1>();
            InstallSpy<2>();
            g_frame = 1;
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("player_skill", 2);
            if (setup) setup(w);
        };
        for (int f = 0; f <= options.frames; ++f) {
            auto& slot = options.afterFrame[f];
            auto before = slot;
            slot = [before](RunnerTestWatch& w) {
                if (before) before(w);
                g_frame = w.Frame() + 1;
            };
        }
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
std::string PlayerLifeGame::s_data;

double Var(RunnerTestWatch& w, const char* name) { return w.Var("obj_player", name).value_or(-12345); }

// ---- oxygen, hypoxia and remarks ----

// The frame's delta_time (microseconds), as the oxygen and the jetpack read it.
double Delta() { return game::GetReal(nullptr, "delta_time"); }

// The rate of use, read against the clock the game reads: the damaged suit first, then the skill;
// none once the boss is destroyed or on an unknown skill. On normal 99 units last 99 s.
TEST_F(PlayerLifeGame, OxygenUseFollowsSuitDamageThenSkillAndStopsAfterTheBoss) {
    struct Phase {
        const char* name;
        double skill, damage, bossDestroyed, divisor;  // divisor 0: no use
    };
    const Phase phases[] = {
        {"normal", 2, 0, 0, 1e6},          {"easy", 1, 0, 0, 1.1e6},        {"hard", 3, 0, 0, 0.9e6},
        {"damaged easy", 1, 1, 0, 0.5e6},  {"damaged hard", 3, 1, 0, 0.5e6}, {"boss destroyed", 3, 1, 1, 0},
        {"unknown skill", 7, 0, 0, 0},
    };
    constexpr int kPhase = 12;  // steps: the new rate from the second, then ten measured
    RunnerTestOptions options;
    options.pacing = true;
    options.frames = kPhase * int(std::size(phases)) + 1;
    std::vector<double> used(std::size(phases)), expected(std::size(phases));
    for (size_t i = 0; i < std::size(phases); ++i) {
        const Phase& p = phases[i];
        const int start = 1 + kPhase * int(i);
        options.afterFrame[start] = [p](RunnerTestWatch& w) {
            w.SetGlobal("player_skill", p.skill);
            w.SetGlobal("player_damage", p.damage);
            w.SetGlobal("boss_is_destroyed", p.bossDestroyed);
            w.SetVar("obj_player", "o2_timer", 90);
        };
        options.afterFrame[start + 1] = [&, i](RunnerTestWatch& w) { used[i] = Var(w, "o2_timer"); };
        for (int f = start + 2; f <= start + 11; ++f) {
            options.afterFrame[f] = [&, i, f, start, p](RunnerTestWatch& w) {
                if (p.divisor > 0) expected[i] += Delta() / p.divisor;
                if (f == start + 11) used[i] -= Var(w, "o2_timer");
            };
        }
    }
    Run(options);
    for (size_t i = 0; i < std::size(phases); ++i) {
        SCOPED_TRACE(phases[i].name);
        EXPECT_NEAR(used[i], expected[i], 1e-9);
        EXPECT_EQ(expected[i] > 0, phases[i].divisor > 0);
    }
}

// From 1 unit left: hypoxia with its overlay and slow walking; at -20 the cough and the death. The
// band's edges, and invincibility holding suffocation off.
TEST_F(PlayerLifeGame, HypoxiaRunsFromZeroToMinusNineteenThenTheCoughEndsThePlayer) {
    RunnerTestOptions options;
    options.pacing = true;
    options.frames = 200;
    options.input = Hold(kKeyUp, 2, 300);  // held: the idle remark stays away
    int empty = 0, cough = 0, dead = 0;
    double clock = 0;  // microseconds since the counter was set
    options.afterFrame[1] = [](RunnerTestWatch& w) { w.SetVar("obj_player", "o2_timer", 0.5); };
    for (int f = 2; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            clock += Delta();
            const double oxygen = w.Global("oxygen").value_or(-1000);
            if (empty == 0 && oxygen <= 0) {
                empty = f;
                EXPECT_NEAR(clock, 0.5e6, 17000);
                EXPECT_EQ(w.Global("hypoxia"), 1);
                EXPECT_EQ(w.Count("obj_player_dizzy"), 1);
                w.SetVar("obj_player", "o2_timer", -19.5);
            } else if (empty != 0 && f == empty + 1) {
                EXPECT_NEAR(Var(w, "hsp_spd"), 0.8, 1e-9);
                EXPECT_EQ(w.Global("oxygen"), -19);
                EXPECT_EQ(w.Global("hypoxia"), 1);
                clock = Delta();
            }
            if (cough == 0 && BalloonText() == "COUGH COUGH") {
                cough = f;
                EXPECT_NEAR(clock, 0.5e6, 17000);
                EXPECT_EQ(oxygen, -20);
                EXPECT_EQ(w.Global("hypoxia"), 0);
                EXPECT_EQ(Var(w, "is_alive"), 0);
            }
            if (dead == 0 && w.Count("obj_player_dead") == 1) dead = f;
        };
    }
    Run(options);
    EXPECT_GT(empty, 0);
    EXPECT_GT(cough, empty);
    EXPECT_EQ(dead, cough + 2);  // state 10 in the next step, the body in the one after

    // Invincible, the player goes on below -20 with hypoxia off and no overlay.
    options = {};
    options.frames = 4;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "o2_timer", -25);
        w.SetGlobal("invincible", 1);
    };
    options.afterFrame[3] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("oxygen"), -25);
        EXPECT_EQ(w.Global("hypoxia"), 0);
        EXPECT_EQ(w.Count("obj_player_dizzy"), 0);
        EXPECT_EQ(Var(w, "is_alive"), 1);
        EXPECT_EQ(w.Count("obj_balloon"), 0);
    };
    Run(options);
}

// The guarded remarks: "I'm dizzy!" after 101 steps of left and right together, "zzZZZzzZZzz"
// after 500 without input, "I'm short of breath." at 20 units, "It's HOT! It's HOT!" past 50 of
// overheat; each only with no balloon up (a balloon up keeps the dizzy count going).
TEST_F(PlayerLifeGame, TheGuardedRemarksComeWithNoBalloonUp) {
    RunnerTestOptions options;
    options.frames = 130;
    options.input = {RunnerTestInput::Key(2, kKeyLeft, true), RunnerTestInput::Key(2, kKeyRight, true),
                     RunnerTestInput::Key(104, kKeyRight, false), RunnerTestInput::Key(104, kKeyLeft, false)};
    options.afterFrame[1] = [](RunnerTestWatch& w) { w.SetVar("obj_player", "o2_timer", 50); };
    options.afterFrame[101] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "dizzy"), 100);
        EXPECT_EQ(w.Count("obj_balloon"), 0);
    };
    options.afterFrame[102] = [](RunnerTestWatch& w) {
        EXPECT_EQ(BalloonText(), "I'm dizzy!");
        EXPECT_EQ(Var(w, "dizzy"), 0);
        EXPECT_EQ(Var(w, "sleeping"), 0);
    };
    options.afterFrame[103] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "dizzy"), 1);
        w.Destroy("obj_balloon");
    };
    options.afterFrame[104] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "dizzy"), 0);  // let go
        w.SetVar("obj_player", "sleeping", 495);
        Say(spr::spr_balloon_alert, "busy");
    };
    options.afterFrame[110] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "sleeping"), 501);  // counting on under the balloon, no remark
        EXPECT_EQ(BalloonText(), "busy");
        w.Destroy("obj_balloon");
    };
    options.afterFrame[111] = [](RunnerTestWatch& w) {
        EXPECT_EQ(BalloonText(), "zzZZZzzZZzz");
        EXPECT_EQ(Var(w, "sleeping"), 0);
        w.Destroy("obj_balloon");
        w.SetVar("obj_player", "o2_timer", 20);  // unpaced steps use a little: still 20 at the next
        w.SetVar("obj_player", "sleeping", 7);
    };
    options.afterFrame[112] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("oxygen"), 20);
        EXPECT_EQ(BalloonText(), "I'm short of breath.");
        EXPECT_EQ(Var(w, "sleeping"), 0);
        w.Destroy("obj_balloon");
        w.SetVar("obj_player", "o2_timer", 50);
        w.SetVar("obj_player", "overheat_timer", 60);  // the charge scripts lower it by 1 a step
    };
    options.afterFrame[113] = [](RunnerTestWatch&) { EXPECT_EQ(BalloonText(), "It's HOT! It's HOT!"); };
    Run(options);
}

// In hypoxia alarm 3 speaks every 210 steps, skipping a turn while a balloon is up.
TEST_F(PlayerLifeGame, HallucinationsComeEveryTwoHundredTenStepsUnlessABalloonIsUp) {
    const std::vector<std::string> lines = {"Mom, is that you?", "Ahmmmm.. I'm dizzy", "Never can say goodbye",
                                            "Hey... Where am I?", "I'll never be alone!"};
    const auto alarm3 = [] { return game::GetElement(First(obj::obj_player), "alarm", 3).Real(); };
    RunnerTestOptions options;
    options.frames = 8;
    options.input = Hold(kKeyUp, 2, 100);
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(alarm3(), 210);  // fired at step 1 without hypoxia: re-armed, silent
        EXPECT_EQ(w.Count("obj_balloon"), 0);
        w.SetVar("obj_player", "o2_timer", -1);
        game::Call(First(obj::obj_player), "alarm_set", {3, 2});
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_balloon"), 0);
        EXPECT_EQ(alarm3(), 1);
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        ASSERT_EQ(w.Count("obj_balloon"), 1);
        EXPECT_NE(std::find(lines.begin(), lines.end(), BalloonText()), lines.end()) << BalloonText();
        EXPECT_EQ(w.Var("obj_balloon", "sprite_index"), spr::spr_balloon_talk);
        EXPECT_EQ(alarm3(), 210);
        w.Destroy("obj_balloon");
        Say(spr::spr_balloon_alert, "busy");
        game::Call(First(obj::obj_player), "alarm_set", {3, 2});
    };
    options.afterFrame[5] = [&](RunnerTestWatch&) {
        EXPECT_EQ(Balloons().size(), 1u);
        EXPECT_EQ(BalloonText(), "busy");
        EXPECT_EQ(alarm3(), 210);
    };
    Run(options);
}

// ---- alarms ----

TEST_F(PlayerLifeGame, TheSpawnBlinkAlternatesEverySixStepsWhileProtectedAndEndsOpaque) {
    RunnerTestOptions options;
    options.frames = 60;
    std::vector<double> alpha(61);
    for (int f = 1; f <= 60; ++f) options.afterFrame[f] = [&, f](RunnerTestWatch& w) { alpha[f] = Var(w, "image_alpha"); };
    // Paused from 12 to 24: the opacity holds while the alarm goes on.
    options.afterFrame[12] = [&](RunnerTestWatch& w) {
        alpha[12] = Var(w, "image_alpha");
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[24] = [&](RunnerTestWatch& w) {
        alpha[24] = Var(w, "image_alpha");
        w.SetGlobal("pause", 0);
        EXPECT_EQ(Var(w, "respawn_time"), 12);  // paused steps do not count
        w.SetVar("obj_player", "respawn_time", 300 - 18);  // the protection ends at step 42
    };
    Run(options);
    for (int f = 1; f <= 60; ++f) {
        SCOPED_TRACE(f);
        double expected = ((f - 1) / 6) % 2 == 0 ? 0.2 : 1.0;  // toggled at steps 1, 7, 13, ...
        if (f > 12 && f <= 24) expected = 1;  // the toggles of steps 13 and 19 skipped: the phase holds
        if (f >= 43) expected = 1;  // the alarm of step 43 finds the protection over
        EXPECT_NEAR(alpha[f], expected, 1e-6);
    }
}

TEST_F(PlayerLifeGame, JetpackSmokePuffsBehindTheNozzleEveryFiveStepsFromTakeOffAndClearsAfterLanding) {
    RunnerTestOptions options;
    options.frames = 110;
    options.input = Hold(kKeySpace, 2, 30);  // take-off at step 11, flight to the release
    int takeOff = 0, notFlying = 0;
    std::map<int, double> particles;
    std::map<int, double> smoke;
    for (int f = 1; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (takeOff == 0 && Var(w, "state") == game::kStateFly) takeOff = f;
            if (takeOff != 0 && notFlying == 0 && Var(w, "state") != game::kStateFly) notFlying = f;
            particles[f] = game::CallReal(nullptr, "part_particles_count", {game::GetGlobal("trail_sys")});
            smoke[f] = Var(w, "smoke_count");
        };
    }
    Run(options);
    const auto& puffs = Calls("part_particles_create");
    ASSERT_GT(takeOff, 0);
    ASSERT_GE(puffs.size(), 5u);
    EXPECT_EQ(puffs[0].frame, takeOff + 5);
    for (size_t i = 0; i < puffs.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) EXPECT_EQ(puffs[i].frame - puffs[i - 1].frame, 5);
        ASSERT_EQ(puffs[i].args.size(), 5u);
        EXPECT_EQ(puffs[i].args[1], puffs[i].selfX - 8);  // at the nozzle, facing right
        EXPECT_EQ(puffs[i].args[2], puffs[i].selfY - 7);
        EXPECT_EQ(puffs[i].args[4], 1);
    }
    // After the release the count of 50 runs down while particles show, then the system is cleared
    // every step (a puff of the alarm goes in the same frame).
    ASSERT_EQ(notFlying, 30);  // the release
    int cleared = 0;
    for (int f = notFlying; f <= options.frames && cleared == 0; ++f)
        if (smoke[f] == 0) cleared = f;
    EXPECT_EQ(cleared, notFlying + 49);  // 49 at the release step, 0 fifty steps on
    for (int f = cleared; f <= options.frames; ++f) EXPECT_EQ(particles[f], 0) << f;
    EXPECT_GT(particles[cleared - 1], 0);
}

TEST_F(PlayerLifeGame, TheSmokeComesOutOnTheSideBehindThePlayer) {
    RunnerTestOptions options;
    options.frames = 4;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "last_side", -1);
        game::Call(First(obj::obj_player), "alarm_set", {1, 1});
    };
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "last_side", 1);
        game::Call(First(obj::obj_player), "alarm_set", {1, 1});
    };
    Run(options);
    const auto& puffs = Calls("part_particles_create");
    ASSERT_EQ(puffs.size(), 2u);
    EXPECT_EQ(puffs[0].args[1], 96 + 8);
    EXPECT_EQ(puffs[1].args[1], 96 - 8);
    for (const Call& p : puffs) EXPECT_EQ(p.args[2], 296 - 7);
}

// An empty jetpack refills at 4 a second of the game's clock on the ground, also while paused; not
// in the air; the published charge stops the refill at 20.
TEST_F(PlayerLifeGame, AnEmptyJetpackRefillsAtFourASecondOnTheGroundPausedOrNot) {
    RunnerTestOptions options;
    options.pacing = true;
    options.frames = 50;
    double clock = 0;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "jet_timer", 0);
        w.SetGlobal("jetpack", 0);
        w.SetGlobal("pause", 1);
    };
    for (int f = 2; f <= 20; ++f) options.afterFrame[f] = [&](RunnerTestWatch&) { clock += Delta(); };
    options.afterFrame[20] = [&](RunnerTestWatch& w) {
        clock += Delta();
        EXPECT_NEAR(Var(w, "jet_timer"), clock / 250000, 1e-9);
        w.SetGlobal("pause", 0);
        w.SetVar("obj_player", "jet_timer", 19.9);
    };
    options.afterFrame[30] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("jetpack"), 20);
        EXPECT_GE(Var(w, "jet_timer"), 19.9);
        EXPECT_LE(Var(w, "jet_timer"), 20);
        // Dropped from y 100: no charge until the feet touch the floor.
        w.SetVar("obj_player", "jet_timer", 0);
        w.SetVar("obj_player", "y", 100);
    };
    options.afterFrame[50] = [](RunnerTestWatch& w) {
        EXPECT_LT(Var(w, "y"), 296);
        EXPECT_EQ(Var(w, "jet_timer"), 0);
    };
    Run(options);
}

// A long frame in flight drains more than the charge left: the charge shown stops at 0 (the HUD
// reads [00]), and the hero comes down as from an empty tank.
TEST_F(PlayerLifeGame, ALongFrameInFlightEmptiesTheJetpackToZeroNotBelow) {
    RunnerTestOptions options;
    options.pacing = true;
    options.traceText = true;
    options.frames = 24;
    options.input = Hold(kKeySpace, 2, 30);
    options.afterFrame[20] = [](RunnerTestWatch& w) {
        ASSERT_EQ(Var(w, "state"), game::kStateFly);
        w.SetVar("obj_player", "jet_timer", 0.5);
        Platform_ClockSource().SleepMicros(300000);  // the next frame comes 0.3 s late
    };
    options.afterFrame[21] = [](RunnerTestWatch& w) {
        const double charge = w.Global("jetpack").value_or(-99);
        EXPECT_EQ(charge, 0);
        EXPECT_FALSE(std::signbit(charge));
    };
    options.afterFrame[24] = [](RunnerTestWatch& w) { EXPECT_NE(Var(w, "state"), game::kStateFly); };
    const RunnerTestResult run = Run(options);
    EXPECT_NE(run.FindText("[00]", 22), nullptr);
    for (const RunnerTextDraw& t : run.texts) EXPECT_EQ(t.text.find("[-"), std::string::npos) << t.text;
}

// ---- pickups ----

TEST_F(PlayerLifeGame, EachPickupAddsItsAmountPlaysTheSoundAndSpeaksOnlyWithNoBalloonUp) {
    struct Case {
        int32_t object;
        const char* counter;  // a global, or "lives" / "o2_timer"
        double amount;
        int32_t sprite;
        const char* line;
        bool busy;
    };
    std::vector<Case> cases;
    for (const bool busy : {false, true}) {
        cases.push_back({obj::obj_pu_double_bullets, "double_bullets", 35, spr::spr_balloon_talk, "Let's kill them all!", busy});
        cases.push_back({obj::obj_pu_grenade, "grenade", 5, spr::spr_balloon_alert, "BOOOOOOM!", busy});
        cases.push_back({obj::obj_pu_new_life, "lives", 1, spr::spr_balloon_alert, "I needed!", busy});
        cases.push_back({obj::obj_pu_oxygen, "o2_timer", 25, spr::spr_balloon_talk, "Hmmmmmmmm.. Fresh air", busy});
    }
    const auto read = [](RunnerTestWatch& w, const char* counter) {
        if (std::string(counter) == "lives") return w.Lives();
        if (std::string(counter) == "o2_timer") return Var(w, "o2_timer");
        return w.Global(counter).value_or(-1);
    };
    RunnerTestOptions options;
    options.frames = 2 * int(cases.size()) + 3;
    std::vector<double> before(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const int f = 1 + 2 * int(i);
        options.afterFrame[f] = [&, i, c](RunnerTestWatch& w) {
            w.Destroy("obj_balloon");
            w.SetVar("obj_player", "o2_timer", 50);
            before[i] = read(w, c.counter);
            if (c.busy) Say(spr::spr_balloon_alert, "busy");
            ASSERT_NE(Create(96, 296, c.object), nullptr);
        };
        options.afterFrame[f + 1] = [&, i, c](RunnerTestWatch& w) {
            SCOPED_TRACE(std::string(c.line) + (c.busy ? " with a balloon up" : ""));
            EXPECT_NEAR(read(w, c.counter), before[i] + c.amount, 0.05);  // oxygen goes on being used
            EXPECT_EQ(Balloons().size(), 1u);
            EXPECT_EQ(BalloonText(), c.busy ? "busy" : c.line);
            if (!c.busy) EXPECT_EQ(w.Var("obj_balloon", "sprite_index"), c.sprite);
            EXPECT_EQ(Sounds(assets::sound::snd_pickup), int(i) + 1);
            EXPECT_EQ(w.Count("obj_pu_double_bullets") + w.Count("obj_pu_grenade") + w.Count("obj_pu_new_life") +
                          w.Count("obj_pu_oxygen"),
                      0);
        };
    }
    // The caps hold for the rest of the frame and apply in the next step.
    const int last = 1 + 2 * int(cases.size());
    options.afterFrame[last] = [](RunnerTestWatch& w) {
        w.SetLives(15);
        w.SetVar("obj_player", "o2_timer", 90);
        Create(96, 296, obj::obj_pu_new_life);
        Create(96, 296, obj::obj_pu_oxygen);
    };
    options.afterFrame[last + 1] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Lives(), 16);
        EXPECT_NEAR(Var(w, "o2_timer"), 115, 0.05);
    };
    options.afterFrame[last + 2] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Lives(), 15);
        EXPECT_EQ(Var(w, "o2_timer"), 99);
        EXPECT_EQ(w.Global("oxygen"), 115);  // published before the cap, as the step orders it
    };
    Run(options);
}

TEST_F(PlayerLifeGame, TheNewSuitClearsTheDamageAndItsOverlayAndTheDeathLimitKillsWhenNothingSparesThePlayer) {
    RunnerTestOptions options;
    options.frames = 14;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetGlobal("player_damage", 1);
        Create(96, 296, obj::obj_player_damage);
    };
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_player_damage"), 1);
        Create(96, 296, obj::obj_suit);
    };
    options.afterFrame[3] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("player_damage"), 0);
        EXPECT_EQ(w.Count("obj_player_damage"), 0);
        EXPECT_EQ(w.Count("obj_suit"), 0);
        EXPECT_EQ(BalloonText(), "My new suit Thanks!");
        // The death limit, while the spawn protection holds: nothing.
        Create(96, 296, obj::obj_death_limit);
    };
    // Then with the protection over but invincible, then in the special freeze, then plain.
    options.afterFrame[5] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "is_alive"), 1);
        w.SetVar("obj_player", "is_respawn", 0);
        w.SetGlobal("invincible", 1);
    };
    options.afterFrame[8] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "is_alive"), 1);
        w.SetGlobal("invincible", 0);
        w.SetGlobal("is_special", 1);
    };
    options.afterFrame[11] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "is_alive"), 1);
        w.SetGlobal("is_special", 0);
    };
    options.afterFrame[13] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Var(w, "is_alive"), 0);
        EXPECT_EQ(w.Count("obj_death_limit"), 1);  // the boundary stays
    };
    Run(options);
    EXPECT_EQ(Sounds(assets::sound::snd_pickup), 1);
}

// ---- drawing ----

// The flash covers the sprite's opaque texels in red at flash_alpha and leaves the rest alone.
TEST_F(PlayerLifeGame, AFlashingPlayerTurnsItsOpaqueTexelsRedAtTheFlashOpacity) {
    RunnerTestOptions options;
    options.frames = 22;
    std::vector<uint32_t> plain, flashed, half;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "is_respawn", 0);
        w.Destroy("obj_born_place");  // it animates under the player
    };
    options.afterFrame[19] = [](RunnerTestWatch& w) { w.SetVar("obj_player", "flash_alpha", 0); };
    options.afterFrame[20] = [&](RunnerTestWatch& w) {
        plain = w.Pixels(0, 0, 400, 360);
        w.SetVar("obj_player", "flash_alpha", 1.05);  // the step takes 0.05 before the draw
    };
    options.afterFrame[21] = [&](RunnerTestWatch& w) {
        flashed = w.Pixels(0, 0, 400, 360);
        w.SetVar("obj_player", "flash_alpha", 0.55);
    };
    options.afterFrame[22] = [&](RunnerTestWatch& w) { half = w.Pixels(0, 0, 400, 360); };  // left of the brick, which animates
    Run(options);
    ASSERT_EQ(plain.size(), flashed.size());
    ASSERT_EQ(plain.size(), half.size());
    int red = 0, other = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (plain[i] == flashed[i]) continue;
        if (flashed[i] == 0xFF0000FFu) {
            ++red;
            const int r = int(half[i] & 0xFF), g = int((half[i] >> 8) & 0xFF);
            EXPECT_NEAR(r, (255 + int(plain[i] & 0xFF)) / 2, 2);
            EXPECT_NEAR(g, int((plain[i] >> 8) & 0xFF) / 2, 2);
        } else {
            ++other;
        }
    }
    EXPECT_GT(red, 200);  // the figure's opaque texels
    EXPECT_EQ(other, 0);
}

TEST_F(PlayerLifeGame, TheHeatGaugeShowsTheChargeFrameAndPulsesWhileHot) {
    RunnerTestOptions options;
    options.frames = 50;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "blaster_is_visible", 1);
        w.SetVar("obj_player", "sub_blaster", 0);
    };
    options.afterFrame[3] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "sub_blaster", 4.5);
        w.SetVar("obj_player", "getting_hot", 1);
    };
    options.afterFrame[45] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "blaster_is_visible", 0);
        EXPECT_EQ(Var(w, "time"), 2);  // 42 frames: up to 20, down to 0, up to 2
    };
    options.afterFrame[50] = [](RunnerTestWatch& w) { EXPECT_EQ(Var(w, "time"), 2); };
    Run(options);
    std::vector<Call> gauge;
    for (const Call& c : Calls("draw_sprite_ext"))
        if (c.args[0] == spr::spr_blaster_bar) gauge.push_back(c);
    ASSERT_EQ(gauge.size(), 44u);  // frames 2 to 45
    for (size_t i = 0; i < gauge.size(); ++i) {
        const Call& c = gauge[i];
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(c.args[2], 14);
        EXPECT_EQ(c.args[3], 60);
        if (c.frame <= 3) {
            EXPECT_EQ(c.args[1], 1);
            EXPECT_EQ(c.args[7], 16777215);
            EXPECT_EQ(c.args[8], 1);
            continue;
        }
        const int k = c.frame - 3;  // the k-th hot frame: time 1..20, 19..0, 1..
        const int time = k <= 20 ? k : (k <= 40 ? 40 - k : k - 40);
        EXPECT_EQ(c.args[1], 5.5);
        EXPECT_EQ(c.args[7], 255);
        EXPECT_NEAR(c.args[8], time / 25.0, 1e-9);
    }
}

// ---- the dead body ----

TEST_F(PlayerLifeGame, TheBodyFallsFacingThePlayersWayStopsOnTheFloorAndEndsItsAnimationWithRespawnOn) {
    RunnerTestOptions options;
    options.frames = 40;
    int born = 0, gone = 0;
    std::vector<double> vsp, ys;
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "is_respawn", 0);
        w.SetVar("obj_player", "last_side", -1);
        w.SetVar("obj_player", "y", 256);
        w.SetVar("obj_player", "is_alive", 0);
    };
    for (int f = 3; f <= 40; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            const int bodies = w.Count("obj_player_dead");
            if (born == 0 && bodies == 1) {
                born = f;
                EXPECT_EQ(w.Count("obj_player"), 0);
            }
            if (born != 0 && bodies == 1) {
                vsp.push_back(w.Var("obj_player_dead", "vsp").value_or(-1));
                ys.push_back(w.Var("obj_player_dead", "y").value_or(-1));
                if (f > born) EXPECT_EQ(w.Var("obj_player_dead", "image_xscale"), -1);
                EXPECT_EQ(w.Global("respawn"), 0);
            }
            if (born != 0 && gone == 0 && bodies == 0) {
                gone = f;
                EXPECT_EQ(w.Global("respawn"), 1);
            }
        };
    }
    Run(options);
    ASSERT_GT(born, 0);
    // 8 images at a quarter a step: gone at image 6.75, 27 steps after it was made.
    EXPECT_EQ(gone - born, 27);
    ASSERT_GE(vsp.size(), 3u);
    EXPECT_NEAR(vsp[1] - vsp[0], 0.12, 1e-6);
    for (double y : ys) EXPECT_LE(y, 296);  // never into the floor
    EXPECT_GT(ys.back(), 280);
}

// Over a brick (object 47) the body comes down pixel by pixel to touch it.
TEST_F(PlayerLifeGame, ABodyOverTheBrickLandsFlushOnIt) {
    RunnerTestOptions options;
    options.frames = 30;
    double brickTop = 0, bodyBottom = 0, vsp = -1;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        brickTop = w.Var("obj_hide_brick", "bbox_top").value_or(0);
        CInstance* body = Create(600, brickTop - 24 - 10, obj::obj_player_dead);
        ASSERT_NE(body, nullptr);
    };
    options.afterFrame[20] = [&](RunnerTestWatch& w) {
        bodyBottom = w.Var("obj_player_dead", "bbox_bottom").value_or(0);
        vsp = w.Var("obj_player_dead", "vsp").value_or(-1);
    };
    Run(options);
    EXPECT_EQ(bodyBottom, brickTop - 1);
    EXPECT_LT(vsp, 0.2);
}

// ---- overlays and the spawn pad ----

TEST_F(PlayerLifeGame, OverlaysFollowThePlayerAndGoInTheirNextStepWithoutItOrOutOfHypoxia) {
    RunnerTestOptions options;
    options.frames = 12;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        Create(0, 0, obj::obj_player_damage);
        game::Call(nullptr, "instance_create_depth", {0, 0, -1, obj::obj_player_charging});
        w.SetVar("obj_player", "o2_timer", -3);
    };
    options.afterFrame[3] = [](RunnerTestWatch& w) {
        for (const char* o : {"obj_player_damage", "obj_player_charging", "obj_player_dizzy"}) {
            SCOPED_TRACE(o);
            EXPECT_EQ(w.Count(o), 1);
            EXPECT_EQ(w.Var(o, "x"), Var(w, "x"));
            EXPECT_EQ(w.Var(o, "y"), Var(w, "y"));
        }
        w.SetVar("obj_player", "o2_timer", 50);
    };
    options.afterFrame[5] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_player_dizzy"), 0);
        EXPECT_EQ(w.Count("obj_player_damage"), 1);
        // Paused, they neither follow nor go.
        w.SetGlobal("pause", 1);
        w.SetVar("obj_player", "x", 200);
    };
    options.afterFrame[7] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_player_damage", "x"), 96);
        EXPECT_EQ(w.Var("obj_player_damage", "image_speed"), 0);
        w.SetGlobal("pause", 0);
        w.Destroy("obj_player");
        EXPECT_EQ(w.Count("obj_player_damage"), 1);
    };
    options.afterFrame[8] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_player_damage"), 0);
        EXPECT_EQ(w.Count("obj_player_charging"), 0);
    };
    Run(options);
}

TEST_F(PlayerLifeGame, TheSpawnPadAnimatesOnlyUnderThePlayer) {
    RunnerTestOptions options;
    options.frames = 60;
    options.input = Hold(kKeyRight, 20, 60);
    double index10 = -1, index19 = -1;
    options.afterFrame[10] = [&](RunnerTestWatch& w) { index10 = w.Var("obj_born_place", "image_index").value_or(-1); };
    options.afterFrame[19] = [&](RunnerTestWatch& w) { index19 = w.Var("obj_born_place", "image_index").value_or(-1); };
    options.afterFrame[60] = [](RunnerTestWatch& w) {
        EXPECT_GT(Var(w, "x"), 96 + 48);
        EXPECT_EQ(w.Var("obj_born_place", "image_index"), 0);
        EXPECT_EQ(w.Var("obj_born_place", "image_speed"), 0);
    };
    Run(options);
    EXPECT_GT(index10, 0);
    EXPECT_NE(index19, index10);
}

// ---- the speech balloon ----

TEST_F(PlayerLifeGame, ABalloonTypesAQuarterCharacterAFrameAboveThePlayerAndGoesInItsHundredFiftyFirstStep) {
    RunnerTestOptions options;
    options.frames = 160;
    options.traceText = true;
    const std::string line = "Hmmmmmmmm.. Fresh air and a long line that the timer cuts short";
    options.afterFrame[1] = [&](RunnerTestWatch&) { Say(spr::spr_balloon_alert, line.c_str()); };
    options.afterFrame[2] = [](RunnerTestWatch&) {
        Say(spr::spr_balloon_talk, "guarded");  // a guarded speaker would not; the balloon counts
    };
    options.afterFrame[151] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_balloon"), 2); };
    options.afterFrame[152] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_balloon"), 1); };
    RunnerTestResult run = Run(options);
    std::vector<const RunnerTextDraw*> first, second;
    for (const RunnerTextDraw& t : run.texts) {
        if (t.y == 296 - 34 - 20) first.push_back(&t);
        if (t.y == 296 - 34 - 33) second.push_back(&t);
    }
    ASSERT_EQ(first.size(), 150u);
    ASSERT_EQ(second.size(), 150u);
    size_t longest = 0;
    for (size_t k = 1; k <= first.size(); ++k) {
        const RunnerTextDraw& t = *first[k - 1];
        SCOPED_TRACE(k);
        EXPECT_EQ(t.x, 96 + 10 - 5);
        EXPECT_EQ(t.frame, int(k) + 1);
        EXPECT_EQ(t.text.size(), std::min<size_t>(size_t(1 + 0.25 * double(k)), 38));
        longest = std::max(longest, t.text.size());
    }
    EXPECT_EQ(longest, 38u);
    EXPECT_NE(first.back()->text.find('\n'), std::string::npos);  // wrapped at 77 px
}

TEST_F(PlayerLifeGame, AGuardedLineIsDroppedWhileABalloonIsUpAndDamnItAddsASecond) {
    RunnerTestOptions options;
    options.frames = 6;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        Say(spr::spr_balloon_alert, "first");
        Create(96, 296, obj::obj_pu_grenade);  // its remark is guarded
        w.SetVar("obj_player", "is_respawn", 0);
    };
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("grenade"), 10);  // 5 at a new game
        ASSERT_EQ(Balloons().size(), 1u);
        EXPECT_EQ(BalloonText(), "first");
        // A hazard's first hit on the suit speaks without the guard.
        CInstance* player = First(obj::obj_player);
        game::Player_Say(player, spr::spr_balloon_alert, Value(std::string("DAMN IT!")));
    };
    options.afterFrame[3] = [](RunnerTestWatch&) {
        const std::vector<CInstance*> balloons = Balloons();
        ASSERT_EQ(balloons.size(), 2u);
        for (CInstance* b : balloons) {
            EXPECT_EQ(game::GetReal(b, "x"), 106);
            EXPECT_EQ(game::GetReal(b, "y"), 262);
        }
    };
    Run(options);
}

// The wrap of a wrapped line changes nothing, also with a word wider than the balloon.
TEST_F(PlayerLifeGame, WrappingAWrappedLineAgainChangesNothing) {
    RunnerTestOptions options;
    options.frames = 1;
    options.afterFrame[1] = [](RunnerTestWatch&) {
        CInstance* player = First(obj::obj_player);
        ASSERT_NE(player, nullptr);
        game::Call(player, "draw_set_font", {assets::font::fnt_balloon});
        EXPECT_LE(game::CallReal(player, "string_width", {Value(std::string("M"))}), 6);
        for (const char* text : {"Extraordinarily long", "Hey dude, take care", "a b c d e f g h i j k l m n o p q",
                                 "Supercalifragilisticexpialidocious words"}) {
            SCOPED_TRACE(text);
            const std::string once = game::scp_player_balloon(player, text, 77);
            EXPECT_EQ(game::scp_player_balloon(player, once, 77), once);
        }
        EXPECT_EQ(game::scp_player_balloon(player, "Extraordinarily \nlong", 20), "Extraordinarily \nlong");
    };
    Run(options);
}

// ---- through a room ----

// Rooms 3 and 10 walked to their exits by holding right: the exit starts the fade with the oxygen at
// 99 less the seconds spent there, rounded up.
TEST_F(PlayerLifeGame, WalkingTheEscapeRoomsToTheirExitsUsesASecondOfAirASecond) {
    for (const char* room : {"rm_level_1_out", "rm_level_6_out"}) {
        SCOPED_TRACE(room);
        RunnerTestOptions options;
        options.pacing = true;
        options.frames = std::string(room) == "rm_level_1_out" ? 300 : 600;
        options.input = Hold(kKeyRight, 2, 1000);
        double clock = 0;
        int exited = 0;
        for (int f = 1; f <= options.frames; ++f) {
            options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
                clock += Delta();
                if (exited == 0 && w.Count("obj_room_transition") == 1) {
                    exited = f;
                    EXPECT_EQ(w.Global("oxygen"), std::ceil(99 - clock / 1e6));
                    EXPECT_LT(w.Global("oxygen").value_or(0), 99);
                }
            };
        }
        Run(options, room);
        EXPECT_GT(exited, 0);
    }
}

// ---- the escape scene ----

TEST_F(PlayerLifeGame, TheEscapeFigureDriftsFourHundredStepsThenRisesShrinkingAndLeavesForTheEnding) {
    RunnerTestOptions options;
    options.frames = 685;
    options.afterFrame[400] = [](RunnerTestWatch& w) {
        EXPECT_NEAR(w.Var("obj_player_escape", "x").value_or(0), 360, 1e-3);
        EXPECT_EQ(w.Var("obj_player_escape", "y"), 200);
        EXPECT_EQ(w.Var("obj_player_escape", "image_index"), 0);
    };
    options.afterFrame[683] = [](RunnerTestWatch& w) {
        EXPECT_EQ(game::GetReal(nullptr, "room"), assets::room::rm_escape);
        EXPECT_NEAR(w.Var("obj_player_escape", "image_xscale").value_or(0), 1 - 283 * 0.002, 1e-5);
        EXPECT_NEAR(w.Var("obj_player_escape", "y").value_or(0), 200 - 283 * 0.6, 1e-2);
        const double last = 8 - 0.25;
        EXPECT_GE(w.Var("obj_player_escape", "image_index").value_or(0), last);
        EXPECT_EQ(w.Var("obj_player_escape", "image_speed"), 0);
    };
    options.afterFrame[684] = [](RunnerTestWatch&) {
        EXPECT_EQ(game::GetReal(nullptr, "room"), assets::room::rm_ending);
    };
    Run(options, "rm_escape");
}

TEST_F(PlayerLifeGame, TheEscapeScaleStopsAtTwoTenthsAndAFigureAboveThirtyLeavesAtOnce) {
    RunnerTestOptions options;
    options.frames = 2;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EXPECT_EQ(game::GetReal(nullptr, "room"), assets::room::rm_escape);
        w.SetVar("obj_player_escape", "move_timer", 400);
        w.SetVar("obj_player_escape", "image_xscale", 0.201);
        w.SetVar("obj_player_escape", "image_yscale", 0.2);
    };
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        EXPECT_NEAR(w.Var("obj_player_escape", "image_xscale").value_or(0), 0.2, 1e-6);
        EXPECT_NEAR(w.Var("obj_player_escape", "image_yscale").value_or(0), 0.2, 1e-6);
    };
    Run(options, "rm_escape");

    options = {};
    options.frames = 1;
    options.afterFrame[1] = [](RunnerTestWatch&) {
        EXPECT_EQ(game::GetReal(nullptr, "room"), assets::room::rm_ending);
    };
    Run(options, "rm_escape", [](RunnerTestWatch& w) { w.SetVar("obj_player_escape", "y", 20); });
}

}  // namespace
