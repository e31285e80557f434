/*
 * Checks how a command line becomes tokens, a parameter list and process-wide settings, and how
 * lines are built back from argv or for a relaunch. Most tests feed text to
 * Runner_ParseCommandLine and then read Runner_Settings(), Console_Settings() or the sleep margin;
 * the tokenizer tests step CommandLine_NextToken by hand, and the last two tests cover the number
 * readers alone. Since that state outlives a test, the fixture resets it before and after each
 * one. The quoting tests close the loop: text produced by the formatter is read again by the
 * tokenizer or parser and must give the same values.
 */
#include "runner/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/vm/bytecode_listing.h"
#include "platform/os/os_clock.h"

namespace {

// Resets on both sides of a test: SetUp guards against state left by other suites in the same
// program, TearDown keeps this suite's switches from leaking into them.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }

    // The console settings, the debug console switch and the sleep margin are reached through
    // their own accessors, so each is put back separately from the runner settings. A switch whose
    // effect lands in yet another place needs its own line here, or the table-driven test would
    // carry it from one case into the next.
    static void ResetAll() {
        Runner_ResetSettings();
        Console_Settings() = ConsoleSettings{};
        Console_EnableDebugConsole(false);
        Platform_SetSleepMargin(10);
    }

    static std::vector<std::string> Parameters() {
        std::vector<std::string> result;
        for (int i = 0; i < CommandLine_ParameterCount(); ++i) {
            result.push_back(CommandLine_ParameterString(i));
        }
        return result;
    }

    // Runs the tokenizer alone, without acting on switches. CommandLine_NextToken returns only the
    // new position and appends the token to the parameter list itself, so the result is read back
    // through Parameters(). The reset at the start matters for that reason: it empties the list,
    // and without it tokens of an earlier call would come first. The loop ends only if each call
    // moves the position forward.
    static std::vector<std::string> Tokens(const std::string& line) {
        Runner_ResetSettings();
        int position = 0;
        while (line.c_str()[position] != '\0') {
            position = CommandLine_NextToken(position, line.c_str());
        }
        return Parameters();
    }
};

TEST_F(CommandLineTest, TokenizerGroupsQuotesAndSkipsSeparators) {
    using V = std::vector<std::string>;
    // The line is walked as a C string, so a case can hold control bytes such as \x01 but not a
    // NUL, which would end it early.
    struct Case {
        std::string line;
        V tokens;
    };
    const Case cases[] = {
        {"game.exe -game \"C:\\my games\\a.win\"", V{"game.exe", "-game", "C:\\my games\\a.win"}},
        {"  a   b \t\r\n", V{"a", "b"}},  // trailing separators: no token
        {"a \"\" b", V{"a", "", "b"}},    // empty quotes: an empty token
        {"a\"b c\"d", V{"ab cd"}},        // quotes toggle mid-token
        {"\"unclosed quote to end", V{"unclosed quote to end"}},
        {"x\x01y\x1fz", V{"x", "y", "z"}},                 // control bytes separate
        {"\xc3\xbc\xa0x", V{"\xc3\xbc\xa0x"}},             // bytes above 127 do not
        {"back\\slash\\ \\\"", V{"back\\slash\\", "\\"}},  // backslashes are plain bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
    }
}

// Traces the positions in "ab   ". The first call stops at 2, right after the token, leaving the
// blanks unread. The second skips them to the terminator at 5, clears the current token and adds
// no parameter. A further call at the terminator stays at 5, so the count remains 1.
TEST_F(CommandLineTest, NextTokenAtEndAppendsNothing) {
    // Null text hands the position back unchanged.
    EXPECT_EQ(CommandLine_NextToken(0, nullptr), 0);
    const char* text = "ab   ";
    EXPECT_EQ(CommandLine_NextToken(0, text), 2);
    EXPECT_EQ(CommandLine_Token(), "ab");
    EXPECT_EQ(CommandLine_NextToken(2, text), 5);
    EXPECT_EQ(CommandLine_Token(), "");
    EXPECT_EQ(CommandLine_NextToken(5, text), 5);
    EXPECT_EQ(CommandLine_ParameterCount(), 1);
}

// Three tokens give the valid indexes 0 to 2, so 3 and -1 probe just past each end.
TEST_F(CommandLineTest, ParameterStringOutsideTheListIsEmpty) {
    Runner_ParseCommandLine("/opt/game/run -noaudio x");
    ASSERT_EQ(CommandLine_ParameterCount(), 3);
    EXPECT_EQ(CommandLine_ParameterString(0), "/opt/game/run");
    EXPECT_EQ(CommandLine_ParameterString(3), "");
    EXPECT_EQ(CommandLine_ParameterString(-1), "");
}

