// The level bosses through the runner's test entry on the data file built from content/, with a test
// arena merged over it. The watch sets the boss part of the level going and places each boss as the
// level's spawner does; recorders over the sound, creation and sprite-draw built-ins give what the
// bosses' events did and in which frame.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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
namespace snd = assets::sound;
using game::Value;

// A floor at y 320 with the hero at x 96 and the end place at x 1400. The markers above and below
// x 800 and the walls beside the rows 128 and 178 turn boss 1 (and the markers boss 7); the walls
// beside y 318 turn boss 4.
constexpr char kTestRooms[] = R"({"rooms": [
  {"name": "rm_test_bosses", "index": 16, "size": [1600, 360], "layers": "level",
   "floors": [[0, 1600, 320]],
   "instances": [["obj_level", 0, 0, "battlefield"], ["obj_player", 96, 296, "battlefield"],
                 ["obj_end_place", 1400, 320, "battlefield"], ["obj_screen_shake", 0, 0, "battlefield"],
                 ["obj_boss_1_bounce", 800, 16, "enemies"], ["obj_boss_1_bounce", 800, 280, "enemies"],
                 ["obj_turn_marker", 560, 153, "enemies"], ["obj_turn_marker", 1040, 153, "enemies"],
                 ["obj_turn_marker", 400, 270, "enemies"], ["obj_turn_marker", 1200, 270, "enemies"]]}]})";

// What a built-in was asked in which frame (the frame the call happened in).
struct Seen {
    int frame;
    double what;
    double x = 0, y = 0, extra = 0;
};
int g_frame = 0;
std::vector<Seen> g_sounds, g_creates, g_flashes;
BuiltinFn g_play = nullptr, g_create = nullptr, g_createDepth = nullptr, g_drawExt = nullptr;

void PlayWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 0) g_sounds.push_back({g_frame + 1, RValue_GetReal(args[0])});
    g_play(result, self, other, argc, args);
}
void CreateWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 3) g_creates.push_back({g_frame + 1, RValue_GetReal(args[3]), RValue_GetReal(args[0]), RValue_GetReal(args[1])});
    g_create(result, self, other, argc, args);
}
void CreateDepthWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 3) g_creates.push_back({g_frame + 1, RValue_GetReal(args[3]), RValue_GetReal(args[0]), RValue_GetReal(args[1])});
    g_createDepth(result, self, other, argc, args);
}
// The flash redraw: draw_sprite_ext of a boss sprite; `extra` the alpha, `x` the colour.
void DrawExtWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 8) g_flashes.push_back({g_frame + 1, RValue_GetReal(args[0]), RValue_GetReal(args[7]), 0, RValue_GetReal(args[8])});
    g_drawExt(result, self, other, argc, args);
}

void Wrap(const char* name, BuiltinFn wrapper, BuiltinFn* original) {
    int32_t id = -1;
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    ASSERT_TRUE(Builtin_FindId(name, &id)) << name;
    Builtin_GetInfo(id, &entry, &function, nullptr);
    if (function != wrapper) *original = function;
    Function_Replace(name, wrapper);
}

std::vector<int> FramesOf(const std::vector<Seen>& seen, double what) {
    std::vector<int> frames;
    for (const Seen& s : seen)
        if (s.what == what) frames.push_back(s.frame);
    return frames;
}
int CountOf(const std::vector<Seen>& seen, double what) { return static_cast<int>(FramesOf(seen, what).size()); }

