// What variable access, with statements and error texts need to turn a target into instances: the
// current room's instance list, the object table (names, ancestry), each object's instance list
// (its own instances and those of its descendants), and the lists of instances whose change of
// object or activation is pending.
//
// The base source answers as a game with no room, no objects and nothing pending. The objects layer
// provides the source that answers from the current room, the object table and the frame's pending
// lists, and the runner installs it as the default at start-up. Tests install their own.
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
// The default source (start-up); null puts the base source back.
void InstanceTargets_SetDefault(InstanceTargetSource* source);
