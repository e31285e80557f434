// The escape-module stage (room 12) on the data file built from content/: the controller's start and
// scrolling, the ship's fly-in, steering, guns and bomb, the weapon pickup, the HUD and the stage's
// keys. Each run goes through the runner's test entry with the stage as the first room; the sounds
// played and the rooms asked for are read through wrappers over two built-ins (the originals run).
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QP_PAUSE_LEAK_CHECKS 1
#endif
#endif

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mixer_al.h"
#include "audio/mixer_context.h"
#include "audio/mixer_gains.h"
#include "audio/output_devices.h"
#include "core/runtime/builtin_registry.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeyEscape = 0x1B, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28,
              kKeyP = 'P', kKeyX = 'X', kKeyZ = 'Z', kKeyF2 = 0x71, kKeyF4 = 0x73, kKeyF5 = 0x74, kKeyF6 = 0x75;
constexpr int kSoundBurst = 4, kSoundPickup = 6, kSoundThrow = 10, kSoundShot = 13, kSoundTitle = 21;
constexpr int kFlyInEnd = 202;  // the ship's step that ends the fly-in
constexpr int kContinueAsk = 1721, kContinueAsk2 = 3174;  // measured: three deaths each, idle

// A sound started or a room asked for, in the frame it happened (frames completed + 1).
struct Seen {
    int frame;
    double what;
};
int g_frame = 0;
std::vector<Seen> g_sounds, g_rooms;
BuiltinFn g_play = nullptr, g_goto = nullptr;

void PlayWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 0) g_sounds.push_back({g_frame + 1, RValue_GetReal(args[0])});
    g_play(result, self, other, argc, args);
}
void GotoWrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc > 0) g_rooms.push_back({g_frame + 1, RValue_GetReal(args[0])});
    g_goto(result, self, other, argc, args);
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

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EscapeStage : public GameRunTest {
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

    // Runs the stage from its room for `frames` frames at the skill given, every frame counted for
    // the wrappers.
    RunnerTestResult Run(RunnerTestOptions options, double skill = 2) {
        g_frame = 0;
        g_sounds.clear();
        g_rooms.clear();
        if (options.dataFile.empty()) {
            options.dataFile = s_data;
            if (options.firstRoom.empty()) options.firstRoom = "rm_secret";
        }
        std::function<void(RunnerTestWatch&)> before = options.beforeFirstRoom;
        options.beforeFirstRoom = [before, skill](RunnerTestWatch& w) {
            Wrap("audio_play_sound", &PlayWrapper, &g_play);
            Wrap("room_goto", &GotoWrapper, &g_goto);
            w.SetGlobal("player_skill", skill);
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

    static void Hold(std::vector<RunnerTestInput>& input, int from, int to, int key) {
        input.push_back(RunnerTestInput::Key(from, key, true));
        input.push_back(RunnerTestInput::Key(to, key, false));
    }
    static void Tap(std::vector<RunnerTestInput>& input, int frame, int key) { Hold(input, frame, frame + 1, key); }
    // Wave 1 as a player plays it: F2 (invincible) as the fly-in ends, the ship 16 steps up into the
    // lane its enemies fly, fire held to the end.
    static std::vector<RunnerTestInput> PlayWaveOne(int frames) {
        std::vector<RunnerTestInput> in;
        Tap(in, kFlyInEnd + 3, kKeyF2);
        Hold(in, kFlyInEnd + 3, frames + 1, kKeyZ);
        Hold(in, kFlyInEnd + 4, kFlyInEnd + 20, kKeyUp);
        return in;
    }

    static double Ship(const RunnerTestWatch& w, const char* name) {
        return w.Var("obj_player_vosk", name).value_or(-1e9);
    }
    static double Global(const RunnerTestWatch& w, const char* name) { return w.Global(name).value_or(-1e9); }

    static std::string s_data;
};
std::string EscapeStage::s_data;

TEST_F(EscapeStage, LivesFollowTheSkillAndTheHudShowsThemWithThreeBombs) {
    const struct {
        double skill;
        double lives;
        const char* shown;
    } cases[] = {{1, 5, "[05]"}, {2, 3, "[03]"}, {3, 3, "[03]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        RunnerTestOptions options;
        options.frames = 2;
        options.traceText = true;
        options.afterFrame[1] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(w.Lives(), c.lives);
            EXPECT_EQ(Global(w, "bomb"), 3);
            EXPECT_EQ(Global(w, "cur_gun"), 0);
            EXPECT_EQ(w.Count("obj_player_vosk"), 1);
        };
        const RunnerTestResult run = Run(options, c.skill);
        bool lives = false, bombs = false;
        for (const RunnerTextDraw& t : run.texts) {
            lives |= t.text == c.shown && t.x == 39 && t.y == 36;
            bombs |= t.text == "[03]" && t.x == 215 && t.y == 36;
        }
        EXPECT_TRUE(lives);
        EXPECT_TRUE(bombs);
    }
}

// The whole start: the banner, the fly-in out and back with its blink, the view held until the
// protection ends and then scrolling half a pixel a step with the idle ship keeping its place.
TEST_F(EscapeStage, TheShipFliesInBlinkingAndTheViewScrollsOnceItsProtectionEnds) {
    RunnerTestOptions options;
    options.frames = 420;
    options.traceText = true;
    std::vector<double> alphas;
    double onScreen = 0;
    for (int f = 1; f <= 40; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) { alphas.push_back(Ship(w, "image_alpha")); };
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        alphas.push_back(Ship(w, "image_alpha"));
        EXPECT_EQ(Ship(w, "x"), -64 + 2);
        EXPECT_EQ(Ship(w, "y"), 192);
        EXPECT_EQ(Global(w, "respawn"), 1);
    };
    options.afterFrame[142] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Ship(w, "x"), 220);
        EXPECT_EQ(Ship(w, "moving"), 2);
    };
    options.afterFrame[kFlyInEnd - 1] = [](RunnerTestWatch& w) { EXPECT_EQ(Ship(w, "is_appearing"), 1); };
    options.afterFrame[kFlyInEnd] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Ship(w, "x"), 100);
        EXPECT_EQ(Ship(w, "is_appearing"), 0);
    };
    options.afterFrame[300] = [](RunnerTestWatch& w) { EXPECT_EQ(Global(w, "x_camera_begin"), 0); };
    options.afterFrame[310] = [](RunnerTestWatch& w) { EXPECT_EQ(Ship(w, "image_alpha"), 1); };
    options.afterFrame[400] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "screen_scrolling"), 1);
        onScreen = Ship(w, "x") - Global(w, "x_camera_begin");
        w.SetGlobal("highscore", 1234);
    };
    options.afterFrame[410] = [](RunnerTestWatch& w) { w.SetGlobal("highscore", 123456789); };
    double at400 = 0;
    options.afterFrame[401] = [&](RunnerTestWatch& w) { at400 = Global(w, "x_camera_begin"); };
    options.afterFrame[420] = [&](RunnerTestWatch& w) {
        EXPECT_DOUBLE_EQ(Global(w, "x_camera_begin") - at400, 19 * 0.5);
        EXPECT_DOUBLE_EQ(Ship(w, "x") - Global(w, "x_camera_begin"), onScreen);
        EXPECT_EQ(Global(w, "x_camera_end"), Global(w, "x_camera_begin") + 640);
    };
    const RunnerTestResult run = Run(options);

    // Blinks every 6 steps: 0.2 and 1 in turn.
    int changes = 0, last = -1;
    for (size_t i = 1; i < alphas.size(); ++i) {
        if (alphas[i] == alphas[i - 1]) continue;
        EXPECT_TRUE(std::abs(alphas[i] - 0.2) < 1e-6 || alphas[i] == 1) << alphas[i];
        if (last >= 0) EXPECT_EQ(int(i) - last, 6);
        last = int(i);
        ++changes;
    }
    EXPECT_GE(changes, 5);

    const RunnerTextDraw* first = run.FindText("BONUS LEVEL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 320);
    EXPECT_EQ(first->y, 170);
    EXPECT_NEAR(first->alpha, 0.04, 1e-6);
    EXPECT_NE(run.FindText("BONUS LEVEL", first->frame + 299), nullptr);
    EXPECT_EQ(run.FindText("BONUS LEVEL", first->frame + 300), nullptr);
    EXPECT_NE(run.FindText("00001234", 405), nullptr);
    EXPECT_NE(run.FindText("123456789", 415), nullptr);
    EXPECT_FALSE(FramesOf(g_sounds, 2).empty());  // the stage music
}

