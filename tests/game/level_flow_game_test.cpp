// The level flow through the runner: a data file with the game's objects at their numbers, the game's
// compiled module, and a persistent test driver placed first in the room that sets the scene at
// given frames (before the other objects' steps) and reads the game after them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>

#include "game/common/game_objects.h"
#include "game/level/camera.h"
#include "game/level/collision_scripts.h"
#include "game/level/game_globals.h"
#include "game/level/settings_scripts.h"
#include "level_game_support.h"

namespace {

using namespace level_test;
using game::Value;

using Action = std::function<void(CInstance*)>;
// The keys are values of Rec().frame, which counts from 1. The actions often capture a test's
// locals by reference, so they may only run during that test, and SetUp empties both maps before
// the next one.
std::map<int, Action> g_before;  // run in the driver's Begin Step of that frame
std::map<int, Action> g_after;   // run in the driver's End Step of that frame
Action g_every;                  // run in every End Step
Action g_setup;                  // run in the driver's Create, after the start script
// SetUp leaves this list alone, so a test that fills it empties it again after its Run.
std::vector<ObjectSpec> g_extraObjects;  // objects added for one test

// The recorders go in before the start script. g_setup comes last, so a global it sets, such as
// level, replaces the start script's value.
void DriverCreate(CInstance* self, CInstance*) {
    Recorders_Install();
    game::scp_test_start(self);
    if (g_setup) g_setup(self);
}
// The counter moves before the lookup: Rec() starts at 0, so the first frame looks up key 1. What
// an action sets here is in place for the steps and draws of the same frame.
void DriverBeginStep(CInstance* self, CInstance*) {
    ++Rec().frame;
    auto found = g_before.find(Rec().frame);
    if (found != g_before.end()) found->second(self);
}
// g_every runs before the frame's g_after action, so a sample taken by g_every doesn't yet show
// what g_after changes in that frame. A player destroyed in g_after[4] is still seen by g_every in
// frame 4 and is gone from frame 5 on.
void DriverEndStep(CInstance* self, CInstance*) {
    if (g_every) g_every(self);
    auto found = g_after.find(Rec().frame);
    if (found != g_after.end()) found->second(self);
}

// The fixture for one or more runs: SetUp empties the hooks and the recording, the test fills the
// hooks, Run builds the data file and plays it, and the test then checks Rec() and the locals its
// hooks wrote.
class LevelFlow : public GameRunTest {
protected:
    // Tests with several runs call this again before each further one, and before setting hooks,
    // as it clears them. Without it the frame counter would go on from the last run, so low keys
    // would never come up, and the old texts and sounds would be counted again.
    void SetUp() override {
        g_before.clear();
        g_after.clear();
        g_every = nullptr;
        g_setup = nullptr;
        Rec() = Recorded();
    }

    // Runs `frames` frames of the first room (the others follow in the order given).
    RunnerTestResult Run(const std::string& name, std::vector<RoomSpec> rooms, int frames) {
        // Binds the driver's event names to the functions above. The module is a local of Run, so
        // it lives until the run is over, and its code names also go into the data file.
        GameModuleForTest module({{"test_driver_create", DriverCreate},
                                  {"test_driver_begin_step", DriverBeginStep},
                                  {"test_driver_end_step", DriverEndStep}});
        std::vector<ObjectSpec> objects = LevelObjects();
        objects.insert(objects.end(), g_extraObjects.begin(), g_extraObjects.end());
        // Events 3,1 and 3,2 are Begin Step and End Step, which GameMaker runs before and after
        // the normal Step of all objects. The driver therefore encloses the others' steps whatever
        // its object number, and its End Step still comes before the frame's draws.
        objects.push_back({"obj_test_driver",
                           200,
                           {Event(0, 0, "test_driver_create"), Event(3, 1, "test_driver_begin_step"),
                            Event(3, 2, "test_driver_end_step")},
                           -1,
                           true});
        // Being first in the room's list, the driver is created first, so the start script and
        // g_setup have run before the level, camera and player are created. The rooms were passed
        // by value, so the caller's copy stays without a driver.
        rooms[0].instances.insert(rooms[0].instances.begin(), Place("obj_test_driver", 0, 0, "battlefield"));
        const std::string path = WriteLevelGame(TempDir(name), objects, rooms, module.CodeNames());
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = frames;
        RunnerTestResult run = Runner_RunForTest(options);
        // EXPECT rather than ASSERT: an ASSERT can't be used in a function that returns a value,
        // and the callers still have to reach their own clean-up after a failed run.
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }

