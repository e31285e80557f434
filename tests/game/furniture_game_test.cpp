// The level furniture through the runner, on the data file built from content/: room transitions,
// the fader, the level exits and the escape module, blocks, bricks and platforms, and the scenery.
// The watch stands in for the player's own code and weapons: it moves the player, breaks blocks
// and counts brick hits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <vector>

#include "game/common/game_objects.h"
#include "game/level/game_globals.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace level_test;
namespace room = assets::room;
namespace object = assets::object;

// The shipped content built once for the whole program.
const std::string& ContentDataFile() {
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / "furniture-content";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string data = (dir / "data.win").string();
        const std::string build = (fs::path(QP_BINARY_DIR) / "bin" / "gamedata-build").string();
        const int status =
            std::system((build + " " + (fs::path(QP_SOURCE_DIR) / "content").string() + " " + data).c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? data : std::string();
    }();
    return path;
}

// The start script of these runs: the recorders, then the game's own test start.
RValue& StartScript(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    Recorders_Install();
    game::scp_test_start(static_cast<CInstance*>(self));
    return result;
}

// Some instance of the current room, for calling the game between frames (built-ins need a self).
CInstance* Anyone() {
    CInstance* found = nullptr;
    for (int32_t kind :
         {object::obj_level, object::obj_room_transition, object::obj_fader, object::obj_bitmap_font}) {
        game::With(kind, [&](CInstance* instance) {
            if (found == nullptr) found = instance;
        });
        if (found != nullptr) break;
    }
    return found;
}

double CurrentRoom() {
    return game::GetReal(Anyone(), "room");
}

// Creates an instance as game code between frames would; its id.
game::Value Create(int32_t kind, double x = 0, double y = 0, double depth = -1000) {
    return game::Call(Anyone(), "instance_create_depth", {x, y, depth, kind});
}

// Whether an instance of the object stands at (x, y), with the image index when one is given.
bool InstanceAt(int32_t kind, double x, double y, double image = -1) {
    bool found = false;
    game::With(kind, [&](CInstance* i) {
        found = found || (game::GetReal(i, "x") == x && game::GetReal(i, "y") == y &&
                          (image < 0 || game::GetReal(i, "image_index") == image));
    });
    return found;
}

int Played(int sound) {
    const std::string line = "play " + std::to_string(sound);
    return static_cast<int>(std::count(Rec().sounds.begin(), Rec().sounds.end(), line));
}

class Furniture : public GameRunTest {
protected:
    void SetUp() override { ASSERT_FALSE(ContentDataFile().empty()) << "gamedata-build failed on content/"; }

    // With `recorders` the sounds and text draws go to the recorders (Rec()) instead of the engine.
    RunnerTestResult Run(const char* firstRoom, int frames, RunnerTestOptions options = {},
                         bool recorders = true) {
        GameModuleForTest module({{"cvx_Script_test_furniture_start", &StartScript}});
        options.dataFile = ContentDataFile();
        options.firstRoom = firstRoom;
        options.frames = frames;
        if (recorders) options.startScript = "test_furniture_start";
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }
};

// ---- room transitions and the fader ----

TEST_F(Furniture, ATransitionDarkensForTwentyFiveStepsChangesRoomAndLightensForTwentyFive) {
    struct Case {
        const char* from;
        double wanted;    // global.transition_room as the boss left it
        double lands;     // the room it lands in
        double respawnY;  // written before the room's own start (rooms without a level controller show it)
    };
    const Case cases[] = {
        {"rm_level_1", room::rm_level_4, room::rm_level_4, 7273},
        {"rm_level_1", room::rm_story, room::rm_story, 296},
        {"rm_level_1_out", room::rm_story, room::rm_level_2, 296},
        {"rm_level_6_out", room::rm_story, room::rm_level_7, 296},
        {"rm_level_7", room::rm_level_4, room::rm_escape, 7273},  // the test reads the wish, not the override
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        RunnerTestOptions options;
        double startRoom = -1;
        options.afterFrame[1] = [&](RunnerTestWatch& w) {
            startRoom = CurrentRoom();
            w.SetGlobal("transition_room", c.wanted);
            game::SetOn(Create(object::obj_room_transition), "is_in", true);
        };
        options.afterFrame[25] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(CurrentRoom(), startRoom);
            EXPECT_NEAR(w.Var("obj_room_transition", "alpha").value_or(-1), 0.96, 1e-9);
        };
        options.afterFrame[26] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(CurrentRoom(), c.lands);
            EXPECT_EQ(w.Global("transition_room").value_or(-1), c.lands);
            EXPECT_EQ(w.Global("respawn_point_x").value_or(-1), 96);
            EXPECT_EQ(w.Global("respawn_point_y").value_or(-1), c.respawnY);
            EXPECT_EQ(w.Count("obj_room_transition"), 1);
        };
        options.afterFrame[50] = [](RunnerTestWatch& w) {
            EXPECT_NEAR(w.Var("obj_room_transition", "alpha").value_or(-1), 0.04, 1e-9);
        };
        options.afterFrame[51] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_room_transition"), 0); };
        Run(c.from, 51, options);
    }
}

