/*
 * Turns the command line text into runner settings, and builds command line texts that the same
 * tokenizer can read back. Runner_ParseCommandLine steps through the text with
 * CommandLine_NextToken, looks each token up in kSwitches and lets ApplySwitch store the effect in
 * g_settings, the console settings or a flag of another module. Positions are byte offsets into
 * one text, handed from call to call. The current token sits in the shared g_token, which the next
 * read overwrites, while g_parameters keeps the tokens for later queries. The two number parsers
 * clamp out-of-range input instead of overflowing.
 */
#include "runner/command_line.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/base/console.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/vm_services.h"
#include "platform/os/os_clock.h"

namespace {

RunnerSettings g_settings;
// Replaced by every CommandLine_NextToken call, so a caller that needs the text beyond the next
// read must copy it.
std::string g_token;
// Holds switches, their values and unknown tokens alike, in reading order, up to
// kCommandLineMaxParameters.
std::vector<std::string> g_parameters;
// Gives CommandLine_ParameterString something lasting to refer to when the index is out of range.
const std::string g_emptyText;

// Covers the space and the control characters below it. Zero is left out, so loops that skip
// separators stop at the end of the text. The unsigned type keeps bytes above 127, as in UTF-8
// names, from counting as negative.
bool IsSeparator(unsigned char c) {
    return c >= 1 && c <= 32;
}

// How a switch acts; the table below keeps the order in which switches are compared.
enum class Switch {
    Debug,
    Trace,
    VmTrace,
    VmList,
    Ext,
    NoErrors,
    OldExec,
    NoAudio,
    InAWindow,
    Minidump,
    FullMinidump,
    OutputDebugString,
    MinidumpDir,
    Game,
    Exit,
    Dir,
    QpDebugPath,
    Record,
    Steam,
    Software,
    Intel,
    AudioDebug,
    NetworkDebug,
    VanillaGfx,
    Playback,
    Output,
    DebugOutput,
    Headless,
    ProfileDump,
    SleepMargin,
    MultiVb,
    NoVb,
    CompressTextures,
    ManualVsync,
    NoDirectInput,
    RunTest,
    NoSteamRestart,
    Wallpaper,
    Debugger,
    DebuggerWait,
    DebuggerPing,
};

// takesValue makes the parse loop read one more token before the switch is applied.
struct SwitchEntry {
    const char* name;
    Switch kind;
    bool takesValue;
};

// Names are compared whole and with case, so "-minidump" does not catch "-minidumpdir", and
// "-vanillagfx" matches nothing.
constexpr SwitchEntry kSwitches[] = {
    {"-debug", Switch::Debug, false},
    {"-trace", Switch::Trace, false},
    {"-vmtrace", Switch::VmTrace, false},
    {"-vmlist", Switch::VmList, false},
    {"-ext", Switch::Ext, false},
    {"-noerrors", Switch::NoErrors, false},
    {"-oldexec", Switch::OldExec, false},
    {"-noaudio", Switch::NoAudio, false},
    {"-inawindow", Switch::InAWindow, false},
    {"-minidump", Switch::Minidump, false},
    {"-fullminidump", Switch::FullMinidump, false},
    {"-outputdebugstring", Switch::OutputDebugString, false},
    {"-minidumpdir", Switch::MinidumpDir, true},
    {"-game", Switch::Game, true},
    {"-exit", Switch::Exit, true},
    {"-dir", Switch::Dir, true},
    {"-qpdebugpath", Switch::QpDebugPath, true},
    {"-record", Switch::Record, true},
    {"-steam", Switch::Steam, false},
    {"-software", Switch::Software, false},
    {"-intel", Switch::Intel, false},
    {"-audiodebug", Switch::AudioDebug, false},
    {"-networkdebug", Switch::NetworkDebug, false},
    {"-vanillaGFX", Switch::VanillaGfx, false},
    {"-playback", Switch::Playback, true},
    {"-output", Switch::Output, true},
    {"-debugoutput", Switch::DebugOutput, true},
    {"-headless", Switch::Headless, false},
    {"-profiledump", Switch::ProfileDump, true},
    {"-sleepmargin", Switch::SleepMargin, true},
    {"-multivb", Switch::MultiVb, false},
    {"-novb", Switch::NoVb, false},
    {"-compresstextures", Switch::CompressTextures, false},
    {"-manualvsync", Switch::ManualVsync, false},
    {"-nodirectinput", Switch::NoDirectInput, false},
    {"-runTest", Switch::RunTest, false},
    {"-nosteamrestart", Switch::NoSteamRestart, false},
    {"-wallpaper", Switch::Wallpaper, false},
    {"-debugger", Switch::Debugger, true},
    {"-debuggerwait", Switch::DebuggerWait, false},
    {"-debuggerping", Switch::DebuggerPing, true},
};

// The position is passed by reference because "-profiledump" reads a second value itself and must
// move the parse loop past it.
void ApplySwitch(Switch kind, const std::string& value, int& position, const char* text) {
    RunnerSettings& s = g_settings;
    ConsoleSettings& console = Console_Settings();
    switch (kind) {
        case Switch::Debug:
            // Only while no game file is known: no "data.win" beside the executable, no -game.
            if (s.gameFile.empty()) {
                s.debug = true;
                // Replaces the flags, whereas "-audiodebug" adds to them, so the order of the two
                // switches decides the result.
                s.debugOverlayFlags = 2;
                s.physicsAssertHandler = true;
            }
            break;
        case Switch::Trace:
            s.trace = true;
            break;
        case Switch::VmTrace:
            s.vmTrace = true;
            Interpreter_TraceFlag() = true;
            break;
        case Switch::VmList:
            // Each code entry's bytecode is listed on the error console before its first run.
            s.vmList = true;
            VM_ListingFlag() = true;
            break;
        case Switch::Ext:
            s.extensionCallsStubbed = true;
            break;
        case Switch::NoErrors:
            s.errorDialogs = false;
            s.noErrorsSwitch = true;
            break;
        case Switch::OldExec:
            s.newCodeExecution = false;
            break;
        case Switch::NoAudio:
            s.noAudio = true;
            break;
        case Switch::InAWindow:
            s.inAWindow = true;
            break;
        case Switch::Minidump:
            s.minidump = true;
            // The later of the two dump switches wins, as each sets both fields.
            s.fullMinidump = false;
            break;
        case Switch::FullMinidump:
            s.minidump = true;
            s.fullMinidump = true;
            break;
        case Switch::OutputDebugString:
            console.systemDebugOutput = true;
            break;
        case Switch::MinidumpDir:
            s.minidumpDir = value;
            break;
        case Switch::Game:
            s.gameFile = value;
            break;
        case Switch::Exit:
            s.exitTarget = value;
            break;
        // The value has already been read by the parse loop. Having these two in the table keeps
        // their paths from being looked up as switches.
        case Switch::Dir:
        case Switch::QpDebugPath:
            break;
        case Switch::Record:
            s.record = true;
            // Shares recordFile with "-playback"; if both are given, the later one names the file.
            s.recordFile = value;
            break;
        case Switch::Steam:
            s.steam = true;
            break;
        case Switch::AudioDebug:
            // Adds its bit to those already set: after "-debug", 2 becomes 0x12.
            s.debugOverlayFlags |= 0x10;
            break;
        case Switch::NetworkDebug:
            s.networkDebug = true;
            break;
        case Switch::Playback:
            s.playback = true;
            s.recordFile = value;
            break;
        case Switch::Output:
            console.outputFileOn = true;
            console.outputFile = value;
            break;
        case Switch::DebugOutput:
            Console_EnableDebugConsole(true);
            console.debugOutputFileOn = true;
            console.debugOutputFile = value;
            break;
        case Switch::Headless:
            // Stands for a whole group of settings. It also turns full dumps off again if
            // "-fullminidump" came earlier.
            s.headless = true;
            s.frameLoopSkipped = true;
            s.noDialogs = true;
            s.noSplash = true;
            s.minidump = true;
            s.fullMinidump = false;
            s.gcEnabled = false;
            break;
        case Switch::Debugger: {
            const int port = Runner_TextToInt(value.c_str());
            // Port 0 is accepted here, and text without digits also reads as 0. A value outside
            // the range, such as 70000, is stored as -1.
            s.debuggerPort = port >= 0 && port <= 65535 ? port : -1;
            break;
        }
        case Switch::DebuggerWait:
            s.debuggerWait = true;
            break;
        case Switch::DebuggerPing: {
            const int port = Runner_TextToInt(value.c_str());
            // Here 0 is what an unusable value becomes, so it cannot be asked for as a port.
            s.debuggerPingPort = port > 0 && port <= 65535 ? port : 0;
            break;
        }
        case Switch::ProfileDump:
            s.profileDumpFile = value;
            // Overwrites g_token, which does no harm as value is a copy. The next token is taken
            // as the count whatever it is; at the end of the text the token is empty and the count
            // becomes 0.
            position = CommandLine_NextToken(position, text);
            s.profileDumpCount = Runner_TextToInt(g_token.c_str());
            break;
        case Switch::SleepMargin: {
            // A negative margin would make every precise sleep overshoot; it counts as 0.
            const int margin = Runner_TextToInt(value.c_str());
            Platform_SetSleepMargin(margin < 0 ? 0 : margin);
            // Records that the switch was present, which the margin alone could not show when it
            // is 0.
            s.sleepMarginGiven = true;
            break;
        }
        case Switch::NoDirectInput:
            s.noDirectInput = true;
            break;
        case Switch::Wallpaper:
            s.wallpaper = true;
            break;
        // Recognised, but with no effect on the settings. Naming them without a default case lets
        // a compiler warn when a new enumerator is not handled.
        case Switch::Software:
        case Switch::Intel:
        case Switch::VanillaGfx:
        case Switch::MultiVb:
        case Switch::NoVb:
        case Switch::CompressTextures:
        case Switch::ManualVsync:
        case Switch::RunTest:
        case Switch::NoSteamRestart:
            break;
    }
}

}  // namespace

