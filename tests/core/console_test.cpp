/*
 * Checks what the consoles write to standard output and to their mirror files, and how the
 * in-memory error stream stores its text. The fixture saves the process-wide settings, assumes a
 * game of the current format and supplies a temporary directory. Tests switch on the mirrors they
 * need, capture standard output and compare the two, because cutting and newline handling differ
 * between them. The error stream tests use only a local object.
 */
#include "core/base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps \r\n pairs as they were written, which the newline test relies on.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = Console_Settings();
        Console_Settings().gameFormat2 = true;  // a loaded game of the current format, unless a test says
        m_dir = std::filesystem::temp_directory_path() / "console";
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        // Settings go back before the directory is removed, so no console still points at a file
        // inside it.
        Console_Settings() = m_saved;
        Console_EnableDebugConsole(false);
        std::filesystem::remove_all(m_dir);
    }
    ConsoleSettings m_saved;
    std::filesystem::path m_dir;
};

TEST_F(ConsoleTest, OutputAndErrorConsolesMirrorToTheirOwnFiles) {
    ConsoleSettings& settings = Console_Settings();
    settings.outputFileOn = true;
    settings.outputFile = (m_dir / "out.txt").string();
    settings.debugOutputFileOn = true;
    settings.debugOutputFile = (m_dir / "debug.txt").string();
    testing::internal::CaptureStdout();
    OutputConsole().Output("progress %d\n", 1);
    // The error console mirrors to the debug output file, not to outputFile.
    ErrorConsole().Output("warning %s\n", "two");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "progress 1\nwarning two\n");
    EXPECT_EQ(ReadFile(m_dir / "out.txt"), "progress 1\n");
    EXPECT_EQ(ReadFile(m_dir / "debug.txt"), "warning two\n");
}

TEST_F(ConsoleTest, DebugConsoleIsSilentUntilEnabled) {
    ConsoleSettings& settings = Console_Settings();
    settings.debugOutputFileOn = true;
    settings.debugOutputFile = (m_dir / "debug.txt").string();
    testing::internal::CaptureStdout();
    // Text sent while the console is disabled is dropped from the mirror too, and is not kept for
    // later.
    DebugConsole().Output("lost\n");
    Console_EnableDebugConsole(true);
    DebugConsole().Output("kept\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");
    EXPECT_EQ(ReadFile(m_dir / "debug.txt"), "kept\n");
}

TEST_F(ConsoleTest, LongLinesAreCutAt4095Characters) {
    ConsoleSettings& settings = Console_Settings();
    settings.outputFileOn = true;
    settings.outputFile = (m_dir / "out.txt").string();
    const std::string longLine(5000, 'x');
    testing::internal::CaptureStdout();
    OutputConsole().Output("%s", longLine.c_str());
    // 4095 characters and a terminating null make 4096 bytes; the remaining 905 are lost in both
    // places.
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 4095u);
    EXPECT_EQ(ReadFile(m_dir / "out.txt").size(), 4095u);
}

TEST_F(ConsoleTest, NewlinePairsCollapseOnStandardOutputOnly) {
    ConsoleSettings& settings = Console_Settings();
    settings.outputFileOn = true;
    settings.outputFile = (m_dir / "out.txt").string();
    testing::internal::CaptureStdout();
    // Either order of the pair becomes one \n, while the lone \r before d stays. The mirror gets
    // the text unchanged.
    OutputConsole().Output("a\r\nb\n\rc\rd\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc\rd\n");
    EXPECT_EQ(ReadFile(m_dir / "out.txt"), "a\r\nb\n\rc\rd\n");
}

// Older games, and every game before its header is read, get the whole text on standard output.
TEST_F(ConsoleTest, OlderGamesGetTheWholeTextOnceAndUnchanged) {
    ConsoleSettings& settings = Console_Settings();
    // Default settings replace those of the fixture, so gameFormat2 is false again.
    settings = ConsoleSettings{};
    EXPECT_FALSE(settings.gameFormat2);
    settings.outputFileOn = true;
    settings.outputFile = (m_dir / "out.txt").string();
    const std::string longLine = std::string(5000, 'z') + "\r\n";
    testing::internal::CaptureStdout();
    OutputConsole().Output("%s", longLine.c_str());
    // All 5002 characters arrive, with the \r\n intact.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longLine);
    EXPECT_EQ(ReadFile(m_dir / "out.txt").size(), 4095u);  // the mirror still takes the cut line
}

TEST_F(ConsoleTest, NullFormatPrintsNothing) {
    testing::internal::CaptureStdout();
    OutputConsole().Output(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ErrStreamConsole, AppendsAndReturnsStartOfNewText) {
    TErrStreamConsole stream;
    EXPECT_EQ(stream.Capacity(), 102400);
    stream.Append("first ");
    // Append returns a pointer to the new text inside the buffer, while Text still starts at the
    // first piece.
    const char* second = stream.Append("second %d", 2);
    EXPECT_STREQ(second, "second 2");
    EXPECT_STREQ(stream.Text(), "first second 2");
}

TEST(ErrStreamConsole, GrowsOnceForAHugeLine) {
    TErrStreamConsole stream;
    const std::string huge(200000, 'y');
    const char* start = stream.Append("%s", huge.c_str());
    // One growth step adds the line's length plus 1024 to the old capacity, 303424 in all.
    EXPECT_EQ(stream.Capacity(), 102400 + 200000 + 1024);
    EXPECT_EQ(std::string(start), huge);
}

}  // namespace
