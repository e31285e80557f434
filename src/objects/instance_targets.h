// What variable access and error texts need from the rooms and objects code to turn a target into
// instances: the current room's instance list, the object table (names, ancestry), each object's
// instance list (its own instances and those of its descendants), and the lists of instances whose
// change of object or activation is pending.
//
// The default source answers from the current room, the object table and the pending lists of
// the frame. Tests install their own.
#pragma once

#include <cstdint>

class CInstance;

// Called for each instance of a list in order; return false to stop the walk.
using InstanceTargetVisitor = bool (*)(CInstance* instance, void* user);

class InstanceTargetSource {
public:
    virtual ~InstanceTargetSource() = default;
    // Walks the current room's instance list in room order; false when there is no current room.
    virtual bool ForEachRoomInstance(InstanceTargetVisitor visit, void* user);
    // Walks the instance list of the object of that index; false when no such object exists.
    virtual bool ForEachObjectInstance(int32_t objectIndex, InstanceTargetVisitor visit, void* user);
    virtual void ForEachPendingObjectChange(InstanceTargetVisitor visit, void* user);
    virtual void ForEachPendingActivation(InstanceTargetVisitor visit, void* user);
    // The object's name; null when the object does not exist or has none.
    virtual const char* ObjectName(int32_t objectIndex);
    // True when the object of objectIndex is ancestorIndex or inherits from it.
    virtual bool ObjectDescendsFrom(int32_t objectIndex, int32_t ancestorIndex);
};

InstanceTargetSource& InstanceTargets();
// The object's name from InstanceTargets(); "<undefined>" for an index without an object.
const char* InstanceTargets_ObjectName(int32_t objectIndex);
// Installs a source; null puts the default back.
void InstanceTargets_Set(InstanceTargetSource* source);
