#include "rooms/instance_change_lists.h"

#include <algorithm>

std::vector<CInstance*>& ActivationChangeList() {
    static std::vector<CInstance*> list;
    return list;
}
std::vector<CInstance*>& ObjectChangeList() {
    static std::vector<CInstance*> list;
    return list;
}
std::vector<CInstance*>& LayerMoveList() {
    static std::vector<CInstance*> list;
    return list;
}
std::vector<int32_t>& ParticleFreeList() {
    static std::vector<int32_t> list;
    return list;
}

void InstanceList_Drop(std::vector<CInstance*>& list, CInstance* instance) { std::erase(list, instance); }