// A game whose room order starts in the stage or in a level: its first steps meet the music's group
// still loading (held here until step 5); the song starts once the group has loaded, and nothing
// tries it before (no "not loaded" error).
TEST_F(EscapeStage, TheSongOfAFirstRoomStartsOnceTheMusicHasLoaded) {
    const struct {
        const char* room;
        int song;
    } cases[] = {{"rm_secret", assets::sound::snd_song_secret}, {"rm_level_1", assets::sound::snd_song_level_1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        const std::string data =
            level_test::BuildContentData(level_test::TempDir(std::string("first-") + c.room), "", c.room);
        ASSERT_FALSE(data.empty());
        level_test::MusicLoadHold hold;
        bool playing = false, loadedBeforeRelease = true;
        RunnerTestOptions options;
        options.dataFile = data;
        options.frames = 60;
        options.afterFrame[5] = [&](RunnerTestWatch&) {
            loadedBeforeRelease = game::CallBool(nullptr, "audio_group_is_loaded", {1});
            hold.Release();
        };
        options.afterFrame[60] = [&](RunnerTestWatch&) {
            playing = game::CallBool(game::FirstOf(nullptr, assets::object::obj_pause), "audio_is_playing", {c.song});
        };
        const RunnerTestResult run = Run(options);
        EXPECT_FALSE(loadedBeforeRelease) << "the group was held loading until step 5";
        EXPECT_TRUE(playing);
        EXPECT_FALSE(run.Logged("is not loaded", true)) << run.Text();
    }
}

// While the player holds the high score (a fresh settings folder starts it at 0), HI shows the same
// number as 1P in every frame, also the frame a kill adds its points (the step has already raised the
// stored high score by then). Played: F2, the ship up into wave 1's lane and fire held.
TEST_F(EscapeStage, WhileThePlayerHoldsTheHighScoreHiMatchesTheScoreEveryFrame) {
    RunnerTestOptions options;
    options.frames = 500;
    options.input = PlayWaveOne(options.frames);
    options.traceText = true;
    const RunnerTestResult run = Run(options);
    std::map<int, std::string> score, hi;
    for (const RunnerTextDraw& t : run.texts) {
        if (t.y != 12) continue;
        if (t.x == 40) score[t.frame] = t.text;
        if (t.x == 290) hi[t.frame] = t.text;
    }
    int scored = 0;
    for (const auto& [frame, text] : score) {
        EXPECT_EQ(hi[frame], text) << "frame " << frame;
        scored += text != "00000000" ? 1 : 0;
    }
    EXPECT_GT(scored, 0);
}

// The same play with its sounds mixed as a device would take them, in float samples: the song, the
// volleys of the ship and its two satellites, the explosions and the pickups stay within [-1, 1].
TEST_F(EscapeStage, TheStagesMixStaysWithinFullScale) {
    constexpr int kFramesPerStep = 800;  // 48,000 frames a second at 60 steps
    float peak = 0;
    RunnerTestOptions options;
    options.frames = 1300;
    options.input = PlayWaveOne(options.frames);
    options.beforeFirstRoom = [](RunnerTestWatch&) {
        auto* device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
        device->format = AL_FORMAT_STEREO_FLOAT32;
        Mixer_SetupSpeakers(device);
    };
    for (int f = 1; f <= options.frames; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch&) {
            auto* device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
            const float* block = static_cast<const float*>(device->MixBlock(kFramesPerStep));
            for (int i = 0; i < 2 * kFramesPerStep; ++i) peak = std::max(peak, std::fabs(block[i]));
        };
    Run(options);
    EXPECT_GT(FramesOf(g_sounds, 16).size() + FramesOf(g_sounds, 5).size(), 5u);  // explosions were heard
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 1.0f);
}

