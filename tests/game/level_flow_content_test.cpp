// The level flow as the game ships it: the data file built from content/, a level room started first
// through the test entry after the game's start script, keys pressed by the input script, the game
// read and set by the watch between frames, and the HUD read from the text trace. Until the player
// moves by itself, the watch moves obj_player and plays its death.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "level_game_support.h"
#include "runner/test_entry.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEscape = 0x1B, kF5 = 0x74, kF6 = 0x75;
constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0x00FFFF, kRed = 0x0000FF;  // 0xBBGGRR

class LevelFlowContent : public GameRunTest {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    // The shipped data file with the leaderboard library beside it, as the game's bundle has it, with
    // the test rooms of tests/content merged in (the shipped rooms stay as they are).
    static void SetUpTestSuite() {
        GameRunTest::SetUpTestSuite();
        s_dir = level_test::TempDir("level-content");
        s_data = level_test::BuildContentData(s_dir, (fs::path(QP_SOURCE_DIR) / "tests" / "content").string());
        ASSERT_NE(s_data, "");
        fs::copy_file(QP_LEADERBOARD_LIBRARY, fs::path(s_dir) / "libleaderboard.so");
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // A run of `frames` frames in `room`, the game's flow having set global.level to `level`.
    RunnerTestResult Run(const std::string& room, int level, int frames, RunnerTestOptions options = {}) {
        level_test::GameModuleForTest module({});
        options.dataFile = s_data;
        options.frames = frames;
        options.firstRoom = room;
        options.traceText = true;
        const auto before = options.beforeFirstRoom;
        options.beforeFirstRoom = [level, before](RunnerTestWatch& w) {
            w.SetGlobal("level", level);
            if (before) before(w);
        };
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_EQ(run.framesRun, frames);
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();  // no script error
        return run;
    }

    // The texts drawn in a frame at a position.
    static std::vector<RunnerTextDraw> TextsAt(const RunnerTestResult& run, int frame, float x, float y) {
        std::vector<RunnerTextDraw> out;
        for (const RunnerTextDraw& t : run.texts)
            if (t.frame == frame && t.x == x && t.y == y) out.push_back(t);
        return out;
    }
    static int Drawn(const RunnerTestResult& run, const std::string& text) {
        int count = 0;
        for (const RunnerTextDraw& t : run.texts) count += t.text == text ? 1 : 0;
        return count;
    }

    // The player's return after a death: where and after which frame it was made again.
    struct Return {
        int frame = 0;
        double x = 0, y = 0;
        int balloons = 0;  // obj_balloon instances then (the controller's line)
    };
    // The player dies after frame `death` as its own Destroy would have it (the controller counts 120
    // steps, two lives left); the watch looks for its return up to `last`.
    static void DieAfter(RunnerTestOptions& options, int death, int last, Return* back) {
        const auto before = options.afterFrame[death];
        options.afterFrame[death] = [before](RunnerTestWatch& w) {
            if (before) before(w);
            w.Destroy("obj_player");
            w.SetVar("obj_level", "respawn_delay", 120);
            w.SetGlobal("respawn_dialog", 1);
            w.SetLives(2);
        };
        for (int frame = death + 1; frame <= last; ++frame) {
            options.afterFrame[frame] = [back](RunnerTestWatch& w) {
                if (back->frame != 0 || w.Count("obj_player") == 0) return;
                *back = {w.Frame(), w.Var("obj_player", "x").value_or(0), w.Var("obj_player", "y").value_or(0),
                         w.Count("obj_balloon")};
            };
        }
    }

    static std::string s_dir, s_data;
};
std::string LevelFlowContent::s_dir, LevelFlowContent::s_data;

TEST_F(LevelFlowContent, TheHudShowsScoreLivesAndOxygenAndTheBannerPulsesThreeHundredFramesInTheFirstLevel) {
    struct Case {
        double score, lives, oxygen;
        bool damage;
        const char* scoreText;
        const char* livesText;
        const char* oxygenText;
        uint32_t colour;
    };
    const std::vector<Case> cases = {
        {123, 3, 100, false, "00000123", "[03]", "[100]", kWhite},
        {123456789, 12, 40, false, "123456789", "[12]", "[40]", kWhite},
        {0, 0, 39, false, "00000000", "[00]", "[39]", kYellow},
        {0, 3, 21, false, "00000000", "[03]", "[21]", kYellow},
        {0, 3, 20, false, "00000000", "[03]", "[20]", kRed},
        {0, 3, 99, true, "00000000", "[03]", "[99]", kRed},
    };
    RunnerTestOptions options;
    for (size_t i = 0; i < cases.size(); ++i) {
        options.afterFrame[int(i) + 1] = [c = cases[i]](RunnerTestWatch& w) {
            w.SetScore(c.score);
            w.SetLives(c.lives);
            w.SetVar("obj_player", "o2_timer", c.oxygen);  // the player's step publishes global.oxygen
            w.SetGlobal("player_damage", c.damage ? 1 : 0);
        };
    }
    const RunnerTestResult run = Run("rm_level_1", 1, 303, options);
    for (size_t i = 0; i < cases.size(); ++i) {
        const int frame = int(i) + 2;  // the values set after a frame show in the next
        SCOPED_TRACE(cases[i].scoreText);
        const std::vector<RunnerTextDraw> score = TextsAt(run, frame, 40, 12);
        const std::vector<RunnerTextDraw> lives = TextsAt(run, frame, 39, 35);
        const std::vector<RunnerTextDraw> oxygen = TextsAt(run, frame, 127, 35);
        ASSERT_EQ(score.size(), 1u);
        ASSERT_EQ(lives.size(), 1u);
        ASSERT_EQ(oxygen.size(), 1u);
        EXPECT_EQ(score[0].text, cases[i].scoreText);
        EXPECT_EQ(lives[0].text, cases[i].livesText);
        EXPECT_EQ(oxygen[0].text, cases[i].oxygenText);
        EXPECT_EQ(oxygen[0].colour, cases[i].colour);
        // The HUD is written in a sprite font the start script's font holder made, not the built-in one.
        EXPECT_GE(score[0].font, 0);
        EXPECT_EQ(oxygen[0].font, score[0].font);
    }
    // Red oxygen pulses: its alpha stays within 0 .. 1 and changes from frame to frame.
    EXPECT_GE(TextsAt(run, 6, 127, 35)[0].alpha, 0);
    EXPECT_LE(TextsAt(run, 6, 127, 35)[0].alpha, 1);
    EXPECT_NE(TextsAt(run, 6, 127, 35)[0].alpha, TextsAt(run, 7, 127, 35)[0].alpha);
    // The banner: frames 1 to 300, centred at (320, 170).
    int banners = 0, last = 0;
    for (const RunnerTextDraw& t : run.texts) {
        if (t.text != "LEVEL 1") continue;
        ++banners, last = t.frame;
        EXPECT_EQ(t.x, 320);
        EXPECT_EQ(t.y, 170);
    }
    EXPECT_EQ(banners, 300);
    EXPECT_EQ(last, 300);
}

TEST_F(LevelFlowContent, TheFirstLevelRaisesTheAlertAtItsEndAndStartsTheBossPartAfter452Steps) {
    // The player walks right 2 px a step from 7700; the view eases 10 % a step from the room's first
    // view (0) towards the clamped target 8000 - 640.
    std::vector<double> windowEnd;
    int alertFrame = 0, bossFrame = 0;
    double respawnX = 0, respawnY = 0;
    std::vector<double> alphas;
    RunnerTestOptions options;
    options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 7700); };
    const int frames = 560;
    for (int frame = 1; frame <= frames; ++frame) {
        options.afterFrame[frame] = [&](RunnerTestWatch& w) {
            const double x = w.Var("obj_player", "x").value_or(0);
            if (x < 7800) w.SetVar("obj_player", "x", x + 2);
            windowEnd.push_back(w.Global("x_camera_end").value_or(0));
            if (alertFrame == 0 && w.Global("alert_time").value_or(0) != 0) {
                alertFrame = w.Frame();
                respawnX = w.Global("respawn_point_x").value_or(0);
                respawnY = w.Global("respawn_point_y").value_or(0);
            }
            if (bossFrame == 0 && w.Global("boss_time").value_or(0) != 0) bossFrame = w.Frame();
            if (w.Count("obj_alert_time") > 0) alphas.push_back(w.Var("obj_alert_time", "image_alpha").value_or(-1));
        };
    }
    const RunnerTestResult run = Run("rm_level_1", 1, frames, options);
    // The camera's window of a step is the view the step started from: it lags the view by one.
    ASSERT_GT(windowEnd.size(), 2u);
    EXPECT_NEAR(windowEnd[0], 640, 1e-3);
    EXPECT_NEAR(windowEnd[1], 640 + 7360 * 0.1, 1e-3);
    EXPECT_NEAR(windowEnd[2], 640 + 7360 * 0.19, 1e-3);
    // The alert comes in the step whose window first reaches 7999: the view came within a pixel of
    // 7360 after n steps, 7360 * 0.9^n <= 1, n = 85.
    int reached = 0;
    while (reached < int(windowEnd.size()) && windowEnd[size_t(reached)] < 7999 - 1e-5) ++reached;
    EXPECT_EQ(reached + 1, 86);
    EXPECT_EQ(alertFrame, 86);
    EXPECT_EQ(respawnX, 7484);
    EXPECT_EQ(respawnY, 255);
    EXPECT_EQ(bossFrame - alertFrame, 452);
    // The sign blinks every 10 steps and says so once a frame until the boss part starts.
    ASSERT_GT(alphas.size(), 30u);
    EXPECT_FLOAT_EQ(alphas[0], 1);
    EXPECT_FLOAT_EQ(alphas[1], 0.2f);
    EXPECT_FLOAT_EQ(alphas[10], 0.2f);
    EXPECT_FLOAT_EQ(alphas[11], 1);
    EXPECT_EQ(Drawn(run, "ALERT!"), 452);
    // The HUD after the boss part started, with the start script's new-game values.
    EXPECT_EQ(TextsAt(run, frames, 40, 12).at(0).text, "00000000");
    EXPECT_EQ(TextsAt(run, frames, 39, 35).at(0).text, "[03]");
    EXPECT_EQ(TextsAt(run, frames, 127, 35).at(0).text, "[99]");
}

