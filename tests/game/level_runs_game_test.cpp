// The level rooms of content/ played through the runner's test entry as a player would: a game started
// straight in a level room or in the escape stage (the data file built with that room first), and the
// level rooms run by input scripts from the respawn point to the boss alert, and on through the boss
// fight to the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/common/game_runtime.h"
#include "game/player/player.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "runner/test_entry.h"
#include "test_paths.h"
#include "whole_game_script.h"

namespace {

namespace fs = std::filesystem;

// A run of `data` with no start script: the game gives itself every value it starts with.
RunnerTestResult Play(const std::string& data, RunnerTestOptions options) {
    level_test::GameModuleForTest module({});
    options.dataFile = data;
    options.startScript.clear();
    RunnerTestResult run = Runner_RunForTest(options);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
    return run;
}

using level_test::ContentData;

class LevelRuns : public ::testing::Test {};

// What the boot room and a new game from the menu give, checked after a run that skipped both.
void ExpectNewGame(RunnerTestWatch& w, double level) {
    EXPECT_EQ(w.Global("player_skill"), 2);
    EXPECT_EQ(w.Global("level"), level);
    EXPECT_EQ(w.Global("continue_times"), 5);
    EXPECT_EQ(w.Global("grenade"), 5);
    EXPECT_EQ(w.GlobalText("joypad_button_1"), "A");
    EXPECT_TRUE(w.Global("joy_fire_button").has_value());
    EXPECT_TRUE(w.Global("joy_start_button").has_value());
    EXPECT_EQ(w.Lives(), 3);
    EXPECT_EQ(w.Count("obj_bitmap_font"), 1);
}

TEST_F(LevelRuns, AGameStartedInALevelRoomOrTheEscapeStagePlaysWithTheNewGameValues) {
    ASSERT_NE(ContentData(), "");
    {
        SCOPED_TRACE("rm_level_2 first in the room order");
        const std::string dir = level_test::TempDir("runs-first-room");
        const std::string data = level_test::BuildContentData(dir, "", "rm_level_2");
        ASSERT_NE(data, "");
        RunnerTestOptions options;
        options.frames = 300;
        options.input = {RunnerTestInput::Key(120, 0x27, true), RunnerTestInput::Key(200, 'Z', true),
                         RunnerTestInput::Key(260, 0x27, false), RunnerTestInput::Key(260, 'Z', false)};
        options.afterFrame[300] = [](RunnerTestWatch& w) {
            ExpectNewGame(w, 2);
            EXPECT_EQ(w.Count("obj_player"), 1);
            EXPECT_GT(w.Var("obj_player", "x").value_or(0), 96);  // it walked
            EXPECT_GT(w.Global("oxygen").value_or(0), 0);
        };
        Play(data, options);
        fs::remove_all(dir);
    }
    {
        SCOPED_TRACE("room 12 entered as the test entry's first room");
        RunnerTestOptions options;
        options.firstRoom = "rm_secret";
        options.frames = 300;
        options.input = {RunnerTestInput::Key(220, 'Z', true), RunnerTestInput::Key(290, 'Z', false)};
        options.afterFrame[300] = [](RunnerTestWatch& w) {
            ExpectNewGame(w, 1);
            EXPECT_EQ(w.Count("obj_player_vosk"), 1);
            EXPECT_EQ(w.Global("bomb"), 3);
        };
        Play(ContentData(), options);
    }
}

// ---- the level rooms from the respawn point to the boss alert ----

// A level room's input script: once the start pose is over the hero walks right (the arrow held from
// frame 105) firing a shot every 8 steps outside the quiet spans, and presses the room's own keys on
// the frames listed: space tapped for 6 steps is a plain jump, held 10 or more a jetpack flight; Down
// in the car leaps out of it; X throws a grenade. The frames were found by playing the room: the runs
// are deterministic (the paced frames run on the fake clock), so a frozen list plays the same way
// every time.
struct Press {
    int frame, key, held;  // held: the steps until the key goes up
};
struct LevelRun {
    const char* room;
    int frames;  // the limit; the run ends once the alert is up
    std::vector<Press> presses;
    std::vector<std::pair<int, int>> quiet;  // [from, to): no shots
    double score, lives, oxygen;             // as the alert goes up
    // Rows with an exit run go on past the alert by the same script (its presses and shots) through
    // the boss fight to the exit, and end as the next room starts.
    int exitFrames = 0;                          // the limit; 0: the run ends at the alert
    int32_t nextRoom = -1;                       // where the exit leads
    double exitScore = 0, exitLives = 0, exitOxygen = 0;  // as the next room starts
};
// The test's name in the list and in failures.
void PrintTo(const LevelRun& run, std::ostream* os) { *os << run.room; }

constexpr int kSpace = 0x20, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kGrenade = 'X';

// rm_level_2 from its start without shooting, as a player reported it: the hero walks right up to
// the breakable block at 736 and on into its side with space held 20 steps, a jetpack climb. He rises
// out of the block and comes down again past it; the floor under the block is only two tiles thick,
// with nothing under it, and he never goes below it. (The astronaut that would walk into him is
// taken away.)
TEST_F(LevelRuns, AJetpackClimbStartedInsideTheFirstBlockOfLevelTwoKeepsTheHeroAboveTheFloor) {
    RunnerTestOptions options;
    options.firstRoom = "rm_level_2";
    options.frames = 490;
    options.input = {RunnerTestInput::Key(105, kRight, true), RunnerTestInput::Key(415, kSpace, true),
                     RunnerTestInput::Key(435, kSpace, false)};
    double lowest = 0;
    bool inside = false;
    options.afterFrame[1] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Destroy("obj_astronaut"), 1); };
    for (int f = 400; f < options.frames; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            lowest = std::max(lowest, w.Var("obj_player", "y").value_or(1e9));
            if (w.Var("obj_player", "state").value_or(0) == game::kStateFly)
                inside = inside || w.Var("obj_player", "bbox_right").value_or(0) > 736;
        };
    options.afterFrame[options.frames] = [](RunnerTestWatch& w) {
        ASSERT_EQ(w.Count("obj_player"), 1);
        EXPECT_EQ(w.Lives(), 3);
        EXPECT_EQ(w.Count("obj_block"), 1);
        EXPECT_GT(w.Var("obj_player", "bbox_left"), 767);  // past the block
        EXPECT_EQ(w.Var("obj_player", "y"), 296);
    };
    Play(ContentData(), options);
    EXPECT_TRUE(inside);  // the climb began in the block
    EXPECT_EQ(lowest, 296);
}