// Every switch, with the settings it must change. Each case starts from fresh settings.
TEST_F(CommandLineTest, EverySwitchHasItsEffect) {
    using Check = std::function<void()>;
    // The checks capture these references and read them after the parse, which needs the accessors
    // to return the same objects across resets.
    RunnerSettings& s = Runner_Settings();
    ConsoleSettings& console = Console_Settings();
    struct Case {
        const char* line;
        Check check;
    };
    // Some lines pair two switches to pin how they combine. Overlay flags are merged, so 2 from
    // -debug and 0x10 from -audiodebug give 0x12, while with -fullminidump and -minidump the later
    // one decides. Where a switch takes a value, the next token is consumed even if it looks like
    // a switch, so -trace after -dir has no effect.
    const Case cases[] = {
        {"-debug",
         [&] {
             EXPECT_TRUE(s.debug);
             EXPECT_EQ(s.debugOverlayFlags, 2);
             EXPECT_TRUE(s.physicsAssertHandler);
         }},
        {"-trace", [&] { EXPECT_TRUE(s.trace); }},
        {"-vmtrace", [&] { EXPECT_TRUE(s.vmTrace); }},
        {"-vmlist", [&] { EXPECT_TRUE(s.vmList && VM_ListingFlag()); }},
        {"-ext", [&] { EXPECT_TRUE(s.extensionCallsStubbed); }},
        {"-noerrors", [&] { EXPECT_FALSE(s.errorDialogs); }},
        {"-oldexec", [&] { EXPECT_FALSE(s.newCodeExecution); }},
        {"-noaudio", [&] { EXPECT_TRUE(s.noAudio); }},
        {"-inawindow", [&] { EXPECT_TRUE(s.inAWindow); }},
        {"-minidump",
         [&] {
             EXPECT_TRUE(s.minidump);
             EXPECT_FALSE(s.fullMinidump);
         }},
        {"-fullminidump",
         [&] {
             EXPECT_TRUE(s.minidump);
             EXPECT_TRUE(s.fullMinidump);
         }},
        {"-fullminidump -minidump",
         [&] {
             EXPECT_TRUE(s.minidump);
             EXPECT_FALSE(s.fullMinidump);
         }},
        {"-outputdebugstring", [&] { EXPECT_TRUE(console.systemDebugOutput); }},
        {"-minidumpdir /tmp/d", [&] { EXPECT_EQ(s.minidumpDir, "/tmp/d"); }},
        {"-game a.win", [&] { EXPECT_EQ(s.gameFile, "a.win"); }},
        {"-exit b.win", [&] { EXPECT_EQ(s.exitTarget, "b.win"); }},
        {"-dir -trace", [&] { EXPECT_FALSE(s.trace); }},  // the value token is consumed
        {"-qpdebugpath -trace", [&] { EXPECT_FALSE(s.trace); }},
        {"-record in.rec",
         [&] {
             EXPECT_TRUE(s.record);
             EXPECT_EQ(s.recordFile, "in.rec");
         }},
        {"-steam", [&] { EXPECT_TRUE(s.steam); }},
        {"-audiodebug", [&] { EXPECT_EQ(s.debugOverlayFlags, 0x10); }},
        {"-debug -audiodebug", [&] { EXPECT_EQ(s.debugOverlayFlags, 0x12); }},
        {"-networkdebug", [&] { EXPECT_TRUE(s.networkDebug); }},
        {"-playback in.rec",
         [&] {
             EXPECT_TRUE(s.playback);
             EXPECT_EQ(s.recordFile, "in.rec");
         }},
        {"-output /tmp/o.txt",
         [&] {
             EXPECT_TRUE(console.outputFileOn);
             EXPECT_EQ(console.outputFile, "/tmp/o.txt");
         }},
        {"-debugoutput /tmp/d.txt",
         [&] {
             EXPECT_TRUE(console.debugOutputFileOn);
             EXPECT_EQ(console.debugOutputFile, "/tmp/d.txt");
         }},
        {"-headless",
         [&] {
             EXPECT_TRUE(s.headless);
             EXPECT_TRUE(s.frameLoopSkipped);
             EXPECT_TRUE(s.noDialogs);
             EXPECT_TRUE(s.noSplash);
             EXPECT_TRUE(s.minidump);
             EXPECT_FALSE(s.fullMinidump);
             EXPECT_FALSE(s.gcEnabled);
         }},
        {"-profiledump prof.txt 15",
         [&] {
             EXPECT_EQ(s.profileDumpFile, "prof.txt");
             // This switch consumes two tokens, the file name and then the count.
             EXPECT_EQ(s.profileDumpCount, 15);
         }},
        {"-sleepmargin 4",
         [&] {
             EXPECT_EQ(Platform_GetSleepMargin(), 4);
             EXPECT_TRUE(s.sleepMarginGiven);
         }},
        {"-sleepmargin 3ms", [&] { EXPECT_EQ(Platform_GetSleepMargin(), 3); }},
        {"-sleepmargin -5", [&] { EXPECT_EQ(Platform_GetSleepMargin(), 0); }},
        {"-nodirectinput", [&] { EXPECT_TRUE(s.noDirectInput); }},
        {"-wallpaper", [&] { EXPECT_TRUE(s.wallpaper); }},
    };
    for (const Case& c : cases) {
        // Clears what the previous case set, so a check cannot pass on a leftover value.
        ResetAll();
        Runner_ParseCommandLine((std::string("game ") + c.line).c_str());
        SCOPED_TRACE(c.line);
        c.check();
    }
}