TEST_F(LevelFlowContent, TheSecondLevelsAlertWindowIsMetInsideItAndWhenAStepCrossesIt) {
    struct Case {
        double from, to;
        bool alert;
    };
    for (const Case& c : {Case{4579, 4579, true}, Case{4580, 4580, true}, Case{4578, 4578, false},
                          Case{4581, 4581, false}, Case{4577, 4581, true}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        bool alert = false;
        RunnerTestOptions options;
        options.beforeFirstRoom = [c](RunnerTestWatch& w) {
            w.SetVar("obj_player", "x", c.from);
            w.SetVar("obj_player", "y", 1311);
        };
        options.afterFrame[2] = [c](RunnerTestWatch& w) { w.SetVar("obj_player", "x", c.to); };
        options.afterFrame[3] = [&](RunnerTestWatch& w) { alert = w.Global("alert_time").value_or(0) != 0; };
        // The controller raises no banner in this room, but the hero's Create does.
        Run("rm_level_2", 2, 3, options);
        EXPECT_EQ(alert, c.alert);
    }
}

TEST_F(LevelFlowContent, ADeathRecreatesThePlayerOnTheHundredTwentiethStepBesideTheTotemItTouched) {
    // The totem of the first level stands at (3872, 296); the player touches it, then dies after step 2.
    double respawnX = 0;
    Return back;
    RunnerTestOptions options;
    options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 3872); };
    options.afterFrame[2] = [&](RunnerTestWatch& w) { respawnX = w.Global("respawn_point_x").value_or(0); };
    DieAfter(options, 2, 125, &back);
    Run("rm_level_1", 1, 125, options);
    EXPECT_EQ(respawnX, 3872 - 64);
    EXPECT_EQ(back.frame, 2 + 120);
    EXPECT_EQ(back.x, 3872 - 64);
    EXPECT_EQ(back.y, 296);  // standing, as the totem is placed
    EXPECT_EQ(back.balloons, 1);  // "Hey dude, take care"
}