CInstance* Player() { return game::FirstOf(nullptr, obj::obj_player); }
// The level controller stays whatever becomes of the hero: the self of the watch's calls.
CInstance* Anyone() { return game::FirstOf(nullptr, obj::obj_level); }
Value Make(int32_t object, double x, double y, const char* layer = "enemies") {
    return game::Call(Anyone(), "instance_create_layer", {x, y, Value(std::string(layer)), object});
}
bool Exists(const Value& id) { return game::CallBool(Anyone(), "instance_exists", {id}); }
// The hero's is_alive; 0 once it has gone as well.
double HeroAlive() { return Player() == nullptr ? 0 : game::GetReal(Player(), "is_alive"); }
double Num(const Value& id, const char* name) { return game::GetOn(id, name).Real(); }
void SetNum(const Value& id, const char* name, double value) { game::SetOn(id, name, value); }
int CountAll(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}
// image_blend as the engine keeps it: -1 (every bit) reads as white.
int32_t Blend(const Value& id) { return static_cast<int32_t>(static_cast<int64_t>(Num(id, "image_blend")) & 0xFFFFFF); }
constexpr int32_t kUntinted = 0xFFFFFF;

class BossesGame : public ::testing::Test {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        const fs::path dir = fs::temp_directory_path() / "bosses-game";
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
    static void TearDownTestSuite() { fs::remove_all(fs::temp_directory_path() / "bosses-game"); }

    void SetUp() override {
        g_frame = 0;
        g_sounds.clear();
        g_creates.clear();
        g_flashes.clear();
    }