std::vector<RunnerTestInput> Script(const LevelRun& r) {
    std::vector<RunnerTestInput> in = {RunnerTestInput::Key(105, kRight, true)};
    for (int f = 110; f < std::max(r.frames, r.exitFrames); f += 8) {
        bool quiet = false;
        for (const auto& [from, to] : r.quiet) quiet = quiet || (f >= from && f < to);
        if (quiet) continue;
        in.push_back(RunnerTestInput::Key(f, 'Z', true));
        in.push_back(RunnerTestInput::Key(f + 4, 'Z', false));
    }
    for (const Press& p : r.presses) {
        // The arrow is held already: pressing it means letting it go for the span.
        in.push_back(RunnerTestInput::Key(p.frame, p.key, p.key != kRight));
        in.push_back(RunnerTestInput::Key(p.frame + p.held, p.key, p.key == kRight));
    }
    return in;
}

// `presses` with `count` more of `press`, one every `every` frames from its own frame on.
std::vector<Press> Repeated(std::vector<Press> presses, Press press, int every, int count) {
    for (int i = 0; i < count; ++i) presses.push_back({press.frame + i * every, press.key, press.held});
    return presses;
}

// One row per room, in room order; each room is a test of its own.
const std::vector<LevelRun> kLevelRuns = {
    // rm_level_1: into the car at 384, which runs over the astronaut, the robots and the blocks; out of
    // it and back in to hop the brick and the raised floor at 1536. The crumbling ground over the pit
    // at 2048 gives way under the car's driver, so the hero leaps out short of it and goes up on the
    // jetpack over the pit (up and down held while he rises, the arrow let go), comes down beyond it
    // short of the squid launcher and waits while the empty car creeps over the crumbling ground,
    // which gives way only under the hero; he steps back left into it and drives on. Out for good at the 96-pixel wall
    // at 4608, over it on the jetpack; then on foot over the liquid, the tardigrade and the router, up
    // onto the raised floor at 6272, from where a grenade lands on robot_3, and down off it with a
    // charge held, which spares him its fan of bolts.
    // The boss: the hero stops under the boss's home point and, as it appears, goes up on the jetpack
    // into it and hangs there (up and down held): the flyer does no harm by touch, and the grenades
    // thrown from inside it go off on it at once, one after another while it grows and climbs, so it
    // dies before its first burst. Once it is gone the hero drops and walks right into the exit.
    {"rm_level_1", 5400,
     Repeated({{700, kDown, 4}, {790, kDown, 4}, {800, kRight, 200}, {1150, kDown, 4}, {1395, kSpace, 6},
               {1412, kDown, 4}, {1414, kSpace, 14}, {1450, kUp, 200}, {1450, kDown, 200}, {1462, kRight, 240},
               {1712, kRight, 150}, {1815, kLeft, 12},
               {3100, kDown, 4}, {3102, kSpace, 38}, {3330, kSpace, 6}, {3485, kSpace, 6}, {3770, kSpace, 6},
               {3960, kSpace, 6}, {4035, kGrenade, 4}, {4062, 'Z', 70},
               {4802, kRight, 738}, {5120, kSpace, 46}, {5198, kUp, 342}, {5198, kDown, 342}},
              {5200, kGrenade, 4}, 12, 8),
     {{3092, 3170}, {4058, 4140}},
     2640, 6, 69,
     6000, assets::room::rm_level_1_out, 3900, 6, 99},
    // rm_level_2: over the hidden brick; the arrow let go at 780 for the eye, jumped with the gap at
    // 920; over the oxygen block; Down on the pad at 2912, which sends the hero to the lower floor.
    // The worm: the hero stops right of its loop and turns left. Only the top of the loop rises above
    // the floor, at the height of his gun, and there the head leads the segments towards him, so a
    // shot along the floor meets the head first. No plain shots from there: charges only, held one
    // after another (a charging hero takes no harm from the head's volleys), two of them let go as the
    // head rises and crosses the top in each round and the rest, in between, timed so that no volley
    // lands while he is between two charges. The head takes its hundredth hit the fifth time it
    // crosses; once it has died the hero walks right into the exit.
    {"rm_level_2", 3000,
     {{719, kSpace, 6}, {780, kRight, 46}, {920, kSpace, 6}, {1102, kSpace, 6}, {1561, kDown, 4},
      {2290, kRight, 2560}, {2300, kLeft, 3},
      {2640, 'Z', 132}, {2778, 'Z', 132}, {2916, 'Z', 64}, {2986, 'Z', 101}, {3093, 'Z', 102},
      {3201, 'Z', 101}, {3308, 'Z', 62}, {3376, 'Z', 105}, {3487, 'Z', 104}, {3597, 'Z', 105},
      {3708, 'Z', 62}, {3776, 'Z', 74}, {3856, 'Z', 120}, {3982, 'Z', 120}, {4108, 'Z', 62},
      {4176, 'Z', 105}, {4287, 'Z', 104}, {4397, 'Z', 105}, {4508, 'Z', 62}},
     {{2600, 5600}},
     1590, 3, 63,
     5600, assets::room::rm_level_3, 3390, 3, 99},
    // rm_level_3: on foot: over the tardigrade (let go with the block at 736 behind) and the quicksand;
    // the jetpack up the raised floor at 1536; held crouching at the oxygen block at 2016 (under
    // robot_3's straight bolts) firing until robot_3 falls, then the jetpack over the block and the
    // zapper; a charge held under the ray eye at 2976 (a charging hero takes no harm from its ray) and over the block and the pit at 3296; a
    // jump over the thorns at 3700, the jetpack over the hurricane at 4256. A grenade breaks the second oxygen block, whose oxygen is taken by a jump on
    // the spot; the jetpack over the 96-pixel wall at 4608, a jump over astronaut_2 where it lands, one
    // over the liquid at 5952 and the jetpack up the floor at 6272. With the oxygen nearly gone the boss
    // has to fall at once: the hero stops short of where it comes in and crouches, and as it glides in
    // along its lower leg a volley of grenades (thrown crouched, so none leaves the stock) bursts on
    // its body, each blast reaching the hit box. While it dies the hero is safe from the empty suit;
    // then right onto the exit, which leads on to the next level.
    {"rm_level_3", 4500,
     Repeated({{442, kSpace, 6}, {675, kSpace, 6}, {776, kSpace, 80}, {1062, kDown, 96}, {1160, kSpace, 95}, {1630, 'Z', 100}, {1785, kSpace, 100},
               {2009, kSpace, 6}, {2165, kSpace, 90}, {2485, kGrenade, 4}, {2497, kSpace, 6}, {2497, kRight, 65},
               {2565, kSpace, 135}, {2757, kSpace, 6}, {3264, kSpace, 6}, {3420, kSpace, 50}, {4205, kRight, 735},
               {4600, kDown, 340}},
              {4652, kGrenade, 1}, 3, 10),
     {{1625, 1735}},
     1140, 4, 44, 5400, assets::room::rm_level_4, 2350, 4, 99},

    // rm_level_4: along the floor (under the one-way platforms of the first ledge) to the open shaft at
    // x 566 and straight up it, its shots ending the ray eye beside the shaft: a jump held aloft by
    // up and down together (no gravity while both are held), the arrow let go past the ledges at 4800,
    // 2400 and 448; at the top, right over the arena's floor into the alert. Down on the high floor
    // by the exit, the hero turns left and fires charged shots at the walker: its feet pass level with
    // the hero's gun, and the zone where it attacks lies above that line, so it never strikes. Once
    // it is gone the hero already stands on the exit.
    {"rm_level_4", 2400,
     Repeated({{330, kSpace, 6}, {336, kRight, 1726}, {337, kUp, 2063}, {337, kDown, 2063}, {2480, kRight, 3000},
               {2485, kLeft, 3}},
              {2700, 'Z', 64}, 72, 16),
     {{2700, 3850}},
     150, 3, 62, 4200, assets::room::rm_level_5, 1450, 3, 99},

    // rm_level_5: on foot all the way: the jetpack over the raised floor at 1536, the 96-pixel wall at
    // 4608 (and the quicksand before it) and the floor at 6272; jumps over the oxygen block at 2016,
    // the liquid at 2560 (held up a little by up and down) and the thorns at 5800. The shots clear the
    // hives in the way. At the alert the hero walks back to the arena's left
    // and stands facing right, firing at the leaper as it walks in; five grenades as it comes within
    // reach finish it before it is near enough to leap, and the hero walks on past the dying boss to
    // the exit. The oxygen runs out in the fight (the hero is short of breath, not suffocating).
    {"rm_level_5", 4200,
     Repeated({{752, kSpace, 40}, {1038, kSpace, 6}, {1314, kSpace, 6}, {1321, kUp, 10}, {1321, kDown, 10},
               {2280, kSpace, 50}, {2935, kSpace, 6}, {3116, kSpace, 40},
               {3930, kRight, 160}, {3932, kLeft, 140}, {4093, kRight, 620}},
              {4560, kGrenade, 4}, 25, 5),
     {},
     940, 3, 39, 5200, assets::room::rm_level_6, 2140, 3, 99},

    // rm_level_6: on foot: over the tardigrade, up the raised floor at 1536 on the jetpack; a charged
    // shot from the pit's edge ends robot_3 before it can fire; past the roll launcher between two
    // rolls; the wasps shot as they hatch from the liquid's edge, then over it; the jetpack over the
    // wall at 4608, up the floor at 6272 and over the thorns; the laser cannon shot from its blind side.
    // At the alert the hero steps back under the arena's oxygen launcher, whose oxygen a jump takes
    // as the boss arrives; the jetpack lifts the hero level with the boss's way in and up and down
    // together hold it there. A grenade while the boss comes in, a charged shot held while the shield
    // is up, a charge after the boss as it passes on its lower leg and moves off (the hero turned
    // left) and one more let go as the jetpack lifts him level with its upper leg, then shots as it
    // comes along; a charge held across the next shield and let go as it drops (turned right again)
    // and all four grenades left as its burst begins. A charge held across the burst's crosses spares
    // him, and the next, let go as the boss comes along its upper leg again (turned left), ends it;
    // the hero drops and walks on to the exit. The oxygen runs out in the fight. The shield's times
    // are drawn after reseeds from the run's fake clock, so they are the same in every run.
    {"rm_level_6", 4600,
     {{440, kSpace, 6}, {790, kSpace, 40}, {1013, kRight, 137}, {1075, 'Z', 67}, {1152, kSpace, 6},
      {2295, kRight, 145}, {2440, kSpace, 6}, {2580, kSpace, 60}, {3435, kSpace, 40}, {3540, kSpace, 25},
      {3655, kRight, 95},
      {4310, kRight, 28}, {4312, kLeft, 25}, {4340, kRight, 949}, {4806, kSpace, 6}, {4816, kSpace, 42},
      {4888, kUp, 900}, {4888, kDown, 900}, {4889, kGrenade, 3}, {4940, 'Z', 64}, {5049, 'Z', 62},
      {5062, kLeft, 3}, {5120, 'Z', 70}, {5140, kSpace, 45}, {5250, 'Z', 66}, {5292, kRight, 400},
      {5324, kGrenade, 3}, {5332, kGrenade, 3}, {5340, kGrenade, 3}, {5348, kGrenade, 3}, {5380, 'Z', 135},
      {5520, kLeft, 3}, {5525, 'Z', 100}},
     {{780, 860}, {1008, 1150}, {2575, 2650}, {3430, 3485}, {3530, 3580}, {4936, 5196}, {5236, 5322},
      {5376, 5800}},
     1700, 4, 19, 6100, assets::room::rm_level_6_out, 2940, 4, 99},

    // rm_level_7: on foot: the jetpack up the raised floor at 1536, jumps over the oxygen block and the
    // thorns at 2500, a charge held under the ray eye at 2976 (no harm from its ray); at the roll launcher the arrow let go and a charge held while the hurricane blows
    // past, then on between two rolls; the jetpack over the 96-pixel wall at 4608. From there the bomber
    // overhead keeps pace and drops a bomb every 80 steps: a charge held across each landing (a charging
    // hero takes no harm from a shot) and no plain shots; the arrow let go before the liquid so a bomb
    // lands ahead, then over it; the jetpack up the floor at 6272 and over its thorns.
    // In the arena the arrow let go and the hero walks back left, short of oxygen and hurt, and turns
    // to face the boss short of where its punch reaches. As the boss grows it jumps, up and down held
    // first to climb on and then at the top to hang in mid-air level with the eyes, and throws a
    // grenade every 3 steps (thrown in a jump, they cost none of the stock): the blasts end the left
    // and middle eyes before they fire, the right one as the body sinks to punch, then the body. The
    // hero is kept from harm while the boss dies, and the oxygen, run out by then, no longer counts.
    // It drops, walks right onto the landing place of the escape module and boards it as it comes
    // down.
    {"rm_level_7", 4200,
     Repeated(Repeated({{790, kSpace, 40}, {1045, kSpace, 6}, {1295, kSpace, 6}, {2040, kRight, 175},
                        {1495, 'Z', 110}, {2150, 'Z', 64}, {2490, kSpace, 40}, {2830, kRight, 20}, {2860, kSpace, 6},
                        {3360, kSpace, 40}, {4145, kRight, 140}, {4150, kLeft, 117}, {4290, kRight, 750},
                        {4540, kSpace, 6}, {4547, kUp, 18}, {4547, kDown, 18}, {4596, kUp, 300},
                        {4596, kDown, 300}, {5228, kRight, 3000}},
                       {2633, 'Z', 75}, 80, 20),
              {4560, kGrenade, 1}, 3, 70),
     {{780, 860}, {1490, 1610}, {2140, 2222}, {2485, 2540}, {2600, 4200}, {4200, 6000}},
     1450, 3, 20, 6000, assets::room::rm_escape, 20350, 3, -9},
};

