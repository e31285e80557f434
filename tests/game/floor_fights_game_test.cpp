// The hero against the small enemies of the floor, through the runner's test entry on the data file
// built from content/ with test rooms merged over it. Each room is a stretch of level floor at y 320
// with the hero at its respawn point (96, 296) and one enemy placed as the level rooms place it (on
// the floor at y 320, between turn markers at y 304); the hero plays by keys only: its own shots, its
// own crouch, its own walk into the car.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/common/game_runtime.h"
#include "game/player/player.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRight = 0x27, kDown = 0x28, kFire = 'Z';

// One room a case (rooms 16 on), each floor enemy at x 400 between markers at 240 and 560; the last
// room has the car as rm_level_1 places it, with a blue block on its floor ahead.
struct Foe {
    const char* room;
    const char* object;
};
const std::vector<Foe> kFoes = {{"rm_test_floor_tardigrade", "obj_tardigrade"},
                                {"rm_test_floor_eye", "obj_eye_1"},
                                {"rm_test_floor_router", "obj_router"},
                                {"rm_test_floor_spider", "obj_spider"}};

std::string Rooms() {
    std::string rooms = R"({"rooms": [)";
    int index = 16;
    for (const Foe& foe : kFoes) {
        rooms += R"({"name": ")" + std::string(foe.room) + R"(", "index": )" + std::to_string(index++) +
                 R"(, "size": [1280, 360], "layers": "level", "floors": [[0, 1280, 320]], "instances": [
                 ["obj_level", 0, 0, "battlefield"], ["obj_camera", 0, 0, "battlefield"],
                 ["obj_player", 96, 296, "battlefield"], [")" + foe.object + R"(", 400, 320, "enemies"],
                 ["obj_turn_marker", 240, 304, "enemies"], ["obj_turn_marker", 560, 304, "enemies"]]},)";
    }
    rooms += R"({"name": "rm_test_floor_car", "index": )" + std::to_string(index) +
             R"(, "size": [1280, 360], "layers": "level", "floors": [[0, 1280, 320]], "instances": [
             ["obj_level", 0, 0, "battlefield"], ["obj_camera", 0, 0, "battlefield"],
             ["obj_player", 96, 296, "battlefield"], ["obj_vehicle", 384, 320, "battlefield"],
             ["obj_block_blue", 704, 288, "battlefield"]]}]})";
    return rooms;
}

class FloorFights : public ::testing::Test {
protected:
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        s_dir = level_test::TempDir("floor-fights");
        s_data = level_test::BuildContentDataWithRooms(s_dir, Rooms());
        ASSERT_NE(s_data, "");
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // A game started in `room` with the start pose over: the hero acts from the first step.
    RunnerTestResult Run(RunnerTestOptions options, const std::string& room) {
        return level_test::RunFromRoom(display, std::move(options), s_data, room);
    }
    static std::string s_dir, s_data;
};
std::string FloorFights::s_dir;
std::string FloorFights::s_data;

// Fire tapped for 4 steps every 8 from `from` to `to`.
void Taps(std::vector<RunnerTestInput>& in, int from, int to) {
    for (int f = from; f < to; f += 8) {
        in.push_back(RunnerTestInput::Key(f, kFire, true));
        in.push_back(RunnerTestInput::Key(f + 4, kFire, false));
    }
}

// A hero standing on the floor, or crouched there, shoots each floor enemy dead with single shots
// before it comes near: one kill's points, no life lost.
TEST_F(FloorFights, TheHerosSingleShotsKillEachFloorEnemyStandingAndCrouched) {
    for (const Foe& foe : kFoes) {
        for (const bool crouched : {false, true}) {
            SCOPED_TRACE(std::string(foe.object) + (crouched ? " crouched" : " standing"));
            RunnerTestOptions options;
            options.frames = 300;
            if (crouched) options.input.push_back(RunnerTestInput::Key(2, kDown, true));
            Taps(options.input, 10, 290);
            bool wasCrouched = false;
            options.afterFrame[60] = [&](RunnerTestWatch& w) {
                wasCrouched = w.Var("obj_player", "state") == game::kStateCrouch;
            };
            options.afterFrame[300] = [&](RunnerTestWatch& w) {
                EXPECT_EQ(w.Count(foe.object), 0);
                EXPECT_EQ(w.Score(), 100);
                EXPECT_EQ(w.Lives(), 3);
                EXPECT_EQ(w.Var("obj_player", "is_alive"), 1);
                EXPECT_EQ(w.Var("obj_player", "y"), 296);
            };
            Run(options, foe.room);
            EXPECT_EQ(wasCrouched, crouched);
        }
    }
}

// Once his respawn time is over, the hero walks up to the waiting spider; it pounces at him and
// stops on him (its speed gone, its feet inside his box) rather than flying on over his head.
TEST_F(FloorFights, TheSpidersPounceLandsOnAHeroOnTheFloor) {
    RunnerTestOptions options;
    options.frames = 420;
    options.input = {RunnerTestInput::Key(200, kRight, true)};
    int pounced = 0, landed = 0;
    for (int f = 200; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (w.Count("obj_spider") == 0) return;
            const bool jumping = w.Var("obj_spider", "sprite_index") == assets::sprite::spr_spider_jump;
            if (jumping && pounced == 0) pounced = f;
            if (jumping && landed == 0 && w.Var("obj_spider", "speed") == 0) {
                landed = f;
                const double x = *w.Var("obj_spider", "x"), y = *w.Var("obj_spider", "y");
                EXPECT_GE(x, *w.Var("obj_player", "bbox_left"));
                EXPECT_LE(x, *w.Var("obj_player", "bbox_right"));
                EXPECT_GE(y, *w.Var("obj_player", "bbox_top"));
                EXPECT_LE(y, *w.Var("obj_player", "bbox_bottom"));
                EXPECT_EQ(w.Var("obj_player", "y"), 296);
            }
        };
    }
    Run(options, "rm_test_floor_spider");
    EXPECT_GT(pounced, 0);
    EXPECT_GT(landed, pounced);
    EXPECT_LT(landed, pounced + 20);
}

// The car as rm_level_1 places it, standing on the floor: the hero walks in and fires, and the car's
// forward shot breaks the block standing on the same floor ahead.
TEST_F(FloorFights, TheCarsShotBreaksABlockOnItsFloor) {
    RunnerTestOptions options;
    options.frames = 300;
    options.input = {RunnerTestInput::Key(2, kRight, true), RunnerTestInput::Key(200, kRight, false)};
    Taps(options.input, 210, 290);
    bool drove = false;
    double score = 0;
    options.afterFrame[200] = [&](RunnerTestWatch& w) {
        drove = w.Var("obj_player", "state") == game::kStateDriving;
        EXPECT_EQ(w.Count("obj_block_blue"), 1);
        score = w.Score();
    };
    options.afterFrame[300] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_block_blue"), 0);
        EXPECT_EQ(w.Score(), score + 100);
        EXPECT_EQ(w.Var("obj_vehicle", "y"), 320);
    };
    Run(options, "rm_test_floor_car");
    EXPECT_TRUE(drove);
}

}  // namespace