TEST_F(Furniture, ATransitionThatIsNotInStaysBlackInItsRoom) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetGlobal("transition_room", room::rm_story);
        Create(object::obj_room_transition);
    };
    options.afterFrame[60] = [](RunnerTestWatch& w) {
        EXPECT_EQ(CurrentRoom(), room::rm_level_1);
        EXPECT_NEAR(w.Var("obj_room_transition", "alpha").value_or(-1), 2.36, 1e-9);
        EXPECT_EQ(w.Pixel(320, 180), 0xFF000000u);
    };
    Run("rm_level_1", 60, options);
}

TEST_F(Furniture, TheFaderChangesRoomAtFullBlackThenEndsAndNeverEndsWithoutSpeeds) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch&) {
        const game::Value fader = Create(object::obj_fader);
        game::SetOn(fader, "fade_in_speed", 0.0075);
        game::SetOn(fader, "fade_out_speed", 0.0075);
        game::SetOn(fader, "next_room", room::rm_story);
        Create(object::obj_fader, 0, 0, -900);  // speeds left at 0
    };
    // 134 steps reach 1 (133 leave 0.9975), the room changes at the end of that frame.
    options.afterFrame[134] = [](RunnerTestWatch&) { EXPECT_EQ(CurrentRoom(), room::rm_level_1); };
    options.afterFrame[135] = [](RunnerTestWatch& w) {
        EXPECT_EQ(CurrentRoom(), room::rm_story);
        EXPECT_EQ(w.Count("obj_fader"), 2);
    };
    options.afterFrame[268] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_fader"), 2); };
    options.afterFrame[269] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_fader"), 1);
        EXPECT_EQ(w.Var("obj_fader", "image_alpha").value_or(-1), 0);
        EXPECT_EQ(w.Var("obj_fader", "state").value_or(-1), 0);
    };
    Run("rm_level_1", 269, options);
}

// ---- level exits and the escape module ----

TEST_F(Furniture, TheExitsOfTheEscapeRoomsNeedNoBossKeepTheLevelAndStopTheEscapeMusicAfterwards) {
    struct Case {
        const char* from;
        double exitX, exitY;  // a point inside the exit, where the player is put
        double next;
    };
    const Case cases[] = {{"rm_level_1_out", 616, 296, room::rm_level_2},
                          {"rm_level_6_out", 1200, 296, room::rm_level_7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        RunnerTestOptions options;
        options.beforeFirstRoom = [](RunnerTestWatch& w) {
            w.SetGlobal("level", 3);
            w.SetScore(1234);
            w.SetLives(2);
        };
        options.afterFrame[2] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(Played(assets::sound::snd_song_escape), 1);
            EXPECT_EQ(Rec().playing.count(assets::sound::snd_song_escape), 1u);
            w.SetVar("obj_player", "x", c.exitX);
            w.SetVar("obj_player", "y", c.exitY);
        };
        options.afterFrame[3] = [](RunnerTestWatch& w) {
            EXPECT_EQ(w.Count("obj_room_transition"), 1);
            EXPECT_EQ(w.Var("obj_room_transition", "is_in").value_or(0), 1);
            EXPECT_EQ(w.Count("obj_end_point_ver") + w.Count("obj_end_point_hor"), 0);
            EXPECT_EQ(w.Var("obj_player", "visible").value_or(0), 1);
        };
        options.afterFrame[60] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(CurrentRoom(), c.next);
            EXPECT_EQ(w.Count("obj_room_transition"), 0);
            EXPECT_EQ(w.Global("level").value_or(-1), 3);
            EXPECT_EQ(w.Score(), 1234);
            EXPECT_EQ(w.Lives(), 2);
            EXPECT_EQ(w.Global("oxygen").value_or(-1), 99);
            EXPECT_EQ(Rec().playing.count(assets::sound::snd_song_escape), 0u);
            EXPECT_EQ(Played(assets::sound::snd_level_clear), 0);
        };
        Run(c.from, 60, options);
    }
}

