// The deferred changes of a frame, as plain lists: instances whose activation, object or layer
// changed during an event, and particle systems to free. Events only queue them; the objects layer's
// UpdateActiveLists (objects/update_lists.h) applies them between the stages of a frame.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

std::vector<CInstance*>& ActivationChangeList();
std::vector<CInstance*>& ObjectChangeList();
std::vector<CInstance*>& LayerMoveList();
std::vector<int32_t>& ParticleFreeList();

// Removes every occurrence of the instance from a list, keeping the order of the rest. Inline: the
// lists are empty nearly always, and a purge of hundreds of instances asks for each one.
inline void InstanceList_Drop(std::vector<CInstance*>& list, CInstance* instance) {
    if (!list.empty()) std::erase(list, instance);
}