// Steering after the fly-in: the left and top bounds, up and down together pushing right with the
// up tilt, then the right and bottom bounds.
TEST_F(EscapeStage, TheShipSteersInsideTheViewAndUpWithDownPushesItRight) {
    std::vector<RunnerTestInput> in;
    Hold(in, 205, 260, kKeyLeft);
    Hold(in, 205, 290, kKeyUp);
    Hold(in, 280, 290, kKeyDown);
    Hold(in, 295, 530, kKeyRight);
    Hold(in, 295, 530, kKeyDown);
    RunnerTestOptions options;
    options.frames = 530;
    options.input = in;
    double x283 = 0;
    options.afterFrame[259] = [](RunnerTestWatch& w) { EXPECT_EQ(Ship(w, "x"), Global(w, "x_camera_begin") + 22); };
    options.afterFrame[283] = [&](RunnerTestWatch& w) { x283 = Ship(w, "x"); };
    options.afterFrame[288] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Ship(w, "x"), x283 + 5);
        EXPECT_EQ(Ship(w, "y"), 22);
        EXPECT_EQ(Ship(w, "sprite_index"), 130);
    };
    options.afterFrame[529] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Ship(w, "x"), Global(w, "x_camera_end") - 26);
        EXPECT_EQ(Ship(w, "y"), 338);
        EXPECT_EQ(Ship(w, "sprite_index"), 63);
    };
    Run(options);
}

// Z held: a volley at once and every 8 steps, each gun's shots where the guns put them; every shot
// flies 8 pixels a step and ends past the view's right edge; laser and vanish hold their last frame.
TEST_F(EscapeStage, EachGunFiresItsVolleyEveryEightStepsAndTheShotsLeaveAtTheRightEdge) {
    std::vector<RunnerTestInput> in;
    Hold(in, 190, 245, kKeyZ);
    RunnerTestOptions options;
    options.frames = 310;
    options.input = in;
    const char* const kShots[] = {"obj_secret_bullet_single", "obj_secret_bullet_double", "obj_secret_bullet_triple",
                                  "obj_secret_bullet_laser", "obj_secret_bullet_vanish"};
    const double kDx[] = {20, 20, 22, 20, 20}, kDy[] = {1, -3, 1, 1, 1};
    const int kCount[] = {1, 1, 3, 1, 1};
    int gun = 0;
    std::vector<int> volleys;
    for (int f = 190; f <= 250; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            const std::vector<int> shots = FramesOf(g_sounds, kSoundShot);
            if (shots.empty() || shots.back() != f || gun >= 5) return;
            SCOPED_TRACE(kShots[gun]);
            volleys.push_back(f);
            EXPECT_EQ(w.Count(kShots[gun]), kCount[gun]);
            // Made in the ship's step, then moved 8 pixels along its direction by the motion stage.
            const double dx = w.Var(kShots[gun], "x").value_or(0) - (Ship(w, "x") + kDx[gun]);
            const double dy = w.Var(kShots[gun], "y").value_or(0) - (Ship(w, "y") + kDy[gun]);
            EXPECT_NEAR(std::hypot(dx, dy), 8, 1e-3);
            EXPECT_GT(dx, 7);
            ++gun;
            w.SetVar("obj_player_vosk", "type_bullet", gun);
        };
    }
    options.afterFrame[kFlyInEnd + 4 * 8 + 30] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_secret_bullet_vanish", "image_speed").value_or(-1), 0);
        EXPECT_NEAR(w.Var("obj_secret_bullet_vanish", "image_index").value_or(-1), 5, 0.51);
    };
    options.afterFrame[310] = [&](RunnerTestWatch& w) {
        for (const char* shot : kShots) EXPECT_EQ(w.Count(shot), 0) << shot;
    };
    Run(options);
    ASSERT_EQ(volleys.size(), 5u);
    EXPECT_EQ(volleys[0], kFlyInEnd);  // fire held through the fly-in: its last step fires
    for (size_t i = 1; i < volleys.size(); ++i) EXPECT_EQ(volleys[i] - volleys[i - 1], 8);
}