class LevelRoomRuns : public ::testing::TestWithParam<LevelRun> {
protected:
    // Each run starts as a first start of the game does, with no settings file: the recorded scripts
    // were found with the defaults it writes (full screen among them), and a settings file another
    // test of this process left behind would change the run (windowed, the last boss's fight in
    // rm_level_6 goes another way).
    void SetUp() override { level_test::FreshSaveArea(); }
    void ForgetCalls() { display.ForgetCalls(); }
    level_test::RecordedDisplay display;
};

// The room the game is in, read off the hero (on foot or in the escape stage) or the level's controller;
// -1 between rooms.
double CurrentRoom() {
    for (int32_t kind : {assets::object::obj_player, assets::object::obj_player_escape, assets::object::obj_level,
                         assets::object::obj_camera}) {
        if (CInstance* any = game::FirstOf(nullptr, kind)) return game::GetReal(any, "room");
    }
    return -1;
}

// A pickup as the room's file places it.
struct PlacedPickup {
    std::string object;
    int32_t kind;
    double x, y;
    bool seen = false;
};
std::vector<PlacedPickup> PlacedPickups(const std::string& room) {
    namespace obj = assets::object;
    const std::map<std::string, int32_t> kinds = {
        {"obj_pu_oxygen", obj::obj_pu_oxygen},     {"obj_pu_new_life", obj::obj_pu_new_life},
        {"obj_pu_grenade", obj::obj_pu_grenade},   {"obj_pu_double_bullets", obj::obj_pu_double_bullets},
        {"obj_suit", obj::obj_suit}};
    std::ifstream file(fs::path(QP_SOURCE_DIR) / "content" / "rooms" / (room + ".json"));
    const std::regex line(R"re("object": "([a-z_0-9]+)", "x": (-?\d+), "y": (-?\d+))re");
    std::vector<PlacedPickup> out;
    std::smatch m;
    for (std::string text; std::getline(file, text);) {
        if (std::regex_search(text, m, line) && kinds.contains(m[1]))
            out.push_back({m[1], kinds.at(m[1]), std::stod(m[2]), std::stod(m[3])});
    }
    return out;
}

