// The deferred changes of a frame: instances whose activation, object or layer changed during an
// event, and particle systems to free. Events only queue them; UpdateActiveLists applies them
// between the stages of a frame, never in the middle of an event pass.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

std::vector<CInstance*>& ActivationChangeList();
std::vector<CInstance*>& ObjectChangeList();
std::vector<CInstance*>& LayerMoveList();
std::vector<int32_t>& ParticleFreeList();

// Removes every occurrence of the instance from a list, keeping the order of the rest.
void InstanceList_Drop(std::vector<CInstance*>& list, CInstance* instance);

// Applies the deferred changes: deactivation moves, object relinks, layer moves, particle-system
// frees, then the audio system's post-step. Elements appended while a list is flushed are handled
// in the same call.
void UpdateActiveLists();
// Empties the object-change and layer-move lists (engine initialisation).
void UpdateLists_Reset();
