// The boss fights of the level rooms as a game reaches them, through the runner's test entry on the
// data file built from content/: each level room with a boss started first, the hero placed (or
// walked) at the boss area, the alert raised by the camera and the boss brought by the room's own
// spawner. Once the boss has entered the camera window the hero keeps level with its target and
// fires by the input script; its shots must land, moving the boss's hit count.
//
// The watch holds the level on (no banner, no respawn, the hero invincible), cuts the alert's 450
// steps short and keeps the hero level with the target: the fight itself is the game's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/common/game_runtime.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"

namespace {

namespace fs = std::filesystem;
namespace obj = assets::object;

constexpr int kKeyRight = 0x27, kKeyZ = 'Z';

CInstance* Player() { return game::FirstOf(nullptr, obj::obj_player); }
int CountAll(int32_t object) {
    int n = 0;
    game::With(object, [&](CInstance* i) { n += i->IsAlive() ? 1 : 0; });
    return n;
}
double MostHits(int32_t object) {
    double most = 0;
    game::With(object, [&](CInstance* i) { most = std::max(most, game::GetReal(i, "hit_count")); });
    return most;
}

struct BossRoom {
    const char* room;
    double level;
    double playerX, playerY;  // where the hero starts
    double viewX, viewY;      // the view placed there at the start: the alert stops the camera
    bool walk;                // the input script holds the right arrow for the first frames
    std::vector<int32_t> bosses;  // what the spawner brings, and how many of each at most
    std::vector<int> most;
    int32_t aim;              // what the hero aims at
    int32_t counted;          // whose hit count the shots move
    int frames;
};

class BossRooms : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_data = level_test::ContentData(); }
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;
    static std::string s_data;
};
std::string BossRooms::s_data;

