// The runner's command line: the tokenizer, the parameter list the script built-ins read, and the
// switches with the runner settings they set.
//
// The runner is configured from three places, read in this order on every pass of the relaunch
// loop: the command line (here), "options.ini" beside the game data file (options_ini.h) and the
// options chunk of the data file itself (game_options.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Process-wide settings of the runner. Flags are 0/1 bytes in spirit; bools here.
struct RunnerSettings {
    // Texts set by switches (each replaces the previous value).
    std::string gameFile;         // -game, or the default "data.win" beside the executable
    std::string minidumpDir;      // -minidumpdir
    std::string exitTarget;       // -exit: the game file run after this one ends
    std::string recordFile;       // -record / -playback (one variable for both)
    std::string profileDumpFile;  // -profiledump

    bool debug = false;                  // -debug, "options.ini" DEFAULT/Debug
    bool trace = false;                  // -trace, "options.ini" DEFAULT/Trace
    bool vmTrace = false;                // -vmtrace
    bool vmList = false;                 // -vmlist: list bytecode before each code entry's first run
    bool extensionCallsStubbed = false;  // -ext: native library calls answer 0 without calling
    bool errorDialogs = true;            // -noerrors clears it
    bool noErrorsSwitch = false;         // -noerrors is on this pass's command line
    bool newCodeExecution = true;        // -oldexec clears it
    bool noAudio = false;                // -noaudio
    bool inAWindow = false;              // -inawindow: full screen bit cleared from header and options
    bool minidump = false;               // -minidump, -fullminidump, -headless
    bool fullMinidump = false;           // -fullminidump
    bool steam = false;                  // -steam (or the header's info flag 0x1000)
    bool networkDebug = false;           // -networkdebug
    bool record = false;                 // -record
    bool playback = false;               // -playback
    bool headless = false;               // -headless ...
    bool frameLoopSkipped = false;       // ... and the three flags it sets besides
    bool noDialogs = false;
    bool noSplash = false;
    bool gcEnabled = true;          // -headless clears it
    bool sleepMarginGiven = false;  // -sleepmargin was on the command line
    bool noDirectInput = false;     // -nodirectinput
    bool wallpaper = false;         // -wallpaper
    // -debug and "options.ini" Debug ask for the engine's handler of failed physics-library
    // assertions; the physics layer installs it when it starts.
    bool physicsAssertHandler = false;

    // The remote debugger: -debugger PORT (127.0.0.1 only; -1 no server), -debuggerwait, and
    // -debuggerping PORT (the announcement datagrams' port on 127.0.0.1; 0 none).
    int debuggerPort = -1;
    bool debuggerWait = false;
    int debuggerPingPort = 0;

    int debugOverlayFlags = 2;  // bit set; 0x10 audio debug
    int profileDumpCount = 0;   // -profiledump's second value: seconds between dumps

    // The game's version from the options chunk constants "VersionMajor"/"VersionMinor".
    int gameVersionMajor = 0;
    int gameVersionMinor = 0;
};

RunnerSettings& Runner_Settings();
// Puts every runner setting and the parameter list back to their start values (tests, relaunch).
void Runner_ResetSettings();

// Longest token kept, in bytes; a longer token is cut to this length (its remaining bytes are
// still consumed, so the following tokens are unaffected).
constexpr size_t kCommandLineTokenMax = 4095;
// Most tokens kept in the parameter list; later tokens still act as switches.
constexpr int kCommandLineMaxParameters = 100;

// Reads one token of text starting at position into the token buffer, appends it to the parameter
// list and returns the position after it. At the text's end, or when only separators remain, the
// buffer is left empty, nothing is appended and the position of the end is returned.
int CommandLine_NextToken(int position, const char* text);
// The token read last.
const std::string& CommandLine_Token();

// The parameter list (parameter_count, parameter_string).
int CommandLine_ParameterCount();
// The parameter at index, or an empty text when the index is outside 0 .. count-1.
const std::string& CommandLine_ParameterString(int index);

// Applies every switch of a UTF-8 command line to the runner settings, the consoles and the clock's
// sleep margin. Null resets the per-pass flags only; an empty text also empties the parameters.
void Runner_ParseCommandLine(const char* text);

// The runtime library's string-to-integer reading: leading blanks, an optional sign and the
// leading digits; 0 when there are none; values beyond int saturate.
int Runner_TextToInt(const char* text);
// The string-to-unsigned reading in prefix notation: decimal, 0x hexadecimal or leading-0 octal,
// optional sign (a minus negates modulo 2^32); 0 when there are no digits; saturates at 2^32-1.
uint32_t Runner_TextToUnsignedPrefixed(const char* text);

// Joins a process's argument vector into one command line that CommandLine_NextToken reads back
// as the same tokens: arguments holding separators (bytes 1 to 32), and empty ones, are put in
// double quotes; backslashes are copied as they are. The tokenizer has no escape for a double
// quote, so a '"' inside an argument cannot survive: it is dropped and *lossy (when given) is set;
// an argument left with no byte (empty, or quotes only) is written as "" and keeps its place.
std::string CommandLine_FromArgv(int argc, const char* const* argv, bool* lossy = nullptr);

// Writes the relaunch command line "-game \"<game>\"" (with exitTarget non-null and non-empty:
// "-game \"<game>\" -exit \"<exitTarget>\"") into out. Returns false, with out empty, when the
// text would not fit in outSize bytes (terminating 0 included) or a name holds a '"', which the
// tokenizer could not read back.
bool CommandLine_FormatRelaunch(char* out, size_t outSize, const char* game, const char* exitTarget);
