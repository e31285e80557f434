/*
 * Gives the core runtime a way to walk instances without knowing rooms or objects. Callers get one
 * shared, stateless source and pass a visitor with a user pointer; a visitor that returns false
 * ends the walk. The lists are looked up afresh on each call, so the source holds no pointer that
 * a room change could leave stale.
 */
#include "objects/room_instance_targets.h"

#include "core/runtime/instance.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"

namespace {

class RoomTargets final : public InstanceTargetSource {
public:
    bool ForEachRoomInstance(InstanceTargetVisitor visit, void* user) override {
        CRoom* room = Room_Current();
        if (room == nullptr) return false;
        for (CInstance* at = room->active.first; at != nullptr;) {
            // Read before the visit, because the visitor may unlink the instance and so change its
            // nextActive.
            CInstance* next = at->nextActive;
            if (!visit(at, user)) break;
            at = next;
        }
        // True means there was a room to walk, even if it was empty or the visitor stopped early.
        return true;
    }

    bool ForEachObjectInstance(int32_t objectIndex, InstanceTargetVisitor visit, void* user) override {
        CObjectDef* def = Object_Lookup(objectIndex);
        if (def == nullptr) return false;
        for (InstanceListNode* node = def->instancesWithDescendants.first; node != nullptr;) {
            InstanceListNode* next = node->next;
            if (!visit(node->instance, user)) break;
            node = next;
        }
        return true;
    }

    void ForEachPendingObjectChange(InstanceTargetVisitor visit, void* user) override {
        const std::vector<CInstance*>& list = ObjectChangeList();
        for (size_t i = 0; i < list.size(); ++i) {
            if (!visit(list[i], user)) break;
        }
    }

    void ForEachPendingActivation(InstanceTargetVisitor visit, void* user) override {
        const std::vector<CInstance*>& list = ActivationChangeList();
        // Going by index and rereading the size lets the visitor append to the list during the
        // walk.
        for (size_t i = 0; i < list.size(); ++i) {
            if (!visit(list[i], user)) break;
        }
    }

    const char* ObjectName(int32_t objectIndex) override {
        return Object_Exists(objectIndex) ? Object_GetName(objectIndex) : nullptr;
    }

    bool ObjectDescendsFrom(int32_t objectIndex, int32_t ancestorIndex) override {
        CObjectDef* def = Object_Lookup(objectIndex);
        if (def == nullptr) return false;
        // An object counts as its own descendant, provided it exists.
        return objectIndex == ancestorIndex || def->InheritsFrom(ancestorIndex);
    }
};

}  // namespace

InstanceTargetSource& RoomInstanceTargets() {
    static RoomTargets source;
    return source;
}
