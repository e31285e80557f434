#include "core/runtime/instance_id_map.h"

#include "core/runtime/instance.h"

namespace {

// Instances come and go by the hundred a frame in busy games: the table keeps the nodes of the ones
// purged for the ones made next.
constexpr int32_t kSpareNodes = 4096;

ChainHash<CInstance>* MakeTable() {
    static ChainHash<CInstance> map(512, true);
    map.KeepSpareNodes(kSpareNodes);
    return &map;
}

}  // namespace

ChainHash<CInstance>& InstanceIdMap() {
    static ChainHash<CInstance>* const map = MakeTable();
    return *map;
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
