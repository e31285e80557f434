/*
 * Each accessor returns a reference to its own function-local static vector, built on the first
 * call, so all callers share one list.
 */
#include "rooms/instance_change_lists.h"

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
