// The whole game replayed by the game executable from an input record: the inputs of the whole-game
// script (whole_game_script.h) written as a -playback file and played on the offscreen driver, the
// rooms checked in order from the executable's log.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "input/input_entry.h"
#include "input/input_frame_services.h"
#include "input/input_recording.h"
#include "input/io_input.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "test_paths.h"
#include "whole_game_script.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Writes `keys` as a -playback file of `frames` records: the input layer steps through the frames
// with the -record switch on, each frame's keys going in first as the window's key events do, so
// the file holds exactly the step state a run fed those keys sees in each frame.
void WritePlaybackFile(std::vector<RunnerTestInput> keys, int frames, const std::string& path) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const RunnerTestInput& a, const RunnerTestInput& b) { return a.frame < b.frame; });
    InputOptions options;
    options.recordFile = path;
    options.record = true;
    Input_SetOptions(options);
    IO_Init();
    size_t next = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        for (; next < keys.size() && keys[next].frame <= frame; ++next) {
            if (keys[next].down) {
                IO_OnKeyDown(keys[next].key, false);
            } else {
                IO_OnKeyUp(keys[next].key);
            }
        }
        IO_StartStep();
    }
    IO_Shutdown();
    Input_SetOptions({});
}

// The rooms named by the log's room switches, the room left by the first and every room entered.
std::vector<std::string> RoomsOf(const std::string& log) {
    std::vector<std::string> rooms;
    const std::string mark = "Room switch from ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t end = log.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = log.substr(at + mark.size(), end - at - mark.size());
        const size_t to = line.find(" to ");
        if (to == std::string::npos) continue;
        if (rooms.empty()) rooms.push_back(line.substr(0, to));
        rooms.push_back(line.substr(to + 4));
    }
    return rooms;
}

struct GameRun {
    std::string log;  // standard output and error together
    bool stopped = false;  // ended by the test once the last room began
    int status = 0;
    double seconds = 0;
};

// Runs the game executable with `arguments` in `dir` (its save area and temporary folder), on SDL's
// offscreen video and dummy audio, until the log has named `lastRoom` as the room entered after
// `rooms` switches, the process ends or `limit` runs out; a run still going then is ended.
GameRun RunGame(const std::vector<std::string>& arguments, const std::string& dir, size_t rooms,
                std::chrono::seconds limit) {
    GameRun run;
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_", 0) == 0 || entry.rfind("SDL_", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
            entry.rfind("TMPDIR=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("XDG_DATA_HOME=" + dir + "/save");
    env.push_back("TMPDIR=" + dir + "/tmp");
    fs::create_directories(dir + "/save");
    fs::create_directories(dir + "/tmp");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    EXPECT_EQ(spawned, 0) << argv[0];
    if (spawned != 0) {
        close(fds[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const auto left = limit - (std::chrono::steady_clock::now() - begin);
        if (left <= std::chrono::seconds(0)) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0) break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.log.append(buffer, size_t(n));
        if (RoomsOf(run.log).size() > rooms) {
            run.stopped = true;
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    close(fds[0]);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return run;
}

// Where the rooms after the last level begin in a game started in it (frames of the run).
constexpr int kLastLevelEscape = 5705, kLastLevelEnding = 6389, kLastLevelSecret = 6399;

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += "    " + name + "\n";
    return out;
}

// Plays `rooms` (each with the frame it begins in) with the game executable on `data` from a
// -playback file of the whole-game script's segments for those rooms, and checks that the rooms
// began in that order, the run stopped as the last one began.
//
// The file is written at test time from the script itself (WritePlaybackFile: the input layer's own
// -record path fed the script's key steps), so it never drifts from the script. The replay plays as
// the test entry's run of the same script does because a -playback run keeps game time on a
// stepped clock, as the test entry's paced runs keep it on their fake clock: time starts at 0 and
// moves only by the frame loop's own sleeps, one frame per step. delta_time (the oxygen drains by
// it) is the same in every step, randomize draws its seed from the same clock reading, and the run
// goes as fast as the machine allows rather than at 60 steps a second. The save area starts empty,
// as the test entry's runs start it.
void PlayBack(const std::string& data, const std::vector<WholeGameStep>& rooms, const std::string& name) {
    ASSERT_GE(rooms.size(), 2u);
    const std::string dir = level_test::TempDir(name);
    const std::string record = dir + "/input.rec";
    const int frames = rooms.back().start;
    WritePlaybackFile(WholeGame_Script(rooms), frames, record);
    ASSERT_EQ(fs::file_size(record), uintmax_t(frames) * kInputFrameRecordSize);

    const char* game = std::getenv("QP_PLAYBACK_GAME");
    const std::string executable = game != nullptr && *game != '\0' ? game : QP_GAME_EXECUTABLE;
    const GameRun run =
        RunGame({executable, "-game", data, "-playback", record}, dir, rooms.size() - 1, std::chrono::minutes(55));
    std::vector<std::string> expected;
    for (const WholeGameStep& room : rooms) expected.push_back(room.name);
    const std::vector<std::string> seen = RoomsOf(run.log);
    std::printf("played back by %s: %zu rooms, %d frames in %.1f s\n", executable.c_str(), seen.size(), frames,
                run.seconds);
    EXPECT_TRUE(run.stopped) << "the run ended or ran out of time before the last room began; rooms:\n"
                             << Joined(seen) << "log tail:\n"
                             << run.log.substr(run.log.size() - std::min<size_t>(run.log.size(), 4000));
    EXPECT_EQ(seen, expected) << "rooms in order:\n" << Joined(seen);
    EXPECT_EQ(run.log.find(std::string(92, '#')), std::string::npos) << run.log;
    fs::remove_all(dir);
}

// The last level from its start, the escape module's flight and the ending, up to the escape stage:
// the data file built with rm_level_7 first (the game starts there with a new game's values) and the
// whole game's segments for these rooms, each room beginning on the frame given (found by playing).
// Every frame of a run through the executable is drawn by Mesa's software rasteriser, which bounds
// its speed (about 20 to 50 steps a second): this is the part of the game the test suite replays.
TEST(WholeGamePlayback, TheLastLevelTheEscapeAndTheEndingFromAPlaybackFile) {
    namespace room = assets::room;
    const std::string dir = level_test::TempDir("playback-level-7");
    const std::string data = level_test::BuildContentData(dir, "", "rm_level_7");
    ASSERT_NE(data, "");
    PlayBack(data,
             {{room::rm_level_7, "rm_level_7", 0},
              {room::rm_escape, "rm_escape", kLastLevelEscape},
              {room::rm_ending, "rm_ending", kLastLevelEnding},
              {room::rm_secret, "rm_secret", kLastLevelSecret}},
             "playback-last-level");
    fs::remove_all(dir);
}

// The whole game, boot to the credits and back to the boot room, every room beginning on the frame
// the test entry's whole-game run sees it begin in. About 59,000 drawn frames: 20 to 50 minutes, so
// the test suite leaves it to be asked for (its CTest entry is enabled by -DQP_PLAYBACK_WHOLE=ON, or
// run the program with --gtest_filter=WholeGamePlayback.TheWholeGame*).
TEST(WholeGamePlayback, TheWholeGameFromAPlaybackFile) {
    ASSERT_NE(level_test::ContentData(), "");
    PlayBack(level_test::ContentData(), WholeGame_Input().rooms, "playback-whole-game");
}

}  // namespace
