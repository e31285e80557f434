// Helpers for the tests of the error path, compiled code, scripts and with statements.
#pragma once

#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "runner/command_line.h"
#include "runner/error_dialog.h"
#include "runner/game_options.h"
#include "core/runtime/neighbour_services.h"
#include "objects/event_dispatch.h"

// From runner/window.h (its header-flag constants clash with game_options.h in one unit).
void Window_Shutdown();
bool Window_QuitPosted();

// Frees an exception struct with its prototype, the prototype's toString and the stack array.
inline void FreeExceptionGraph(QPObjectBase* exception) {
    if (exception == nullptr) return;
    QPObjectBase* prototype = exception->prototype;
    RValue* stack = QPObjectBase::FindSlotByName(exception, "stacktrace");
    QPObjectBase* array = stack != nullptr && RValue_Kind(*stack) == VALUE_ARRAY ? stack->array : nullptr;
    QPObjectBase::FreeNow(exception, false);
    if (array != nullptr) QPObjectBase::FreeNow(array, false);
    if (prototype != nullptr) {
        RValue* toString = QPObjectBase::FindSlotByName(prototype, "toString");
        QPObjectBase* method = toString != nullptr && RValue_Kind(*toString) == VALUE_OBJECT ? toString->object : nullptr;
        QPObjectBase::FreeNow(prototype, false);
        if (method != nullptr) QPObjectBase::FreeNow(method, false);
    }
}

inline std::string PropertyText(QPObjectBase* object, const char* name) {
    RValue* slot = QPObjectBase::FindSlotByName(object, name);
    return slot != nullptr ? RValue_TextOrEmpty(*slot) : std::string("<missing>");
}

inline std::vector<std::string> StackTrace(QPObjectBase* exception) {
    std::vector<std::string> lines;
    RValue* stack = QPObjectBase::FindSlotByName(exception, "stacktrace");
    if (stack == nullptr || RValue_Kind(*stack) != VALUE_ARRAY) return lines;
    for (int32_t i = 0; i < stack->array->Length(); ++i) lines.emplace_back(RValue_TextOrEmpty(*stack->array->ElementAt(i)));
    return lines;
}

// Every console line while alive.
class ConsoleLines {
public:
    ConsoleLines() {
        Lines().clear();
        Console_SetCapture(&Capture);
    }
    ~ConsoleLines() { Console_SetCapture(nullptr); }
    const std::vector<std::string>& lines() const { return Lines(); }
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Capture(const char* text) { Lines().emplace_back(text); }
};

// Puts the error path and the settings it reads back to their start state around a test.
class ErrorStateScope {
public:
    ErrorStateScope() { Reset(); }
    ~ErrorStateScope() {
        Reset();
        ErrorDialog_SetProvider(nullptr);
    }

private:
    static void Reset() {
        Error_ResetState();
        Error_SetCodeLoaded(false);
        Runner_ResetSettings();
        GameOptions_ResetToStart();
        ErrorForm_Get() = ErrorForm{};
        Window_Shutdown();
        ArrayOwner_Set(nullptr);
        Run_RoomRequest() = -1;
        Neighbour_Install(nullptr);
    }
};
