// Fuzzes the runner's command line: the tokenizer, the switch parser, the joining of an argument
// vector into one line and the relaunch line, with these checks besides "no crash":
//   - the tokenizer always moves on, keeps tokens within their limit and never keeps a '"';
//   - a line joined from arguments reads back as the same arguments (less their '"', which the
//     tokenizer cannot carry), and the relaunch line reads back as its switches and names.
// The switch parser sees only inputs too short for a token to be cut: the cut is reported on the
// error console, which -debugoutput would mirror into a file named by the input.
#include "runner/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "platform/os/os_clock.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_command_line: broken invariant: %s\n", what);
    std::abort();
}

bool OnlySeparators(const std::string& line, size_t from) {
    for (size_t i = from; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 1 || c > 32) return false;
    }
    return true;
}

// Reads every token of a line with the tokenizer.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    int position = 0;
    while (line[static_cast<size_t>(position)] != '\0') {
        const size_t before = static_cast<size_t>(position);
        const int next = CommandLine_NextToken(position, line.c_str());
        Check(next > position, "the tokenizer did not move on");
        position = next;
        const std::string& token = CommandLine_Token();
        Check(token.size() <= kCommandLineTokenMax, "token longer than the limit");
        Check(token.find('"') == std::string::npos, "token holds a '\"'");
        // Only separators were left: no token was read.
        if (OnlySeparators(line, before)) break;
        tokens.push_back(token);
    }
    Check(CommandLine_ParameterCount() <= kCommandLineMaxParameters, "too many parameters kept");
    return tokens;
}

std::string WithoutQuotes(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '"') out.push_back(c);
    }
    return out;
}

void CheckArgvRoundTrip(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    bool quotes = false;
    bool tooLong = false;
    std::vector<std::string> expected;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
        quotes = quotes || arg.find('"') != std::string::npos;
        expected.push_back(WithoutQuotes(arg));
        tooLong = tooLong || expected.back().size() > kCommandLineTokenMax;
    }
    bool lossy = false;
    const std::string line = CommandLine_FromArgv(static_cast<int>(argv.size()), argv.data(), &lossy);
    Check(lossy == quotes, "lossy flag does not match the quotes in the arguments");
    Runner_ResetSettings();
    const std::vector<std::string> tokens = Tokens(line);
    if (!tooLong) Check(tokens == expected, "joined arguments read back differently");
}

void CheckRelaunch(const std::string& game, const std::string& exit, size_t outSize) {
    std::vector<char> out(outSize);
    if (!CommandLine_FormatRelaunch(out.data(), out.size(), game.c_str(), exit.c_str())) {
        Check(out[0] == '\0', "a refused relaunch line is not empty");
        return;
    }
    if (game.size() > kCommandLineTokenMax || exit.size() > kCommandLineTokenMax) return;
    std::vector<std::string> expected = {"-game", game};
    if (!exit.empty()) expected.insert(expected.end(), {"-exit", exit});
    Runner_ResetSettings();
    Check(Tokens(out.data()) == expected, "relaunch line reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // No console line of this run may reach a file.
    Console_Settings() = ConsoleSettings{};
    Console_EnableDebugConsole(false);

    // The text up to the first zero byte, as the tokenizer and the parser read it.
    const std::string text(input.c_str());
    Runner_ResetSettings();
    Tokens(text);

    if (size <= kCommandLineTokenMax) {
        const int sleepMargin = Platform_GetSleepMargin();
        Runner_ResetSettings();
        Runner_ParseCommandLine(text.c_str());
        Check(CommandLine_ParameterCount() <= kCommandLineMaxParameters, "too many parameters kept");
        Runner_TextToInt(text.c_str());
        Runner_TextToUnsignedPrefixed(text.c_str());
        Platform_SetSleepMargin(sleepMargin);
        Console_Settings() = ConsoleSettings{};
        Console_EnableDebugConsole(false);
    }

    // Zero bytes split the input into an argument vector.
    std::vector<std::string> args(1);
    for (char c : input) {
        if (c == '\0') {
            args.emplace_back();
        } else {
            args.back().push_back(c);
        }
    }
    CheckArgvRoundTrip(args);
    CheckRelaunch(args[0], args.size() > 1 ? args[1] : std::string(), 1 + size % 512 + (size & 1) * 4096);

    Runner_ResetSettings();
    return 0;
}
