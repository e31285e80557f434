#include "sequences/sequence_services.h"

#include "sequences/sequence_manager.h"

void Sequence_CallRoomEvent(int32_t) {
    // Sequences work: step events of sequence instances.
}

void Sequence_CallRoomAsyncEvent(int32_t) {
    // Sequences work: async events of sequence instances.
}

void Sequences_Update() {
    // Sequences work: move every sequence head.
}

void Sequences_DispatchBroadcasts() {
    // Sequences work: broadcast messages as Other 76 events.
}

int32_t SequenceInstance_CreateForElement(int32_t sequence, float headPosition, float speedScale) {
    // Sequences II runs the create event method once playback exists.
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    if (instance == nullptr) return -1;
    instance->sequenceIndex = sequence;
    instance->headPosition = headPosition;
    instance->previousHeadPosition = headPosition;
    instance->speedScale = speedScale;
    return instance->index;
}

void SequenceInstance_CleanUpAndDestroy(int32_t instanceId) {
    // Sequences II runs the clean-up event method first.
    SequenceManager::DestroyInstance(SequenceManager::GetInstance(instanceId));
}
