// The runner's entry for end-to-end tests: one whole run of a game data file inside the test
// process. Start-up runs as the game executable runs it, with dialogs off (their texts go to the
// log) and no splash unless asked for; then the frame loop runs a given number of frames under a
// fake clock, with frame pacing off unless asked for (the fake clock makes paced frames cost no
// real time either); then the normal shutdown. The
// result tells what happened: the exit status, the frames run and every log line.
//
// The graphics device is the real one, on SDL's offscreen driver and Mesa's software rasteriser as
// every test program sets them up, unless the test installs a window (Platform_SetWindow) and a
// device factory (Gpu_SetDeviceFactory) of its own.
//
//   RunnerTestResult run = Runner_RunForTest({.dataFile = path, .frames = 3});
//   EXPECT_EQ(run.exitStatus, 0);
//   EXPECT_TRUE(run.Logged("Run_Start\n"));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RunnerTestOptions {
    std::string dataFile;                // passed as -game; empty: no game file
    int frames = 1;                      // passes of the frame loop
    std::vector<std::string> arguments;  // further command-line arguments, one per token
    int64_t clockStartMicros = 0;        // the fake clock's start
    bool splash = false;                 // show "splash.png" as the game executable does
    bool pacing = false;                 // pace frames as the game does (the fake clock advances
                                         // on every sleep, so nothing waits for real time)
};

struct RunnerTestResult {
    int exitStatus = 0;
    int framesRun = 0;             // frames of the last pass
    std::vector<std::string> log;  // every console line, in order (the debug console included)

    // True when some log line equals the text (line feed included) or, with partial, contains it.
    bool Logged(std::string_view text, bool partial = false) const;
    // Index of the first log line equal to the text at or after `from`; -1 when none.
    int IndexOf(std::string_view text, int from = 0) const;
    // The whole log as one text.
    std::string Text() const;
};

RunnerTestResult Runner_RunForTest(const RunnerTestOptions& options);
