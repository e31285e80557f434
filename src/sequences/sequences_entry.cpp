/*
 * Gives the runner plain functions over the sequence and animation curve managers. Loading and
 * binding pass straight through with their result, while the sequence lookups turn the manager's
 * pointers into an index, a flag or a name. Shutdown is split in two: the objects and queues go
 * first, the script prototypes separately.
 */
#include "sequences/sequences_entry.h"

#include "sequences/anim_curves.h"
#include "sequences/sequence_chunk.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_playback.h"

bool Sequence_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    return Sequence_LoadChunk(image, chunk, error);
}

bool AnimCurve_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    return AnimCurve_LoadChunk(image, chunk, error);
}

bool Sequence_Prepare() {
    return Sequence_BindEventFunctions();
}

void Sequence_FreeAll() {
    SequenceManager::Clear();
    AnimCurveManager::Clear();
    Sequence_ForgetPendingEvents();
    Sequence_ClearPendingEvents();
    SpriteSequence_ClearMessages();
}

void SequenceInstance_FreeAll() {
    SequenceObjects_ResetPrototypes();
    AnimCurve_ResetPrototypes();
}

int32_t Sequence_FindIndexByName(const char* name) {
    const CSequence* sequence = SequenceManager::FindSequenceByName(name);
    return sequence != nullptr ? sequence->index : -1;
}

bool Sequence_Exists(int32_t index) {
    return SequenceManager::GetSequence(index) != nullptr;
}

const char* Sequence_GetName(int32_t index) {
    const CSequence* sequence = SequenceManager::GetSequence(index);
    // Null has two meanings here, no sequence at the index or a sequence without a name, so
    // existence has to be asked of Sequence_Exists.
    return sequence != nullptr && sequence->name ? sequence->name->c_str() : nullptr;
}

int32_t AnimCurve_FindByName(const char* name) {
    return AnimCurveManager::FindByName(name);
}

bool AnimCurve_Exists(int32_t index) {
    return AnimCurveManager::Exists(index);
}

const char* AnimCurve_GetName(int32_t index) {
    return AnimCurveManager::GetName(index);
}