// Flattens settings into integers, with flags as 0 or 1, so two states compare with one ==. Only
// what is listed here is compared: a new setting must be added for the inert-switch test to notice
// a change in it.
std::vector<int> Snapshot(const RunnerSettings& s) {
    return {s.debug,
            s.trace,
            s.vmTrace,
            s.extensionCallsStubbed,
            s.errorDialogs,
            s.newCodeExecution,
            s.noAudio,
            s.inAWindow,
            s.minidump,
            s.fullMinidump,
            s.steam,
            s.networkDebug,
            s.record,
            s.playback,
            s.headless,
            s.frameLoopSkipped,
            s.noDialogs,
            s.noSplash,
            s.gcEnabled,
            s.sleepMarginGiven,
            s.noDirectInput,
            s.wallpaper,
            s.physicsAssertHandler,
            s.debugOverlayFlags,
            s.profileDumpCount,
            Platform_GetSleepMargin(),
            Console_Settings().outputFileOn,
            Console_Settings().debugOutputFileOn,
            Console_Settings().systemDebugOutput};
}

TEST_F(CommandLineTest, SwitchesWithoutEffectChangeNothing) {
    const char* inert[] = {"-software",         "-intel",       "-vanillaGFX", "-multivb",       "-novb",
                           "-compresstextures", "-manualvsync", "-runTest",    "-nosteamrestart"};
    // The baseline is taken after parsing a bare program name, so whatever a pass resets by itself
    // is already in it and only the switch can make a difference.
    Runner_ParseCommandLine("game");
    const std::vector<int> before = Snapshot(Runner_Settings());
    for (const char* name : inert) {
        Runner_ParseCommandLine((std::string("game ") + name).c_str());
        EXPECT_EQ(Snapshot(Runner_Settings()), before) << name;
        // The inert switch is still recorded beside "game". The count stays 2 on each round
        // because parsing text refills the list instead of appending to it.
        EXPECT_EQ(CommandLine_ParameterCount(), 2) << name;
    }
}

// The capture hook is a plain function pointer with no context argument, so the text has to be
// collected in a global.
std::string g_captured;
void Capture(const char* text) {
    g_captured += text;
}

TEST_F(CommandLineTest, DebugOutputMakesTheDebugConsolePrint) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string file = std::string(tmp != nullptr ? tmp : "/tmp") + "/debug-out.txt";
    g_captured.clear();
    Console_SetCapture(&Capture);
    // Printed before the switch is parsed, while the debug console is still off, so it must not
    // reach the capture.
    DebugConsole().Output("hidden\n");
    Runner_ParseCommandLine(("game -debugoutput " + file).c_str());
    DebugConsole().Output("shown\n");
    // The hook is removed before the check, so later console output no longer lands in g_captured.
    Console_SetCapture(nullptr);
    EXPECT_EQ(g_captured, "shown\n");
    std::remove(file.c_str());
}

TEST_F(CommandLineTest, SwitchesAreExactAndCaseSensitive) {
    Runner_ParseCommandLine("game -TRACE -trace2 -vanillagfx --trace");
    EXPECT_FALSE(Runner_Settings().trace);
    // Unrecognised words are not dropped: "game" and the four near misses all stay in the list.
    EXPECT_EQ(CommandLine_ParameterCount(), 5);
}