    // The boss part of the level has begun and the boss music plays; `frames` frames are run, and
    // `each` is called after every one of them (with the frame's number).
    RunnerTestResult Run(RunnerTestOptions options, int frames, const std::function<void(RunnerTestWatch&, int)>& each,
                         double skill = 2) {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.firstRoom = "rm_test_bosses";
        options.frames = frames;
        options.beforeFirstRoom = [skill](RunnerTestWatch& w) {
            Wrap("audio_play_sound", &PlayWrapper, &g_play);
            Wrap("instance_create_layer", &CreateWrapper, &g_create);
            Wrap("instance_create_depth", &CreateDepthWrapper, &g_createDepth);
            Wrap("draw_sprite_ext", &DrawExtWrapper, &g_drawExt);
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("x_camera_begin", 0);
            w.SetGlobal("x_camera_end", 1600);
            w.SetGlobal("y_camera_begin", 0);
            w.SetGlobal("y_camera_end", 360);
            w.SetGlobal("player_skill", skill);
            w.SetGlobal("current_song", snd::snd_song_boss);
        };
        for (int f = 1; f <= frames; ++f)
            options.afterFrame[f] = [&each, f](RunnerTestWatch& w) {
                g_frame = f;
                if (f == 1) {
                    // The room's start cleared the boss part; the hero is on the field at once.
                    w.SetGlobal("boss_time", 1);
                    w.SetGlobal("respawn", 0);
                    w.SetVar("obj_player", "is_respawn", 0);
                }
                each(w, f);
            };
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
    static std::string s_data;
};
std::string BossesGame::s_data;

// The end of a fight, seen from the watch: the death began in frame `from` and the boss went in
// frame `gone`, with 13 explosions and their sounds 20 frames apart from the first dying step.
void ExpectDeath(int from, int gone) {
    std::vector<int> expected;
    for (int k = 0; k < 13; ++k) expected.push_back(from + 20 * k);
    EXPECT_EQ(FramesOf(g_creates, obj::obj_explosion_1), expected);
    EXPECT_EQ(FramesOf(g_sounds, snd::snd_explosion_big), expected);
    EXPECT_EQ(gone, from + 250);
}

// What the end of a level leaves once the boss is gone: the way on to `room` and, for the bosses
// with the shared Destroy, the sign board 60 pixels above the end place.
void ExpectLevelEnd(RunnerTestWatch& w, double room, bool sign = true) {
    EXPECT_EQ(w.Global("boss_is_destroyed"), 1);
    EXPECT_EQ(w.Global("boss_is_alive"), 0);
    EXPECT_EQ(w.Global("boss_is_dying"), 0);
    EXPECT_EQ(w.Global("invincible"), 1);
    EXPECT_EQ(w.Global("transition_room"), room);
    bool found = false;
    for (const Seen& s : g_creates)
        found = found || (s.what == obj::obj_sign_board && s.x == 1400 && s.y == 260);
    EXPECT_EQ(found, sign);
}

// ---- the framework, on boss 1 ----

TEST_F(BossesGame, BossOneGrowsBurstsFlashesTintsAndDiesInItsSequenceEndingTheLevel) {
    Value in, out, shot;
    int grown = 0, gone = -1;
    std::vector<int> blends;  // image_blend from the tint test's start
    Run({}, 725, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            in = Make(obj::obj_boss_1_in, 800, 128);
            out = Make(obj::obj_boss_1_out, 800, 128);
            EXPECT_EQ(w.Global("boss_is_alive"), 1);
        } else if (f <= 47) {
            EXPECT_EQ(Num(out, "image_xscale"), Num(in, "image_xscale")) << f;
            if (grown == 0 && std::abs(Num(in, "image_xscale") - 1) < 1e-5) grown = f;
        } else if (f == 100) {
            shot = Make(obj::obj_bullet_single, Num(in, "x"), Num(in, "y"), "battlefield");
        } else if (f == 101) {
            EXPECT_EQ(Num(in, "hit_count"), 1);
            EXPECT_FALSE(Exists(shot));
        } else if (f == 400) {
            SetNum(in, "hit_count", 30);
        } else if (f == 420) {
            EXPECT_EQ(Blend(in), kUntinted);  // 30 itself lies outside the bands
            SetNum(in, "hit_count", 31);
        } else if (f > 420 && f <= 460) {
            blends.push_back(Blend(in));
            if (f == 460) {
                SetNum(in, "hit_count", 60);
                SetNum(in, "color_flashing", 1);
                SetNum(in, "color_timer", 20);
            }
        } else if (f == 461) {
            EXPECT_EQ(Blend(in), 4235519);
        } else if (f == 470) {
            SetNum(in, "hit_count", 120);
        } else if (f == 471) {
            EXPECT_EQ(w.Global("boss_is_dying"), 1);
            EXPECT_EQ(w.Global("invincible"), 1);
            EXPECT_EQ(Blend(in), kUntinted);
            EXPECT_NEAR(Num(in, "image_xscale"), 0.995, 1e-6);
        } else if (f > 471 && gone < 0 && !Exists(in)) {
            gone = f;
            EXPECT_FALSE(Exists(out));
            ExpectLevelEnd(w, assets::room::rm_level_1_out);
        }
    });
    EXPECT_EQ(grown, 46);  // 45 steps from 0.1 to 1
    // Skill 2: a burst after 300 counted steps, five fans of three 15 steps apart.
    std::vector<int> fans;
    for (const Seen& s : g_creates)
        if (s.what == obj::obj_bomb_2 && (fans.empty() || fans.back() != s.frame)) fans.push_back(s.frame);
    EXPECT_EQ(fans, (std::vector<int>{302, 317, 332, 347, 362}));
    EXPECT_EQ(CountOf(g_creates, obj::obj_bomb_2), 15);
    // The hit of frame 101 is drawn at full flash in white in that frame and fades out in 20 frames.
    std::vector<int> flashFrames;
    for (const Seen& s : g_flashes) {
        if (s.what != spr::spr_boss_1_in || s.frame > 300) continue;
        flashFrames.push_back(s.frame);
        if (s.frame == 101) {
            EXPECT_EQ(s.extra, 1);
            EXPECT_EQ(s.x, 16777215);
        }
    }
    ASSERT_FALSE(flashFrames.empty());
    EXPECT_EQ(flashFrames.front(), 101);
    EXPECT_EQ(flashFrames.back(), 120);
    EXPECT_EQ(flashFrames.size(), 20u);
    // 31 hits: 20 steps untinted, then 20 yellow.
    ASSERT_EQ(blends.size(), 40u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(blends[i], kUntinted) << i;
    for (int i = 20; i < 40; ++i) EXPECT_EQ(blends[i], 65535) << i;
    ExpectDeath(471, gone);
}

// ---- boss 2, the worm ----