TEST_F(Furniture, TheLevelOneDoorLeadsOnOnlyAfterTheBoss) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "x", 7984);
        w.SetVar("obj_player", "y", 296);
    };
    options.afterFrame[5] = [](RunnerTestWatch& w) {
        // Before the boss: nothing.
        EXPECT_EQ(w.Count("obj_end_point_ver"), 1);
        EXPECT_EQ(w.Count("obj_room_transition"), 0);
        EXPECT_EQ(w.Global("level").value_or(-1), 1);
        EXPECT_EQ(Played(assets::sound::snd_level_clear), 0);
        w.SetGlobal("boss_is_destroyed", 1);
        w.SetGlobal("transition_room", room::rm_level_1_out);
    };
    options.afterFrame[6] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_end_point_ver"), 0);
        EXPECT_EQ(w.Count("obj_room_transition"), 1);
        EXPECT_EQ(w.Global("level").value_or(-1), 2);
        EXPECT_EQ(w.Global("new_level").value_or(-1), 1);
        EXPECT_EQ(w.Var("obj_player", "visible").value_or(1), 0);
        EXPECT_EQ(Played(assets::sound::snd_level_clear), 1);
    };
    options.afterFrame[40] = [](RunnerTestWatch& w) {
        EXPECT_EQ(CurrentRoom(), room::rm_level_1_out);
        EXPECT_EQ(Played(assets::sound::snd_level_clear), 1);
        EXPECT_EQ(w.Global("level").value_or(-1), 2);
    };
    Run("rm_level_1", 40, options);
}

// The hatch's own `is_in` (as a creation code would set it) is handed on inverted.
TEST_F(Furniture, TheLevelSixHatchPlaysTheJingleAfterTheBossAndHandsOnItsIsInInverted) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetGlobal("boss_is_destroyed", 1);
        w.SetVar("obj_end_point_hor", "is_in", 1);
        w.SetVar("obj_player", "x", 1200);
    };
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Played(assets::sound::snd_level_clear), 1);
        EXPECT_EQ(w.Count("obj_room_transition"), 1);
        EXPECT_EQ(w.Var("obj_room_transition", "is_in").value_or(-1), 0);
        EXPECT_EQ(w.Global("level").value_or(-1), 2);
    };
    Run("rm_level_6_out", 2, options);
}

TEST_F(Furniture, TheEscapeModuleParksAtExactly297IsBoardedAndLeavesOnThe301stStep) {
    RunnerTestOptions options;
    // Fire held from step 320 on: the charge's glow rings the player as it boards, and goes hidden
    // with it.
    options.input = {RunnerTestInput::Key(320, 'Z', true)};
    // Boss 7's death brings the module from (7912, -60); here it comes after the first frame, one
    // pixel lower, as if it had been there from the room's start.
    options.afterFrame[1] = [](RunnerTestWatch&) {
        game::Call(Anyone(), "instance_create_layer",
                   {7912, -59, game::Value(std::string("battlefield")), assets::object::obj_vosk});
    };
    options.afterFrame[10] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vosk", "x").value_or(0), 7912);
        EXPECT_EQ(w.Var("obj_vosk", "y").value_or(0), -50);
    };
    // Touched on its way down: nothing.
    options.afterFrame[300] = [](RunnerTestWatch& w) {
        w.SetVar("obj_player", "x", 7912);
        w.SetVar("obj_player", "y", 240);
    };
    options.afterFrame[302] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vosk", "sprite_index").value_or(0), assets::sprite::spr_vosk);
        EXPECT_EQ(w.Var("obj_player", "visible").value_or(0), 1);
        w.SetVar("obj_player", "x", 7000);  // away until the module has parked
        w.SetVar("obj_player", "y", 296);
    };
    options.afterFrame[357] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_player_charging", "visible").value_or(0), 1);
        EXPECT_EQ(w.Var("obj_vosk", "y").value_or(0), 297);
        w.SetVar("obj_player", "x", 7912);  // aboard: the next step's collision
        w.SetVar("obj_player", "y", 296);
    };
    options.afterFrame[358] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vosk", "y").value_or(0), 297);
        EXPECT_EQ(w.Var("obj_vosk", "sprite_index").value_or(0), assets::sprite::spr_escape_boarded);
        EXPECT_EQ(w.Var("obj_player", "visible").value_or(1), 0);
    };
    options.afterFrame[360] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_player_charging", "visible").value_or(0), 0);  // no ring left on the spot
    };
    // The collision of frame 358 comes after its step; the countdown runs in 359 to 658 and the
    // 301st step, in frame 659, makes the transition.
    options.afterFrame[658] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vosk", "vosk_timer").value_or(-1), 0);
        EXPECT_EQ(w.Count("obj_room_transition"), 0);
    };
    options.afterFrame[659] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_vosk"), 0);
        EXPECT_EQ(w.Count("obj_room_transition"), 1);
    };
    options.afterFrame[690] = [](RunnerTestWatch&) {
        EXPECT_EQ(CurrentRoom(), room::rm_escape);
        EXPECT_EQ(Played(assets::sound::snd_level_clear), 0);  // the boss lives: no jingle
    };
    Run("rm_level_7", 690, options);
}