RunnerSettings& Runner_Settings() {
    return g_settings;
}

void Runner_ResetSettings() {
    g_settings = RunnerSettings{};
    // This flag lives outside g_settings, so assigning default settings does not reach it.
    VM_ListingFlag() = false;
    g_token.clear();
    g_parameters.clear();
}

// Returns the offset just after the token. For "-game a.win" the first call returns 5 and a call
// from there skips the space and returns 11. When no token is left, g_token is empty and no
// parameter is added.
int CommandLine_NextToken(int position, const char* text) {
    g_token.clear();
    if (text == nullptr || position < 0) return position;
    size_t pos = static_cast<size_t>(position);
    if (text[pos] == '\0') return position;
    while (IsSeparator(static_cast<unsigned char>(text[pos]))) ++pos;
    if (text[pos] == '\0') return static_cast<int>(pos);

    bool quoted = false;
    bool cut = false;
    for (; text[pos] != '\0'; ++pos) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            // A quote switches the mode anywhere in a token and is never stored, so a"b c"d is
            // read as the single token ab cd. A bare pair of quotes gives an empty token, which
            // still counts as a parameter.
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        if (g_token.size() < kCommandLineTokenMax) {
            g_token.push_back(static_cast<char>(c));
        } else {
            // Scanning goes on past the limit without storing, or the rest of an overlong token
            // would be read as a token of its own.
            cut = true;
        }
    }
    if (cut) {
        ErrorConsole().Output("Command line token longer than %zu bytes cut to that length\n",
                              kCommandLineTokenMax);
    }
    // A full list drops only the record; the token is still returned in g_token, so switches
    // beyond the limit keep working.
    if (g_parameters.size() < static_cast<size_t>(kCommandLineMaxParameters)) {
        g_parameters.push_back(g_token);
    }
    return static_cast<int>(pos);
}