TEST_F(BossRooms, EachLevelRoomsSpawnerBringsItsBossOnceAndTheHerosShotsLandOnIt) {
    ASSERT_NE(s_data, "");
    const std::vector<BossRoom> rooms = {
        {"rm_level_1", 1, 7700, 296, 7360, 0, true, {obj::obj_boss_1_in, obj::obj_boss_1_out}, {1, 1},
         obj::obj_boss_1_in, obj::obj_boss_1_in, 300},
        {"rm_level_2", 2, 4580, 1320, 4260, 1000, false, {obj::obj_boss_2}, {9}, obj::obj_boss_2, obj::obj_boss_2, 300},
        {"rm_level_3", 3, 7700, 296, 7360, 0, true, {obj::obj_boss_3, obj::obj_boss_3_hitbox}, {1, 1},
         obj::obj_boss_3_hitbox, obj::obj_boss_3, 300},
        {"rm_level_4", 4, 1130, 300, 640, 0, false, {obj::obj_boss_4}, {1}, obj::obj_boss_4, obj::obj_boss_4, 300},
        {"rm_level_5", 5, 7700, 296, 7360, 0, true, {obj::obj_boss_5}, {1}, obj::obj_boss_5, obj::obj_boss_5, 300},
        {"rm_level_6", 6, 7700, 296, 7360, 0, true, {obj::obj_boss_6}, {1}, obj::obj_boss_6, obj::obj_boss_6, 420},
        // While its eyes live boss 7 takes no hits: the shots land on the left eye, which stands out
        // beyond the body's left edge.
        {"rm_level_7", 7, 7700, 296, 7360, 0, true, {obj::obj_boss_7}, {1}, obj::obj_boss_7_eye_3,
         obj::obj_boss_7_eye_3, 300},
    };
    for (const BossRoom& c : rooms) {
        SCOPED_TRACE(c.room);
        level_test::GameModuleForTest module({});
        RunnerTestOptions options;
        options.dataFile = s_data;
        options.firstRoom = c.room;
        options.frames = c.frames;
        if (c.walk) options.input = {RunnerTestInput::Key(1, kKeyRight, true), RunnerTestInput::Key(30, kKeyRight, false)};
        // A tap of the fire key every 12 frames: a shot leaves on each release.
        for (int f = 40; f + 3 <= c.frames; f += 12) {
            options.input.push_back(RunnerTestInput::Key(f, kKeyZ, true));
            options.input.push_back(RunnerTestInput::Key(f + 3, kKeyZ, false));
        }
        int createdFrame = 0, enteredFrame = 0, hitFrame = 0;
        std::vector<int> most(c.bosses.size(), 0);
        double firstHits = -1, lastHits = 0, bodyHits = 0;
        int shots = 0;
        options.beforeFirstRoom = [&](RunnerTestWatch& w) {
            w.SetGlobal("starting_game", 0);
            w.SetGlobal("starting_level", 0);
            w.SetGlobal("player_skill", 2);
            w.SetGlobal("level", c.level);
            w.SetVar("obj_player", "x", c.playerX);
            w.SetVar("obj_player", "y", c.playerY);
        };
        for (int frame = 1; frame <= c.frames; ++frame) {
            options.afterFrame[frame] = [&, frame](RunnerTestWatch& w) {
                display.ForgetCalls();
                w.SetGlobal("show_level", 0);
                w.SetGlobal("respawn", 0);
                w.SetGlobal("invincible", 1);
                CInstance* hero = Player();
                if (hero == nullptr) return;
                game::Set(hero, "is_respawn", false);
                if (frame == 1)
                    game::Call(hero, "camera_set_view_pos", {game::GetElement(hero, "view_camera", 0), c.viewX, c.viewY});
                if (w.Count("obj_alert_time") > 0 && w.Var("obj_alert_time", "alert_timer").value_or(0) < 440)
                    w.SetVar("obj_alert_time", "alert_timer", 449);
                for (size_t b = 0; b < c.bosses.size(); ++b) most[b] = std::max(most[b], CountAll(c.bosses[b]));
                CInstance* boss = game::FirstOf(nullptr, c.bosses[0]);
                if (boss != nullptr && createdFrame == 0) {
                    createdFrame = frame;
                    EXPECT_EQ(w.Global("boss_time"), 1);
                }
                if (boss == nullptr) return;
                // Entered: its box overlaps the camera window.
                const double left = w.Global("x_camera_begin").value_or(0), right = w.Global("x_camera_end").value_or(0);
                const double top = w.Global("y_camera_begin").value_or(0), bottom = w.Global("y_camera_end").value_or(0);
                if (enteredFrame == 0 && game::GetReal(boss, "bbox_right") > left &&
                    game::GetReal(boss, "bbox_left") < right && game::GetReal(boss, "bbox_bottom") > top &&
                    game::GetReal(boss, "bbox_top") < bottom)
                    enteredFrame = frame;
                const double hits = MostHits(c.counted);
                if (firstHits < 0) firstHits = hits;
                if (hitFrame == 0 && hits > firstHits) hitFrame = frame;
                lastHits = std::max(lastHits, hits);
                shots = std::max(shots, CountAll(obj::obj_bullet_single));
                if (c.counted != c.bosses[0]) bodyHits = std::max(bodyHits, MostHits(c.bosses[0]));
                CInstance* aim = game::FirstOf(nullptr, c.aim);
                if (enteredFrame == 0 || aim == nullptr) return;
                // Level with the target's middle, 70 px to its side (left unless the window's edge is
                // near: the shot meets a moving target within a few steps), facing it; the shot leaves
                // 16 px above the hero's feet.
                const double cx = (game::GetReal(aim, "bbox_left") + game::GetReal(aim, "bbox_right")) / 2;
                const double cy = (game::GetReal(aim, "bbox_top") + game::GetReal(aim, "bbox_bottom")) / 2;
                const bool fromLeft = cx - 70 > left + 20;
                game::Set(hero, "x", fromLeft ? cx - 70 : cx + 70);
                game::Set(hero, "y", cy + 16);
                game::Set(hero, "image_xscale", fromLeft ? 1 : -1);
                game::Set(hero, "vsp", 0);
            };
        }
        const RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        EXPECT_GT(createdFrame, 0);
        EXPECT_GT(enteredFrame, 0);
        for (size_t b = 0; b < c.bosses.size(); ++b) EXPECT_EQ(most[b], c.most[b]) << c.bosses[b];
        EXPECT_EQ(firstHits, 0);
        EXPECT_GT(hitFrame, 0) << "entered in frame " << enteredFrame << ", shots " << shots;
        EXPECT_GT(lastHits, 0);
        if (c.counted == obj::obj_boss_7_eye_3) {
            EXPECT_EQ(bodyHits, 0);  // the eyes shield the body
        }
    }
}

}  // namespace