// Alarm 0 brings a pickup every 1,800 steps at the view's right edge (the test brings the first one
// forward); it drifts 2 pixels a step. Each kind does its row when the ship touches it: the test
// lays pickups of each kind on the ship in turn.
TEST_F(EscapeStage, WeaponPickupsComeEveryHalfMinuteAndEachKindDoesItsRow) {
    const struct {
        double type;
        const char* what;  // "max_speed", "type_bullet" (and global cur_gun) or "bomb"
        double value;
    } rows[] = {{0, "max_speed", 3.7}, {0, "max_speed", 4.7}, {0, "max_speed", 4.7}, {1, "type_bullet", 1},
                {2, "type_bullet", 2}, {3, "type_bullet", 3}, {4, "type_bullet", 4}, {5, "bomb", 4}};
    constexpr int kFirst = 210, kEvery = 4;
    static const game::Value kBattlefield(std::string("battlefield"));
    RunnerTestOptions options;
    options.frames = kFirst + kEvery * int(std::size(rows)) + 2;
    options.traceText = true;
    double firstX = 0;
    auto alarm0 = [] {
        CInstance* controller = game::FirstOf(nullptr, assets::object::obj_level_8);
        return controller == nullptr ? -1 : game::CallReal(controller, "alarm_get", {0});
    };
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        EXPECT_NEAR(alarm0(), 1800 - 1, 1);
        EXPECT_EQ(w.Count("obj_pu_secret"), 0);
        game::Call(game::FirstOf(nullptr, assets::object::obj_level_8), "alarm_set", {0, 1});
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        ASSERT_EQ(w.Count("obj_pu_secret"), 1);
        EXPECT_NEAR(alarm0(), 1800, 1);  // re-armed
        firstX = w.Var("obj_pu_secret", "x").value_or(0);
        EXPECT_GE(firstX, Global(w, "x_camera_end") + 40 - 2 - 1);
        EXPECT_LE(firstX, Global(w, "x_camera_end") + 40);
        const double y = w.Var("obj_pu_secret", "y").value_or(0);
        EXPECT_TRUE(y >= 50 && y <= 300 && y == std::floor(y)) << y;
    };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_pu_secret", "x").value_or(0), firstX - 2);
        w.Destroy("obj_pu_secret");  // it would cross the ship's fly-in
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const int at = kFirst + kEvery * int(i);
        const auto& row = rows[i];
        options.afterFrame[at] = [row](RunnerTestWatch& w) {
            ASSERT_EQ(w.Count("obj_pu_secret"), 0);
            CInstance* ship = game::FirstOf(nullptr, assets::object::obj_player_vosk);
            ASSERT_NE(ship, nullptr);
            CInstance* pickup = game::InstanceOf(game::Call(
                ship, "instance_create_layer", {Ship(w, "x"), Ship(w, "y"), kBattlefield, assets::object::obj_pu_secret}));
            ASSERT_NE(pickup, nullptr);
            game::Set(pickup, "type", row.type);
        };
        options.afterFrame[at + 2] = [row, i](RunnerTestWatch& w) {
            SCOPED_TRACE(i);
            EXPECT_EQ(w.Count("obj_pu_secret"), 0);
            if (std::string(row.what) == "bomb") {
                EXPECT_EQ(Global(w, "bomb"), row.value);
            } else {
                EXPECT_NEAR(Ship(w, row.what), row.value, 1e-9);
            }
            if (std::string(row.what) == "type_bullet") EXPECT_EQ(Global(w, "cur_gun"), row.value);
        };
    }
    const RunnerTestResult run = Run(options);
    EXPECT_EQ(FramesOf(g_sounds, kSoundPickup).size(), std::size(rows));
    EXPECT_NE(run.FindText("[04]", options.frames), nullptr);  // the bombs
}

// X after the protection: the grenade, its burst 51 steps later into the blast at the view's centre
// for 150 steps, the view held meanwhile, a white pulse every 20 steps; presses while protected or
// within 200 steps of a bomb do nothing.
TEST_F(EscapeStage, TheBombBurstsIntoABlastThatHoldsTheStageForItsSteps) {
    std::vector<RunnerTestInput> in;
    Tap(in, 250, kKeyX);  // still protected
    Tap(in, 330, kKeyX);
    Tap(in, 450, kKeyX);  // within 200 steps of the bomb
    RunnerTestOptions options;
    options.frames = 600;
    options.input = in;
    int thrown = 0;
    std::vector<double> flashes;
    double heldView = -1;
    options.afterFrame[320] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "bomb"), 3);
        EXPECT_EQ(w.Count("obj_secret_grenade"), 0);
    };
    for (int f = 321; f <= 600; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (thrown == 0 && w.Count("obj_secret_grenade") == 1) {
                thrown = f;
                EXPECT_EQ(Global(w, "bomb"), 2);
                EXPECT_EQ(w.Var("obj_secret_grenade", "speed").value_or(0), 4);
            }
            if (w.Count("obj_secret_explosion") == 1) {
                flashes.push_back(w.Var("obj_secret_explosion", "flash_alpha").value_or(-1));
                EXPECT_EQ(Global(w, "is_special"), 1);
                EXPECT_EQ(w.Var("obj_secret_explosion", "x").value_or(0), Global(w, "x_camera_center"));
                EXPECT_EQ(w.Var("obj_secret_explosion", "y").value_or(0), Global(w, "y_camera_center") + 10);
                // The view's globals trail the view by a step: the burst's step still scrolled.
                if (flashes.size() == 2) heldView = Global(w, "x_camera_begin");
                if (flashes.size() > 2) EXPECT_EQ(Global(w, "x_camera_begin"), heldView);
            }
        };
    }
    options.afterFrame[600] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "bomb"), 2);
        EXPECT_EQ(Global(w, "is_special"), 0);
        EXPECT_EQ(Global(w, "screen_scrolling"), 1);
    };
    Run(options);
    ASSERT_GT(thrown, 0);
    EXPECT_EQ(FramesOf(g_sounds, kSoundThrow), std::vector<int>{thrown});
    EXPECT_EQ(FramesOf(g_sounds, kSoundBurst), (std::vector<int>{thrown + 51, thrown + 51}));
    EXPECT_GE(flashes.size(), 150u);
    EXPECT_LE(flashes.size(), 151u);
    int pulses = 0, last = -1;
    for (size_t i = 0; i < flashes.size(); ++i) {
        if (std::abs(flashes[i] - 0.95) > 1e-9) continue;
        if (last >= 0) EXPECT_EQ(int(i) - last, 20);
        last = int(i);
        ++pulses;
    }
    EXPECT_GE(pulses, 7);
}

