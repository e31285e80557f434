/*
 * Turns a misuse reported by runtime code into a thrown script exception or a recorded fatal
 * error, and ends the process for an exception that nothing caught. A raised message is formatted
 * and cut, then joined with the trace frames and a header chosen from the shared context; the
 * code-loaded flag then decides between throwing and showing. The fatal and unhandled paths share
 * one state record, so an aborting error silences later ones and a pending mark covers the whole
 * report. Dialogs, input and quitting go through a replaceable record of callbacks, each tested
 * for null before use.
 */
#include "core/runtime/script_error.h"
#include "core/runtime/compiled_run_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/object_model_convert.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance_targets.h"
#include "core/base/memory_manager.h"
#include "core/runtime/neighbour_services.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/interpreter_hooks.h"
#include "platform/text/utf8_text.h"

// From runner/window.h, whose header-flag constants clash with game_data_records.h in one unit.

// The context and the state live where compiled_run_state.h's inline reads find them.
namespace error_detail {
ErrorContext g_context;
ErrorState g_state;
}  // namespace error_detail

namespace {
using error_detail::g_context;
using error_detail::g_state;

constexpr size_t kMessageBytes = 1024;      // a line of the stack texts
constexpr int kMessageCharacters = 1023;    // messages are cut at 1023 characters (code points)
constexpr size_t kHeaderBytes = 32 * 1024;  // the long text's header, cut at 32767 characters
constexpr int kBannerWidth = 92;
constexpr int kBoxRuleWidth = 43;
constexpr int kTabSpaces = 7;

ErrorReportServices g_report;

// A missing service and a service that returns null both end as "<undefined>", so the "%s" in the
// header gets a real string.
const char* EventName(int32_t type, int32_t subtype) {
    const char* name = g_report.eventName != nullptr ? g_report.eventName(type, subtype) : nullptr;
    return name != nullptr ? name : "<undefined>";
}
bool g_codeLoaded = false;
// Stands in for Error_Report while set. Quiet mode is tested before it, so a quiet error does not
// reach the handler.
ScriptErrorHandler g_handler = nullptr;
RValue g_unhandledHandler = {{0}, 0, VALUE_UNDEFINED};

[[noreturn]] void DefaultExit(int code) {
    // Console mirrors are opened and closed for every line; standard streams still buffer.
    std::fflush(nullptr);
    // std::exit runs the registered exit handlers but does not unwind the stack, so a
    // PendingReport further up is not destroyed and the pending mark stays set during shutdown.
    std::exit(code);
}
ErrorExitFn g_exit = &DefaultExit;

// The stack trace texts, innermost first, each from the memory manager.
struct StackTexts {
    char** texts = nullptr;
    int32_t count = 0;
    // Borrowed from the trace frame, not duplicated like the texts, so FreeStackTexts leaves it
    // alone.
    const char* innermostName = nullptr;
};

// With no trace frames, texts and innermostName both stay null; Error_Report then looks elsewhere
// for the script name, and FreeStackTexts accepts the null array.
StackTexts CollectStackTexts() {
    StackTexts result;
    result.count = CodeTrace_Depth();
    if (result.count == 0) return result;
    result.texts = static_cast<char**>(QP_ALLOC(sizeof(char*) * static_cast<size_t>(result.count), true));
    int32_t i = 0;
    for (CodeTraceFrame* frame = CodeTrace_Head(); frame != nullptr && i < result.count; frame = frame->previous) {
        const char* name = frame->name != nullptr ? frame->name : "";
        if (i == 0) result.innermostName = name;
        char line[kMessageBytes];
        if (frame->line < 0) std::snprintf(line, sizeof line, "%s", name);
        else std::snprintf(line, sizeof line, "%s (line %d)", name, frame->line);
        result.texts[i++] = String_Duplicate(line);
    }
    // The count becomes the number of entries written. If the frame list ends before the reported
    // depth, later loops must not touch the unset pointers behind it.
    result.count = i;
    return result;
}

void FreeStackTexts(char** texts, int32_t count) {
    if (texts == nullptr) return;
    for (int32_t i = 0; i < count; ++i) QP_FREE(texts[i]);
    QP_FREE(texts);
}

// The header of the long text, by the kind of code that ran.
void FormatHeader(char* header, size_t size, const char* text) {
    const ErrorContext& c = g_context;
    const int actionNumber = c.actionIndex + 1;
    // The room and shader layouts end with a line break after the message, the other two do not.
    // Error_Report adds one more to all of them.
    switch (c.eventType) {
        case ERROR_EVENT_ROOM_CREATION:
            std::snprintf(header, size, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                          Neighbour_RoomName(c.roomIndex), text);
            break;
        case ERROR_EVENT_SHADER: {
            const char* prefix = c.shaderFragment
                                     ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                     : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
            std::snprintf(header, size, "%s%s\n\n\n%s\n", prefix, c.shaderName != nullptr ? c.shaderName : "", text);
            break;
        }
        case ERROR_EVENT_TIMELINE:
            std::snprintf(header, size, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "",
                          actionNumber, c.eventSubtype, Neighbour_TimelineName(c.objectIndex), text);
            break;
        default:
            std::snprintf(header, size, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "",
                          actionNumber, EventName(c.eventType, c.eventSubtype),
                          InstanceTargets_ObjectName(c.objectIndex), text);
            break;
    }
}

// A number or any other non-method value counts as no handler, so the exception then takes the
// banner path.
bool IsCallableHandler(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr &&
           value.object->objectKind == OBJECT_KIND_METHOD;
}

// The native behind the exception prototype's toString: the struct's generic text.
void F_ExceptionToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    F_JS_Object_toString(result, self, other, argc, args);
}

}  // namespace