// Whether -debug acts depends on the game file known at the moment the switch is reached. A file
// set before the parse, or by an earlier -game, blocks it together with its overlay flag; a -game
// further right comes too late to do so.
TEST_F(CommandLineTest, DebugOnlyWhileNoGameFileIsKnown) {
    Runner_Settings().gameFile = "/opt/game/data.win";  // "data.win" found beside the executable
    Runner_ParseCommandLine("game -debug");
    EXPECT_FALSE(Runner_Settings().debug);
    EXPECT_EQ(Runner_Settings().debugOverlayFlags, 0);

    ResetAll();
    Runner_ParseCommandLine("game -game x.win -debug");
    EXPECT_FALSE(Runner_Settings().debug);

    ResetAll();
    Runner_ParseCommandLine("game -debug -game x.win");
    EXPECT_TRUE(Runner_Settings().debug);
}

// A missing value reads as empty text and overwrites the old setting, so "old.win" becomes "". A
// quoted empty value is a real token: -game consumes it, and -trace after it is still seen as a
// switch.
TEST_F(CommandLineTest, ValueSwitchAtTheEndGetsAnEmptyValue) {
    Runner_Settings().gameFile = "old.win";
    Runner_ParseCommandLine("game -game");
    EXPECT_EQ(Runner_Settings().gameFile, "");
    Runner_ParseCommandLine("game -game \"\" -trace");
    EXPECT_EQ(Runner_Settings().gameFile, "");
    EXPECT_TRUE(Runner_Settings().trace);
    EXPECT_EQ(CommandLine_ParameterCount(), 4);  // the empty value is a parameter too
    Runner_ParseCommandLine("game -profiledump p.txt");
    // The count is missing here and reads as 0.
    EXPECT_EQ(Runner_Settings().profileDumpCount, 0);
}

TEST_F(CommandLineTest, EachPassResetsItsFlags) {
    Runner_ParseCommandLine("game -debug -ext -record r -noaudio -inawindow -oldexec");
    // Null text still resets the per-pass flags but leaves the parameter list alone, so the eight
    // tokens of the line above remain. Empty text, by contrast, clears the list.
    Runner_ParseCommandLine(nullptr);
    const RunnerSettings& s = Runner_Settings();
    EXPECT_FALSE(s.debug || s.extensionCallsStubbed || s.record || s.noAudio || s.inAWindow);
    EXPECT_TRUE(s.newCodeExecution);
    EXPECT_EQ(s.debugOverlayFlags, 0);
    EXPECT_EQ(CommandLine_ParameterCount(), 8);  // no text: the parameters stay
    Runner_ParseCommandLine("");
    EXPECT_EQ(CommandLine_ParameterCount(), 0);
}

// The token is cut at kCommandLineTokenMax and the rest of its characters are skipped. If they
// were left unread, they would come back as a further token.
TEST_F(CommandLineTest, LongTokenIsCutWithoutDisturbingTheNext) {
    const std::string longPath(5000, 'p');
    Runner_ParseCommandLine(("game -game " + longPath + " -trace").c_str());
    EXPECT_EQ(Runner_Settings().gameFile, std::string(kCommandLineTokenMax, 'p'));
    EXPECT_TRUE(Runner_Settings().trace);
}

TEST_F(CommandLineTest, ParameterListHoldsAtMostAHundredButSwitchesStillAct) {
    std::string line = "game";
    for (int i = 0; i < 150; ++i) line += " p" + std::to_string(i);
    line += " -trace";
    Runner_ParseCommandLine(line.c_str());
    EXPECT_EQ(CommandLine_ParameterCount(), kCommandLineMaxParameters);
    // "game" takes index 0, so p0 sits at 1 and p98 at 99, the last slot. The line has 152 tokens,
    // and -trace, the last of them, acts although it is not stored.
    EXPECT_EQ(CommandLine_ParameterString(99), "p98");
    EXPECT_TRUE(Runner_Settings().trace);
}

