/*
 * Answers questions about targets by walking lists of instances and looking up object definitions.
 * Each walk hands one instance at a time to a visitor together with the caller's user pointer, and
 * ends early once the visitor returns false. One replaceable source pointer, shared by the free
 * functions at the end, decides who answers, so callers need not know whether the default or an
 * installed source is active.
 */
#include "objects/instance_targets.h"

#include "core/instance.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"

// The default source answers from the current room, the object table and the pending lists.
bool InstanceTargetSource::ForEachRoomInstance(InstanceTargetVisitor visit, void* user) {
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    for (CInstance* at = room->active.first; at != nullptr;) {
        // The link is read before the visit, so the visitor may unlink this instance without
        // breaking the walk.
        CInstance* next = at->nextActive;
        if (!visit(at, user)) break;
        at = next;
    }
    return true;
}

bool InstanceTargetSource::ForEachObjectInstance(int32_t objectIndex, InstanceTargetVisitor visit, void* user) {
    CObjectDef* def = Object_Lookup(objectIndex);
    if (def == nullptr) return false;
    for (InstanceListNode* node = def->instancesWithDescendants.first; node != nullptr;) {
        InstanceListNode* next = node->next;
        if (!visit(node->instance, user)) break;
        node = next;
    }
    return true;
}

void InstanceTargetSource::ForEachPendingObjectChange(InstanceTargetVisitor visit, void* user) {
    const std::vector<CInstance*>& list = ObjectChangeList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!visit(list[i], user)) break;
    }
}

void InstanceTargetSource::ForEachPendingActivation(InstanceTargetVisitor visit, void* user) {
    const std::vector<CInstance*>& list = ActivationChangeList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!visit(list[i], user)) break;
    }
}

const char* InstanceTargetSource::ObjectName(int32_t objectIndex) {
    return Object_Exists(objectIndex) ? Object_GetName(objectIndex) : nullptr;
}

bool InstanceTargetSource::ObjectDescendsFrom(int32_t objectIndex, int32_t ancestorIndex) {
    CObjectDef* def = Object_Lookup(objectIndex);
    if (def == nullptr) return false;
    // An object counts as its own descendant, but only if it exists: two equal indices without a
    // definition have already given false.
    return objectIndex == ancestorIndex || def->InheritsFrom(ancestorIndex);
}

namespace {
InstanceTargetSource g_defaultSource;
InstanceTargetSource* g_source = &g_defaultSource;
}  // namespace

InstanceTargetSource& InstanceTargets() { return *g_source; }

const char* InstanceTargets_ObjectName(int32_t objectIndex) {
    const char* name = g_source->ObjectName(objectIndex);
    return name != nullptr ? name : "<undefined>";
}
// Only the pointer is kept and nothing here deletes it, so an installed source must outlive its
// use.
void InstanceTargets_Set(InstanceTargetSource* source) { g_source = source != nullptr ? source : &g_defaultSource; }
