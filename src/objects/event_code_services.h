// The binding of event handlers to the compiled-code interface: running a handler and the event
// run hook. Code objects of code-table entries are core/runtime/code_entries.h's.
#pragma once

#include <cstdint>

#include "core/runtime/code_entries.h"
#include "core/runtime/compiled_run_state.h"
#include "core/runtime/instance.h"

class CEvent;
class CInstance;
struct CCode;

// Saves argument_relative, sets it false, runs the code with Code_ExecuteOrReport and restores it;
// returns what the run returned (false without code).
bool Code_RunEvent(CInstance* self, CInstance* other, CCode* code);
// The built-in variable argument_relative, as event execution leaves it.
bool& Event_ArgumentRelative();

// Test seam: when set, CEvent::Execute calls this instead of running the code, so tests can watch
// which handler ran with which self and other. Returns the previous hook.
using EventRunHook = bool (*)(CEvent* event, CInstance* self, CInstance* other);
EventRunHook Event_SetRunHook(EventRunHook hook);
EventRunHook Event_RunHook();

namespace event_detail {
extern EventRunHook g_runHook;
extern bool g_argumentRelative;
}  // namespace event_detail

// A compiled event's run as Code_RunEvent and event dispatch make it: false (nothing done) when the
// code is not a compiled event; else argument_relative is saved, set false and put back (also when a
// script error unwinds through here), and the event runs when execution is on. Such a run cannot fail:
// only the interpreter's runs leave an error text to report.
inline bool Event_RunCompiled(CCode* code, CInstance* self, CInstance* other) {
    if (code == nullptr || (code->kind != 1 && code->kind != 2) || code->entry == nullptr || code->isScript != 0)
        return false;
    struct Restore {
        bool value;
        ~Restore() { event_detail::g_argumentRelative = value; }
    } restore{event_detail::g_argumentRelative};
    event_detail::g_argumentRelative = false;
    if (!Code_ExecutionOn()) return true;
    Error_StateRef().quietErrorFlag = false;
    if (CompiledEventFn run = code->entry->event) {
        run(self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr,
            other != nullptr && other->objectKind == OBJECT_KIND_INSTANCE ? other : nullptr);
    }
    return true;
}

// CEvent::Execute for event dispatch, which runs the game's handlers many times a frame: a compiled
// event (nearly every run) is run inline; anything else (the run hook, the interpreter's code, no
// code) goes to CEvent::Execute.
bool Event_ExecuteSlow(CEvent* event, CInstance* self, CInstance* other);
inline bool Event_Execute(CEvent* event, CCode* code, CInstance* self, CInstance* other) {
    if (event_detail::g_runHook == nullptr && Event_RunCompiled(code, self, other)) return true;
    return Event_ExecuteSlow(event, self, other);
}