// ---- blocks, the brick and the platforms ----

TEST_F(Furniture, ABrokenBlockPlaysItsSoundAndLeavesAnExplosionAndAHundredPopupAboveIt) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        for (const char* block : {"obj_block", "obj_block_blue", "obj_block_o2"}) {
            SCOPED_TRACE(block);
            const double x = w.Var(block, "x").value_or(-1), y = w.Var(block, "y").value_or(-1);
            const int sounds = Played(assets::sound::snd_explosion_small);
            const int explosions = w.Count("obj_explosion_1"), popups = w.Count("obj_points_hundred");
            const int broken = w.Destroy(block);
            ASSERT_GE(broken, 1);
            EXPECT_EQ(Played(assets::sound::snd_explosion_small), sounds + broken);
            EXPECT_EQ(w.Count("obj_explosion_1"), explosions + broken);
            EXPECT_EQ(w.Count("obj_points_hundred"), popups + broken);
            EXPECT_TRUE(InstanceAt(object::obj_explosion_1, x, y - 10));
            EXPECT_TRUE(InstanceAt(object::obj_points_hundred, x, y - 15, 0));
        }
        EXPECT_EQ(w.Score(), 0);  // the weapon scores, not the block
    };
    Run("rm_level_1", 1, options);
}

TEST_F(Furniture, TheFifteenthCountedHitBreaksTheBrickAndAFlashFadesInTwentyStepsPausedToo) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetGlobal("pause", 1);
        w.SetVar("obj_hide_brick", "hit_count", 14);
        w.SetVar("obj_hide_brick", "flash_alpha", 1);
    };
    options.afterFrame[20] = [](RunnerTestWatch& w) {
        EXPECT_NEAR(w.Var("obj_hide_brick", "flash_alpha").value_or(-1), 0.05, 1e-9);
    };
    options.afterFrame[21] = [](RunnerTestWatch& w) {
        EXPECT_NEAR(w.Var("obj_hide_brick", "flash_alpha").value_or(-1), 0, 1e-9);
    };
    options.afterFrame[40] = [](RunnerTestWatch& w) {
        EXPECT_NEAR(w.Var("obj_hide_brick", "flash_alpha").value_or(-1), 0, 1e-9);
        EXPECT_EQ(w.Count("obj_hide_brick"), 1);  // fourteen hits leave it standing
        EXPECT_EQ(Played(assets::sound::snd_explosion_big), 0);
        w.SetGlobal("pause", 0);
        w.SetVar("obj_hide_brick", "hit_count", 15);
    };
    options.afterFrame[41] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_hide_brick"), 0);
        EXPECT_EQ(Played(assets::sound::snd_explosion_big), 1);
        EXPECT_TRUE(InstanceAt(object::obj_explosion_1, 1120, 288));
        EXPECT_EQ(w.Score(), 0);
    };
    Run("rm_level_1", 41, options);
}

