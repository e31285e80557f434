#include "core/runtime/instance_id_map.h"

#include "core/runtime/instance.h"

ChainHash<CInstance>& InstanceIdMap() {
    static ChainHash<CInstance> map(512, true);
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