// Each placed pickup not seen yet that the camera's window reaches now must be there to be taken: an
// instance of its object near where it was placed (a suit falls to the floor below it).
void WatchPickups(RunnerTestWatch& w, std::vector<PlacedPickup>& pickups, std::string* gone) {
    const double left = w.Global("x_camera_begin").value_or(0), right = w.Global("x_camera_end").value_or(0);
    const double top = w.Global("y_camera_begin").value_or(0), bottom = w.Global("y_camera_end").value_or(0);
    for (PlacedPickup& p : pickups) {
        if (p.seen || p.x < left || p.x > right || p.y < top || p.y > bottom) continue;
        p.seen = true;
        bool there = false;
        game::With(p.kind, [&](CInstance* i) {
            there = there || (i->IsAlive() && std::abs(game::GetReal(i, "x") - p.x) < 8 &&
                              game::GetReal(i, "y") - p.y > -8 && game::GetReal(i, "y") - p.y < 160);
        });
        if (!there)
            *gone += p.object + " placed at (" + std::to_string(int(p.x)) + ", " + std::to_string(int(p.y)) +
                     ") was gone when it came into view at frame " + std::to_string(w.Frame()) + "\n";
    }
}

TEST_P(LevelRoomRuns, RunsByItsInputScriptFromTheRespawnPointToTheBossAlertAndOnToTheExit) {
    ASSERT_NE(ContentData(), "");
    const LevelRun& r = GetParam();
    RunnerTestOptions options;
    options.firstRoom = r.room;
    options.frames = std::max(r.frames, r.exitFrames);
    options.pacing = true;  // delta_time as the game sees it: the oxygen runs down
    options.input = Script(r);
    bool alert = false, exited = false;
    double startRoom = -1, room = -1;
    double startLives = -1;
    std::string lost;  // each reading of the lives below the room's start, and of a life marked lost
    double score = -1, lives = -1, oxygen = -1;
    double exitScore = -1, exitLives = -1, exitOxygen = -1;
    std::vector<PlacedPickup> pickups = PlacedPickups(r.room);
    std::string gone;
    for (int f = 1; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (room < 0 || room == startRoom) WatchPickups(w, pickups, &gone);
            if (f % 10 != 0) return;
            ForgetCalls();
            if (startRoom < 0) startRoom = CurrentRoom();
            // No life lost on the way: the lives never below the room's start, and the game's own mark
            // of a lost life (which the ending reads) never set.
            if (startLives < 0) startLives = w.Lives();
            if (!exited && (w.Lives() < startLives || w.Global("lost_lifes").value_or(0) != 0))
                lost += "frame " + std::to_string(f) + ": lives " + std::to_string(int(w.Lives())) + ", lost_lifes " +
                        std::to_string(int(w.Global("lost_lifes").value_or(0))) + "\n";
            if (!alert) {
                alert = w.Global("alert_time").value_or(0) > 0.5 || w.Global("boss_time").value_or(0) > 0.5;
                score = w.Score();
                lives = w.Lives();
                oxygen = w.Global("oxygen").value_or(-1);
                return;
            }
            room = CurrentRoom();
            if (exited || room < 0 || room == startRoom) return;
            exited = true;
            exitScore = w.Score();
            exitLives = w.Lives();
            exitOxygen = w.Global("oxygen").value_or(-1);
        };
    }
    const bool toExit = r.exitFrames > 0;
    options.stopWhen = [&] { return toExit ? exited : alert; };
    Play(ContentData(), options);
    EXPECT_EQ(gone, "");
    EXPECT_EQ(lost, "") << "lives at the start: " << startLives;
    EXPECT_TRUE(alert);
    EXPECT_EQ(score, r.score);
    EXPECT_EQ(lives, r.lives);
    EXPECT_NEAR(oxygen, r.oxygen, 0.01);
    if (!toExit) return;
    EXPECT_TRUE(exited);
    EXPECT_EQ(room, r.nextRoom);
    EXPECT_EQ(exitScore, r.exitScore);
    EXPECT_EQ(exitLives, r.exitLives);
    EXPECT_NEAR(exitOxygen, r.exitOxygen, 0.01);
}

