// The binding of event handlers to the compiled-code interface: running a handler and the event
// run hook. Code objects of code-table entries are core/runtime/code_entries.h's.
#pragma once

#include <cstdint>

#include "core/runtime/code_entries.h"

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