const std::string& CommandLine_Token() {
    return g_token;
}

int CommandLine_ParameterCount() {
    return static_cast<int>(g_parameters.size());
}

// The reference points into the list and stops being valid once the list is cleared or grows.
const std::string& CommandLine_ParameterString(int index) {
    if (index < 0 || static_cast<size_t>(index) >= g_parameters.size()) return g_emptyText;
    return g_parameters[static_cast<size_t>(index)];
}

void Runner_ParseCommandLine(const char* text) {
    RunnerSettings& s = g_settings;
    // Only these fields go back to their defaults. Others, such as gameFile, keep their value from
    // before the call, and "-debug" depends on that one.
    s.newCodeExecution = true;
    s.debugOverlayFlags = 0;
    s.debug = false;
    s.extensionCallsStubbed = false;
    s.record = false;
    s.playback = false;
    s.noAudio = false;
    s.inAWindow = false;
    s.noErrorsSwitch = false;
    // Null leaves the old parameter list as it is, while an empty text clears it.
    if (text == nullptr) return;
    g_parameters.clear();
    if (text[0] == '\0') return;

    int position = 0;
    while (text[position] != '\0') {
        position = CommandLine_NextToken(position, text);
        // A copy, because reading the switch's value replaces g_token.
        const std::string token = g_token;
        for (const SwitchEntry& entry : kSwitches) {
            if (token != entry.name) continue;
            std::string value;
            if (entry.takesValue) {
                // If the text ends after the switch, the value is empty and the switch is applied
                // all the same.
                position = CommandLine_NextToken(position, text);
                value = g_token;
            }
            ApplySwitch(entry.kind, value, position, text);
            break;
        }
    }
}