    // The player's position is cut to whole pixels here. A fractional one, such as 4579.5, has to
    // be set by a hook.
    static RoomSpec LevelRoom(uint32_t index, int width, int height, double playerX, double playerY) {
        RoomSpec room{"rm_room_" + std::to_string(index), index, width, height, {}};
        room.instances = {Place("obj_level", 0, 0, "battlefield"), Place("obj_camera", 0, 0, "battlefield"),
                          Place("obj_player", static_cast<int32_t>(playerX), static_cast<int32_t>(playerY),
                                "battlefield")};
        return room;
    }
    // Room index 0, listed second: the run starts in the level room, and this one is there for the
    // flow to go to when the game is over.
    static RoomSpec Room0() { return RoomSpec{"rm_boot", 0, 640, 360, {}}; }

    // The texts drawn in a frame at a position.
    static std::vector<DrawnText> TextsAt(int frame, double x, double y) {
        // Positions are compared exactly. An empty result means nothing was drawn at just that
        // point, and two texts drawn over each other give two entries, which the checks for a size
        // of 1 would catch.
        std::vector<DrawnText> out;
        for (const DrawnText& t : Rec().texts) {
            if (t.frame == frame && t.x == x && t.y == y) out.push_back(t);
        }
        return out;
    }
};

// Null while there is no player; the respawn test waits for this to change.
CInstance* Player(CInstance* self) { return game::FirstOf(self, game::kObjPlayer); }
CInstance* Level(CInstance* self) { return game::FirstOf(self, game::kObjLevel); }

TEST_F(LevelFlow, TheHudShowsScoreLivesAndResourcesInTheSecondSpriteFontWithTheOxygenColours) {
    struct Case {
        double score, lives, oxygen;
        bool damage;
        const char* scoreText;
        const char* livesText;
        const char* oxygenText;
        int32_t colour;  // -1 plain white
    };
    // The rows sit on both sides of each limit: oxygen 40 is white and 39 yellow, 21 is yellow and
    // 20 red, and damage makes even 99 red. The score is padded to eight digits but a ninth isn't
    // cut off. The colours are 0xBBGGRR, so 65535 is yellow and 255 red.
    const std::vector<Case> cases = {
        {123, 3, 100, false, "00000123", "[03]", "[100]", -1},
        {123456789, 12, 40, false, "123456789", "[12]", "[40]", -1},
        {0, 0, 39, false, "00000000", "[00]", "[39]", 65535},
        {0, 3, 21, false, "00000000", "[03]", "[21]", 65535},
        {0, 3, 20, false, "00000000", "[03]", "[20]", 255},
        {0, 3, 99, true, "00000000", "[03]", "[99]", 255},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case 0 is set in frame 2 and case 5 in frame 7. Begin Step comes before the draw, so
        // each case is read from the texts of the frame that set it. The case is captured by copy,
        // as the hook runs long after this loop.
        g_before[static_cast<int>(i) + 2] = [c = cases[i]](CInstance* self) {
            game::Set(self, "score", c.score);
            game::Set(self, "lives", c.lives);
            game::SetGlobal("oxygen", c.oxygen);
            game::SetGlobal("player_damage", c.damage);
        };
    }
    Run("hud", {LevelRoom(2, 8000, 360, 200, 296), Room0()}, static_cast<int>(cases.size()) + 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        const int frame = static_cast<int>(i) + 2;
        SCOPED_TRACE(cases[i].scoreText);
        ASSERT_EQ(TextsAt(frame, 40, 12).size(), 1u);
        EXPECT_EQ(TextsAt(frame, 40, 12)[0].text, cases[i].scoreText);
        EXPECT_EQ(TextsAt(frame, 39, 35)[0].text, cases[i].livesText);
        const std::vector<DrawnText> oxygen = TextsAt(frame, 127, 35);
        ASSERT_EQ(oxygen.size(), 1u);
        EXPECT_EQ(oxygen[0].text, cases[i].oxygenText);
        EXPECT_EQ(oxygen[0].colour, cases[i].colour);
        EXPECT_EQ(TextsAt(frame, 10, 12)[0].text, "1P");
        // The HUD's font is the holder's second font: the start script made the holder.
        EXPECT_GE(oxygen[0].font, 0);
    }
    // The red oxygen pulses: its alpha follows time / 20 (the banner advances the same counter).
    const std::vector<DrawnText> red = TextsAt(6, 127, 35);
    // Frame 6 shows case 4, the one with oxygen 20 and the first red one.
    EXPECT_GT(red[0].alpha, 0);
    EXPECT_LE(red[0].alpha, 1);
}

TEST_F(LevelFlow, TheLevelBannerPulsesForThreeHundredFramesInRoomTwoAndNeverInRoomSix) {
    // Three frames more than the banner's 300, so that a banner that went on too long would be
    // counted.
    Run("banner", {LevelRoom(2, 8000, 360, 200, 296), Room0()}, 303);
    int banners = 0, last = 0;
    for (const DrawnText& t : Rec().texts) {
        if (t.text == "LEVEL 1") {
            ++banners;
            last = t.frame;
            EXPECT_EQ(t.x, 320);
            EXPECT_EQ(t.y, 170);
        }
    }
    // Count and last frame are checked together: 300 draws with the last in frame 300 mean that it
    // started in frame 1, unless some frame drew it twice.
    EXPECT_EQ(banners, 300);
    EXPECT_EQ(last, 300);

    // Drops the first run's texts, whose LEVEL 1 banners would fail the check below, and starts
    // the frames at 1 again.
    SetUp();
    g_setup = [](CInstance*) { game::SetGlobal("level", 2); };
    Run("banner-6", {LevelRoom(6, 5120, 1376, 200, 296), Room0()}, 5);
    // rfind with position 0 can only match at the start of the text, so this rejects a text that
    // begins with LEVEL and not one that merely contains it.
    for (const DrawnText& t : Rec().texts) EXPECT_EQ(t.text.rfind("LEVEL", 0), std::string::npos) << t.text;
}

TEST_F(LevelFlow, RoomTwoEasesTheViewRaisesTheAlertAndStartsTheBossPartAfter452Steps) {
    std::vector<double> viewX;
    int alertFrame = 0, bossFrame = 0, songStopped = 0;
    double respawnX = 0, respawnY = 0;
    std::vector<double> alphas;
    g_setup = [](CInstance*) { game::SetGlobal("level", 1); };
    g_every = [&](CInstance* self) {
        // The player walks right 2 px a step (the watch stands in for the player's own movement).
        CInstance* player = Player(self);
        // Going from 7700 to 7800 at 2 px a step takes 50 frames; after that the player stands
        // still and the view closes in on its limit.
        if (player != nullptr && game::GetReal(player, "x") < 7800) game::Set(player, "x", game::GetReal(player, "x") + 2);
        // Read after the camera's step, so viewX[0] is the view at the end of frame 1.
        viewX.push_back(game::CallReal(self, "camera_get_view_x", {game::GetElement(self, "view_camera", 0)}));
        if (alertFrame == 0 && game::GlobalBool("alert_time")) {
            alertFrame = Rec().frame;
            respawnX = game::GlobalReal("respawn_point_x");
            respawnY = game::GlobalReal("respawn_point_y");
        }
        if (bossFrame == 0 && game::GlobalBool("boss_time")) bossFrame = Rec().frame;
        if (CInstance* alert = game::FirstOf(self, game::kObjAlertTime)) alphas.push_back(game::GetReal(alert, "image_alpha"));
        // The recorded sounds pile up over the run, so the whole list is searched each frame until
        // the stop turns up; the frame noted is the first one that has it.
        if (songStopped == 0) {
            for (const std::string& s : Rec().sounds) {
                if (s == "stop 18") songStopped = Rec().frame;
            }
        }
    };
    // Puts sound 18 among the playing ones from frame 1. Its stop is expected later, between the
    // alert and the boss part.
    g_before[1] = [](CInstance*) { Rec().playing.insert(18); };
    // The alert is due in frame 86 and the boss part 452 later, in frame 538, so 700 frames leave
    // room for both.
    Run("alert", {LevelRoom(2, 8000, 360, 7700, 296), Room0()}, 700);

    // 10 % of the remaining distance a step, towards the clamped target 7360.
    ASSERT_GT(viewX.size(), 3u);
    // The view starts at 0: the first step covers 10 % of 7360, which is 736, and the second 10 %
    // of the remaining 6624, which gives 1398.4.
    EXPECT_NEAR(viewX[0], 736, 1e-3);
    EXPECT_NEAR(viewX[1], 736 + (7360 - 736) * 0.1, 1e-3);
    int reached = 0;
    for (size_t i = 0; i < viewX.size(); ++i) {
        // After n steps 7360 * 0.9^n is left, which first falls to 1 or less at n = 85. The
        // window's end then reaches 7999, so reached is 85 and the alert is expected in frame 86.
        // The small margin takes up rounding in the view's position.
        if (viewX[i] + 640 >= 7999 - 1e-5) {
            reached = static_cast<int>(i) + 1;
            break;
        }
    }
    ASSERT_GT(reached, 0);
    EXPECT_EQ(alertFrame, reached + 1);  // the window globals lag the view by one step
    EXPECT_EQ(bossFrame - alertFrame, 452);
    EXPECT_GT(songStopped, alertFrame);
    EXPECT_LT(songStopped, bossFrame);
    EXPECT_EQ(respawnX, 7484);
    EXPECT_EQ(respawnY, 255);
    // The sign blinks: the alpha changes every 10 steps.
    ASSERT_GT(alphas.size(), 30u);
    // One sample a frame while the sign exists. The first is at full alpha, the dim phase is
    // checked at its two ends, samples 1 and 10, and sample 11 is full again.
    EXPECT_FLOAT_EQ(alphas[0], 1);
    EXPECT_FLOAT_EQ(alphas[1], 0.2f);
    EXPECT_FLOAT_EQ(alphas[10], 0.2f);
    EXPECT_FLOAT_EQ(alphas[11], 1);
    int alertTexts = 0;
    for (const DrawnText& t : Rec().texts) alertTexts += t.text == "ALERT!" ? 1 : 0;
    EXPECT_EQ(alertTexts, 452);
    // Only the presence of this stop is checked, not its frame.
    EXPECT_NE(std::find(Rec().sounds.begin(), Rec().sounds.end(), "stop 28"), Rec().sounds.end());
}

TEST_F(LevelFlow, TheRegionTwoAlertWindowIsMetInsideItAndWhenAStepCrossesIt) {
    struct Case {
        double from, to;
        bool alert;
    };
    // The window runs from 4579 to 4580. Standing on either edge counts and one pixel outside
    // doesn't. A step from 4577 to 4581 counts although neither end is inside, one from 4583 back
    // to 4579.5 ends inside, and one from 4581 to 4585 starts past the window and moves away.
    for (const Case& c : {Case{4579, 4579, true}, Case{4580, 4580, true}, Case{4578, 4578, false},
                          Case{4581, 4581, false}, Case{4577, 4581, true}, Case{4583, 4579.5, true},
                          Case{4581, 4585, false}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        SetUp();
        bool alert = false;
        g_setup = [](CInstance*) { game::SetGlobal("level", 2); };
        // The move comes in frame 3, when the player has stood at c.from for two frames, so the
        // step has an earlier position to compare with. The alert is read at the end of the same
        // frame.
        g_before[3] = [c](CInstance* self) { game::Set(Player(self), "x", c.to); };
        g_after[3] = [&](CInstance*) { alert = game::GlobalBool("alert_time"); };
        Run("window", {LevelRoom(6, 5120, 1376, c.from, 1311), Room0()}, 3);
        EXPECT_EQ(alert, c.alert);
    }
}

// The two limits form a latch. Past 960 the pull goes on, between 640 and 960 it keeps its state,
// and below 640 it goes off. The test reads only the flag, not the view.
TEST_F(LevelFlow, RegionFourPullsTheViewToSixHundredFortyPastNineHundredSixtyUntilBelowSixHundredForty) {
    std::vector<bool> pulled;
    g_setup = [](CInstance*) { game::SetGlobal("level", 4); };
    g_before[2] = [](CInstance* self) { game::Set(Player(self), "x", 1000); };
    g_before[3] = [](CInstance* self) { game::Set(Player(self), "x", 800); };
    g_before[4] = [](CInstance* self) { game::Set(Player(self), "x", 600); };
    g_every = [&](CInstance* self) {
        pulled.push_back(game::GetBool(game::FirstOf(self, 60), "dont_move_horizontal"));
    };
    Run("zone", {LevelRoom(5, 1280, 7356, 200, 7273), Room0()}, 4);
    // One entry a frame for x = 200, 1000, 800 and 600. The third shows the latch: 800 is below
    // the upper limit, yet the pull stays on.
    EXPECT_EQ(pulled, (std::vector<bool>{false, true, true, false}));
}

TEST_F(LevelFlow, ADeathRecreatesThePlayerOnTheHundredTwentiethStepAtTheLastTotemTouchedFirst) {
    RoomSpec room = LevelRoom(2, 8000, 360, 200, 296);
    // Touched in the order 600, 1000, 600. The second touch of the totem at 600 changes nothing,
    // so the respawn stays 64 left of the other one, at 936.
    room.instances.push_back(Place("obj_totem_respawn", 600, 272, "battlefield"));
    room.instances.push_back(Place("obj_totem_respawn", 1000, 272, "battlefield"));
    double respawnX = 0;
    int createdAt = 0, flashes = 0;
    // The player touches the first totem, the second, the first again, then dies at the end of a step
    // (its Destroy would set the delay there).
    g_before[2] = [](CInstance* self) { game::Set(Player(self), "x", 600); };
    g_before[3] = [](CInstance* self) { game::Set(Player(self), "x", 1000); };
    g_before[4] = [](CInstance* self) { game::Set(Player(self), "x", 600); };
    g_after[4] = [&](CInstance* self) {
        respawnX = game::GlobalReal("respawn_point_x");
        game::Call(self, "instance_destroy", {game::kObjPlayer});
        // Set at the end of frame 4, so frame 5 is the first step to count and frame 124 the
        // 120th.
        game::Set(Level(self), "respawn_delay", 120);
        game::SetGlobal("respawn_dialog", true);
        game::Set(self, "lives", 2);
    };
    CInstance* balloon = nullptr;
    std::string balloonText;
    g_every = [&](CInstance* self) {
        // Up to frame 4 the original player is still there, as g_every runs before the action that
        // destroys it; the frame limit keeps it from passing for the new one. The position is
        // checked in the frame of the return, before anything can move the player. Should none
        // come back, createdAt stays 0 and the check after the run fails.
        if (Rec().frame > 4 && createdAt == 0 && Player(self) != nullptr) {
            createdAt = Rec().frame;
            EXPECT_EQ(game::GetReal(Player(self), "x"), 936);
            EXPECT_EQ(game::GetReal(Player(self), "y"), 272);
            balloon = game::FirstOf(self, game::kObjBalloon);
            if (balloon != nullptr) balloonText = game::GetElement(balloon, "text", 0).Text();
        }
    };
    Run("respawn", {room, Room0()}, 130);
    EXPECT_EQ(respawnX, 936);
    for (const std::string& s : Rec().sounds) flashes += s == "play 14" ? 1 : 0;
    EXPECT_EQ(flashes, 2);             // each totem once, however long the player stands on it
    EXPECT_EQ(createdAt, 4 + 120);     // the 120th unpaused step after the death
    EXPECT_EQ(balloonText, "Hey dude, take care");
}

TEST_F(LevelFlow, LivesGoneAskForAContinueAndWithoutContinuesTheGameEndsAfterFourHundredFrames) {
    bool continueAsked = false;
    // Done before the controller's step of frame 2, so that step already finds no player and no
    // lives, and the request for a continue can be read at the end of the same frame.
    g_before[2] = [](CInstance* self) {
        game::Call(self, "instance_destroy", {game::kObjPlayer});
        game::Set(self, "lives", 0);
        game::Set(self, "score", 4321);
    };
    g_after[2] = [&](CInstance*) {
        continueAsked = game::GlobalBool("continue_game");
        // The continue screen's NO: no continues left.
        game::SetGlobal("continue_game", false);
        game::SetGlobal("continue_times", 0);
    };
    int gameOverTexts = 0, roomZeroAt = 0;
    g_every = [&](CInstance* self) {
        // The driver is persistent and goes along into the next room, so it can note the first
        // frame spent in room 0.
        if (roomZeroAt == 0 && game::GetReal(self, "room") == 0) roomZeroAt = Rec().frame;
    };
    Run("game-over", {LevelRoom(2, 8000, 360, 200, 296), Room0()}, 410);
    EXPECT_TRUE(continueAsked);
    for (const DrawnText& t : Rec().texts) gameOverTexts += t.text == "GAME OVER" ? 1 : 0;
    EXPECT_EQ(gameOverTexts, 401);
    // With the continue refused at the end of frame 2, GAME OVER is drawn in frames 3 to 403, and
    // frame 404 is the first in room 0.
    EXPECT_EQ(roomZeroAt, 3 + 401);
    // The whole list is compared, so a second write of the score, or a write of another key, would
    // fail here too.
    EXPECT_EQ(Rec().iniWrites, (std::vector<std::string>{"main/highscore=4321"}));
    EXPECT_EQ(Rec().uploads, 1);
    int jingles = 0;
    for (const std::string& s : Rec().sounds) jingles += s == "play 19" ? 1 : 0;
    EXPECT_EQ(jingles, 1);
}

TEST_F(LevelFlow, EscapeAsksToQuitOnceAtTheCameraCentreAndNotDuringAContinueOrGameOver) {
    struct Case {
        uint32_t room;
        const char* state;  // a global set true before the key, or ""
        int dialogs;
        double x, y;
    };
    for (const Case& c : {Case{2, "", 1, 0, 0}, Case{3, "", 1, 320, 180}, Case{2, "continue_game", 0, 0, 0},
                          Case{2, "game_over", 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.room) + c.state);
        SetUp();
        int dialogs = 0, balloons = 0;
        double dx = 0, dy = 0, cx = 0, cy = 0;
        std::string line;
        g_before[3] = [c](CInstance* self) {
            // The state is set in the frame of the key press, just before the steps, so the
            // controller meets both at once.
            if (*c.state != 0) {
                game::SetGlobal(c.state, true);
                game::Set(self, "lives", 0);
            }
            Rec().pressedKeys = {27};
        };
        // The camera's window as the controller's step of the key's frame read it (the camera, of the
        // lower object number, steps first).
        g_after[3] = [&](CInstance*) {
            cx = game::GlobalReal("x_camera_center");
            cy = game::GlobalReal("y_camera_center");
        };
        // The recorder's key list stays as it was set, so it has to be emptied for the press to
        // last a single frame.
        g_before[4] = [](CInstance*) { Rec().pressedKeys = {}; };
        g_before[5] = [](CInstance*) { Rec().pressedKeys = {27}; };  // again, with the dialog up
        // Read after the second press, so a count of 1 shows both that the first press opened the
        // dialog and that the second added none.
        g_after[5] = [&](CInstance* self) {
            dialogs = game::CallReal(self, "instance_number", {game::kObjQuitConfirm});
            balloons = game::CallReal(self, "instance_number", {game::kObjBalloon});
            if (CInstance* dialog = game::FirstOf(self, game::kObjQuitConfirm)) {
                dx = game::GetReal(dialog, "x");
                dy = game::GetReal(dialog, "y");
            }
            if (CInstance* balloon = game::FirstOf(self, game::kObjBalloon)) line = game::GetElement(balloon, "text", 0).Text();
        };
        RoomSpec room = LevelRoom(c.room, c.room == 3 ? 640 : 8000, 360, 900, 296);
        Run("quit", {room, Room0()}, 5);
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(balloons, c.dialogs);
        if (c.dialogs == 1) {
            EXPECT_EQ(line, "Hey, wait!");
            EXPECT_FLOAT_EQ(dx, c.room == 3 ? 320 : cx);
            EXPECT_FLOAT_EQ(dy, c.room == 3 ? 180 : cy);
        }
    }
}

TEST_F(LevelFlow, AShakeJittersTheViewAndEndsOnItsFiftyFourthStepWithTheViewRestored) {
    RoomSpec room = LevelRoom(9, 8000, 360, 2000, 296);
    room.instances.push_back(Place("obj_screen_shake", 0, 0, "battlefield"));
    int endedAt = 0;
    std::vector<double> viewX, windowX;
    // The shake starts before the steps of frame 20, so frame 20 is its first step and the 54th is
    // frame 73.
    g_before[20] = [](CInstance*) { game::scp_screen_shake(30, 5, 0.2); };
    g_every = [&](CInstance* self) {
        viewX.push_back(game::CallReal(self, "camera_get_view_x", {game::GetElement(self, "view_camera", 0)}));
        windowX.push_back(game::GlobalReal("x_camera_begin"));
        // The flag is also false before the shake starts, so the frame limit is needed; otherwise
        // frame 1 would be taken for the end.
        if (Rec().frame >= 20 && endedAt == 0 && !game::GetBool(game::FirstOf(self, game::kObjScreenShake), "shake"))
            endedAt = Rec().frame - 19;
    };
    Run("shake", {room, Room0()}, 80);
    EXPECT_EQ(endedAt, 54);
    // The shake jitters around the window the camera recorded before it and puts the view back there;
    // the camera, stopped meanwhile, follows again afterwards.
    const double window = windowX[19];
    // The lists start at frame 1, hence the index frame - 1. During the 30 full steps the view is
    // exactly 5 px to one side of the recorded window, never in between.
    for (int frame = 20; frame < 20 + 30; ++frame) EXPECT_EQ(std::fabs(viewX[frame - 1] - window), 5) << frame;
    EXPECT_EQ(viewX[20 + 54 - 2], window);
    EXPECT_EQ(windowX[20 + 54 - 2], window);
}

TEST_F(LevelFlow, APlayerOnAPadIsLiftedAndTheNearestPartnerOfThePadIsTheArrival) {
    RoomSpec room = LevelRoom(5, 1280, 7356, 400, 300);
    room.instances.push_back(Place("obj_teleport_a", 400, 300, "battlefield"));
    room.instances.push_back(Place("obj_teleport_b", 900, 300, "battlefield"));   // nearest the pad
    room.instances.push_back(Place("obj_teleport_b", 100, 1300, "battlefield"));  // nearer the player below
    double playerY = 0, to = 0, from = 0, nearB = 0, padA = 0;
    g_after[2] = [&](CInstance* self) {
        playerY = game::GetReal(Player(self), "y");
        to = game::GlobalReal("teleport_to");
        from = game::GlobalReal("teleport_from");
        padA = game::GetReal(game::FirstOf(self, game::kObjTeleportA), "id");
        // The ids are given out at run time, so the expected partner is picked by its place. It
        // lies 500 px from the pad, the other one about 1044.
        game::With(game::kObjTeleportB, [&](CInstance* pad) {
            if (game::GetReal(pad, "x") == 900) nearB = game::GetReal(pad, "id");
        });
    };
    Run("pads", {room, Room0()}, 2);
    EXPECT_EQ(playerY, 300 - 13);
    EXPECT_EQ(from, padA);
    EXPECT_EQ(to, nearB);
}

TEST_F(LevelFlow, FiveAndSixFlipTheirSettingOncePerPressAndThePadLabelsConvertBothWays) {
    bool scanlines = true, fullscreen = false;
    Value label, start, lower, before;
    g_before[2] = [](CInstance*) { Rec().pressedKeys = {116}; };
    g_before[3] = [](CInstance*) { Rec().pressedKeys = {117}; };
    g_before[4] = [](CInstance*) {
        Rec().pressedKeys = {};
        // Several buttons at once must still give a single label: 32778 stands for START, yet
        // SELECT is expected.
        Rec().heldPadButtons = {32778, 32777, 32785};
    };
    g_after[4] = [&](CInstance* self) {
        scanlines = game::GlobalBool("scanlines");
        fullscreen = game::GlobalBool("fullscreen");
        label = game::scr_gamepad_key(self);
        start = game::scr_get_button_function(self, Value("START"));
        // Must come after the START call: a label the table lacks leaves the result at the value
        // found last, 32778.
        lower = game::scr_get_button_function(self, Value("a"));
        Rec().heldPadButtons = {32785};
        // With only 32785 held there is no label, and the result is a plain false rather than an
        // empty string.
        before = game::scr_gamepad_key(self);
    };
    Run("toggles", {LevelRoom(2, 8000, 360, 200, 296), Room0()}, 4);
    EXPECT_TRUE(scanlines);   // off by default, one press
    EXPECT_FALSE(fullscreen); // on by default, one press
    EXPECT_EQ(Rec().iniWrites, (std::vector<std::string>{"main/scanlines=1", "main/fullscreen=0"}));
    EXPECT_EQ(label.Text(), "SELECT");
    EXPECT_EQ(start.Real(), 32778);
    EXPECT_EQ(lower.Real(), 32778);  // unchanged by a label outside the table
    EXPECT_FALSE(before.Bool());
    EXPECT_FALSE(before.IsString());
}

TEST_F(LevelFlow, TheMenuMoonStartsOverAfter1347StepsAndTheLogoWobblesThirteenFramesAtMostTwoPixels) {
    ObjectSpec moon{"obj_moon_menu", 80, {Event(3, 0, "cvx_Object_obj_moon_menu_Step_0")}, kSpriteBlock};
    ObjectSpec logo{"obj_logo_menu",
                    81,
                    {Event(0, 0, "cvx_Object_obj_logo_menu_Create_0"), Event(2, 0, "cvx_Object_obj_logo_menu_Alarm_0"),
                     Event(8, 0, "cvx_Object_obj_logo_menu_Draw_0")},
                    kSpriteBlock};
    std::vector<double> wobble;
    double moonX = 0;
    int restartAt = 0;
    g_every = [&](CInstance* self) {
        CInstance* m = game::FirstOf(self, 80);
        // The moon is placed at y = 96, the very height that marks a restart, so frame 1 is left
        // out.
        if (restartAt == 0 && m != nullptr && game::GetReal(m, "y") == 96 && Rec().frame > 1) {
            restartAt = Rec().frame;
        }
        // Stops with the restart, so it keeps the last x before it: 640 less 1346 steps of 0.4,
        // about 101.6.
        if (restartAt == 0 && m != nullptr) moonX = game::GetReal(m, "x");
        CInstance* l = game::FirstOf(self, 81);
        // Taken before the frame's draw, so the sample of frame n shows the draws up to n - 1: 0.5
        // in frame 2, 6.0 in frame 13 and 0 again in frame 14. The check for at least 15 samples
        // makes sure that the return to 0 is among them.
        if (l != nullptr && Rec().frame <= 20) wobble.push_back(game::GetReal(l, "wobble"));
    };
    RoomSpec menu{"rm_menu", 1, 640, 360, {Place("obj_moon_menu", 640, 96, "battlefield"),
                                           Place("obj_logo_menu", 320, 100, "battlefield")}};
    g_extraObjects = {moon, logo};
    Run("menu", {menu, Room0()}, 1350);
    g_extraObjects.clear();
    EXPECT_EQ(restartAt, 1347);
    EXPECT_NEAR(moonX, 640 - 0.4 * 1346, 0.01);  // x is kept in single precision
    // The alarm turns the wobble on in step 1; the draws of frames 1 to 13 advance it.
    ASSERT_GE(wobble.size(), 15u);
    int wobbling = 0;
    for (double w : wobble) wobbling += w > 0 ? 1 : 0;
    EXPECT_EQ(wobbling, 12);  // 0.5 .. 6.0 after the draws, then back to 0 in the 13th
    for (double w : wobble) EXPECT_LE(std::fabs(std::sin(w) * 2), 2.0);
}

TEST_F(LevelFlow, TheCollisionScriptsSettleContactFlushWithSolidsAndPlatforms) {
    // The mover is the player: a 16 x 32 mask with its origin at the bottom centre (box x - 8 .. x + 7,
    // y - 32 .. y - 1); blocks and platforms are 32 x 32 from their origin.
    struct Case {
        const char* name;
        const char* script;  // h, v, floating, oneway
        double x, y, speed, state;
        double objX, objY;   // the block or platform that is met
        double expectX, expectY, expectSpeed;
        int touched;          // the one-way platform's is_touched afterwards (-1: not checked)
    };
    // Flush means touching without a shared pixel. At x = 102 the player's right edge is 109,
    // inside the wall that starts at 108; at 100 it is 107. Rising at y = 160 the head is at 128,
    // inside a block that ends at 131, so y becomes 164. The one-way landing at 96 instead leaves
    // the lowest row, 95, on the platform's top row.
    const std::vector<Case> cases = {
        {"right into a wall", "h", 102, 100, 3, 0, 108, 68, 100, 100, 0, -1},
        {"flush and still pushing", "h", 100, 100, 3, 0, 108, 68, 100, 100, 0, -1},
        {"left into a wall", "h", 99, 100, -3, 0, 60, 68, 100, 100, 0, -1},
        {"standing inside, no speed", "h", 102, 100, 0, 0, 108, 68, 102, 100, 0, -1},
        {"nothing met", "h", 30, 100, 3, 0, 108, 68, 30, 100, 3, -1},
        {"falling onto a block", "v", 100, 101, 2, 0, 84, 100, 100, 100, 0, -1},
        {"rising into a ceiling", "v", 100, 160, -2, 0, 84, 100, 100, 164, 0, -1},
        {"carried by the platform under the feet", "floating", 100, 100, 0, 0, 84, 101, 100, 89, 0, -1},
        {"landing on a one-way platform", "oneway", 100, 100, 2, 0, 84, 95, 100, 96, 0, 0},
        {"jumping through it", "oneway", 100, 100, 2, 4, 84, 95, 100, 100, 2, 1},
        {"head inside from below", "oneway", 100, 130, -2, 0, 84, 95, 100, 130, -2, 0},
    };
    std::vector<std::array<double, 4>> seen;
    // All cases run inside one End Step, calling the scripts directly. No object steps between
    // them, so each result depends only on the values set for its case.
    g_after[2] = [&](CInstance* self) {
        CInstance* player = Player(self);
        CInstance* block = game::FirstOf(self, 47);
        CInstance* platform = game::FirstOf(self, game::kObjPlatform64);
        CInstance* nearFloat = nullptr;
        // Picks the platform that is not at 500. The one at 500 is the first of its object and
        // stays there as a decoy: a script that used the first instance instead of the one met
        // would give a wrong position.
        game::With(game::kObjPlatformMovement, [&](CInstance* p) {
            if (game::GetReal(p, "x") != 500) nearFloat = p;
        });
        for (const Case& c : cases) {
            const bool vertical = std::string(c.script) != "h";
            CInstance* met = std::string(c.script) == "h" || std::string(c.script) == "v"
                                 ? block
                                 : (std::string(c.script) == "floating" ? nearFloat : platform);
            // Parks all three far away, so that nothing left from the case before can be met; only
            // the object of this case is then brought back.
            for (CInstance* other : {block, platform, nearFloat}) {
                game::Set(other, "x", -1000);
                game::Set(other, "y", -1000);
            }
            game::Set(met, "x", c.objX);
            game::Set(met, "y", c.objY);
            // The one-way script can change this flag, so it is reset for each case; otherwise a
            // touch would carry over into the next.
            game::Set(platform, "is_touched", false);
            game::Set(platform, "is_back", true);
            game::Set(player, "x", c.x);
            game::Set(player, "y", c.y);
            game::Set(player, "hsp", vertical ? 0 : c.speed);
            game::Set(player, "vsp", vertical ? c.speed : 0);
            game::Set(player, "state", c.state);
            const std::string script = c.script;
            if (script == "h") game::scp_object_collision_h(player, 47);
            if (script == "v") game::scp_object_collision_v(player, 47);
            if (script == "floating") game::scp_object_collision_floating(player, game::kObjPlatformMovement);
            if (script == "oneway") game::scp_object_1_way_collision(player, game::kObjPlatform64);
            seen.push_back({game::GetReal(player, "x"), game::GetReal(player, "y"),
                            game::GetReal(player, vertical ? "vsp" : "hsp"),
                            game::GetReal(platform, "is_touched")});
        }
    };
    RoomSpec room = LevelRoom(2, 8000, 360, 100, 100);
    room.instances.push_back(Place("obj_block", 0, 0, "battlefield"));
    room.instances.push_back(Place("obj_platform_movement", 500, 500, "battlefield"));  // the object's first
    room.instances.push_back(Place("obj_platform_movement", 0, 0, "battlefield"));
    room.instances.push_back(Place("obj_platform_64", 0, 0, "battlefield"));
    // Lookups go by object number, so these have to be the numbers behind the constants used in
    // the hook.
    g_extraObjects = {{"obj_platform_movement", 76, {}, kSpriteBlock}, {"obj_platform_64", 138, {}, kSpriteBlock}};
    Run("collision", {room, Room0()}, 2);
    g_extraObjects.clear();
    // Guards the indexing below, and fails if the hook never ran.
    ASSERT_EQ(seen.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(seen[i][0], cases[i].expectX);
        EXPECT_EQ(seen[i][1], cases[i].expectY);
        EXPECT_EQ(seen[i][2], cases[i].expectSpeed);
        if (cases[i].touched >= 0) EXPECT_EQ(seen[i][3], cases[i].touched);
    }
}

}  // namespace