INSTANTIATE_TEST_SUITE_P(LevelRooms, LevelRoomRuns, ::testing::ValuesIn(kLevelRuns),
                         [](const ::testing::TestParamInfo<LevelRun>& info) { return std::string(info.param.room); });

// ---- the whole game by one input script ----

// The whole game from boot to the credits and back, played by one input script: the rooms in the
// order a game goes through them, each with the frame it begins in this run (after which the watch
// first sees it as the current room; frozen, found by playing: the run is deterministic) and its
// input segment, whose frames count from that start as a lone run of the room counts its own (1: the
// room's first step). A level room's segment is its row of kLevelRuns (or a copy adapted to what the
// hero carries in from the rooms before); a row that ends at the alert ends the game there, until
// its run goes on to the exit. A start of 0 is not known yet: the game is played until that room
// begins, and the failure prints the start frames seen, ready to be frozen here.
struct WholeGameRoom {
    int32_t room;
    const char* name;
    int start;
};
const std::vector<WholeGameRoom> kWholeGame = {
    {assets::room::rm_intro, "rm_intro", 0},
    {assets::room::rm_story, "rm_story", 194},
    {assets::room::rm_menu, "rm_menu", 198},
    {assets::room::rm_level_1, "rm_level_1", 225},
    {assets::room::rm_level_1_out, "rm_level_1_out", 5825},
    {assets::room::rm_level_2, "rm_level_2", 6208},
    {assets::room::rm_level_3, "rm_level_3", 11450},
    {assets::room::rm_level_4, "rm_level_4", 16520},
    {assets::room::rm_level_5, "rm_level_5", 20377},
    {assets::room::rm_level_6, "rm_level_6", 25374},
    {assets::room::rm_level_6_out, "rm_level_6_out", 33479},
    {assets::room::rm_level_7, "rm_level_7", 34150},
    {assets::room::rm_escape, "rm_escape", 39855},
    {assets::room::rm_ending, "rm_ending", 40539},
    {assets::room::rm_secret, "rm_secret", 40549},
    {assets::room::rm_credits, "rm_credits", 52121},
    {assets::room::rm_intro, "rm_intro", 54320},
};