void GiveGetOwnPropertyHook(QPObjectBase* object) {
    // The native-class set-up installs the object model's three hooks; only the lookup hook stays.
    QPObjectBase::InitNativeClass(object, nullptr, object->classText, nullptr, nullptr, 0);
    // The two hooks are cleared after the set-up call because that call installs them; in the
    // other order they would stay.
    object->deleteProperty = nullptr;
    object->defineProperty = nullptr;
}

ErrorContext& Error_Context() { return g_context; }
ErrorState& Error_State() { return g_state; }

// The pointer belongs to the stored string, which the next recorded error or a reset releases, so
// callers must not keep it.
const char* Error_LastText() {
    if (g_state.lastError == nullptr || g_state.lastError->text == nullptr) return "";
    return g_state.lastError->text;
}

// Releases the string first, since the assignment below drops the pointer. The code-loaded flag,
// the handlers, the exit function and the report services keep their values.
void Error_ResetState() {
    if (g_state.lastError != nullptr) ScriptString_Release(g_state.lastError);
    g_state = ErrorState{};
    g_context = ErrorContext{};
}

void Error_SetCodeLoaded(bool loaded) { g_codeLoaded = loaded; }
bool Error_CodeLoaded() { return g_codeLoaded; }

// ---- the exception ----

QPCVXException::QPCVXException(const RValue& exceptionValue) { RValue_InitCopy(m_value, exceptionValue); }
// A throw may copy the exception object. Every copy makes its own RValue copy, because every
// destructor releases one.
QPCVXException::QPCVXException(const QPCVXException& other) { RValue_InitCopy(m_value, other.m_value); }
QPCVXException::~QPCVXException() { RValue_Release(m_value); }

void QPCVXException_Build(RValue& out, const char* message, const char* longText, const char* script, double line,
                          char** stackTexts, int32_t count) {
    QPObjectBase* prototype = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    GiveGetOwnPropertyHook(prototype);
    prototype->classText = "[[QPCVXException]]";
    auto* toString = new CScriptRef(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET);
    toString->nativeFn = &F_ExceptionToString;
    toString->name = "toString";
    QPObjectBase::SetNamedObject(prototype, "toString", toString, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);

    QPObjectBase* exception = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    exception->classText = "QPCVXException";
    exception->prototype = prototype;
    // The prototype is stored as a plain pointer, so the collector has to be told about the new
    // link.
    GC_WriteBarrier(exception, prototype);
    QPObjectBase::SetNamedString(exception, "message", message, 0);
    QPObjectBase::SetNamedString(exception, "longMessage", longText, 0);
    QPObjectBase::SetNamedString(exception, "script", script, 0);
    QPObjectBase::SetNamedReal(exception, "line", line, 0);

    RValue stack;
    stack.array = Array_New();
    stack.flags = 0;
    stack.kind = VALUE_ARRAY;
    // If the array cannot grow, the exception still gets an empty stacktrace, and the texts are
    // freed below all the same.
    if (count > 0 && stack.array->SetLength(count)) {
        for (int32_t i = 0; i < count; ++i) RValue_FromText(*stack.array->ElementAt(i), stackTexts[i]);
    }
    QPObjectBase::SetNamedValue(exception, "stacktrace", stack, 0);
    // Gives up the local reference to the new array once the property has been set.
    RValue_Release(stack);
    // The texts belong to this function from the call on, so a caller must not free them again.
    FreeStackTexts(stackTexts, count);

    out.object = exception;
    out.flags = 0;
    out.kind = VALUE_OBJECT;
}

// Recognised by class text alone. The prototype's text has the extra brackets and does not match.
bool QPCVXException_Is(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr && value.object->classText != nullptr &&
           std::strcmp(value.object->classText, "QPCVXException") == 0;
}