TEST_F(Furniture, ATouchedPlatformPlaysItsReactionOnceAndStandsStillWhilePaused) {
    struct Seen {
        double sprite, image, touched, back;
    };
    std::map<int, Seen> seen;
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetVar("obj_platform_64", "is_touched", 1);
        w.SetVar("obj_platform_64", "is_back", 0);
    };
    for (int frame = 2; frame <= 40; ++frame) {
        options.afterFrame[frame] = [&seen, frame](RunnerTestWatch& w) {
            seen[frame] = {w.Var("obj_platform_64", "sprite_index").value_or(-1),
                           w.Var("obj_platform_64", "image_index").value_or(-1),
                           w.Var("obj_platform_64", "is_touched").value_or(-1),
                           w.Var("obj_platform_64", "is_back").value_or(-1)};
        };
    }
    options.afterFrame[30] = [&](RunnerTestWatch& w) {
        seen[30] = {w.Var("obj_platform_64", "sprite_index").value_or(-1), 0, 0, 0};
        w.SetVar("obj_platform_64", "is_touched", 1);  // touched again while still back: nothing
    };
    options.afterFrame[35] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_platform_64", "sprite_index").value_or(-1), assets::sprite::spr_platform_64);
        w.SetGlobal("pause", 1);
        w.SetVar("obj_platform_64", "is_back", 0);
    };
    options.afterFrame[40] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_platform_64", "sprite_index").value_or(-1), assets::sprite::spr_platform_64);
        EXPECT_EQ(w.Var("obj_platform_64", "image_speed").value_or(-1), 0);
    };
    Run("rm_level_1", 40, options);
    // 6 frames at 15 a second: last_frame 5.75; the reaction ends once image_index reaches 4.75.
    int last = 0;
    for (int frame = 2; frame < 30 && seen[frame].sprite == assets::sprite::spr_platform_64_touched; ++frame)
        last = frame;
    ASSERT_GT(last, 2);
    EXPECT_LT(seen[last].image, 4.75);
    EXPECT_GE(seen[last].image, 4.5);
    EXPECT_EQ(seen[last].touched, 1);
    EXPECT_EQ(seen[last + 1].sprite, assets::sprite::spr_platform_64);
    EXPECT_EQ(seen[last + 1].touched, 0);
    EXPECT_EQ(seen[last + 1].back, 1);
}

TEST_F(Furniture, MovingPlatformsBobWithTheClockAndStopWhilePaused) {
    std::vector<double> ys;
    RunnerTestOptions options;
    for (int frame = 1; frame <= 90; ++frame) {
        options.afterFrame[frame] = [&ys](RunnerTestWatch& w) {
            ys.push_back(w.Var("obj_platform_movement", "y").value_or(0));
            if (w.Frame() == 60) w.SetGlobal("pause", 1);
        };
    }
    Run("rm_level_1", 90, options);
    ASSERT_EQ(ys.size(), 90u);
    for (size_t i = 1; i < 60; ++i) EXPECT_LE(std::abs(ys[i] - ys[i - 1]), 2.0);
    EXPECT_GT(*std::max_element(ys.begin(), ys.begin() + 60) - *std::min_element(ys.begin(), ys.begin() + 60),
              4.0);
    for (size_t i = 60; i < 90; ++i) EXPECT_EQ(ys[i], ys[59]);
}

// ---- scenery ----

TEST_F(Furniture, PopupsRiseAPixelAndFadeByTwoHundredthsAStepAndGoOnTheFiftiethUnlessPaused) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch&) { Create(object::obj_points_thousand, 100, 200); };
    options.afterFrame[11] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_points_thousand", "y").value_or(-1), 190);
        EXPECT_NEAR(w.Var("obj_points_thousand", "image_alpha").value_or(-1), 0.8, 1e-6);
        EXPECT_EQ(w.Var("obj_points_thousand", "depth").value_or(0), -100);
    };
    options.afterFrame[50] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_points_thousand"), 1); };
    options.afterFrame[51] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_points_thousand"), 0);
        w.SetGlobal("pause", 1);
        Create(object::obj_points_hundred, 100, 200);
    };
    options.afterFrame[70] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_points_hundred", "y").value_or(-1), 200);
        EXPECT_EQ(w.Var("obj_points_hundred", "image_alpha").value_or(-1), 1);
    };
    Run("rm_level_1", 70, options);
}