const LevelRun* RowOf(const char* room) {
    for (const LevelRun& r : kLevelRuns) {
        if (std::string(r.room) == room) return &r;
    }
    return nullptr;
}

void Tap(std::vector<RunnerTestInput>& in, int frame, int key) {
    in.push_back(RunnerTestInput::Key(frame, key, true));
    in.push_back(RunnerTestInput::Key(frame + 1, key, false));
}

// Where a level room's route in the whole game differs from its lone run (the hero carries the
// score, the grenades and the weapon in from the rooms before, and the game, seeding its random
// numbers from the clock, draws other numbers than in the lone run), its row is played with changes:
// presses dropped and added, a later limit, the grenade presses dropped, more spans without shots.
// A throw takes a grenade from the stock on foot (and from a hero that is firing or hovering on
// the spot), none crouched or in a jump, but any throw needs one in the stock: the stock is kept
// for the rooms that throw from it (rm_level_6: 5) and a grenade left for those that throw free
// (rm_level_3's crouched volley, rm_level_7's throws from the hanging jump).
struct RowChange {
    const char* room;
    std::vector<Press> dropped, added;
    int exitFrames = 0;                           // a later limit, when not 0
    bool throws = true;                           // false: none of the row's grenades thrown
    std::vector<std::pair<int, int>> quiet = {};  // more spans without shots
};
const RowChange kRowChanges[] = {
    // At the boss the hero goes up by a jump, up and down held for a while and then let go, and
    // hangs at the top of it (up and down held again as it stops rising, before it falls) with no
    // plain shots, a little longer than the lone run to see the boss die: the 8 grenades thrown
    // from the jump leave the stock alone. The lone run's jetpack flight leaves the hero standing
    // in the air, where each throw took one (9 of the 10 with the room's pickup).
    {"rm_level_1", {{5120, kSpace, 46}, {5198, kUp, 342}, {5198, kDown, 342}},
     {{5136, kSpace, 6}, {5143, kUp, 14}, {5143, kDown, 14}, {5196, kUp, 344}, {5196, kDown, 344}}, 7000, true,
     {{5120, 5580}}},
    // The worm's volleys come at random times, drawn from other numbers than the lone run's: two of
    // the charges are let go sooner or later so that the hero is charging (and takes no harm) as
    // each volley lands, and the head, short of its hundredth hit at the end of the row's fight, is
    // met on one more crossing by four more charges, the arrow let go until it has died.
    {"rm_level_2",
     {{3093, 'Z', 102}, {3201, 'Z', 101}, {4108, 'Z', 62}, {4176, 'Z', 105}, {2290, kRight, 2560}},
     {{3093, 'Z', 95}, {3194, 'Z', 108}, {4108, 'Z', 77}, {4191, 'Z', 90}, {4572, 'Z', 128}, {4702, 'Z', 98},
      {4802, 'Z', 98}, {4902, 'Z', 68}, {2290, kRight, 2800}},
     6000},
    // The boss's shield comes and goes at random times, and the whole game draws other numbers than
    // the lone run: the row's fight leaves the boss alive after its burst. The hero hangs on where he
    // is (up and down held, the arrow let go) firing at it on its upper leg until it has fallen, then
    // drops and walks on to the exit.
    {"rm_level_6", {{4888, kUp, 900}, {4888, kDown, 900}, {5292, kRight, 400}},
     {{4888, kUp, 3050}, {4888, kDown, 3050}, {5292, kRight, 2650}}, 8600},
};

