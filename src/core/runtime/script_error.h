// Script errors and the script exception.
//
// Every misuse the runtime or a built-in detects is reported through Error_Raise. Once the game's
// code is loaded the error becomes a thrown QPCVXException carrying an exception struct (message,
// longMessage, script, line, stacktrace) that a script try/catch can catch; compiled code unwinds
// through it, popping its trace frames and restoring the array-owner token on the way. An exception
// that nothing catches reaches Error_HandleUnhandled, which calls the game's own handler or prints
// the error between two banner lines and ends the process. Before the code is loaded, the error is
// shown and recorded directly (Error_ShowFatal).
//
// Texts that come from scripts or data are never used as a format: raise them with Error_RaiseText.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/console.h"
#include "core/runtime/rvalue.h"

class QPObjectBase;
struct ScriptString;

// ---- where the error happened ----

// Special values of ErrorContext::eventType.
constexpr int32_t ERROR_EVENT_SHADER = -1;
constexpr int32_t ERROR_EVENT_ROOM_CREATION = -2;
constexpr int32_t ERROR_EVENT_TIMELINE = 100000;

// Written by event dispatch, time lines, room start and shader compilation; read by the error text.
struct ErrorContext {
    int32_t eventType = 0;     // object event type, or one of the special values above
    int32_t eventSubtype = 0;  // event subtype, or the time line's step
    int32_t objectIndex = 0;   // object index, or the time line index
    int32_t actionIndex = 0;   // the action number shown is this + 1
    int32_t roomIndex = 0;     // room whose creation code runs
    const char* shaderName = nullptr;
    bool shaderFragment = false;  // set: the fragment stage failed; clear: the vertex stage
};
ErrorContext& Error_Context();

// ---- error state ----

struct ErrorState {
    bool quietMode = false;       // Error_Raise only records that an error happened
    bool quietErrorFlag = false;  // set by Error_Raise in quiet mode; cleared by code execution
    bool aborting = false;        // an error ended the game; later fatal reports are ignored
    bool errorOccurred = false;   // error_occurred
    ScriptString* lastError = nullptr;  // error_last
    int32_t exitCode = 0;         // set by the unhandled-error path
    bool breakOnError = false;    // debug_event "BreakOnError"
    // Set while an error is being reported (shown, or taken by the unhandled-error path) and cleared
    // after the report; Clean Up events are not performed meanwhile.
    bool pending = false;
};
ErrorState& Error_State();
// The text of the last reported error, or "" when none was.
const char* Error_LastText();
// Back to the start state (releases the last error text); the context is reset too. Shutdown and tests.
void Error_ResetState();

// Whether the game's variable tables exist, i.e. the game's code is loaded: from then on raised
// errors are thrown. Code loading sets it when it makes the tables.
void Error_SetCodeLoaded(bool loaded);
bool Error_CodeLoaded();

// ---- the script exception ----

// The native exception compiled code unwinds through: one value holding the exception struct.
class QPCVXException {
public:
    explicit QPCVXException(const RValue& exceptionValue);
    QPCVXException(const QPCVXException& other);
    QPCVXException& operator=(const QPCVXException&) = delete;
    ~QPCVXException();
    const RValue& Value() const { return m_value; }

private:
    RValue m_value;
};

// Builds the exception struct into out (whose old content is ignored): class text "QPCVXException",
// a fresh "[[QPCVXException]]" prototype with "toString", and the five properties. Frees the stack
// texts (memory-manager allocations) and the array holding them.
void QPCVXException_Build(RValue& out, const char* message, const char* longText, const char* script, double line,
                          char** stackTexts, int32_t count);
// Gives an object the object model's get-own-property hook (and no delete or define hook).
void GiveGetOwnPropertyHook(QPObjectBase* object);
// True when the value is an object whose class text is "QPCVXException".
bool QPCVXException_Is(const RValue& value);

// ---- raising and reporting ----

// Formats the message (cut at 1023 characters) and reports it; normally does not return. Returns in
// quiet mode, and while a test handler is installed (below).
void Error_Raise(const char* format, ...) QP_PRINTF_FORMAT(1, 2);
// Raises a text as it stands: the text is never read as a format.
void Error_RaiseText(const char* text);

// ---- what error reporting needs from the layers above it ----

// The runner installs this record at start-up. Without it the error header names no event
// ("<undefined>"), no option or switch is on, no dialog is shown and nothing is cleared or posted.
struct ErrorReportServices {
    // The name of an event (type, subtype) for the error header.
    const char* (*eventName)(int32_t type, int32_t subtype) = nullptr;
    // The game's "abort on error" option.
    bool (*abortOnError)() = nullptr;
    // Error dialogs may be shown (no -nodialogs, error dialogs switched on).
    bool (*dialogsAllowed)() = nullptr;
    // Shows the error dialog with the text as Error_BoxText made it, or hands the text to a
    // connected debugger; true when the user chose to abort.
    bool (*showDialog)(const std::string& boxText, bool allowContinue) = nullptr;
    // Forgets the keys and mouse buttons held (the dialog took the input).
    void (*clearInput)() = nullptr;
    // Posts the quit message: the main loop stops at its next check.
    void (*postQuit)() = nullptr;
};
void Error_SetReportServices(const ErrorReportServices& services);

// Builds the long text; throws the exception (when the code is loaded and noThrow is clear) or shows it.
void Error_Report(const char* text, bool abort, bool noThrow);
// Shows a text as an error and records it as the last error (error_last, error_occurred).
void Error_ShowFatal(const char* text, bool abort);
// Formats the text for the error dialog and shows it; true when the user chose to abort.
bool Error_ShowBox(const char* text, bool allowContinue);
// The error-dialog text of a message: a rule line of 43 underscores, then the text with tabs as 7
// spaces and every line break (CR, LF, CR LF, LF CR, CR CR, LF LF) as one CR LF.
std::string Error_BoxText(const char* text);

// The unhandled-error path: the game's handler, or the banner text and exit code 1. Never returns.
[[noreturn]] void Error_HandleUnhandled(const RValue& exceptionValue);
// The text printed for an unhandled exception value (without the game's handler).
std::string Error_UnhandledText(const RValue& exceptionValue);

// The game's unhandled-exception handler value (exception_unhandled_handler keeps it).
RValue& Error_UnhandledHandler();

// ---- test seams ----

// A test handler receives each formatted message instead of the report, and Error_Raise returns as
// in quiet mode. Returns the previous handler.
using ScriptErrorHandler = void (*)(const char* text);
ScriptErrorHandler Error_SetHandler(ScriptErrorHandler handler);

// How the process ends after an unhandled error: by default standard output and the log mirrors are
// flushed and the process exits with the code (running the registered shutdown handlers). Tests
// install a function that leaves by throwing. Returns the previous one.
using ErrorExitFn = void (*)(int code);
ErrorExitFn Error_SetExitFunction(ErrorExitFn exit);