TEST_F(BossesGame, TheWormGrowsEightSegmentsCountsHitsPerInstanceAndTheFirstAtAHundredEndsTheFight) {
    Value head, limit;
    int gone = -1;
    double scoreBefore = 0;
    Run({}, 400, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            head = Make(obj::obj_boss_2, 800, 200);
        } else if (f == 60) {
            // Touching the worm: 10 hits on each instance touched, 1000 points each, the hero dies.
            scoreBefore = w.Score();
            game::Set(Player(), "x", Num(head, "x"));
            game::Set(Player(), "y", Num(head, "y"));
        } else if (f == 61) {
            double hits = 0;
            game::With(obj::obj_boss_2, [&](CInstance* i) { hits += game::GetReal(i, "hit_count"); });
            EXPECT_GE(hits, 10);
            EXPECT_EQ(w.Score() - scoreBefore, hits * 100);
            EXPECT_EQ(HeroAlive(), 0);
            EXPECT_EQ(FramesOf(g_creates, obj::obj_explosion_3).size(), hits / 10);
            game::With(obj::obj_boss_2, [&](CInstance* i) { game::Set(i, "hit_count", 0); });
        } else if (f == 120) {
            // Segments came every 14 steps from the head's first alarm: seven bodies and a tail.
            // (The head, the watch's, in frame 2.)
            EXPECT_EQ(FramesOf(g_creates, obj::obj_boss_2),
                      (std::vector<int>{2, 15, 29, 43, 57, 71, 85, 99, 113}));
            int bodies = 0, tails = 0;
            game::With(obj::obj_boss_2, [&](CInstance* i) {
                const double sprite = game::GetReal(i, "sprite_index");
                bodies += sprite == spr::spr_boss_2_segment ? 1 : 0;
                tails += sprite == spr::spr_boss_2_tail ? 1 : 0;
                if (i != game::InstanceOf(head)) EXPECT_EQ(game::GetReal(i, "follow"), 1);
            });
            EXPECT_EQ(bodies, 7);
            EXPECT_EQ(tails, 1);
            EXPECT_EQ(CountAll(obj::obj_boss_2), 9);
            // 40 hits show no tint, 41 blink yellow after 20 untinted steps; 99 and 99 do not end it.
            SetNum(head, "hit_count", 40);
            game::With(obj::obj_boss_2, [&](CInstance* i) {
                if (game::Same(game::IdOf(i), head)) return;
                if (limit.IsUndefined()) {
                    limit = game::IdOf(i);
                    game::Set(i, "hit_count", 41);
                }
            });
        } else if (f == 141) {
            EXPECT_EQ(Blend(head), kUntinted);
            EXPECT_EQ(Blend(limit), 65535);
            SetNum(head, "hit_count", 99);
            SetNum(limit, "hit_count", 99);
        } else if (f == 142) {
            EXPECT_EQ(w.Global("boss_is_dying"), 0);
            SetNum(limit, "hit_count", 100);
        } else if (f == 143) {
            EXPECT_EQ(w.Global("boss_is_dying"), 1);
            EXPECT_EQ(Num(limit, "path_speed"), 0);
        } else if (f > 143 && gone < 0 && !Exists(limit)) {
            gone = f;
            ExpectLevelEnd(w, assets::room::rm_level_3);
            EXPECT_EQ(CountAll(obj::obj_boss_2), 8);  // the others stay, shrunken
            EXPECT_EQ(CountOf(g_creates, obj::obj_explosion_1), 9 * 13);
        } else if (f == gone + 1) {
            EXPECT_EQ(Num(head, "path_speed"), 2.5);
        }
    });
    EXPECT_EQ(gone, 143 + 250);
}

// ---- boss 3 and its hit box ----

