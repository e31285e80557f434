#include "objects/instance_id_map.h"

#include "core/runtime/instance.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"

void InstanceIdMap_DestroyAll() {
    ChainHash<CInstance>& map = InstanceIdMap();
    // Each entry leaves the table before its instance is deleted, so that nothing the deletion does
    // can meet a half-removed entry.
    while (ChainHash<CInstance>::Node* node = map.First()) {
        CInstance* instance = node->value;
        map.DeleteNode(node);
        delete instance;
    }
    // Instances outside the table (dead ones the collector holds) may still point at definitions.
    Object_RetireAll();
}
