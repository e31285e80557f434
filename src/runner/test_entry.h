// The runner's entry for end-to-end tests: one whole run of a game data file inside the test
// process. Start-up runs as the game executable runs it, with dialogs off (their texts go to the
// log) and no splash unless asked for; then the frame loop runs a given number of frames under a
// fake clock, with frame pacing off unless asked for (the fake clock makes paced frames cost no
// real time either); then the normal shutdown. The result tells what happened: the exit status, the
// frames run, every log line and, when asked for, every text drawn.
//
// Every run starts from the same runner state as the first run of the process, so runs follow one
// another in one test program without seeing what the last one left.
//
// The graphics device is the real one, on SDL's offscreen driver and Mesa's software rasteriser as
// every test program sets them up, unless the test installs a window (Platform_SetWindow) and a
// device factory (Gpu_SetDeviceFactory) of its own.
//
//   RunnerTestResult run = Runner_RunForTest({.dataFile = path, .frames = 3});
//   EXPECT_EQ(run.exitStatus, 0);
//   EXPECT_TRUE(run.Logged("Run_Start\n"));
//
// A game test starts in one room, presses keys and pad buttons on given frames, looks at the game
// between frames and checks what was written on the screen:
//
//   RunnerTestOptions options;
//   options.dataFile = path;
//   options.frames = 60;
//   options.firstRoom = "rm_level_1";   // after start-up, with every audio group loaded
//   options.input = {RunnerTestInput::Key(1, 'D', true),            // hold D from frame 1
//                    RunnerTestInput::Key(30, 'D', false),          // let go at the start of frame 30
//                    RunnerTestInput::Pad(10, kPadA, true),         // pad 0's A held from frame 10
//                    RunnerTestInput::Pad(12, kPadA, false)};
//   options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetGlobal("level", 1); w.SetLives(3); };
//   options.afterFrame[30] = [&](RunnerTestWatch& w) {
//       EXPECT_GT(w.Var("obj_player", "x").value_or(0), 100);
//       EXPECT_EQ(w.Count("obj_enemy"), 2);
//       w.Destroy("obj_enemy");
//       EXPECT_EQ(w.Pixel(10, 10), 0xFF0000FFu);  // red, as 0xAABBGGRR
//   };
//   options.traceText = true;
//   RunnerTestResult run = Runner_RunForTest(options);
//   ASSERT_EQ(run.exitStatus, 0) << run.Text();
//   const RunnerTextDraw* score = run.FindText("SCORE 100");
//   ASSERT_NE(score, nullptr);
//   EXPECT_EQ(score->x, 16);
//
// With a first room, the game's start script runs once as it starts: "scp_test_start" by default
// (its code-table entry "cvx_Script_scp_test_start"), when the game's code has it. The game puts
// there what its own flow does before a level (the player's stats, the level's globals, instances
// it carries from room to room); the run then calls beforeFirstRoom, so the test's values win.
// Both run with the first room current and its placed instances made, before any of their events
// (so a watch already counts them, and their Create events read what the watch wrote).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One step of an input script: a key or pad buttons going down or up at the start of a frame.
// Keys go through the window's event queue as the keyboard's own events do; pad buttons through a
// fake pad (the test's own FakePad when it installed one, else one the run installs, with the
// slots the script uses connected from the start).
struct RunnerTestInput {
    int frame = 1;           // the frame of the loop it applies at the start of (1: the first)
    int key = 0;             // a virtual-key code ('A', 0x20 space, 0x25 left, ...); 0 for pad steps
    bool down = true;
    int padSlot = -1;        // the pad's slot (0 to 3) for pad steps
    uint16_t padButtons = 0; // pad button bits (kPadA, kPadDpadLeft, ... of platform/pad/pad_backend.h)

    static RunnerTestInput Key(int frame, int key, bool down) { return {frame, key, down, -1, 0}; }
    static RunnerTestInput Pad(int frame, uint16_t buttons, bool down, int slot = 0) {
        return {frame, 0, down, slot, buttons};
    }
};

// The game as a watch sees it between frames. Objects are named as in the data file; an object
// with no instance reads as nothing.
class RunnerTestWatch {
public:
    // Frames run so far: 0 as the first room starts, n after frame n.
    int Frame() const { return m_frame; }