// P freezes the ship, its shots and the banner under "PAUSED" until P again; F2 twice leaves the
// ship mortal, F4 in wave 1 creates nothing, F5 and F6 are saved at once.
TEST_F(EscapeStage, PauseFreezesTheStageAndTheFunctionKeysDoTheirOwn) {
    std::vector<RunnerTestInput> in;
    Tap(in, 10, kKeyF2);
    Tap(in, 20, kKeyF2);
    Tap(in, 30, kKeyF4);
    Tap(in, 40, kKeyF5);
    Tap(in, 50, kKeyF6);
    Hold(in, 203, 215, kKeyZ);
    Tap(in, 220, kKeyP);
    Tap(in, 260, kKeyP);
    RunnerTestOptions options;
    options.frames = 270;
    options.input = in;
    options.traceText = true;
    options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetGlobal("wave", 1); };
    options.afterFrame[15] = [](RunnerTestWatch& w) { EXPECT_EQ(Global(w, "invincible"), 1); };
    options.afterFrame[25] = [](RunnerTestWatch& w) { EXPECT_EQ(Global(w, "invincible"), 0); };
    options.afterFrame[35] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_secret_mini_boss"), 0);
        // F4 ran Alarm 4 at once, which re-armed itself to ten seconds.
        CInstance* controller = game::FirstOf(nullptr, assets::object::obj_level_8);
        ASSERT_NE(controller, nullptr);
        const double left = game::CallReal(controller, "alarm_get", {4});
        EXPECT_TRUE(left > 590 && left < 600) << left;
    };
    double shotX = 0, shipX = 0;
    options.afterFrame[230] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "pause"), 1);
        shotX = w.Var("obj_secret_bullet_single", "x").value_or(0);
        shipX = Ship(w, "x");
    };
    options.afterFrame[250] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_secret_bullet_single", "x").value_or(-1), shotX);
        EXPECT_EQ(Ship(w, "x"), shipX);
    };
    options.afterFrame[268] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "pause"), 0);
        EXPECT_GT(w.Var("obj_secret_bullet_single", "x").value_or(-1), shotX);
    };
    const RunnerTestResult run = Run(options);
    EXPECT_NE(run.FindText("PAUSED", 240), nullptr);
    EXPECT_EQ(run.FindText("BONUS LEVEL", 240), nullptr);
    EXPECT_NE(run.FindText("BONUS LEVEL", 265), nullptr);
    const std::string settings = ReadFile(level_test::SaveArea() / "vosk.ini");
    EXPECT_NE(settings.find("scanlines"), std::string::npos) << settings;
    EXPECT_NE(settings.find("fullscreen"), std::string::npos) << settings;
}

