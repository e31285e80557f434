// Log output. Three process-wide consoles carry every log line of the engine:
//   the error console   most diagnostics and warnings; mirrored to the -debugoutput file,
//   the output console  progress of game preparation, failure notices and reported script errors;
//                       mirrored to the -output file,
//   the debug console   other start-up and loading progress; discarded unless -debugoutput is given,
//                       in which case it behaves like the error console.
// A fourth kind, TErrStreamConsole, composes text in memory for error messages.
#pragma once

#include <cstdarg>
#include <string>

#if defined(__GNUC__)
#define QP_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define QP_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool IsConsole() const { return true; }
    virtual void OutputV(const char* format, va_list args) = 0;
    void Output(const char* format, ...) QP_PRINTF_FORMAT(2, 3);
};

// A console that prints to standard output and mirrors to one of the two log files.
class TConsole : public tagIConsole {
public:
    // mirrorToDebugFile: true mirrors to the -debugoutput file, false to the -output file.
    explicit TConsole(bool mirrorToDebugFile) : m_mirrorToDebugFile(mirrorToDebugFile) {}
    void OutputV(const char* format, va_list args) override;

private:
    int m_reserved = 0;
    bool m_mirrorToDebugFile;
};

// A console that discards everything.
class DummyConsole : public tagIConsole {
public:
    void OutputV(const char*, va_list) override {}
};

// Builds text in a growing memory-manager buffer (102400 bytes at first); Append returns where the
// new text starts. A text longer than the 16384-byte format buffer is kept whole, not cut.
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void OutputV(const char* format, va_list args) override;
    const char* Append(const char* format, ...) QP_PRINTF_FORMAT(2, 3);
    const char* AppendV(const char* format, va_list args);
    const char* Text() const { return m_text; }
    int Capacity() const { return m_capacity; }
    void Clear();

private:
    int m_capacity;
    char* m_text;
    size_t m_length = 0;
};

// Where console lines go besides standard output; set from the command line.
struct ConsoleSettings {
    bool outputFileOn = false;       // -output <file>
    std::string outputFile;
    bool debugOutputFileOn = false;  // -debugoutput <file>
    std::string debugOutputFile;
    bool systemDebugOutput = false;  // -outputdebugstring, or the "OutputDebugOn" debug event
    // The loaded game's header major version is 2 or more; false until a header is read, so the
    // lines printed before it go to standard output uncut and unchanged.
    bool gameFormat2 = false;
};

ConsoleSettings& Console_Settings();

// Receives every console line while the remote debugger captures console text.
using ConsoleCaptureFn = void (*)(const char* text);
void Console_SetCapture(ConsoleCaptureFn capture);

// Receives every line passed to the system debug output (standard error when not set).
using ConsoleSystemDebugFn = void (*)(const char* text);
void Console_SetSystemDebugSink(ConsoleSystemDebugFn sink);

tagIConsole& ErrorConsole();
tagIConsole& OutputConsole();
tagIConsole& DebugConsole();

// Gives the debug console the behaviour of the error console (the -debugoutput switch) or takes it away.
void Console_EnableDebugConsole(bool enable);

// Formats into a 1024-byte buffer and prints that text unchanged on the error console.
void Console_ErrorPrint(const char* format, ...) QP_PRINTF_FORMAT(1, 2);
