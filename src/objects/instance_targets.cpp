#include "objects/instance_targets.h"

// Objects and rooms work: the default source knows no room and no object.
bool InstanceTargetSource::ForEachRoomInstance(InstanceTargetVisitor, void*) {
    return false;
}
bool InstanceTargetSource::ForEachObjectInstance(int32_t, InstanceTargetVisitor, void*) {
    return false;
}
void InstanceTargetSource::ForEachPendingObjectChange(InstanceTargetVisitor, void*) {}
void InstanceTargetSource::ForEachPendingActivation(InstanceTargetVisitor, void*) {}
const char* InstanceTargetSource::ObjectName(int32_t) {
    return nullptr;
}
bool InstanceTargetSource::ObjectDescendsFrom(int32_t, int32_t) {
    return false;
}

namespace {
InstanceTargetSource g_defaultSource;
InstanceTargetSource* g_source = &g_defaultSource;
}  // namespace

InstanceTargetSource& InstanceTargets() {
    return *g_source;
}
void InstanceTargets_Set(InstanceTargetSource* source) {
    g_source = source != nullptr ? source : &g_defaultSource;
}