namespace {

// Marks an error as being reported for the life of the scope; nested reports keep the mark until
// the outermost one ends, also when the report leaves by an exception.
class PendingReport {
public:
    // Saves the old mark instead of clearing it at the end: an outer report saves false, a nested
    // one saves true and puts true back, and only the outer one returns it to false.
    PendingReport() : m_was(g_state.pending) { g_state.pending = true; }
    ~PendingReport() { g_state.pending = m_was; }
    PendingReport(const PendingReport&) = delete;
    PendingReport& operator=(const PendingReport&) = delete;

private:
    bool m_was;
};

}  // namespace

// ---- raising ----

void Error_Raise(const char* format, ...) {
    // Leaves before any formatting; the flag is the only trace of the error.
    if (g_state.quietMode) {
        g_state.quietErrorFlag = true;
        return;
    }
    // Room for 1023 characters of four bytes each; the cut falls between two characters.
    char text[kMessageCharacters * 4 + 1];
    va_list args;
    va_start(args, format);
    // The buffer holds 4092 bytes plus the terminator. The first 1023 characters of well-formed
    // UTF-8 need at most 1023 * 4 = 4092 bytes, so a character split by this byte limit lies
    // beyond the cut made below.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const size_t length = std::strlen(text);
    size_t at = 0;
    for (int characters = 0; at < length && characters < kMessageCharacters; ++characters)
        at += UTF8_CharBytesAt(text, length, at);
    // For 2000 ASCII characters the walk stops at byte 1023 and the rest is dropped. For a short
    // text it stops at the old terminator and changes nothing.
    text[at] = 0;
    if (g_handler != nullptr) {
        // Control goes back to the code that raised the error, as in quiet mode. That is why
        // callers need a return of their own after Error_Raise.
        g_handler(text);
        return;
    }
    // The message is already formatted: from here on it is only ever passed through "%s".
    if (!g_state.quietMode) Error_Report(text, true, false);
}

// A null text is raised as an empty message.
void Error_RaiseText(const char* text) { Error_Raise("%s", text != nullptr ? text : ""); }

void Error_Report(const char* text, bool abort, bool noThrow) {
    // (An interpreter frame found damaged here triggers a debugger break: interpreter work.)
    StackTexts stack = CollectStackTexts();
    // Takes the innermost trace frame's name, then the VM's current code name, then "unknown". A
    // frame without a name gives an empty string, not null, and so does not fall through.
    const char* script = stack.innermostName;
    if (script == nullptr) script = VM_CurrentCodeName();
    if (script == nullptr) script = "unknown";

    char* header = static_cast<char*>(QP_ALLOC(kHeaderBytes, true));
    FormatHeader(header, kHeaderBytes, text);
    std::string longText = header;
    longText += "\n";
    // The text is already copied into longText. Freeing the buffer before the throw below keeps it
    // from being lost when the stack unwinds.
    QP_FREE(header);

    // On this branch the stack texts pass to QPCVXException_Build, which frees them; the free at
    // the end of the function serves only the branch that shows the error.
    if (!noThrow && g_codeLoaded) {
        RValue exception;
        QPCVXException_Build(exception, text, longText.c_str(), script, 0.0, stack.texts, stack.count);
        throw QPCVXException(exception);
    }
    Error_ShowFatal(longText.c_str(), abort);
    FreeStackTexts(stack.texts, stack.count);
}

void Error_ShowFatal(const char* text, bool abort) {
    // Once an error has ended the game, later ones neither open a dialog nor replace the last
    // error text.
    if (g_state.aborting) return;
    PendingReport pending;
    // The option can only turn abort on; a caller's true is not undone here.
    if (g_report.abortOnError != nullptr && g_report.abortOnError()) abort = true;
    if (g_report.dialogsAllowed != nullptr && g_report.dialogsAllowed()) {
        // When abort is already decided, the box offers no way to continue and its answer is
        // ignored. Otherwise the answer becomes the decision.
        if (abort) Error_ShowBox(text, false);
        else abort = Error_ShowBox(text, true);
    }
    if (g_report.clearInput != nullptr) g_report.clearInput();

    RValue last;
    RValue_FromText(last, text);
    if (g_state.lastError != nullptr) ScriptString_Release(g_state.lastError);
    // The string made for last moves into the state, so last is not released here. The previous
    // string was released just before.
    g_state.lastError = last.str;

    // Quiet mode suppresses only this console line; the error is still recorded.
    if (!g_state.quietMode) OutputConsole().Output("ERROR!!! :: %s\n", text);
    g_state.errorOccurred = true;
    if (abort) {
        g_state.aborting = true;
        // Sets the room request as well as posting the quit message, so the request stands even
        // when no postQuit service is installed.
        Run_RoomRequest() = kRoomRequestEndForGameChange;
        if (g_report.postQuit != nullptr) g_report.postQuit();
    }
}

