// The rollback library's log: its environment switches, standard output or its file, and a link in
// the file's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "rollback/rollback_log.h"

namespace {

class RollbackLog : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("ggpo_log");
        unsetenv("ggpo_log_file");
        Rollback_LogReset();
        m_dir = std::filesystem::temp_directory_path() / ("rollback-log-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);  // the log file is written to the current directory
    }
    void TearDown() override {
        Rollback_LogReset();
        unsetenv("ggpo_log");
        unsetenv("ggpo_log_file");
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }
    // What one log line printed on standard output.
    static std::string Logged(const char* text) {
        testing::internal::CaptureStdout();
        Rollback_Log("%s", text);
        return testing::internal::GetCapturedStdout();
    }
    std::string LogFile() const { return "log-" + std::to_string(getpid()) + ".log"; }

    std::filesystem::path m_dir, m_previous;
};

TEST_F(RollbackLog, SwitchesAreNumbersOrTheWordTrue) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case& c : {Case{"1", true}, Case{"7", true}, Case{"TRUE", true}, Case{"true", true},
                          Case{"0", false}, Case{"yes", false}, Case{"", false}}) {
        setenv("ggpo_log", c.value, 1);
        Rollback_LogReset();
        const std::string out = Logged("=== Saved frame info 3.\n");
        if (c.on) {
            EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]+\\.[0-9]{3} : === Saved frame info 3\\.\n"))) << out;
        } else {
            EXPECT_EQ(out, "") << c.value;
        }
    }
    // Read once: a later change of the environment does nothing.
    setenv("ggpo_log", "0", 1);
    EXPECT_EQ(Logged("x\n"), "");
    setenv("ggpo_log", "1", 1);
    EXPECT_EQ(Logged("x\n"), "");
}

TEST_F(RollbackLog, TheFileSwitchNeedsTheLogSwitchAndNeverFollowsALink) {
    setenv("ggpo_log_file", "1", 1);
    EXPECT_EQ(Logged("nothing\n"), "");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));

    setenv("ggpo_log", "1", 1);
    Rollback_LogReset();
    EXPECT_EQ(Logged("into the file\n"), "");
    Rollback_LogReset();  // closes it
    std::ifstream file(LogFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find(" : into the file\n"), std::string::npos) << text.str();

    // A link planted in the file's place is not followed.
    std::filesystem::remove(LogFile());
    { std::ofstream("target.txt") << "kept"; }
    std::filesystem::create_symlink("target.txt", LogFile());
    Logged("not through the link\n");
    Rollback_LogReset();
    std::ifstream target("target.txt");
    std::stringstream kept;
    kept << target.rdbuf();
    EXPECT_EQ(kept.str(), "kept");
}

}  // namespace
