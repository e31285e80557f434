/*
 * Formats printf-style messages and sends each one to several places. A message goes through
 * Output to the console's OutputV, which in TConsole passes the text to the installed capture
 * hooks, the system debug output, a log file and standard output, as the shared settings direct.
 * TErrStreamConsole instead gathers text in one growing memory block. Settings, hooks and the
 * current debug console are globals read on every message, so a change takes effect from the next
 * one.
 */
#include "core/base/console.h"
#include "core/base/console_capture.h"

#include "core/base/memory_manager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineBuffer = 4096;
constexpr int kErrStreamInitialCapacity = 102400;
constexpr size_t kErrStreamFormatBuffer = 16384;

ConsoleSettings g_settings;
std::atomic<ConsoleCaptureFn> g_capture{nullptr};
std::atomic<ConsoleCaptureFn> g_debuggerCapture{nullptr};
std::atomic<ConsoleSystemDebugFn> g_systemDebug{nullptr};

TConsole g_errorConsole(true);
TConsole g_outputConsole(false);
TConsole g_debugAsError(true);
DummyConsole g_debugDummy;
// Points at the dummy until Console_EnableDebugConsole(true) switches it.
std::atomic<tagIConsole*> g_debugConsole{&g_debugDummy};

// One format buffer shared by every TErrStreamConsole. The error path runs on the main thread; the
// buffer is per thread all the same, so an error composed elsewhere cannot garble it.
thread_local char g_errStreamFormat[kErrStreamFormatBuffer];

// Opens and closes the file for each message, so the text has left the C library's buffer before
// the call returns. A file that cannot be opened loses the message silently.
void AppendToFile(const std::string& path, const char* text) {
    FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr) return;
    std::fputs(text, file);
    std::fclose(file);
}

// Writes text to standard output with CR LF and LF CR pairs each written as one LF.
void WriteNormalisedNewlines(const char* text) {
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        // Reading p[1] stays in bounds because p[0] is not the terminator. "a\r\nb" writes "a",
        // one LF, then "b"; an unpaired CR or LF passes through unchanged.
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            std::fwrite(run, 1, static_cast<size_t>(p - run), stdout);
            std::fputc('\n', stdout);
            ++p;
            run = p + 1;
        }
    }
    std::fwrite(run, 1, static_cast<size_t>(p - run), stdout);
}

}  // namespace

void tagIConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
    if (format == nullptr) return;
    const ConsoleSettings& settings = g_settings;
    va_list copy;
    if (!settings.gameFormat2) {
        // Games of the older format get the whole formatted text on standard output, uncut.
        va_copy(copy, args);
        std::vfprintf(stdout, format, copy);
        va_end(copy);
    }
    char text[kLineBuffer];
    // Formatting consumes a va_list, so each pass works on its own copy and leaves args intact for
    // the next.
    va_copy(copy, args);
    // Hooks, files and newer-format standard output get at most 4095 characters; the rest is cut.
    std::vsnprintf(text, sizeof(text), format, copy);
    va_end(copy);
    // The pointer is loaded once into a local, so a hook cleared meanwhile cannot turn the call
    // into a null call.
    if (ConsoleCaptureFn capture = g_capture.load()) capture(text);
    if (ConsoleCaptureFn capture = g_debuggerCapture.load()) capture(text);
    if (settings.systemDebugOutput) {
        if (ConsoleSystemDebugFn sink = g_systemDebug.load()) {
            sink(text);
        } else {
            std::fputs(text, stderr);
        }
    }
    // A mirroring console whose debug file is off writes to no file; it does not fall back to the
    // output file.
    if (m_mirrorToDebugFile) {
        if (settings.debugOutputFileOn) AppendToFile(settings.debugOutputFile, text);
    } else if (settings.outputFileOn) {
        AppendToFile(settings.outputFile, text);
    }
    // The older format was already written at the top, so writing here too would print it twice.
    if (settings.gameFormat2) WriteNormalisedNewlines(text);
    std::fflush(stdout);
}

TErrStreamConsole::TErrStreamConsole() : m_capacity(kErrStreamInitialCapacity) {
    m_text = static_cast<char*>(QP_ALLOC(static_cast<size_t>(m_capacity), true));
    if (m_text == nullptr) std::abort();
}

TErrStreamConsole::~TErrStreamConsole() { QP_FREE(m_text); }

void TErrStreamConsole::OutputV(const char* format, va_list args) { AppendV(format, args); }

const char* TErrStreamConsole::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* result = AppendV(format, args);
    va_end(args);
    return result;
}

// Returns the start of the newly added text inside the block. A later append may move the block
// when it grows, so the pointer should not be kept across appends.
const char* TErrStreamConsole::AppendV(const char* format, va_list args) {
    if (format == nullptr) return m_text + m_length;
    va_list copy;
    va_copy(copy, args);
    const int wanted = std::vsnprintf(g_errStreamFormat, sizeof(g_errStreamFormat), format, copy);
    va_end(copy);
    if (wanted < 0) return m_text + m_length;
    const char* source = g_errStreamFormat;
    char* longText = nullptr;
    size_t added = static_cast<size_t>(wanted);
    // The wanted length excludes the terminator, so 16383 characters still fit and 16384 do not.
    if (added >= sizeof(g_errStreamFormat)) {
        // Longer than the shared buffer: format again into a block of its own so nothing is cut.
        longText = static_cast<char*>(QP_ALLOC(added + 1, false));
        if (longText == nullptr) std::abort();
        va_copy(copy, args);
        std::vsnprintf(longText, added + 1, format, copy);
        va_end(copy);
        source = longText;
    }
    // With capacity 102400, length 102390 and 20 characters to add, 102412 reaches the limit and
    // the block grows to 103444.
    if (m_length + added + 2 >= static_cast<size_t>(m_capacity)) {
        const size_t grown = static_cast<size_t>(m_capacity) + added + 1024;
        char* bigger = static_cast<char*>(QP_REALLOC(m_text, grown));
        if (bigger == nullptr) std::abort();
        std::memset(bigger + m_capacity, 0, grown - static_cast<size_t>(m_capacity));
        m_text = bigger;
        m_capacity = static_cast<int>(grown);
    }
    // Taken only after any growth, since reallocation may have moved the block.
    char* start = m_text + m_length;
    std::memcpy(start, source, added + 1);
    m_length += added;
    if (longText != nullptr) QP_FREE(longText);
    return start;
}

// Keeps the block and its capacity; the next append overwrites the old text from the start.
void TErrStreamConsole::Clear() {
    m_length = 0;
    m_text[0] = '\0';
}

ConsoleSettings& Console_Settings() { return g_settings; }

void Console_SetCapture(ConsoleCaptureFn capture) { g_capture = capture; }
void Console_SetDebuggerCapture(ConsoleCaptureFn capture) { g_debuggerCapture = capture; }
void Console_SetSystemDebugSink(ConsoleSystemDebugFn sink) { g_systemDebug = sink; }

tagIConsole& ErrorConsole() { return g_errorConsole; }
tagIConsole& OutputConsole() { return g_outputConsole; }
tagIConsole& DebugConsole() { return *g_debugConsole.load(); }

void Console_EnableDebugConsole(bool enable) {
    g_debugConsole = enable ? static_cast<tagIConsole*>(&g_debugAsError) : &g_debugDummy;
}

void Console_ErrorPrint(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Passing the finished text through "%s" keeps percent signs in it from being read as format
    // directives.
    ErrorConsole().Output("%s", text);
}