TEST_F(BossesGame, BossThreeTakesHitsThroughItsHitBoxBombsAndShootsOnLevelLegsAndTheLevelGoesOn) {
    Value boss, hitbox, shot, low;
    int gone = -1;
    double bombStart = 0;
    Run({}, 590, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            boss = Make(obj::obj_boss_3, 800, 256);
            EXPECT_EQ(CountAll(obj::obj_boss_3_hitbox), 1);
        } else if (f == 2) {
            hitbox = game::Get(game::InstanceOf(boss), "hitbox");
            // The hero is on the left: the boss faces it and the box rides on its left shoulder.
            EXPECT_EQ(Num(boss, "image_xscale"), 1);
            // (It follows the boss's place of its own step: before the boss's path motion.)
            EXPECT_EQ(Num(hitbox, "x"), Num(boss, "xprevious") - 18);
            EXPECT_EQ(Num(hitbox, "y"), Num(boss, "yprevious") - 55);
            EXPECT_EQ(Num(boss, "direction"), 180);
            shot = Make(obj::obj_bullet_single, Num(hitbox, "x"), Num(hitbox, "y"), "battlefield");
            low = Make(obj::obj_bullet_single, Num(boss, "x") - 10, Num(boss, "y") - 4, "battlefield");
        } else if (f == 3) {
            EXPECT_EQ(Num(boss, "hit_count"), 1);  // the shot at its feet passed
            EXPECT_EQ(Num(boss, "flash_alpha"), 1);
            SetNum(boss, "bomb_timer", 251);
            bombStart = Num(boss, "x");
        } else if (f == 4) {
            EXPECT_EQ(Num(boss, "is_bombing"), 1);
            EXPECT_EQ(Num(boss, "sprite_index"), spr::spr_boss_3_bomb);
        } else if (f > 4 && f < 100 && Num(boss, "is_bombing") == 1) {
            EXPECT_EQ(Num(boss, "x"), bombStart);  // it stands for the whole run
        } else if (f == 150) {
            EXPECT_EQ(Num(boss, "is_bombing"), 0);
            SetNum(boss, "shooting_timer", 500);
        } else if (f == 330) {
            SetNum(boss, "hit_count", 120);
        } else if (f > 331 && gone < 0 && !Exists(boss)) {
            gone = f;
            ExpectLevelEnd(w, assets::room::rm_level_4);
            EXPECT_EQ(w.Global("game_over"), 0);  // beating it no longer ends the game
            EXPECT_FALSE(Exists(hitbox));
        }
    });
    std::vector<int> bombs = FramesOf(g_creates, obj::obj_bomb_5);
    ASSERT_EQ(bombs.size(), 8u);
    for (size_t i = 1; i < bombs.size(); ++i) EXPECT_EQ(bombs[i] - bombs[i - 1], 11);
    int throws = 0;  // the bomb throw's sound (the shot's hit on the box made one in frame 3)
    for (const Seen& s : g_sounds) throws += s.what == snd::snd_hit && s.frame > 3 ? 1 : 0;
    EXPECT_EQ(throws, 8);
    std::vector<int> shots = FramesOf(g_creates, obj::obj_bomb_2);
    ASSERT_EQ(shots.size(), 10u);
    for (size_t i = 1; i < shots.size(); ++i) EXPECT_EQ(shots[i] - shots[i - 1], 15);
    EXPECT_EQ(gone, 331 + 250);
}

// A boss's death cut short (the sequence itself is the framework's, run in full on bosses 1 to 3):
// 120 hits with `steps` steps of the sequence left.
void DieSoon(const Value& boss, double steps) {
    SetNum(boss, "hit_count", 120);
    SetNum(boss, "death_timer", steps);
}

// ---- boss 4 ----