// Reads leading digits and ignores what follows: "12ab" gives 12, and text without digits gives 0.
int Runner_TextToInt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The ceiling is one above INT_MAX so that -2147483648 can still be formed. Clamping at
        // every digit keeps the next multiplication by 10 well inside 64 bits.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) return static_cast<int>(-value);
    // Brings a positive 2147483648, the ceiling value, back to INT_MAX.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

uint32_t Runner_TextToUnsignedPrefixed(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    unsigned base = 10;
    // Hexadecimal needs a digit after the x, so "0x1F" is 31 while "0xg" is read as octal and
    // gives 0. The zero test on p[2] is needed because strchr also finds the terminator.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::strchr("0123456789abcdefABCDEF", p[2]) != nullptr && p[2] != '\0') {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<unsigned>(*p - '0');
        } else if (*p >= 'a' && *p <= 'f') {
            digit = static_cast<unsigned>(*p - 'a' + 10);
        } else if (*p >= 'A' && *p <= 'F') {
            digit = static_cast<unsigned>(*p - 'A' + 10);
        } else {
            break;
        }
        // Ends the number at a digit the base does not have: "12a" gives 12, and "08" gives 0
        // because the leading zero chose octal.
        if (digit >= base) break;
        value = value * base + digit;
        if (value > UINT32_MAX) overflow = true, value = UINT32_MAX;
    }
    // Comes before the sign is applied, so a number too large gives UINT32_MAX even with a minus.
    if (overflow) return UINT32_MAX;
    const uint32_t result = static_cast<uint32_t>(value);
    // Negation wraps modulo 2^32: "-2" gives 4294967294.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

// Joins arguments so that CommandLine_NextToken splits them at the same places: a, b c and an
// empty argument become a "b c" "".
std::string CommandLine_FromArgv(int argc, const char* const* argv, bool* lossy) {
    std::string line;
    bool dropped = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] != nullptr ? argv[i] : "";
        // An argument that would write no byte (empty, or nothing but '"') is kept as "".
        bool needsQuotes = true;
        bool hasSeparator = false;
        for (const char* p = arg; *p != '\0'; ++p) {
            if (*p != '"') needsQuotes = false;
            if (IsSeparator(static_cast<unsigned char>(*p))) hasSeparator = true;
        }
        needsQuotes = needsQuotes || hasSeparator;
        if (i > 0) line.push_back(' ');
        if (needsQuotes) line.push_back('"');
        for (const char* p = arg; *p != '\0'; ++p) {
            if (*p == '"') {
                // The tokenizer has no escape for a quote, so one inside an argument cannot be
                // passed on. It is left out and the loss reported through lossy.
                dropped = true;
                continue;
            }
            line.push_back(*p);
        }
        if (needsQuotes) line.push_back('"');
    }
    if (lossy != nullptr) *lossy = dropped;
    return line;
}

bool CommandLine_FormatRelaunch(char* out, size_t outSize, const char* game, const char* exitTarget) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    // A quote inside the name would close the quoted value early and turn the rest into separate
    // tokens.
    if (game == nullptr || std::strchr(game, '"') != nullptr) return false;
    // Null and empty both mean no exit target, and then the switch is left out altogether.
    const bool withExit = exitTarget != nullptr && exitTarget[0] != '\0';
    if (withExit && std::strchr(exitTarget, '"') != nullptr) return false;
    const int written = withExit ? std::snprintf(out, outSize, "-game \"%s\" -exit \"%s\"", game, exitTarget)
                                 : std::snprintf(out, outSize, "-game \"%s\"", game);
    // snprintf returns the full length it needed, without the terminator. The text -game "a.win"
    // has 13 characters, so a buffer of 13 is too small and 14 fits. A cut line is emptied, since
    // it may have lost its closing quote.
    if (written < 0 || static_cast<size_t>(written) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}
