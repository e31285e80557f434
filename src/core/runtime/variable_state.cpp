/*
 * Holds the process-wide state that one part of a variable access leaves for another to read: the
 * global object, the current holder, the out-of-range record and the no-instance flag. The
 * functions only store and return it.
 */
#include "core/runtime/variable_state.h"

#include "core/runtime/variable_plain_slots.h"

// Read inline by Global_ObjectInline (variable_plain_slots.h).
namespace variable_detail {
QPObjectBase* g_globalObject = nullptr;
}

namespace {
using variable_detail::g_globalObject;
QPObjectBase* g_currentHolder = nullptr;
VariableOutOfRange g_outOfRange;
}  // namespace

QPObjectBase* Global_Object() { return g_globalObject; }
void Global_SetObject(QPObjectBase* object) { g_globalObject = object; }

QPObjectBase* Variable_CurrentHolder() { return g_currentHolder; }
void Variable_SetCurrentHolder(QPObjectBase* holder) { g_currentHolder = holder; }

// Hands out the record itself, so callers fill or clear it in place.
VariableOutOfRange& Variable_OutOfRangeRecord() { return g_outOfRange; }

namespace {
bool g_noInstance = false;
}

bool Variable_NoInstanceFlag() { return g_noInstance; }
void Variable_SetNoInstanceFlag(bool set) { g_noInstance = set; }