TEST_F(BossesGame, BossFourRisesToItsPlaceWalksAndItsSecondAttackThrowsThirtySixBombs) {
    Value boss;
    int risen = 0, gone = -1;
    double walkedFrom = 0;
    Run({}, 560, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            boss = Make(obj::obj_boss_4, 800, 446);
        } else if (f <= 130) {
            if (risen == 0 && Num(boss, "y") == 318) risen = f;
            if (f == 129) walkedFrom = Num(boss, "x");
            if (f == 130) {
                EXPECT_EQ(Num(boss, "x") - walkedFrom, 3);  // skill 2: 3 pixels a step
                SetNum(boss, "is_attacking_2", 1);
            }
        } else if (f == 520) {
            EXPECT_EQ(Num(boss, "is_attacking_2"), 0);
            EXPECT_EQ(Num(boss, "attack_timer"), 0);
            DieSoon(boss, 20);
        } else if (f > 520 && gone < 0 && !Exists(boss)) {
            gone = f;
            ExpectLevelEnd(w, assets::room::rm_level_5);
        } else if (f == 521) {
            EXPECT_NEAR(Num(boss, "image_alpha"), 0.995, 1e-6);  // kept in single precision
        }
    });
    EXPECT_EQ(risen, 129);  // 128 steps up from 446
    std::vector<int> strikes = FramesOf(g_sounds, snd::snd_enemy_attack);
    EXPECT_EQ(strikes, (std::vector<int>{131, 192, 253, 314, 375, 436}));
    EXPECT_EQ(CountOf(g_creates, obj::obj_bomb_5), 36);
    EXPECT_EQ(gone, 541);
}

// ---- boss 5 ----

TEST_F(BossesGame, BossFiveLeapsAtAPointAboveTheHeroLandsOnTheFloorAndFiresTenShotBursts) {
    Value boss;
    double top = 1000;
    int landed = 0, gone = -1;
    Run({}, 330, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            w.SetGlobal("invincible", 1);
            boss = Make(obj::obj_boss_5, 800, 320);
        } else if (f == 2) {
            EXPECT_EQ(Num(boss, "x"), 798.5);  // walks left first
            game::Set(Player(), "x", 640);
            SetNum(boss, "attack_timer", 500);
        } else if (f == 3) {
            EXPECT_EQ(Num(boss, "is_attacking"), 1);
            EXPECT_NEAR(Num(boss, "gravity"), 0.2, 1e-6);
            EXPECT_LT(Num(boss, "direction"), 180);  // up, towards 200 pixels above the hero
        } else if (f < 64) {
            top = std::min(top, Num(boss, "y"));
            if (landed == 0 && f > 5 && Num(boss, "speed") == 0) {
                landed = f;
                EXPECT_EQ(Num(boss, "gravity"), 0);
                EXPECT_NEAR(Num(boss, "y"), 320, 10);
            }
            if (f == 63) EXPECT_EQ(Num(boss, "is_attacking"), 0);  // the attack ends on its 61st step
        } else if (f == 100) {
            SetNum(boss, "shooting_timer", 500);
        } else if (f == 300) {
            DieSoon(boss, 20);
        } else if (f > 300 && gone < 0 && !Exists(boss)) {
            gone = f;
            ExpectLevelEnd(w, assets::room::rm_level_6);
        }
    });
    EXPECT_GT(landed, 0);
    EXPECT_LT(top, 300);
    std::vector<int> shots = FramesOf(g_creates, obj::obj_bomb_2);
    ASSERT_EQ(shots.size(), 10u);
    EXPECT_EQ(shots.front(), 101);
    EXPECT_EQ(shots.back(), 101 + 135);
    EXPECT_EQ(gone, 321);
}

// ---- boss 6 ----

