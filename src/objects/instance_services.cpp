#include "objects/instance_services.h"

#include "core/instance.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"

namespace {
int64_t g_instancePassCounter = 0;
}  // namespace

int64_t InstancePassCounter_Get() { return g_instancePassCounter; }
int64_t InstancePassCounter_Advance() { return g_instancePassCounter++; }
void InstancePassCounter_Reset() { g_instancePassCounter = 0; }

void CObjectDef_LinkInstance(CObjectDef* object, CInstance* instance) {
    if (object != nullptr) object->LinkInstance(instance);
}

void CObjectDef_UnlinkInstance(CObjectDef* object, CInstance* instance) {
    if (object != nullptr) object->UnlinkInstance(instance);
}

bool CObjectDef_UsesPhysics(const CObjectDef* object) { return object != nullptr && object->usesPhysics; }

void Instance_RemoveFromLists(CInstance* instance) {
    std::vector<CInstance*>& activation = ActivationChangeList();
    if (!activation.empty()) {
        InstanceList_Drop(activation, instance);
        if (CRoom* room = Room_Current()) room->UnlinkInstance(instance);
    }
    InstanceList_Drop(LayerMoveList(), instance);
    InstanceList_Drop(ObjectChangeList(), instance);
}

void Instance_DestroyNow(CInstance* instance) { instance->Destroy(); }

void Instance_CreatePhysicsBody(CInstance*, CRoom*) {
    // Physics work: build the body from the object's physics settings.
}

void Instance_ApplyFrictionGravity(CInstance* instance) { instance->ApplyFrictionGravity(); }

bool Instance_StepPath(CInstance* instance) { return instance->StepPath(); }

