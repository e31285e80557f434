#include "objects/event_code_services.h"

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"

namespace event_detail {
EventRunHook g_runHook = nullptr;
bool g_argumentRelative = false;
}  // namespace event_detail

namespace {
using event_detail::g_argumentRelative;
using event_detail::g_runHook;
}  // namespace

bool& Event_ArgumentRelative() { return g_argumentRelative; }

bool Code_RunEvent(CInstance* self, CInstance* other, CCode* code) {
    if (code == nullptr) return false;
    // A compiled event (the game's handlers, nearly every run) takes the path Code_ExecuteOrReport
    // would, without the result value it never fills.
    if (Event_RunCompiled(code, self, other)) return true;
    const bool saved = g_argumentRelative;
    g_argumentRelative = false;
    struct Restore {
        bool value;
        ~Restore() { g_argumentRelative = value; }
    } restore{saved};
    RValue result;
    RValue_InitUnset(result);
    const bool ran = Code_ExecuteOrReport(self, other, code, result, 0);
    RValue_Release(result);
    return ran;
}

EventRunHook Event_SetRunHook(EventRunHook hook) {
    EventRunHook previous = g_runHook;
    g_runHook = hook;
    return previous;
}

EventRunHook Event_RunHook() { return g_runHook; }