TEST_F(BossesGame, BossSixFliesInWhileItsShieldComesAndGoesAndBurstsOnlyWithoutIt) {
    Value boss;
    int arrived = 0, gone = -1;
    Run({}, 300, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            boss = Make(obj::obj_boss_6, 8050, 80);
        } else if (f == 2) {
            EXPECT_EQ(CountAll(obj::obj_boss_6_shield), 1);  // the first shield comes at once
            SetNum(boss, "shooting_timer", 500);
        } else if (f == 60) {
            EXPECT_EQ(Num(boss, "is_shooting"), 0);  // shielded: no burst
            EXPECT_EQ(CountAll(obj::obj_boss_6_shield), 1);
        } else if (f == 61) {
            EXPECT_EQ(CountAll(obj::obj_boss_6_shield), 0);  // gone 59 steps after it came
            EXPECT_EQ(Num(boss, "is_shooting"), 1);
        } else if (f <= 260) {
            // The entry ends on x 7800, and the path takes the boss on in that same step.
            if (arrived == 0 && Num(boss, "move_first") == 0) arrived = f;
        } else if (f == 270) {
            EXPECT_EQ(Num(boss, "path_index"), assets::path::pth_boss_6);
            DieSoon(boss, 20);
        } else if (f > 270 && gone < 0 && !Exists(boss)) {
            gone = f;
            ExpectLevelEnd(w, assets::room::rm_level_6_out);
        }
    });
    EXPECT_EQ(arrived, 251);  // 250 steps from x 8050
    std::vector<int> shots = FramesOf(g_creates, obj::obj_bomb_4);
    ASSERT_EQ(shots.size(), 40u);
    EXPECT_EQ(shots.front(), 61);
    EXPECT_EQ(shots.back(), 61 + 90);
    EXPECT_EQ(gone, 291);
}

// ---- boss 7 and its eyes ----

TEST_F(BossesGame, BossSevenIsHurtOnlyWithoutEyesPunchesAtTheLowerMarkerAndItsDeathBringsTheModule) {
    Value body, eye1, eye2, eye3;
    int punched = 0, gone = -1;
    double score = 0;
    Run({}, 270, [&](RunnerTestWatch& w, int f) {
        if (f == 1) {
            eye1 = Make(obj::obj_boss_7_eye_1, 760, 80);
            eye2 = Make(obj::obj_boss_7_eye_2, 800, 80);
            eye3 = Make(obj::obj_boss_7_eye_3, 840, 80);
            body = Make(obj::obj_boss_7, 800, 148);
        } else if (f == 50) {
            Make(obj::obj_bullet_single, Num(body, "x"), Num(body, "y"), "battlefield");
            score = w.Score();
            SetNum(eye1, "hit_count", 90);
        } else if (f == 51) {
            EXPECT_EQ(Num(body, "hit_count"), 0);  // eyes left: the body takes no hits
            EXPECT_FALSE(Exists(eye1));
            EXPECT_EQ(w.Score() - score, 5000);
            bool popup = false;
            for (const Seen& s : g_creates) popup = popup || s.what == obj::obj_points_thousand;
            EXPECT_TRUE(popup);
            game::With(obj::obj_points_thousand, [&](CInstance* i) { EXPECT_EQ(game::GetReal(i, "image_index"), 4); });
            w.Destroy("obj_boss_7_eye_2");
            w.Destroy("obj_boss_7_eye_3");
            w.Destroy("obj_bullet_single");
            Make(obj::obj_bullet_single, Num(body, "x"), Num(body, "y"), "battlefield");
        } else if (f == 52) {
            EXPECT_EQ(Num(body, "hit_count"), 1);
            game::Set(Player(), "x", 800);  // under the body for its punch
        } else if (f < 240) {
            if (punched == 0 && Num(body, "is_punching") == 1) {
                punched = f;
                EXPECT_GT(Num(body, "y"), 190);
            }
            if (punched > 0 && Num(body, "is_shaking") == 1) EXPECT_EQ(w.Var("obj_screen_shake", "shake"), 1);
            if (punched > 0 && f == punched + 45) EXPECT_EQ(HeroAlive(), 0);
        } else if (f == 240) {
            DieSoon(body, 20);
        } else if (f > 240 && gone < 0 && !Exists(body)) {
            gone = f;
            ExpectLevelEnd(w, assets::room::rm_escape, false);
        }
    });
    EXPECT_GT(punched, 0);
    bool module = false;
    for (const Seen& s : g_creates) module = module || (s.what == obj::obj_vosk && s.x == 7912 && s.y == -60);
    EXPECT_TRUE(module);
    EXPECT_EQ(gone, 261);
}

}  // namespace