std::string Error_BoxText(const char* text) {
    std::string out = "\r\n";
    out.append(kBoxRuleWidth, '_');
    out += "\r\n";
    if (text == nullptr) return out;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '\t') {
            out.append(kTabSpaces, ' ');
        } else if (c == '\r' || c == '\n') {
            out += "\r\n";
            // A second break character right after the first is swallowed, whichever of the two it
            // is. The three line feeds in a header thus give two breaks: one for the first pair
            // and one for the third.
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else {
            out += c;
        }
    }
    return out;
}

// Without a dialog service the answer is false, which Error_ShowFatal reads as continue.
bool Error_ShowBox(const char* text, bool allowContinue) {
    return g_report.showDialog != nullptr && g_report.showDialog(Error_BoxText(text), allowContinue);
}

void Error_SetReportServices(const ErrorReportServices& services) {
    // Replaces the whole record, so a service left null in the new one is switched off even if it
    // was installed before.
    g_report = services;
}

// ---- unhandled exceptions ----

RValue& Error_UnhandledHandler() { return g_unhandledHandler; }

std::string Error_UnhandledText(const RValue& exceptionValue) {
    TErrStreamConsole console;
    if (QPCVXException_Is(exceptionValue)) {
        char banner[kBannerWidth + 1];
        std::memset(banner, '#', kBannerWidth);
        banner[kBannerWidth] = '\0';
        QPObjectBase* exception = exceptionValue.object;
        RValue* longMessage = QPObjectBase::FindSlotByName(exception, "longMessage");
        console.Append("%s\n", banner);
        // Printed without a line break of its own, since a text built by Error_Report already ends
        // with one and the closing banner then starts on a new line.
        console.Append("%s", longMessage != nullptr ? RValue_TextOrEmpty(*longMessage) : "");
        console.Append("%s\n", banner);
        RValue* stack = QPObjectBase::FindSlotByName(exception, "stacktrace");
        // A missing property or one that is not an array just leaves the frames out.
        if (stack != nullptr && RValue_Kind(*stack) == VALUE_ARRAY && stack->array != nullptr) {
            for (int32_t i = 0; i < stack->array->Length(); ++i) {
                TextBuilder builder;
                RValue_AppendText(&builder, *stack->array->ElementAt(i));
                console.Append("%s\n", TextBuilder_Text(&builder));
                TextBuilder_Free(&builder);
            }
        }
    } else {
        RValue text;
        RValue_InitUndefined(text);
        // A value that cannot be converted gives an empty line, so the process end below is still
        // reached.
        const bool converted = JS_ToString(text, exceptionValue) == JS_DONE;
        console.Append("%s\n", converted ? RValue_TextOrEmpty(text) : "");
        RValue_Release(text);
    }
    return console.Text();
}

void Error_HandleUnhandled(const RValue& exceptionValue) {
    PendingReport pending;
    if (IsCallableHandler(g_unhandledHandler)) {
        RValue result;
        // Starts at 1, so a handler call that leaves the result untouched ends the process with
        // exit code 1.
        RValue_FromReal(result, 1.0);
        RValue argument;
        RValue_InitCopy(argument, exceptionValue);
        RValue* args[1] = {&argument};
        QPObjectBase* global = Global_Object();
        Method_CallRef(global, global, result, g_unhandledHandler.object, 1, args);
        RValue_Release(argument);
        // Set only after the handler has run: its own errors are reported normally, while errors
        // raised during shutdown are merely flagged.
        g_state.quietMode = true;
        // The exit code must be read before the result is released.
        g_state.exitCode = RValue_GetInt32(result);
        RValue_Release(result);
    } else {
        std::string text = Error_UnhandledText(exceptionValue);
        // Passes abort as true. If an earlier error has already set aborting, nothing is shown,
        // but the process still ends with code 1.
        Error_ShowFatal(text.c_str(), true);
        g_state.exitCode = 1;
    }
    g_exit(g_state.exitCode);
    // An exit function must not return; end the process anyway if it does.
    DefaultExit(g_state.exitCode);
}

// ---- test seams ----

ScriptErrorHandler Error_SetHandler(ScriptErrorHandler handler) {
    ScriptErrorHandler previous = g_handler;
    // Null removes the handler and brings normal reporting back.
    g_handler = handler;
    return previous;
}

ErrorExitFn Error_SetExitFunction(ErrorExitFn exit) {
    ErrorExitFn previous = g_exit;
    // Null restores the default, so g_exit can be called without a test.
    g_exit = exit != nullptr ? exit : &DefaultExit;
    return previous;
}
