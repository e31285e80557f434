// The inline first try of the plain own-slot reads and number stores (Variable_PlainOwnSlot,
// Variable_StorePlainOwnOrNew) for callers that read and write named variables many times a frame: the
// property-map entry at the caller's position hint, answered without a call when it holds the id and
// a number or a flag. Anything else (dense slots, a missed hint, other kinds of value, a rollback
// session's checks) goes to the full routine, so the answers are always the routine's.
#pragma once

#include <cstdint>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variables.h"

namespace variable_detail {

extern QPObjectBase* g_globalObject;

// The value cell of the property-map entry at *hint when that entry holds `id`; null otherwise (no map,
// a dense object, a hint past the end or on another entry). An empty entry is all zero and an
// occupied one never has hash 0.
inline RValue* HintedCell(QPObjectBase* object, int32_t id, const int32_t* hint) {
    if (object->denseSlots != nullptr) return nullptr;
    PropertyMap* map = object->propertyMap;
    if (map == nullptr) return nullptr;
    const uint32_t at = uint32_t(*hint);
    if (at >= uint32_t(map->Capacity())) return nullptr;
    const PropertyMap::Entry& entry = map->Entries()[at];
    return entry.key == id && entry.hash != 0 ? entry.value : nullptr;
}

inline bool IsNumberOrFlag(const RValue& value) {
    const uint32_t kind = RValue_Kind(value);
    return kind == VALUE_REAL || kind == VALUE_BOOL;
}

}  // namespace variable_detail

// Global_Object, without the call.
inline QPObjectBase* Global_ObjectInline() { return variable_detail::g_globalObject; }

// Variable_PlainOwnSlot for a named variable (id at or above VARIABLE_SLOT_ID_BASE, so never a
// built-in) of a non-null object, with a position hint.
inline const RValue* Variable_PlainOwnSlotNamed(QPObjectBase* object, int32_t id, int32_t* hint) {
    const RValue* cell = variable_detail::HintedCell(object, id, hint);
    if (cell != nullptr && variable_detail::IsNumberOrFlag(*cell)) return cell;
    return Variable_PlainOwnSlot(object, id, hint);
}

// Variable_StorePlainOwnOrNew for a named variable of a non-null object, with a position hint: the
// number stores over an own slot, and the first store of a number, flag or reference. While a
// rollback session runs, writes into instances go to the routine, which leaves them to the session's
// checks.
inline bool Variable_StorePlainOwnNamed(QPObjectBase* object, int32_t id, const RValue& value, int32_t* hint) {
    if (variable_detail::IsNumberOrFlag(value) &&
        (object->objectKind != OBJECT_KIND_INSTANCE || !Variable_RollbackSessionActive())) {
        RValue* cell = variable_detail::HintedCell(object, id, hint);
        if (cell != nullptr) {
            const uint32_t held = RValue_Kind(*cell);
            if (held == VALUE_REAL || held == VALUE_BOOL || held == VALUE_UNDEFINED || held == VALUE_UNSET) {
                // What RValue_Assign does when neither value holds a count.
                cell->bits = value.bits;
                cell->flags = value.flags;
                cell->kind = value.kind;
                return true;
            }
        }
    }
    return Variable_StorePlainOwnOrNew(object, id, value, hint);
}
