#include "objects/instance_id_map.h"

#include "core/instance.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"

ChainHash<CInstance>& InstanceIdMap() {
    static ChainHash<CInstance> map(512);
    return map;
}

CInstance* Instance_FindById(int32_t id) {
    if (id < 0) return nullptr;
    return InstanceIdMap().Find(id);
}

void InstanceIdMap_Remove(CInstance* instance) {
    ChainHash<CInstance>& map = InstanceIdMap();
    for (auto* node = map.FindNode(instance->id); node != nullptr; node = node->next) {
        if (node->key == instance->id && node->value == instance) {
            map.DeleteNode(node);
            return;
        }
    }
}

void InstanceIdMap_DestroyAll() {
    ChainHash<CInstance>& map = InstanceIdMap();
    // Each entry leaves the table before its instance is deleted, so that nothing the deletion does
    // can meet a half-removed entry.
    while (ChainHash<CInstance>::Node* node = map.First()) {
        CInstance* instance = node->value;
        map.DeleteNode(node);
        delete instance;
    }
    Object_FreeAll();
}
