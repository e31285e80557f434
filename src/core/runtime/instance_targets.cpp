/*
 * Keeps the source that answers target lookups, with a base source that finds nothing. Lookups go
 * through g_source, and g_defaultSource is what a null install falls back to; neither becomes
 * null, since both setters replace null. Sources are held by plain pointer and not deleted here,
 * so an installed one must outlive its use.
 */
#include "core/runtime/instance_targets.h"

// The base source: no room, no objects, nothing pending.
bool InstanceTargetSource::ForEachRoomInstance(InstanceTargetVisitor, void*) { return false; }
bool InstanceTargetSource::ForEachObjectInstance(int32_t, InstanceTargetVisitor, void*) { return false; }
void InstanceTargetSource::ForEachPendingObjectChange(InstanceTargetVisitor, void*) {}
void InstanceTargetSource::ForEachPendingActivation(InstanceTargetVisitor, void*) {}
const char* InstanceTargetSource::ObjectName(int32_t) { return nullptr; }
bool InstanceTargetSource::ObjectDescendsFrom(int32_t, int32_t) { return false; }

namespace {
InstanceTargetSource g_baseSource;
InstanceTargetSource* g_defaultSource = &g_baseSource;
InstanceTargetSource* g_source = &g_baseSource;
}  // namespace

InstanceTargetSource& InstanceTargets() { return *g_source; }

const char* InstanceTargets_ObjectName(int32_t objectIndex) {
    const char* name = g_source->ObjectName(objectIndex);
    return name != nullptr ? name : "<undefined>";
}

void InstanceTargets_Set(InstanceTargetSource* source) { g_source = source != nullptr ? source : g_defaultSource; }

void InstanceTargets_SetDefault(InstanceTargetSource* source) {
    // Compared before the default changes: a source installed through InstanceTargets_Set stays in
    // place.
    const bool usingDefault = g_source == g_defaultSource;
    g_defaultSource = source != nullptr ? source : &g_baseSource;
    if (usingDefault) g_source = g_defaultSource;
}