TEST_F(LevelFlowContent, OnlyATotemsFirstTouchMovesTheRespawnPoint) {
    // The test room's totems stand at 400 and 800: touched in the order 800, 400, 800, the respawn is
    // beside the one at 400, the last touched for the first time.
    std::vector<double> respawnX;
    Return back;
    RunnerTestOptions options;
    options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 800); };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        respawnX.push_back(w.Global("respawn_point_x").value_or(0));
        w.SetVar("obj_player", "x", 400);
    };
    options.afterFrame[4] = [&](RunnerTestWatch& w) {
        respawnX.push_back(w.Global("respawn_point_x").value_or(0));
        w.SetVar("obj_player", "x", 800);
    };
    options.afterFrame[6] = [&](RunnerTestWatch& w) { respawnX.push_back(w.Global("respawn_point_x").value_or(0)); };
    DieAfter(options, 6, 127, &back);
    Run("rm_test_checkpoints", 1, 127, options);
    EXPECT_EQ(respawnX, (std::vector<double>{800 - 64, 400 - 64, 400 - 64}));
    EXPECT_EQ(back.frame, 6 + 120);
    EXPECT_EQ(back.x, 400 - 64);
}

TEST_F(LevelFlowContent, WithoutContinuesTheGameIsOverAfterFourHundredFramesWithTheHighScoreSaved) {
    const fs::path save = level_test::FreshSaveArea();
    bool continueAsked = false;
    int introAt = 0;
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.Destroy("obj_player");
        w.SetScore(4321);
        w.SetLives(0);
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        continueAsked = w.Global("continue_game").value_or(0) != 0;
        // The continue screen's NO with no continues left.
        w.SetGlobal("continue_game", 0);
        w.SetGlobal("continue_times", 0);
    };
    for (int frame = 400; frame <= 406; ++frame) {
        options.afterFrame[frame] = [&](RunnerTestWatch& w) {
            if (introAt == 0 && w.Count("obj_intro") > 0) introAt = w.Frame();
        };
    }
    const RunnerTestResult run = Run("rm_level_1", 1, 406, options);
    EXPECT_TRUE(continueAsked);
    EXPECT_EQ(Drawn(run, "GAME OVER"), 401);
    // The first room of the order runs again: the room changes as the 401st GAME OVER frame ends.
    EXPECT_EQ(introAt, 2 + 401);
    std::ifstream ini(save / "vosk.ini");
    const std::string saved((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("highscore=\"4321"), std::string::npos) << saved;
    std::ifstream board(save / "leaderboard_scores.json");
    const std::string rows((std::istreambuf_iterator<char>(board)), std::istreambuf_iterator<char>());
    EXPECT_NE(rows.find("4321"), std::string::npos) << rows;
}