// A level room's row as the whole game plays it (the changes are to whole rows, boss fight and exit
// included: a row that ends at the alert and has no change plays as it is).
LevelRun WholeGameRow(const LevelRun& row) {
    LevelRun changed = row;
    for (const RowChange& change : kRowChanges) {
        if (std::string(change.room) != row.room) continue;
        for (const Press& d : change.dropped) {
            std::erase_if(changed.presses,
                          [&](const Press& p) { return p.frame == d.frame && p.key == d.key && p.held == d.held; });
        }
        changed.presses.insert(changed.presses.end(), change.added.begin(), change.added.end());
        if (change.exitFrames > 0) changed.exitFrames = change.exitFrames;
        changed.quiet.insert(changed.quiet.end(), change.quiet.begin(), change.quiet.end());
        if (!change.throws) std::erase_if(changed.presses, [](const Press& p) { return p.key == kGrenade; });
    }
    return changed;
}

// A room's input segment, its frames counted from the room's start.
std::vector<RunnerTestInput> Segment(const char* room) {
    const std::string name = room;
    std::vector<RunnerTestInput> in;
    if (const LevelRun* row = RowOf(room)) return Script(WholeGameRow(*row));
    if (name == "rm_intro") {
        // The splash skipped once the first splash's fade has begun: a press before it leaves that
        // fade to begin after the press's own and lead to the story a second time, from the menu.
        Tap(in, 70, kSpace);
    } else if (name == "rm_story") {
        Tap(in, 2, kSpace);  // the opening story skipped at once
    } else if (name == "rm_menu") {
        Tap(in, 5, 'Z');  // START GAME, highlighted as the menu opens, on the difficulty it shows (normal)
    } else if (name == "rm_level_1_out" || name == "rm_level_6_out") {
        in.push_back(RunnerTestInput::Key(105, kRight, true));  // once the start pose is over, right to the exit
    } else if (name == "rm_ending") {
        Tap(in, 5, 'Z');  // the ending story skipped
    } else if (name == "rm_secret") {
        // As the stage's own full run plays it, fire held and a bomb every 250 steps, but no F2: the
        // ship comes in shielded already (the last boss's death sets global.invincible and nothing
        // on the way clears it), and F2 would take the shield away.
        in.push_back(RunnerTestInput::Key(1, 'Z', true));
        for (int f = 495; f < 30000; f += 250) Tap(in, f, kGrenade);
    }
    // rm_escape: the hero flies off by himself; rm_credits: they roll by themselves.
    return in;
}

// The row a level room of `plan` plays by, as the whole game changes it. False for a room without one.
bool PlanRow(const std::vector<WholeGameRoom>& plan, size_t place, LevelRun* run) {
    const LevelRun* row = RowOf(plan[place].name);
    if (row == nullptr) return false;
    *run = WholeGameRow(*row);
    return true;
}

// The rooms of `plan` up to where it can be played now: through the first level room whose row ends
// at the alert, or up to the first room whose start is not known yet.
size_t PlayableRooms(const std::vector<WholeGameRoom>& plan) {
    for (size_t i = 0; i < plan.size(); ++i) {
        if (i > 0 && plan[i].start == 0) return i;
        LevelRun run;
        if (PlanRow(plan, i, &run) && run.exitFrames == 0) return i + 1;
    }
    return plan.size();
}

// The segments of the first `rooms` joined: each shifted by its room's start and cut at the next
// room's, where the keys it leaves down go up (a segment starts with every key up, as a lone run of
// the room does).
std::vector<RunnerTestInput> WholeGameScript(const std::vector<WholeGameRoom>& plan, size_t rooms, int limit) {
    std::vector<RunnerTestInput> script;
    for (size_t i = 0; i < rooms; ++i) {
        const int start = plan[i].start;
        const int end = i + 1 < rooms ? plan[i + 1].start : limit;
        std::vector<RunnerTestInput> segment = Segment(plan[i].name);
        std::stable_sort(segment.begin(), segment.end(),
                         [](const RunnerTestInput& a, const RunnerTestInput& b) { return a.frame < b.frame; });
        std::set<int> down;
        for (RunnerTestInput step : segment) {
            step.frame += start;
            if (step.frame >= end) break;
            if (step.down) down.insert(step.key);
            else down.erase(step.key);
            script.push_back(step);
        }
        for (int key : down) script.push_back(RunnerTestInput::Key(end, key, false));
    }
    return script;
}

// The current room, read off any instance (the font holder is always there); -1 before any.
double RoomNow() {
    CInstance* any = game::FirstOf(nullptr, -3);  // all
    return any != nullptr ? game::GetReal(any, "room") : -1;
}

class WholeGame : public ::testing::Test {
protected:
    void SetUp() override { level_test::FreshSaveArea(); }
    void Play(const std::vector<WholeGameRoom>& plan);
    level_test::RecordedDisplay display;
};

