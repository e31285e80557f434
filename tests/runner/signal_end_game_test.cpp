// A termination signal ends a running game and its process. The game runs in a child process (this
// test program again, with the window library started first, as a game's window starts it): once
// the game has stepped, the test sends SIGTERM and the child must end by it, soon, after the game's
// Game End event ran.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compiled_game_support.h"
#include "runner/test_entry.h"

extern char** environ;

using namespace gamedata;

namespace {

constexpr const char* kChildDirVariable = "QP_SIGNAL_CHILD_DIR";

std::string ChildDir() {
    const char* dir = std::getenv(kChildDirVariable);
    return dir != nullptr ? dir : "";
}

void Touch(const std::string& name) {
    std::ofstream(ChildDir() + "/" + name) << "1";
}

// The game's step marks that the game runs; its Game End event that it ended as a game ends.
void RunningStep(CInstance*, CInstance*) { Touch("running"); }
void RunningGameEnd(CInstance*, CInstance*) { Touch("game-end"); }

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord runner;
    runner.events = {Event(3, 0, "running_step"), Event(7, 3, "running_game_end")};
    EXPECT_TRUE(objects.Add("obj_running", runner, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = room.height = 32;
    room.instances = {Place("obj_running", 0, 0)};
    EXPECT_TRUE(rooms.Add("rm_running", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "signal";
    header.windowWidth = header.windowHeight = 32;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, {}, objects, rooms, code);
}

// The child's part: a run of a million frames, which only a signal cuts short.
TEST(SignalEndChild, RunsUntilASignalEndsIt) {
    if (ChildDir().empty()) GTEST_SKIP() << "runs only as the signal test's child";
    // The parent reads this output from a file, also after killing the child: nothing waits in a buffer.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CompiledTestModule module{{"running_step", RunningStep}, {"running_game_end", RunningGameEnd}};
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0);
    RunnerTestOptions options;
    options.dataFile = ChildDir() + "/data.win";
    options.frames = 1000000;
    Runner_RunForTest(options);
    ADD_FAILURE() << "the run should have ended the process";
}

TEST(SignalEnd, SigtermEndsTheGameCleanlyAndThenTheProcess) {
    const std::string dir = (std::filesystem::temp_directory_path() / ("signal-end-" + std::to_string(getpid())))
                                .string();
    std::filesystem::remove_all(dir);
    {
        CompiledTestModule module{{"running_step", RunningStep}, {"running_game_end", RunningGameEnd}};
        WriteGame(dir, module.CodeNames());
    }
    const std::string log = dir + "/child.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GTEST_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back(std::string(kChildDirVariable) + "=" + dir);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=SignalEndChild.RunsUntilASignalEndsIt";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto childLog = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Waits up to the bound for the child to end; false (the child killed) when it did not.
    int status = 0;
    auto ended = [&](std::chrono::seconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // The start-up of a sanitized build on a loaded machine takes a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!std::filesystem::exists(dir + "/running") && std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the child ended early:\n" << childLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!std::filesystem::exists(dir + "/running")) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the game never stepped:\n" << childLog();
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    if (!ended(std::chrono::seconds(30))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "SIGTERM left the game running:\n" << childLog();
    }
    const std::string out = childLog();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n"
                                     << out;
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << out;
    EXPECT_NE(out.find("Signal 15 received: ending the game"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir + "/game-end")) << out;
    std::filesystem::remove_all(dir);
}

}  // namespace