TEST_F(LevelFlowContent, EscapeAsksToQuitOnceAtTheCameraCentreAndNotDuringAContinue) {
    struct Case {
        const char* room;
        int level;
        bool continuing;
        int dialogs;
    };
    for (const Case& c : {Case{"rm_level_1_out", 2, false, 1}, Case{"rm_level_1", 1, false, 1},
                          Case{"rm_level_1", 1, true, 0}}) {
        SCOPED_TRACE(std::string(c.room) + (c.continuing ? " continuing" : ""));
        int dialogs = -1, balloons = -1;
        double x = 0, y = 0, centreX = -1, centreY = -1;
        RunnerTestOptions options;
        options.input = {RunnerTestInput::Key(3, kEscape, true), RunnerTestInput::Key(4, kEscape, false),
                         RunnerTestInput::Key(5, kEscape, true)};  // again, with the dialog up
        options.afterFrame[2] = [c](RunnerTestWatch& w) {
            if (!c.continuing) return;
            w.SetGlobal("continue_game", 1);
            w.SetLives(0);
        };
        options.afterFrame[3] = [&](RunnerTestWatch& w) {
            centreX = w.Global("x_camera_center").value_or(0);
            centreY = w.Global("y_camera_center").value_or(0);
        };
        options.afterFrame[5] = [&](RunnerTestWatch& w) {
            dialogs = w.Count("obj_quit_confirm");
            balloons = w.Count("obj_balloon");
            x = w.Var("obj_quit_confirm", "x").value_or(0);
            y = w.Var("obj_quit_confirm", "y").value_or(0);
        };
        Run(c.room, c.level, 5, options);
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(balloons, c.dialogs);  // "Hey, wait!"
        if (c.dialogs == 0) continue;
        // The exit room's camera stands still: the dialog places itself at (320, 170) there.
        const bool exitRoom = std::string(c.room) == "rm_level_1_out";
        EXPECT_EQ(x, exitRoom ? 320 : centreX);
        EXPECT_EQ(y, exitRoom ? 170 : centreY);
    }
}