TEST_F(Furniture, TheStarfieldScattersItsFourKindsOverTheRoomsAreaAndTheStarsTwinkle) {
    struct Case {
        const char* room;
        int counts[4];
        double width, height;
    };
    const Case cases[] = {{"rm_menu", {7, 15, 25, 80}, 640, 360},
                          {"rm_level_1", {90, 190, 320, 1000}, 8000, 360}};
    const char* const stars[] = {"obj_star_1", "obj_star_2", "obj_star_3", "obj_star_4"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        RunnerTestOptions options;
        options.afterFrame[1] = [&](RunnerTestWatch& w) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(w.Count(stars[k]), c.counts[k]) << stars[k];
            int outside = 0;
            for (int32_t kind :
                 {object::obj_star_1, object::obj_star_2, object::obj_star_3, object::obj_star_4}) {
                game::With(kind, [&](CInstance* star) {
                    const double x = game::GetReal(star, "x"), y = game::GetReal(star, "y");
                    outside += x < 0 || x > c.width || y < 0 || y > c.height || x != std::floor(x) ? 1 : 0;
                });
            }
            EXPECT_EQ(outside, 0);
            const double speed = w.Var("obj_star_2", "image_speed").value_or(0);
            EXPECT_GE(speed, 0.3);
            EXPECT_LE(speed, 0.8);
            w.SetGlobal("pause", 1);
        };
        options.afterFrame[2] = [](RunnerTestWatch& w) {
            EXPECT_EQ(w.Var("obj_star_3", "image_speed").value_or(-1), 0);
        };
        Run(c.room, 2, options);
    }
}

TEST_F(Furniture, TheMothershipStopsAtFiftyAndKeepsItsLightAndScoutInTheRoom) {
    RunnerTestOptions options;
    options.afterFrame[100] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_mothership", "y").value_or(0), 0);
        w.SetGlobal("pause", 1);
    };
    options.afterFrame[110] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_mothership", "y").value_or(0), 0);
        w.SetGlobal("pause", 0);
    };
    options.afterFrame[210] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_mothership", "y").value_or(0), 50);
        EXPECT_EQ(w.Count("obj_mothership_cargo"), 0);
    };
    options.afterFrame[211] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_mothership", "y").value_or(0), 50);
        EXPECT_EQ(w.Count("obj_mothership_light"), 1);
        EXPECT_TRUE(InstanceAt(object::obj_mothership_light, 126 + 222, 50 + 142));
        EXPECT_TRUE(InstanceAt(object::obj_mothership_cargo, 348, 160));
    };
    options.afterFrame[212] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_mothership_light"), 1);
        w.Destroy("obj_mothership_cargo");
    };
    options.afterFrame[213] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_mothership_light"), 2);
        EXPECT_EQ(w.Count("obj_mothership_cargo"), 1);
        EXPECT_EQ(Played(assets::sound::snd_mothership), 1);
        EXPECT_EQ(Rec().playing.count(assets::sound::snd_mothership), 1u);
        const double alpha = w.Var("obj_mothership_light", "image_alpha").value_or(-1);
        EXPECT_TRUE(alpha == 1 || std::abs(alpha - 0.2) < 1e-6) << alpha;
    };
    Run("rm_level_1_out", 213, options);
}

TEST_F(Furniture, TheSignBoardWritesItsTwoLinesInTheThirdSpriteFontAndBobs) {
    RunnerTestOptions options;
    options.traceText = true;
    double font = -2;
    options.afterFrame[1] = [&](RunnerTestWatch& w) {
        font = w.Var("obj_bitmap_font", "bitmap_font_3").value_or(-1);
    };
    options.afterFrame[30] = [](RunnerTestWatch& w) {
        EXPECT_NE(w.Var("obj_sign_board", "y").value_or(320), 320);
    };
    const RunnerTestResult run = Run("rm_level_1", 30, options, false);
    const RunnerTextDraw* top = run.FindText("GO OUT", 1);
    const RunnerTextDraw* bottom = run.FindText("NOW!", 1);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(top->x, 7200);
    EXPECT_EQ(top->y, 320 - 48);
    EXPECT_EQ(bottom->y, 320 - 38);
    EXPECT_EQ(top->font, font);
    EXPECT_EQ(top->colour, 0xFFFFFFu);
}