    // global.<name>: nothing when the game has no such global or it holds no real (or no text).
    std::optional<double> Global(std::string_view name) const;
    std::optional<std::string> GlobalText(std::string_view name) const;
    void SetGlobal(std::string_view name, double value);
    void SetGlobal(std::string_view name, std::string_view text);

    // The game-wide score and lives, set as the game sets them (lives running out sends the event).
    double Score() const;
    void SetScore(double value);
    double Lives() const;
    void SetLives(double value);

    // A variable of the object's first instance (as instance_find(object, 0) finds it); the setters
    // answer false when the object has no instance.
    std::optional<double> Var(std::string_view object, std::string_view name) const;
    std::optional<std::string> VarText(std::string_view object, std::string_view name) const;
    bool SetVar(std::string_view object, std::string_view name, double value);
    bool SetVar(std::string_view object, std::string_view name, std::string_view text);

    // The object's instances (instance_number), and destroying them all (their Destroy and Clean
    // Up events run); Destroy answers how many went. An unknown object counts 0.
    int Count(std::string_view object) const;
    int Destroy(std::string_view object);

    // The picture of the last frame: the application surface when it exists, else the frame
    // target; pixels as 0xAABBGGRR (red 0xFF0000FF). Outside the picture, or before any frame: 0.
    uint32_t Pixel(int x, int y) const;
    std::vector<uint32_t> Pixels(int x, int y, int width, int height) const;

private:
    friend struct RunnerTestWatchAccess;
    int m_frame = 0;
};

struct RunnerTestOptions {
    std::string dataFile;                // passed as -game; empty: no game file
    int frames = 1;                      // passes of the frame loop
    std::vector<std::string> arguments;  // further command-line arguments, one per token
    int64_t clockStartMicros = 0;        // the fake clock's start
    bool splash = false;                 // show "splash.png" as the game executable does
    bool pacing = false;                 // pace frames as the game does (the fake clock advances
                                         // on every sleep, so nothing waits for real time)
    // The room the game starts in, by name, in place of the room order's first: entered after
    // start-up with every audio group loaded. A name the game lacks ends the run before any room
    // with exit status 1. A restart goes to the order's first room.
    std::string firstRoom;
    // The script run once as the first room starts when firstRoom is given (self and other: a
    // script instance of no object); a game without it runs none. Empty: none.
    std::string startScript = "scp_test_start";
    std::vector<RunnerTestInput> input;  // in any order; steps of one frame apply in the given order
    // Called once as the first room starts (also without firstRoom: see above), and after the
    // frames given.
    std::function<void(RunnerTestWatch&)> beforeFirstRoom;
    std::map<int, std::function<void(RunnerTestWatch&)>> afterFrame;
    bool traceText = false;              // record every text draw in RunnerTestResult::texts
    // Asked before each frame once set: true ends the run after that frame (frames stays the limit).
    // Tests that drive the game from another thread (a debugger client) end the run with it.
    std::function<bool()> stopWhen;
};

// One text draw: the frame it was drawn in (0 before the first frame), the font (-1 the built-in
// one), the position given to the draw, its colour (the draw colour, or the first corner's) as
// 0xBBGGRR, its alpha and its text.
struct RunnerTextDraw {
    int frame = 0;
    int font = -1;
    float x = 0;
    float y = 0;
    uint32_t colour = 0;
    float alpha = 1;
    std::string text;
};

struct RunnerTestResult {
    int exitStatus = 0;
    int framesRun = 0;                 // frames of the last pass
    std::vector<std::string> log;      // every console line, in order (the debug console included)
    std::vector<RunnerTextDraw> texts; // with traceText: every text draw, in order

    // True when some log line equals the text (line feed included) or, with partial, contains it.
    bool Logged(std::string_view text, bool partial = false) const;
    // Index of the first log line equal to the text at or after `from`; -1 when none.
    int IndexOf(std::string_view text, int from = 0) const;
    // The whole log as one text.
    std::string Text() const;
    // The first draw of exactly this text (in that frame when frame >= 0); null when none.
    const RunnerTextDraw* FindText(std::string_view text, int frame = -1) const;
};

RunnerTestResult Runner_RunForTest(const RunnerTestOptions& options);