// Plays `plan` from the boot room (the room order's first) as far as it can be played now, and checks
// the rooms as each began, their start frames, and that no script failed.
void WholeGame::Play(const std::vector<WholeGameRoom>& plan) {
    const size_t playable = PlayableRooms(plan);
    const WholeGameRoom& last = plan[playable - 1];
    LevelRun lastRun;
    const bool lastHasRow = PlanRow(plan, playable - 1, &lastRun);
    const bool toAlert = lastHasRow && lastRun.exitFrames == 0;
    const bool toUnknown = playable < plan.size() && !toAlert;
    // The limit: the last room's row (as this game plays it), or room enough for the next room to begin.
    const int lastFrames = lastHasRow ? std::max(lastRun.frames, lastRun.exitFrames) : 40000;
    const int limit = last.start + lastFrames;

    RunnerTestOptions options;
    options.frames = limit;
    options.pacing = true;  // delta_time as the game sees it: the oxygen runs down
    options.input = WholeGameScript(plan, playable, limit);
    std::vector<std::pair<int32_t, int>> seen;  // each room as it begins, and the frame
    bool alert = false;
    double mostLives = 0;
    std::string losses;  // the first life lost, if any
    std::string notes;
    options.beforeFirstRoom = [&](RunnerTestWatch&) { seen.push_back({int32_t(RoomNow()), 0}); };
    for (int f = 1; f <= limit; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (f % 64 == 0) {
                display.ForgetCalls();
            }
            const double room = RoomNow();
            if (room >= 0 && (seen.empty() || seen.back().first != room)) {
                seen.push_back({int32_t(room), f});
                mostLives = 0;  // counted in each room from its start (the escape stage gives lives of its own)
                notes += "    room " + std::to_string(int(room)) + " at " + std::to_string(f) + ": score " +
                         std::to_string(w.Score()) + ", lives " + std::to_string(w.Lives()) + ", grenades " +
                         std::to_string(w.Global("grenade").value_or(-1)) + ", weapon " +
                         std::to_string(w.Global("double_bullets").value_or(-1)) + ", shield " +
                         std::to_string(w.Global("invincible").value_or(-1)) + "\n";
            }
            if (f % 500 == 0 && w.Count("obj_player") > 0)
                notes += "      " + std::to_string(f) + ": hero at " + std::to_string(w.Var("obj_player", "x").value_or(-1)) +
                         ", " + std::to_string(w.Var("obj_player", "y").value_or(-1)) + ", score " +
                         std::to_string(w.Score()) + ", grenades " + std::to_string(w.Global("grenade").value_or(-1)) + ", oxygen " +
                         std::to_string(w.Global("oxygen").value_or(-1)) + "\n";
            // The watch only watches: each life the game takes is noted (the hero or the ship
            // there, the lives below the most they have been in the room, or the game's own mark of
            // a lost life set), and the run fails on any.
            if (w.Count("obj_player") + w.Count("obj_player_vosk") == 0) return;
            mostLives = std::max(mostLives, w.Lives());
            const bool marked = w.Global("lost_lifes").value_or(0) != 0;
            if ((w.Lives() < mostLives || marked) && losses.empty())
                losses = "a life lost at frame " + std::to_string(f) + " in room " + std::to_string(int(room)) +
                         ": lives " + std::to_string(int(w.Lives())) + " (most " + std::to_string(int(mostLives)) +
                         "), lost_lifes " + std::to_string(int(marked)) + "\n";
            if (toAlert && !alert && seen.size() == playable && f > seen.back().second + 100) {
                alert = w.Global("alert_time").value_or(0) > 0.5 || w.Global("boss_time").value_or(0) > 0.5;
                if (alert)
                    notes += "    alert at " + std::to_string(f) + " (room frame " + std::to_string(f - seen.back().second) +
                             "): score " + std::to_string(w.Score()) + ", lives " + std::to_string(w.Lives()) +
                             ", oxygen " + std::to_string(w.Global("oxygen").value_or(-1)) + "\n";
            }
        };
    }
    options.stopWhen = [&] {
        if (toAlert) return alert;
        return seen.size() > playable || (playable == plan.size() && seen.size() == playable);
    };
    level_test::GameModuleForTest module({});
    options.dataFile = ContentData();
    RunnerTestResult run = Runner_RunForTest(options);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();

    std::string table;
    for (const auto& [room, frame] : seen) table += "    " + std::to_string(room) + " at " + std::to_string(frame) + "\n";
    std::printf("whole game from %s: %d frames\n%s", plan[0].name, run.framesRun, notes.c_str());
    EXPECT_EQ(losses, "");
    std::vector<std::pair<int32_t, int>> expected;
    for (size_t i = 0; i < playable; ++i) expected.push_back({plan[i].room, plan[i].start});
    if (toUnknown) expected.push_back({plan[playable].room, 0});
    EXPECT_EQ(seen, expected) << "rooms as they began:\n" << table;
    if (toAlert) {
        EXPECT_TRUE(alert) << last.name;
    }
}

TEST_F(WholeGame, BootMenuEveryLevelTheEscapeStageAndTheCreditsByOneInputScript) {
    ASSERT_NE(ContentData(), "");
    Play(kWholeGame);
}

}  // namespace

std::vector<RunnerTestInput> WholeGame_Script(const std::vector<WholeGameStep>& rooms) {
    std::vector<WholeGameRoom> plan;
    for (const WholeGameStep& room : rooms) plan.push_back({room.room, room.name.c_str(), room.start});
    return WholeGameScript(plan, plan.size(), plan.back().start);
}

WholeGameInput WholeGame_Input() {
    WholeGameInput out;
    const size_t playable = PlayableRooms(kWholeGame);
    for (size_t i = 0; i < playable; ++i) out.rooms.push_back({kWholeGame[i].room, kWholeGame[i].name, kWholeGame[i].start});
    out.keys = WholeGame_Script(out.rooms);
    return out;
}
