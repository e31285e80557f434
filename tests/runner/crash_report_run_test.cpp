// Crash reports of whole runs. A fault planted in a compiled Step event runs in a child process
// (this test program again, with the sanitizer's own signal handling off): the child's output
// and exit status and the report it leaves are checked here. Runs without the switches install
// no handler.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "platform/dump/crash_report.h"
#include "runner/test_entry.h"

// Tests crash handling by letting this program start itself again. RunChild spawns the executable
// with a filter that selects CrashReportChild, passes the dump directory and the game's path in
// the environment and collects the child's standard output through a pipe. The child enters the
// room whose object runs PlantedFault, and the parent then checks status, output and report file.
// The second CrashReportRun test stays in this process and uses the other room, where Watch
// records whether handlers are installed. SetUp writes the one game file that both use.
extern char** environ;

using namespace gamedata;

namespace {

// Also what tells the child apart: when it is unset, as in an ordinary run of all tests,
// CrashReportChild skips itself instead of crashing the program.
constexpr const char* kChildDirVariable = "QP_CRASH_CHILD_DUMPDIR";

bool g_installedDuringRun = false;

// A store into the first page, which is never mapped (not through a null pointer, which the
// undefined-behaviour checks would stop first), inside the trace frame compiled code keeps.
void PlantedFault(CInstance*, CInstance*) {
    CodeTraceFrame frame;
    // The parent expects this name in the printed stack with ":7" after it, one more than the 6
    // passed here.
    CodeTraceFrame::Push(&frame, "cvx_Object_obj_faulty_Step_0", 6);
    // The frame is never popped and nothing here reads it, so an optimizing compiler may leave its
    // stores out; the crash handler reads it on this thread, as a signal handler, after the fault.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Volatile, so the compiler has to perform the store although nothing reads the result.
    volatile int* nowhere = reinterpret_cast<volatile int*>(uintptr_t{16});
    *nowhere = 1;
}
void Watch(CInstance*, CInstance*) {
    g_installedDuringRun = CrashReport_Installed();
}

class CrashReportRun : public GameRunTest {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directories. The child is no CrashReportRun test, so it neither creates nor removes this
        // directory.
        m_dir = (std::filesystem::temp_directory_path() / ("crash-run-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(m_dir);
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord faulty, watcher;
        faulty.events = {Event(3, 0, "planted_fault")};
        watcher.events = {Event(3, 0, "watch")};
        ASSERT_TRUE(objects.Add("obj_faulty", faulty, std::nullopt, &error)) << error;
        ASSERT_TRUE(objects.Add("obj_watch", watcher, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        // Each name gives an object and a room, "obj_faulty" in "rm_faulty" and "obj_watch" in
        // "rm_watch". The tests pick their room by that name through firstRoom.
        for (const char* name : {"faulty", "watch"}) {
            RoomSourceRecord room;
            room.width = 32;
            room.height = 32;
            room.instances = {Place(std::string("obj_") + name, 4, 4)};
            ASSERT_TRUE(rooms.Add(std::string("rm_") + name, room, std::nullopt, &error)) << error;
        }
        HeaderRecord header;
        header.name = "crash";
        header.projectName = "crash-run";
        header.windowWidth = 32;
        header.windowHeight = 32;
        m_path = WriteObjectRoomGame(m_dir, header, {}, objects, rooms, m_module.CodeNames());
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs the child test with the dump directory; its standard output and exit status.
    std::string RunChild(const std::string& dumpDir, int* status) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, and its copy of the read end
        // is closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // The parent's GTEST_ settings, such as a filter or an output file, must not steer the
            // child. ASAN_OPTIONS is dropped because a new one is added below, and two entries of
            // one name would leave it open which counts.
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("GTEST_", 0) == 0) continue;
            env.push_back(entry);
        }
        env.push_back(std::string(kChildDirVariable) + "=" + dumpDir);
        env.push_back("QP_CRASH_CHILD_GAME=" + m_path);
        // With the sanitizer's handlers off, the signal reaches the runner's own. Leak detection
        // is off because the child exits in the middle of a run, with the game still allocated.
        env.push_back(
            "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
            "detect_leaks=0:allow_user_segv_handler=1");
        std::vector<char*> envp;
        // Pointers are taken only once env is complete, since a later push_back could move the
        // strings. The list must end in a null pointer.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=CrashReportChild.PlantedFaultInAStepEvent";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its own write end. While it stays open, read never reports the
        // end of the data and the loop below would hang.
        close(fds[1]);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        // Waits only after reading to the end; a child with more output than the pipe holds would
        // otherwise block while the parent waits for it.
        waitpid(pid, status, 0);
        return out;
    }

    CompiledTestModule m_module{{"planted_fault", PlantedFault}, {"watch", Watch}};
    std::string m_dir;
    std::string m_path;
};

// The child's part: a run with -minidump that faults in its first step.
TEST(CrashReportChild, PlantedFaultInAStepEvent) {
    const char* dir = std::getenv(kChildDirVariable);
    const char* game = std::getenv("QP_CRASH_CHILD_GAME");
    if (dir == nullptr || game == nullptr) GTEST_SKIP() << "runs only as the crash test's child";
    CompiledTestModule module{{"planted_fault", PlantedFault}, {"watch", Watch}};
    // A plain TEST without the GameRunTest fixture, so video and the GL library are brought up
    // here.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0);
    RunnerTestOptions options;
    options.dataFile = game;
    options.frames = 2;
    options.firstRoom = "rm_faulty";
    options.arguments = {"-minidump", "-minidumpdir", dir};
    Runner_RunForTest(options);
    // Reached only when the fault did not end the process. A failed test program normally exits
    // with 1 as well, so the parent also checks the printed text.
    ADD_FAILURE() << "the run should not have come back";
}

TEST_F(CrashReportRun, AFaultPrintsTheScriptStackWritesTheReportAndExitsOne) {
    // Both spellings must give the same path with a single separator. Each pass removes the dumps
    // directory at its end, so the next again finds exactly one report.
    for (const std::string& suffix : {std::string(), std::string("/")}) {
        SCOPED_TRACE("directory ending in '" + suffix + "'");
        const std::string dumps = m_dir + "/dumps" + suffix;
        int status = 0;
        const std::string out = RunChild(dumps, &status);
        // WEXITSTATUS has a meaning only after a normal exit; a child killed by the signal itself
        // stops here.
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        EXPECT_NE(out.find("\nException detected during headless!\nCVX stack frame is!\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("CVX stack frame is!\ncvx_Object_obj_faulty_Step_0:7\n"), std::string::npos)
            << "the script stack names the event\n"
            << out;
        EXPECT_NE(out.find("CreateMiniDump called...\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Minidump created.\n"), std::string::npos) << out;
        // The code is the signal number in hexadecimal: 0000000b is 11, the SIGSEGV named in the
        // report.
        EXPECT_NE(out.find("Exception happened code=0000000b address="), std::string::npos) << out;

        std::vector<std::filesystem::path> reports;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir + "/dumps"))
            reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u) << out;
        const std::string name = reports[0].filename().string();
        EXPECT_EQ(name.size(), 36u + 4u) << name;
        EXPECT_EQ(name.substr(36), ".dmp");
        EXPECT_NE(out.find("Minidump filepath is " + m_dir + "/dumps/" + name + ".\n"), std::string::npos)
            << "one separator between the directory and the name\n"
            << out;
        struct stat info {};
        ASSERT_EQ(stat(reports[0].c_str(), &info), 0);
        // The mask drops the file type bits. 0600 lets only the owner read and write the report.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::ifstream report(reports[0]);
        const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("signal 11 (SIGSEGV)"), std::string::npos);
        // rip is the x86-64 instruction pointer, so this line ties the test to that processor.
        EXPECT_NE(text.find("rip 0x"), std::string::npos);
        EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(text.find("maps:\n"), std::string::npos);
        std::filesystem::remove_all(m_dir + "/dumps");
    }
}

TEST_F(CrashReportRun, HandlersAreInstalledOnlyWithTheSwitchesAndOnlyForTheRun) {
    struct Case {
        std::vector<std::string> arguments;
        bool installed;
    };
    for (const Case& c : {Case{{}, false}, Case{{"-minidump", "-minidumpdir", m_dir}, true},
                          Case{{"-fullminidump", "-minidumpdir", m_dir}, true}}) {
        // Starts as the opposite of what is expected, so a run in which Watch never executes fails
        // too.
        g_installedDuringRun = !c.installed;
        RunnerTestOptions options;
        options.dataFile = m_path;
        options.frames = 1;
        options.firstRoom = "rm_watch";
        options.arguments = c.arguments;
        const RunnerTestResult run = Runner_RunForTest(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_EQ(g_installedDuringRun, c.installed) << testing::PrintToString(c.arguments);
        EXPECT_FALSE(CrashReport_Installed()) << "the test program's handlers come back";
    }
}

}  // namespace