// A new game's stage left to its own enemies (no input: the waves ram the idle ship): three lives,
// then CONTINUE [5] ?; YES gives three lives and a score of 0 with four continues left; three lives
// more, CONTINUE [4] ?, NO: GAME OVER, its sound once, and on the sequence's 401st step the high
// score written and the boot room asked for. The score is set while the question is up only so that
// the file's number is known exactly; how kills raise it is the HI test's.
TEST_F(EscapeStage, LostLivesAskToContinueYesPlaysOnAndNoEndsInGameOver) {
    constexpr int kFirstAsk = kContinueAsk, kSecondAsk = kContinueAsk2;
    std::vector<RunnerTestInput> in;
    Tap(in, kFirstAsk + 10, kKeyRight);  // YES
    Tap(in, kFirstAsk + 20, kKeyZ);
    Tap(in, kSecondAsk + 10, kKeyRight);  // YES
    Tap(in, kSecondAsk + 20, kKeyRight);  // NO
    Tap(in, kSecondAsk + 30, kKeyZ);
    RunnerTestOptions options;
    options.frames = kSecondAsk + 30 + 420;
    options.input = in;
    options.traceText = true;
    std::vector<int> asks, deaths;
    int gameOver = 0;
    bool askedLast = false;
    double lastLives = 3;
    for (int f = 1; f <= options.frames; ++f)
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (w.Count("obj_level_8") == 0) return;
            if (w.Lives() < lastLives) deaths.push_back(f);
            lastLives = w.Lives();
            const bool asking = Global(w, "continue_game") == 1;
            if (asking && !askedLast) asks.push_back(f);
            askedLast = asking;
            if (gameOver == 0 && Global(w, "game_over") == 1) gameOver = f;
        };
    options.afterFrame[kFirstAsk + 5] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "continue_game"), 1);
        w.SetScore(1234);
    };
    options.afterFrame[kFirstAsk + 22] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Global(w, "continue_game"), 0);
        EXPECT_EQ(w.Lives(), 3);
        EXPECT_EQ(w.Score(), 0);
        EXPECT_EQ(Global(w, "continue_times"), 4);
    };
    options.afterFrame[kSecondAsk + 5] = [](RunnerTestWatch& w) { EXPECT_EQ(Global(w, "continue_game"), 1); };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0], kFirstAsk);
    EXPECT_EQ(asks[1], kSecondAsk);
    EXPECT_EQ(deaths.size(), 6u);
    EXPECT_NE(run.FindText("CONTINUE [5] ?", kFirstAsk + 1), nullptr);
    EXPECT_NE(run.FindText("CONTINUE [4] ?", kSecondAsk + 1), nullptr);
    EXPECT_EQ(gameOver, kSecondAsk + 30);
    // The sequence's first step is the frame NO was answered in: its sound then, its 401st step asks
    // for the boot room.
    EXPECT_EQ(FramesOf(g_sounds, 19), std::vector<int>{gameOver});
    ASSERT_EQ(g_rooms.size(), 1u);
    EXPECT_EQ(g_rooms[0].what, 0);
    EXPECT_EQ(g_rooms[0].frame, gameOver + 400);
    const std::string settings = ReadFile(level_test::SaveArea() / "vosk.ini");
    EXPECT_NE(settings.find("highscore=\"1234"), std::string::npos) << settings;
}

// Esc pauses the stage under the quit dialog at the view's centre: NO goes back to the stage, YES to
// the main menu with the title music.
TEST_F(EscapeStage, EscapeOpensTheQuitDialogWhoseNoResumesAndYesLeavesForTheMenu) {
    std::vector<RunnerTestInput> in;
    Tap(in, 10, kKeyEscape);
    Tap(in, 14, kKeyZ);
    Tap(in, 30, kKeyEscape);
    Tap(in, 33, kKeyLeft);
    Tap(in, 36, kKeyZ);
    RunnerTestOptions options;
    options.frames = 40;
    options.input = in;
    options.afterFrame[12] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_quit_confirm"), 1);
        EXPECT_EQ(Global(w, "pause"), 1);
        EXPECT_EQ(w.Var("obj_quit_confirm", "x").value_or(0), Global(w, "x_camera_center"));
    };
    options.afterFrame[20] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_quit_confirm"), 0);
        EXPECT_EQ(Global(w, "pause"), 0);
        EXPECT_EQ(Global(w, "begin_quit"), 0);
    };
    Run(options);
    ASSERT_EQ(g_rooms.size(), 1u);
    EXPECT_EQ(g_rooms[0].what, 1);
    EXPECT_EQ(FramesOf(g_sounds, kSoundTitle), std::vector<int>{g_rooms[0].frame});
}

}  // namespace