TEST_F(CommandLineTest, ArgvIsRequotedToTheSameTokens) {
    const std::vector<std::string> args = {"/usr/local/bin/my game",
                                           "-game",
                                           "/srv/games/with space/data.win",
                                           "",
                                           "back\\slash\\",
                                           "\\\\server\\share",
                                           "tab\there",
                                           "new\nline",
                                           "\xc3\xa9t\xc3\xa9",
                                           "-sleepmargin",
                                           "4"};
    // These pointers borrow from args, which must stay unchanged while argv is in use.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // Starts as true, so the check below proves that the call writes false and does not merely
    // leave the flag alone.
    bool lossy = true;
    const std::string line = CommandLine_FromArgv(static_cast<int>(argv.size()), argv.data(), &lossy);
    EXPECT_FALSE(lossy);
    // Blanks, tabs and newlines survive inside quotes, and the empty argument keeps its place.
    // Trailing backslashes need no escaping because the tokenizer treats them as plain bytes.
    EXPECT_EQ(Tokens(line), args);
}

// The tokenizer has no escape for a quote character, so one inside an argument cannot be
// expressed. It is dropped, and the lossy flag reports that the line differs from argv.
TEST_F(CommandLineTest, ArgvQuoteCharactersCannotSurvive) {
    const char* argv[] = {"game", "say \"hi\"", "x"};
    bool lossy = false;
    const std::string line = CommandLine_FromArgv(3, argv, &lossy);
    EXPECT_TRUE(lossy);
    EXPECT_EQ(Tokens(line), (std::vector<std::string>{"game", "say hi", "x"}));

    // An argument of quotes alone still takes its place, so the ones after it keep theirs.
    const char* onlyQuotes[] = {"-game", "\"\"", "x"};
    EXPECT_EQ(Tokens(CommandLine_FromArgv(3, onlyQuotes, &lossy)),
              (std::vector<std::string>{"-game", "", "x"}));
    EXPECT_TRUE(lossy);
}

TEST_F(CommandLineTest, RelaunchLineIsBoundedAndReadsBack) {
    char out[64];
    ASSERT_TRUE(CommandLine_FormatRelaunch(out, sizeof(out), "/g/next game.win", nullptr));
    EXPECT_STREQ(out, "-game \"/g/next game.win\"");
    // The relaunch line carries no program name, so the parser must act on a switch that is the
    // very first token.
    Runner_ParseCommandLine(out);
    EXPECT_EQ(Runner_Settings().gameFile, "/g/next game.win");
    EXPECT_EQ(Runner_Settings().exitTarget, "");

    ASSERT_TRUE(CommandLine_FormatRelaunch(out, sizeof(out), "a.win", "b.win"));
    EXPECT_STREQ(out, "-game \"a.win\" -exit \"b.win\"");

    // "-game \"\"" plus the name: exactly fitting, then one byte short.
    const std::string name(sizeof(out) - 9, 'n');
    EXPECT_TRUE(CommandLine_FormatRelaunch(out, sizeof(out), name.c_str(), ""));
    const std::string tooLong(sizeof(out) - 8, 'n');
    EXPECT_FALSE(CommandLine_FormatRelaunch(out, sizeof(out), tooLong.c_str(), nullptr));
    // On failure the buffer holds an empty string, not a truncated command.
    EXPECT_STREQ(out, "");
    // A quote in either name is refused, because the line would not read back to the same name.
    EXPECT_FALSE(CommandLine_FormatRelaunch(out, sizeof(out), "a\"b.win", nullptr));
    EXPECT_FALSE(CommandLine_FormatRelaunch(out, sizeof(out), "a.win", "b\".win"));
}

TEST_F(CommandLineTest, TextToIntReadsLikeTheRuntimeLibrary) {
    // Reading skips leading blanks, takes an optional sign and stops at the first non-digit. The
    // sign must touch the digits, so "- 5" gives 0, and values out of range stick at INT_MAX or
    // INT_MIN.
    const std::pair<const char*, int> cases[] = {
        {"12abc", 12},
        {"  -7", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(Runner_TextToInt(text), value) << text;
    EXPECT_EQ(Runner_TextToInt(nullptr), 0);
}

TEST_F(CommandLineTest, TextToUnsignedReadsPrefixNotation) {
    // The prefix picks the base: 0x is hexadecimal and a leading 0 octal, so "0377" is 3*64 + 7*8
    // + 7 = 255. "08" stops at the 8, which is no octal digit, and gives 0. "-1" wraps to
    // 0xFFFFFFFF, while a number too large is held at that same value.
    const std::pair<const char*, uint32_t> cases[] = {
        {"255", 255u}, {"0xFF", 255u}, {"0XfF", 255u}, {"0377", 255u},      {"08", 0u},
        {"0x", 0u},    {"0x1G", 1u},   {" 42", 42u},   {"-1", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu},
        {"", 0u},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(Runner_TextToUnsignedPrefixed(text), value) << text;
    }
}

}  // namespace