TEST_F(Furniture, TheDarknessCoversTheViewFromTheSecondFrameWithALightAbovePlayer) {
    std::vector<uint32_t> baseline, dark;
    double lightX = 0, lightY = 0, surface = -1;
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EXPECT_GE(w.Var("obj_surface_light", "surface").value_or(-1), 0);
    };
    // A lost surface is made again, and that frame shows no darkness: the picture without it.
    options.afterFrame[120] = [](RunnerTestWatch& w) { w.SetVar("obj_surface_light", "surface", -1); };
    options.afterFrame[121] = [&](RunnerTestWatch& w) {
        EXPECT_GE(w.Var("obj_surface_light", "surface").value_or(-1), 0);
        baseline = w.Pixels(0, 0, 640, 360);
    };
    options.afterFrame[122] = [&](RunnerTestWatch& w) {
        dark = w.Pixels(0, 0, 640, 360);
        const game::Value camera = game::Get(game::FirstOf(Anyone(), object::obj_surface_light), "camera");
        lightX =
            w.Var("obj_player", "x").value_or(0) - game::CallReal(Anyone(), "camera_get_view_x", {camera});
        lightY = w.Var("obj_player", "y").value_or(0) -
                 game::CallReal(Anyone(), "camera_get_view_y", {camera}) - 15;
        surface = w.Var("obj_surface_light", "surface").value_or(-1);
        w.Destroy("obj_surface_light");
        EXPECT_FALSE(game::CallBool(Anyone(), "surface_exists", {surface}));  // freed with its instance
    };
    Run("rm_level_2", 122, options);
    ASSERT_EQ(baseline.size(), 640u * 360u);
    ASSERT_EQ(dark.size(), baseline.size());
    auto channel = [](uint32_t pixel, int c) { return static_cast<int>((pixel >> (8 * c)) & 0xFF); };
    // Far from the light: darker on every channel (and plainly so where there is something to darken);
    // under the light, beside the player: untouched.
    auto sum = [&](uint32_t pixel) { return channel(pixel, 0) + channel(pixel, 1) + channel(pixel, 2); };
    int far = 0, lit = 0, darker = 0, plainlyDarker = 0;
    for (int y = 100; y < 340; y += 5) {
        for (int x = 0; x < 640; x += 5) {
            if (std::hypot(x - lightX, y - lightY) < 80) continue;
            const uint32_t before = baseline[static_cast<size_t>(y * 640 + x)];
            const uint32_t after = dark[static_cast<size_t>(y * 640 + x)];
            ++far;
            bool isDarker = true;
            for (int c = 0; c < 3; ++c)
                isDarker = isDarker && channel(after, c) <= channel(before, c) * 0.7 + 2;
            darker += isDarker ? 1 : 0;
            if (sum(before) > 90) {
                ++lit;
                plainlyDarker += sum(after) < sum(before) * 0.7 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(darker, far);
    EXPECT_GT(lit, 100);
    EXPECT_EQ(plainlyDarker, lit);
    for (const double dy : {0.0, 15.0}) {  // the light's centre and the player's origin below it
        const size_t at = static_cast<size_t>(std::lround(lightY + dy) * 640 + std::lround(lightX));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(channel(dark[at], c), channel(baseline[at], c), 3) << dy << " " << c;
    }
    const size_t player = static_cast<size_t>(std::lround(lightY + 15) * 640 + std::lround(lightX));
    EXPECT_GT(sum(baseline[player]), 90);  // the player's sprite, not the black sky
}

// Escape in the dark room: the quit dialog's question is drawn over the darkness, as white as in a
// lit room, on a box that hides what lies behind it: its inside is one colour, the same in both rooms.
TEST_F(Furniture, TheQuitDialogIsDrawnOverTheDarknessOfADarkRoom) {
    std::vector<std::vector<uint32_t>> insides;
    for (const char* room : {"rm_level_1", "rm_level_2"}) {
        SCOPED_TRACE(room);
        std::vector<uint32_t> text;
        RunnerTestOptions options;
        options.input = {RunnerTestInput::Key(10, 0x1B, true), RunnerTestInput::Key(11, 0x1B, false)};
        options.afterFrame[60] = [&](RunnerTestWatch& w) {
            ASSERT_EQ(w.Count("obj_quit_confirm"), 1);
            text = w.Pixels(295, 154, 96, 10);  // "ARE YOU SURE", left-aligned 25 left of the centre
            insides.push_back(w.Pixels(285, 146, 8, 6));  // inside the box's frame, left of and above the text
        };
        Run(room, 60, options, false);
        int white = 0;
        for (const uint32_t pixel : text) white += (pixel & 0xF0F0F0u) == 0xF0F0F0u ? 1 : 0;
        EXPECT_GT(white, 40);
    }
    ASSERT_EQ(insides.size(), 2u);
    EXPECT_EQ(insides[0], insides[1]);
    EXPECT_EQ(std::count(insides[0].begin(), insides[0].end(), insides[0][0]), 48);
}

// The options and controllers pages as a player reaches them (Z right after each cursor move): at
// music 0.7 the seven lit segments of the gauge are plainly brighter than the three dark ones, and
// the pad picture lies right of every label of the FIRE, JUMP and GRENADE rows.
TEST_F(Furniture, TheGaugeShowsLitAndDarkSegmentsAndThePadPictureLeavesTheLabelsClear) {
    constexpr int kDown = 0x28;
    RunnerTestOptions options;
    // Down, Down, Z: each a tap of one frame.
    for (const auto& [frame, key] : std::initializer_list<std::pair<int, int>>{
             {10, kDown}, {12, 'Z'}, {40, kDown}, {42, kDown}, {60, kDown}, {62, kDown}, {64, 'Z'}}) {
        options.input.push_back(RunnerTestInput::Key(frame, key, true));
        options.input.push_back(RunnerTestInput::Key(frame + 1, key, false));
    }
    options.traceText = true;
    auto brightness = [](uint32_t pixel) { return (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF); };
    std::vector<int> lamps;
    double padLeft = 0, padTop = 0, padBottom = 0;
    options.afterFrame[50] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), 1);
        for (int i = 1; i <= 10; ++i) lamps.push_back(brightness(w.Pixel(341 + 12 * i, 231)));  // each centre
    };
    options.afterFrame[70] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "opt_control_active").value_or(-1), 1);
        const game::Value pad(static_cast<double>(assets::sprite::spr_menu_gamepad));
        padLeft = 440 - game::CallReal(nullptr, "sprite_get_xoffset", {pad});
        padTop = 200 - game::CallReal(nullptr, "sprite_get_yoffset", {pad});
        padBottom = padTop + game::CallReal(nullptr, "sprite_get_height", {pad});
    };
    const RunnerTestResult run = Run("rm_menu", 70, options, false);
    ASSERT_EQ(lamps.size(), 10u);
    for (int i = 0; i < 7; ++i)
        for (int j = 7; j < 10; ++j) EXPECT_GT(lamps[i], 2 * lamps[j]) << i << " " << j;
    // The labels drawn on the controllers page, 12 pixels a character at scale 1.5: those on rows that
    // share the picture's height end left of it.
    int labels = 0;
    for (const RunnerTextDraw& t : run.texts) {
        if (t.frame != 70 || t.text.find(": '") == std::string::npos) continue;
        ++labels;
        const bool besideThePad = t.y + 15 > padTop && t.y < padBottom;
        if (besideThePad) EXPECT_LT(t.x + 12 * t.text.size(), padLeft) << t.text;
    }
    EXPECT_EQ(labels, 4);
}