TEST_F(LevelFlowContent, FiveAndSixFlipScanlinesAndFullScreenOncePerPressAndSaveThem) {
    const fs::path save = level_test::FreshSaveArea();
    double scanlines = -1, fullscreen = -1;
    RunnerTestOptions options;
    // F5 held over three frames flips once; F6 once.
    options.input = {RunnerTestInput::Key(2, kF5, true), RunnerTestInput::Key(5, kF5, false),
                     RunnerTestInput::Key(6, kF6, true), RunnerTestInput::Key(7, kF6, false)};
    options.afterFrame[8] = [&](RunnerTestWatch& w) {
        scanlines = w.Global("scanlines").value_or(-1);
        fullscreen = w.Global("fullscreen").value_or(-1);
    };
    Run("rm_level_1", 1, 8, options);
    EXPECT_EQ(scanlines, 1);   // off by default
    EXPECT_EQ(fullscreen, 0);  // on by default
    std::ifstream ini(save / "vosk.ini");
    const std::string saved((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("scanlines=\"1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("fullscreen=\"0"), std::string::npos) << saved;
}

TEST_F(LevelFlowContent, AShakeInTheSeventhLevelEndsOnItsFiftyFourthStepWithTheViewBack) {
    int endedAt = 0;
    double windowBefore = -1, windowAfter = -2;
    RunnerTestOptions options;
    options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetVar("obj_player", "x", 2000); };
    // As the shake script starts it: 30 steps at 5 px, fading by 0.2 a step.
    options.afterFrame[19] = [&](RunnerTestWatch& w) {
        w.SetVar("obj_screen_shake", "shake", 1);
        w.SetVar("obj_screen_shake", "shake_time", 30);
        w.SetVar("obj_screen_shake", "shake_magnitude", 5);
        w.SetVar("obj_screen_shake", "shake_fade", 0.2);
    };
    for (int frame = 20; frame <= 80; ++frame) {
        options.afterFrame[frame] = [&](RunnerTestWatch& w) {
            if (w.Frame() == 20) windowBefore = w.Global("x_camera_begin").value_or(0);
            if (endedAt == 0 && w.Var("obj_screen_shake", "shake").value_or(1) == 0) {
                endedAt = w.Frame() - 19;
                windowAfter = w.Global("x_camera_begin").value_or(0);
            }
        };
    }
    Run("rm_level_7", 7, 80, options);
    EXPECT_EQ(endedAt, 54);
    EXPECT_EQ(windowAfter, windowBefore);
}

TEST_F(LevelFlowContent, APlayerOnAPadIsLiftedOntoTheFloorAndSentToThePartner) {
    // The second level's pad A at (2912, 309), its partner B at (3456, 1333): a pad lifts the player
    // to 13 above itself, which stands it on the floor beneath the pad (y 296 on the floor at 320).
    double y = 0, to = 0, partner = -1;
    RunnerTestOptions options;
    options.beforeFirstRoom = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "x", 2912);
        w.SetVar("obj_player", "y", 320);
    };
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        y = w.Var("obj_player", "y").value_or(0);
        to = w.Global("teleport_to").value_or(0);
        partner = w.Var("obj_teleport_b", "id").value_or(0);
    };
    Run("rm_level_2", 2, 2, options);
    EXPECT_EQ(y, 309 - 13);
    EXPECT_EQ(to, partner);

    // Arrived on pad B, the player walks off it to the right: a lift that sank its feet into the
    // floor would have the tile walls push it back onto the pad at every step.
    double x = 0;
    RunnerTestOptions walk;
    walk.beforeFirstRoom = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "x", 3456);
        w.SetVar("obj_player", "y", 1320);
    };
    walk.input = {RunnerTestInput::Key(120, 0x27, true)};  // once the start pose is over
    walk.afterFrame[220] = [&](RunnerTestWatch& w) {
        x = w.Var("obj_player", "x").value_or(0);
        y = w.Var("obj_player", "y").value_or(0);
    };
    Run("rm_level_2", 2, 220, walk);
    EXPECT_GT(x, 3456 + 64);
    EXPECT_EQ(y, 1333 - 13);
}

TEST_F(LevelFlowContent, TheMenuMoonStartsOverAfter1347StepsAndTheLogoWobblesThirteenFrames) {
    std::vector<double> wobble;
    double moonX = 0;
    int restartAt = 0;
    RunnerTestOptions options;
    for (int frame = 1; frame <= 20; ++frame)
        options.afterFrame[frame] = [&](RunnerTestWatch& w) { wobble.push_back(w.Var("obj_logo_menu", "wobble").value_or(-1)); };
    for (int frame = 1340; frame <= 1348; ++frame) {
        options.afterFrame[frame] = [&](RunnerTestWatch& w) {
            if (restartAt != 0) return;
            if (w.Var("obj_moon_menu", "y").value_or(0) == 96) restartAt = w.Frame();
            else moonX = w.Var("obj_moon_menu", "x").value_or(0);
        };
    }
    Run("rm_menu", 1, 1348, options);
    EXPECT_EQ(restartAt, 1347);
    EXPECT_NEAR(moonX, 640 - 0.4 * 1346, 0.01);
    int wobbling = 0;
    for (double w : wobble) wobbling += w > 0 ? 1 : 0;
    EXPECT_EQ(wobbling, 12);  // 0.5 .. 6.0 after the draws of frames 1 to 12, back to 0 in the 13th
}

}  // namespace
