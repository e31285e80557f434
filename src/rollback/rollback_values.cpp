/*
 * Gathers pointers to the set variables of a script object, in storage order or sorted by id, and
 * makes plain structs. The list points at the object's live values, so nothing is copied.
 */
#include "rollback/rollback_values.h"

#include <algorithm>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"

void RollbackValues_OwnMembers(QPObjectBase* object, std::vector<RollbackMember>& out) {
    out.clear();
    if (object == nullptr) return;
    // The smaller bound wins: with slotCount 10 and denseCapacity 8, ids 0 to 7 are read here and
    // ids from 8 up come from the map.
    const int32_t dense = object->denseSlots != nullptr ? std::min(object->slotCount, object->denseCapacity) : 0;
    for (int32_t id = 0; id < dense; ++id) {
        RValue* value = &object->denseSlots[id];
        if (RValue_Kind(*value) != VALUE_UNSET) out.push_back({id, value});
    }
    if (object->propertyMap == nullptr) return;
    for (PropertyMap::Entry& entry : *object->propertyMap) {
        if (entry.key >= 0 && entry.key < dense) continue;  // the dense slot holds that variable
        if (entry.value != nullptr && RValue_Kind(*entry.value) != VALUE_UNSET) out.push_back({entry.key, entry.value});
    }
}

void RollbackValues_SortedMembers(QPObjectBase* object, std::vector<RollbackMember>& out) {
    RollbackValues_OwnMembers(object, out);
    std::sort(out.begin(), out.end(), [](const RollbackMember& a, const RollbackMember& b) { return a.id < b.id; });
}

void Rollback_NewStruct(RValue& out) {
    RValue_FromNewStruct(out);
    JS_MakePlainObject(&out);
}