// TOP SCORES from the menu (Down, Down, Z): the panel stands behind the whole table, from above the
// title to below BACK and past both ends of the heading: just outside those texts it shows the same
// opaque inside as at its middle.
TEST_F(Furniture, TheScorePanelStandsBehindEveryTextOfTheTable) {
    constexpr int kDown = 0x28;
    RunnerTestOptions options;
    for (const auto& [frame, key] : std::initializer_list<std::pair<int, int>>{{10, kDown}, {12, kDown}, {14, 'Z'}}) {
        options.input.push_back(RunnerTestInput::Key(frame, key, true));
        options.input.push_back(RunnerTestInput::Key(frame + 1, key, false));
    }
    std::vector<uint32_t> around;
    uint32_t inside = 0;
    options.afterFrame[30] = [&](RunnerTestWatch& w) {
        ASSERT_EQ(w.Count("obj_leaderboard"), 1);
        inside = w.Pixel(300, 70);  // between the title and the heading
        // left of and above the title's line, right of the heading, below BACK
        for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{{205, 45}, {415, 45}, {205, 258}, {415, 258}})
            around.push_back(w.Pixel(x, y));
    };
    Run("rm_menu", 30, options, false);
    EXPECT_EQ(around, std::vector<uint32_t>(4, inside));
    EXPECT_EQ(inside >> 24, 0xFFu);
}

}  // namespace
