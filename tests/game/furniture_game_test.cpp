// The level furniture through the runner, on the data file built from content/: room transitions,
// the fader, the level exits and the escape module, blocks, bricks and platforms, and the scenery.
// The watch stands in for the player's own code and weapons: it moves the player, breaks blocks
// and counts brick hits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>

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

int Played(int sound) {
    const std::string line = "play " + std::to_string(sound);
    return static_cast<int>(std::count(Rec().sounds.begin(), Rec().sounds.end(), line));
}

class Furniture : public GameRunTest {
protected:
    void SetUp() override { ASSERT_FALSE(ContentDataFile().empty()) << "gamedata-build failed on content/"; }

    RunnerTestResult Run(const char* firstRoom, int frames, RunnerTestOptions options = {}) {
        GameModuleForTest module({{"cvx_Script_test_furniture_start", &StartScript}});
        options.dataFile = ContentDataFile();
        options.firstRoom = firstRoom;
        options.frames = frames;
        options.startScript = "test_furniture_start";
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

TEST_F(Furniture, TheLevelSixHatchPlaysTheJingleAfterTheBoss) {
    RunnerTestOptions options;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        w.SetGlobal("boss_is_destroyed", 1);
        w.SetVar("obj_player", "x", 1200);
    };
    options.afterFrame[2] = [](RunnerTestWatch& w) {
        EXPECT_EQ(Played(assets::sound::snd_level_clear), 1);
        EXPECT_EQ(w.Count("obj_room_transition"), 1);
    };
    Run("rm_level_6_out", 2, options);
}

TEST_F(Furniture, TheEscapeModuleParksAtExactly297IsBoardedAndLeavesOnThe301stStep) {
    RunnerTestOptions options;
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
        w.SetVar("obj_player", "y", 100);
    };
    options.afterFrame[357] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vosk", "y").value_or(0), 297);
        w.SetVar("obj_player", "y", 296);  // aboard: the next step's collision
    };
    options.afterFrame[358] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_vosk", "y").value_or(0), 297);
        EXPECT_EQ(w.Var("obj_vosk", "sprite_index").value_or(0), assets::sprite::spr_escape_boarded);
        EXPECT_EQ(w.Var("obj_player", "visible").value_or(1), 0);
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

}  // namespace
